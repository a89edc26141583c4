// What the page knows of its terminals' activity: whether the user is looking, which tiles wait
// on the user or have finished, the activity chip, and jumping to a tile.
import { allTiles, focusTile, onScreen } from './grid.js';
import { sidebarChanged } from './projects.js';
import { hasSession, paintStatus, setAttention } from './tiles.js';
import { ui } from './ui.js';
import { activateWorkspace, activeWs, renderTabs, workspaceList } from './workspaces.js';

// The chip's words for the current workspace set: waiting tiles first, then finished ones.
export const chipText = (waiting, finished) => {
  if (waiting) return { text: `${waiting} waiting`, className: 'activity-chip hot' };
  if (finished) return { text: `${finished} done`, className: 'activity-chip done' };
  return { text: 'All quiet', className: 'activity-chip' };
};

export const isWatching = () => !document.hidden && document.hasFocus();

export const stampSeen = (ws) => {
  const now = Date.now();
  for (const tile of ws.terms.values()) if (hasSession(tile) && !tile.minimized) tile.lastSeen = now;
};

const statusOf = (tile) => tile.status || null;
export const wsAttentionCount = (ws) => [...ws.terms.values()].filter((tile) => tile.attention
  || (statusOf(tile) && statusOf(tile).state === 'needs-you')).length;
const finished = (tile) => {
  const status = statusOf(tile);
  return Boolean(status) && (status.state === 'done' || status.state === 'exited') && status.news === true;
};
export const wsHasFinished = (ws) => [...ws.terms.values()].some(finished);

export const paintActivityChip = () => {
  const chip = ui.activityChip;
  if (!chip) return;
  let waiting = 0;
  let done = 0;
  for (const ws of workspaceList()) {
    waiting += wsAttentionCount(ws);
    done += [...ws.terms.values()].filter(finished).length;
  }
  const look = chipText(waiting, done);
  chip.textContent = look.text;
  chip.className = look.className;
  chip.title = 'Terminals waiting on you or finished, across every workspace';
};

// Every tile's status from the latest activity reading.
export const repaintStatuses = () => {
  for (const tile of allTiles()) paintStatus(tile);
  if (isWatching()) for (const tile of allTiles()) if (onScreen(tile)) tile.lastSeen = Date.now();
  renderTabs();
  sidebarChanged();
};

export const jumpToTile = async (key) => {
  const tile = allTiles().find((one) => one.instId === key || one.id === key);
  if (!tile) return;
  setAttention(tile, false);
  if (tile.ws !== activeWs()) await activateWorkspace(tile.ws);
  focusTile(tile);
  if (tile.el) tile.el.scrollIntoView({ block: 'nearest' });
};
