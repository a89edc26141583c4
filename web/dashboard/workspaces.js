// Workspaces: several named grids with their own root, columns and tile height, shown one at a
// time under a strip of tabs, saved in the settings and restored at the next start. The list and the one in front
// change only through this module.
import { basename, el, setBtnIcon, svgIcon } from '../shared/elements.js';
import { failureText, isObject, isText, textOf } from '../shared/helpers.js';
import { closeCtxSubs, hideCtxMenu, menuPlace, openCtxMenu } from '../shared/menus.js';
import { pageApi } from '../shared/page-api.js';
import { pathEq } from '../shared/paths.js';
import { inlineRename } from '../shared/rename.js';
import { isWatching, paintActivityChip, stampSeen, wsAttentionCount, wsHasFinished } from './activity.js';
import { updateGroupChips, updateTargets } from './broadcast.js';
import {
  defaultSpan,
  dropFocus,
  dropFocusOutside,
  fitAll,
  forgetSession,
  dragInProgress,
  layoutAfterChange,
  makeTabDraggable,
  syncTallHeight,
  wireGridDnd,
} from './grid.js';
import { TRACKS } from './limits.js';
import { columnsOf, tileHeightOf } from './page-settings.js';
import {
  notice,
  openProjectTerminal,
  rescanSidebar,
  scannedProjects,
  sidebarChanged,
} from './projects.js';
import { paceSteps } from './pace.js';
import { popTile } from './popouts.js';
import { keepSetting, persist, settings } from './state.js';
import { hasSession, kindOf, setAttention, TILE_KINDS, tileAction, tileLabel } from './tiles.js';
import { showStartupMenu } from './startup-menu.js';
import { resolvePin } from './worktrees.js';
import { markColumns, syncHeightSlider, syncNewTermBtn } from './topbar.js';
import { ui } from './ui.js';

export const RECENT_ROOTS_MAX = 10;
const TAB_MENU_GAP = 4;

const WS_ID = /^ws(\d+)$/;
export const highestSeq = (ids) => ids.reduce((high, id) => {
  const match = isText(id) ? WS_ID.exec(id) : null;
  return match ? Math.max(high, Number(match[1])) : high;
}, 0);

// The saved form of a live tile: the kind's own members first, then the common ones.
export const serializeTile = (tile, own = {}) => ({
  ...own,
  path: textOf(tile.projectPath),
  title: tile.title ? tile.title : null,
  checked: tile.check ? tile.check.checked : tile.checked !== false,
  height: tile.height || (tile.tall ? tile.heightWas || null : null),
  span: tile.wide ? null : tile.span || null,
  offset: tile.wide ? null : tile.offset || null,
  wide: tile.wide === true,
  tall: tile.tall === true,
  minimized: tile.minimized === true,
  popped: tile.popped === true || tile.keptPopped === true,
  popBounds: tile.popBounds || null,
  popPinned: tile.popPinned === true,
  popOpacity: typeof tile.popOpacity === 'number' ? tile.popOpacity : 1,
  plain: tile.plain === true,
  seed: tile.seed ? { cmd: tile.seed.cmd, prompt: textOf(tile.seed.prompt) } : null,
  homeDisplay: tile.homeDisplay || null,
  studioLink: isText(tile.studioLink) ? tile.studioLink : null,
  branch: tile.pin ? tile.pin.branch || null : null,
  worktree: tile.pin ? tile.pin.path : null,
  account: tile.account || null,
});

export const tabTooltip = ({ name, root, startup, count }) => {
  let text = `${textOf(name)}  ·  ${root ? root : 'no root set'}`;
  if (isText(startup)) text += `\nNew terminals here run: ${startup === '' ? 'a plain shell' : startup}`;
  if (count > 1) text += '\n\nCtrl+Tab / Ctrl+Shift+Tab to switch workspaces';
  return text;
};

let seq = 0;
// The workspaces in tab order, and the one in front.
let wsList = [];
let wsActive = null;

export const workspaceList = () => wsList;
export const activeWs = () => wsActive;

// Kinds whose tiles come alive only in the workspace on screen hand themselves in; each is told
// once a workspace has come forward and its saved tiles are back.
const forwardHooks = [];
export const onWorkspaceForward = (hook) => { if (typeof hook === 'function') forwardHooks.push(hook); };

// The tab order after a drag: the ids in `order` first, any workspace they leave out after them.
export const reorderWorkspaces = (order) => {
  const byId = new Map(wsList.map((ws) => [ws.id, ws]));
  const sorted = order.map((id) => byId.get(id)).filter(Boolean);
  for (const ws of wsList) if (!sorted.includes(ws)) sorted.push(ws);
  wsList = sorted;
  saveWorkspaces();
  renderTabs();
};

// ---- building

const makeWorkspace = (saved) => {
  const ws = {
    id: saved.id,
    name: textOf(saved.name),
    autoNamed: saved.autoNamed === true,
    columns: columnsOf(saved.columns),
    tileHeight: tileHeightOf(saved.tileHeight),
    root: textOf(saved.root) || textOf(settings().root),
    startup: isText(saved.startup) ? saved.startup : null,
    lastProject: isText(saved.lastProject) ? saved.lastProject : null,
    terms: new Map(),
    restored: false,
    savedTerminals: Array.isArray(saved.terminals) ? saved.terminals.slice() : [],
  };
  ws.gridEl = el('div', 'ws-grid');
  ws.gridEl.dataset.ws = ws.id;
  ws.gridEl.style.setProperty('--tracks', String(TRACKS));
  ws.gridEl.style.setProperty('--sub', String(defaultSpan(ws)));
  ws.gridEl.style.setProperty('--tile-h', `${ws.tileHeight}px`);
  ws.minEl = el('div', 'min-tray');
  ws.minEl.dataset.ws = ws.id;
  ui.gridHost.append(ws.gridEl);
  if (ui.minTrays) ui.minTrays.append(ws.minEl);
  wireGridDnd(ws);
  return ws;
};

export const initWorkspaces = async () => {
  const saved = settings().workspaces;
  seq = highestSeq(saved.map((entry) => entry.id));
  wsList = saved.map(makeWorkspace);
  for (const ws of wsList) if (!ws.name) ws.name = autoWsName(ws);
  renderTabs();
  const first = wsList.find((ws) => ws.id === settings().activeWorkspace) || wsList[0];
  await activateWorkspace(first);
};

export const activateWorkspace = async (ws) => {
  if (!ws) return;
  const before = wsActive;
  if (before && before !== ws) {
    if (isWatching()) stampSeen(before);
    before.gridEl.classList.remove('active');
    before.minEl.classList.remove('active');
  }
  wsActive = ws;
  ws.gridEl.classList.add('active');
  ws.minEl.classList.add('active');
  dropFocusOutside(ws);
  syncHeightSlider();
  markColumns(ws.columns);
  keepSetting({ activeWorkspace: ws.id });
  renderTabs();
  updateTargets();
  updateGroupChips();
  syncTallHeight();
  layoutAfterChange();
  saveWorkspaces();

  await rescanSidebar();
  if (wsActive !== ws) return;
  if (!ws.restored) {
    await restoreWorkspaceTerminals(ws);
    if (wsActive !== ws) return;
  }
  for (const hook of forwardHooks) hook(ws);
  window.requestAnimationFrame(() => fitAll(ws));
};

// Popping out is for terminals only: another kind's flag is saved again as it was. A terminal
// that was popped out keeps its flag only until it pops out again.
const keepWindowFlags = (tile, entry) => {
  tile.keptPopped = entry.popped === true;
  if (entry.popped === true) {
    tile.popBounds = isObject(entry.popBounds) ? entry.popBounds : null;
    tile.popPinned = entry.popPinned === true;
    tile.popOpacity = typeof entry.popOpacity === 'number' ? entry.popOpacity : 1;
  }
};

// Back in the bar it was in; the restore saves once at its end.
const minimizeRestored = (tile) => {
  const hide = tileAction('hide');
  if (hide) hide(tile, { skipSave: true });
};

const restoreFrame = () => new Promise((resolve) => window.requestAnimationFrame(() => resolve()));
const clock = () => (globalThis.performance ? globalThis.performance.now() : Date.now());

// One saved entry back as a tile. Its saved flags are on the tile before its shell is asked
// for, so a save while the shells start keeps every field.
const restoreEntry = async (ws, entry, skipped, listings) => {
  const common = {
    ws, title: textOf(entry.title), height: entry.height, span: entry.span, offset: entry.offset,
    wide: entry.wide === true, tall: entry.tall === true, focus: false, skipSave: true,
  };
  if (isText(entry.kind)) {
    const kind = TILE_KINDS.get(entry.kind);
    if (!kind || typeof kind.restore !== 'function') {
      skipped.set(entry.kind, (skipped.get(entry.kind) || 0) + 1);
      return;
    }
    const tile = await kind.restore(entry, ws, { ...common, duplicate: true });
    if (tile) keepWindowFlags(tile, entry);
    if (tile && entry.minimized === true) minimizeRestored(tile);
    return;
  }
  const seed = entry.seed && isText(entry.seed.cmd)
    ? { cmd: entry.seed.cmd, prompt: textOf(entry.seed.prompt), submit: false } : null;
  let pin = null;
  let pinLost = null;
  if (isText(entry.worktree) && entry.worktree && isText(entry.path)) {
    const checked = await resolvePin(entry.path, { branch: textOf(entry.branch), path: entry.worktree }, listings);
    pin = checked.pin;
    pinLost = checked.lost || null;
  }
  const tile = await openProjectTerminal(entry.path, {
    ...common,
    checked: entry.checked !== false,
    plain: entry.plain === true,
    seed,
    pin,
    pinLost,
    account: isText(entry.account) ? entry.account : null,
    skipRecent: true,
    placed: (tile) => {
      keepWindowFlags(tile, entry);
      tile.homeDisplay = entry.homeDisplay || null;
      if (isText(entry.studioLink)) tile.studioLink = entry.studioLink;
    },
  });
  // Once its shell runs, at the bounds it had, pinned and faded as it was; the restore goes on
  // while the window opens.
  if (tile && tile.keptPopped && tile.id) popTile(tile, tile.popBounds);
  else if (tile && entry.minimized === true) minimizeRestored(tile);
};

export const restoreWorkspaceTerminals = async (ws) => {
  ws.restored = true;
  const skipped = new Map();
  const listings = new Map();
  // Entries leave the saved list one by one, so a save meanwhile loses none of them. A tile is
  // put in place per step and its shell starts while the next is made; a pinned one waits on
  // its worktree check first.
  await paceSteps(() => ws.savedTerminals.shift(), (entry) => restoreEntry(ws, entry, skipped, listings),
    { frame: restoreFrame, now: clock },
    { stop: () => !wsList.includes(ws), wait: (entry) => isText(entry.kind) || (isText(entry.worktree) && entry.worktree !== '') });
  for (const [kind, count] of skipped) {
    notice(`${count === 1 ? 'A saved tile' : `${count} saved tiles`} of the unknown kind “${kind}” ${count === 1 ? 'was' : 'were'} left out of ${ws.name}.`);
  }
  saveWorkspaces();
};

export const cycleWorkspace = (direction) => {
  const list = wsList;
  if (list.length < 2) return;
  const at = list.indexOf(wsActive);
  const next = list[(at + (direction < 0 ? -1 : 1) + list.length) % list.length];
  activateWorkspace(next);
  const tab = ui.wsTabs && ui.wsTabs.querySelector(`.ws-tab[data-ws="${next.id}"]`);
  if (tab) tab.scrollIntoView({ block: 'nearest', inline: 'nearest' });
};

export const newWorkspace = async (options = {}) => {
  const root = textOf(options.root) || activeRoot();
  const ws = makeWorkspace({
    id: `ws${++seq}`,
    name: isText(options.name) && options.name ? options.name : `Workspace ${wsList.length + 1}`,
    autoNamed: !(isText(options.name) && options.name),
    // The grid defaults the Customize screen sets are for workspaces made from now on.
    columns: columnsOf(settings().columns),
    tileHeight: tileHeightOf(settings().tileHeight),
    root,
    startup: null,
    lastProject: isText(options.lastProject) ? options.lastProject : null,
    terminals: [],
  });
  ws.restored = true;
  wsList.push(ws);
  if (options.root) pushRecentRoot(options.root);
  await activateWorkspace(ws);
  return ws;
};

export const newWorkspaceFor = (path, name) => newWorkspace({
  root: path, name: isText(name) && name ? name : basename(path), lastProject: path,
});

// The folder the user picks in the root dialog, or null when cancelled or it did not open.
const pickFolder = async () => {
  try {
    const chosen = await pageApi().chooseRoot(activeRoot());
    return isText(chosen) && chosen ? chosen : null;
  } catch (error) {
    notice(`The folder dialog did not open: ${failureText(error)}`, 'error');
    return null;
  }
};

export const newWorkspaceForFolder = async () => {
  const chosen = await pickFolder();
  if (chosen) await newWorkspaceFor(chosen);
};

export const closeWorkspace = async (ws) => {
  for (const tile of [...ws.terms.values()]) {
    if (tile.popped && tile.popToken) {
      tile.popped = false;
      pageApi().popoutClose(tile.popToken).catch(() => {});
    }
    if (tile.id) {
      forgetSession(tile.id);
      pageApi().killTerminal(tile.id).catch(() => {});
      tile.id = null;
    }
    const kind = kindOf(tile);
    if (kind.dispose) kind.dispose(tile);
    setAttention(tile, false);
    dropFocus(tile);
  }
  ws.terms.clear();
  ws.gridEl.remove();
  ws.minEl.remove();
  const at = wsList.indexOf(ws);
  wsList.splice(at, 1);
  if (wsList.length === 0) {
    seq = 0;
    await newWorkspace({ name: '' });
    return;
  }
  if (wsActive === ws) {
    wsActive = null;
    await activateWorkspace(wsList[Math.max(0, at - 1)]);
  } else {
    renderTabs();
  }
  saveWorkspaces();
  sidebarChanged();
};

// ---- naming

export const autoWsName = (ws) => {
  const first = [...ws.terms.values()][0];
  if (first) return tileLabel(first);
  return `Workspace ${wsList.indexOf(ws) + 1}`;
};

export const renameWorkspace = (ws, name) => {
  const text = textOf(name).trim();
  if (!text) {
    resetWorkspaceName(ws);
    return;
  }
  ws.name = text;
  ws.autoNamed = false;
  renderTabs();
  saveWorkspaces();
};

export const resetWorkspaceName = (ws) => {
  ws.autoNamed = true;
  ws.name = autoWsName(ws);
  renderTabs();
  saveWorkspaces();
};

// ---- saving

export const serializeWs = (ws) => {
  const terminals = [...ws.terms.values()].map((tile) => {
    const kind = kindOf(tile);
    return serializeTile(tile, kind.save ? kind.save(tile) : {});
  });
  // A workspace never brought to the front keeps the tiles it was saved with.
  terminals.push(...ws.savedTerminals);
  return {
    id: ws.id,
    name: ws.name,
    autoNamed: ws.autoNamed,
    columns: ws.columns,
    tileHeight: ws.tileHeight,
    root: ws.root,
    startup: ws.startup,
    lastProject: ws.lastProject,
    terminals,
  };
};

// While held (a plan opening its tiles), saves wait; the release makes the one save they asked for,
// so a plan that is undone never reaches the settings file.
let saveHolds = 0;
let saveHeld = false;

export const holdWorkspaceSaves = () => {
  saveHolds++;
  let released = false;
  return ({ save = false } = {}) => {
    if (released) return;
    released = true;
    saveHolds--;
    if (saveHolds === 0 && (saveHeld || save)) {
      saveHeld = false;
      saveWorkspaces();
    }
  };
};

export const saveWorkspaces = () => {
  if (saveHolds > 0) {
    saveHeld = true;
    return;
  }
  if (!wsList.length) return;
  persist({
    workspaces: wsList.map(serializeWs),
    activeWorkspace: wsActive ? wsActive.id : settings().activeWorkspace,
  });
};

export const wsTerminalCount = (ws) => {
  let count = 0;
  for (const tile of ws.terms.values()) if (hasSession(tile) && tile.id) count++;
  count += ws.savedTerminals.filter((entry) => !isText(entry.kind)).length;
  return count;
};

// ---- the tab strip

const distinctRoots = () => new Set(wsList.map((ws) => ws.root).filter(Boolean)).size;

// Each workspace keeps its tab element for its lifetime and every redraw repaints it in place, so
// a rename field, a double-click or a drag in progress survives the periodic repaints.
const tabViews = new Map();

const buildTab = (ws) => {
  const tab = el('div', 'ws-tab');
  tab.dataset.ws = ws.id;
  const view = {
    ws,
    tab,
    dot: el('span', 'ws-dot'),
    name: el('span', 'ws-name'),
    root: el('span', 'ws-root'),
    count: el('span', 'ws-count'),
    wait: el('span', 'ws-wait'),
    done: el('span', 'ws-done'),
  };
  view.done.append(svgIcon('check'));
  view.done.title = 'Something here has finished';
  const close = el('button', 'ws-close');
  close.type = 'button';
  setBtnIcon(close, 'close', 'Close workspace');
  close.addEventListener('click', (event) => {
    event.stopPropagation();
    closeWorkspace(ws);
  });
  tab.append(view.dot, view.name, view.root, view.count, view.wait, view.done, close);
  tab.addEventListener('click', () => { if (wsActive !== ws) activateWorkspace(ws); });
  tab.addEventListener('dblclick', (event) => {
    event.stopPropagation();
    if (view.name.isConnected) startRenameTab(tab, ws, view.name);
  });
  tab.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    showWsMenu(event, tab, ws);
  });
  makeTabDraggable(tab, ws);
  return view;
};

const paintTab = (view, manyRoots) => {
  const { ws, tab } = view;
  const active = ws === wsActive;
  tab.classList.toggle('active', active);
  tab.title = tabTooltip({ name: ws.name, root: ws.root, startup: ws.startup, count: wsList.length });
  view.dot.hidden = !active;
  if (view.name.textContent !== ws.name) view.name.textContent = ws.name;
  const rootName = ws.root ? basename(ws.root) : '';
  const showRoot = manyRoots && Boolean(rootName) && rootName !== ws.name;
  view.root.hidden = !showRoot;
  view.root.textContent = showRoot ? rootName : '';
  const count = wsTerminalCount(ws);
  view.count.hidden = !count;
  view.count.textContent = count ? String(count) : '';
  const waiting = wsAttentionCount(ws);
  view.wait.hidden = !waiting;
  view.wait.textContent = waiting ? String(waiting) : '';
  view.wait.title = waiting ? `${waiting} terminal${waiting > 1 ? 's' : ''} waiting on you` : '';
  view.done.hidden = !wsHasFinished(ws);
};

export const renderTabs = () => {
  const strip = ui.wsTabs;
  if (!strip) return;
  for (const [id, view] of tabViews) {
    if (wsList.includes(view.ws)) continue;
    view.tab.remove();
    tabViews.delete(id);
  }
  const manyRoots = distinctRoots() > 1;
  const wanted = wsList.map((ws) => {
    let view = tabViews.get(ws.id);
    if (!view || view.ws !== ws) {
      if (view) view.tab.remove();
      view = buildTab(ws);
      tabViews.set(ws.id, view);
    }
    paintTab(view, manyRoots);
    return view.tab;
  });
  let add = strip.querySelector('.ws-new');
  if (!add) {
    add = el('button', 'ws-new');
    add.type = 'button';
    setBtnIcon(add, 'plus', 'New workspace');
    add.addEventListener('click', () => newWorkspace());
  }
  wanted.push(add);
  // A tab being dragged holds its live place until the drop commits the order.
  const current = [...strip.children];
  const inOrder = current.length === wanted.length && current.every((node, at) => node === wanted[at]);
  if (!inOrder && !dragInProgress()) {
    for (const node of current) if (!wanted.includes(node)) node.remove();
    wanted.forEach((node, at) => {
      if (strip.children[at] !== node) strip.insertBefore(node, strip.children[at] || null);
    });
  }
  paintActivityChip();
};

export const startRenameTab = (tab, ws, nameEl) => {
  inlineRename(nameEl, ws.autoNamed ? '' : ws.name, (text) => renameWorkspace(ws, text),
    { placeholder: ws.name, draggable: tab, className: 'ws-rename' });
};

// ---- menus

export const menuBox = (className, heading) => {
  const menu = el('div', `ctx-menu ${className}`);
  menu.setAttribute('role', 'menu');
  if (heading) menu.append(el('div', 'ctx-head', heading));
  return menu;
};

export const menuItem = (menu, label, action, { enabled = true, note = '', checked = false, title = '' } = {}) => {
  const row = el('div', enabled ? 'ctx-item' : 'ctx-item disabled');
  row.setAttribute('role', 'menuitem');
  if (checked) row.classList.add('checked');
  row.append(el('span', 'ctx-label', label));
  if (note) row.append(el('span', 'ctx-item-note', note));
  if (title) row.title = title;
  row.addEventListener('mouseenter', () => closeCtxSubs(menu));
  row.addEventListener('mousedown', (event) => {
    event.preventDefault();
    event.stopPropagation();
    if (!enabled) return;
    hideCtxMenu();
    action();
  });
  menu.append(row);
  return row;
};

export const menuRule = (menu) => menu.append(el('div', 'ctx-sep'));

export const openAt = (menu, x, y) => openCtxMenu(menu, (width, height) =>
  menuPlace(x, y, width, height, window.innerWidth, window.innerHeight));

export const showWsMenu = (event, tab, ws) => {
  const menu = menuBox('ws-menu', ws.name);
  menuItem(menu, 'Rename workspace…', () => {
    const name = tab.querySelector('.ws-name');
    if (name) startRenameTab(tab, ws, name);
  });
  menuItem(menu, `Reset name to ${autoWsName(ws)}`, () => resetWorkspaceName(ws), { enabled: !ws.autoNamed });
  menuRule(menu);
  menuItem(menu, 'Change root folder…', async () => {
    await activateWorkspace(ws);
    showRootMenu(ui.rootBtn);
  });
  const override = isText(ws.startup) ? ` (${ws.startup || 'plain shell'})` : '';
  menuItem(menu, `Startup command${override}…`, () => showStartupMenu(tab, { project: null, ws }));
  menuItem(menu, 'New workspace', () => newWorkspace());
  menuItem(menu, 'New workspace for a folder…', () => newWorkspaceForFolder());
  menuRule(menu);
  menuItem(menu, 'Close workspace', () => closeWorkspace(ws));
  const box = tab.getBoundingClientRect();
  openAt(menu, event.clientX, box.bottom + TAB_MENU_GAP);
};

// ---- roots

export const activeRoot = () => (wsActive && wsActive.root) || textOf(settings().root);

export const pushRecentRoot = (root) => {
  if (!isText(root) || !root) return;
  const roots = (Array.isArray(settings().recentRoots) ? settings().recentRoots : []).filter((entry) => entry !== root);
  persist({ recentRoots: [root, ...roots].slice(0, RECENT_ROOTS_MAX) });
};

export const setWorkspaceRoot = async (root) => {
  const ws = wsActive;
  if (!isText(root) || !root || !ws || ws.root === root) return;
  ws.root = root;
  pushRecentRoot(root);
  saveWorkspaces();
  renderTabs();
  await rescanSidebar();
  if (wsActive !== ws || ws.root !== root) return;
  const listed = scannedProjects();
  const samePath = pathEq;
  if (ws.lastProject && !listed.some((path) => samePath(path, ws.lastProject))) {
    ws.lastProject = listed.some((path) => samePath(path, root)) ? root : null;
    saveWorkspaces();
    syncNewTermBtn();
  }
};

export const browseForRoot = async () => {
  const chosen = await pickFolder();
  if (chosen) await setWorkspaceRoot(chosen);
};

export const showRootMenu = (anchor) => {
  const ws = wsActive;
  const menu = menuBox('root-menu', `Root for ${ws && ws.name ? ws.name : 'workspace'}`);
  const roots = Array.isArray(settings().recentRoots) ? settings().recentRoots.filter(isText) : [];
  for (const root of roots) {
    const row = menuItem(menu, basename(root), () => setWorkspaceRoot(root), { checked: Boolean(ws) && ws.root === root });
    row.append(el('span', 'ctx-item-line', root));
    row.classList.add('two-line');
  }
  if (roots.length) menuRule(menu);
  const browse = menuItem(menu, 'Browse for a folder…', () => browseForRoot());
  browse.append(el('span', 'ctx-item-line', 'Re-roots this workspace'));
  browse.classList.add('two-line');
  menuItem(menu, 'Open a folder in a new workspace…', () => newWorkspaceForFolder());
  const box = anchor ? anchor.getBoundingClientRect() : { left: 8, bottom: 8, width: 220 };
  menu.style.minWidth = `${Math.max(220, Math.round(box.width))}px`;
  openAt(menu, box.left, box.bottom + TAB_MENU_GAP);
};
