// The plugins' widgets in the window's chrome: the sidebar's dock and the top bar's plugin row,
// their order and the sidebar's fold, the host's plugin events turned into renders, patches and
// failure notes, and the catch-up from the plugin list when the page opens. The page never runs
// plugin code: it is handed trees and hands back actions.
import { svgIcon, el } from '../shared/elements.js';
import { isNumber, isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import {
  PATCH_OPTIONS, notePatchMedia, notePluginLog, noteTreeMedia, pluginAssetUrl, pluginRecord, pluginTileKey, pluginTileTrees, pluginUi, plugins,
  repaintPluginChip, repaintPluginManager, sendPluginAction, setPluginRecords,
} from './plugin-state.js';
import { usePluginTileCommands } from './commands.js';
import { paintPluginTile, pluginTileCommandList, pluginTilesFor, repaintPluginTiles } from './plugin-tiles.js';

const SLOT_IDS = Object.freeze({ 'sidebar.foot': 'pluginDock', topbar: 'pluginBar' });
export const PLUGIN_SLOT_NAMES = Object.freeze({ 'sidebar.foot': 'Sidebar', topbar: 'Top bar' });
export const FOLDED_TITLE = 'Unfold this widget';
export const OPEN_TITLE = 'Fold this widget down to one line';
export const STOPPED_DEFAULT = 'Plugins stopped.';

// Slot name → its container, looked up when asked so that the module loads before the page.
export const PLUGIN_SLOTS = Object.freeze({
  get 'sidebar.foot'() { return slotContainer('sidebar.foot'); },
  get topbar() { return slotContainer('topbar'); },
});
function slotContainer(slot) {
  const doc = globalThis.document;
  return Object.prototype.hasOwnProperty.call(SLOT_IDS, slot) && doc ? doc.getElementById(SLOT_IDS[slot]) : null;
}

// Plugin id → {view, host, container, slot} of every mounted slot widget.
export const pluginViews = new Map();

export const pluginView = (id) => (pluginViews.has(id) ? pluginViews.get(id).view : null);

// ---- order

// The sidebar's own custom actions sit in the dock above every widget.
const orderOf = (node) => {
  const given = node.dataset ? node.dataset.order : undefined;
  if (given !== undefined && given !== '') return Number(given) || 0;
  return node.classList && node.classList.contains('custom-actions') ? -1 : 0;
};
const idOf = (node) => textOf(node.dataset ? node.dataset.plugin : '');

export const restackSlot = (container) => {
  if (!container) return;
  const children = [...container.children];
  const sorted = children.slice().sort((a, b) => (orderOf(a) - orderOf(b)) || idOf(a).localeCompare(idOf(b)));
  // Moving an element takes the focus out of it: only an order that changed is written.
  if (sorted.some((node, at) => node !== children[at])) for (const node of sorted) container.append(node);
  container.classList.toggle('has-plugins', [...container.children].some((node) => !node.hidden));
  repaintPluginChip();
};

// ---- folding (sidebar widgets only)

const isFolded = (id) => {
  const entry = pluginViews.get(id);
  const record = pluginRecord(id);
  return Boolean(entry && entry.slot === 'sidebar.foot' && record && record.collapsed === true);
};

export const paintPluginFold = (id) => {
  const entry = pluginViews.get(id);
  if (!entry) return;
  const folded = isFolded(id);
  entry.host.classList.toggle('is-folded', folded);
  const caret = entry.host.querySelector('.pw-fold');
  if (!caret) return;
  caret.setAttribute('aria-expanded', folded ? 'false' : 'true');
  caret.title = folded ? FOLDED_TITLE : OPEN_TITLE;
  caret.setAttribute('aria-label', caret.title);
};

export const togglePluginFold = (id) => {
  const record = pluginRecord(id);
  if (!record) return;
  record.collapsed = record.collapsed !== true;
  paintPluginFold(id);
  const api = pageApi();
  if (!api) return;
  api.pluginCollapsed(id, record.collapsed).then((reply) => {
    if (isObject(reply)) setPluginRecords(reply.plugins);
  }, (error) => {
    console.error('[plugins] could not remember the fold:', error);
  }).then(() => paintPluginFold(id));
};

// Controls keep their own clicks on a folded line; anywhere else the line unfolds.
const OWN_CLICKS = 'button, input, select, textarea, a, video, audio';

export const foldControl = (id, host, mount) => {
  const caret = el('button', 'pw-fold');
  caret.type = 'button';
  caret.append(svgIcon('chevron'));
  caret.addEventListener('click', (event) => {
    event.stopPropagation();
    togglePluginFold(id);
  });
  mount.addEventListener('click', (event) => {
    if (!host.classList.contains('is-folded')) return;
    const target = event.target;
    if (target && typeof target.closest === 'function' && target.closest(OWN_CLICKS)) return;
    togglePluginFold(id);
  });
  return caret;
};

// ---- mounting

export const unmountPlugin = (id) => {
  const entry = pluginViews.get(id);
  if (!entry) return;
  pluginViews.delete(id);
  entry.view.destroy();
  entry.host.remove();
  restackSlot(entry.container);
};

export const mountPlugin = ({ id, slot, order, onAction }) => {
  const container = slotContainer(slot);
  const library = pluginUi();
  if (!container || !isText(id) || !id) return null;
  unmountPlugin(id);
  if (!library) {
    console.error(`[plugins] the widget renderer is not in this page, so ${id} draws nothing`);
    return null;
  }
  const host = el('div', 'pw-slot');
  host.dataset.plugin = id;
  host.dataset.order = String(isNumber(order) ? order : 0);
  const mount = el('div', 'pw-mount');
  if (slot === 'sidebar.foot') host.append(foldControl(id, host, mount));
  host.append(mount);
  container.append(host);
  restackSlot(container);
  const view = library.mount(mount, { onAction, assetUrl: pluginAssetUrl, tile: false });
  pluginViews.set(id, { view, host, container, slot });
  paintPluginFold(id);
  return view;
};

// A plugin moved to the other slot gets a new host there.
export const ensurePluginView = (id, slot, order) => {
  const entry = pluginViews.get(id);
  if (entry && (!slot || entry.slot === slot)) return entry.view;
  if (!slot) return null;
  return mountPlugin({ id, slot, order, onAction: (action) => sendPluginAction(id, action) });
};

// ---- the host's events

const shown = (view, done) => {
  if (view && done && done.ok === false) view.setFailed(done.error);
};

const patchList = (patches) => (Array.isArray(patches) ? patches : [patches]);

const onMounted = (id, payload) => {
  const view = ensurePluginView(id, textOf(payload.slot) || 'topbar', payload.order);
  if (view) view.setFailed(null);
  // Trees drawn by a run that no longer exists.
  for (const key of [...pluginTileTrees.keys()]) if (key.startsWith(`${id}\n`)) pluginTileTrees.delete(key);
  for (const tile of pluginTilesFor(id)) if (tile.pluginView) tile.pluginView.setFailed(null);
  const record = pluginRecord(id);
  if (record) {
    record.error = null;
    record.loaded = true;
  }
  repaintPluginTiles(id);
  repaintPluginManager();
};

const onRender = (id, payload) => {
  if (isText(payload.tile)) {
    if (payload.tree === undefined || payload.tree === null) return;
    noteTreeMedia(pluginTileKey(id, payload.tile), payload.tree);
    pluginTileTrees.set(pluginTileKey(id, payload.tile), payload.tree);
    for (const tile of pluginTilesFor(id, payload.tile)) paintPluginTile(tile);
    return;
  }
  noteTreeMedia(pluginTileKey(id, ''), payload.tree);
  const view = pluginView(id);
  if (view) shown(view, view.render(payload.tree));
};

const onPatch = (id, payload) => {
  const patches = patchList(payload.patches);
  notePatchMedia(pluginTileKey(id, isText(payload.tile) ? payload.tile : ''), patches);
  if (isText(payload.tile)) {
    const held = pluginTileTrees.get(pluginTileKey(id, payload.tile));
    const library = pluginUi();
    // Tiles opened later start from the current state.
    if (held !== undefined && library) for (const patch of patches) library.applyPatch(held, patch, PATCH_OPTIONS);
    for (const tile of pluginTilesFor(id, payload.tile)) {
      if (tile.pluginView) shown(tile.pluginView, tile.pluginView.patch(patches));
    }
    return;
  }
  const view = pluginView(id);
  if (view) shown(view, view.patch(patches));
};

const onFailed = (id, payload) => {
  const error = textOf(payload.error);
  const view = pluginView(id);
  if (view) view.setFailed(error);
  const record = pluginRecord(id);
  if (record) record.error = error;
  repaintPluginTiles(id);
  notePluginLog(id, error, true);
  repaintPluginManager();
};

const onSupervisor = (payload) => {
  const alive = payload.alive === true;
  const why = textOf(payload.why) || null;
  notePluginLog('plugins', alive ? 'the plugin host is running' : why || 'the plugin host stopped', !alive);
  plugins.stopped = null;
  plugins.hostError = alive ? null : why;
  if (!alive) {
    const sentence = why || STOPPED_DEFAULT;
    for (const { view } of pluginViews.values()) view.setFailed(sentence);
    plugins.stopped = sentence;
  }
  repaintPluginTiles(null);
};

export const onPluginEvent = (payload) => {
  if (!isObject(payload)) return;
  const id = textOf(payload.pluginId);
  switch (payload.type) {
    case 'mounted':
      if (id) onMounted(id, payload);
      break;
    case 'unmounted':
      if (!id) break;
      unmountPlugin(id);
      if (pluginRecord(id)) pluginRecord(id).loaded = false;
      repaintPluginTiles(id);
      repaintPluginManager();
      break;
    case 'render':
      if (id) onRender(id, payload);
      break;
    case 'patch':
      if (id) onPatch(id, payload);
      break;
    case 'failed':
      if (id) onFailed(id, payload);
      break;
    case 'log':
      console.log(`[plugin ${id}] ${textOf(payload.message)}`);
      notePluginLog(id, textOf(payload.message), false);
      break;
    case 'supervisor':
      onSupervisor(payload);
      break;
    default:
      break;
  }
};

// ---- start-up

const catchUp = (views) => {
  for (const [id, state] of Object.entries(isObject(views) ? views : {})) {
    if (!isObject(state)) continue;
    // A plugin may have drawn into a tile and never into its slot.
    for (const [tileId, tree] of Object.entries(isObject(state.tiles) ? state.tiles : {})) {
      if (tree === null || tree === undefined) continue;
      noteTreeMedia(pluginTileKey(id, tileId), tree);
      pluginTileTrees.set(pluginTileKey(id, tileId), tree);
    }
    if (state.tree !== null && state.tree !== undefined) noteTreeMedia(pluginTileKey(id, ''), state.tree);
    const view = ensurePluginView(id, textOf(state.slot), state.order);
    if (!view) continue;
    if (state.tree !== null && state.tree !== undefined) shown(view, view.render(state.tree));
    if (textOf(state.failed)) view.setFailed(state.failed);
  }
};

export const wirePlugins = async () => {
  const api = pageApi();
  if (!api) return;
  // First, so that nothing drawn while the list is on its way is lost.
  api.onPluginEvent(onPluginEvent);
  usePluginTileCommands(pluginTileCommandList);
  let list;
  try {
    list = await api.pluginList();
  } catch (error) {
    console.error('[plugins] could not read the plugin list:', error);
    return;
  }
  if (!isObject(list)) {
    console.debug('[plugins] the plugin list came back empty-handed:', list);
    return;
  }
  setPluginRecords(list.plugins);
  plugins.listed = true;
  plugins.userDir = isText(list.userDir) ? list.userDir : null;
  plugins.hostError = isText(list.hostError) ? list.hostError : null;
  repaintPluginChip();
  catchUp(list.views);
  for (const id of pluginViews.keys()) paintPluginFold(id);
  // Tiles restored from the saved workspace were built before the list came.
  repaintPluginTiles(null);
};
