// The tile grid: putting terminal tiles into a workspace's grid and taking them out, their
// widths in tracks, the packing under short tiles, the grips, maximize and full height, dragging
// tiles and tabs, restarting and closing. It owns the focused tile, the tiles by session id and
// the drag in progress. The arithmetic lives in layout.js.
import * as L from './layout.js';
import { basename, setBtnIcon } from '../shared/elements.js';
import { attaching, takeSessionData } from '../shared/attach.js';
import { termDiscard } from '../shared/flow.js';
import { failureDetail, isObject, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { pathEq } from '../shared/paths.js';
import { paintAccountChip } from './accounts.js';
import { placeBrowsers } from './browser-place.js';
import { updateGroupChips, updateTargets } from './broadcast.js';
import { createTyper, tileCommand } from './launch.js';
import { COLUMNS_DEFAULT, OWN_HEIGHT_MIN, TRACKS } from './limits.js';
import { gitFor, paintEmpty, paintGit, requestTileGit, sidebarChanged } from './projects.js';
import { persist, settings } from './state.js';
import {
  buildShell,
  hasSession,
  kindOf,
  makeTile,
  paintName,
  paintStatus,
  setAttention,
  showProblem,
  studioAction,
  tileLabel,
} from './tiles.js';
import { applyTileHeight, syncHeightSlider, syncNewTermBtn } from './topbar.js';
import { ui } from './ui.js';
import { activeWs, renderTabs, reorderWorkspaces, saveWorkspaces, workspaceList } from './workspaces.js';

const RECENTS_MAX = 16;
// Output that arrives for a session while its term_create answer is still on the way.
const EARLY_OUTPUT_MAX = 256 * 1024;

let focused = null;
const sessions = new Map();
let dragging = null;

export const focusedTile = () => focused;

// Forgets the focus when it is on `tile`; answers whether it was.
export const dropFocus = (tile) => {
  if (focused !== tile) return false;
  focused = null;
  return true;
};

// Forgets the focus when it is on a tile outside `ws`.
export const dropFocusOutside = (ws) => {
  if (focused && focused.ws !== ws) focused = null;
};

export const tileBySession = (id) => (typeof id === 'string' ? sessions.get(id) || null : null);
export const forgetSession = (id) => { sessions.delete(id); };
// A tile now showing another session (a popped-out window restarted its shell).
export const moveSession = (tile, id) => {
  if (tile.id) sessions.delete(tile.id);
  tile.id = id;
  sessions.set(id, tile);
  if (tile.el) tile.el.dataset.session = id;
};

// Every move of the grid carries the browser tiles' views along with it.
export { placeBrowsers };

const frame = (fn) => window.requestAnimationFrame(fn);

const typer = createTyper({
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (id) => window.clearTimeout(id),
  write: (tile, data) => pageApi().writeTerminal(tile.id, data),
  arm: (tile) => {
    tile.armed = true;
    setAttention(tile, true);
  },
});

// ---- widths

export const defaultSpan = (ws) => L.defaultSpan(ws ? ws.columns : COLUMNS_DEFAULT);
export const tileSpan = (tile) => L.spanOf(tile, defaultSpan(tile.ws));
export const tileOffset = (tile) => L.offsetOf(tile);

const applyWidth = (tile) => {
  if (!tile.el) return;
  tile.el.style.gridColumn = L.gridColumn(tile, defaultSpan(tile.ws));
  tile.el.classList.toggle('max-wide', tile.wide);
};

export const setTileWidth = (tile, span, offset) => {
  const width = L.normalWidth(span, offset, defaultSpan(tile.ws));
  tile.offset = width.offset;
  tile.span = width.span;
  tile.wide = width.wide;
  applyWidth(tile);
  syncMaxBtn(tile);
};

export const applyHeight = (tile) => {
  if (!tile.el) return;
  tile.el.style.height = tile.height ? `${tile.height}px` : '';
  tile.el.classList.toggle('max-tall', tile.tall);
};

// ---- placement

export const isMaximized = (tile) => Boolean(tile.el && tile.el.classList.contains('maximized'));

export const onScreen = (tile) => {
  if (!tile || !tile.el || !tile.ws || tile.ws !== activeWs() || tile.minimized) return false;
  if (tile.ws.gridEl.classList.contains('has-max') && !isMaximized(tile)) return false;
  return tile.el.offsetParent !== null;
};

const tilesInDom = (ws) => [...ws.gridEl.children].filter((node) => node.classList.contains('tile'))
  .map((node) => ws.terms.get(node.dataset.inst)).filter(Boolean);

export const gridRows = (ws) => {
  const shown = tilesInDom(ws).filter(onScreen);
  const byKey = new Map(shown.map((tile) => [tile.instId, tile]));
  const items = shown.map((tile) => ({ key: tile.instId, top: tile.el.getBoundingClientRect().top, lift: tile.lift }));
  return L.rowsOf(items).map((row) => row.map((key) => byKey.get(key)));
};

export const syncTileWidths = (ws) => {
  for (let pass = 0; pass < 2; pass++) {
    const rows = gridRows(ws).map((row) => row.map((tile) => tile.instId));
    const stray = L.strayOffsets(rows, (key) => tileOffset(ws.terms.get(key)));
    if (!stray.length) return;
    for (const key of stray) {
      const tile = ws.terms.get(key);
      setTileWidth(tile, tileSpan(tile), 0);
    }
  }
};

const rowGap = (ws) => parseFloat(window.getComputedStyle(ws.gridEl).rowGap) || 0;

const setLift = (tile, lift) => {
  tile.lift = lift;
  tile.el.style.marginTop = lift ? `${-lift}px` : '';
};

export const packRows = (ws) => {
  if (!ws || !ws.gridEl) return;
  if (ws.gridEl.classList.contains('has-max')) {
    for (const tile of ws.terms.values()) if (tile.el) setLift(tile, 0);
    return;
  }
  const rows = gridRows(ws);
  const measured = rows.map((row) => row.map((tile) => ({
    key: tile.instId, span: tileSpan(tile), offset: tileOffset(tile), height: tile.el.offsetHeight,
  })));
  const lifts = L.packLifts(measured, rowGap(ws));
  for (const tile of ws.terms.values()) if (tile.el) setLift(tile, lifts.get(tile.instId) || 0);
};

let layoutQueued = false;
export const scheduleLayoutSync = () => {
  if (layoutQueued) return;
  layoutQueued = true;
  frame(() => {
    layoutQueued = false;
    const ws = activeWs();
    if (!ws) return;
    syncTileWidths(ws);
    packRows(ws);
    placeBrowsers();
  });
};

export const syncTallHeight = () => {
  const host = ui.gridHost;
  if (!host) return;
  const grid = activeWs() ? activeWs().gridEl : null;
  let padding = L.GRID_PADDING_DEFAULT;
  if (grid) {
    const style = window.getComputedStyle(grid);
    padding = (parseFloat(style.paddingTop) || 0) + (parseFloat(style.paddingBottom) || 0);
  }
  host.style.setProperty('--tall-h', `${L.tallHeight(host.clientHeight, padding)}px`);
};

// ---- fitting and focus

export const fitTile = (tile) => {
  // The Studio face lies over the terminal, popped out or not.
  studioAction('fitFace', tile);
  if (!tile.term || !tile.fit || attaching(tile)) return;
  if (!onScreen(tile) && !isMaximized(tile)) return;
  try {
    tile.fit.fit();
  } catch {
    return;
  }
  const { cols, rows } = tile.term;
  if (tile.id && !tile.exited && (cols !== tile.sentCols || rows !== tile.sentRows)) {
    tile.sentCols = cols;
    tile.sentRows = rows;
    pageApi().resizeTerminal(tile.id, cols, rows);
  }
};

// Resizes seen by the tiles' observers are fitted together in the next frame: a grid reflowing
// under many tiles measures once, not once per tile per change.
const fitQueue = new Set();
export const queueFit = (tile) => {
  if (fitQueue.size === 0) {
    frame(() => {
      const tiles = [...fitQueue];
      fitQueue.clear();
      for (const one of tiles) fitTile(one);
    });
  }
  fitQueue.add(tile);
};

export const fitAll = (ws = activeWs()) => {
  if (!ws) return;
  for (const tile of ws.terms.values()) fitTile(tile);
};

export const focusTile = (tile) => {
  if (!tile || tile.popped || tile.minimized) return;
  const ws = tile.ws;
  if (ws === activeWs()) {
    for (const other of ws.terms.values()) if (other.el && other !== tile) other.el.classList.remove('focused');
  }
  if (tile.el) tile.el.classList.add('focused');
  const changed = focused !== tile;
  focused = tile;
  if (ws && tile.projectPath) ws.lastProject = tile.projectPath;
  tile.lastSeen = Date.now();
  if (changed) {
    syncHeightSlider();
    syncNewTermBtn();
  }
  const kind = kindOf(tile);
  if (kind.focus) kind.focus(tile);
  if (tile.attention && !tile.armed) setAttention(tile, false);
};

// ---- opening

export const tileCwd = (tile) => (tile.pin && tile.pin.path ? tile.pin.path : tile.projectPath);

export const markExited = (tile, code) => {
  tile.exited = true;
  tile.exitCode = typeof code === 'number' ? code : null;
  tile.exitedAt = Date.now();
  typer.cancel(tile);
  if (tile.el) tile.el.classList.add('exited');
  if (tile.exitText) tile.exitText.textContent = tile.exitCode === null ? 'process exited' : `process exited (${tile.exitCode})`;
  paintStatus(tile);
  updateTargets();
  renderTabs();
};

// Sessions that ended before their tile learned its id, and output for them: both can
// overtake the term_create answer.
const early = { pending: 0, exits: new Map(), output: new Map() };

const startShell = async (tile, { focus }) => {
  const cols = tile.term && tile.term.cols > 0 ? tile.term.cols : 80;
  const rows = tile.term && tile.term.rows > 0 ? tile.term.rows : 24;
  const cwd = tileCwd(tile);
  showProblem(tile, '');
  tile.busy = true;
  early.pending++;
  let answer;
  try {
    answer = await pageApi().createTerminal(cwd, cols, rows, tile.account || null, tile.projectPath);
  } catch (error) {
    tile.busy = false;
    early.pending--;
    tile.startError = failureDetail(error);
    tile.exited = true;
    if (tile.el) tile.el.classList.add('exited');
    if (tile.exitText) tile.exitText.textContent = 'no shell';
    showProblem(tile, `The shell could not start: ${failureDetail(error)}`);
    updateTargets();
    return false;
  }
  tile.busy = false;
  early.pending--;
  if (!isObject(answer) || typeof answer.id !== 'string') {
    tile.startError = 'the host gave no session';
    tile.exited = true;
    if (tile.el) tile.el.classList.add('exited');
    showProblem(tile, 'The shell could not start: the host gave no session.');
    return false;
  }
  if (!tile.el || !tile.ws) {
    // Closed while the shell was starting.
    pageApi().killTerminal(answer.id).catch(() => {});
    return false;
  }
  tile.id = answer.id;
  tile.backend = textOf(answer.backend);
  tile.cwd = typeof answer.cwd === 'string' ? answer.cwd : null;
  tile.accounts = Array.isArray(answer.accounts) ? answer.accounts : [];
  paintAccountChip(tile);
  tile.sentCols = cols;
  tile.sentRows = rows;
  sessions.set(tile.id, tile);
  tile.el.dataset.session = tile.id;
  if (tile.cwd && cwd && !pathEq(tile.cwd, cwd)) {
    showProblem(tile, `${cwd} is not there any more, so this shell started in ${tile.cwd}.`);
  }
  const { cmd, submit } = tileCommand(settings(), tile);
  typer.queue(tile, cmd, submit);
  const held = early.output.get(tile.id);
  early.output.delete(tile.id);
  if (held) takeOutput(tile, held);
  const ended = early.exits.get(tile.id);
  early.exits.delete(tile.id);
  if (ended !== undefined) markExited(tile, ended);
  fitTile(tile);
  if (focus && tile.ws === activeWs()) focusTile(tile);
  paintStatus(tile);
  return true;
};

// A tile's state follows its output at once rather than at the next activity poll, but a
// flooding terminal repaints its header at most this often.
const STATUS_REPAINT_MS = 250;

const repaintStatusSoon = (tile) => {
  if (tile.statusTimer) return;
  tile.statusTimer = window.setTimeout(() => {
    tile.statusTimer = null;
    if (!tile.el) return;
    const before = tile.status ? tile.status.state : null;
    paintStatus(tile);
    if ((tile.status ? tile.status.state : null) !== before) {
      renderTabs();
      sidebarChanged();
    }
  }, STATUS_REPAINT_MS);
};

const takeOutput = (tile, data) => {
  typer.sawOutput(tile);
  tile.outputAt = Date.now();
  repaintStatusSoon(tile);
  takeSessionData(tile, data);
};

export const onTermData = ({ id, data } = {}) => {
  const tile = sessions.get(id);
  if (tile) {
    takeOutput(tile, data);
    return;
  }
  if (early.pending <= 0 || typeof data !== 'string') return;
  const held = (early.output.get(id) || '') + data;
  if (held.length <= EARLY_OUTPUT_MAX) early.output.set(id, held);
};

export const onTermExit = ({ id, exitCode } = {}) => {
  const tile = sessions.get(id);
  if (tile) markExited(tile, exitCode);
  else if (early.pending > 0) early.exits.set(id, exitCode);
};

const indexFor = (ws, path) => {
  let count = 0;
  for (const tile of ws.terms.values()) if (tile.kind === 'term' && tile.projectPath === path) count++;
  return count + 1;
};

export const placeNew = (tile, ws, options) => {
  const wasEmpty = ws.terms.size === 0;
  tile.ws = ws;
  buildShell(tile);
  ws.terms.set(tile.instId, tile);
  ws.gridEl.append(tile.el);
  if (options.checked === false && tile.check) {
    tile.check.checked = false;
    tile.el.classList.remove('targeted');
  }
  if (typeof options.height === 'number' && options.height > 0) tile.height = Math.max(OWN_HEIGHT_MIN, Math.round(options.height));
  if (options.tall) {
    tile.heightWas = tile.height;
    tile.height = null;
    tile.tall = true;
  }
  applyHeight(tile);
  if (options.wide) {
    tile.wide = true;
    tile.span = null;
    tile.offset = 0;
    applyWidth(tile);
  } else if (typeof options.span === 'number' || typeof options.offset === 'number') {
    setTileWidth(tile, typeof options.span === 'number' ? options.span : defaultSpan(ws), options.offset || 0);
  }
  syncMaxBtn(tile);
  kindOf(tile).build(tile);
  if (wasEmpty && ws.autoNamed) {
    ws.name = tileLabel(tile);
  }
  if (ws === activeWs()) layoutAfterChange();
  return wasEmpty;
};

// After `near` when it is on the same grid, else after the workspace's focused tile, else last.
export const placeAfterNear = (tile, ws, near) => {
  const onGrid = (other) => other && other !== tile && other.ws === ws && other.el && other.el.parentNode === ws.gridEl;
  const focused = [...ws.terms.values()].find((other) => other.el && other.el.classList.contains('focused'));
  const ref = onGrid(near) ? near : (onGrid(focused) ? focused : null);
  if (!ref) return;
  const children = [...ws.gridEl.children];
  const next = children[children.indexOf(ref.el) + 1] || null;
  if (next !== tile.el) ws.gridEl.insertBefore(tile.el, next);
  syncOrderFromDom(ws);
};

// A tile just made goes after `near` (else after the focused tile), is started, then focused and
// saved as every opened tile is. A tile closed while it started is answered as it is.
export const placeOpenedTile = async (tile, ws, options, start) => {
  if (typeof options.title === 'string') tile.title = options.title;
  placeNew(tile, ws, options);
  placeAfterNear(tile, ws, options.near || null);
  if (ws === activeWs()) layoutAfterChange();
  await start(tile);
  if (!tile.ws) return tile;
  if (options.focus !== false && ws === activeWs()) focusTile(tile);
  if (!options.skipSave) saveWorkspaces();
  renderTabs();
  sidebarChanged();
  updateTargets();
  paintName(tile);
  paintGit(tile);
  return tile;
};

const afterOpen = (tile, ws, options) => {
  if (!options.skipSave) saveWorkspaces();
  renderTabs();
  sidebarChanged();
  updateTargets();
  updateGroupChips();
  paintName(tile);
  paintGit(tile);
  for (const opened of extras.opened) opened(tile);
};

export const rememberRecent = (path) => {
  const recents = (Array.isArray(settings().recents) ? settings().recents : [])
    .filter((entry) => !(typeof entry === 'string' && pathEq(entry, path)));
  persist({ recents: [path, ...recents].slice(0, RECENTS_MAX) });
};

export const openTerminal = async (project, options = {}) => {
  const ws = options.ws || activeWs();
  if (!ws || !isObject(project) || typeof project.path !== 'string') return null;
  const tile = makeTile('term', {
    index: indexFor(ws, project.path),
    projectPath: project.path,
    name: textOf(project.name) || basename(project.path),
    group: textOf(project.group),
    type: textOf(project.type) || 'folder',
    hasGit: project.hasGit === true,
    placeName: textOf(project.placeName),
    rojoProject: textOf(project.rojoProject),
    popToken: null,
    popBounds: null,
  });
  tile.plain = options.plain === true;
  if (options.pin && typeof options.pin.path === 'string' && options.pin.path) {
    tile.pin = { branch: textOf(options.pin.branch), path: options.pin.path };
  }
  tile.pinLost = options.pinLost || null;
  if (options.seed && typeof options.seed.cmd === 'string' && options.seed.cmd) {
    tile.seed = { cmd: options.seed.cmd, submit: options.seed.submit !== false, prompt: textOf(options.seed.prompt) };
  }
  if (typeof options.account === 'string' && options.account) tile.account = options.account;
  if (typeof options.title === 'string') tile.title = options.title;
  placeNew(tile, ws, options);
  if (typeof options.placed === 'function') options.placed(tile);
  ws.lastProject = project.path;
  fitTile(tile);
  await startShell(tile, { focus: options.focus !== false });
  if (!options.skipRecent) rememberRecent(project.path);
  afterOpen(tile, ws, options);
  if (!gitFor(tileCwd(tile)) && tile.hasGit) requestTileGit(tileCwd(tile));
  return tile;
};

// A saved tile of a kind whose viewer is not in the page yet: shown, kept, never run.
export const openPlaceholder = async (kindId, label, entry, ws, options = {}) => {
  const path = textOf(entry.path);
  const file = textOf(entry.doc || entry.media || entry.url || '');
  const tile = makeTile(kindId, {
    index: 1,
    projectPath: path,
    name: file ? basename(file) : label,
    kindLabel: label,
    group: '',
    type: 'folder',
    entry: { ...entry },
  });
  if (typeof options.title === 'string') tile.title = options.title;
  placeNew(tile, ws, options);
  afterOpen(tile, ws, options);
  return tile;
};

// ---- restarting and closing

export const restartTile = async (tile) => {
  if (!tile || tile.popped || tile.busy || !hasSession(tile)) return;
  if (tile.id) {
    sessions.delete(tile.id);
    pageApi().killTerminal(tile.id).catch(() => {});
  }
  tile.id = null;
  typer.cancel(tile);
  tile.exited = false;
  tile.exitCode = null;
  tile.exitedAt = null;
  tile.armed = false;
  if (tile.el) tile.el.classList.remove('exited');
  if (tile.term) {
    termDiscard(tile.term);
    tile.term.reset();
  }
  fitTile(tile);
  await startShell(tile, { focus: false });
  updateTargets();
  paintGit(tile);
};

export const closeTile = async (tile) => {
  if (!tile || !tile.ws) return;
  const ws = tile.ws;
  const wasMax = isMaximized(tile);
  if (tile.popped && tile.popToken) await pageApi().popoutClose(tile.popToken).catch(() => {});
  if (tile.id) {
    const id = tile.id;
    sessions.delete(id);
    tile.id = null;
    await pageApi().killTerminal(id).catch(() => {});
  }
  typer.cancel(tile);
  const kind = kindOf(tile);
  if (kind.dispose) kind.dispose(tile);
  setAttention(tile, false);
  if (tile.el) tile.el.remove();
  if (tile.minCard) tile.minCard.remove();
  tile.minimized = false;
  if (focused === tile) {
    focused = null;
    syncHeightSlider();
  }
  ws.terms.delete(tile.instId);
  tile.el = null;
  tile.ws = null;
  if (wasMax) ws.gridEl.classList.remove('has-max');
  saveWorkspaces();
  renderTabs();
  sidebarChanged();
  updateTargets();
  updateGroupChips();
  if (ws === activeWs()) layoutAfterChange();
};

// ---- maximize and full height

export const syncMaxBtn = (tile) => {
  if (!tile.maxBtn) return;
  const maximized = isMaximized(tile);
  const which = L.maxState({ maximized, wide: tile.wide, tall: tile.tall });
  setBtnIcon(tile.maxBtn, maximized ? 'restore' : 'expand', L.MAX_TITLES[which]);
  tile.maxBtn.setAttribute('aria-pressed', maximized ? 'true' : 'false');
  tile.maxBtn.classList.toggle('active', !maximized && (tile.wide || tile.tall));
};

export const setTall = (tile, on) => {
  if (tile.tall === Boolean(on)) return;
  if (on) {
    tile.heightWas = tile.height;
    tile.height = null;
  } else if (tile.heightWas) {
    tile.height = tile.heightWas;
    tile.heightWas = null;
  }
  tile.tall = Boolean(on);
  applyHeight(tile);
  syncMaxBtn(tile);
};

const setFill = (ws, tile) => {
  for (const other of ws.terms.values()) if (other.el) other.el.classList.toggle('maximized', other === tile);
  ws.gridEl.classList.toggle('has-max', Boolean(tile));
};

export const toggleMax = (tile, wide, tall) => {
  const ws = tile.ws;
  if (!ws) return;
  const maximized = isMaximized(tile);
  if (wide || tall) {
    if (wide) {
      if (maximized || !tile.wide) setTileWidth(tile, TRACKS, 0);
      else setTileWidth(tile, defaultSpan(ws), 0);
    }
    if (tall) {
      const on = maximized || !tile.tall;
      setTall(tile, on);
      if (on) frame(() => tile.el && tile.el.scrollIntoView({ block: 'nearest' }));
    }
    setFill(ws, null);
    saveWorkspaces();
  } else {
    setFill(ws, maximized ? null : tile);
  }
  for (const other of ws.terms.values()) syncMaxBtn(other);
  packRows(ws);
  scheduleLayoutSync();
  frame(() => fitAll(ws));
};

// ---- sizes

export const tileSizeIsDefault = (tile) => !tile.height && !tile.span && !tile.offset && !tile.wide && !tile.tall
  && !isMaximized(tile);

export const resetTileToDefault = (tile) => {
  if (tileSizeIsDefault(tile)) return;
  if (isMaximized(tile)) setFill(tile.ws, null);
  setTall(tile, false);
  tile.height = null;
  tile.heightWas = null;
  applyHeight(tile);
  setTileWidth(tile, defaultSpan(tile.ws), 0);
  fitTile(tile);
  syncHeightSlider();
  scheduleLayoutSync();
  saveWorkspaces();
};

const rowOf = (tile) => {
  const rows = gridRows(tile.ws);
  return rows.find((row) => row.includes(tile)) || null;
};

export const resetTileWidths = (tile, side) => {
  const row = rowOf(tile);
  const index = row ? row.indexOf(tile) : -1;
  const neighbour = row ? row[side === 'left' ? index - 1 : index + 1] : null;
  for (const one of [tile, neighbour]) {
    if (!one) continue;
    setTileWidth(one, defaultSpan(one.ws), 0);
    fitTile(one);
  }
  scheduleLayoutSync();
  saveWorkspaces();
};

export const resetTileSize = (tile, side) => {
  setTall(tile, false);
  tile.height = null;
  tile.heightWas = null;
  applyHeight(tile);
  fitTile(tile);
  syncHeightSlider();
  resetTileWidths(tile, side);
};

const gridUnit = (ws) => {
  const style = window.getComputedStyle(ws.gridEl);
  const gap = parseFloat(style.columnGap) || 0;
  const inner = ws.gridEl.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
  return { gap, unit: L.gridUnit(inner, gap) };
};

export const widthDragger = (event, tile, side) => {
  if (!tile.ws || tile.popped) return null;
  const row = rowOf(tile);
  if (!row) return null;
  const { gap, unit } = gridUnit(tile.ws);
  const least = L.minSpan(unit, gap);
  const entries = row.map((one) => ({ key: one.instId, span: tileSpan(one), offset: tileOffset(one) }));
  const drag = L.widthDrag(entries, row.indexOf(tile), side, least);
  if (!drag) return null;
  const startX = event.clientX;
  const touched = row.slice();
  return {
    className: 'xresizing',
    tiles: touched,
    move: (moveEvent) => {
      const units = Math.round((moveEvent.clientX - startX) / unit);
      for (const width of drag(units)) {
        const one = tile.ws.terms.get(width.key);
        if (one) setTileWidth(one, width.span, width.offset);
      }
      packRows(tile.ws);
    },
    end: () => {},
  };
};

export const heightDragger = (event, tile, all) => {
  const ws = tile.ws;
  if (!ws) return null;
  const startY = event.clientY;
  if (all) {
    const start = ws.tileHeight;
    for (const one of ws.terms.values()) {
      setTall(one, false);
      one.height = null;
      one.heightWas = null;
      applyHeight(one);
    }
    return {
      className: 'resizing',
      tiles: [...ws.terms.values()],
      move: (moveEvent) => {
        applyTileHeight(start + moveEvent.clientY - startY, false);
        syncHeightSlider();
      },
      end: () => syncHeightSlider(),
    };
  }
  const start = tile.el.offsetHeight;
  if (tile.tall) {
    setTall(tile, false);
    tile.height = start;
    tile.heightWas = null;
    applyHeight(tile);
  }
  return {
    className: 'resizing',
    tiles: [tile],
    move: (moveEvent) => {
      tile.height = Math.max(OWN_HEIGHT_MIN, Math.round(start + moveEvent.clientY - startY));
      applyHeight(tile);
      packRows(ws);
      fitTile(tile);
    },
    end: () => syncHeightSlider(),
  };
};

export const runResize = (event, cursor, parts) => {
  const live = parts.filter(Boolean);
  if (!live.length) return;
  event.preventDefault();
  event.stopPropagation();
  const touched = new Set();
  for (const part of live) for (const tile of part.tiles) {
    touched.add(tile);
    if (tile.el) tile.el.classList.add(part.className);
  }
  document.body.classList.add('dragging-grip');
  document.body.style.cursor = cursor;
  const move = (moveEvent) => {
    for (const part of live) part.move(moveEvent);
    placeBrowsers();
  };
  const up = () => {
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', up);
    window.removeEventListener('pointercancel', up);
    document.body.classList.remove('dragging-grip');
    document.body.style.cursor = '';
    for (const part of live) {
      for (const tile of part.tiles) if (tile.el) tile.el.classList.remove(part.className);
      part.end();
    }
    for (const tile of touched) fitTile(tile);
    scheduleLayoutSync();
    saveWorkspaces();
  };
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', up);
  window.addEventListener('pointercancel', up);
};

export const wireGrips = (tile, { bottom, left, right, cornerL, cornerR }) => {
  // The resize gesture cancels the press, so the mouse event that focuses a tile never comes.
  const press = (node, handler) => node.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    focusTile(tile);
    handler(event);
  });
  press(bottom, (event) => runResize(event, 'ns-resize', [heightDragger(event, tile, event.shiftKey)]));
  press(left, (event) => runResize(event, 'ew-resize', [widthDragger(event, tile, 'left')]));
  press(right, (event) => runResize(event, 'ew-resize', [widthDragger(event, tile, 'right')]));
  press(cornerL, (event) => runResize(event, 'nesw-resize',
    [heightDragger(event, tile, event.shiftKey), widthDragger(event, tile, 'left')]));
  press(cornerR, (event) => runResize(event, 'nwse-resize',
    [heightDragger(event, tile, event.shiftKey), widthDragger(event, tile, 'right')]));
  bottom.addEventListener('dblclick', () => {
    setTall(tile, false);
    tile.height = null;
    tile.heightWas = null;
    applyHeight(tile);
    packRows(tile.ws);
    fitTile(tile);
    syncHeightSlider();
    saveWorkspaces();
  });
  left.addEventListener('dblclick', () => resetTileWidths(tile, 'left'));
  right.addEventListener('dblclick', () => resetTileWidths(tile, 'right'));
  cornerL.addEventListener('dblclick', () => resetTileSize(tile, 'left'));
  cornerR.addEventListener('dblclick', () => resetTileSize(tile, 'right'));
};

// ---- dragging tiles

export const endDrag = () => {
  const drag = dragging;
  dragging = null;
  if (drag && drag.el) drag.el.classList.remove('dragging');
  for (const node of document.querySelectorAll('.drop-active, .drop-target')) {
    node.classList.remove('drop-active', 'drop-target');
  }
};

export const syncOrderFromDom = (ws) => {
  const ordered = new Map();
  for (const tile of tilesInDom(ws)) ordered.set(tile.instId, tile);
  for (const [key, tile] of ws.terms) if (!ordered.has(key)) ordered.set(key, tile);
  ws.terms = ordered;
};

export const commitDrag = (tile) => {
  if (!tile.ws) return;
  syncOrderFromDom(tile.ws);
  fitTile(tile);
  scheduleLayoutSync();
  saveWorkspaces();
  renderTabs();
  updateTargets();
  updateGroupChips();
};

// Tiles and tabs are dragged with pointer events, never the browser's own drag and drop: WebKitGTK
// paints that drag's icon through cairo, and with a tile as its image the whole window went down.
const DRAG_THRESHOLD_PX = 5;
let clickGuard = null;

// The click that ends a drag on the element it started from must not also activate it.
const swallowNextClick = () => {
  if (!clickGuard) {
    clickGuard = { armed: false };
    window.addEventListener('click', (event) => {
      if (!clickGuard.armed) return;
      clickGuard.armed = false;
      event.preventDefault();
      event.stopPropagation();
    }, true);
  }
  clickGuard.armed = true;
  window.setTimeout(() => { clickGuard.armed = false; }, 0);
};

export const dragInProgress = () => dragging !== null;

// A drag of something kept outside the grid (a minimized tile's card) holds the same slot, so
// that only one drag runs at a time and file drops wait for it.
export const beginDrag = (drag) => { dragging = drag; };

export const pointerDrag = (node, { canStart, begin, move, finish }) => {
  // Nothing here may start the browser's own drag, whose icon is what crashed.
  node.addEventListener('dragstart', (event) => event.preventDefault());
  node.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || dragging || !canStart(event)) return;
    const startX = event.clientX;
    const startY = event.clientY;
    let live = false;
    const onMove = (moveEvent) => {
      if (!live) {
        if (Math.hypot(moveEvent.clientX - startX, moveEvent.clientY - startY) < DRAG_THRESHOLD_PX) return;
        if (dragging) return;
        live = true;
        document.body.classList.add('dragging-grip');
        const selection = window.getSelection ? window.getSelection() : null;
        if (selection) selection.removeAllRanges();
        begin();
      }
      moveEvent.preventDefault();
      move(moveEvent);
    };
    const onUp = (upEvent) => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onUp);
      if (!live) return;
      document.body.classList.remove('dragging-grip');
      if (upEvent.type === 'pointerup') swallowNextClick();
      finish(upEvent);
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onUp);
  });
};

const inside = (node, x, y) => {
  const box = node.getBoundingClientRect();
  return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
};

// The tab of another workspace under the pointer, where a dragged tile may be dropped.
const tabUnder = (x, y, ws) => {
  const strip = ui.wsTabs;
  if (!strip) return null;
  const tab = [...strip.querySelectorAll('.ws-tab')].find((node) => inside(node, x, y)) || null;
  return tab && tab.dataset.ws !== ws.id ? tab : null;
};

const moveLive = (ws, el, x, y) => {
  const grid = ws.gridEl;
  const ref = dropRefNode(grid, x, y);
  if (ref === el || (ref && ref.previousElementSibling === el)) return;
  if (!ref && grid.lastElementChild === el) return;
  if (ref) grid.insertBefore(el, ref);
  else grid.append(el);
  packRows(ws);
  placeBrowsers();
};

export const makeTileDraggable = (tile) => {
  let target = null;
  pointerDrag(tile.head, {
    canStart: (event) => !(event.target.closest && event.target.closest('button, input, .studio-chip')) && Boolean(tile.ws),
    begin: () => {
      dragging = { kind: 'tile', tile, el: tile.el };
      tile.el.classList.add('dragging');
    },
    move: (event) => {
      const ws = tile.ws;
      if (!ws) return;
      const tab = tabUnder(event.clientX, event.clientY, ws);
      if (tab !== target) {
        if (target) target.classList.remove('drop-target');
        if (tab) tab.classList.add('drop-target');
        target = tab;
      }
      const overGrid = !tab && inside(ws.gridEl, event.clientX, event.clientY);
      ws.gridEl.classList.toggle('drop-active', overGrid);
      if (overGrid) moveLive(ws, tile.el, event.clientX, event.clientY);
    },
    finish: (event) => {
      const tab = target;
      target = null;
      endDrag();
      const ws = tab && event.type === 'pointerup' ? workspaceList().find((one) => one.id === tab.dataset.ws) : null;
      if (ws) moveTileToWorkspace(tile, ws);
      commitDrag(tile);
    },
  });
};

export const dropRefNode = (grid, x, y) => {
  const nodes = [...grid.children].filter((node) => node.classList.contains('tile')
    && !node.classList.contains('dragging') && !node.classList.contains('minimized'));
  const items = nodes.map((node) => {
    const box = node.getBoundingClientRect();
    return { key: node, cx: box.left + box.width / 2, cy: box.top + box.height / 2 };
  });
  return L.dropBefore(items, x, y);
};

// The modules that draw around the grid (file drops, its menu, the minimized bar, the Studio
// chips) import this one, so they hand in what every new grid gets, what follows every change of
// layout and what follows a tile being opened.
const extras = { wire: [], relaid: [], opened: [] };
export const useGridExtras = ({ wire, relaid, opened } = {}) => {
  if (wire) extras.wire.push(wire);
  if (relaid) extras.relaid.push(relaid);
  if (opened) extras.opened.push(opened);
};

export const wireGridDnd = (ws) => {
  ws.gridEl.addEventListener('scroll', () => placeBrowsers(), { passive: true });
  for (const wire of extras.wire) wire(ws);
};

// ---- dragging workspace tabs

export const tabDropRef = (strip, x) => {
  const tabs = [...strip.querySelectorAll('.ws-tab:not(.dragging)')];
  for (const tab of tabs) {
    const box = tab.getBoundingClientRect();
    if (box.left + box.width / 2 > x) return tab;
  }
  return strip.querySelector('.ws-new');
};

export const commitTabOrder = () => {
  reorderWorkspaces([...ui.wsTabs.querySelectorAll('.ws-tab')].map((tab) => tab.dataset.ws));
};

export const makeTabDraggable = (tab, ws) => {
  pointerDrag(tab, {
    canStart: (event) => !(event.target.closest && event.target.closest('button, input')),
    begin: () => {
      dragging = { kind: 'tab', ws, el: tab };
      tab.classList.add('dragging');
    },
    move: (event) => {
      const strip = tab.parentNode;
      if (!strip) return;
      const ref = tabDropRef(strip, event.clientX);
      if (ref && ref !== tab && ref.previousElementSibling !== tab) strip.insertBefore(tab, ref);
    },
    finish: () => {
      endDrag();
      commitTabOrder();
    },
  });
};

export const moveTileToWorkspace = (tile, ws) => {
  if (!ws || !tile.ws || tile.ws === ws) return false;
  const from = tile.ws;
  if (isMaximized(tile)) {
    tile.el.classList.remove('maximized');
    from.gridEl.classList.remove('has-max');
  }
  from.terms.delete(tile.instId);
  ws.terms.set(tile.instId, tile);
  tile.ws = ws;
  ws.gridEl.append(tile.el);
  if (tile.minCard && ws.minEl) ws.minEl.append(tile.minCard);
  if (focused === tile && ws !== activeWs()) {
    tile.el.classList.remove('focused');
    focused = null;
  }
  applyWidth(tile);
  syncOrderFromDom(ws);
  saveWorkspaces();
  renderTabs();
  sidebarChanged();
  updateTargets();
  updateGroupChips();
  layoutAfterChange();
  return true;
};

export const layoutAfterChange = () => {
  const ws = activeWs();
  const empty = ui.empty;
  if (empty) {
    const nothing = !ws || ws.terms.size === 0;
    empty.hidden = !nothing;
    if (nothing) paintEmpty();
  }
  sidebarChanged();
  syncNewTermBtn();
  scheduleLayoutSync();
  placeBrowsers();
  for (const relaid of extras.relaid) relaid();
};

// Every tile of every workspace, in workspace and grid order.
export const allTiles = () => workspaceList().flatMap((ws) => [...ws.terms.values()]);
