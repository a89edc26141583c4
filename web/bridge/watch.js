// The bridge verbs that watch and drive terminals: "list" (everything open and what it is doing),
// "read" (what a tile shows), "send" (typing into a terminal) and "wait" (until a watched terminal
// moves). The rules are plain functions; the verbs apply them to the dashboard's tiles.
import * as R from './refs.js';
import { basename } from '../shared/elements.js';
import { isObject, nounPlural, textOf } from '../shared/helpers.js';
import { KEYS } from '../shared/keys.js';
import { pageApi } from '../shared/page-api.js';
import { readTermText } from '../shared/term-text.js';
import { IDLE_DEFAULT_MS, tileStatus } from '../shared/tile-status.js';
import { allTiles, tileCwd } from '../dashboard/grid.js';
import { gitFor, requestMissingTileGit } from '../dashboard/projects.js';
import { reading, setReading } from '../dashboard/state.js';
import { hasSession, kindOf, paintStatus, setAttention, TILE_KINDS, tileLabel } from '../dashboard/tiles.js';
import { activeWs, workspaceList } from '../dashboard/workspaces.js';
import { tileBranchWarning } from '../dashboard/worktrees.js';

export const WAIT_DEFAULT_S = 120;
export const WAIT_MAX_S = 600;
export const WAIT_IDLE_DEFAULT_S = IDLE_DEFAULT_MS / 1000;
export const WAIT_POLL_MS = 400;
const WAIT_LINES_MAX = 200;
export const WAIT_UNTIL = Object.freeze(['any', 'attention', 'idle', 'exited', 'studio']);
// What one send may type. A shell reads its input a keystroke at a time, and a text past this
// size is better written to a file the agent then names.
export const SEND_CHARS_MAX = 65536;
// Inside a bracketed paste the end marker would close the paste early and let the rest arrive
// as typed keys; the start marker has no business inside one either.
const PASTE_MARKS = /\x1b\[20[01]~/g;

// The Studio face's readings: its module loads after this one (the tiles need this module while
// they load) and hands them in.
const studioFace = { read: null, summary: null, errorCount: null };
export const useStudioReadings = (readers) => Object.assign(studioFace, readers);
const studioSummary = (tile) => (studioFace.summary ? studioFace.summary(tile) : null);
const studioCount = (tile) => (studioFace.errorCount ? studioFace.errorCount(tile) : null);
const readStudio = (tile, options) => {
  if (!studioFace.read) throw new Error('the Roblox Studio integration is not available yet');
  return studioFace.read(tile, options);
};
// The summary as an optional member: an ordinary terminal carries nothing.
const withStudio = (row, tile) => {
  const studio = studioSummary(tile);
  if (studio) row.studio = studio;
  return row;
};

// ---- send

export const sendText = (value) => (value === null || value === undefined ? '' : String(value)).replace(/\r\n?/g, '\n');
export const pasteText = (text) => text.replace(PASTE_MARKS, '');

// The refusal of a tile that has no shell, by its kind. `detail` is the file or the plugin's name.
export const cannotSend = (kind, detail) => {
  switch (kind) {
    case 'doc':
      return `that tile is a document (${detail}), not a terminal. Edit the file with your own tools — the tile picks the change up by itself.`;
    case 'hub':
      return 'that tile is the hub, not a terminal. It is the list of sessions — pick the one you meant and reply on its row.';
    case 'plugin':
      return `that tile is a plugin (${detail}), not a terminal. It draws what the plugin tells it to — press what it offers, or reload the plugin.`;
    case 'browser':
      return 'that tile is a browser, not a terminal — there is no shell in it to type into. Point it at a URL instead, or send to the terminal running the server.';
    default:
      return `that tile is ${R.kindNoun(kind)}, not a terminal — there is no shell in it to type into.`;
  }
};

// ---- wait

// The wait's settings from its arguments; throws the refusal of a bad `until`.
export const waitOptions = (args) => {
  // An argument that has a default takes it for any empty or false value.
  const until = R.argWord(args.until || '') || 'any';
  if (!WAIT_UNTIL.includes(until)) throw new Error(`until must be one of: ${WAIT_UNTIL.join(', ')}`);
  const timeout = R.argNumber(args.timeout_s);
  const idle = R.argNumber(args.idle_s);
  const lines = Math.round(R.argNumber(args.lines));
  return {
    until,
    timeoutMs: (timeout > 0 ? Math.min(timeout, WAIT_MAX_S) : WAIT_DEFAULT_S) * 1000,
    idleMs: (idle > 0 ? idle : WAIT_IDLE_DEFAULT_S) * 1000,
    lines: lines > 0 ? Math.min(lines, WAIT_LINES_MAX) : 0,
  };
};

// The refusal of watched ids that name tiles with no shell. `found`: [{id, kind}].
export const shellessRefusal = (found) => {
  const ids = found.map((entry) => entry.id).join(', ');
  const nouns = [...new Set(found.map((entry) => R.kindNoun(entry.kind)))];
  const several = found.length > 1;
  const named = nouns.map((noun) => (several ? nounPlural(noun) : noun)).join(' / ');
  const one = nouns.length === 1 ? nouns[0] : 'a tile with no shell in it';
  return `${ids} ${several ? 'are' : 'is'} ${named}, not a terminal — ${one} never rings, exits or goes idle.`;
};

// Why a watched tile ends the wait, or null. `seen`: {open, exited, attention, armed, session,
// status (at the wait's idle threshold), studioCount}; `watch` keeps the Studio baseline.
export const wakeReason = (seen, until, watch) => {
  if (!seen.open) return 'closed';
  if ((until === 'any' || until === 'exited') && seen.exited) return 'exited';
  if ((until === 'any' || until === 'attention') && seen.attention) return 'attention';
  if (until === 'studio') {
    const count = seen.studioCount;
    if (typeof count !== 'number') return null;
    if (count < watch.baseline) {
      watch.baseline = count;
      return null;
    }
    return count > watch.baseline ? 'studio_error' : null;
  }
  if (until === 'idle') {
    const session = seen.session;
    if (seen.armed || !isObject(session) || !(Number(session.lastData) > 0)) return null;
    if (seen.status.state === 'done') return 'idle';
    if (seen.status.state === 'needs-you' && seen.status.claude) return 'blocked';
  }
  return null;
};

// ---- list

export const listTotals = (rows) => {
  const totals = {
    count: rows.length,
    waiting: rows.filter((row) => row.attention === true).length,
    finished: rows.filter((row) => row.status === 'done').length,
    documents: rows.filter((row) => row.kind === 'doc').length,
  };
  const media = rows.filter((row) => R.MEDIA_KINDS.includes(row.kind)).length;
  if (media) totals.media = media;
  return totals;
};

// A tile counts as found only while it is in a workspace of the page.
export const isOpen = (tile) => Boolean(tile && tile.ws && workspaceList().includes(tile.ws) && tile.ws.terms.get(tile.instId) === tile);
export const tileById = (id) => {
  const key = R.argText(id);
  if (!key) return null;
  for (const ws of workspaceList()) {
    const tile = ws.terms.get(key);
    if (tile) return tile;
  }
  return null;
};
export const findTerminalTile = (reference) => {
  const tile = tileById(reference);
  if (!tile) throw new Error(R.noTerminal(reference));
  return tile;
};

const sessionsOf = (activity) => (isObject(activity) && isObject(activity.sessions) ? activity.sessions : {});
const clockOf = (activity) => (isObject(activity) && typeof activity.now === 'number' ? Math.max(activity.now, Date.now()) : Date.now());

const readActivity = async () => {
  try {
    const reading = await pageApi().termActivity();
    if (isObject(reading)) {
      setReading('activity', reading);
      return reading;
    }
  } catch (error) {
    console.debug('corvanta: term_activity failed', error);
  }
  return null;
};

const statusFor = (tile, activity, idleMs) =>
  tileStatus(tile, sessionsOf(activity)[tile.id] || null, clockOf(activity), idleMs ? { idleMs } : {});

const placed = (tile, ws) => ({ tile: tile.instId, kind: tile.kind, workspace: ws.name, activeWorkspace: ws === activeWs() });

// A saved tile of a kind whose viewer is not in the page yet: what it was saved with.
const placeholderRow = (tile, ws) => {
  const entry = isObject(tile.entry) ? tile.entry : {};
  const row = placed(tile, ws);
  const file = textOf(entry.doc || entry.media || entry.url || entry.plugin || '');
  if (tile.kind === 'doc') row.doc = file || null;
  else if (R.MEDIA_KINDS.includes(tile.kind)) row.media = file || null;
  else if (tile.kind === 'plugin') row.plugin = file || null;
  row.path = textOf(tile.projectPath);
  row.title = tile.title || null;
  row.minimized = tile.minimized === true;
  row.available = false;
  return row;
};

const terminalRow = (tile, ws, activity) => {
  const cwd = tileCwd(tile);
  const git = gitFor(cwd);
  const row = {
    tile: tile.instId, workspace: ws.name, activeWorkspace: ws === activeWs(), project: textOf(tile.name),
    path: textOf(tile.projectPath), cwd,
  };
  const pinned = tile.pin && textOf(tile.pin.branch);
  const branch = pinned || (isObject(git) && git.isRepo === true ? textOf(git.branch) : '');
  if (branch) row.branch = branch;
  if (tile.pin && textOf(tile.pin.path)) row.worktree = tile.pin.path;
  const warning = tileBranchWarning(tile, git);
  if (warning) row.branchWarning = warning;
  const accounts = R.accountRows(tile);
  if (accounts) row.accounts = accounts;
  row.title = tile.title || null;
  row.prompt = tile.seed && textOf(tile.seed.prompt) ? tile.seed.prompt : null;
  const status = statusFor(tile, activity);
  row.status = status.state;
  row.basis = status.basis;
  if (status.claude) {
    row.reported = true;
    if (status.detail) row.because = status.detail;
    if (status.note) row.last = status.note;
  }
  row.armed = tile.armed === true;
  row.attention = tile.attention === true;
  row.exited = tile.exited === true;
  if (status.quietMs !== null) row.quiet_s = R.tenths(status.quietMs);
  row.popped = tile.popped === true;
  row.minimized = tile.minimized === true;
  return withStudio(row, tile);
};

const rowOf = (tile, ws, activity) => {
  const kind = kindOf(tile);
  if (typeof kind.row === 'function') return kind.row(tile, ws);
  if (kind.placeholder) return placeholderRow(tile, ws);
  return terminalRow(tile, ws, activity);
};

// A workspace never brought to the front still holds the saved tiles it will open there.
export const wsTileCount = (ws) => ws.terms.size + (Array.isArray(ws.savedTerminals)
  ? ws.savedTerminals.filter((entry) => isObject(entry) && willRestore(entry)).length : 0);

const willRestore = (entry) => {
  if (typeof entry.kind !== 'string') return true;
  const kind = TILE_KINDS.get(entry.kind);
  return Boolean(kind) && typeof kind.restore === 'function';
};

// The list answers from what the page already holds: the last activity reading with the output
// the page has seen since, and the git answers the sidebar keeps fresh. Asking the host again, or
// repainting the tiles, the tabs and the sidebar, on every call made a cheap call slow and slowed
// the page for everything else while agents poll it.
const seenActivity = (activity) => {
  const sessions = { ...sessionsOf(activity) };
  for (const tile of allTiles()) {
    if (!tile.id || typeof tile.outputAt !== 'number') continue;
    const session = sessions[tile.id];
    if (isObject(session) && Number(session.lastData) >= tile.outputAt) continue;
    sessions[tile.id] = { ...(isObject(session) ? session : {}), lastData: tile.outputAt };
  }
  return { now: clockOf(activity), sessions };
};

const bridgeList = async () => {
  // Only a page that has never had a reading (just started) asks for one.
  if (!isObject(reading('activity'))) await readActivity();
  const folders = allTiles().some((tile) => hasSession(tile) && tile.hasGit === true);
  if (folders) await Promise.resolve(requestMissingTileGit()).catch(() => {});
  const activity = seenActivity(reading('activity'));
  const rows = [];
  for (const ws of workspaceList()) for (const tile of ws.terms.values()) rows.push(rowOf(tile, ws, activity));
  const workspaces = workspaceList().map((ws) => {
    const entry = { id: ws.id, name: ws.name, active: ws === activeWs(), tiles: wsTileCount(ws) };
    if (typeof ws.startup === 'string') entry.startup = ws.startup;
    return entry;
  });
  return { ...listTotals(rows), workspaces, tiles: rows };
};

// ---- reading

export const readTileText = async (tile, options) => {
  if (tile.popped) {
    let answer = null;
    if (tile.id) {
      try {
        answer = await pageApi().viewAsk(tile.id, 'text', options);
      } catch {
        answer = null;
      }
    }
    if (!isObject(answer)) throw new Error('that terminal is in a window of its own, and the window did not answer');
    return answer;
  }
  if (!tile.term || !isOpen(tile)) throw new Error('that terminal is closing');
  return readTermText(tile.term, options);
};

const terminalHead = (tile) => withStudio({
  tile: tile.instId, project: textOf(tile.name), path: textOf(tile.projectPath), title: tileLabel(tile),
  armed: tile.armed === true, attention: tile.attention === true, exited: tile.exited === true,
}, tile);

const bridgeRead = async (args) => {
  const tile = findTerminalTile(args.tile);
  const kind = kindOf(tile);
  if (typeof kind.read === 'function') return kind.read(tile, args);
  if (kind.placeholder) {
    throw new Error(`that tile is ${R.kindNoun(tile.kind)}, and tiles of that kind are not available yet, so there is nothing to read from it`);
  }
  const face = R.argWord(args.face || '') || 'terminal';
  if (face !== 'terminal' && face !== 'studio') throw new Error("face must be 'terminal' or 'studio'");
  const reading = face === 'studio' ? await readStudio(tile, { lines: args.lines }) : await readTileText(tile, { lines: args.lines });
  return { ...terminalHead(tile), ...reading };
};

// ---- typing

const pasteInto = (tile, text) => {
  try {
    if (tile.term) {
      tile.term.paste(text);
      return true;
    }
  } catch (error) {
    console.debug('corvanta: the paste failed, typing it instead', error);
  }
  return false;
};

const bridgeSend = async (args) => {
  const tile = findTerminalTile(args.tile);
  if (!hasSession(tile)) {
    const kind = kindOf(tile);
    if (typeof kind.cannotSend === 'function') throw new Error(kind.cannotSend(tile));
    const entry = isObject(tile.entry) ? tile.entry : {};
    const detail = tile.kind === 'doc' ? basename(entry.doc || entry.path || '') : textOf(entry.plugin || entry.name || '');
    throw new Error(cannotSend(tile.kind, detail));
  }
  if (!tile.id || tile.exited) throw new Error('that terminal has exited');
  const submit = Boolean(args.submit);
  const text = sendText(args.text);
  if (text.length > SEND_CHARS_MAX) {
    throw new Error(`that text is ${text.length} characters long, and one send types at most ${SEND_CHARS_MAX}. Write it to a file and send a line that names the file instead.`);
  }
  if (text.includes('\n')) {
    const body = pasteText(text);
    if (tile.popped) {
      pageApi().viewCmd(tile.id, submit ? 'send' : 'paste', body);
    } else {
      if (!pasteInto(tile, body)) pageApi().writeTerminal(tile.id, body.split('\n').join(KEYS.shiftEnter));
      if (submit) pageApi().writeTerminal(tile.id, '\r');
    }
  } else if (text !== '' || submit) {
    pageApi().writeTerminal(tile.id, submit ? `${text}\r` : text);
  }
  if (tile.armed) {
    tile.armed = false;
    setAttention(tile, false);
  }
  paintStatus(tile);
  return { tile: tile.instId, submitted: submit };
};

// ---- waiting

const sleep = (ms) => new Promise((resolve) => window.setTimeout(resolve, ms));

const watchedTiles = (args) => {
  if (Array.isArray(args.tiles) && args.tiles.length) {
    const ids = args.tiles.map((entry) => R.argText(entry));
    const missing = ids.filter((id) => !tileById(id));
    if (missing.length) throw new Error(`no terminal with id ${missing.join(', ')}`);
    const tiles = [...new Set(ids.map(tileById))];
    const shelless = tiles.filter((tile) => !hasSession(tile));
    if (shelless.length) throw new Error(shellessRefusal(shelless.map((tile) => ({ id: tile.instId, kind: tile.kind }))));
    return tiles;
  }
  const tiles = allTiles().filter((tile) => hasSession(tile));
  if (!tiles.length) throw new Error('there are no terminals to wait on');
  return tiles;
};

const waitRow = (tile, activity, why) => {
  const session = sessionsOf(activity)[tile.id] || null;
  const row = {
    tile: tile.instId, project: textOf(tile.name), title: tileLabel(tile),
    armed: tile.armed === true, attention: tile.attention === true, exited: tile.exited === true,
  };
  if (why) row.why = why;
  if (isObject(session) && Number(session.lastData) > 0) row.quiet_s = R.tenths(Math.max(0, clockOf(activity) - session.lastData));
  if (isObject(session) && isObject(session.claude)) {
    row.status = statusFor(tile, activity).state;
    const report = session.claude;
    const claude = { state: report.state };
    if (report.detail) claude.detail = report.detail;
    if (report.note) claude.note = report.note;
    row.claude = claude;
  }
  return withStudio(row, tile);
};

// A Studio error's tail is Studio's output, not the shell's.
const withTail = async (row, tile, lines, why) => {
  try {
    const reading = why === 'studio_error' ? await readStudio(tile, { lines }) : await readTileText(tile, { lines });
    row.text = reading.text;
    if (reading.face) row.face = reading.face;
    if (reading.screen) row.screen = reading.screen;
  } catch {
    // A tail that cannot be read is left out; the wait still answers.
  }
  return row;
};

const bridgeWait = async (args) => {
  const options = waitOptions(args);
  const tiles = watchedTiles(args);
  const watches = tiles.map((tile) => ({ baseline: studioCount(tile) || 0 }));
  if (options.until === 'studio' && tiles.every((tile) => studioCount(tile) === null)) {
    throw new Error("none of those terminals has a Roblox Studio linked, so nothing can wake a wait on 'studio'. corvanta_list reports which do.");
  }
  const started = Date.now();
  const waited = () => R.tenths(Date.now() - started);
  for (;;) {
    const activity = await readActivity();
    const woken = [];
    tiles.forEach((tile, at) => {
      const session = activity ? sessionsOf(activity)[tile.id] || null : null;
      const seen = {
        open: isOpen(tile),
        exited: tile.exited === true || (isObject(session) && session.exited === true),
        attention: tile.attention === true,
        armed: tile.armed === true,
        session,
        status: statusFor(tile, activity, options.idleMs),
        studioCount: studioCount(tile),
      };
      const why = wakeReason(seen, options.until, watches[at]);
      if (why) woken.push({ tile, why });
    });
    if (woken.length) {
      const rows = [];
      for (const { tile, why } of woken) {
        const row = waitRow(tile, activity, why);
        rows.push(options.lines && why !== 'closed' ? await withTail(row, tile, options.lines, why) : row);
      }
      return { woke: true, until: options.until, reason: woken[0].why, waited_s: waited(), tiles: rows };
    }
    if (Date.now() - started >= options.timeoutMs) {
      return {
        woke: false, until: options.until, waited_s: waited(), timed_out: true,
        tiles: tiles.map((tile) => waitRow(tile, activity, null)),
      };
    }
    await sleep(WAIT_POLL_MS);
  }
};

export const watchVerbs = { list: bridgeList, read: bridgeRead, send: bridgeSend, wait: bridgeWait };
