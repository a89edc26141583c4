// What the page knows of its terminals' activity: the periodic reading and the push that makes a
// hook report show at once, whether the user is looking, the account of what finished or asked
// for the user since, the activity chip, the rows' screen digests and answers, the attention
// marks and bell notifications, and jumping to a tile.
import { readTileText } from '../bridge/watch.js';
import { deckDigest } from '../shared/choices.js';
import { el, svgIcon } from '../shared/elements.js';
import { isNumber, isObject, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { pathEq } from '../shared/paths.js';
import { formatQuiet, statusNote, tileStatus } from '../shared/tile-status.js';
import { allTiles, focusedTile, focusTile } from './grid.js';
import { sidebarChanged } from './projects.js';
import { reading, setReading, settings } from './state.js';
import { hasSession, paintStatus, setAttention, tileAction, tileLabel } from './tiles.js';
import { ui } from './ui.js';
import { activateWorkspace, activeWs, renderTabs, workspaceList } from './workspaces.js';

export const ACTIVITY_POLL_MS = 5000;
export const ACTIVITY_OPEN_POLL_MS = 1000;
export const CLAUDE_CHANGED_MS = 60;
export const ACTIVITY_TITLE_MAX = 8;
export const DECK_READ_LINES = 60;
export const DECK_DIGEST_MS = 2500;
export const DECK_STALE_MS = 20000;
export const DECK_SENT_MS = 1600;
export const BELL_COALESCE_MS = 1500;

export const ACTIVITY_ICON = Object.freeze({ 'needs-you': 'bell', done: 'check', exited: 'stop', working: 'pulse' });
export const ACTIVITY_STATE_CLS = Object.freeze({ 'needs-you': 'is-needs', done: 'is-done', exited: 'is-exited', working: 'is-working' });

// The digest cache of the rows that wait on the user.
export const activityView = { digests: new Map(), reading: new Set(), sent: new Map() };

// Whoever draws rows from this account (the hub) registers its repaint here.
const hubPainters = new Set();
export const onActivityRepaint = (paint) => {
  hubPainters.add(paint);
  return () => hubPainters.delete(paint);
};
const repaintHubs = () => {
  for (const paint of [...hubPainters]) {
    try {
      paint();
    } catch (error) {
      console.error('corvanta: an activity view failed to repaint', error);
    }
  }
};

// ---- who is looking

// Both: a minimized window can keep the focus.
export const isWatching = () => {
  const document = globalThis.document;
  return Boolean(document) && !document.hidden && typeof document.hasFocus === 'function' && document.hasFocus();
};

export const isOnScreen = (tile) => Boolean(tile) && Boolean(tile.ws) && tile.ws === activeWs() && !tile.minimized && isWatching();

export const stampSeen = (ws, time) => {
  if (!ws || !ws.terms) return;
  const at = isNumber(time) ? time : Date.now();
  for (const tile of ws.terms.values()) if (hasSession(tile) && !tile.minimized) tile.lastSeen = at;
};

// ---- the status of a tile

export const statusOf = (tile) => {
  if (!hasSession(tile)) return null;
  if (!tile.id && !tile.exited) return null;
  const activity = reading('activity');
  const sessions = isObject(activity) && isObject(activity.sessions) ? activity.sessions : {};
  const now = isObject(activity) && isNumber(activity.now) ? Math.max(activity.now, Date.now()) : Date.now();
  // Output the page drew after the last reading counts as the session's latest.
  let session = isObject(sessions[tile.id]) ? sessions[tile.id] : null;
  if (isNumber(tile.outputAt) && !(session && Number(session.lastData) >= tile.outputAt)) {
    session = { ...(session || {}), lastData: tile.outputAt };
  }
  return tileStatus(tile, session, now, { watched: isOnScreen(tile) });
};

// Groups of {tile, status}: "all" sorts every terminal by state; "news" keeps what the user has
// not seen among the tiles whose agent reports.
export const activityRoll = (scope = 'news') => {
  const roll = { needs: [], done: [], working: [], seen: [], total: 0 };
  for (const ws of workspaceList()) {
    for (const tile of ws.terms.values()) {
      if (!hasSession(tile)) continue;
      const status = statusOf(tile);
      if (!status) continue;
      const row = { tile, status };
      if (scope === 'all') {
        roll.total += 1;
        if (status.state === 'needs-you') roll.needs.push(row);
        else if (status.state === 'working') roll.working.push(row);
        else roll.done.push(row);
        continue;
      }
      if (!status.claude) continue;
      roll.total += 1;
      if (status.state === 'working') roll.working.push(row);
      else if (status.listed) (status.state === 'needs-you' ? roll.needs : roll.done).push(row);
      else roll.seen.push(row);
    }
  }
  return roll;
};

export const activityStateText = (status) => {
  if (!isObject(status)) return '';
  const detail = typeof status.detail === 'string' ? status.detail : '';
  switch (status.state) {
    case 'needs-you':
      if (['armed', 'permission', 'idle'].includes(detail)) return `${detail} ${formatQuiet(status.sinceMs)}`;
      if (detail && detail !== 'bell') return detail.replace(/_/g, ' ');
      return `waiting ${formatQuiet(status.quietMs)}`;
    case 'done':
      return status.basis === 'reported' ? `done ${formatQuiet(status.sinceMs)}` : `quiet ${formatQuiet(status.quietMs)}`;
    case 'exited':
      return 'exited';
    case 'working':
      return detail === 'idle' ? 'ready' : 'working';
    default:
      return '';
  }
};

// ---- the chip

const chipLine = ({ tile, status }) => [
  `${status.state === 'needs-you' ? '▲' : '✓'}  ${tileLabel(tile)}`,
  textOf(tile.ws && tile.ws.name),
  statusNote(status),
].join('  ·  ');

export const activityChipTitle = (needs, done) => {
  const rows = [...(Array.isArray(needs) ? needs : []), ...(Array.isArray(done) ? done : [])];
  const lines = rows.length === 0
    ? ['Nothing has finished or asked for you since you last looked.']
    : rows.slice(0, ACTIVITY_TITLE_MAX).map(chipLine);
  if (rows.length > ACTIVITY_TITLE_MAX) lines.push(`…and ${rows.length - ACTIVITY_TITLE_MAX} more`);
  return `${lines.join('\n')}\n\nCtrl+Shift+A`;
};

const chipSegment = (state, count) => {
  const segment = el('span', `activity-seg ${ACTIVITY_STATE_CLS[state]}`);
  segment.append(svgIcon(ACTIVITY_ICON[state]), el('span', 'activity-count', String(count)));
  return segment;
};

export const paintActivityChip = () => {
  const chip = ui.activityChip;
  if (!chip) return;
  const { needs, done } = activityRoll('news');
  chip.title = activityChipTitle(needs, done);
  const drawn = `${needs.length}/${done.length}`;
  if (chip.dataset.drawn === drawn) return;
  chip.dataset.drawn = drawn;
  if (needs.length === 0 && done.length === 0) {
    chip.className = 'activity-chip quiet';
    chip.textContent = 'all quiet';
    return;
  }
  chip.className = needs.length > 0 ? 'activity-chip hot' : 'activity-chip done';
  chip.replaceChildren(...[
    needs.length > 0 ? chipSegment('needs-you', needs.length) : null,
    done.length > 0 ? chipSegment('done', done.length) : null,
  ].filter(Boolean));
};

// ---- marks on the tabs and the sidebar

export const hasFinishedMark = (tile) => {
  if (!hasSession(tile)) return false;
  const status = statusOf(tile);
  return Boolean(status) && status.listed === true && status.state !== 'needs-you';
};

const markOf = (tile) => {
  if (!hasSession(tile)) return '';
  if (tile.attention === true) return 'A';
  return hasFinishedMark(tile) ? 'D' : '';
};

export const hasAttentionForPath = (path) => allTiles().some((tile) => tile.attention === true && pathEq(tile.projectPath, path));
export const hasFinishedForPath = (path) => allTiles().some((tile) => pathEq(tile.projectPath, path) && hasFinishedMark(tile));
export const wsAttentionCount = (ws) => [...ws.terms.values()].filter((tile) => tile.attention === true).length;
export const wsHasFinished = (ws) => [...ws.terms.values()].some(hasFinishedMark);

export const markSignature = () => {
  const entries = [];
  for (const ws of workspaceList()) {
    for (const tile of ws.terms.values()) {
      const mark = markOf(tile);
      if (mark) entries.push([ws.id, textOf(tile.projectPath), mark].join('\0'));
    }
  }
  return entries.join('|');
};

// ---- reading the activity

let lastMarks = null;

// What depends on the reading; the tabs and the sidebar only when a mark moved.
export const repaintActivity = () => {
  for (const tile of allTiles()) paintStatus(tile);
  paintActivityChip();
  repaintHubs();
  const marks = markSignature();
  if (marks === lastMarks) return;
  lastMarks = marks;
  renderTabs();
  sidebarChanged();
};

const readOnce = async () => {
  let answer;
  try {
    answer = await pageApi().termActivity();
  } catch (error) {
    console.debug('corvanta: term_activity not read', error);
    return;
  }
  if (!isObject(answer)) return;
  setReading('activity', answer);
  if (isWatching()) stampSeen(activeWs(), isNumber(answer.now) ? answer.now : undefined);
  repaintActivity();
};

// A call while one is out asks for one more after it, so that a push is never answered by a
// reading that left before the report landed.
const flight = { current: null, again: false };
export const refreshActivity = () => {
  if (flight.current) {
    flight.again = true;
    return flight.current;
  }
  flight.current = (async () => {
    do {
      flight.again = false;
      await readOnce();
    } while (flight.again);
  })().finally(() => { flight.current = null; });
  return flight.current;
};

const cadence = { id: null, period: 0 };
export const setActivityCadence = (ms) => {
  if (cadence.id !== null) clearInterval(cadence.id);
  cadence.period = ms;
  cadence.id = setInterval(() => { refreshActivity(); }, ms);
};
export const activityCadence = () => cadence.period;

// A burst of hook reports costs one reading.
let triggered = null;
export const onClaudeChanged = () => {
  if (triggered !== null) return;
  triggered = setTimeout(() => {
    triggered = null;
    refreshActivity();
  }, CLAUDE_CHANGED_MS);
};

// The first reading, the timer, and the moments the user comes back or looks away.
export const startActivity = () => {
  const api = pageApi();
  api.onClaudeChanged(onClaudeChanged);
  globalThis.addEventListener('focus', () => { refreshActivity(); });
  // Stamped before the loss of focus takes effect, while the window still counts as watched.
  globalThis.addEventListener('blur', () => {
    const document = globalThis.document;
    if (document && !document.hidden) stampSeen(activeWs());
  });
  const document = globalThis.document;
  if (document) {
    document.addEventListener('visibilitychange', () => {
      if (!document.hidden) refreshActivity();
    });
  }
  setActivityCadence(ACTIVITY_POLL_MS);
  return refreshActivity();
};

// ---- screen digests and answers

export const deckWantsDigest = (status) => isObject(status) && status.claude === true && status.state === 'needs-you' && status.detail !== 'armed';

const readDigest = async (tile) => {
  const key = tile.instId;
  if (activityView.reading.has(key)) return;
  activityView.reading.add(key);
  const started = Date.now();
  let digest;
  let failed = false;
  try {
    const answer = await readTileText(tile, { lines: DECK_READ_LINES });
    digest = deckDigest(textOf(isObject(answer) ? answer.text : ''), { evidence: true });
  } catch {
    failed = true;
  } finally {
    activityView.reading.delete(key);
  }
  // A row answered while its screen was being read: that screen is already out of date.
  const sent = activityView.sent.get(key);
  if (isNumber(sent) && sent >= started) return;
  const had = activityView.digests.get(key);
  // A failed read is stamped too, so a window that never answers is asked no more often.
  activityView.digests.set(key, { digest: failed ? (had ? had.digest : null) : digest, at: Date.now() });
  repaintHubs();
};

export const deckDigestFor = (tile, status) => {
  if (!tile) return null;
  const cached = activityView.digests.get(tile.instId) || null;
  const now = Date.now();
  if (deckWantsDigest(status) && !tile.exited && (!cached || now - cached.at > DECK_DIGEST_MS)) readDigest(tile);
  if (!cached) return null;
  return { digest: cached.digest, stale: now - cached.at > DECK_STALE_MS };
};

const answerable = (tile) => Boolean(tile) && typeof tile.id === 'string' && tile.id !== '' && !tile.exited;

const afterAnswer = (tile) => {
  setAttention(tile, false);
  const at = Date.now();
  activityView.sent.set(tile.instId, at);
  activityView.digests.delete(tile.instId);
  repaintHubs();
  setTimeout(() => {
    if (activityView.sent.get(tile.instId) === at) repaintHubs();
  }, DECK_SENT_MS);
};

// A key of a numbered menu goes alone: the menu takes it without Enter.
export const deckAnswer = (tile, key) => {
  if (!answerable(tile)) return false;
  pageApi().writeTerminal(tile.id, String(key));
  afterAnswer(tile);
  return true;
};

export const deckReply = (tile, text) => {
  const words = textOf(text).trim();
  if (!words || !answerable(tile)) return false;
  pageApi().writeTerminal(tile.id, `${words}\r`);
  afterAnswer(tile);
  return true;
};

// Whether the row was answered a moment ago; an older note goes.
export const deckJustAnswered = (tile) => {
  const at = tile ? activityView.sent.get(tile.instId) : undefined;
  if (!isNumber(at)) return false;
  if (Date.now() - at < DECK_SENT_MS) return true;
  activityView.sent.delete(tile.instId);
  return false;
};

// ---- the bell and jumping to a tile

const bellBody = (tile) => [
  textOf(tile.group),
  tile.ws !== activeWs() ? textOf(tile.ws.name) : '',
  'waiting on you',
].filter(Boolean).join('  ·  ');

export const onTileBell = (tile) => {
  if (!tile || !tile.el || !tile.ws) return;
  if (isOnScreen(tile) && focusedTile() === tile) return;
  setAttention(tile, true);
  if (settings().bellNotify === false || isOnScreen(tile)) return;
  const now = Date.now();
  if (isNumber(tile.lastToast) && now - tile.lastToast < BELL_COALESCE_MS) return;
  tile.lastToast = now;
  pageApi().notify({ title: tileLabel(tile), body: bellBody(tile), tag: tile.instId })
    .catch((error) => console.debug('corvanta: notify_show failed', error));
};

export const jumpToTile = async (instId) => {
  const tile = allTiles().find((one) => one.instId === instId);
  if (!tile) return;
  setAttention(tile, false);
  if (tile.ws !== activeWs()) await activateWorkspace(tile.ws);
  const restore = tileAction('show');
  if (tile.minimized && restore) restore(tile);
  else focusTile(tile);
  if (tile.el && typeof tile.el.scrollIntoView === 'function') tile.el.scrollIntoView({ block: 'nearest' });
};
