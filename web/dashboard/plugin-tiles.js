// Plugin tiles: a tile of the grid that shows one of the tiles a plugin offers. It draws the last
// tree the plugin put there and, when the plugin cannot draw, keeps that drawing under a panel
// saying why and what would bring it back.
import { el } from '../shared/elements.js';
import { failureText, isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { updateTargets } from './broadcast.js';
import { fileChip, minFileChip } from './file-tiles.js';
import { focusTile, layoutAfterChange, placeAfterNear, placeNew } from './grid.js';
import {
  hasIcon, openPluginManager, plugins, pluginRecord, pluginTileKey, pluginTileTrees, pluginTiles, pluginUi,
  pluginAssetUrl, repaintPluginManager, sendPluginAction, setPluginRecords,
} from './plugin-state.js';
import { notice, sidebarChanged } from './projects.js';
import {
  defineTileKind, makeTile, minimizeButton, paintName, setTileTitle, startRename, tileAction,
} from './tiles.js';
import { activeWs, renderTabs, saveWorkspaces } from './workspaces.js';

export const PLUGIN_TILE_NOUN = 'a plugin tile';

// ---- what a tile shows about itself

export const pluginTileMeta = (pluginId, tileId) => {
  const record = pluginRecord(pluginId);
  const manifest = record && isObject(record.manifest) ? record.manifest : {};
  const offered = record && Array.isArray(record.tiles)
    ? record.tiles.find((entry) => isObject(entry) && entry.tile === tileId) || null : null;
  return {
    title: (offered && textOf(offered.title)) || textOf(tileId),
    icon: offered && isText(offered.icon) ? offered.icon : null,
    pluginName: textOf(manifest.name) || textOf(pluginId),
    category: textOf(manifest.category),
  };
};

export const pluginTileIcon = (meta) => (meta && hasIcon(meta.icon) ? meta.icon : 'plug');

const metaOf = (tile) => pluginTileMeta(tile.plugin.id, tile.plugin.tile);

export const pluginTilesFor = (pluginId, tileId = null) => [...pluginTiles].filter((tile) => tile.plugin.id === pluginId
  && (tileId === null || tileId === undefined || tile.plugin.tile === tileId));

// ---- the panel over a tile that has nothing to draw

const reloadPlugins = () => {
  const api = pageApi();
  if (!api) return;
  api.pluginReload().then((reply) => {
    if (isObject(reply) && setPluginRecords(reply.plugins)) repaintPluginTiles(null);
    if (isObject(reply) && reply.ok === false && textOf(reply.error)) notice(reply.error, 'warn');
  }, (error) => notice(failureText(error), 'warn'));
};

const switchOn = (id) => {
  const api = pageApi();
  if (!api) return;
  // The mount and the drawing that follow arrive as events; the answer's list says it is on.
  api.pluginEnable(id, true).then((reply) => {
    if (isObject(reply) && setPluginRecords(reply.plugins)) {
      repaintPluginTiles(null);
      repaintPluginManager();
    }
    if (isObject(reply) && reply.ok === false && textOf(reply.error)) notice(reply.error, 'warn');
  }, (error) => notice(failureText(error), 'warn'));
};

// The palette's and the New menu's commands: one per tile that an enabled plugin without an error
// offers, as the list has it now.
export const pluginTileCommandList = () => plugins.records
  .filter((record) => record.enabled === true && !record.error && Array.isArray(record.tiles))
  .flatMap((record) => record.tiles.filter((entry) => isObject(entry) && isText(entry.tile)).map((entry) => {
    const meta = pluginTileMeta(record.id, entry.tile);
    return {
      id: `plugin.tile:${record.id}/${entry.tile}`, label: meta.title, note: meta.pluginName, group: 'Opening a tile',
      where: ['new'], plugin: record.id,
      run: () => openPluginTile({ plugin: record.id, tile: entry.tile, reuse: true }),
    };
  }));

export const pluginTileAbsence = (tile) => {
  const { id, tile: tileId } = tile.plugin;
  if (plugins.stopped !== null) {
    return {
      title: 'Plugins are not running',
      body: `${plugins.stopped} Every plugin is stopped, not just this one.`,
      action: { label: 'Reload plugins', run: reloadPlugins },
    };
  }
  const record = pluginRecord(id);
  if (!record) {
    if (!plugins.listed) return null;
    return {
      title: 'This plugin is not installed',
      body: `The tile was saved with this workspace, but nothing on this computer offers ${id} any more. It may have been removed, or saved on another machine.`,
      action: { label: 'Open the Marketplace', run: () => openPluginManager('') },
    };
  }
  const meta = pluginTileMeta(id, tileId);
  if (record.error !== null && record.error !== undefined && record.error !== '') {
    return {
      title: `${meta.pluginName} will not load`,
      body: failureText(record.error),
      action: { label: 'Open the Marketplace', run: () => openPluginManager(meta.category) },
    };
  }
  if (record.enabled !== true) {
    return {
      title: `${meta.pluginName} is switched off`,
      body: 'The tile is still here and will start drawing the moment the plugin is switched on.',
      action: { label: 'Switch it on', run: () => switchOn(id) },
    };
  }
  const offers = Array.isArray(record.tiles) && record.tiles.some((entry) => isObject(entry) && entry.tile === tileId);
  if (!offers) {
    return {
      title: 'This tile is gone',
      body: `${meta.pluginName} is installed and running, but no longer offers a tile called “${tileId}”. An update probably renamed or removed it.`,
      action: null,
    };
  }
  return null;
};

// Built afresh each time it shows. The drawing stays under it: the last reading says most about
// why it stopped.
export const showPluginAbsence = (tile, panel) => {
  const box = tile.pluginAbsent;
  if (!box) return;
  box.replaceChildren();
  box.hidden = !panel;
  if (tile.body) tile.body.classList.toggle('plugin-tile-covered', Boolean(panel));
  if (!panel) return;
  box.append(el('div', 'plugin-tile-absent-title', panel.title), el('div', 'plugin-tile-absent-body', panel.body));
  if (panel.action) {
    const button = el('button', 'plugin-tile-absent-action', panel.action.label);
    button.type = 'button';
    button.addEventListener('mousedown', (event) => event.stopPropagation());
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      panel.action.run();
    });
    box.append(button);
  }
};

// ---- painting

const paintTileHead = (tile) => {
  const meta = metaOf(tile);
  tile.name = meta.title;
  paintName(tile);
  if (tile.subEl) tile.subEl.textContent = meta.pluginName;
  const chip = tile.head ? tile.head.querySelector('.tile-chip') : null;
  if (chip) chip.title = `${meta.pluginName} — ${meta.title}`;
};

export const paintPluginTile = (tile) => {
  if (!tile || !tile.pluginView) return;
  const tree = pluginTileTrees.get(pluginTileKey(tile.plugin.id, tile.plugin.tile));
  if (tree !== undefined) {
    const done = tile.pluginView.render(tree);
    if (done && done.ok === false) tile.pluginView.setFailed(done.error);
  }
  paintTileHead(tile);
  showPluginAbsence(tile, pluginTileAbsence(tile));
};

export const repaintPluginTiles = (pluginId) => {
  const tiles = pluginId === null || pluginId === undefined ? [...pluginTiles] : pluginTilesFor(pluginId);
  for (const tile of tiles) paintPluginTile(tile);
};

// ---- the tile kind

export const buildPluginTileBody = (tile) => {
  tile.btns.append(minimizeButton(tile, 'Minimize — tuck this plugin tile into the bar below'), tile.maxBtn);
  tile.pluginHost = el('div', 'plugin-tile-host');
  tile.pluginHost.tabIndex = -1;
  tile.pluginAbsent = el('div', 'plugin-tile-absent');
  tile.pluginAbsent.hidden = true;
  tile.body.append(tile.pluginHost, tile.pluginAbsent);
  const library = pluginUi();
  if (library) {
    tile.pluginView = library.mount(tile.pluginHost, {
      onAction: (action) => sendPluginAction(tile.plugin.id, action),
      assetUrl: pluginAssetUrl,
      tile: true,
    });
  } else {
    console.error('[plugins] the widget renderer is not in this page, so plugin tiles draw nothing');
    tile.pluginView = null;
  }
  pluginTiles.add(tile);
  paintTileHead(tile);
  paintPluginTile(tile);
};

export const disposePluginTile = (tile) => {
  pluginTiles.delete(tile);
  if (tile.pluginView) tile.pluginView.destroy();
  tile.pluginView = null;
};

const showExisting = (tile, options) => {
  const onScreen = tile.ws === activeWs();
  const show = tileAction('show');
  if (tile.minimized && show) show(tile, { skipFocus: options.focus === false || !onScreen });
  else if (options.focus !== false && onScreen) focusTile(tile);
  if (onScreen && tile.el && typeof tile.el.scrollIntoView === 'function') tile.el.scrollIntoView({ block: 'nearest' });
  return tile;
};

export const openPluginTile = (options = {}) => {
  const ws = options.workspace || options.ws || activeWs();
  const pluginId = textOf(options.plugin);
  const tileId = textOf(options.tile);
  if (!ws || !pluginId || !tileId) return null;
  if (options.reuse) {
    const open = pluginTilesFor(pluginId, tileId).find((tile) => tile.ws === ws);
    if (open) return showExisting(open, options);
  }
  const meta = pluginTileMeta(pluginId, tileId);
  const tile = makeTile('plugin', {
    index: 1,
    projectPath: '',
    name: meta.title,
    kindLabel: 'Plugin',
    group: '',
    type: 'folder',
    plugin: { id: pluginId, tile: tileId },
  });
  if (isText(options.title)) tile.title = options.title;
  placeNew(tile, ws, options);
  placeAfterNear(tile, ws, options.near || null);
  if (ws === activeWs()) {
    layoutAfterChange();
    if (options.focus !== false) focusTile(tile);
  }
  if (!options.skipSave) saveWorkspaces();
  renderTabs();
  updateTargets();
  sidebarChanged();
  paintName(tile);
  return tile;
};

export const pluginTileMenu = (tile, rows) => {
  const meta = metaOf(tile);
  rows.add('Rename this tile…', true, () => {
    const show = tileAction('show');
    if (tile.minimized && show) show(tile, { skipFocus: true });
    startRename(tile);
  });
  if (textOf(tile.title)) rows.add(`Reset name to ${meta.title}`, true, () => setTileTitle(tile, ''));
  rows.sep();
  // There is no reload of one plugin: every plugin goes down and comes up again.
  rows.add('Reload plugins', true, reloadPlugins);
  rows.add(`${meta.pluginName} settings…`, true, () => openPluginManager(meta.category));
  return true;
};

export const pluginTileRow = (tile, ws) => ({
  tile: tile.instId,
  kind: 'plugin',
  workspace: ws ? ws.name : '',
  activeWorkspace: Boolean(ws) && ws === activeWs(),
  plugin: tile.plugin.id,
  pluginTile: tile.plugin.tile,
  title: tile.title || null,
  minimized: tile.minimized === true,
});

const cannotSend = (tile) => `that tile is a plugin (${metaOf(tile).pluginName}), not a terminal. It draws what the plugin tells it to — press what it offers, or reload the plugin.`;

defineTileKind({
  id: 'plugin',
  session: false,
  noun: PLUGIN_TILE_NOUN,
  closeTitle: 'Close this plugin tile',
  chip: (tile) => {
    const meta = metaOf(tile);
    return fileChip(pluginTileIcon(meta), `${meta.pluginName} — ${meta.title}`);
  },
  minChip: (tile) => {
    const meta = metaOf(tile);
    return minFileChip(pluginTileIcon(meta), meta.title);
  },
  minNote: (tile) => metaOf(tile).title,
  build: buildPluginTileBody,
  dispose: disposePluginTile,
  focus: (tile) => {
    const active = globalThis.document ? globalThis.document.activeElement : null;
    if (tile.pluginHost && !(active && tile.el && tile.el.contains(active))) tile.pluginHost.focus();
  },
  menu: pluginTileMenu,
  row: pluginTileRow,
  cannotSend,
  // A plugin tile holds a drawing, not text: reading it would hand back a plugin's content.
  read: (tile) => { throw new Error(cannotSend(tile)); },
  save: (tile) => ({ kind: 'plugin', plugin: tile.plugin.id, tile: tile.plugin.tile }),
  restore: (entry, ws, options = {}) => openPluginTile({
    ...options, workspace: ws, plugin: isObject(entry) ? entry.plugin : '', tile: isObject(entry) ? entry.tile : '',
  }),
});
