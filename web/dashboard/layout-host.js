// The layout operations the Customize screen drives: the grid defaults, the panels, and the
// saved workspace presets, one of which may open at launch.
import { isObject, isText, textOf } from '../shared/helpers.js';
import { COLUMNS_DEFAULT, TILE_HEIGHT_DEFAULT } from './limits.js';
import { columnsOf, tileHeightOf } from './page-settings.js';
import { openProjectTerminal } from './projects.js';
import { persist, settings } from './state.js';
import { hasSession } from './tiles.js';
import {
  applyColumns, applyTileHeight, setActivityChipHidden, setPluginBarHidden, setSidebarCollapsed, setTopbarCollapsed,
} from './topbar.js';
import { activeWs } from './workspaces.js';

export const PANELS = ['sidebar', 'topbar', 'pluginBar', 'activityChip'];

// Each panel's stored flag says whether it is put away, the opposite of "shows".
const PANEL_FLAGS = {
  sidebar: ['sidebarCollapsed', setSidebarCollapsed],
  topbar: ['topbarCollapsed', setTopbarCollapsed],
  pluginBar: ['pluginBarHidden', setPluginBarHidden],
  activityChip: ['activityChipHidden', setActivityChipHidden],
};

const panelsNow = () => Object.fromEntries(PANELS.map((name) => [name, settings()[PANEL_FLAGS[name][0]] !== true]));

export const setPanel = (name, shown) => {
  const entry = PANEL_FLAGS[name];
  if (entry) entry[1](shown !== true);
};

const presetsOf = (s) => (Array.isArray(s.layoutPresets) ? s.layoutPresets.filter((preset) => isObject(preset) && isText(preset.id)) : []);

// The first of "Main", "Main 2", "Main 3", … that no preset is called yet.
export const presetName = (base, presets) => {
  const taken = new Set(presets.map((preset) => preset.name));
  const name = textOf(base) || 'Workspace';
  if (!taken.has(name)) return name;
  let n = 2;
  while (taken.has(`${name} ${n}`)) n++;
  return `${name} ${n}`;
};

const liveProjects = (ws) => {
  const paths = [];
  for (const tile of ws.terms.values()) {
    if (!hasSession(tile) || !tile.id || tile.exited || !isText(tile.projectPath) || !tile.projectPath) continue;
    if (!paths.includes(tile.projectPath)) paths.push(tile.projectPath);
  }
  return paths;
};

export const savePreset = () => {
  const ws = activeWs();
  const projects = ws ? liveProjects(ws) : [];
  if (!projects.length) return null;
  const presets = presetsOf(settings());
  const preset = {
    id: `lp${Date.now().toString(36)}`,
    name: presetName(ws.name, presets),
    columns: ws.columns,
    tileHeight: ws.tileHeight,
    panels: panelsNow(),
    projects,
  };
  // Two saves in one millisecond must not share an id.
  while (presets.some((other) => other.id === preset.id)) preset.id += '0';
  persist({ layoutPresets: [...presets, preset] });
  return preset;
};

const findPreset = (presetOrId) => {
  const id = isObject(presetOrId) ? presetOrId.id : presetOrId;
  return presetsOf(settings()).find((preset) => preset.id === id) || null;
};

const applyPanels = (panels) => {
  if (!isObject(panels)) return;
  for (const name of PANELS) if (typeof panels[name] === 'boolean') setPanel(name, panels[name]);
};

export const applyPreset = async (presetOrId) => {
  const preset = findPreset(presetOrId);
  const ws = activeWs();
  if (!preset || !ws) return [];
  if (typeof preset.columns === 'number') applyColumns(preset.columns);
  if (typeof preset.tileHeight === 'number') applyTileHeight(preset.tileHeight, true);
  applyPanels(preset.panels);
  const open = liveProjects(ws);
  const opened = [];
  for (const path of Array.isArray(preset.projects) ? preset.projects.filter(isText) : []) {
    if (open.includes(path)) continue;
    open.push(path);
    opened.push(await openProjectTerminal(path, { ws }));
  }
  return opened;
};

export const deletePreset = (id) => {
  const presets = presetsOf(settings());
  const patch = { layoutPresets: presets.filter((preset) => preset.id !== id) };
  if (settings().launchPreset === id) patch.launchPreset = '';
  persist(patch);
};

export const launchPreset = () => textOf(settings().launchPreset);
export const setLaunchPreset = (id) => persist({ launchPreset: isText(id) ? id : '' });

export const applyPack = (layout) => {
  if (!isObject(layout)) return;
  if (typeof layout.columns === 'number') {
    persist({ columns: columnsOf(layout.columns) });
    applyColumns(layout.columns);
  }
  if (typeof layout.tileHeight === 'number') {
    persist({ tileHeight: tileHeightOf(layout.tileHeight) });
    applyTileHeight(layout.tileHeight, true);
  }
  applyPanels(layout.panels);
};

export const layoutHost = {
  read: () => ({
    columns: typeof settings().columns === 'number' ? settings().columns : COLUMNS_DEFAULT,
    tileHeight: typeof settings().tileHeight === 'number' ? settings().tileHeight : TILE_HEIGHT_DEFAULT,
    panels: panelsNow(),
  }),
  setColumns: (n) => persist({ columns: columnsOf(n) }),
  setTileHeight: (px) => persist({ tileHeight: tileHeightOf(px) }),
  setPanel,
  presets: () => presetsOf(settings()),
  savePreset,
  applyPreset,
  deletePreset,
  launchPreset,
  setLaunchPreset,
  applyPack,
};

// Whether the workspace that comes to the front at start was saved with tiles; read before the
// restore empties its saved list.
export const frontHadSavedTiles = (s = settings()) => {
  const list = Array.isArray(s.workspaces) ? s.workspaces : [];
  const front = list.find((ws) => isObject(ws) && ws.id === s.activeWorkspace) || list[0];
  return Boolean(front) && Array.isArray(front.terminals) && front.terminals.length > 0;
};

// After the restore: the launch preset, only into a workspace that came back empty.
export const applyLaunchPreset = ({ hadSavedTiles }) => {
  const id = launchPreset();
  const ws = activeWs();
  if (!id || !ws || hadSavedTiles || liveProjects(ws).length > 0 || !findPreset(id)) return Promise.resolve([]);
  return applyPreset(id);
};
