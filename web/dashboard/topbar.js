// The top bar and the grid's sizes: new-terminal button, broadcast controls, bell, column count,
// tile height, the window toggles and the terminals' font size.
import { basename, setBtnIcon, setIcon } from '../shared/elements.js';
import { clamp, failureText } from '../shared/helpers.js';
import { paintActivityChip } from './activity.js';
import { accountButtonShown, paintAccountButton, showAccountMenu } from './accounts.js';
import { clearTargeted, doBroadcast, interruptTargeted, setAllChecked, wireBroadcast } from './broadcast.js';
import { CorvantaCustomize } from './customize.js';
import {
  allTiles,
  applyHeight,
  defaultSpan,
  fitAll,
  fitTile,
  focusedTile,
  packRows,
  scheduleLayoutSync,
  setTall,
  syncTallHeight,
} from './grid.js';
import { commandFor } from './launch.js';
import { TILE_HEIGHT_DEFAULT, TILE_HEIGHT_MAX, TILE_HEIGHT_MIN } from './limits.js';
import { columnsOf, fontSizeOf } from './page-settings.js';
import { wireKeymapKeys } from './keymap-keys.js';
import { showNewMenu } from './new-menu.js';
import { openPalette } from './palette.js';
import { notAvailable, openProjectTerminal } from './projects.js';
import { toggleSettings } from './settings-screen.js';
import { persist, settings } from './state.js';
import { hasSession, TILE_KINDS } from './tiles.js';
import { ui } from './ui.js';
import { activeWs, saveWorkspaces } from './workspaces.js';

export const bellTitle = (on) => (on
  ? 'Desktop notifications ON — a terminal that rings the bell (e.g. Claude Code finishing a prompt) raises a toast.\nClick to mute.'
  : 'Desktop notifications OFF — terminals still highlight in-app when they ring.\nClick to unmute.');

export const sidebarToggleText = (collapsed) => {
  const verb = collapsed ? 'Expand' : 'Collapse';
  return { title: `${verb} sidebar  (Ctrl+Shift+B)`, label: `${verb} sidebar` };
};

export const topbarToggleText = (collapsed) => {
  const verb = collapsed ? 'Show' : 'Minimize';
  return { title: `${verb} the top bar  (Ctrl+Shift+M)`, label: `${verb} the top bar` };
};

// At start the stored flags are applied without being saved again.
let flagsApplied = false;

const frame = (fn) => window.requestAnimationFrame(fn);

// ---- columns and heights

export const markColumns = (n) => {
  for (const button of document.querySelectorAll('.col-btn')) {
    button.classList.toggle('active', Number(button.dataset.cols) === n);
  }
};

export const applyColumns = (n) => {
  const ws = activeWs();
  if (!ws) return;
  ws.columns = columnsOf(n);
  ws.gridEl.style.setProperty('--sub', String(defaultSpan(ws)));
  // Tiles that follow the column width take the new one from --sub; a dragged width is a
  // share of the row's 24 tracks and keeps it.
  markColumns(ws.columns);
  saveWorkspaces();
  scheduleLayoutSync();
  frame(() => fitAll(ws));
};

export const heightTarget = () => {
  const tile = focusedTile();
  if (!tile || tile.popped || tile.ws !== activeWs()) return null;
  return tile;
};

export const syncHeightSlider = () => {
  const slider = ui.rowHeight;
  const ws = activeWs();
  if (!slider || !ws) return;
  const tile = heightTarget();
  slider.value = String(tile && tile.height ? tile.height : ws.tileHeight);
};

export const applyOneTileHeight = (tile, px, save) => {
  const height = clamp(Math.round(px), TILE_HEIGHT_MIN, TILE_HEIGHT_MAX);
  setTall(tile, false);
  tile.height = height;
  applyHeight(tile);
  packRows(tile.ws);
  if (save) saveWorkspaces();
  frame(() => fitTile(tile));
};

export const applyTileHeight = (px, save) => {
  const ws = activeWs();
  if (!ws) return;
  const height = clamp(Math.round(px), TILE_HEIGHT_MIN, TILE_HEIGHT_MAX);
  ws.tileHeight = height;
  ws.gridEl.style.setProperty('--tile-h', `${height}px`);
  for (const tile of ws.terms.values()) {
    setTall(tile, false);
    tile.height = null;
    tile.heightWas = null;
    applyHeight(tile);
  }
  packRows(ws);
  if (save) saveWorkspaces();
  frame(() => fitAll(ws));
};

// ---- toggles

export const paintBellBtn = () => {
  const button = ui.bellBtn;
  if (!button) return;
  const on = settings().bellNotify !== false;
  setBtnIcon(button, on ? 'bell' : 'bellOff', bellTitle(on));
  button.setAttribute('aria-pressed', on ? 'true' : 'false');
  button.classList.toggle('active', on);
};

const toggleFlag = (key, className, flag, after) => {
  const value = Boolean(flag);
  if (flagsApplied) {
    if (settings()[key] === value) return;
    persist({ [key]: value });
  }
  if (ui.app) ui.app.classList.toggle(className, value);
  if (after) after(value);
};

export const setSidebarCollapsed = (flag) => toggleFlag('sidebarCollapsed', 'sidebar-collapsed', flag, (value) => {
  const text = sidebarToggleText(value);
  for (const button of [ui.sidebarToggle, ui.railExpand]) {
    if (!button) continue;
    button.title = text.title;
    button.setAttribute('aria-label', text.label);
    button.setAttribute('aria-expanded', value ? 'false' : 'true');
  }
  frame(() => { syncTallHeight(); scheduleLayoutSync(); fitAll(); });
});

export const setTopbarCollapsed = (flag) => toggleFlag('topbarCollapsed', 'topbar-collapsed', flag, (value) => {
  const text = topbarToggleText(value);
  if (ui.topbarToggle) {
    ui.topbarToggle.title = text.title;
    ui.topbarToggle.setAttribute('aria-label', text.label);
    ui.topbarToggle.setAttribute('aria-expanded', value ? 'false' : 'true');
    setIcon(ui.topbarToggle, 'panelTop');
  }
  frame(() => { syncTallHeight(); scheduleLayoutSync(); fitAll(); });
});

export const setPluginBarHidden = (flag) => toggleFlag('pluginBarHidden', 'plugins-hidden', flag);
export const setActivityChipHidden = (flag) => toggleFlag('activityChipHidden', 'activity-hidden', flag);

// Applied once at start; afterwards each toggle does nothing when the flag is already stored.
export const applyWindowFlags = () => {
  flagsApplied = false;
  setSidebarCollapsed(settings().sidebarCollapsed === true);
  setTopbarCollapsed(settings().topbarCollapsed === true);
  setPluginBarHidden(settings().pluginBarHidden === true);
  setActivityChipHidden(settings().activityChipHidden === true);
  flagsApplied = true;
};

export const setFontSize = (n) => {
  const size = fontSizeOf(n);
  if (size === settings().fontSize) return;
  persist({ fontSize: size });
  for (const tile of allTiles()) {
    for (const term of [tile.term, tile.faceTerm]) {
      if (term) term.options.fontSize = size;
    }
  }
  fitAll();
};

// ---- the new-terminal button

// Where a new terminal goes: the focused tile's project, else the folder the workspace last used.
export const newTermTarget = () => {
  const ws = activeWs();
  if (!ws) return null;
  const focused = focusedTile();
  const tile = focused && focused.ws === ws && hasSession(focused) ? focused : null;
  return (tile && tile.projectPath) || ws.lastProject || null;
};

export const syncNewTermBtn = () => {
  const button = ui.newTermBtn;
  if (!button) return;
  const path = newTermTarget();
  const cmd = path ? commandFor(settings(), activeWs(), path) : '';
  if (ui.newTermCmd) {
    ui.newTermCmd.textContent = cmd;
    ui.newTermCmd.hidden = !cmd;
  }
  button.title = path
    ? `New terminal in ${basename(path)}${cmd ? ` running ${cmd}` : ''}  ·  shift-click for a plain shell`
    : 'New terminal · pick a project in the sidebar first';
};

// Without a folder to open in, the palette is the project picker.
export const newTerminal = (plain) => {
  const path = newTermTarget();
  if (!path) {
    openPalette();
    return null;
  }
  return openProjectTerminal(path, { plain: plain === true });
};

// ---- wiring

const on = (element, type, handler) => { if (element) element.addEventListener(type, handler); };

export const wireTopbar = () => {
  // The slider's range is the one the settings are held to.
  if (ui.rowHeight) {
    ui.rowHeight.min = String(TILE_HEIGHT_MIN);
    ui.rowHeight.max = String(TILE_HEIGHT_MAX);
    ui.rowHeight.value = String(TILE_HEIGHT_DEFAULT);
  }
  on(ui.newTermBtn, 'click', (event) => newTerminal(event.shiftKey));
  on(ui.newTermCaret, 'click', () => showNewMenu(ui.newTermCaret));
  const newMenu = (event) => {
    event.preventDefault();
    showNewMenu(event.currentTarget || ui.newTermBtn);
  };
  on(ui.newTermCaret, 'contextmenu', newMenu);
  on(ui.newTermBtn, 'contextmenu', newMenu);
  syncNewTermBtn();
  wireBroadcast();
  on(ui.sendBtn, 'click', () => doBroadcast());
  on(ui.topbarToggle, 'click', () => setTopbarCollapsed(!settings().topbarCollapsed));
  on(ui.selAll, 'click', () => setAllChecked(true));
  on(ui.selNone, 'click', () => setAllChecked(false));
  on(ui.sigint, 'click', () => interruptTargeted());
  on(ui.clearAll, 'click', () => clearTargeted());
  paintBellBtn();
  on(ui.bellBtn, 'click', () => {
    persist({ bellNotify: settings().bellNotify === false });
    paintBellBtn();
  });
  paintActivityChip();
  // The hub's module loads after this one, so its opener is looked up on the click.
  on(ui.activityChip, 'click', () => {
    const hub = TILE_KINDS.get('hub');
    if (hub && typeof hub.open === 'function') hub.open(null, {});
    else notAvailable('The hub of sessions, plans and runs is not available yet');
  });
  for (const button of document.querySelectorAll('.col-btn')) {
    button.addEventListener('click', () => applyColumns(Number(button.dataset.cols)));
  }
  let shiftLatched = false;
  const latch = (event) => { shiftLatched = event.shiftKey === true; };
  on(ui.rowHeight, 'pointerdown', latch);
  on(ui.rowHeight, 'keydown', latch);
  on(ui.rowHeight, 'input', () => {
    const value = Number(ui.rowHeight.value);
    const tile = heightTarget();
    if (!tile || shiftLatched) applyTileHeight(value, true);
    else applyOneTileHeight(tile, value, true);
  });
  on(ui.sidebarToggle, 'click', () => setSidebarCollapsed(true));
  on(ui.railExpand, 'click', () => setSidebarCollapsed(false));
  on(ui.railJump, 'click', () => openPalette());
  on(ui.jumpBtn, 'click', () => openPalette());
  on(ui.settingsBtn, 'click', guarded(() => toggleSettings()));
  on(ui.customizeBtn, 'click', guarded(() => CorvantaCustomize.toggle()));
  on(ui.accountBtn, 'click', guarded(() => showAccountMenu(ui.accountBtn, { tile: null, project: null, failure: null })));
  if (ui.accountBtn) ui.accountBtn.hidden = !accountButtonShown();
  paintAccountButton();
};

// A screen whose code has not landed throws; the user hears why instead of nothing.
const guarded = (fn) => () => {
  try {
    fn();
  } catch (error) {
    notAvailable(failureText(error));
  }
};

// Chords that work anywhere on the page: the composed keymap's.
export const wireKeys = () => wireKeymapKeys();
