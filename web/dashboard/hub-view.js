// The hub's face: a strip of three panes (sessions, plans, runs), drawn from the model the hub
// tile hands over on every tick; clicks go back through the callbacks. It keeps nothing but the
// reply being typed. Every text from a session, a plan or a file is set as text.
import { el, svgIcon, textButton, typeChip } from '../shared/elements.js';
import { isObject, textOf } from '../shared/helpers.js';

export const HUB_PANES = Object.freeze(['sessions', 'plans', 'runs']);
export const SCREEN_LINES = 4;
const PANE_LABELS = { sessions: 'Sessions', plans: 'Plans', runs: 'Runs' };
const GROUP_ICONS = { needs: 'bell', work: 'pulse', rest: 'check' };
const STATE_ICONS = { 'needs-you': 'bell', done: 'check', exited: 'stop', working: 'pulse' };
const STATE_CLS = { 'needs-you': 'is-needs', done: 'is-done', exited: 'is-exited', working: 'is-working' };
export const TASK_BOXES = Object.freeze({ done: '[x]', stopped: '[!]' });

const call = (callbacks, name, ...args) => {
  if (typeof callbacks[name] === 'function') callbacks[name](...args);
};


const terminalsText = (count) => `${count} ${count === 1 ? 'terminal' : 'terminals'}`;
export const taskBox = (state) => TASK_BOXES[state] || '[ ]';

const createHubView = (host, callbacks = {}) => {
  const root = el('div', 'hub');
  root.tabIndex = -1;
  const strip = el('div', 'hub-strip');
  const segments = new Map();
  for (const pane of HUB_PANES) {
    const segment = textButton('hub-seg', '', '', () => call(callbacks, 'onPane', pane));
    segment.dataset.pane = pane;
    segment.append(el('span', 'hub-seg-label', PANE_LABELS[pane]), el('span', 'hub-seg-count'));
    segments.set(pane, segment);
    strip.append(segment);
  }
  const newPlan = textButton('hub-new-plan', '+ plan', 'Build a plan — a set of terminals opened together', () => call(callbacks, 'onNewPlan'));
  strip.append(el('span', 'hub-strip-gap'), newPlan);
  const note = el('div', 'hub-note');
  const content = el('div', 'hub-content');
  root.append(strip, note, content);
  host.append(root);

  let model = null;
  let reply = { sel: null, text: '' };
  let replyField = null;
  // The composer is drawn into its container once per change of its state, never per tick: a
  // redraw each second would take the caret out of the field being typed in.
  let composer = { box: null, version: null };

  const paintStrip = () => {
    const counts = isObject(model.counts) ? model.counts : {};
    const tally = { sessions: counts.sessions, plans: counts.plans, runs: counts.runs };
    for (const [pane, segment] of segments) {
      const count = Number(tally[pane]) || 0;
      segment.classList.toggle('on', model.pane === pane);
      segment.classList.toggle('hot', pane === 'sessions' && Number(counts.waiting) > 0);
      const label = segment.querySelector('.hub-seg-count');
      label.textContent = count ? String(count) : '';
      label.hidden = !count;
      segment.title = pane === 'sessions' ? `${terminalsText(count)}, ${Number(counts.waiting) || 0} waiting on you` : '';
    }
  };

  const heading = (icon, text, count) => {
    const head = el('div', 'hub-heading');
    head.append(svgIcon(icon), el('span', 'hub-heading-label', text));
    if (count !== undefined) head.append(el('span', 'hub-heading-count', String(count)));
    return head;
  };

  const stateChip = (row) => {
    const chip = el('span', `hub-state ${STATE_CLS[row.state] || ''}`);
    if (STATE_ICONS[row.state]) chip.append(svgIcon(STATE_ICONS[row.state]));
    chip.append(el('span', 'hub-state-text', row.gone ? 'closed' : textOf(row.stateText)));
    if (row.guess) {
      chip.classList.add('guess');
      chip.title = 'a guess from the clock — this session did not report it';
    }
    return chip;
  };

  const detailOf = (row) => {
    const detail = row.detail;
    const box = el('div', 'hub-detail');
    if (textOf(detail.headline)) box.append(el('div', 'hub-headline', detail.headline));
    const lines = Array.isArray(detail.screen) ? detail.screen.slice(-SCREEN_LINES) : [];
    if (lines.length) {
      const screen = el('pre', detail.stale ? 'hub-screen stale' : 'hub-screen', lines.map(textOf).join('\n'));
      if (detail.stale) screen.title = 'this is the last screen Corvanta could read, and it is not fresh';
      box.append(screen);
    }
    if (!detail.canType) return box;
    const answers = el('div', 'hub-answers');
    for (const option of Array.isArray(detail.options) ? detail.options : []) {
      const key = textOf(option.key);
      const pick = textButton('hub-option', '', `${key}. ${textOf(option.label)}`, () => call(callbacks, 'onAnswer', row.id, key));
      pick.append(el('b', null, key), el('span', null, textOf(option.label)));
      answers.append(pick);
    }
    if (detail.escapable) {
      answers.append(textButton('hub-option hub-esc', 'esc', 'Dismiss the prompt without answering it', () => call(callbacks, 'onAnswer', row.id, '\x1b')));
    }
    const field = el('input', 'hub-reply');
    field.type = 'text';
    field.placeholder = detail.sent ? 'sent' : 'reply…';
    field.value = reply.sel === row.id ? reply.text : '';
    field.addEventListener('input', () => { reply = { sel: row.id, text: field.value }; });
    field.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.key !== 'Enter') return;
      event.preventDefault();
      if (!field.value.trim()) return;
      call(callbacks, 'onReply', row.id, field.value);
      field.value = '';
      reply = { sel: row.id, text: '' };
    });
    field.addEventListener('mousedown', (event) => event.stopPropagation());
    replyField = field;
    answers.append(field, textButton('hub-go', 'Go there', 'Show this terminal — leaves the hub', () => call(callbacks, 'onGo', row.id)));
    box.append(answers);
    return box;
  };

  const sessionRow = (row) => {
    const open = model.sel === row.id;
    const box = el('div', `hub-row ${STATE_CLS[row.state] || ''}${open ? ' open' : ''}`);
    const head = el('div', 'hub-row-head');
    head.title = textOf(row.note);
    const type = typeChip(textOf(row.type) || 'folder');
    type.classList.add('hub-type');
    const task = el('span', 'hub-task', textOf(row.task));
    task.title = textOf(row.task);
    head.append(type, el('span', 'hub-name', textOf(row.name)), task, stateChip(row), el('span', 'hub-where', textOf(row.where)));
    head.addEventListener('click', () => call(callbacks, 'onSelect', row.id));
    box.append(head);
    if (open && isObject(row.detail)) box.append(detailOf(row));
    return box;
  };

  const paintSessions = () => {
    const groups = Array.isArray(model.groups) ? model.groups : [];
    const rows = groups.reduce((count, group) => count + (Array.isArray(group.rows) ? group.rows.length : 0), 0);
    if (!rows) {
      const empty = el('div', 'hub-empty');
      empty.append(el('div', 'hub-empty-title', 'No terminals open.'), el('div', 'hub-empty-text', textOf(model.emptyNote)));
      return [empty];
    }
    const parts = [];
    for (const group of groups) {
      if (!Array.isArray(group.rows) || !group.rows.length) continue;
      parts.push(heading(GROUP_ICONS[group.id] || 'pulse', textOf(group.label), group.rows.length));
      for (const row of group.rows) parts.push(sessionRow(row));
    }
    return parts;
  };

  const paintPlans = () => {
    if (model.composing) {
      if (!composer.box || composer.version !== model.composerVersion) {
        composer = { box: el('div', 'hub-composer'), version: model.composerVersion };
        // In the page before it is drawn into, so that a field can take the focus.
        content.replaceChildren(composer.box);
        call(callbacks, 'renderComposer', composer.box);
      }
      return [composer.box];
    }
    const plans = Array.isArray(model.plans) ? model.plans : [];
    const parts = [heading('check', 'Saved plans', plans.length)];
    if (!plans.length) {
      const empty = el('div', 'hub-empty');
      empty.append(el('div', 'hub-empty-title', 'No plans saved yet.'),
        el('div', 'hub-empty-text', 'Build one with + plan and press Save, and it becomes a file you can fire again.'));
      parts.push(empty);
    }
    for (const plan of plans) {
      const row = el('div', textOf(plan.error) ? 'hub-plan broken' : 'hub-plan');
      row.append(el('span', 'hub-plan-name', textOf(plan.name)));
      if (textOf(plan.error)) {
        const error = el('span', 'hub-plan-error', plan.error);
        error.title = plan.error;
        row.append(error);
      } else {
        const count = Number(plan.tiles) || 0;
        const noteText = el('span', 'hub-plan-note', textOf(plan.note));
        noteText.title = textOf(plan.note);
        row.append(noteText, el('span', 'hub-plan-tiles', count === 1 ? '1 tile' : `${count} tiles`),
          textButton('hub-plan-edit', 'Edit', 'Open this plan in the composer', () => call(callbacks, 'onEditPlan', plan.entry)),
          textButton('hub-plan-fire', 'Fire', 'Open every tile in this plan', () => call(callbacks, 'onFirePlan', plan.entry)));
      }
      parts.push(row);
    }
    if (textOf(model.folder)) {
      const folder = el('div', 'hub-folder', model.folder);
      folder.title = `Saved plans are files in ${model.folder}`;
      parts.push(folder);
    }
    return parts;
  };

  const paintRuns = () => {
    const run = isObject(model.runs) ? model.runs : null;
    const parts = [heading('play', 'Running checklists', run ? 1 : 0)];
    if (!run) {
      const empty = el('div', 'hub-empty');
      empty.append(el('div', 'hub-empty-title', 'Nothing is running.'),
        el('div', 'hub-empty-text', 'Open a markdown checklist as a document and press its run button — the boxes tick in the file as tasks finish.'));
      parts.push(empty);
      return parts;
    }
    const done = Number(run.done) || 0;
    const total = Number(run.total) || 0;
    const head = el('div', 'hub-run-head');
    const bar = el('span', 'hub-run-bar');
    const fill = el('span', 'hub-run-fill');
    fill.style.width = `${total ? Math.round((done / total) * 100) : 0}%`;
    bar.append(fill);
    head.append(el('span', 'hub-run-file', textOf(run.file)), bar, el('span', 'hub-run-count', `${done}/${total}`),
      textButton('hub-run-stop', 'Stop', 'Stop the run — the terminals it opened keep going', () => call(callbacks, 'onStopRun', run)));
    parts.push(head);
    for (const task of Array.isArray(run.tasks) ? run.tasks : []) {
      const row = el('div', `hub-task-row${task.state ? ` is-${task.state}` : ''}${task.id ? ' can-go' : ''}`);
      const text = el('span', 'hub-task-text', textOf(task.text));
      text.title = textOf(task.text);
      row.append(el('span', 'hub-task-box', taskBox(task.state)), text);
      if (task.state === 'stopped' && textOf(task.why)) {
        const why = el('span', 'hub-task-why', task.why);
        why.title = task.why;
        row.append(why);
      }
      if (task.id) row.addEventListener('click', () => call(callbacks, 'onGoTask', task.id));
      parts.push(row);
    }
    return parts;
  };

  const render = (next) => {
    if (!isObject(next)) return;
    const before = model;
    model = next;
    if (reply.sel !== model.sel) reply = { sel: model.sel, text: '' };
    paintStrip();
    note.textContent = textOf(model.note);
    note.hidden = !textOf(model.note);
    const samePane = before && before.pane === model.pane;
    const scroll = samePane ? content.scrollTop : 0;
    const hadFocus = replyField && globalThis.document && globalThis.document.activeElement === replyField
      ? { start: replyField.selectionStart, end: replyField.selectionEnd } : null;
    replyField = null;
    if (model.pane !== 'plans' || !model.composing) composer = { box: null, version: null };
    let parts;
    if (model.pane === 'plans') parts = paintPlans();
    else if (model.pane === 'runs') parts = paintRuns();
    else parts = paintSessions();
    // The composer's box stays where it is, so its fields keep their caret.
    if (!(parts.length === 1 && parts[0] === composer.box && content.children[0] === composer.box)) content.replaceChildren(...parts);
    content.scrollTop = scroll;
    if (hadFocus && replyField) {
      replyField.focus();
      if (typeof hadFocus.start === 'number') replyField.setSelectionRange(hadFocus.start, hadFocus.end);
    }
    root.dataset.pane = model.pane;
  };

  return {
    root,
    render,
    pane: () => (model ? model.pane : 'sessions'),
    focus: () => {
      if (replyField) replyField.focus();
      else root.focus();
    },
    destroy: () => {
      composer = { box: null, version: null };
      root.remove();
    },
  };
};

export const CorvantaHub = Object.freeze({ createHubView });
