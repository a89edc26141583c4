// The entry module of a popped-out terminal window: one of the dashboard's sessions shown on its
// own. The shell keeps running in the host; this window only attaches to it, and docking hands it
// back to the grid.
import { attachSession, attaching, takeSessionData } from '../shared/attach.js';
import { copySelection, pasteInto } from '../shared/clipboard.js';
import { el, setBtnIcon, typeChip } from '../shared/elements.js';
import { termDiscard } from '../shared/flow.js';
import { debug, failureDetail, isNumber, isObject, isText, textOf } from '../shared/helpers.js';
import { termKeyHandler } from '../shared/keys.js';
import { showTermMenu } from '../shared/menus.js';
import { installPageApi } from '../shared/page-api.js';
import { inlineRename } from '../shared/rename.js';
import { clampFontSize, createTermView, FONT_DEFAULT } from '../shared/term-view.js';
import { startTheme } from '../shared/theme.js';
import { answerViewAsk, runViewCmd } from '../shared/view-requests.js';
import { wireDrops } from './drops.js';
import { fadeButton, pinButton, wheelLevel } from './fade.js';
import { autoLabelOf, labelOf, namesOf } from './names.js';

export const BELL_COALESCE_MS = 1500;

// The shape the shared key handler and menus expect of a grid tile.
const tile = { id: null, term: null, fit: null, view: null, exited: false, held: null };
const state = {
  info: null,
  fontSize: FONT_DEFAULT,
  copyOnSelect: true,
  ready: false,
  restarting: false,
  pinned: false,
  opacity: 1,
  fadeLevel: 0.75,
  bellAt: -Infinity,
};

// For the page's tests: what this window holds now.
export const popoutState = () => ({ ...state, sessionId: tile.id, exited: tile.exited });

let api = null;
const byId = (id) => document.getElementById(id);
const token = () => api.popoutToken;

// ---- names and buttons

const paintNames = () => {
  const names = namesOf(state.info);
  byId('name').textContent = names.name;
  byId('name').title = names.nameTitle;
  byId('sub').textContent = names.sub;
  byId('sub').title = names.subTitle;
  document.title = names.windowTitle;
};

const startRename = () => {
  const name = byId('name');
  if (!state.info || !name.isConnected) return;
  inlineRename(name, textOf(state.info.customTitle), (text) => {
    // The window changes its name when the host says it was renamed, whoever asked.
    api.popoutRename(token(), text).catch((error) => debug('popout_rename failed', error));
  }, { placeholder: autoLabelOf(state.info), className: 'tile-rename' });
};

const paintToggle = (button, { icon, title, active }) => {
  setBtnIcon(button, icon, title);
  button.classList.toggle('active', active);
  button.setAttribute('aria-pressed', active ? 'true' : 'false');
};

const paintPin = () => paintToggle(byId('pinBtn'), pinButton(state.pinned));
const paintFade = () => paintToggle(byId('fadeBtn'), fadeButton(state.opacity, state.fadeLevel));

const onClick = (id, action) => byId(id).addEventListener('click', (event) => {
  if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
  action();
});

// ---- fading and pinning

// A wheel turned fast steps on from the level last asked for, not from an answer still on its way.
let asked = { seq: 0, level: null };

const setLevel = async (level) => {
  const seq = asked.seq + 1;
  asked = { seq, level };
  try {
    const applied = await api.popoutOpacity(level);
    if (isNumber(applied)) state.opacity = applied;
  } catch (error) {
    debug('popout_opacity failed', error);
  }
  if (asked.seq === seq) asked = { seq, level: null };
  paintFade();
};

const toggleFade = async () => {
  if (state.opacity < 1) return setLevel(1);
  // The level may have changed in the settings since this window opened.
  try {
    const settings = await api.getSettings();
    if (isObject(settings) && isNumber(settings.opacity)) state.fadeLevel = settings.opacity;
  } catch (error) {
    debug('the settings were not read', error);
  }
  return setLevel(state.fadeLevel);
};

const togglePin = async () => {
  try {
    state.pinned = (await api.popoutPin(!state.pinned)) === true;
  } catch (error) {
    debug('popout_pin failed', error);
  }
  paintPin();
};

// ---- the terminal

const fit = () => {
  if (!tile.term || !tile.fit || attaching(tile)) return;
  try {
    tile.fit.fit();
  } catch {
    return;
  }
  if (tile.id && !tile.exited) api.resizeTerminal(tile.id, tile.term.cols, tile.term.rows);
};

const focusTerm = () => { if (tile.term) tile.term.focus(); };

const markExited = (code) => {
  tile.exited = true;
  byId('tile').classList.add('exited');
  byId('exitMsg').textContent = isNumber(code) ? `process exited (${code})` : 'process exited';
};

const clearExited = () => {
  tile.exited = false;
  byId('tile').classList.remove('exited');
};

const setFontSize = (size) => {
  state.fontSize = clampFontSize(size);
  if (tile.term) tile.term.options.fontSize = state.fontSize;
  fit();
};

// Ctrl with =/+, -/_ and 0 sizes this window's font only; taken before the terminal sees the key.
const fontKey = (event) => {
  if (!event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
  const steps = { '=': 1, '+': 1, '-': -1, _: -1 };
  if (event.key === '0') setFontSize(FONT_DEFAULT);
  else if (steps[event.key]) setFontSize(state.fontSize + steps[event.key]);
  else return;
  event.preventDefault();
  event.stopPropagation();
};

const ringBell = () => {
  const now = Date.now();
  if (document.hasFocus() || now - state.bellAt < BELL_COALESCE_MS) return;
  state.bellAt = now;
  const group = textOf(state.info.group);
  api.notify({ title: labelOf(state.info), body: `${group ? `${group}  ·  ` : ''}waiting on you`, tag: state.info.instId })
    .catch((error) => debug('notify_show failed', error));
};

const makeView = () => {
  const view = createTermView(byId('host'), state.fontSize);
  Object.assign(tile, { view, term: view.term, fit: view.fit });
  view.term.attachCustomKeyEventHandler((event) => termKeyHandler(event, tile));
  view.term.onData((data) => {
    if (tile.id && !tile.exited) api.writeTerminal(tile.id, data);
  });
  view.term.onBell(ringBell);
  // What this view drew is acknowledged, so the host keeps reading a session it shows.
  view.onDrawn((count) => { if (tile.id) api.ackTerminal(tile.id, count); });
  const host = byId('host');
  host.addEventListener('contextmenu', (event) => showTermMenu(event, tile, focusTerm));
  host.addEventListener('mousedown', (event) => {
    if (event.button !== 1) return;
    event.preventDefault();
    pasteInto(tile.term);
  });
  host.addEventListener('auxclick', (event) => { if (event.button === 1) event.preventDefault(); });
  host.addEventListener('mouseup', (event) => {
    if (event.button === 0 && state.copyOnSelect && tile.term.hasSelection()) copySelection(tile.term);
  });
  if (typeof ResizeObserver === 'function') new ResizeObserver(() => fit()).observe(host.parentNode || host);
  window.addEventListener('resize', () => fit());
  window.addEventListener('focus', focusTerm);
};

const restart = async () => {
  if (!state.ready || state.restarting) return;
  state.restarting = true;
  try {
    const old = tile.id;
    tile.id = null;
    if (old) await api.killTerminal(old).catch((error) => debug(`${old} was not ended`, error));
    clearExited();
    termDiscard(tile.term);
    tile.term.reset();
    fit();
    const cols = tile.term.cols > 0 ? tile.term.cols : 80;
    const rows = tile.term.rows > 0 ? tile.term.rows : 24;
    const info = state.info;
    // The tile's own folder (a worktree it is pinned to) is where its shell runs; the project is its root.
    const cwd = textOf(info.cwd) || textOf(info.projectPath);
    const answer = await api.createTerminal(cwd, cols, rows, info.account || null, textOf(info.projectPath));
    if (!isObject(answer) || !isText(answer.id) || !answer.id) throw new Error('the host gave no session');
    tile.id = answer.id;
    info.sessionId = answer.id;
    api.popoutSession(answer.id);
    fit();
    focusTerm();
  } catch (error) {
    markExited(null);
    byId('exitMsg').textContent = `The shell could not start: ${failureDetail(error)}`;
  } finally {
    state.restarting = false;
  }
};

// ---- events from the host

const wireEvents = () => {
  api.onTermData((payload) => {
    if (!isObject(payload) || !isText(payload.data)) return;
    if (payload.id === tile.id && tile.id) takeSessionData(tile, payload.data);
    // Output of a session this window no longer shows is not waited for.
    else if (isText(payload.id) && payload.data.length) api.ackTerminal(payload.id, payload.data.length);
  });
  api.onTermExit((payload) => {
    if (isObject(payload) && payload.id === tile.id && tile.id) markExited(payload.exitCode);
  });
  const shown = (payload) => (isObject(payload) && tile.id && payload.id === tile.id ? tile : null);
  api.onViewCmd((payload) => runViewCmd(shown(payload), payload));
  api.onViewAsk((payload) => answerViewAsk(shown(payload), payload));
  api.onPopoutRenamed((payload) => {
    if (!isObject(payload) || payload.token !== token() || !state.info) return;
    state.info.customTitle = textOf(payload.title);
    paintNames();
  });
  // Addressed to this window alone, so it carries no token.
  api.onPopoutOpacity((payload) => {
    if (!isObject(payload) || !isNumber(payload.opacity)) return;
    state.opacity = payload.opacity;
    paintFade();
  });
  api.onMenuCopy(() => { if (tile.term) copySelection(tile.term); });
  api.onMenuPaste(() => { if (tile.term) pasteInto(tile.term); });
  api.onNotifyActivate(focusTerm);
};

// ---- start

const paintHead = () => {
  const chip = typeChip(state.info.type);
  chip.id = 'chip';
  chip.classList.add('tile-chip');
  byId('chip').replaceWith(chip);
  byId('title').addEventListener('dblclick', (event) => {
    event.stopPropagation();
    startRename();
  });
  paintNames();
  setBtnIcon(byId('clearBtn'), 'clear', 'Clear screen');
  setBtnIcon(byId('restartBtn'), 'restart', 'Restart shell');
  setBtnIcon(byId('dockBtn'), 'dock', 'Put this terminal back in Corvanta (the shell keeps running)');
  setBtnIcon(byId('closeBtn'), 'close', 'Close terminal — ends the shell running in it');
  paintPin();
  paintFade();
  onClick('clearBtn', () => { if (tile.term) tile.term.clear(); });
  onClick('restartBtn', restart);
  onClick('pinBtn', togglePin);
  onClick('fadeBtn', toggleFade);
  onClick('dockBtn', () => api.popoutDock().catch((error) => debug('popout_dock failed', error)));
  onClick('closeBtn', () => api.popoutKill().catch((error) => debug('popout_kill failed', error)));
  onClick('exitRestart', restart);
  byId('fadeBtn').addEventListener('wheel', (event) => {
    event.preventDefault();
    setLevel(wheelLevel(asked.level === null ? state.opacity : asked.level, event.deltaY));
  }, { passive: false });
};

const readSettings = async () => {
  try {
    const settings = await api.getSettings();
    return isObject(settings) ? settings : {};
  } catch (error) {
    debug('the settings were not read', error);
    return {};
  }
};

const begin = async () => {
  let info = null;
  try {
    info = await api.popoutInfo(token());
  } catch (error) {
    debug('popout_info failed', error);
  }
  if (!isObject(info)) {
    document.body.append(el('div', 'pop-error', 'This terminal is no longer available.'));
    return;
  }
  state.info = info;
  const settings = await readSettings();
  state.fontSize = clampFontSize(isNumber(info.fontSize) ? info.fontSize : settings.fontSize);
  state.copyOnSelect = settings.copyOnSelect !== false;
  state.pinned = Boolean(info.pinned);
  state.opacity = isNumber(info.opacity) ? info.opacity : 1;
  if (isNumber(settings.opacity)) state.fadeLevel = settings.opacity;
  paintHead();
  makeView();
  wireDrops(byId('tile'), {
    live: () => Boolean(tile.id) && !tile.exited,
    type: (text) => {
      api.writeTerminal(tile.id, text);
      focusTerm();
    },
  });
  document.addEventListener('keydown', fontKey, true);
  tile.id = isText(info.sessionId) && info.sessionId ? info.sessionId : null;
  wireEvents();

  const answer = tile.id ? await attachSession(tile, { fit }) : null;
  if (!answer) {
    markExited(null);
  } else if (answer.exited === true) {
    markExited(answer.exitCode);
  }
  focusTerm();
  state.ready = true;
};

const start = async () => {
  api = installPageApi();
  startTheme();
  const root = document.documentElement;
  root.dataset.popout = api.popoutToken || '';
  try {
    await begin();
  } catch (error) {
    console.error('corvanta: the popout did not start', error);
  } finally {
    root.dataset.ready = 'true';
  }
};

start();
