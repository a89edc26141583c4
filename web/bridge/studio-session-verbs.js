// The bridge verbs that drive a place through its Studio plugin: Luau in a peer, the instance
// tree, scripts, input on a test client, starting and stopping playtests, and Studio's output. A
// tile is turned into the plugin session of the peer asked for, the arguments are checked, one
// plugin command goes out through studio_command and its answer is shaped for the agent.
import * as R from './refs.js';
import { clamp, isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import {
  faceKeyFor,
  normName,
  paintStudios,
  studioFor,
  studioLive,
  studioSessionFor,
} from '../dashboard/studio-state.js';
import { bridgeRojo, call, defined, tileOf } from './studio-verbs.js';

export const BRIDGE_ACTIONS = Object.freeze(['status', 'install', 'remove']);
export const KEY_ACTIONS = Object.freeze(['tap', 'press', 'release']);
export const MOUSE_ACTIONS = Object.freeze(['click', 'down', 'up']);
export const STUDIO_MODES = Object.freeze(['play', 'run', 'stop', 'pause', 'multiplayer']);

export const CLIENTS_MAX = 8;
export const LOG_LINES_DEFAULT = 200;
export const LOG_LINES_MAX = 5000;
export const ECHO_MS = 2000;
// The command's own default wait, and the plugin's longest hold of a key or a button.
export const COMMAND_WAIT_MS = 15000;
export const HOLD_MAX_S = 30;

export const NOT_LINKED = 'that terminal has no Roblox Studio linked. corvanta_list reports which terminals do.';
export const NO_SESSION = 'that terminal is linked to a Roblox place, but no Studio plugin session is live for it — Studio is closed, or the Corvanta plugin is not installed in it.';
export const PLAYTEST_ONLY = ' A server or client peer only exists while a playtest is running.';
export const ROJO_SYNCING = 'Rojo is syncing this place right now, so writing into Studio would be reverted the next time a file changes — the change appears to work and then silently vanishes. Edit the file on disk instead, which is the source of truth for this project. If the human has said they want the Studio copy written anyway, call again with confirm:true.';
export const ROJO_WARNING = 'written into Studio while Rojo is syncing — the next file change will revert it';
export const RELIABLE_NOTE = 'A multiplayer test is running, so each line is attributed to the peer that printed it.';
export const UNRELIABLE_NOTE = 'Outside a multiplayer test LogService reflects output across peers, so `peer` says which peer REPORTED a line rather than which printed it. Duplicates have been collapsed.';

// ---- reading arguments

// Text as the agent wrote it, untrimmed: code, sources and search texts mean every character.
const rawText = (value) => (value === null || value === undefined ? '' : String(value));
// Given only when there is something in it.
const givenText = (value) => R.argText(value) || undefined;
// A number the agent meant: "10" is 10, but nothing, null, "" or a boolean is no number at all.
const numberArg = (value) => {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return NaN;
};
// Rounded; `fallback` when that gives 0 or nothing; held between `low` and `high`.
const countArg = (value, fallback, low, high) => {
  const n = Math.round(numberArg(value));
  return clamp(Number.isFinite(n) && n !== 0 ? n : fallback, low, high);
};

const clientRole = (index) => `client-${countArg(index, 1, 1, CLIENTS_MAX)}`;
// The role a caller names: "client" with an index means that client.
const peerRole = (peer, index, fallback) => {
  const wanted = R.argWord(peer) || fallback;
  return wanted === 'client' ? clientRole(index) : wanted;
};

const oneOf = (value, fallback, allowed, what = 'action') => {
  const word = R.argWord(value) || fallback;
  if (!allowed.includes(word)) throw new Error(`${what} must be one of: ${allowed.join(', ')}`);
  return word;
};

// ---- sessions

const roleOf = (session) => textOf(session.role) || textOf(session.peer) || 'edit';
const sinceOf = (session) => (typeof session.since === 'number' && Number.isFinite(session.since) ? session.since : 0);

// The sessions of the tile's place, oldest first: during a playtest its edit, server and clients.
export const studioPeersFor = (tile) => {
  const { link } = studioFor(tile);
  const key = isText(link) ? normName(link) : '';
  if (!key) return [];
  return studioLive()
    .filter((session) => isObject(session) && textOf(session.place) !== '' && normName(session.place) === key)
    .sort((a, b) => sinceOf(a) - sinceOf(b));
};

const noSessions = (tile) => new Error(faceKeyFor(tile) ? NO_SESSION : NOT_LINKED);

// Never another peer than the one asked for: a client's assertion answered by the edit place
// would be a confident answer about the wrong DataModel.
export const studioPeerOr = (tile, wanted, sessions) => {
  const role = R.argWord(wanted) || 'edit';
  const found = sessions.find((session) => roleOf(session) === role);
  if (found) return found;
  if (!sessions.length) throw noSessions(tile);
  const present = [...new Set(sessions.map(roleOf))];
  const playtest = role === 'server' || role.startsWith('client') ? PLAYTEST_ONLY : '';
  throw new Error(`no ${role} peer is connected — that place has: ${present.join(', ')}.${playtest}`);
};

// ---- sending

// Only a whole positive number of milliseconds is a wait of our own; otherwise the command's default.
const waitOf = (timeout) => {
  const ms = Math.round(numberArg(timeout));
  return Number.isFinite(ms) && ms > 0 ? ms : undefined;
};

// What the plugin said, or a thrown error with the plugin's (or the link's) own words.
const studioSend = async (session, name, args, timeout) => {
  const payload = defined({ session: textOf(session.id), name, args: defined(args), timeout: waitOf(timeout) });
  const answer = await call(() => pageApi().studioCommand(payload));
  if (!isObject(answer) || answer.ok !== true) {
    throw new Error((isObject(answer) && textOf(answer.error)) || 'Studio did not answer');
  }
  return isObject(answer.value) ? answer.value : {};
};

// The tile, place and peer lead; the plugin cannot answer for them.
const answerOf = (tile, session, value) => {
  const head = { tile: tile.instId, place: textOf(session.place), peer: roleOf(session) };
  return { ...head, ...value, ...head };
};

// The common path of the tree and script verbs: the edit place unless a peer is named, where a
// change lands in Studio's undo history.
export const studioTree = async (args, name, commandArgs, { tile = tileOf(args.tile), timeout } = {}) => {
  const session = studioPeerOr(tile, peerRole(args.peer, args.index, 'edit'), studioPeersFor(tile));
  return answerOf(tile, session, await studioSend(session, name, commandArgs, timeout));
};

const treePath = (path) => {
  const text = R.argText(path);
  if (!text) throw new Error('a path is needed, such as game.Workspace.Baseplate');
  return text;
};

// ---- eval and the game-VM bridge

export const bridgeRobloxEval = async (args, { timeout } = {}) => {
  const tile = tileOf(args.tile);
  const code = rawText(args.code);
  if (!code.trim()) throw new Error('eval needs code to run');
  const scope = R.argWord(args.scope) === 'plugin' ? 'plugin' : 'game';
  const session = studioPeerOr(tile, peerRole(args.peer, args.index, 'edit'), studioPeersFor(tile));
  // Capabilities not in yet are no reason to refuse.
  const caps = isObject(session.caps) ? session.caps : {};
  if (scope === 'plugin' && caps.loadstring !== undefined && caps.loadstring !== null && caps.loadstring !== 'function') {
    throw new Error('this Studio does not expose loadstring to plugins, so plugin-scope eval is not available in it.');
  }
  const value = await studioSend(session, 'eval', { code, scope }, timeout);
  return {
    tile: tile.instId,
    place: textOf(session.place),
    peer: roleOf(session),
    scope: textOf(value.scope) || scope,
    returned: value.returned ?? 0,
    value: value.value ?? null,
    values: value.values ?? null,
  };
};

export const bridgeRobloxBridge = async (args, { timeout } = {}) => {
  const tile = tileOf(args.tile);
  const action = oneOf(args.action, 'status', BRIDGE_ACTIONS);
  const session = studioPeerOr(tile, peerRole(args.peer, args.index, 'server'), studioPeersFor(tile));
  const value = await studioSend(session, 'bridge', { action }, timeout);
  return {
    tile: tile.instId,
    place: textOf(session.place),
    peer: roleOf(session),
    action,
    installed: value.installed === true,
    parent: value.parent ?? null,
    reason: value.reason ?? null,
  };
};

// ---- the instance tree

export const bridgeRobloxChildren = async (args, options = {}) => {
  const path = treePath(args.path);
  return studioTree(args, 'treeChildren', { path }, options);
};

export const bridgeRobloxGet = async (args, options = {}) => {
  const path = treePath(args.path);
  const properties = Array.isArray(args.properties) ? args.properties.map(rawText) : undefined;
  return studioTree(args, 'treeGet', { path, properties }, options);
};

export const bridgeRobloxFind = async (args, options = {}) => {
  const wanted = { class: givenText(args.class), name: givenText(args.name), tag: givenText(args.tag) };
  if (!wanted.class && !wanted.name && !wanted.tag) throw new Error('a search needs at least one of class, name or tag');
  return studioTree(args, 'treeFind', { path: givenText(args.path), ...wanted }, options);
};

export const bridgeRobloxSet = async (args, options = {}) => {
  const path = treePath(args.path);
  const { properties } = args;
  if (!isObject(properties) || !Object.keys(properties).length) {
    throw new Error('set needs properties to write, as an object of name to value');
  }
  return studioTree(args, 'treeSet', { path, properties }, options);
};

export const bridgeRobloxCreate = async (args, options = {}) => {
  const className = R.argText(args.class);
  if (!className) throw new Error('create needs a class, such as Part or Folder');
  return studioTree(args, 'treeCreate', {
    class: className,
    parent: givenText(args.parent),
    name: givenText(args.name),
    properties: isObject(args.properties) ? args.properties : undefined,
  }, options);
};

export const bridgeRobloxDelete = async (args, options = {}) => {
  const path = treePath(args.path);
  return studioTree(args, 'treeDelete', { path }, options);
};

// ---- scripts

export const bridgeRobloxScriptRead = async (args, options = {}) => {
  const path = treePath(args.path);
  return studioTree(args, 'scriptRead', { path, from: args.from, lines: args.lines }, options);
};

export const bridgeRobloxScriptList = async (args, options = {}) => {
  const tile = tileOf(args.tile);
  return studioTree(args, 'scriptList', { path: givenText(args.path) }, { ...options, tile });
};

export const bridgeRobloxScriptGrep = async (args, options = {}) => {
  const tile = tileOf(args.tile);
  const text = rawText(args.text);
  if (!text) throw new Error('grep needs something to look for');
  return studioTree(args, 'scriptGrep', { text, path: givenText(args.path), caseSensitive: args.caseSensitive === true }, { ...options, tile });
};

// For a Rojo project the file on disk is the source of truth and the next sync reverts a write
// into Studio, so a write while Rojo syncs waits for the person's say-so.
export const bridgeRobloxScriptWrite = async (args, options = {}) => {
  const tile = tileOf(args.tile);
  if (typeof args.source !== 'string') throw new Error('a script write needs source to write');
  let rojo = null;
  try {
    rojo = await bridgeRojo({ tile: args.tile, action: 'status' });
  } catch (error) {
    console.debug('corvanta: no Rojo status before a script write', error);
  }
  const syncing = isObject(rojo) && rojo.serving === true && rojo.connected === true;
  if (syncing && args.confirm !== true) throw new Error(ROJO_SYNCING);
  const path = treePath(args.path);
  const answer = await studioTree(args, 'scriptWrite', { path, source: args.source }, { ...options, tile });
  return defined({ ...answer, target: 'studio', rojoSyncing: syncing, warning: syncing ? ROJO_WARNING : undefined });
};

// ---- input on a test client

// Input only ever means a client; a solo playtest has exactly client-1.
export const clientPeerFor = (tile, index) => studioPeerOr(tile, clientRole(index), studioPeersFor(tile));

// A tap or a click answers after its hold, which the plugin caps at 30 seconds.
const holdWait = (hold) => {
  const seconds = numberArg(hold);
  return COMMAND_WAIT_MS + (Number.isFinite(seconds) ? clamp(seconds, 0, HOLD_MAX_S) : 0) * 1000;
};

export const studioInput = async (tile, index, name, commandArgs, timeout) => {
  const session = clientPeerFor(tile, index);
  return answerOf(tile, session, await studioSend(session, name, commandArgs, timeout));
};

export const bridgeRobloxKey = async (args, { timeout } = {}) => {
  const tile = tileOf(args.tile);
  const key = R.argText(args.key);
  if (!key) throw new Error('a key needs a name, such as W, Space or E');
  const action = oneOf(args.action, 'tap', KEY_ACTIONS);
  return studioInput(tile, args.index, 'key', { key, action, hold: args.hold }, timeout ?? holdWait(args.hold));
};

export const bridgeRobloxMouse = async (args, { timeout } = {}) => {
  const tile = tileOf(args.tile);
  const [x, y] = [numberArg(args.x), numberArg(args.y)];
  if (!Number.isFinite(x) || !Number.isFinite(y)) throw new Error('a mouse event needs x and y, in pixels from the top-left of the viewport');
  const action = oneOf(args.action, 'click', MOUSE_ACTIONS);
  return studioInput(tile, args.index, 'mouse', { x, y, action, button: args.button, hold: args.hold }, timeout ?? holdWait(args.hold));
};

export const bridgeRobloxText = async (args, { timeout } = {}) => {
  const tile = tileOf(args.tile);
  const text = rawText(args.text);
  if (!text) throw new Error('text input needs something to type');
  return studioInput(tile, args.index, 'text', { text }, timeout);
};

// ---- starting and stopping playtests

const PLAY_MISSING = 'this Studio does not expose StudioTestService.ExecutePlayModeAsync, so Play cannot be started from a plugin. Use mode \'run\', which simulates in the edit place.';
const MULTIPLAYER_MISSING = 'this Studio does not expose StudioTestService.ExecuteMultiplayerTestAsync, so a multi-client test cannot be started.';
const lacks = (caps, name) => caps[name] !== undefined && caps[name] !== null && caps[name] !== 'function';

export const bridgeStudio = async (args, { timeout } = {}) => {
  const tile = tileOf(args.tile);
  const mode = oneOf(args.mode, '', STUDIO_MODES, 'mode');
  const session = studioSessionFor(tile);
  if (!session) throw noSessions(tile);
  const caps = isObject(session.caps) ? session.caps : {};
  if (mode === 'play' && lacks(caps, 'playModeFn')) throw new Error(PLAY_MISSING);
  if (mode === 'multiplayer' && lacks(caps, 'multiplayerFn')) throw new Error(MULTIPLAYER_MISSING);
  const players = mode === 'multiplayer' ? countArg(args.players, 2, 1, CLIENTS_MAX) : undefined;
  const value = await studioSend(session, 'control', { mode, players }, timeout);
  // Held until the next "studio:sessions" replaces it, so the chips show the state reached now.
  if (value.after !== undefined && value.after !== null) {
    session.run = value.after;
    paintStudios();
  }
  return defined({
    tile: tile.instId,
    place: textOf(session.place),
    mode,
    before: value.before ?? null,
    after: value.after ?? null,
    noop: value.noop === true,
    players,
  });
};

// ---- output

// Only a multiplayer test connects several clients at once and stamps each line with the peer
// that printed it; elsewhere every peer sees every line and stamps its own name on its copy.
export const studioAttribution = (tile) => (
  studioPeersFor(tile).filter((session) => roleOf(session).startsWith('client-')).length > 1 ? 'reliable' : 'unreliable'
);

const timeOf = (line) => (typeof line.t === 'number' && Number.isFinite(line.t) ? line.t : 0);

// The copies of one message that several peers reported within a moment of each other are one line.
export const studioDedupe = (lines) => {
  const last = new Map();
  return lines.filter((line) => {
    const key = `${textOf(line.k) || 'out'} ${textOf(line.m)}`;
    const at = timeOf(line);
    if (last.has(key) && Math.abs(at - last.get(key)) < ECHO_MS) return false;
    last.set(key, at);
    return true;
  });
};

const LEVEL_OF = Object.freeze({ err: 'error', warn: 'warn', meta: 'meta' });
const LEVELS = Object.freeze({ error: ['err'], warn: ['err', 'warn'] });

export const bridgeRobloxLogs = async (args) => {
  const tile = tileOf(args.tile);
  const key = faceKeyFor(tile);
  if (!key) throw new Error(NOT_LINKED);
  const count = countArg(args.lines, LOG_LINES_DEFAULT, 1, LOG_LINES_MAX);
  const face = await call(() => pageApi().studioFace(key, count));
  let lines = (isObject(face) && Array.isArray(face.lines) ? face.lines : []).filter(isObject);
  const attribution = studioAttribution(tile);
  if (attribution === 'unreliable') lines = studioDedupe(lines);
  const peer = R.argWord(args.peer);
  const wanted = peer === 'client' ? clientRole(args.index) : peer;
  if (wanted && wanted !== 'all') lines = lines.filter((line) => line.p === wanted);
  const kinds = LEVELS[R.argWord(args.level)];
  if (kinds) lines = lines.filter((line) => kinds.includes(line.k));
  const match = rawText(args.match);
  if (match) lines = lines.filter((line) => textOf(line.m).includes(match));
  return {
    tile: tile.instId,
    place: (isObject(face) && textOf(face.place)) || null,
    attribution,
    note: attribution === 'reliable' ? RELIABLE_NOTE : UNRELIABLE_NOTE,
    count: lines.length,
    lines: lines.map((line) => ({
      at: line.t, level: LEVEL_OF[line.k] || 'out', peer: isText(line.p) ? line.p : null, text: textOf(line.m),
    })),
  };
};

export const sessionVerbs = {
  studio: bridgeStudio,
  eval: bridgeRobloxEval,
  bridge: bridgeRobloxBridge,
  key: bridgeRobloxKey,
  mouse: bridgeRobloxMouse,
  text: bridgeRobloxText,
  children: bridgeRobloxChildren,
  tree: bridgeRobloxGet,
  search: bridgeRobloxFind,
  setprop: bridgeRobloxSet,
  create: bridgeRobloxCreate,
  destroy: bridgeRobloxDelete,
  source: bridgeRobloxScriptRead,
  sources: bridgeRobloxScriptList,
  codegrep: bridgeRobloxScriptGrep,
  sourcewrite: bridgeRobloxScriptWrite,
  logs: bridgeRobloxLogs,
};
