// The page's picture of Roblox Studio — the open Studio windows, the plugin sessions, the known
// places and the Rojo servers — kept fresh by the host's events and two polls, and the rules that
// tie a terminal tile to a place, to that place's window and to the Rojo server serving it.
import { isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { allTiles } from './grid.js';
import { settings } from './state.js';
import { hasSession } from './tiles.js';

export const STUDIO_LIST_MS = 5000;
export const ROJO_STATUS_MS = 8000;
export const RUN_LABEL = Object.freeze({ run: 'Run', play: 'Playing', edit: 'Edit', unknown: 'Unknown' });
export const runLabel = (run) => RUN_LABEL[run] || textOf(run);

const studio = {
  studios: [],
  studioLive: [],
  studioPlaces: [],
  rojo: { servers: [], settings: null, chord: '' },
};

// The last `studio_list`: {hwnd, pid, title, place} per window.
export const studioWindows = () => studio.studios;
export const setStudioWindows = (list) => { studio.studios = Array.isArray(list) ? list : []; };
// The plugin sessions as the last "studio:sessions" gave them.
export const studioLive = () => studio.studioLive;
export const studioPlaces = () => studio.studioPlaces;
export const rojoState = () => studio.rojo;

const listOf = (value) => (Array.isArray(value) ? value : []);
const objects = (value) => listOf(value).filter(isObject);

// ---- names and links

// Collaborative editing shows a place as "[TS] name", so the tag never takes part in a comparison.
export const normName = (value) => (value === null || value === undefined ? '' : String(value))
  .replace(/^\s*\[[^\]]*\]\s*/, '')
  .toLowerCase()
  .replace(/[^a-z0-9]/g, '');

export const studioLinks = () => (isObject(settings().studioLinks) ? settings().studioLinks : {});

// The tile's own choice wins over its project's; the empty string is a real "no Studio".
export const tileStudioLink = (tile) => {
  if (isText(tile.studioLink)) return tile.studioLink;
  const project = studioLinks()[textOf(tile.projectPath)];
  return isText(project) ? project : null;
};

export const studioRelevant = (tile) => hasSession(tile) && (tile.type === 'roblox' || tileStudioLink(tile) !== null);
export const anyStudioTiles = () => allTiles().some(studioRelevant);

const tileNames = (tile) => [normName(tile.placeName), normName(tile.name)].filter(Boolean);

export const studioMatches = (tile) => {
  const wanted = tileNames(tile);
  return objects(studio.studios).filter((win) => textOf(win.place) !== '' && wanted.includes(normName(win.place)));
};

// {link, studio, auto, own}: the place the tile belongs to and the window showing it.
export const studioFor = (tile) => {
  const link = tileStudioLink(tile);
  const own = isText(tile.studioLink);
  if (isText(link) && link !== '') {
    const key = normName(link);
    const win = objects(studio.studios).find((entry) => normName(entry.place) === key) || null;
    return { link, studio: win, auto: false, own };
  }
  if (link === '') return { link: '', studio: null, auto: false, own };
  const matches = studioMatches(tile);
  // Two windows for one name are the user's to choose between.
  if (matches.length === 1) return { link: matches[0].place, studio: matches[0], auto: true, own: false };
  return { link: null, studio: null, auto: false, own: false };
};

export const knownPlace = (name) => {
  const key = normName(name);
  if (!key) return null;
  return objects(studio.studioPlaces).find((place) => isText(place.name) && normName(place.name) === key) || null;
};

// An edit session of the place; a session without a peer is an edit session.
export const isEditSessionOf = (session, place) => isObject(session) && textOf(session.place) !== ''
  && normName(session.place) === normName(place) && (session.peer === undefined || session.peer === null || session.peer === 'edit');

// The tile's one edit session: a playtest's server and clients share the place's name but are
// never the tile's session, while two edit sessions (two windows on one place) are ambiguous.
export const studioSessionFor = (tile) => {
  const { link } = studioFor(tile);
  if (!isText(link) || link === '') return null;
  const found = objects(studio.studioLive).filter((session) => isEditSessionOf(session, link));
  return found.length === 1 ? found[0] : null;
};

// The place key of the tile's Studio face, following the chip's rule exactly.
export const faceKeyFor = (tile) => {
  if (!studioRelevant(tile)) return null;
  const { link } = studioFor(tile);
  return isText(link) && link !== '' ? normName(link) || null : null;
};

// ---- repainting

// The chips and the face register what they paint of a tile, and what runs once after a whole
// repaint (a finished launch is retired by the paint itself).
const painters = { tile: [], after: [] };
export const useStudioPainter = ({ tile, after } = {}) => {
  if (typeof tile === 'function') painters.tile.push(tile);
  if (typeof after === 'function') painters.after.push(after);
};
export const paintStudios = () => {
  for (const tile of allTiles()) {
    for (const paint of painters.tile) {
      try { paint(tile); } catch (error) { console.error('corvanta: a Studio chip did not paint', error); }
    }
  }
  for (const after of painters.after) after();
};

// ---- Rojo

// One project served twice cannot be told apart from here, so it counts as not served.
export const rojoServerFor = (tile) => {
  if (!hasSession(tile)) return null;
  const wanted = tileNames(tile);
  if (!wanted.length) return null;
  const found = objects(studio.rojo.servers)
    .filter((server) => textOf(server.projectName) !== '' && wanted.includes(normName(server.projectName)));
  return found.length === 1 ? found[0] : null;
};

export const rojoFor = (tile) => {
  const server = rojoServerFor(tile);
  if (!server) return null;
  const win = studioFor(tile).studio;
  const connected = win !== null && listOf(server.clients).includes(win.pid);
  return { server, studio: win, connected };
};

// ---- refreshing

const rejected = (method, error) => {
  console.debug(`corvanta: ${method} failed`, error);
  return undefined;
};

let studiosPending = null;
// A call made while one is out joins it rather than sending another.
export const refreshStudios = (force) => {
  if (studiosPending) return studiosPending;
  if (!force && !anyStudioTiles()) return Promise.resolve();
  studiosPending = Promise.resolve()
    .then(() => pageApi().studioList())
    .catch((error) => rejected('studio_list', error))
    .then((answer) => { setStudioWindows(answer); })
    .finally(() => {
      studiosPending = null;
      paintStudios();
    });
  return studiosPending;
};

let rojoPending = null;
const readRojo = () => Promise.resolve()
  .then(() => pageApi().rojoStatus())
  .then((answer) => {
    const reply = isObject(answer) ? answer : {};
    studio.rojo = {
      servers: listOf(reply.servers),
      settings: isObject(reply.settings) ? reply.settings : null,
      chord: isText(reply.chord) ? reply.chord : '',
    };
  }, (error) => {
    rejected('rojo_status', error);
    studio.rojo = { servers: [], settings: null, chord: studio.rojo.chord };
  })
  .finally(() => {
    rojoPending = null;
    paintStudios();
  });

// `fresh`: a decision is about to be made on the answer, so a reading that began before now is
// not enough; it is waited for and followed by one of its own.
export const refreshRojo = ({ fresh = false } = {}) => {
  if (rojoPending && !fresh) return rojoPending;
  if (rojoPending) return rojoPending.then(() => refreshRojo({ fresh: true }));
  rojoPending = readRojo();
  return rojoPending;
};

// ---- events

const events = { sessions: 0, places: 0 };

const takeSessions = (list) => {
  events.sessions += 1;
  studio.studioLive = listOf(list);
  paintStudios();
};
const takePlaces = (list) => {
  events.places += 1;
  studio.studioPlaces = listOf(list);
  paintStudios();
};
// A forgotten place leaves the list at once, before the host's event says so.
export const setStudioPlaces = (list) => { studio.studioPlaces = listOf(list); };
// A reading of the host's sessions taken outside the events (the plugin button's refresh).
export const setStudioLive = (list) => { studio.studioLive = listOf(list); };

// The lists as the host holds them now: a plugin can connect before the page listens, and its
// event is not sent again until something changes. An event that arrives meanwhile is newer.
const readLists = async () => {
  const seen = { ...events };
  const [sessions, places] = await Promise.all([
    pageApi().studioSessions().catch((error) => rejected('studio_sessions', error)),
    pageApi().studioPlaces().catch((error) => rejected('studio_places', error)),
  ]);
  if (Array.isArray(sessions) && events.sessions === seen.sessions) studio.studioLive = sessions;
  if (Array.isArray(places) && events.places === seen.places) studio.studioPlaces = places;
  paintStudios();
};

// Once, from the page's start-up. Answers when the first reading of the lists is in.
export const startStudioState = () => {
  const api = pageApi();
  api.onStudioSessions(takeSessions);
  api.onStudioPlaces(takePlaces);
  setInterval(() => { refreshStudios(false); }, STUDIO_LIST_MS);
  setInterval(() => { if (anyStudioTiles()) refreshRojo(); }, ROJO_STATUS_MS);
  return readLists();
};
