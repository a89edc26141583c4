// The page's plugin section on the whole dashboard against a recording host and a recording
// stand-in for the widget renderer: slots and their order, the fold, the host's events, the
// catch-up from the plugin list, plugin tiles and their panels, media addresses and the bridge
// verb "plugin". The renderer itself is drawn for real in tests/e2e/plugin-widgets.test.mjs.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  fakeDom, fakeEvent, fakeHost, fakeTerminalLibrary, manualTimers, recordingConsole, runPage, settle, UI_IDS, nextFrame,
} from '../page-host.mjs';

const plain = (value) => JSON.parse(JSON.stringify(value));
const drain = async (rounds = 30) => { for (let i = 0; i < rounds; i++) await settle(); };

// Each view records what it was told; a tree with `bad` is refused the way the renderer refuses.
const recordingRenderer = () => {
  const views = [];
  const library = {
    mount(host, options) {
      const view = {
        host, options, renders: [], patches: [], failed: null, destroyed: false,
        render(tree) {
          if (tree && tree.bad) return { ok: false, error: `$: ${tree.bad}` };
          view.renders.push(tree);
          return { ok: true, error: null };
        },
        patch(patches) {
          view.patches.push(patches);
          return { ok: true, error: null };
        },
        setFailed(message) { view.failed = message; },
        destroy() { view.destroyed = true; },
      };
      views.push(view);
      return view;
    },
    applyPatch(tree, patch) {
      if (tree.id !== patch.id) return { ok: false, error: 'no node' };
      for (const [key, value] of Object.entries(patch)) if (key !== 'id') tree[key] = value;
      return { ok: true, error: null };
    },
  };
  return { library, views };
};

const record = (id, extra = {}) => ({
  id, ok: true, manifest: { id, name: `${id} plugin`, category: 'tools' }, error: null, enabled: true, loaded: true,
  slot: 'topbar', collapsed: false, tiles: [{ pluginId: id, tile: 'main', title: 'Main view', icon: 'clock' }], ...extra,
});

const SAVED = (terminals) => ({
  root: '/w', activeWorkspace: 'ws1', workspaces: [{ id: 'ws1', name: 'Main', autoNamed: false, terminals }],
});

const pluginPage = async ({ list = { plugins: [], views: {}, alive: true, hostError: null, userDir: '/data/plugins' },
  settings = { root: '/w' }, answers = {}, mediaEndpoint = '' } = {}) => {
  const renderer = recordingRenderer();
  const holder = { list };
  const fake = fakeHost({
    mediaEndpoint,
    answer: (name, args) => {
      if (Object.prototype.hasOwnProperty.call(answers, name)) return answers[name](args);
      if (name === 'plugins_list') return typeof holder.list === 'function' ? holder.list() : holder.list;
      if (name === 'settings_get') return settings;
      if (name === 'discover') return { root: '/w', ok: true, groups: [], total: 0 };
      if (name === 'term_activity') return { now: Date.now(), sessions: {} };
      if (name === 'settings_set' || name === 'bridge_reply' || name === 'plugins_action') return null;
      if (name === 'customize_state') return { keys: {}, actions: [] };
      throw `Command ${name} not found`;
    },
  });
  const dom = fakeDom([...UI_IDS, 'pluginDock', 'pluginBar'], { inputs: ['broadcast', 'search', 'rowHeight'] });
  const log = recordingConsole();
  const { module } = await runPage(['dashboard/renderer.js'], {
    host: fake.host, document: dom.document, timers: manualTimers(), console: log.console,
    globals: {
      ...fakeTerminalLibrary().globals,
      CorvantaPluginUI: renderer.library,
      requestAnimationFrame: nextFrame,
      getComputedStyle: () => ({ getPropertyValue: () => '', rowGap: '10px', columnGap: '10px' }),
      innerWidth: 1400,
      innerHeight: 900,
    },
  });
  for (let i = 0; i < 300 && dom.document.documentElement.dataset.ready !== 'true'; i++) await settle();
  await drain();
  const slots = module('dashboard/plugin-slots.js');
  const tiles = module('dashboard/plugin-tiles.js');
  const state = module('dashboard/plugin-state.js');
  const page = {
    ...fake, ...dom, module, log: log.lines, views: renderer.views, holder, slots, tiles, state,
    calls: (name) => fake.calls.filter((call) => call.name === name),
    event: (payload) => fake.emit('plugins:event', payload),
    dock: () => dom.byId('pluginDock'),
    bar: () => dom.byId('pluginBar'),
    ids: (container) => container.children.filter((node) => node.classList.contains('pw-slot')).map((node) => node.dataset.plugin),
    panel: (tile) => (tile.pluginAbsent.hidden ? null
      : tile.pluginAbsent.children.map((node) => node.textContent)),
    open: (plugin, tile = 'main', extra = {}) => tiles.openPluginTile({ plugin, tile, reuse: true, ...extra }),
    bridge: async (cmd, args) => {
      const rid = 700 + fake.calls.filter((call) => call.name === 'bridge_reply').length;
      fake.emit('bridge:request', { rid, cmd, args });
      for (let i = 0; i < 300; i++) {
        const reply = fake.calls.filter((call) => call.name === 'bridge_reply').map((call) => call.args.payload)
          .find((payload) => payload.rid === rid);
        if (reply) return reply;
        await settle();
      }
      throw new Error(`no answer to ${cmd}`);
    },
  };
  return page;
};

test('slots: order then id, a move to the other slot mounts afresh there, and unmounting empties the slot', async () => {
  const page = await pluginPage({ list: { plugins: ['b', 'a', 'c'].map((id) => record(id)), views: {}, alive: true } });
  page.event({ type: 'mounted', pluginId: 'b', slot: 'topbar', order: null });
  page.event({ type: 'mounted', pluginId: 'a', slot: 'topbar', order: 0 });
  page.event({ type: 'mounted', pluginId: 'c', slot: 'topbar', order: -5 });
  assert.deepEqual(page.ids(page.bar()), ['c', 'a', 'b']);
  assert.equal(page.bar().classList.contains('has-plugins'), true);
  assert.equal(page.bar().querySelector('.pw-fold'), null, 'a top bar widget has no fold');

  const first = page.slots.pluginView('a');
  page.event({ type: 'mounted', pluginId: 'a', slot: 'sidebar.foot', order: 0 });
  assert.equal(first.destroyed, true);
  assert.deepEqual(page.ids(page.bar()), ['c', 'b']);
  assert.deepEqual(page.ids(page.dock()), ['a']);
  assert.notEqual(page.slots.pluginView('a'), first);
  assert.ok(page.dock().querySelector('.pw-fold'));

  page.event({ type: 'unmounted', pluginId: 'a' });
  assert.deepEqual(page.ids(page.dock()), []);
  assert.equal(page.dock().classList.contains('has-plugins'), false);
  assert.equal(page.state.pluginRecord('a').loaded, false);
  // A slot the page has no place for mounts nothing.
  page.event({ type: 'mounted', pluginId: 'x', slot: 'nowhere', order: 0 });
  assert.equal(page.slots.pluginView('x'), null);
});

test('events: renders and patches reach the slot view, refusals and failures show on it, and actions go to the plugin', async () => {
  const page = await pluginPage({ list: { plugins: [record('clock')], views: {}, alive: true } });
  page.event({ type: 'render', pluginId: 'clock', tree: { kind: 'label', text: 'early' } });
  assert.equal(page.slots.pluginView('clock'), null, 'a render without a slot view is dropped');
  page.event({ type: 'mounted', pluginId: 'clock', slot: 'topbar', order: 1 });
  const view = page.slots.pluginView('clock');
  page.event({ type: 'render', pluginId: 'clock', tree: { kind: 'label', id: 't', text: 'now' } });
  page.event({ type: 'patch', pluginId: 'clock', patches: { id: 't', text: 'later' } });
  assert.deepEqual(plain(view.renders), [{ kind: 'label', id: 't', text: 'now' }]);
  assert.deepEqual(plain(view.patches), [[{ id: 't', text: 'later' }]]);
  page.event({ type: 'render', pluginId: 'clock', tree: { bad: 'unknown kind "blink"' } });
  assert.equal(view.failed, '$: unknown kind "blink"');
  page.event({ type: 'failed', pluginId: 'clock', error: 'init.luau:3: attempt to call a nil value' });
  assert.equal(view.failed, 'init.luau:3: attempt to call a nil value');
  assert.equal(page.state.pluginRecord('clock').error, 'init.luau:3: attempt to call a nil value');
  page.event({ type: 'mounted', pluginId: 'clock', slot: 'topbar', order: 1 });
  assert.equal(view.failed, null, 'a new mount clears the failure');
  assert.equal(page.state.pluginRecord('clock').error, null);

  view.options.onAction({ id: 'roll', value: null });
  await drain(3);
  assert.deepEqual(page.calls('plugins_action').map((call) => call.args), [{ id: 'clock', action: { id: 'roll', value: null } }]);
  page.event({ type: 'log', pluginId: 'clock', message: 'tick 1' });
  assert.deepEqual(page.log.log.at(-1), ['[plugin clock] tick 1']);
  page.event('not an event');
  page.event({ type: 'notify', pluginId: 'clock', title: 't', body: 'b' });
});

test('catch-up: the list draws each widget and failure, keeps tile trees, and a tile opened later shows its tree at once', async () => {
  const tree = { kind: 'row', children: [{ kind: 'label', text: 'x' }] };
  const page = await pluginPage({ list: {
    plugins: [record('wx', { slot: 'sidebar.foot' }), record('tiles-only')],
    views: {
      wx: { slot: 'sidebar.foot', order: null, tree, failed: 'wx lost its key', tiles: { main: { kind: 'label', id: 'm', text: 'map' } } },
      'tiles-only': { slot: 'topbar', order: null, tree: null, failed: null, tiles: {} },
    },
    alive: true, hostError: null, userDir: '/data/plugins',
  } });
  const view = page.slots.pluginView('wx');
  assert.deepEqual(view.renders, [tree]);
  assert.equal(view.failed, 'wx lost its key');
  assert.deepEqual(page.slots.pluginView('tiles-only').renders, [], 'nothing drawn yet: nothing rendered');
  assert.equal(page.state.plugins.userDir, '/data/plugins');

  // A patch into the tile surface ages the held tree before any tile is open.
  page.event({ type: 'patch', pluginId: 'wx', tile: 'main', patches: [{ id: 'm', text: 'map 2' }] });
  const tile = page.open('wx');
  assert.deepEqual(tile.pluginView.renders.at(-1), { kind: 'label', id: 'm', text: 'map 2' });
  assert.equal(tile.pluginView.options.tile, true);
  assert.equal(page.panel(tile), null);
  assert.equal(page.open('wx'), tile, 'reuse answers the open tile');
  assert.equal(page.tiles.pluginTilesFor('wx').length, 1);

  // Drawn into the tile, then a new run: the old run's tree is dropped, the drawing stays.
  page.event({ type: 'render', pluginId: 'wx', tile: 'main', tree: { kind: 'label', text: 'fresh' } });
  assert.deepEqual(tile.pluginView.renders.at(-1), { kind: 'label', text: 'fresh' });
  page.event({ type: 'mounted', pluginId: 'wx', slot: 'sidebar.foot', order: null });
  const second = page.tiles.openPluginTile({ plugin: 'wx', tile: 'main' });
  assert.notEqual(second, tile);
  assert.deepEqual(second.pluginView.renders, [], 'a tile opened before the new run drew shows nothing');
});

test('a failed plugin list is written to the console and the page goes on', async () => {
  const page = await pluginPage({ list: () => { throw 'the host is busy'; } });
  assert.deepEqual(page.log.error.filter((line) => String(line[0]).startsWith('[plugins]')),
    [['[plugins] could not read the plugin list:', 'the host is busy']]);
  assert.equal(page.document.documentElement.dataset.ready, 'true');
});

test('fold: the caret folds at once and stores it, a folded line unfolds on a click outside its controls, a failure is logged', async () => {
  let refuse = false;
  const page = await pluginPage({
    list: { plugins: [record('wx', { slot: 'sidebar.foot', collapsed: true })], views: {
      wx: { slot: 'sidebar.foot', order: null, tree: { kind: 'label', text: 'x' }, failed: null, tiles: {} },
    }, alive: true },
    answers: { plugins_collapsed: ({ id, collapsed }) => {
      if (refuse) throw 'settings are read-only';
      return { ok: true, plugins: [record(id, { slot: 'sidebar.foot', collapsed })] };
    } },
  });
  const slot = page.dock().querySelector('.pw-slot');
  const caret = slot.querySelector('.pw-fold');
  assert.equal(slot.classList.contains('is-folded'), true, 'the stored fold is painted at start');
  assert.equal(caret.title, 'Unfold this widget');

  // A control inside the folded line keeps its click.
  const button = page.document.createElement('button');
  slot.querySelector('.pw-mount').append(button);
  button.dispatchEvent(fakeEvent('click'));
  assert.equal(slot.classList.contains('is-folded'), true);
  slot.querySelector('.pw-mount').dispatchEvent(fakeEvent('click'));
  assert.equal(slot.classList.contains('is-folded'), false, 'unfolded before the host answered');
  assert.equal(caret.title, 'Fold this widget down to one line');
  assert.equal(caret.getAttribute('aria-expanded'), 'true');
  await drain(5);
  assert.deepEqual(page.calls('plugins_collapsed').map((call) => call.args), [{ id: 'wx', collapsed: false }]);

  // On an open widget a click on the line does nothing; the caret folds it.
  slot.querySelector('.pw-mount').dispatchEvent(fakeEvent('click'));
  assert.equal(page.calls('plugins_collapsed').length, 1);
  refuse = true;
  caret.dispatchEvent(fakeEvent('click'));
  assert.equal(slot.classList.contains('is-folded'), true);
  await drain(5);
  assert.deepEqual(page.log.error.at(-1), ['[plugins] could not remember the fold:', 'settings are read-only']);
  assert.equal(slot.classList.contains('is-folded'), true, 'the fold stays as the user left it');
});

test('tile panels: why a tile has nothing to draw, first reason first', async () => {
  const cases = [
    ['nothing before the list has come', null, [], null],
    ['a removed plugin', [], [], ['This plugin is not installed',
      'The tile was saved with this workspace, but nothing on this computer offers gone any more. It may have been removed, or saved on another machine.',
      'Open the Marketplace']],
    ['a plugin that will not load', [record('gone', { error: 'plugin.json: `main` is missing' })], [],
      ['gone plugin will not load', 'plugin.json: `main` is missing', 'Open the Marketplace']],
    ['a switched-off plugin', [record('gone', { enabled: false })], [],
      ['gone plugin is switched off', 'The tile is still here and will start drawing the moment the plugin is switched on.', 'Switch it on']],
    ['a renamed tile', [record('gone', { tiles: [{ tile: 'other', title: 'Other' }] })], [],
      ['This tile is gone', 'gone plugin is installed and running, but no longer offers a tile called “main”. An update probably renamed or removed it.']],
    ['a running plugin that has not drawn', [record('gone')], [], null],
  ];
  for (const [what, plugins, , want] of cases) {
    const page = await pluginPage({
      settings: SAVED([{ kind: 'plugin', plugin: 'gone', tile: 'main', path: '' }]),
      list: plugins === null ? () => new Promise(() => {}) : { plugins, views: {}, alive: true, hostError: null, userDir: '/d' },
    });
    for (let i = 0; i < 100 && page.tiles.pluginTilesFor('gone').length === 0; i++) await drain(2);
    const [tile] = page.tiles.pluginTilesFor('gone');
    assert.ok(tile, `${what}: the saved tile came back`);
    assert.deepEqual(page.panel(tile), want, what);
    assert.equal(tile.body.classList.contains('plugin-tile-covered'), want !== null, what);
  }
});

test('tile panels follow the host: stopped with no reason, back up, and switched on from the panel', async () => {
  const page = await pluginPage({
    list: { plugins: [record('wx', { enabled: false })], views: {}, alive: true },
    answers: { plugins_enable: ({ id }) => ({ ok: true, plugins: [record(id)] }) },
  });
  page.event({ type: 'mounted', pluginId: 'other', slot: 'topbar', order: 0 });
  const tile = page.open('wx');
  assert.equal(page.panel(tile)[0], 'wx plugin is switched off');
  tile.pluginAbsent.querySelector('.plugin-tile-absent-action').dispatchEvent(fakeEvent('click'));
  await drain(5);
  assert.deepEqual(page.calls('plugins_enable').map((call) => call.args), [{ id: 'wx', on: true }]);
  assert.equal(page.panel(tile), null, 'the answer\'s list says it is on');

  page.event({ type: 'supervisor', alive: false });
  assert.deepEqual(page.panel(tile), ['Plugins are not running', 'Plugins stopped. Every plugin is stopped, not just this one.', 'Reload plugins']);
  assert.equal(page.slots.pluginView('other').failed, 'Plugins stopped.');
  page.event({ type: 'supervisor', alive: false, why: 'the plugin host could not start: no such file' });
  assert.equal(page.panel(tile)[1], 'the plugin host could not start: no such file Every plugin is stopped, not just this one.');
  assert.equal(page.state.plugins.hostError, 'the plugin host could not start: no such file');
  page.event({ type: 'supervisor', alive: true });
  assert.equal(page.panel(tile), null);
  assert.equal(page.state.plugins.hostError, null);
});

test('the plugin tile kind: chip, saved form, list row, menu and the refusal to take text', async () => {
  const page = await pluginPage({ list: { plugins: [record('wx')], views: {}, alive: true } });
  const tile = page.open('wx');
  assert.equal(tile.head.querySelector('.tile-chip').title, 'wx plugin — Main view');
  const kind = page.module('dashboard/tiles.js').TILE_KINDS.get('plugin');
  assert.deepEqual(plain(kind.save(tile)), { kind: 'plugin', plugin: 'wx', tile: 'main' });
  assert.deepEqual(plain(kind.row(tile, tile.ws)), {
    tile: tile.instId, kind: 'plugin', workspace: tile.ws.name, activeWorkspace: true, plugin: 'wx', pluginTile: 'main',
    title: null, minimized: false,
  });
  assert.equal(kind.cannotSend(tile), 'that tile is a plugin (wx plugin), not a terminal. It draws what the plugin tells it to — press what it offers, or reload the plugin.');
  assert.equal(page.tiles.pluginTileIcon(page.tiles.pluginTileMeta('wx', 'main')), 'clock');
  assert.equal(page.tiles.pluginTileIcon({ icon: 'no-such-icon' }), 'plug');

  const menu = [];
  const rows = { add: (label, enabled) => menu.push(label), sep: () => menu.push('—') };
  page.module('dashboard/tiles.js').setTileTitle(tile, 'Radar');
  assert.equal(kind.menu(tile, rows), true);
  assert.deepEqual(menu, ['Rename this tile…', 'Reset name to Main view', '—', 'Reload plugins', 'wx plugin settings…']);
});

test('media: video and audio handles go to the loopback endpoint, pictures and posters to the scheme', async () => {
  const page = await pluginPage({ mediaEndpoint: 'http://127.0.0.1:4567/abc123',
    list: { plugins: [record('tv')], views: {}, alive: true } });
  page.event({ type: 'mounted', pluginId: 'tv', slot: 'topbar', order: 0 });
  page.event({ type: 'render', pluginId: 'tv', tree: { kind: 'stack', children: [
    { kind: 'video', id: 'v', asset: 'vid_1', poster: 'pic_1' }, { kind: 'image', asset: 'pic_2' },
  ] } });
  page.event({ type: 'patch', pluginId: 'tv', patches: { id: 'v', asset: 'vid-2' } });
  const resolve = page.slots.pluginView('tv').options.assetUrl;
  assert.equal(resolve('vid_1'), 'http://127.0.0.1:4567/vid_1?k=abc123');
  assert.equal(resolve('vid-2'), 'http://127.0.0.1:4567/vid-2?k=abc123');
  assert.equal(resolve('pic_1'), 'plugin-asset://localhost/pic_1');
  assert.equal(resolve('pic_2'), 'plugin-asset://localhost/pic_2');
  for (const bad of ['', '../x', 'http://example.com/a.png', 7]) assert.equal(resolve(bad), '', String(bad));
});

test('the bridge verb "plugin": offers, refusals in order, and an open tile reused', async () => {
  const page = await pluginPage({ list: { plugins: [
    record('wx', { tiles: [{ tile: 'radar', title: 'Radar' }, { tile: 'week', title: null }] }),
    record('off', { enabled: false }),
    record('one'),
  ], views: {}, alive: true } });
  const listed = await page.bridge('plugin', {});
  assert.equal(listed.ok, true);
  assert.deepEqual(listed.data.tiles.map((offer) => [offer.plugin, offer.tile, offer.title, offer.available, offer.why]), [
    ['wx', 'radar', 'Radar', true, null], ['wx', 'week', 'week', true, null],
    ['off', 'main', 'Main view', false, 'this plugin is switched off in the Marketplace'], ['one', 'main', 'Main view', true, null],
  ]);
  assert.equal(listed.data.note, 'Call again with `plugin`, and `tile` where a plugin offers more than one.');
  const refusals = [
    [{ plugin: 'nope' }, 'no plugin called "nope" offers a tile. These do: wx, off, one'],
    [{ plugin: 'wx', tile: 'month' }, 'wx has no tile called "month". It offers: radar, week'],
    [{ plugin: 'wx' }, 'wx offers more than one tile, so `tile` has to say which: radar, week'],
    [{ plugin: 'off' }, 'off plugin is not running — this plugin is switched off in the Marketplace'],
  ];
  for (const [args, error] of refusals) {
    const reply = await page.bridge('plugin', args);
    assert.deepEqual([reply.ok, reply.error], [false, error], JSON.stringify(args));
  }
  const opened = await page.bridge('plugin', { plugin: ' one ', title: 'Mine' });
  assert.equal(opened.ok, true, opened.error);
  // The workspace is named after its first tile, so it follows the new name.
  assert.deepEqual({ ...opened.data, tile: undefined }, {
    tile: undefined, workspace: 'Mine', plugin: 'one', pluginTile: 'main', title: 'Mine',
    note: 'The tile draws what the plugin puts in it. This opened it for the human to look at; it does not return its contents.',
  });
  const again = await page.bridge('plugin', { plugin: 'one' });
  assert.equal(again.data.tile, opened.data.tile);
});

test('the bridge verb "plugin" with no plugins installed answers an empty list and says so', async () => {
  const page = await pluginPage();
  const listed = await page.bridge('plugin', {});
  assert.deepEqual(listed.data, { tiles: [], note: 'No installed plugin offers a tile. Plugins are managed in the Marketplace, and most only draw a chip in the top bar.' });
  assert.equal((await page.bridge('plugin', { plugin: 'x' })).error,
    'no plugin called "x" offers a tile, and neither does any other installed plugin');
});

test('tile commands: one per tile of an enabled plugin without an error, in the palette with the plugin\'s name, opening its tile', async () => {
  const page = await pluginPage({ list: {
    plugins: [record('wx'), record('off', { enabled: false }), record('broken', { error: 'it broke' })],
    views: {}, alive: true, hostError: null, userDir: '/data/plugins',
  } });
  const commands = page.module('dashboard/commands.js');
  const offered = commands.pluginTileCommands();
  assert.deepEqual(offered.map((entry) => [entry.id, entry.label, entry.note, entry.group]),
    [['plugin.tile:wx/main', 'Main view', 'wx plugin', 'Opening a tile']]);
  const palette = page.module('dashboard/palette.js').paletteCandidates();
  const row = palette.commands.find((entry) => entry.id === 'plugin.tile:wx/main');
  assert.equal(row.note, 'wx plugin');
  assert.equal(row.hint, '', 'a plugin tile command has no chord');

  commands.runCommand('plugin.tile:wx/main');
  const [tile] = page.tiles.pluginTilesFor('wx', 'main');
  assert.ok(tile, 'the command opened the tile');
  commands.runCommand('plugin.tile:wx/main');
  assert.equal(page.tiles.pluginTilesFor('wx', 'main').length, 1, 'a second run reuses it');
  commands.runCommand('plugin.tile:off/main');
  assert.equal(page.tiles.pluginTilesFor('off', 'main').length, 0, 'a plugin switched off offers none');
});
