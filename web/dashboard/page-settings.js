// The dashboard page's reading of the settings: the defaults of the page's own keys, and the
// clean-up of saved workspaces and tiles, which come from a file anyone may have edited.
// It touches no page and no host.
import { clamp, isNumber, isObject, isText } from '../shared/helpers.js';
import { FONT_DEFAULT, FONT_MAX, FONT_MIN } from '../shared/term-view.js';
import {
  COLUMNS_DEFAULT,
  COLUMNS_MAX,
  COLUMNS_MIN,
  HISTORY_MAX,
  OWN_HEIGHT_MIN,
  SAVED_TILES_MAX,
  TILE_HEIGHT_DEFAULT,
  TILE_HEIGHT_MAX,
  TILE_HEIGHT_MIN,
  TRACKS,
} from './limits.js';

const QUICK_OPEN_PLACES = ['stay', 'cursor', 'display'];

const falsy = (value) => value === undefined || value === null || value === false || value === 0 || value === '';

const LIST_KEYS = ['pinned', 'hidden', 'openProjects', 'collapsedGroups', 'recents', 'history'];
const OBJECT_KEYS = ['projectStartup', 'projectUrls', 'browserBookmarks', 'accountDefault', 'projectAccounts',
  'studioLinks', 'studioDisplays'];
const TRUE_KEYS = ['copyOnSelect', 'bellNotify', 'newProjectOpens'];
const FALSE_KEYS = ['sidebarCollapsed', 'topbarCollapsed', 'pluginBarHidden', 'activityChipHidden'];

export const fontSizeOf = (value) => clamp(Math.round(falsy(value) || !isNumber(Number(value)) ? FONT_DEFAULT : Number(value)),
  FONT_MIN, FONT_MAX);

// A number read from the file, or null when it is not one.
const numberOrNull = (value) => (isNumber(value) ? value : null);

export const columnsOf = (value) => {
  if (falsy(value) || !isNumber(value)) return COLUMNS_DEFAULT;
  return clamp(Math.round(value), COLUMNS_MIN, COLUMNS_MAX);
};

export const tileHeightOf = (value) => {
  if (falsy(value) || !isNumber(value)) return TILE_HEIGHT_DEFAULT;
  return clamp(Math.round(value), TILE_HEIGHT_MIN, TILE_HEIGHT_MAX);
};

const WS_ID = /^ws(\d+)$/;

// A saved tile as the page can use it, or a reason why it cannot be used.
export const cleanSavedTile = (entry) => {
  if (!isObject(entry)) return { reason: 'notObject' };
  const tile = { ...entry };
  if (tile.kind !== undefined && tile.kind !== null && !isText(tile.kind)) {
    return { reason: 'badKind' };
  }
  if (tile.kind === 'term' || tile.kind === null || tile.kind === '') delete tile.kind;
  if (tile.kind === undefined && !(isText(tile.path) && tile.path.trim() !== '')) {
    return { reason: 'noFolder' };
  }
  if (!isText(tile.title)) tile.title = '';
  tile.checked = tile.checked !== false;
  const height = numberOrNull(tile.height);
  tile.height = height === null ? null : Math.max(OWN_HEIGHT_MIN, Math.round(height));
  const offset = numberOrNull(tile.offset);
  tile.offset = offset === null ? null : clamp(Math.round(offset), 0, TRACKS - 1);
  const span = numberOrNull(tile.span);
  tile.span = span === null ? null : clamp(Math.round(span), 1, TRACKS - (tile.offset || 0));
  for (const key of ['wide', 'tall', 'minimized', 'popped', 'plain']) tile[key] = tile[key] === true;
  if (tile.seed !== undefined && tile.seed !== null) {
    tile.seed = isObject(tile.seed) && isText(tile.seed.cmd) && tile.seed.cmd.trim() !== ''
      ? { cmd: tile.seed.cmd, prompt: isText(tile.seed.prompt) ? tile.seed.prompt : '' } : null;
  }
  for (const key of ['branch', 'worktree', 'account']) {
    if (tile[key] !== undefined && tile[key] !== null && !isText(tile[key])) tile[key] = null;
  }
  return { tile };
};

// Why a saved tile was left out, for one and for several.
const REASONS = {
  notObject: ['a saved tile that is not an object was', 'saved tiles that are not objects were'],
  badKind: ['a saved tile whose kind is not a name was', 'saved tiles whose kind is not a name were'],
  noFolder: ['a saved terminal without a project folder was', 'saved terminals without a project folder were'],
};

// Workspaces as the page uses them; `notes` collects a sentence for each thing left out.
export const cleanWorkspaces = (settings, notes) => {
  const say = (text) => { if (Array.isArray(notes)) notes.push(text); };
  const given = Array.isArray(settings.workspaces) ? settings.workspaces : [];
  const kept = [];
  const ids = new Set();
  let brokenEntries = 0;
  for (const raw of given) {
    if (!isObject(raw)) {
      brokenEntries++;
      continue;
    }
    kept.push({ ...raw });
  }
  if (brokenEntries) {
    say(`${brokenEntries} saved workspace${brokenEntries === 1 ? ' was' : 's were'} not readable and ${brokenEntries === 1 ? 'was' : 'were'} left out.`);
  }
  let highest = 0;
  for (const ws of kept) {
    const match = isText(ws.id) ? WS_ID.exec(ws.id) : null;
    if (match) highest = Math.max(highest, Number(match[1]));
  }
  for (const ws of kept) {
    // Ids are how the tabs and `activeWorkspace` find a workspace; a missing or repeated one
    // gets a fresh number.
    if (!isText(ws.id) || ws.id === '' || ids.has(ws.id)) ws.id = `ws${++highest}`;
    ids.add(ws.id);
    const tiles = [];
    const reasons = new Map();
    for (const entry of Array.isArray(ws.terminals) ? ws.terminals : []) {
      const cleaned = cleanSavedTile(entry);
      if (cleaned.tile) tiles.push(cleaned.tile);
      else reasons.set(cleaned.reason, (reasons.get(cleaned.reason) || 0) + 1);
    }
    const label = isText(ws.name) && ws.name.trim() ? `“${ws.name.trim()}”` : 'a workspace';
    for (const [reason, count] of reasons) {
      say(`${label}: ${count === 1 ? REASONS[reason][0] : `${count} ${REASONS[reason][1]}`} left out.`);
    }
    if (tiles.length > SAVED_TILES_MAX) {
      say(`${label} had ${tiles.length} saved tiles; the first ${SAVED_TILES_MAX} are restored and the rest were left out.`);
      tiles.length = SAVED_TILES_MAX;
    }
    ws.terminals = tiles;
  }
  return kept;
};

const defaultWorkspace = (settings) => ({
  id: 'ws1',
  name: 'Workspace 1',
  autoNamed: settings.openProjects.length === 0,
  columns: settings.columns,
  tileHeight: settings.tileHeight,
  root: settings.root,
  terminals: settings.openProjects.filter((path) => isText(path) && path)
    .map((path) => ({ path, title: '', checked: true, height: null })),
});

// The page's copy of the settings, normalised in place; `notes`, when given, receives a
// sentence for every saved workspace or tile that had to be left out.
export const normalizeSettings = (settings, notes) => {
  const s = isObject(settings) ? settings : {};
  for (const key of LIST_KEYS) if (falsy(s[key]) || !Array.isArray(s[key])) s[key] = [];
  s.columns = falsy(s.columns) ? COLUMNS_DEFAULT : s.columns;
  s.fontSize = fontSizeOf(s.fontSize);
  s.tileHeight = falsy(s.tileHeight) ? TILE_HEIGHT_DEFAULT : s.tileHeight;
  if (!isText(s.startup)) s.startup = '';
  for (const key of OBJECT_KEYS) if (!isObject(s[key])) s[key] = {};
  s.startupRecent = Array.isArray(s.startupRecent)
    ? s.startupRecent.filter((entry) => isText(entry) && entry.trim() !== '') : [];
  if (!isObject(s.quickOpen)) s.quickOpen = {};
  if (!isText(s.quickOpen.hotkey)) s.quickOpen.hotkey = '';
  if (!QUICK_OPEN_PLACES.includes(s.quickOpen.place)) s.quickOpen.place = 'stay';
  if (typeof s.quickOpen.toggle !== 'boolean') s.quickOpen.toggle = true;
  for (const key of TRUE_KEYS) if (typeof s[key] !== 'boolean') s[key] = true;
  if (s.planMode !== 'fired' && s.planMode !== 'armed') s.planMode = 'fired';
  for (const key of FALSE_KEYS) if (typeof s[key] !== 'boolean') s[key] = false;
  for (const key of ['recentRoots', 'createdProjects']) {
    s[key] = Array.isArray(s[key]) ? s[key].filter((entry) => !falsy(entry)) : [];
  }
  if (!Array.isArray(s.collapseInitRoots)) {
    s.collapseInitRoots = s._collapseInit && isText(s.root) && s.root ? [s.root] : [];
  }
  if (!isText(s.root)) s.root = '';
  s.history = s.history.filter(isText).slice(-HISTORY_MAX);

  let workspaces = cleanWorkspaces(s, notes);
  if (workspaces.length === 0) {
    workspaces = [defaultWorkspace(s)];
    s.activeWorkspace = 'ws1';
  }
  for (const ws of workspaces) {
    if (!Array.isArray(ws.terminals)) ws.terminals = [];
    for (const entry of ws.terminals) if (!isText(entry.title)) entry.title = '';
    ws.columns = columnsOf(ws.columns);
    ws.tileHeight = tileHeightOf(ws.tileHeight);
    if (falsy(ws.root) || !isText(ws.root)) ws.root = s.root;
    if (typeof ws.autoNamed !== 'boolean') ws.autoNamed = false;
    if (!isText(ws.name) || ws.name.trim() === '') {
      ws.name = '';
      ws.autoNamed = true;
    }
    ws.startup = isText(ws.startup) ? ws.startup : null;
    ws.lastProject = isText(ws.lastProject) ? ws.lastProject : null;
  }
  s.workspaces = workspaces;

  const roots = s.recentRoots;
  for (const root of [s.root, ...workspaces.map((ws) => ws.root)]) {
    if (isText(root) && root && !roots.includes(root)) roots.push(root);
  }
  if (!workspaces.some((ws) => ws.id === s.activeWorkspace)) s.activeWorkspace = workspaces[0].id;
  return s;
};
