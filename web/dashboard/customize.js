// The page's copy of the customization the host composed: the keymap and the custom actions the
// dashboard reads, and the Customize screen that changes them. The page decides nothing here:
// every change goes to the host, and its answer or the next "customize:changed" replaces the copy.
import { pageApi } from '../shared/page-api.js';
import { failureText, isObject } from '../shared/helpers.js';
import { applyTheme, startTheme } from '../shared/theme.js';
import { drawActions } from './customize-actions.js';
import { drawKeys } from './customize-keys.js';
import { drawLayout } from './customize-layout.js';
import { brokenBox, button } from './customize-parts.js';
import { stopRecording } from './customize-recorder.js';
import { drawTheme } from './customize-theme.js';
import { closeOverlay } from './overlays.js';

const PLACES = ['sidebar', 'tile', 'palette'];

let current = null;
let host = null;
const listeners = new Set();

// A new state from an answer or the event.
export const takeState = (state) => {
  if (!isObject(state)) return;
  current = state;
  applyTheme(state);
  for (const listener of Array.from(listeners)) {
    try {
      listener(state);
    } catch (error) {
      console.error('[customize] a listener threw:', error);
    }
  }
  redrawIfOpen();
};

const keymap = () => (current && isObject(current.keys) ? current.keys : {});

const actions = (place) => {
  const all = current && Array.isArray(current.actions) ? current.actions : [];
  return all.filter((action) => isObject(action) && Array.isArray(action.where) && action.where.includes(place));
};

const actionById = (id) => {
  const all = current && Array.isArray(current.actions) ? current.actions : [];
  return all.find((action) => isObject(action) && action.id === id) || null;
};

const commandFor = (chord) => {
  if (typeof chord !== 'string' || chord === '') return null;
  for (const [command, accel] of Object.entries(keymap())) if (accel === chord) return command;
  return null;
};

const accelFor = (command) => {
  const accel = keymap()[command];
  return typeof accel === 'string' ? accel : '';
};

const commandLabel = (command) => {
  const commands = current && Array.isArray(current.commands) ? current.commands : [];
  const entry = commands.find((item) => isObject(item) && item.id === command);
  if (entry && typeof entry.label === 'string') return entry.label;
  if (typeof command === 'string' && command.startsWith('action:')) {
    const action = actionById(command.slice('action:'.length));
    if (action && typeof action.label === 'string') return action.label;
  }
  return String(command);
};

const onChange = (listener) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};

// The screen.
const TABS = [['theme', 'Theme', drawTheme], ['actions', 'Actions', drawActions], ['keys', 'Keys', drawKeys],
  ['layout', 'Layout', drawLayout]];
const NOTE_MS = 2600;

let opened = false;
let tab = 'theme';
let wired = false;
let noteTimer = null;

const byId = (id) => (globalThis.document ? globalThis.document.getElementById(id) : null);
const hasLayout = () => Boolean(host && isObject(host.layout));
const tabsShown = () => TABS.filter(([key]) => key !== 'layout' || hasLayout());

const note = (text, red = false) => {
  const node = byId('customizeNote');
  if (!node) return;
  node.textContent = text;
  node.classList.toggle('cz-bad', red);
  if (noteTimer !== null) clearTimeout(noteTimer);
  noteTimer = setTimeout(() => {
    noteTimer = null;
    node.textContent = '';
    node.classList.remove('cz-bad');
  }, NOTE_MS);
};

const save = async (patch) => {
  let answer;
  try {
    answer = await pageApi().customizeSet(patch);
  } catch (error) {
    note(failureText(error), true);
    return;
  }
  // Refused without a rejection: the answer carries no state, so the one held stays.
  if (isObject(answer) && answer.ok === false) {
    note(typeof answer.error === 'string' ? answer.error : 'Not saved', true);
    return;
  }
  takeState(answer);
  note('Saved');
};

const reload = async () => {
  let answer;
  try {
    answer = await pageApi().customizeReload();
  } catch (error) {
    note(failureText(error), true);
    return false;
  }
  takeState(answer);
  if (isObject(answer) && typeof answer.error === 'string' && answer.error !== '') note(answer.error, true);
  else note('Reloaded');
  return true;
};

const openFolder = async () => {
  await reload();
  const dir = current && typeof current.dir === 'string' ? current.dir : '';
  if (!dir) return;
  try {
    await pageApi().openFolder(dir);
  } catch (error) {
    note(failureText(error), true);
  }
};

const draw = () => {
  const tabs = byId('customizeTabs');
  const list = byId('customizeList');
  const where = byId('customizeWhere');
  if (!list) return;
  stopRecording();
  const shown = tabsShown();
  if (!shown.some(([key]) => key === tab)) tab = 'theme';
  if (tabs) {
    tabs.replaceChildren(...shown.map(([key, title]) => {
      const node = button(title, () => {
        tab = key;
        draw();
      }, `chip cz-tab${key === tab ? ' active' : ''}`);
      node.dataset.tab = key;
      return node;
    }));
  }
  const ctx = {
    state: current, host, save, note, close, redraw: draw,
    label: commandLabel, accelFor, actions,
  };
  const [, , drawTab] = shown.find(([key]) => key === tab);
  const broken = brokenBox(current);
  let nodes;
  try {
    nodes = drawTab(ctx);
  } catch (error) {
    console.error('[customize] the tab could not be drawn:', error);
    nodes = [];
  }
  list.replaceChildren(...(broken ? [broken] : []), ...nodes);
  if (where) where.textContent = current && typeof current.dir === 'string' ? current.dir : '';
};

function redrawIfOpen() {
  if (isOpen()) draw();
}

const wireScreen = () => {
  if (wired) return;
  const overlay = byId('customize');
  if (!overlay) return;
  wired = true;
  const folderBtn = byId('customizeFolderBtn');
  const reloadBtn = byId('customizeReloadBtn');
  if (folderBtn) folderBtn.addEventListener('click', () => { openFolder(); });
  if (reloadBtn) reloadBtn.addEventListener('click', () => { reload(); });
  // Escape and a press outside close every overlay the same way; this only follows.
  overlay.addEventListener('overlay-closed', () => {
    opened = false;
    stopRecording();
  });
};

const open = (which) => {
  const overlay = byId('customize');
  if (!overlay) return;
  wireScreen();
  if (tabsShown().some(([key]) => key === which)) tab = which;
  opened = true;
  overlay.hidden = false;
  draw();
  reload();
};

const close = () => {
  const overlay = byId('customize');
  stopRecording();
  if (overlay) closeOverlay(overlay);
  opened = false;
};

const toggle = (which) => {
  if (isOpen()) close();
  else open(which);
};

// The overlay may be hidden by other code than ours; what shows is what counts.
const isOpen = () => {
  const overlay = byId('customize');
  return opened && Boolean(overlay) && !overlay.hidden;
};

const start = async (given) => {
  host = given || null;
  wireScreen();
  const api = pageApi();
  if (api) api.onCustomizeChanged((state) => takeState(state));
  let first = await startTheme();
  if (!isObject(first) && api) {
    try {
      first = await api.customizeState();
    } catch (error) {
      console.error('[customize] could not read the customizations:', error);
      first = null;
    }
  }
  if (isObject(first) && current === null) takeState(first);
};

export const CorvantaCustomize = {
  start,
  open,
  close,
  toggle,
  isOpen,
  state: () => current,
  keymap,
  actions,
  actionById,
  commandFor,
  accelFor,
  commandLabel,
  onChange,
  host: () => host,
  places: () => PLACES.slice(),
};
