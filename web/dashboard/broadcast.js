// The broadcast bar: which terminals are targeted, sending one text to all of them, the history
// of sent texts, and Ctrl-C and Clear for the targets.
import { el } from '../shared/elements.js';
import { textOf } from '../shared/helpers.js';
import { KEYS } from '../shared/keys.js';
import { pageApi } from '../shared/page-api.js';
import { focusedTile, focusTile } from './grid.js';
import { HISTORY_MAX } from './limits.js';
import { persist, settings } from './state.js';
import { hasSession } from './tiles.js';
import { ui } from './ui.js';
import { activeWs, saveWorkspaces } from './workspaces.js';

const BOX_MAX_PX = 180;
export const NO_TARGETS_MS = 1300;
const CTRL_C = '\x03';

export const normalizeNewlines = (text) => textOf(text).replace(/\r\n?/g, '\n');

// How one text reaches the targets: a single line goes out in one term_broadcast; a text of
// several lines is handed to each terminal as a paste, so the program decides how to take it.
// targets: [{id, popped}]. Answers the steps in order.
export const broadcastPlan = (text, targets) => {
  const body = normalizeNewlines(text);
  if (!targets.length) return [];
  if (!body.includes('\n')) return [{ via: 'broadcast', ids: targets.map((t) => t.id), data: `${body}\r` }];
  return targets.map((t) => (t.popped ? { via: 'relay', id: t.id, text: body } : { via: 'paste', id: t.id, text: body }));
};

// The history after sending `text`: appended unless it repeats the last entry, oldest dropped past the limit.
export const historyAfter = (history, text) => {
  const list = Array.isArray(history) ? history.filter((entry) => typeof entry === 'string') : [];
  if (!textOf(text).trim()) return list;
  if (list[list.length - 1] !== text) list.push(text);
  return list.slice(-HISTORY_MAX);
};

export const targetCounter = (checked, open) => ({
  text: `${checked} / ${open} targeted`,
  mini: `${checked} / ${open}`,
  title: `${checked} of ${open} terminals targeted`,
  hot: checked > 0,
});

let histIndex = 0;
let pulseTimer = null;

export const termTiles = (ws = activeWs()) => (ws ? [...ws.terms.values()].filter((tile) => hasSession(tile) && tile.id) : []);
const isChecked = (tile) => Boolean(tile.check && tile.check.checked);
export const targetTiles = () => termTiles().filter((tile) => isChecked(tile) && !tile.exited && tile.id);
export const targets = () => targetTiles().map((tile) => tile.id);

export const updateTargets = () => {
  if (pulseTimer) return;
  const open = termTiles();
  const checked = open.filter((tile) => isChecked(tile) && !tile.exited).length;
  const counter = targetCounter(checked, open.length);
  const { targetInfo, targetMini } = ui;
  if (targetInfo) {
    targetInfo.textContent = counter.text;
    targetInfo.title = counter.title;
    targetInfo.classList.toggle('hot', counter.hot);
    targetInfo.classList.remove('cold');
  }
  if (targetMini) {
    targetMini.textContent = counter.mini;
    targetMini.title = counter.title;
    targetMini.classList.toggle('hot', counter.hot);
    targetMini.classList.remove('cold');
  }
};

const setChecked = (tile, value) => {
  if (!tile.check) return;
  tile.check.checked = value;
  tile.el.classList.toggle('targeted', value);
};

export const setAllChecked = (value) => {
  for (const tile of termTiles()) if (!tile.exited) setChecked(tile, value);
  updateTargets();
  saveWorkspaces();
};

const groupOf = (tile) => textOf(tile.group) || '(root)';

export const updateGroupChips = () => {
  const host = ui.groupChips;
  if (!host) return;
  host.replaceChildren();
  const groups = new Map();
  for (const tile of termTiles()) {
    const group = groupOf(tile);
    groups.set(group, (groups.get(group) || 0) + 1);
  }
  if (groups.size < 2) return;
  for (const [group, count] of groups) {
    const chip = el('button', 'chip group-chip', `${group} (${count})`);
    chip.type = 'button';
    chip.title = `Target only ${group}`;
    chip.addEventListener('click', () => {
      for (const tile of termTiles()) if (!tile.exited) setChecked(tile, groupOf(tile) === group);
      updateTargets();
      saveWorkspaces();
    });
    host.append(chip);
  }
};

export const pulseNoTargets = () => {
  const { targetInfo, targetMini } = ui;
  if (targetInfo) {
    targetInfo.textContent = 'no targets — check a terminal';
    targetInfo.classList.add('cold');
  }
  if (targetMini) targetMini.classList.add('cold');
  if (pulseTimer) window.clearTimeout(pulseTimer);
  pulseTimer = window.setTimeout(() => {
    pulseTimer = null;
    updateTargets();
  }, NO_TARGETS_MS);
};

const box = () => ui.broadcast;

export const autosizeBroadcast = () => {
  const field = box();
  if (!field) return;
  field.style.height = 'auto';
  field.style.height = `${Math.min(BOX_MAX_PX, field.scrollHeight)}px`;
};

export const setBroadcastValue = (text) => {
  const field = box();
  if (!field) return;
  field.value = text;
  autosizeBroadcast();
  field.setSelectionRange(text.length, text.length);
};

const history = () => (Array.isArray(settings().history) ? settings().history : []);

export const pushHistory = (text) => {
  const next = historyAfter(history(), text);
  persist({ history: next });
  histIndex = next.length;
};

export const histPrev = () => {
  const list = history();
  if (!list.length) return;
  histIndex = Math.max(0, Math.min(histIndex, list.length) - 1);
  setBroadcastValue(list[histIndex]);
};

export const histNext = () => {
  const list = history();
  histIndex = Math.min(list.length, histIndex + 1);
  setBroadcastValue(histIndex >= list.length ? '' : list[histIndex]);
};

export const doBroadcast = () => {
  const field = box();
  if (!field) return;
  const text = field.value;
  const tiles = targetTiles();
  if (!tiles.length) {
    pulseNoTargets();
    return;
  }
  const byId = new Map(tiles.map((tile) => [tile.id, tile]));
  for (const step of broadcastPlan(text, tiles)) {
    if (step.via === 'broadcast') {
      pageApi().broadcast(step.ids, step.data);
    } else if (step.via === 'relay') {
      pageApi().viewCmd(step.id, 'send', step.text);
    } else {
      const tile = byId.get(step.id);
      let pasted = false;
      try {
        if (tile.term) {
          tile.term.paste(step.text);
          pasted = true;
        }
      } catch {
        pasted = false;
      }
      if (!pasted) pageApi().writeTerminal(step.id, step.text.split('\n').join(KEYS.shiftEnter));
      pageApi().writeTerminal(step.id, '\r');
    }
  }
  if (text.trim()) pushHistory(text);
  else histIndex = history().length;
  setBroadcastValue('');
};

export const interruptTargeted = () => {
  const ids = targets();
  if (ids.length) pageApi().broadcast(ids, CTRL_C);
};

export const clearTargeted = () => {
  for (const tile of termTiles()) {
    if (!isChecked(tile) || tile.exited) continue;
    if (tile.popped) pageApi().viewCmd(tile.id, 'clear', null);
    else if (tile.term) tile.term.clear();
  }
};

// Keys of the broadcast box: Enter sends, Shift+Enter breaks the line, the arrows walk the
// history from the first and last lines, Escape empties the box and then hands the focus back.
const onBroadcastKey = (event) => {
  const field = box();
  if (event.key === 'Enter' && !event.shiftKey && !event.altKey) {
    event.preventDefault();
    doBroadcast();
    return;
  }
  if (event.key === 'ArrowUp' && !field.value.slice(0, field.selectionStart).includes('\n')) {
    event.preventDefault();
    histPrev();
    return;
  }
  if (event.key === 'ArrowDown' && !field.value.slice(field.selectionEnd).includes('\n')) {
    event.preventDefault();
    histNext();
    return;
  }
  if (event.key === 'Escape') {
    event.preventDefault();
    if (field.value) setBroadcastValue('');
    else if (focusedTile()) focusTile(focusedTile());
  }
};

export const wireBroadcast = () => {
  const field = box();
  histIndex = history().length;
  if (field) {
    field.addEventListener('input', autosizeBroadcast);
    field.addEventListener('keydown', onBroadcastKey);
  }
};
