// The tiles plugins offer, as an agent's bridge sees them, and the bridge verb that opens one
// beside its work for the human to look at. It never hands back what the tile shows.
import { isObject, textOf } from '../shared/helpers.js';
import { plugins } from './plugin-state.js';
import { openPluginTile } from './plugin-tiles.js';
import { setTileTitle, tileLabel } from './tiles.js';

export const SWITCHED_OFF = 'this plugin is switched off in the Marketplace';
export const OFFERS_NOTE = 'Call again with `plugin`, and `tile` where a plugin offers more than one.';
export const NO_OFFERS_NOTE = 'No installed plugin offers a tile. Plugins are managed in the Marketplace, and most only draw a chip in the top bar.';
export const OPENED_NOTE = 'The tile draws what the plugin puts in it. This opened it for the human to look at; it does not return its contents.';

const argText = (value) => (value === null || value === undefined ? '' : String(value)).trim();

export const pluginOffers = (records = plugins.records) => {
  const offers = [];
  for (const record of records) {
    if (!isObject(record) || !textOf(record.id)) continue;
    const manifest = isObject(record.manifest) ? record.manifest : {};
    const error = record.error === null || record.error === undefined || record.error === '' ? null : String(record.error);
    const enabled = record.enabled === true;
    for (const entry of Array.isArray(record.tiles) ? record.tiles : []) {
      if (!isObject(entry) || !textOf(entry.tile)) continue;
      offers.push({
        plugin: record.id,
        tile: entry.tile,
        title: textOf(entry.title) || entry.tile,
        pluginName: textOf(manifest.name) || record.id,
        available: enabled && error === null,
        why: error !== null ? error : (enabled ? null : SWITCHED_OFF),
      });
    }
  }
  return offers;
};

// `workspaceOf` (arguments) answers the workspace the tile goes in, activating a named one.
export const bridgePluginVerb = async (args, workspaceOf) => {
  const offers = pluginOffers();
  const pluginId = argText(args.plugin);
  if (!pluginId) return { tiles: offers, note: offers.length ? OFFERS_NOTE : NO_OFFERS_NOTE };
  const own = offers.filter((offer) => offer.plugin === pluginId);
  if (!own.length) {
    const ids = [...new Set(offers.map((offer) => offer.plugin))];
    if (!ids.length) throw new Error(`no plugin called "${pluginId}" offers a tile, and neither does any other installed plugin`);
    throw new Error(`no plugin called "${pluginId}" offers a tile. These do: ${ids.join(', ')}`);
  }
  const names = own.map((offer) => offer.tile).join(', ');
  const tileId = argText(args.tile);
  let offer;
  if (tileId) {
    offer = own.find((entry) => entry.tile === tileId);
    if (!offer) throw new Error(`${pluginId} has no tile called "${tileId}". It offers: ${names}`);
  } else if (own.length === 1) {
    offer = own[0];
  } else {
    throw new Error(`${pluginId} offers more than one tile, so \`tile\` has to say which: ${names}`);
  }
  if (!offer.available) throw new Error(`${offer.pluginName} is not running — ${offer.why}`);
  const ws = await workspaceOf(args);
  const tile = openPluginTile({ workspace: ws, plugin: offer.plugin, tile: offer.tile, reuse: true });
  if (!tile) throw new Error('that tile could not be opened');
  const title = argText(args.title);
  if (title) setTileTitle(tile, title);
  return {
    tile: tile.instId,
    workspace: tile.ws ? tile.ws.name : ws.name,
    plugin: offer.plugin,
    pluginTile: offer.tile,
    title: tileLabel(tile),
    note: OPENED_NOTE,
  };
};
