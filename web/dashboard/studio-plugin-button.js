// The sidebar footer's Studio plugin button and its menu. Two questions are kept apart because
// their repairs differ: whether the file on disk is the one this build writes (rewritten from
// here), and whether the Studios running now loaded it (only restarting Studio helps that).
import { el } from '../shared/elements.js';
import { failureText, isObject, isText, textOf } from '../shared/helpers.js';
import { openCtxMenu } from '../shared/menus.js';
import { pageApi } from '../shared/page-api.js';
import { footMenuPlace, wireFootButton } from './hooks-menu.js';
import { notAvailable } from './projects.js';
import { openPluginManager } from './plugin-state.js';
import { reading, setStatus } from './state.js';
import {
  paintStudios,
  runLabel,
  setStudioLive,
  setStudioPlaces,
  studioLive,
  useStudioPainter,
} from './studio-state.js';
import { ui } from './ui.js';
import { menuBox, menuItem, menuRule } from './workspaces.js';

export const PLUGIN_STATES = Object.freeze(['on', 'cold', 'off', 'stale', 'restart', 'bad']);
export const PLUGIN_MENU_MIN_WIDTH = 260;

export const PLUGIN_TITLE = Object.freeze({
  on: 'Roblox Studio is connected to Corvanta. Click for options.',
  cold: 'The plugin is installed, but no Studio has connected. Open a place, or click for details.',
  off: 'Install the Corvanta plugin into Roblox Studio so a tile can drive the place it belongs to.',
  stale: 'The installed plugin is not the one this build of Corvanta ships. Click to update it.',
  restart: 'The plugin file is up to date. Studio is still running the copy it loaded at startup — restart it to pick the new one up.',
  bad: 'Corvanta could not read the Roblox plugins folder. Click for details.',
});

const RESTART_NOTE = 'The file on disk is the current one, and nothing here needs writing. ';
const COLD_NOTE = 'Installed, and waiting. Studio only reads this folder as it starts — a Studio that was already open when the plugin was installed will not have it until it is restarted.';
const STALE_LIVE_TAIL = ' and will keep working. The file on disk has since changed — rewriting it and restarting Studio picks the change up.';
const STALE_NOTES = [
  'The plugin in your Studio folder was written by a different build, or with a key this Corvanta no longer uses. It will not connect until it is rewritten.',
  'Rewriting it needs Studio restarted afterwards — a running Studio keeps the copy it loaded at startup.',
];
const OFF_NOTE = 'Writes a plugin into your Roblox plugins folder, with the key it needs to talk to this Corvanta.';
const OFF_RESTART_NOTE = 'Studio reads this folder only as it starts, so any Studio already open needs restarting afterwards.';
const NO_FOLDER_NOTE = 'The plugins folder does not exist yet — installing creates it.';

const hasError = (status) => isObject(status) && status.error !== undefined && status.error !== null;
const liveSessions = () => studioLive().filter(isObject);

export const pluginStatus = () => reading('status').studioPlugin;

// ---- state and label

export const pluginState = (status, sessions = []) => {
  if (!isObject(status)) return 'off';
  if (hasError(status)) return 'bad';
  if (status.installed !== true) return 'off';
  if (status.current !== true) return 'stale';
  const build = textOf(status.build);
  if (build && sessions.some((session) => textOf(session.build) !== '' && session.build !== build)) return 'restart';
  return sessions.length ? 'on' : 'cold';
};

const connectedLabel = (count) => (count === 1 ? 'Studio connected' : `${count} Studios connected`);

export const pluginLabel = (state, sessions = []) => {
  const count = sessions.length;
  switch (state) {
    case 'on': return connectedLabel(count);
    case 'cold': return 'Studio plugin installed';
    case 'stale': return count ? `${connectedLabel(count)} · update ready` : 'Studio plugin out of date';
    case 'restart': return `${connectedLabel(count)} · restart to update`;
    case 'bad': return 'Studio plugins folder unreadable';
    default: return 'Install the Studio plugin';
  }
};

export const stillOnOldCopy = (count) => (count === 1
  ? 'The Studio open now is still running the copy it loaded at startup'
  : 'The Studios open now are still running the copy they loaded at startup');

// Only on a machine that has Studio wired up: installed, or a folder that could not be read.
export const studioWired = (status) => isObject(status) && status.supported !== false
  && (status.installed === true || hasError(status));

// ---- painting

const pluginButton = () => ui.pluginBtn || null;

export const paintPlugin = () => {
  const button = pluginButton();
  if (!button) return;
  const status = pluginStatus();
  if (!studioWired(status)) {
    button.hidden = true;
    return;
  }
  const sessions = liveSessions();
  const state = pluginState(status, sessions);
  for (const name of PLUGIN_STATES) button.classList.remove(name);
  button.classList.add(state);
  button.title = PLUGIN_TITLE[state];
  if (ui.pluginLabel) ui.pluginLabel.textContent = pluginLabel(state, sessions);
  button.hidden = false;
};

// The chips' repaint, which every "studio:sessions" ends in, repaints the button too.
useStudioPainter({ after: paintPlugin });

export const refreshPlugin = async () => {
  let status;
  try {
    status = await pageApi().studioPluginStatus();
    const before = studioLive();
    const sessions = await pageApi().studioSessions();
    const places = await pageApi().studioPlaces();
    // An event that came in meanwhile is newer than this reading.
    if (Array.isArray(sessions) && studioLive() === before) setStudioLive(sessions);
    if (Array.isArray(places)) setStudioPlaces(places);
  } catch (error) {
    status = { error: failureText(error) };
  }
  setStatus('studioPlugin', status);
  paintStudios();
  paintPlugin();
  return status;
};

// ---- the menu

// `kind`: "installed", "updated" or "removed".
export const pluginDone = (kind, count) => {
  if (kind === 'removed') {
    return count ? 'Removed. Studio keeps running the copy it already loaded, and will go on working until it is closed.'
      : 'Removed from your plugins folder.';
  }
  const head = kind === 'installed' ? 'Installed.' : 'Plugin updated.';
  return count ? `${head} ${stillOnOldCopy(count)} — restart Studio to pick this up.`
    : `${head} Studio reads its plugins folder as it starts, so the next place you open has it.`;
};

const sessionNote = (session) => `${textOf(session.place) || 'a place with no name'} — ${runLabel(session.run)}`;

// What the menu says and offers: notes [{text, bad, done, line}], the folder, and the items.
export const pluginMenuModel = (status, sessions, notice) => {
  const s = isObject(status) ? status : {};
  const state = pluginState(status, sessions);
  const count = sessions.length;
  const notes = [];
  if (notice) notes.push(notice.bad ? { text: notice.text, bad: true } : { text: notice.text, done: true });
  if (!(notice && notice.bad)) {
    const sessionNotes = () => sessions.forEach((session) => notes.push({ text: sessionNote(session) }));
    if (hasError(s)) notes.push({ text: failureText(s.error), bad: true });
    else if (state === 'on') sessionNotes();
    else if (state === 'restart') {
      sessionNotes();
      if (!notice) notes.push({ text: `${RESTART_NOTE}${stillOnOldCopy(count)} and will keep working — restarting Studio is what picks the new one up.` });
    } else if (state === 'cold') {
      if (!notice) notes.push({ text: COLD_NOTE });
    } else if (state === 'stale' && count) {
      sessionNotes();
      notes.push({ text: `${stillOnOldCopy(count)}${STALE_LIVE_TAIL}` });
    } else if (state === 'stale') {
      for (const text of STALE_NOTES) notes.push({ text });
    } else if (state === 'off') {
      notes.push({ text: OFF_NOTE });
      if (!notice) notes.push({ text: OFF_RESTART_NOTE });
    }
  }
  if (!hasError(s) && s.supported === true && s.dirExists === false && s.installed !== true) notes.push({ text: NO_FOLDER_NOTE });
  const dir = isText(s.dir) ? s.dir : '';
  let install;
  if (state === 'off') install = { label: 'Install for Roblox Studio', done: 'installed' };
  else if (state === 'stale') install = { label: 'Update the installed plugin', done: 'updated' };
  else install = { label: 'Reinstall', done: 'updated' };
  return { state, notes, dir, install };
};

// At least PLUGIN_MENU_MIN_WIDTH wide, above the button, or below it when there is no room above.
export const pluginMenuPlace = (anchor, width, height, viewWidth, viewHeight) =>
  footMenuPlace(anchor, Math.max(width, PLUGIN_MENU_MIN_WIDTH), height, viewWidth, viewHeight);

// `notice`: {text, bad} from the command that just ran. Plugin errors, place names and paths are
// outside text, so everything here is set as text.
export const showPluginMenu = (anchor, notice = null) => {
  const model = pluginMenuModel(pluginStatus(), liveSessions(), notice);
  const menu = menuBox('plugin-menu', 'Roblox Studio plugin');
  for (const note of model.notes) {
    let className = 'ctx-note';
    if (note.bad) className += ' bad';
    if (note.done) className += ' done';
    menu.append(el('div', className, note.text));
  }
  if (model.dir) menu.append(el('div', 'ctx-note ctx-note-line', model.dir));
  menuRule(menu);
  const { install } = model;
  menuItem(menu, install.label, () => { runPlugin('studioPluginInstall', install.done); });
  if (model.dir) {
    menuItem(menu, 'Open the plugins folder', () => {
      Promise.resolve()
        .then(() => pageApi().openFolder(model.dir))
        .catch((error) => notAvailable(failureText(error)));
    });
  }
  menuItem(menu, 'Manage in the Marketplace…', () => openPluginManager('roblox'));
  return openCtxMenu(menu, (width, height) => {
    const box = anchor && typeof anchor.getBoundingClientRect === 'function'
      ? anchor.getBoundingClientRect()
      : { left: 0, top: 0, bottom: 0 };
    return pluginMenuPlace(box, width, height, globalThis.innerWidth, globalThis.innerHeight);
  });
};

// `method`: the page API's studioPluginInstall or studioPluginUninstall; `done`: the done text's kind.
export const runPlugin = async (method, done) => {
  const button = pluginButton();
  if (button) button.classList.add('busy');
  let reply;
  try {
    reply = await pageApi()[method]();
  } catch (error) {
    reply = { ok: false, error: failureText(error) };
  }
  try {
    if (isObject(reply) && isObject(reply.status)) setStatus('studioPlugin', reply.status);
    else await refreshPlugin();
  } finally {
    if (button) button.classList.remove('busy');
  }
  paintPlugin();
  const failed = !isObject(reply) || reply.ok !== true;
  const notice = failed
    ? { text: (hasError(reply) && failureText(reply.error)) || 'the Studio plugin command did not answer', bad: true }
    : { text: pluginDone(done, liveSessions().length), bad: false };
  showPluginMenu(pluginButton(), notice);
  return reply;
};

// The file can have been removed by hand, and Studio can have come or gone since the last look.
export const wirePluginButton = () => wireFootButton(pluginButton(), 'studio', {
  paint: paintPlugin, refresh: refreshPlugin, show: (button) => showPluginMenu(button),
});
