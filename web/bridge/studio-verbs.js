// The bridge verbs that work on Studio windows and files rather than on a plugin session:
// "capture" (photograph a window into the project), "compare" (two captures), "launch" (open a
// known place and wait for its plugin), "shut" (ask a window to close and look whether it went)
// and "rojo" (whether a Studio is connected to the project's Rojo server, and changing that).
import * as R from './refs.js';
import { failureText, isObject, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { joinPath } from '../shared/paths.js';
import { tileCwd } from '../dashboard/grid.js';
import { findTileByInst } from '../dashboard/popouts.js';
import {
  isEditSessionOf,
  normName,
  refreshRojo,
  rojoFor,
  setStudioWindows,
  studioFor,
  studioLive,
  studioPlaces,
  studioWindows,
} from '../dashboard/studio-state.js';
import { bridgeDoc } from './show.js';

export const ROJO_ACTIONS = Object.freeze(['status', 'connect', 'disconnect']);
export const LAUNCH_DEFAULT_S = 90;
export const LAUNCH_MIN_S = 5;
export const LAUNCH_MAX_S = 600;
export const LAUNCH_POLL_MS = 1000;
export const CLOSE_SETTLE_MS = 2500;
const SAFE_LABEL_MAX = 40;

export const NO_FOLDER = 'that terminal has no project directory, so there is nowhere to put .corvanta';
export const LAUNCH_WARNING = 'Studio was asked to open the place, but no Corvanta plugin session appeared before the timeout. Install the plugin from Corvanta and restart Studio, or raise timeout_s if the place is slow to open.';
export const CLOSE_WARNING = 'Studio has not closed. It is almost certainly showing a save prompt for unsaved changes, which only a person can answer — Corvanta asks the window to close rather than killing it, so the work is still there.';

const sleep = (ms) => new Promise((resolve) => window.setTimeout(resolve, ms));

// A command's rejection goes back to the agent as the command worded it.
export const call = async (run) => {
  try {
    return await run();
  } catch (error) {
    throw new Error(failureText(error));
  }
};

// Keys whose value is undefined are left out of an answer.
export const defined = (object) => Object.fromEntries(Object.entries(object).filter(([, value]) => value !== undefined));

export const tileOf = (reference) => {
  const tile = findTileByInst(R.argText(reference));
  if (!tile) throw new Error(R.noTerminal(reference));
  return tile;
};

// ---- the artefact folder and capture names

export const tileCorvantaDir = (tile) => {
  const folder = textOf(tile && tileCwd(tile));
  // Joined onto an empty folder it would land at the root of a drive.
  if (!folder) throw new Error(NO_FOLDER);
  return joinPath(folder, '.corvanta');
};

// What a file name may be made of: no separators, no colons, no spaces.
export const safeLabel = (label, fallback = 'studio') => {
  const safe = textOf(label).replace(/[^A-Za-z0-9._-]+/g, '-').replace(/^-+|-+$/g, '').slice(0, SAFE_LABEL_MAX);
  return safe === '' ? fallback : safe;
};

// A folder name of its own is never "." or "..", which would step out of the captures.
const folderLabel = (label, fallback) => {
  const safe = safeLabel(label, fallback);
  return /^\.+$/.test(safe) ? fallback : safe;
};

const two = (n) => String(n).padStart(2, '0');
export const captureStamp = (when = new Date()) => `${when.getFullYear()}${two(when.getMonth() + 1)}${two(when.getDate())}`
  + `-${two(when.getHours())}${two(when.getMinutes())}${two(when.getSeconds())}`;

export const captureName = (label, when = new Date()) => `${captureStamp(when)}-${safeLabel(label)}.png`;

// ---- choosing a window

const titles = (windows) => windows.map((entry) => textOf(entry.title)).join(' | ');

export const studioWindowFor = (tile, filter, index) => {
  const wanted = R.argWord(filter);
  if (wanted) {
    const windows = studioWindows().filter(isObject);
    // The clients of a multiplayer test are titled alike, and the system lists them in no stable order.
    const found = windows.filter((entry) => textOf(entry.title).toLowerCase().includes(wanted))
      .sort((a, b) => Number(a.hwnd) - Number(b.hwnd));
    if (!found.length) throw new Error(`no Studio window matches "${wanted}". Open windows: ${titles(windows) || 'none'}`);
    const pick = Math.round(R.argNumber(index)) || 0;
    if (found.length > 1 && pick === 0) {
      throw new Error(`"${wanted}" matches ${found.length} Studio windows (${titles(found)}). Pass index 1-${found.length} to choose — in a multiplayer test every client is titled alike, and they are numbered in a stable order.`);
    }
    if (pick !== 0 && (pick < 1 || pick > found.length)) {
      throw new Error(`index ${pick} is out of range — "${wanted}" matches ${found.length} window(s).`);
    }
    return found[pick === 0 ? 0 : pick - 1];
  }
  const { link, studio } = studioFor(tile);
  if (studio) return studio;
  if (link) throw new Error(`that terminal is linked to "${link}", but no Studio window for it is open.`);
  throw new Error('that terminal has no Roblox Studio linked. corvanta_list reports which terminals do.');
};

// ---- capture

// `dir` comes from the scenario runner only: an agent's arguments never choose the folder.
export const bridgeRobloxCapture = async (args, { dir } = {}) => {
  const tile = tileOf(args.tile);
  const win = studioWindowFor(tile, args.window, args.index);
  const show = args.show !== false;
  const captures = joinPath(tileCorvantaDir(tile), 'captures');
  const label = R.argText(args.label);
  const place = textOf(win.place);
  const run = R.argText(dir);
  const path = run
    ? joinPath(joinPath(captures, folderLabel(run, 'run')), `${safeLabel(label, 'capture')}.png`)
    : joinPath(captures, captureName(label || place));
  const reply = await call(() => pageApi().studioCapture({ hwnd: win.hwnd, path, encode: show }));
  const shot = isObject(reply) ? reply : {};
  let shown = false;
  if (show) {
    try {
      await bridgeDoc({ path, title: `Studio: ${place || 'capture'}` }, tile);
      shown = true;
    } catch (error) {
      console.debug('corvanta: the capture was not shown', error);
    }
  }
  const answer = {
    tile: tile.instId, place: place || null, title: textOf(win.title) || null, path,
    width: shot.width, height: shot.height, bytes: shot.bytes, shown,
  };
  if (show) {
    Object.assign(answer, {
      image: shot.image, imageMime: shot.imageMime, imageWidth: shot.imageWidth, imageHeight: shot.imageHeight,
      imageError: shot.imageError,
    });
  }
  return defined(answer);
};

// ---- compare

const isRooted = (path) => /^[A-Za-z]:[\\/]/.test(path) || path.startsWith('\\') || path.startsWith('/');

export const bridgeRobloxCompare = async (args) => {
  const tile = R.argText(args.tile) ? findTileByInst(R.argText(args.tile)) : null;
  const root = tile ? textOf(tileCwd(tile)) : '';
  const [before, after] = [R.argText(args.before), R.argText(args.after)];
  if (!before || !after) throw new Error('comparing needs two captures');
  const resolve = (path) => {
    if (isRooted(path)) return path;
    if (!root) throw new Error(`"${path}" is relative and no terminal was named to resolve it against`);
    return joinPath(root, path);
  };
  const payload = { before: resolve(before), after: resolve(after) };
  return call(() => pageApi().studioCompare(payload));
};

// ---- launch

const editSession = (place) => studioLive().find((session) => isEditSessionOf(session, place)) || null;

// The first edit session of the place within `seconds` (90 when not given), or null.
export const studioAwait = async (place, seconds) => {
  const asked = R.argNumber(seconds);
  const limit = Math.min(LAUNCH_MAX_S, Math.max(LAUNCH_MIN_S, asked > 0 ? asked : LAUNCH_DEFAULT_S)) * 1000;
  // Counted in the waits themselves, so that a page kept busy cannot shorten the wait.
  for (let waited = 0; ; ) {
    const found = editSession(place);
    if (found) return found;
    if (waited >= limit) return null;
    const step = Math.min(LAUNCH_POLL_MS, limit - waited);
    await sleep(step);
    waited += step;
  }
};

export const bridgeRobloxLaunch = async (args) => {
  const place = R.argText(args.place);
  if (!place) {
    const names = studioPlaces().filter(isObject).map((known) => textOf(known.name)).filter(Boolean);
    throw new Error(`launch needs a place name. Corvanta knows: ${names.length ? names.join(', ') : 'none yet'}`);
  }
  const live = editSession(place);
  if (live) return { place: live.place, session: live.id, launched: false, connected: true, noop: true };
  const opened = await call(() => pageApi().studioOpen(place));
  if (!isObject(opened) || opened.ok !== true) {
    throw new Error((isObject(opened) && textOf(opened.error)) || `could not ask Studio to open ${place}`);
  }
  const session = await studioAwait(place, args.timeout_s);
  return defined({
    place: textOf(opened.place) || place,
    placeId: opened.placeId,
    launched: true,
    connected: session !== null,
    session: session ? session.id : null,
    warning: session ? undefined : LAUNCH_WARNING,
  });
};

// ---- shut

const windowByPlace = (place) => {
  const key = normName(place);
  const found = studioWindows().filter((entry) => isObject(entry) && textOf(entry.place) !== '' && normName(entry.place) === key);
  if (!found.length) throw new Error(`no Studio window is open on ${place}`);
  if (found.length > 1) throw new Error(`${place} has ${found.length} Studio windows open — close them by hand`);
  return found[0];
};

export const bridgeRobloxClose = async (args) => {
  const place = R.argText(args.place);
  let win;
  if (place) win = windowByPlace(place);
  else {
    const tile = findTileByInst(R.argText(args.tile));
    if (!tile) throw new Error('close needs a place name or a tile id');
    win = studioWindowFor(tile, args.window, args.index);
  }
  const asked = await call(() => pageApi().studioClose(win.hwnd));
  if (!isObject(asked) || asked.ok !== true) throw new Error('that Studio window did not take the close request');
  // Studio takes a moment to go, or puts up its save prompt.
  await sleep(CLOSE_SETTLE_MS);
  try {
    const fresh = await pageApi().studioList();
    if (Array.isArray(fresh)) setStudioWindows(fresh);
  } catch (error) {
    console.debug('corvanta: studio_list failed after a close', error);
  }
  const closed = !studioWindows().some((entry) => isObject(entry) && entry.hwnd === win.hwnd);
  return defined({ place: textOf(win.place) || null, closed, warning: closed ? undefined : CLOSE_WARNING });
};

// ---- rojo

export const bridgeRojo = async (args) => {
  const tile = tileOf(args.tile);
  const action = R.argWord(args.action) || 'status';
  if (!ROJO_ACTIONS.includes(action)) throw new Error(`action must be one of: ${ROJO_ACTIONS.join(', ')}`);
  // The regular poll is too old to decide on.
  await refreshRojo({ fresh: true });
  const info = rojoFor(tile);
  if (!info) {
    const file = textOf(tile.rojoProject);
    if (action === 'status') return { tile: tile.instId, project_file: file || null, serving: false, connected: false };
    if (file) {
      throw new Error(`nothing is serving that project. Rojo syncs from a \`rojo serve\` running in a terminal — open one in ${textOf(tile.name)} and try again. The human can also click the Rojo chip on that tile, which does the same thing.`);
    }
    throw new Error('that project has no Rojo project file, so there is nothing to serve or connect.');
  }
  const { server, studio } = info;
  const base = {
    serving: true, tile: tile.instId, project: textOf(server.projectName), port: server.port,
    server_version: textOf(server.serverVersion), studio: studio ? textOf(studio.place) || null : null, connected: info.connected,
  };
  if (action === 'status') return base;
  // The chord Rojo listens for toggles the connection: typing it now would undo what was asked.
  if ((action === 'connect') === info.connected) return { ...base, noop: true };
  if (!studio) {
    throw new Error('that project is being served, but no Studio window is open for it, so there is nothing to connect. corvanta_studio cannot open a place either — a human has to.');
  }
  const toggled = await call(() => pageApi().rojoToggle({ hwnd: studio.hwnd, pid: studio.pid, port: server.port, want: action }));
  await refreshRojo({ fresh: true });
  const after = rojoFor(tile);
  if (!isObject(toggled) || toggled.ok !== true) throw new Error((isObject(toggled) && textOf(toggled.error)) || 'Rojo did not answer');
  return { ...base, connected: after ? after.connected : false, chord: textOf(toggled.chord) || null };
};

export const studioVerbs = {
  capture: bridgeRobloxCapture,
  compare: bridgeRobloxCompare,
  launch: bridgeRobloxLaunch,
  shut: bridgeRobloxClose,
  rojo: bridgeRojo,
};
