// The dashboard's copy of the settings and its latest readings from the host. Both change only
// through the functions here: the settings by `persist`, the readings by `setReading`.
import { isObject } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { normalizeSettings } from './page-settings.js';

let current = {};

const readings = {
  accounts: [],
  status: {},
  studioOutput: null,
  activity: null,
  opacity: null,
  quickOpen: null,
  displays: [],
};

export const settings = () => current;

// The settings as the host gave them, normalised; `notes` collects what had to be left out.
export const loadSettings = (raw, notes) => {
  current = normalizeSettings(raw, notes);
  return current;
};

// The page's only way of saving a preference: the copy changes at once, the host is not awaited.
export const persist = (patch) => {
  if (!isObject(patch)) return;
  Object.assign(current, patch);
  pageApi().setSettings(patch).catch((error) => console.error('corvanta: settings_set failed', error));
};

// A change the page keeps without saving it now; the next save carries it.
export const keepSetting = (patch) => {
  if (isObject(patch)) Object.assign(current, patch);
};

export const reading = (name) => readings[name];

export const setReading = (name, value) => {
  if (!Object.prototype.hasOwnProperty.call(readings, name)) throw new Error(`no reading named ${name}`);
  readings[name] = value;
};

// One of the statuses read at start-up (MCP, hooks, updates, …).
export const setStatus = (key, value) => { readings.status[key] = value; };
