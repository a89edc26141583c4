// What the page knows of the plugins: the host's list, the trees drawn into tile surfaces, the
// open plugin tiles, why the plugin host is down, and the address a widget's media loads from.
// The widget slots and the plugin tiles both read it; neither owns it.
import { ICONS } from '../shared/elements.js';
import { has, isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { notAvailable } from './projects.js';
// Publishes CorvantaPluginUI, the widget renderer, on the page.
import '../plugin-ui.js';

export const plugins = {
  // The host's plugin list items, replaced whole by every answer that carries them.
  records: [],
  // Whether the list has arrived at all: an empty list then means no plugin is installed.
  listed: false,
  // Why the plugin host is down, as the tiles say it; null while it is up.
  stopped: null,
  hostError: null,
  userDir: null,
};

// The last tree drawn into each tile surface, whether or not such a tile is open.
export const pluginTileTrees = new Map();
export const pluginTiles = new Set();
export const pluginTileKey = (pluginId, tileId) => `${pluginId}\n${tileId}`;

export const pluginRecord = (id) => plugins.records.find((record) => isObject(record) && record.id === id) || null;

export const setPluginRecords = (list) => {
  if (!Array.isArray(list)) return false;
  plugins.records = list.filter(isObject);
  return true;
};

export const hasIcon = (name) => isText(name) && has(ICONS, name);
export const PATCH_OPTIONS = Object.freeze({ icons: hasIcon });

export const pluginUi = () => {
  const library = globalThis.CorvantaPluginUI;
  return library && typeof library.mount === 'function' ? library : null;
};

// The Marketplace draws its list, chip and per-plugin log when it is in the page; until then
// its buttons say it is not there.
const manager = { open: null, repaint: null, repaintChip: null, note: null };
export const usePluginManager = (hooks) => Object.assign(manager, hooks);
const MANAGER_MISSING = 'The Marketplace is not available yet';
export const openPluginManager = (category = '') => {
  if (typeof manager.open === 'function') manager.open(category);
  else notAvailable(MANAGER_MISSING);
};
export const repaintPluginManager = () => { if (typeof manager.repaint === 'function') manager.repaint(); };
export const repaintPluginChip = () => { if (typeof manager.repaintChip === 'function') manager.repaintChip(); };
export const notePluginLog = (id, text, failed) => {
  if (typeof manager.note === 'function') manager.note(id, text, failed === true);
};

// ---- media addresses

const HANDLE = /^[A-Za-z0-9_-]{1,128}$/;
const ENDPOINT = /^(http:\/\/127\.0\.0\.1:\d+)\/([0-9a-f]+)$/;
const STREAMED_KINDS = new Set(['video', 'audio']);

const shellLibrary = () => {
  const host = globalThis.__CORVANTA__;
  return host && typeof host.pluginAssetUrl === 'function' ? host : null;
};

// A view asks for a handle's address without saying what plays it, so the handles that video and
// audio nodes carry are noted from every tree and patch on their way to the views. Handles are
// made fresh for every file or content and never name a picture and a video both.
const streamed = new Set();
// Surface key → (node id → kind) of the last tree drawn there, to place a patched handle.
const surfaceKinds = new Map();
const NODES_WALKED = 4096;

export const noteTreeMedia = (surface, tree) => {
  const kinds = new Map();
  const pending = [tree];
  for (let walked = 0; pending.length && walked < NODES_WALKED; walked++) {
    const node = pending.pop();
    if (!isObject(node)) continue;
    if (isText(node.id)) kinds.set(node.id, node.kind);
    if (STREAMED_KINDS.has(node.kind) && isText(node.asset) && HANDLE.test(node.asset)) streamed.add(node.asset);
    if (Array.isArray(node.children)) pending.push(...node.children);
  }
  surfaceKinds.set(surface, kinds);
};

export const notePatchMedia = (surface, patches) => {
  const kinds = surfaceKinds.get(surface);
  if (!kinds) return;
  for (const patch of Array.isArray(patches) ? patches : [patches]) {
    if (isObject(patch) && isText(patch.asset) && HANDLE.test(patch.asset) && STREAMED_KINDS.has(kinds.get(patch.id))) {
      streamed.add(patch.asset);
    }
  }
};

// The webview's player refuses custom schemes, so a video's or a sound's handle goes to the
// loopback media endpoint, which serves exactly those; pictures and posters stay on the scheme.
// `kind`, when the caller knows it, is the node kind asking, or "poster".
export const pluginAssetUrl = (handle, kind) => {
  const host = shellLibrary();
  if (!host || !isText(handle) || !HANDLE.test(handle)) return '';
  if (kind === 'poster' || kind === 'image') return schemeUrl(host, handle);
  if (STREAMED_KINDS.has(kind) || streamed.has(handle)) {
    let base = '';
    try { base = textOf(host.mediaEndpoint); } catch { base = ''; }
    const found = ENDPOINT.exec(base);
    if (found) return `${found[1]}/${handle}?k=${found[2]}`;
  }
  return schemeUrl(host, handle);
};

function schemeUrl(host, handle) {
  try {
    return textOf(host.pluginAssetUrl(handle));
  } catch {
    return '';
  }
}

// A widget's control, from a slot or a tile, goes to its plugin; the plugin answers by drawing.
export const sendPluginAction = (id, action) => {
  const api = pageApi();
  if (!api) return;
  api.pluginAction(id, action).then((reply) => {
    if (isObject(reply) && reply.ok === false) console.warn(`[plugins] ${id} did not take the action:`, reply.error);
  }, (error) => console.warn(`[plugins] ${id} did not take the action:`, error));
};
