// The Report a problem form: what goes with the report, the log text shown before it is sent, the
// checks made before anything reaches the host, and the answer drawn back into the form.
import { el } from '../shared/elements.js';
import { failureText, isObject, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { pathParent } from '../shared/paths.js';
import { closeOverlay } from './overlays.js';

export const SUPPORT_KINDS = [
  ['bug', 'A bug — something is broken'],
  ['feedback', 'Feedback — an idea or a rough edge'],
  ['billing', 'Billing or licensing'],
  ['other', 'Something else'],
];
const LOGS_NOTE = '— shown below before anything is sent';
const SEND = 'Send report';
const NOTE_MS = 2500;

export const logsNote = (text) => {
  if (!text) return '— there is nothing to attach';
  const lines = text.replace(/\n$/, '').split('\n').length;
  return `— exactly this, ${lines} ${lines === 1 ? 'line' : 'lines'}`;
};

// What keeps a report in the form: the note to show and the field to focus, or null to send.
export const reportHold = ({ body, email }) => {
  if (textOf(body).trim().length < 10) return { note: 'Say a little more about what happened', focus: 'supportBody' };
  if (!textOf(email).trim()) return { note: 'Leave an email address, or there is nowhere to reply', focus: 'supportEmail' };
  return null;
};

export const reportOf = ({ kind, subject, body, email, includeLogs }) => ({
  kind: textOf(kind), subject: textOf(subject).trim(), body: textOf(body).trim(), email: textOf(email).trim(),
  includeLogs: includeLogs === true,
});

export const contextChips = (context) => {
  const version = isObject(context) && textOf(context.version) ? context.version : 'unknown version';
  const chips = [`Corvanta ${version}`];
  if (isObject(context) && textOf(context.os)) chips.push(context.os);
  return chips;
};

// A report that was not sent is still on disk: the note says where, so it can be handed on by hand.
export const unsentNote = (answer) => {
  const message = isObject(answer) && textOf(answer.message) ? answer.message : 'Could not send the report.';
  const kept = isObject(answer) ? textOf(answer.kept) : '';
  return { text: kept ? `${message} The report is kept in ${kept}.` : message, kept };
};

const node = (id) => globalThis.document.getElementById(id);
const form = { busy: false, context: null, noteTimer: null, opening: 0, kept: '' };

// `kept`: the path of the report's copy, which the note's button shows in its folder.
const setNote = (text, failure = false, kept = '') => {
  const note = node('supportNote');
  if (!note) return;
  clearTimeout(form.noteTimer);
  note.textContent = text;
  note.classList.toggle('is-bad', failure);
  form.kept = kept;
  const show = node('supportKept');
  if (show) show.hidden = !kept;
  if (text && !failure) form.noteTimer = setTimeout(() => { note.textContent = ''; }, NOTE_MS);
};

const showKept = async () => {
  const kept = form.kept;
  if (!kept) return;
  const folder = pathParent(kept);
  let failed;
  try {
    failed = textOf(await pageApi().openFolder(folder));
  } catch (error) {
    failed = failureText(error);
  }
  if (failed && form.kept === kept) setNote(`Could not open ${folder}: ${failed}`, true, kept);
};

const setSend = (enabled, label) => {
  const send = node('supportSend');
  if (!send) return;
  send.disabled = !enabled;
  send.textContent = label;
};

const paintContext = () => {
  const chips = node('supportChips');
  if (chips) chips.replaceChildren(...contextChips(form.context).map((text) => el('span', 'chip support-chip', text)));
  const alternative = node('supportAlt');
  const address = isObject(form.context) ? textOf(form.context.supportEmail) : '';
  if (alternative) {
    alternative.textContent = address ? `or email ${address}` : '';
    alternative.title = alternative.textContent;
  }
};

const clearLogs = () => {
  const shown = node('supportLogText');
  if (shown) {
    shown.textContent = '';
    shown.hidden = true;
  }
  const note = node('supportLogsNote');
  if (note) note.textContent = LOGS_NOTE;
};

const resetForm = () => {
  node('supportKind').value = 'bug';
  for (const id of ['supportSubject', 'supportBody', 'supportEmail']) node(id).value = '';
  node('supportLogs').checked = false;
  clearLogs();
  node('supportFields').hidden = false;
  node('supportDone').hidden = true;
  form.busy = false;
  setSend(true, SEND);
  setNote('');
};

export const isSupportOpen = () => Boolean(node('support')) && !node('support').hidden;

export const openSupport = async () => {
  const overlay = node('support');
  if (!overlay || !node('supportFields')) return;
  resetForm();
  overlay.hidden = false;
  const opening = ++form.opening;
  form.context = await pageApi().supportContext().catch(() => null);
  if (opening !== form.opening) return;
  paintContext();
  if (!overlay.hidden) node('supportSubject').focus();
};

export const toggleSupport = () => (isSupportOpen() ? closeOverlay(node('support')) : openSupport());

const logsTicked = async () => {
  const box = node('supportLogs');
  const note = node('supportLogsNote');
  const shown = node('supportLogText');
  if (!box.checked) {
    clearLogs();
    return;
  }
  note.textContent = '— reading…';
  try {
    const text = textOf(await pageApi().supportLogs());
    if (!box.checked) return;
    shown.textContent = text || 'Nothing has been logged this session.';
    shown.hidden = false;
    note.textContent = logsNote(text);
  } catch (error) {
    box.checked = false;
    clearLogs();
    note.textContent = '— could not read the log';
    setNote(failureText(error), true);
  }
};

export const sendReport = async () => {
  if (form.busy) return;
  const fields = {
    kind: node('supportKind').value,
    subject: node('supportSubject').value,
    body: node('supportBody').value,
    email: node('supportEmail').value,
    includeLogs: node('supportLogs').checked,
  };
  const hold = reportHold(fields);
  if (hold) {
    setNote(hold.note, true);
    node(hold.focus).focus();
    return;
  }
  form.busy = true;
  setSend(false, 'Sending…');
  setNote('');
  let answer;
  try {
    answer = await pageApi().supportSubmit(reportOf(fields));
  } catch (error) {
    answer = { ok: false, message: failureText(error) };
  }
  form.busy = false;
  setSend(true, SEND);
  if (!isObject(answer) || answer.ok !== true) {
    const unsent = unsentNote(answer);
    setNote(unsent.text, true, unsent.kept);
    return;
  }
  node('supportFields').hidden = true;
  node('supportDone').hidden = false;
  node('supportReference').textContent = textOf(answer.reference);
  setSend(false, SEND);
  setNote('Sent');
};

let wired = false;

// Early in start-up; Escape and the backdrop close the form through overlays.js.
export const wireSupport = () => {
  if (wired || !node('supportFields')) return;
  wired = true;
  const kind = node('supportKind');
  kind.replaceChildren(...SUPPORT_KINDS.map(([value, label]) => {
    const option = el('option', '', label);
    option.value = value;
    return option;
  }));
  node('supportSubject').addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    node('supportBody').focus();
  });
  node('supportLogs').addEventListener('change', () => { logsTicked(); });
  node('supportSend').addEventListener('click', () => { sendReport(); });
  const show = node('supportKept');
  if (show) show.addEventListener('click', () => { showKept(); });
};
