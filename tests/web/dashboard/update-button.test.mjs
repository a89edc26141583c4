// The version button's label, tooltip and news dot by the updater's state, the update action's
// question and calls, and the What's new panel's reading of the release notes.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fakeDom, recordingApi, settle } from '../page-host.mjs';

const dom = fakeDom(['versionBtn', 'versionLabel', 'whatsNew', 'whatsNewNote', 'whatsNewList', 'palette']);
globalThis.document = dom.document;
dom.byId('whatsNew').hidden = true;
dom.byId('palette').hidden = true;
let answers = {};
const recorded = recordingApi(() => answers);
globalThis.corvanta = recorded.api;
const called = () => recorded.calls.map(([method]) => method);

const { activateUpdate, restartQuestion, startUpdates, versionButtonView, versionLook } = await import('../../../web/dashboard/update-button.js');
const { notePieces, whatsNewModel, openWhatsNew } = await import('../../../web/dashboard/whats-new.js');
const { FALLBACK_STATUS, setReleaseNotes, setUpdateStatus, hasNews } = await import('../../../web/dashboard/update-state.js');
const { loadSettings, settings } = await import('../../../web/dashboard/state.js');

const status = (state, extra = {}) => ({ state, current: '0.7.4', version: null, percent: 0, message: '', ...extra });
const notes = (extra = {}) => ({ current: '0.7.4', known: true, releases: [
  { version: '0.7.5', date: '', lead: '', entries: [] },
  { version: '0.7.4', date: '2026-01-02', lead: 'Lead', entries: [{ title: '', body: 'Body' }] },
], ...extra });

test('a status that cannot be read leaves the fallback, and notes that cannot be read leave none', async () => {
  loadSettings({}, []);
  answers = { updateStatus: new Error('Command update_status not found'), releaseNotes: new Error('Command release_notes not found') };
  await startUpdates();
  assert.equal(dom.byId('versionLabel').textContent, 'v?');
  assert.equal(dom.byId('versionBtn').title, 'Update status unavailable.');
  assert.equal(dom.byId('whatsNew').hidden, true, 'no notes, no opening');
});

test('the label, tooltip and look follow the state', () => {
  const cases = [
    [status('ready', { version: '0.7.5', percent: 100 }), 'Update to v0.7.5 — restart',
      'v0.7.5 is downloaded and installs when you close Corvanta.\nClick to restart into it now — this closes every open terminal.', 'is-ready'],
    [status('downloading', { version: '0.7.5' }), 'v0.7.4 · downloading v0.7.5 0%',
      'A newer version is downloading in the background. Nothing restarts on its own.', 'is-working'],
    [status('downloading', { percent: 40 }), 'v0.7.4 · downloading 40%', null, 'is-working'],
    [status('checking'), 'v0.7.4 · checking…', null, 'is-working'],
    [status('error', { message: 'the update service could not be reached' }), 'v0.7.4 · update check failed',
      'the update service could not be reached\n\nClick to try again. Corvanta retries on its own every few hours.', 'is-failed'],
    [FALLBACK_STATUS, 'v?', 'Update status unavailable.', 'is-off'],
    [status('idle'), 'v0.7.4', 'Up to date. Click for what’s new in this version.', ''],
  ];
  for (const [given, label, tooltip, look] of cases) {
    const view = versionLook(given);
    assert.equal(view.label, label, given.state);
    if (tooltip !== null) assert.equal(view.tooltip, tooltip, given.state);
    assert.equal(view.look, look, given.state);
  }
});

test('news is notes that are known and not yet seen; it adds the dot and a line before the tooltip', () => {
  assert.equal(hasNews(notes(), undefined), true);
  assert.equal(hasNews(notes(), '0.7.4'), false);
  assert.equal(hasNews(notes({ known: false }), undefined), false, 'an unreleased build never has news');
  assert.equal(hasNews(null, undefined), false);
  const view = versionButtonView(status('idle'), notes(), '0.7.3');
  assert.equal(view.dot, true);
  assert.equal(view.tooltip, 'What’s new in v0.7.4. Click to read it.\n\nUp to date. Click for what’s new in this version.');
  assert.equal(versionButtonView(status('idle'), notes(), '0.7.4').dot, false);
});

test('the restart question counts the open terminals', () => {
  assert.equal(restartQuestion('0.7.5', 3), 'Restart Corvanta to install v0.7.5?\n\nThis closes 3 open terminals.');
  assert.equal(restartQuestion('0.7.5', 1), 'Restart Corvanta to install v0.7.5?\n\nThis closes 1 open terminal.');
  assert.equal(restartQuestion('0.7.5', 0), 'Restart Corvanta to install v0.7.5?');
});

test('the update action checks only from idle or error, and installs only after a yes', async () => {
  loadSettings({}, []);
  for (const state of ['checking', 'downloading', 'disabled']) {
    recorded.calls.length = 0;
    setUpdateStatus(status(state));
    await activateUpdate();
    assert.deepEqual(called(), [], state);
  }
  recorded.calls.length = 0;
  answers = { updateCheck: status('checking') };
  setUpdateStatus(status('error', { message: 'no' }));
  await activateUpdate();
  assert.deepEqual(called(), ['updateCheck']);
  assert.equal(dom.byId('versionLabel').textContent, 'v0.7.4 · checking…', 'the answer is the new status');

  for (const [button, expected] of [['.confirm-no', []], ['.confirm-yes', ['installUpdate']]]) {
    recorded.calls.length = 0;
    setUpdateStatus(status('ready', { version: '0.7.5' }));
    const acting = activateUpdate();
    await settle();
    assert.equal(dom.document.querySelector('.confirm-text').textContent, 'Restart Corvanta to install v0.7.5?');
    dom.document.querySelector(button).click();
    await acting;
    assert.deepEqual(called(), expected, button);
  }
});

test('opening What\'s new marks the notes seen and takes the dot away', () => {
  loadSettings({ seenNotes: '0.7.3' }, []);
  answers = { settingsSet: null };
  setUpdateStatus(status('idle'));
  setReleaseNotes(notes());
  const dot = dom.byId('versionBtn').querySelector('.version-dot');
  assert.equal(dot.hidden, false);
  openWhatsNew();
  assert.equal(settings().seenNotes, '0.7.4');
  assert.equal(dot.hidden, true);
  assert.equal(dom.byId('whatsNewNote').textContent, 'you are running v0.7.4');
  const groups = dom.byId('whatsNewList').children;
  assert.deepEqual(groups.map((group) => group.classList.contains('is-current')), [false, true]);
});

test('release texts: code between backticks, emphasis asterisks dropped, empty pieces skipped', () => {
  assert.deepEqual(notePieces('run `corvanta --help` for **all** of it'), [
    { code: false, text: 'run ' }, { code: true, text: 'corvanta --help' }, { code: false, text: ' for all of it' }]);
  assert.deepEqual(notePieces('`x`'), [{ code: true, text: 'x' }]);
  assert.deepEqual(notePieces('*one* and **two**'), [{ code: false, text: 'one and two' }]);
  assert.deepEqual(notePieces('`**kept**`'), [{ code: true, text: '**kept**' }], 'code is drawn as it stands');
});

test('the panel says unreleased for unknown notes, and has a single line without releases', () => {
  assert.equal(whatsNewModel(notes({ known: false })).note, 'v0.7.4 · unreleased build');
  assert.deepEqual(whatsNewModel(notes({ releases: [] })), { note: '', groups: [] });
  assert.deepEqual(whatsNewModel(null), { note: '', groups: [] });
  const [newer, running] = whatsNewModel(notes()).groups;
  assert.deepEqual([newer.running, running.running, running.date, running.entries], [false, true, '2026-01-02', [{ title: '', body: 'Body' }]]);
});
