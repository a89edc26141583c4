// Popped-out terminals, the dashboard's side: a tile handing its session to a window of its own
// and taking it back, and what those windows report about themselves. The shell never restarts:
// whichever window attached last draws it.
import { attachSession, holdForAttach } from '../shared/attach.js';
import { failureDetail, isNumber, isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { updateTargets } from './broadcast.js';
import {
  allTiles,
  closeTile,
  fitTile,
  focusTile,
  isMaximized,
  layoutAfterChange,
  markExited,
  moveSession,
  tileCwd,
  toggleMax,
} from './grid.js';
import { notice } from './projects.js';
import { settings } from './state.js';
import { mountView, paintName, paintStatus, studioAction, tileAction, tileLabel, unmountView, useTileActions } from './tiles.js';
import { activeWs, renderTabs, saveWorkspaces } from './workspaces.js';

export const findTileByInst = (instId) => allTiles().find((tile) => tile.instId === instId) || null;

const afterChange = () => {
  saveWorkspaces();
  renderTabs();
  updateTargets();
};

// The payload the popout window opens with; `rect` is the tile's box on screen.
export const popoutPayload = (tile, bounds, rect) => {
  const given = isObject(bounds) ? bounds : {};
  const size = (key) => Math.round(isNumber(given[key]) ? given[key] : rect[key]);
  const box = {};
  if (isNumber(given.x)) box.x = Math.round(given.x);
  if (isNumber(given.y)) box.y = Math.round(given.y);
  box.width = size('width');
  box.height = size('height');
  return {
    instId: tile.instId,
    sessionId: tile.id,
    name: tile.name,
    index: tile.index,
    customTitle: tile.title || '',
    group: tile.group,
    projectPath: tile.projectPath,
    cwd: tileCwd(tile),
    type: tile.type,
    account: tile.account || null,
    fontSize: settings().fontSize,
    pinned: tile.popPinned === true,
    opacity: isNumber(tile.popOpacity) ? tile.popOpacity : 1,
    title: tileLabel(tile),
    display: tile.homeDisplay || null,
    bounds: box,
  };
};

// The tile's view comes back and draws its session again from the host's history.
const remount = async (tile) => {
  holdForAttach(tile);
  mountView(tile);
  // The window that had it sized the session; the grid's own size goes out again.
  tile.sentCols = null;
  tile.sentRows = null;
  const answer = await attachSession(tile, { fit: () => fitTile(tile) });
  if (!answer) {
    markExited(tile);
    return false;
  }
  if (answer.exited === true) markExited(tile, answer.exitCode);
  return true;
};

const unpop = (tile) => {
  tile.popped = false;
  tile.popToken = null;
  if (tile.el) tile.el.classList.remove('popped');
  studioAction('paintFlip', tile);
};

export const popTile = async (tile, bounds) => {
  if (!tile || tile.popped || tile.busy || !tile.id || !tile.el) return false;
  // A hidden tile measures nothing: it comes back into the grid first.
  const show = tileAction('show');
  if (tile.minimized && show) show(tile, { skipSave: true, skipFocus: true });
  const rect = tile.el.getBoundingClientRect();
  if (isMaximized(tile)) toggleMax(tile);
  tile.busy = true;
  tile.keptPopped = false;
  // The popped-out note must stay reachable, so the Studio face gives way and its button hides.
  if (tile.face === 'studio') studioAction('flip', tile, 'term');
  unmountView(tile);
  tile.popped = true;
  tile.el.classList.add('popped');
  studioAction('paintFlip', tile);
  layoutAfterChange();
  const payload = popoutPayload(tile, bounds, rect);
  let failure = null;
  try {
    const answer = await pageApi().popoutOpen(payload);
    if (isObject(answer) && isText(answer.token) && answer.token) tile.popToken = answer.token;
    else failure = 'the host opened no window';
  } catch (error) {
    failure = failureDetail(error);
  }
  if (failure !== null) {
    // The session never left this window, so the tile simply takes it back.
    unpop(tile);
    if (tile.el) await remount(tile);
    tile.busy = false;
    notice(`That terminal could not be popped out: ${failure}`, 'error');
    afterChange();
    layoutAfterChange();
    return false;
  }
  if (isObject(bounds) && isNumber(bounds.x) && isNumber(bounds.y)) {
    tile.popBounds = { x: bounds.x, y: bounds.y, width: payload.bounds.width, height: payload.bounds.height };
  }
  tile.busy = false;
  afterChange();
  return true;
};

export const dockTile = async (tile) => {
  if (!tile || !tile.popped || tile.busy) return false;
  const token = tile.popToken;
  tile.busy = true;
  unpop(tile);
  // Closed before the attach, so that the closing window cannot resize what the tile now owns.
  if (token) await pageApi().popoutClose(token).catch(() => {});
  if (!tile.el) {
    tile.busy = false;
    return false;
  }
  const attached = await remount(tile);
  tile.busy = false;
  if (!attached) return false;
  if (tile.ws && tile.ws === activeWs()) focusTile(tile);
  afterChange();
  layoutAfterChange();
  return true;
};

// A report about a popout finds its tile; one from a window the tile no longer has is stale.
const tileFor = (payload) => {
  if (!isObject(payload)) return null;
  const tile = findTileByInst(payload.instId);
  if (!tile) return null;
  if (tile.popToken && isText(payload.token) && payload.token !== tile.popToken) return null;
  return tile;
};

export const wirePopouts = () => {
  useTileActions({ pop: (tile) => popTile(tile), dock: (tile) => dockTile(tile) });
  const api = pageApi();
  api.onPopoutClosed((payload) => {
    const tile = tileFor(payload);
    if (!tile) return;
    if (isObject(payload.bounds)) tile.popBounds = payload.bounds;
    if (payload.disposition === 'kill') {
      // Its shell has been ended already; the window is gone.
      unpop(tile);
      closeTile(tile);
    } else {
      dockTile(tile);
    }
  });
  api.onPopoutBounds((payload) => {
    const tile = tileFor(payload);
    if (!tile || !isObject(payload.bounds)) return;
    tile.popBounds = payload.bounds;
    saveWorkspaces();
  });
  api.onPopoutPinned((payload) => {
    const tile = tileFor(payload);
    if (!tile) return;
    tile.popPinned = payload.pinned === true;
    saveWorkspaces();
  });
  api.onPopoutOpacity((payload) => {
    const tile = tileFor(payload);
    if (!tile || !isNumber(payload.opacity)) return;
    tile.popOpacity = payload.opacity;
    saveWorkspaces();
  });
  api.onPopoutRenamed((payload) => {
    const tile = tileFor(payload);
    if (!tile) return;
    const title = textOf(payload.title);
    if (title === textOf(tile.title)) return;
    tile.title = title;
    paintName(tile);
    saveWorkspaces();
  });
  api.onPopoutSession((payload) => {
    const tile = tileFor(payload);
    if (!tile || !isText(payload.sessionId) || !payload.sessionId) return;
    moveSession(tile, payload.sessionId);
    tile.exited = false;
    tile.exitCode = null;
    tile.exitedAt = null;
    if (tile.el) tile.el.classList.remove('exited');
    paintStatus(tile);
    updateTargets();
  });
};
