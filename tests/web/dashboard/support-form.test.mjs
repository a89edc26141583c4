// The Report a problem form: what stops a report before it reaches the host, what is sent, the log
// text shown first, and a failed send that leaves everything typed in place.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fakeDom, fakeEvent, recordingApi, settle } from '../page-host.mjs';

const IDS = ['support', 'supportFields', 'supportChips', 'supportAlt', 'supportKind', 'supportSubject', 'supportEmail', 'supportBody',
  'supportLogs', 'supportLogsNote', 'supportLogText', 'supportDone', 'supportReference', 'supportNote', 'supportSend', 'supportKept'];
const dom = fakeDom(IDS);
globalThis.document = dom.document;
dom.byId('support').hidden = true;
let answers = {};
const { api, calls } = recordingApi(() => answers);
globalThis.corvanta = api;
const { contextChips, logsNote, openSupport, reportHold, unsentNote, wireSupport } = await import('../../../web/dashboard/support-form.js');
wireSupport();

const type = (fields) => { for (const [id, value] of Object.entries(fields)) dom.byId(id).value = value; };
const submits = () => calls.filter(([method]) => method === 'supportSubmit');
const folderOpens = () => calls.filter(([method]) => method === 'openFolder');
const NOT_CONFIGURED = 'This copy of Corvanta has no support service configured, so the report cannot be sent from here.';
const KEPT = '/home/me/.config/Corvanta/support/report-1765000000000.json';

test('a short body or a missing address keeps the report in the form', () => {
  assert.deepEqual(reportHold({ body: ' 123456789 ', email: 'a@b.c' }), { note: 'Say a little more about what happened', focus: 'supportBody' });
  assert.equal(reportHold({ body: '1234567890', email: 'a@b.c' }), null);
  assert.deepEqual(reportHold({ body: '1234567890', email: '   ' }),
    { note: 'Leave an email address, or there is nowhere to reply', focus: 'supportEmail' });
});

test('the context names the version, or says it is unknown, and the log note counts lines', () => {
  assert.deepEqual(contextChips({ version: '0.7.4', os: 'linux Debian GNU/Linux 12 (bookworm)' }),
    ['Corvanta 0.7.4', 'linux Debian GNU/Linux 12 (bookworm)']);
  assert.deepEqual(contextChips(null), ['Corvanta unknown version']);
  assert.equal(logsNote(''), '— there is nothing to attach');
  assert.equal(logsNote('one\n'), '— exactly this, 1 line');
  assert.equal(logsNote('one\ntwo'), '— exactly this, 2 lines');
});

test('opening resets the form and focuses the summary once the context is in', async () => {
  answers = { supportContext: { version: '0.7.4', os: 'linux X', supportEmail: 'help@example.com' } };
  type({ supportSubject: 'old', supportBody: 'old body' });
  await openSupport();
  assert.equal(dom.byId('support').hidden, false);
  assert.equal(dom.byId('supportSubject').value, '');
  assert.equal(dom.byId('supportKind').value, 'bug');
  assert.equal(dom.document.activeElement, dom.byId('supportSubject'));
  assert.equal(dom.byId('supportAlt').textContent, 'or email help@example.com');
  assert.deepEqual(dom.byId('supportChips').children.map((chip) => chip.textContent), ['Corvanta 0.7.4', 'linux X']);
});

test('nine characters never reach the host; a failed send keeps what was typed', async () => {
  calls.length = 0;
  type({ supportSubject: 'It broke', supportBody: '123456789', supportEmail: 'me@example.com' });
  dom.byId('supportSend').click();
  await settle();
  assert.deepEqual(submits(), []);
  assert.equal(dom.byId('supportNote').textContent, 'Say a little more about what happened');
  assert.equal(dom.document.activeElement, dom.byId('supportBody'));

  answers.supportSubmit = { ok: false, message: 'The support service did not answer in time.' };
  type({ supportBody: '  the terminal froze  ' });
  dom.byId('supportSend').click();
  await settle();
  assert.deepEqual(submits(), [['supportSubmit',
    { kind: 'bug', subject: 'It broke', body: 'the terminal froze', email: 'me@example.com', includeLogs: false }]]);
  assert.equal(dom.byId('supportNote').textContent, 'The support service did not answer in time.');
  assert.deepEqual(['supportSubject', 'supportBody', 'supportEmail'].map((id) => dom.byId(id).value),
    ['It broke', '  the terminal froze  ', 'me@example.com']);
  assert.equal(dom.byId('supportSend').disabled, false);
  assert.equal(dom.byId('supportSend').textContent, 'Send report');

  answers.supportSubmit = new Error('that is not the dashboard');
  dom.byId('supportSend').click();
  await settle();
  assert.equal(dom.byId('supportNote').textContent, 'that is not the dashboard', 'a rejection is a failed answer');
});

test('the log text is shown before it is sent, and an accepted report shows its reference', async () => {
  answers.supportLogs = 'INFO one\nWARN two\n';
  dom.byId('supportLogs').checked = true;
  dom.byId('supportLogs').dispatchEvent(fakeEvent('change'));
  await settle();
  assert.equal(dom.byId('supportLogText').textContent, 'INFO one\nWARN two\n');
  assert.equal(dom.byId('supportLogsNote').textContent, '— exactly this, 2 lines');

  calls.length = 0;
  answers.supportSubmit = { ok: true, reference: 'T-1234' };
  dom.byId('supportSend').click();
  await settle();
  assert.equal(submits()[0][1].includeLogs, true);
  assert.equal(dom.byId('supportDone').hidden, false);
  assert.equal(dom.byId('supportFields').hidden, true);
  assert.equal(dom.byId('supportReference').textContent, 'T-1234');
  assert.equal(dom.byId('supportSend').disabled, true);
  assert.equal(dom.byId('supportNote').textContent, 'Sent');
});

test('a report that was not sent names its kept copy, and the note\'s button shows that folder', async () => {
  assert.deepEqual(unsentNote({ ok: false, message: NOT_CONFIGURED, kept: KEPT }),
    { text: `${NOT_CONFIGURED} The report is kept in ${KEPT}.`, kept: KEPT });
  assert.deepEqual(unsentNote({ ok: false, message: 'Try again.' }), { text: 'Try again.', kept: '' });
  assert.deepEqual(unsentNote({ ok: false, kept: 5 }), { text: 'Could not send the report.', kept: '' });

  await openSupport();
  assert.equal(dom.byId('supportKept').hidden, true, 'no copy to show before a send');
  calls.length = 0;
  answers.supportSubmit = { ok: false, message: NOT_CONFIGURED, kept: KEPT };
  answers.openFolder = '';
  type({ supportSubject: 'No service', supportBody: 'the report has nowhere to go', supportEmail: 'me@example.com' });
  dom.byId('supportSend').click();
  await settle();
  assert.equal(dom.byId('supportNote').textContent, `${NOT_CONFIGURED} The report is kept in ${KEPT}.`);
  assert.equal(dom.byId('supportNote').classList.contains('is-bad'), true);
  assert.equal(dom.byId('supportKept').hidden, false);
  assert.equal(dom.byId('supportSubject').value, 'No service', 'the form keeps what was typed');

  dom.byId('supportKept').click();
  await settle();
  assert.deepEqual(folderOpens(), [['openFolder', '/home/me/.config/Corvanta/support']]);
  assert.equal(dom.byId('supportNote').textContent, `${NOT_CONFIGURED} The report is kept in ${KEPT}.`, 'an opened folder leaves the note');

  answers.openFolder = 'no program is registered for folders';
  dom.byId('supportKept').click();
  await settle();
  assert.equal(dom.byId('supportNote').textContent,
    'Could not open /home/me/.config/Corvanta/support: no program is registered for folders');
  assert.equal(dom.byId('supportKept').hidden, false, 'the copy can still be shown once a program is set up');

  answers.supportSubmit = { ok: false, message: 'The support service did not answer in time.' };
  dom.byId('supportSend').click();
  await settle();
  assert.equal(dom.byId('supportNote').textContent, 'The support service did not answer in time.');
  assert.equal(dom.byId('supportKept').hidden, true, 'an answer without a copy hides the button');

  answers.supportSubmit = { ok: false, message: NOT_CONFIGURED, kept: KEPT };
  dom.byId('supportSend').click();
  await settle();
  assert.equal(dom.byId('supportKept').hidden, false);
  await openSupport();
  assert.equal(dom.byId('supportKept').hidden, true, 'opening the form again starts without a note');
});
