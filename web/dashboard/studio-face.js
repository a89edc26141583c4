// The flip: a terminal tile's second face, a read-only terminal laid over its own that shows the
// linked place's Studio output in the colours of Studio's Output pane. The lines live in the
// host's output store, so a tile nobody flipped still collects them and a face outlives the Studio
// that filled it. Also the face as a tool sees it: the store's lines as text and summaries for the
// bridge verbs, which need no view at all.
import { el, svgIcon, setBtnIcon } from '../shared/elements.js';
import { debug, has, isNumber, isObject, isText, textOf } from '../shared/helpers.js';
import { showTermMenu } from '../shared/menus.js';
import { pageApi } from '../shared/page-api.js';
import { createTermView } from '../shared/term-view.js';
import { useStudioReadings } from '../bridge/watch.js';
import { allTiles, focusTile } from './grid.js';
import { settings } from './state.js';
import { studioControl } from './studio-chip.js';
import {
  faceKeyFor, paintStudios, rojoFor, runLabel, studioFor, studioSessionFor, useStudioPainter,
} from './studio-state.js';
import { setAttention, tileButton, useStudioActions } from './tiles.js';

export const FLIP_TITLES = Object.freeze({
  toStudio: 'Show Studio\'s output — the shell keeps running underneath',
  toTerm: 'Back to the terminal',
});
const ESC = '\x1b';
export const FACE_ANSI = Object.freeze({ info: `${ESC}[38;5;39m`, warn: `${ESC}[33m`, err: `${ESC}[31m`, meta: `${ESC}[90m` });
export const RESET = `${ESC}[0m`;
export const FACE_PREFIX = Object.freeze({ warn: '[warn] ', err: '[error] ', info: '[info] ', meta: '[corvanta] ' });
export const FACE_READ_LINES_DEFAULT = 80;
export const FACE_READ_LINES_MAX = 2000;
export const FACE_READ_CHARS_MAX = 60000;

const NO_FACE = 'that terminal has no Roblox Studio linked, so it has no Studio face to read. corvanta_list reports which terminals do.';
// Home, erase the screen, erase the scrollback: in the stream, so output written before a clear
// cannot land after it.
const CLEAR_SCREEN = `${ESC}[H${ESC}[2J${ESC}[3J`;
const HIDE_CURSOR = `${ESC}[?25l`;

// ---- summaries

// Place key → {key, place, lines, errors, since, last}.
const faces = new Map();
export const studioFaces = () => faces;

const count = (value) => (isNumber(value) && value > 0 ? Math.floor(value) : 0);

export const refreshStudioFaces = async () => {
  let list;
  try {
    list = await pageApi().studioFaces();
  } catch (error) {
    debug('studio_faces failed', error);
    return;
  }
  if (!Array.isArray(list)) return;
  faces.clear();
  for (const entry of list) {
    if (!isObject(entry) || !isText(entry.key) || entry.key === '') continue;
    faces.set(entry.key, {
      key: entry.key, place: textOf(entry.place), lines: count(entry.lines), errors: count(entry.errors),
      since: isNumber(entry.since) ? entry.since : 0, last: isNumber(entry.last) ? entry.last : 0,
    });
  }
  paintStudios();
};

// ---- text

// Studio's output is anyone's text: a control character other than a tab or a line break is shown
// as its picture (U+2400 onwards), so no output can move the cursor, recolour or reset the face.
// C1 controls are read by the terminal as escape sequences too.
const CONTROLS = /[\x00-\x08\x0b\x0c\x0e-\x1f\x7f\x80-\x9f]/g;
const controlMark = (ch) => {
  const code = ch.charCodeAt(0);
  if (code < 0x20) return String.fromCharCode(0x2400 + code);
  if (code === 0x7f) return '\u2421';
  return '\ufffd';
};
export const faceSafe = (text) => text.replace(CONTROLS, controlMark);

const messageOf = (rec) => {
  const m = isObject(rec) ? rec.m : null;
  return m === null || m === undefined ? '' : String(m);
};
const lineKind = (rec) => (isObject(rec) && isText(rec.k) ? rec.k : '');

export const faceLine = (rec) => {
  const kind = lineKind(rec);
  const colour = has(FACE_ANSI, kind) ? FACE_ANSI[kind] : '';
  // Every line of a stack trace takes the colour again; a lone CR is a break too, not a way back
  // over what the line already said.
  const text = faceSafe(messageOf(rec)).replace(/\r\n|\r|\n/g, `\r\n${colour}`);
  return colour ? `${colour}${text}${RESET}\r\n` : `${text}\r\n`;
};
export const faceText = (lines) => (Array.isArray(lines) ? lines.map(faceLine).join('') : '');
const metaLine = (text) => faceLine({ k: 'meta', m: text });

// ---- the output event

export const onStudioOutput = (batch) => {
  if (!isObject(batch) || !isText(batch.key) || batch.key === '' || !Array.isArray(batch.lines)) return;
  const { key, lines } = batch;
  const errors = count(batch.errors);
  const now = Date.now();
  const before = faces.get(key);
  // The page's count only grows: it does not follow the host's trimming.
  faces.set(key, {
    key,
    place: textOf(batch.place) || (before ? before.place : ''),
    lines: (before ? before.lines : 0) + lines.length,
    errors: (before ? before.errors : 0) + errors,
    since: before ? before.since : now,
    last: now,
  });
  // Background workspaces too, so that an error can reach a tab's badge.
  for (const tile of allTiles()) {
    if (faceKeyFor(tile) !== key) continue;
    if (tile.face === 'studio') {
      if (tile.faceKey === key) writeFace(tile, lines);
    } else if (errors > 0) {
      tile.faceUnread = (tile.faceUnread || 0) + errors;
      setAttention(tile, true);
    }
    paintFlip(tile);
  }
};

// ---- the flip button

const pluralErrors = (n) => `${n} ${n === 1 ? 'error' : 'errors'}`;
const runOf = (session) => textOf(session && session.run) || 'edit';

export const paintFlip = (tile) => {
  if (!tile || !tile.flipBtn || !tile.faceEl) return;
  const key = faceKeyFor(tile);
  // Linked elsewhere since the face was built: that face shows another place.
  if (tile.faceKey && tile.faceKey !== key) disposeFace(tile);
  const session = key ? studioSessionFor(tile) : null;
  const summary = key ? faces.get(key) : null;
  if (!key || tile.popped || (!session && !summary)) {
    if (tile.face === 'studio') showFace(tile, false);
    tile.flipBtn.hidden = true;
    return;
  }
  const btn = tile.flipBtn;
  btn.hidden = false;
  const showing = tile.face === 'studio';
  const unread = showing ? 0 : tile.faceUnread || 0;
  const title = showing ? FLIP_TITLES.toTerm : FLIP_TITLES.toStudio;
  setBtnIcon(btn, showing ? 'terminal' : 'studio', title);
  btn.setAttribute('aria-pressed', showing ? 'true' : 'false');
  btn.classList.toggle('active', showing);
  btn.classList.toggle('cold', !session);
  btn.classList.toggle('badge', unread > 0);
  const place = textOf(summary && summary.place) || textOf(session && session.place);
  let tip = `${title}\n\nStudio · ${place} · ${session ? runLabel(runOf(session)) : 'closed'}`;
  if (unread > 0) tip += `\n${pluralErrors(unread)} since you last looked`;
  btn.title = tip;
  if (showing) paintFaceBar(tile);
};

// ---- switching faces

export const showFace = (tile, on) => {
  if (!tile || !tile.faceEl) return;
  tile.face = on ? 'studio' : 'term';
  tile.faceEl.hidden = !on;
};

export const flipTile = (tile, to) => {
  if (!tile || !tile.faceEl) return;
  const want = to === 'studio' || to === 'term' ? to : (tile.face === 'studio' ? 'term' : 'studio');
  if (want === 'studio') {
    const key = faceKeyFor(tile);
    // A popped-out tile keeps its note in view; its face waits for it to come back.
    if (!key || tile.popped) return;
    if (tile.faceKey && tile.faceKey !== key) disposeFace(tile);
    showFace(tile, true);
    if (!tile.faceTerm) buildFace(tile);
    tile.faceUnread = 0;
    // Looking at the errors answers them.
    setAttention(tile, false);
    fitFace(tile);
  } else {
    showFace(tile, false);
    focusTile(tile);
  }
  paintFlip(tile);
};

// ---- the face's view

const put = (tile, text) => {
  if (!tile.faceView || text === '') return;
  tile.faceView.write(text);
};

export const buildFace = (tile) => {
  if (!tile || !tile.faceEl || tile.faceTerm) return;
  tile.faceKey = faceKeyFor(tile);
  const bar = el('div', 'tile-face-bar');
  tile.faceName = el('span', 'tile-face-name');
  tile.faceRun = el('span', 'tile-face-run');
  tile.faceBtns = el('span', 'tile-face-btns');
  bar.append(svgIcon('studio'), tile.faceName, tile.faceRun, el('span', 'tile-face-gap'), tile.faceBtns);
  const host = el('div', 'tile-face-host');
  tile.faceEl.replaceChildren(bar, host);

  // Asked for first, so that the backlog crosses from the host while the view is being made.
  const backlog = askBacklog(tile.faceKey);
  const view = createTermView(host, settings().fontSize);
  tile.faceView = view;
  tile.faceTerm = view.term;
  tile.faceFit = view.fit;
  view.term.options.disableStdin = true;
  view.term.options.cursorBlink = false;
  put(tile, HIDE_CURSOR);
  host.addEventListener('contextmenu', (event) => {
    event.stopPropagation();
    showTermMenu(event, { term: tile.faceTerm }, null, [{ label: 'Clear this face', action: () => clearFace(tile) }]);
  });
  replayFace(tile, backlog);
  paintFaceBar(tile);
};

// Output cleared while the backlog was on its way: what the backlog held is gone.
const clearedInReplay = new WeakSet();

// Without a line count the host answers up to 5,000 lines; a failure counts as no answer. Sent at
// once, not from a later tick.
const askBacklog = (key) => pageApi().studioFace(key)
  .catch((error) => {
    debug('studio_face failed', error);
    return null;
  });

// `asked`: the backlog already asked for, when no output can have come between the asking and now.
export const replayFace = async (tile, asked) => {
  if (!tile || !tile.faceTerm || tile.faceReplayed) return;
  const term = tile.faceTerm;
  tile.faceReplayed = true;
  tile.faceReplaying = true;
  tile.facePending = [];
  clearedInReplay.delete(tile);
  const answer = await (asked || askBacklog(tile.faceKey));
  if (tile.faceTerm !== term) return;
  const reply = isObject(answer) ? answer : {};
  const lines = Array.isArray(reply.lines) ? reply.lines : [];
  const pending = tile.facePending || [];
  let text = '';
  if (!clearedInReplay.has(tile)) {
    if (reply.more === true) text += metaLine('… earlier output trimmed');
    if (lines.length) text += faceText(lines);
    else if (!pending.length) text += metaLine('Nothing from Studio yet.');
  }
  tile.faceReplaying = false;
  tile.facePending = [];
  clearedInReplay.delete(tile);
  put(tile, text + faceText(pending));
};

export const writeFace = (tile, lines) => {
  if (!tile || !tile.faceTerm) return;
  if (tile.faceReplaying) {
    for (const line of Array.isArray(lines) ? lines : []) tile.facePending.push(line);
    return;
  }
  put(tile, faceText(lines));
};

// A fit against a zero size garbles the terminal.
export const fitFace = (tile) => {
  if (!tile || !tile.faceTerm || !tile.faceFit || !tile.faceEl || tile.faceEl.hidden) return;
  if (!(tile.faceEl.clientWidth > 0) || !(tile.faceEl.clientHeight > 0)) return;
  try {
    tile.faceFit.fit();
  } catch {
    // Not on screen after all.
  }
};

export const paintFaceBar = (tile) => {
  if (!tile || !tile.faceName) return;
  const summary = faces.get(tile.faceKey);
  const session = studioSessionFor(tile);
  tile.faceName.textContent = textOf(summary && summary.place) || textOf(session && session.place) || 'Studio';
  const run = session ? runOf(session) : null;
  tile.faceRun.textContent = session ? runLabel(run) : 'closed';
  tile.faceRun.className = 'tile-face-run';
  if (!session) tile.faceRun.classList.add('cold');
  else if (run !== 'edit') tile.faceRun.classList.add('running');
  const control = (mode) => () => studioControl(tile, tile.studioEl, mode);
  const buttons = [];
  if (session && run === 'edit') {
    const caps = isObject(session.caps) ? session.caps : {};
    if (!has(caps, 'playModeFn') || caps.playModeFn === 'function') {
      buttons.push(tileButton('tile-face-btn', 'play', 'Play — with a character, as a player', control('play')));
    }
  } else if (session) {
    buttons.push(tileButton('tile-face-btn', 'pause', 'Pause', control('pause')));
    buttons.push(tileButton('tile-face-btn', 'close', 'Stop the test', control('stop')));
  }
  buttons.push(tileButton('tile-face-btn', 'clear', 'Clear this face', () => clearFace(tile)));
  tile.faceBtns.replaceChildren(...buttons);
};

export const clearFace = (tile) => {
  const key = tile && tile.faceKey;
  if (!key) return;
  pageApi().studioFaceClear(key).catch((error) => debug('studio_face_clear failed', error));
  faces.delete(key);
  const wipe = (one) => {
    if (!one.faceTerm) return;
    if (one.faceReplaying) {
      clearedInReplay.add(one);
      one.facePending = [];
    }
    put(one, CLEAR_SCREEN);
  };
  wipe(tile);
  put(tile, metaLine('Cleared.'));
  for (const other of allTiles()) {
    if (other !== tile && faceKeyFor(other) !== key && other.faceKey !== key) continue;
    other.faceUnread = 0;
    if (other !== tile) wipe(other);
    paintFlip(other);
  }
};

export const disposeFace = (tile) => {
  if (!tile) return;
  if (tile.faceTerm) {
    try {
      tile.faceTerm.dispose();
    } catch {
      // Already gone.
    }
  }
  tile.faceTerm = null;
  tile.faceFit = null;
  tile.faceView = null;
  tile.faceKey = null;
  tile.faceName = null;
  tile.faceRun = null;
  tile.faceBtns = null;
  tile.faceReplayed = false;
  tile.faceReplaying = false;
  tile.facePending = null;
  tile.faceUnread = 0;
  clearedInReplay.delete(tile);
  if (tile.faceEl) {
    tile.faceEl.replaceChildren();
    tile.faceEl.hidden = true;
  }
  tile.face = 'term';
};

// ---- the face as a tool sees it

const prefixOf = (rec) => {
  const kind = lineKind(rec);
  return has(FACE_PREFIX, kind) ? FACE_PREFIX[kind] : '';
};

export const readStudioFace = async (tile, opts) => {
  const key = faceKeyFor(tile);
  if (!key) throw new Error(NO_FACE);
  const asked = Math.round(Number(isObject(opts) ? opts.lines : undefined));
  const want = asked > 0 ? Math.min(asked, FACE_READ_LINES_MAX) : FACE_READ_LINES_DEFAULT;
  const answer = await pageApi().studioFace(key, want);
  const reply = isObject(answer) ? answer : null;
  const lines = reply && Array.isArray(reply.lines) ? reply.lines : [];
  let text = lines.map((rec) => prefixOf(rec) + messageOf(rec)).join('\n');
  let more = Boolean(reply && reply.more === true);
  if (text.length > FACE_READ_CHARS_MAX) {
    text = text.slice(-FACE_READ_CHARS_MAX);
    const cut = text.indexOf('\n');
    if (cut >= 0) text = text.slice(cut + 1);
    more = true;
  }
  return {
    face: 'studio',
    place: reply && isText(reply.place) ? reply.place : null,
    lines: text === '' ? 0 : text.split('\n').length,
    totalLines: reply && isNumber(reply.total) ? reply.total : 0,
    more,
    text,
  };
};

export const studioSummaryFor = (tile) => {
  const key = faceKeyFor(tile);
  const session = key ? studioSessionFor(tile) : null;
  const face = key ? faces.get(key) || null : null;
  // A project can be served with no place open.
  let rojo = null;
  const served = rojoFor(tile);
  if (served) rojo = { project: textOf(served.server.projectName), port: served.server.port, serving: true, connected: served.connected };
  else if (textOf(tile.rojoProject)) rojo = { project_file: tile.rojoProject, serving: false, connected: false };
  if (!session && !face && !rojo) return null;
  const summary = {
    place: textOf(face && face.place) || textOf(session && session.place) || textOf(studioFor(tile).link),
    plugin: Boolean(session),
  };
  if (rojo) summary.rojo = rojo;
  if (session) summary.run = runOf(session);
  if (face) {
    summary.output_lines = face.lines;
    summary.errors = face.errors;
  }
  if (tile.faceUnread > 0) summary.unread_errors = tile.faceUnread;
  return summary;
};

// Cumulative per face: a wait takes it as its baseline and wakes on a rise; only a clear lowers it.
export const studioErrorCount = (tile) => {
  const key = faceKeyFor(tile);
  if (!key) return null;
  const face = faces.get(key);
  return face ? face.errors : 0;
};

useStudioPainter({ tile: paintFlip });
useStudioActions({ flip: flipTile, paintFlip, fitFace, disposeFace });
useStudioReadings({ read: readStudioFace, summary: studioSummaryFor, errorCount: studioErrorCount });
