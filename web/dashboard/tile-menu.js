// The tile header's context menu: what a terminal is asked for most, the rarer actions behind the
// Window and Project flyouts, and one row each for the menus otherwise reached from header chips.
import { pretty } from '../browser/browser-view.js';
import { basename, el } from '../shared/elements.js';
import { textOf } from '../shared/helpers.js';
import { ctxSubmenu, hideCtxMenu } from '../shared/menus.js';
import { chipText, tileAccountChips } from './account-choices.js';
import { showAccountMenu } from './accounts.js';
import { showBranchMenu } from './branch-menu.js';
import { browserHomeFor, openBrowser } from './browser-tiles.js';
import { updateTargets } from './broadcast.js';
import { runCommand } from './commands.js';
import { homeLabel, refreshDisplays, sendTerminalHome, setTerminalHome, showDisplayMenu, windowNote } from './displays.js';
import { closeTile, resetTileToDefault, restartTile, tileSizeIsDefault } from './grid.js';
import { restoreTile } from './minimize.js';
import { projectFor, projectMenuRows, runProjectMenuRow } from './projects.js';
import { autoLabel, hasSession, kindOf, setTileTitle, startRename, tileAction, tileLabel, useTileActions } from './tiles.js';
import { menuBox, menuItem, menuRule, openAt, saveWorkspaces } from './workspaces.js';

// A minimized tile's header is hidden and measures nothing; its card in the bar stands in.
export const menuAnchor = (tile) => (tile.minimized && tile.minCard ? tile.minCard : tile.head);

// The rows a kind's own menu writes with.
const rowWriter = (menu) => ({
  add: (label, enabled, action) => menuItem(menu, label, action, { enabled: enabled !== false }),
  sep: () => menuRule(menu),
  head: (text) => menu.append(el('div', 'ctx-head', text)),
  sub: (label, detail, fill) => ctxSubmenu(menu, { label, note: detail, className: 'tile-menu', build: (sub) => fill(rowWriter(sub)) }),
  // The project's own rows, as a terminal's menu has them.
  project: (tile, anchor) => projectFlyout(menu, tile, anchor),
});

const renameRows = (menu, tile) => {
  menuItem(menu, hasSession(tile) ? 'Rename terminal…' : 'Rename…', () => {
    // The name is edited in the header, which a minimized tile hides; its terminal keeps no focus
    // so that the typing goes to the name.
    if (tile.minimized) restoreTile(tile, { skipFocus: true });
    startRename(tile);
  });
  if (textOf(tile.title)) menuItem(menu, `Reset name to ${autoLabel(tile)}`, () => setTileTitle(tile, ''));
};

const setTarget = (tile, on) => {
  if (!tile.check) return;
  tile.check.checked = on;
  if (tile.el) tile.el.classList.toggle('targeted', on);
};

const targetRows = (menu, tile) => {
  const on = Boolean(tile.check && tile.check.checked);
  menuItem(menu, 'Broadcast target', () => {
    setTarget(tile, !on);
    updateTargets();
    saveWorkspaces();
  }, { checked: on });
  menuItem(menu, 'Target only this one', () => {
    for (const other of tile.ws ? tile.ws.terms.values() : []) setTarget(other, other === tile);
    updateTargets();
    saveWorkspaces();
  });
};

const pickHome = (tile, anchor) => showDisplayMenu(anchor, {
  title: 'Home monitor for this terminal',
  current: tile.homeDisplay || null,
  onPick: (ref) => {
    setTerminalHome(tile, ref);
    if (ref && tile.popped) sendTerminalHome(tile);
  },
});

// Rows whose module is not in the page are left out rather than shown switched off.
const windowRows = (sub, tile, anchor) => {
  const pop = tileAction(tile.popped ? 'dock' : 'pop');
  if (pop) menuItem(sub, tile.popped ? 'Bring back into the grid' : 'Pop out into its own window', () => pop(tile));
  const minimize = tileAction('minimize');
  if (minimize) menuItem(sub, tile.minimized ? 'Put back in the grid' : 'Minimize to the bar below', () => minimize(tile));
  menuItem(sub, 'Reset size', () => resetTileToDefault(tile), { enabled: !tileSizeIsDefault(tile) });
  menuRule(sub);
  const home = homeLabel(tile.homeDisplay);
  menuItem(sub, `Home monitor${home ? `: ${home}` : ''}…`, () => pickHome(tile, anchor));
  if (tile.popped && home) menuItem(sub, `Send this window to ${home}`, () => sendTerminalHome(tile));
};

// The sidebar's rows for the project; a command row runs in the tile's workspace, at the anchor.
const projectRows = (sub, rows, tile, anchor) => {
  for (const row of rows) {
    if (row.type === 'heading') sub.append(el('div', 'ctx-head', row.label));
    else if (row.type === 'rule') menuRule(sub);
    else if (row.type === 'flyout') {
      ctxSubmenu(sub, { label: row.label, note: row.note, className: 'tile-menu', build: (inner) => projectRows(inner, row.items, tile, anchor) });
    } else {
      const run = row.action === 'command'
        ? () => runCommand(row.args.id, { project: projectFor(row.args.path), ws: tile.ws, anchor })
        : () => runProjectMenuRow(row);
      menuItem(sub, row.label, run, { enabled: row.disabled !== true, note: textOf(row.chord), title: textOf(row.title) });
    }
  }
};

const projectFlyout = (menu, tile, anchor) => {
  const path = textOf(tile.projectPath);
  if (!path) return;
  ctxSubmenu(menu, {
    label: 'Project',
    note: basename(path),
    className: 'tile-menu',
    build: (sub) => projectRows(sub, projectMenuRows(path, tile.ws), tile, anchor),
  });
};

const terminalRows = (menu, tile, anchor) => {
  renameRows(menu, tile);
  menuRule(menu);
  targetRows(menu, tile);
  menuRule(menu);
  menuItem(menu, 'Clear screen', () => tile.term.clear(), { enabled: Boolean(tile.term) });
  menuItem(menu, 'Restart shell', () => restartTile(tile), { enabled: !tile.popped });
  const home = browserHomeFor(textOf(tile.projectPath));
  if (home) menuItem(menu, `Preview ${pretty(home)} beside this`, () => openBrowser(tile.projectPath, { ws: tile.ws, near: tile }));
  menuRule(menu);
  ctxSubmenu(menu, { label: 'Window', note: windowNote(tile), className: 'tile-menu', build: (sub) => windowRows(sub, tile, anchor) });
  projectFlyout(menu, tile, anchor);
  if (tile.hasGit !== false) {
    menuItem(menu, tile.pin ? `Branch · ${textOf(tile.pin.branch) || 'worktree'}…` : 'Open this tile on a branch…', () => showBranchMenu(tile));
  }
  const chips = tileAccountChips(tile);
  menuItem(menu, chips.length ? `Account · ${chipText(chips)}…` : 'Run this tile on another account…',
    () => showAccountMenu(anchor, { tile }));
  menuRule(menu);
  menuItem(menu, 'Close terminal', () => closeTile(tile));
};

// A tile with no shell and no menu of its own still has a name, a size and a close button.
const plainRows = (menu, tile) => {
  renameRows(menu, tile);
  menuRule(menu);
  menuItem(menu, 'Reset size', () => resetTileToDefault(tile), { enabled: !tileSizeIsDefault(tile) });
  menuRule(menu);
  menuItem(menu, kindOf(tile).closeTitle || 'Close', () => closeTile(tile));
};

export const showTileMenu = async (event, tile) => {
  if (event && typeof event.preventDefault === 'function') event.preventDefault();
  const x = event ? event.clientX : 0;
  const y = event ? event.clientY : 0;
  hideCtxMenu();
  // Monitor names in the labels are read fresh each time.
  await refreshDisplays();
  if (!tile || !tile.ws) return null;
  const anchor = menuAnchor(tile);
  const kind = kindOf(tile);
  let menu = menuBox('tile-menu', tileLabel(tile));
  if (typeof kind.menu === 'function') {
    if (kind.menu(tile, rowWriter(menu), { project: projectFor(textOf(tile.projectPath)), head: anchor }) === true) {
      return openAt(menu, x, y);
    }
    menu = menuBox('tile-menu', tileLabel(tile));
  }
  if (hasSession(tile)) terminalRows(menu, tile, anchor);
  else plainRows(menu, tile);
  return openAt(menu, x, y);
};

useTileActions({ menu: (event, tile) => { showTileMenu(event, tile); } });
