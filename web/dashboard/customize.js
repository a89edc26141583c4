// The page's copy of the customization the host composed: the keymap and the custom actions the
// dashboard reads, and the Customize screen that changes them. The page decides nothing here:
// every change goes to the host, and its answer or the next "customize:changed" replaces the copy.
import { pageApi } from '../shared/page-api.js';
import { applyTheme, startTheme } from '../shared/theme.js';

const PLACES = ['sidebar', 'tile', 'palette'];

let current = null;
let host = null;
const listeners = new Set();

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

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
  screenChanged();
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

// The screen: drawn by the screen code below when it is open.
let screenChanged = () => {};

const start = async (given) => {
  host = given || null;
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

const notBuilt = () => { throw new Error('the Customize screen is not built yet'); };

export const CorvantaCustomize = {
  start,
  open: notBuilt,
  close: notBuilt,
  toggle: notBuilt,
  isOpen: () => false,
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
