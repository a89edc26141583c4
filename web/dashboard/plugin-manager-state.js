// What the Marketplace keeps while the page lives: whether it is open, which chip is pressed, the
// ids with an action in flight, the add flow's progress and the last links reply, plus the note
// line in its head. Cards of other areas import from here (never from the overlay's own module),
// so that their modules load before the Marketplace without a cycle.
import { el } from '../shared/elements.js';
import { doc, isObject, textOf } from '../shared/helpers.js';
import { repaintPluginChip, setPluginRecords } from './plugin-state.js';

export const NOTE_CLEAR_MS = 2500;

export const CATEGORY_ORDER = Object.freeze(['general', 'ai', 'roblox', 'media', 'system']);
export const CATEGORY_NAMES = Object.freeze({
  general: 'General', ai: 'AI tools', roblox: 'Roblox', media: 'Media', system: 'System',
});
export const categoryName = (key) => (Object.prototype.hasOwnProperty.call(CATEGORY_NAMES, key) ? CATEGORY_NAMES[key] : key);

export const manager = {
  open: false,
  category: 'all',
  // Plugin and integration ids with an install, removal, link or unlink in flight.
  busy: new Set(),
  addSource: '',
  addPreview: null,
  addError: '',
  addBusy: false,
  addSlow: false,
  linkState: null,
};

// ---- the overlay's parts, made once by the overlay and found here by everyone who draws

const parts = { root: null, note: null, body: null, foot: null, reload: null };

export const managerParts = () => {
  const document = doc();
  if (!document) return parts;
  const root = document.getElementById('pluginManager');
  if (!root || parts.root === root) return parts;
  parts.root = root;
  const panel = root.querySelector('.overlay-panel') || root;
  panel.classList.add('pm-panel');
  let title = panel.querySelector('.overlay-title');
  if (!title) title = el('div', 'overlay-title', 'Marketplace');
  const head = el('div', 'pm-head');
  parts.note = el('span', 'pm-note');
  parts.note.setAttribute('role', 'status');
  parts.reload = el('button', 'chip pm-reload', 'Reload');
  parts.reload.type = 'button';
  parts.reload.title = 'Re-read every plugin from disk';
  head.append(title, parts.note, parts.reload);
  parts.body = el('div', 'pm-body');
  parts.foot = el('div', 'overlay-foot pm-foot');
  panel.replaceChildren(head, parts.body, parts.foot);
  return parts;
};

// ---- redraws, asked for by anyone and done by the overlay

const hooks = { redraw: null, close: null, adopted: null };
export const useManagerHooks = (given) => Object.assign(hooks, given);
export const redrawManager = () => { if (manager.open && typeof hooks.redraw === 'function') hooks.redraw(); };
export const closePluginManager = () => { if (typeof hooks.close === 'function') hooks.close(); };

// ---- the note line

let noteTimer = null;

export const managerNote = (text, bad = false) => {
  const { note } = managerParts();
  if (noteTimer !== null) globalThis.clearTimeout(noteTimer);
  noteTimer = null;
  if (!note) return;
  note.textContent = text ? String(text) : '';
  note.classList.toggle('bad', Boolean(text) && bad === true);
  if (!text) return;
  noteTimer = globalThis.setTimeout(() => {
    noteTimer = null;
    note.textContent = '';
    note.classList.remove('bad');
  }, NOTE_CLEAR_MS);
};

// ---- what every plugin action ends with

// Every answer that carries the list replaces the page's copy.
export const adoptList = (answer) => {
  const adopted = isObject(answer) && setPluginRecords(answer.plugins);
  if (adopted && typeof hooks.adopted === 'function') hooks.adopted();
  return adopted;
};

export const settleManager = () => {
  redrawManager();
  repaintPluginChip();
};

// The answer's error, else the action's own words; a call that threw gives its message.
export const answerError = (answer, fallback) => (isObject(answer) && textOf(answer.error)) || fallback;

export const managerButton = (className, label, title, run, disabled = false) => {
  const node = el('button', className, label);
  node.type = 'button';
  if (title) node.title = title;
  node.disabled = disabled;
  node.addEventListener('click', () => run());
  return node;
};
