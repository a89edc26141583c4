// The Marketplace's plugin cards on the whole dashboard against a recording host: what a record
// shows, what its controls send and how the answers land, the category shelves, the chip, the
// log, and opening and closing the overlay.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  buttonNamed, buttonsOf, drain, fakeEvent, find, findAll, managerPage, record, texts,
} from './plugin-manager-page.mjs';

const listOf = (plugins, extra = {}) => ({ plugins, views: {}, alive: true, hostError: null, userDir: '/data/plugins', ...extra });

test('a card says what its record says: status, switch, permissions, placement, settings, actions and the error', async () => {
  const broken = {
    ...record('broken'), ok: false, manifest: null, enabled: true, loaded: false,
    error: 'plugin.json: `main` is missing\n  (line 3)', slots: ['topbar', 'sidebar.foot'],
  };
  const placed = record('placed', {
    slots: ['topbar', 'sidebar.foot'], slot: 'sidebar.foot',
    manifest: {
      id: 'placed', name: 'Placed', version: '2.0.0', author: 'Ann', description: 'Shows the time.', category: 'media',
      permissions: { net: ['a.example', 'b.example', 'c.example'] },
      settings: [
        { key: 'dark', label: 'Dark', type: 'boolean', default: true },
        { key: 'size', type: 'number', required: true, help: 'In pixels.' },
        { key: 'token', label: 'Token', type: 'password', placeholder: 'paste it' },
        { key: 'key2', type: 'password', placeholder: 'paste it' },
        { key: 'zone', type: 'select', default: 'b', options: [{ value: 'a', label: 'Zone A' }, 'b'] },
      ],
    },
    settings: { dark: false, size: null, token: { saved: true } },
    tiles: [{ pluginId: 'placed', tile: 'big', title: 'Big clock' }, { pluginId: 'placed', title: 'no id' }],
  });
  const page = await managerPage({
    list: listOf([
      broken, placed,
      record('off', { enabled: false, loaded: false }),
      record('failed', { error: 'boom' }),
      record('idle', { loaded: false, origin: 'linked', installed: false, dir: '/src/idle' }),
      record('shipped', { origin: 'bundled', installed: false }),
    ]),
  });
  await page.open();
  const status = (id) => find(page.card(id), '.pm-status').textContent;
  assert.deepEqual(['broken', 'placed', 'off', 'failed', 'idle'].map(status), ['will not load', 'running', 'off', 'failed', 'idle']);

  const bad = page.card('broken');
  assert.equal(find(bad, '.pm-switch').disabled, true);
  assert.equal(find(bad, '.pm-grants'), null, 'a refused manifest lists no permissions');
  assert.equal(find(bad, '.pm-select'), null, 'and offers no placement');
  assert.equal(find(bad, '.pm-error').textContent, 'plugin.json: `main` is missing\n  (line 3)');
  assert.equal(bad.classList.contains('is-bad') && bad.classList.contains('is-off'), true);

  const card = page.card('placed');
  assert.deepEqual(texts(find(card, '.pm-card-head'), 'span'), ['Placed', 'v2.0.0', 'by Ann', 'running']);
  assert.equal(find(card, '.pm-switch').title, 'Switch off');
  assert.deepEqual(texts(card, 'li'), ['Can reach a.example, b.example and c.example over the network.']);
  assert.deepEqual(texts(card, '.pm-field-label'), ['Where it appears', 'Dark', 'size *', 'Token', 'key2', 'zone']);
  const [where, zone] = findAll(card, '.pm-select');
  assert.deepEqual(findAll(where, 'option').map((option) => [option.value, option.textContent]),
    [['topbar', 'Top bar'], ['sidebar.foot', 'Sidebar']]);
  assert.equal(where.value, 'sidebar.foot');
  assert.deepEqual(findAll(zone, 'option').map((option) => [option.value, option.textContent]), [['a', 'Zone A'], ['b', 'b']]);
  assert.equal(zone.value, 'b', 'an absent saved value takes the default');
  assert.equal(find(card, '.pm-check').checked, false, 'a saved false beats a default of true');
  const [size, token, key2] = findAll(card, '.pm-input');
  assert.deepEqual([size.type, size.value], ['number', '']);
  assert.deepEqual([token.type, token.value, token.placeholder], ['password', '', 'saved']);
  assert.deepEqual([key2.value, key2.placeholder], ['', 'paste it']);
  assert.deepEqual(texts(card, '.pm-help'), ['In pixels.']);
  assert.deepEqual(buttonsOf(card), ['Open Big clock', 'Remove']);
  assert.equal(buttonNamed(card, 'Open Big clock').title, 'Puts this in the grid, beside your terminals. The Placed widget stays where it is.');

  assert.equal(find(page.card('off'), '.pm-switch').title, 'Switch on');
  assert.equal(page.card('off').classList.contains('is-off'), true);
  assert.deepEqual(buttonsOf(page.card('idle')), ['Unlink']);
  assert.equal(buttonNamed(page.card('idle'), 'Unlink').title, 'Stops running it from /src/idle. Nothing there is deleted.');
  assert.deepEqual(buttonsOf(page.card('shipped')), [], 'a shipped copy is never offered for removal');
  assert.equal(find(page.body(), '.pm-placed'), null);
  assert.equal(find(page.overlay, '.pm-foot').textContent, '/data/plugins');

  // Its tile opens in the grid, and the overlay gets out of the way.
  await page.click(buttonNamed(card, 'Open Big clock'));
  assert.equal(page.overlay.hidden, true);
  const open = [...page.module('dashboard/plugin-state.js').pluginTiles];
  assert.deepEqual(open.map((tile) => `${tile.plugin.id}/${tile.plugin.tile}`), ['placed/big']);
});

test('switch, placement and settings send only the change, and the answer is what is drawn next', async () => {
  const clock = record('clock', {
    slots: ['topbar', 'sidebar.foot'],
    manifest: { id: 'clock', name: 'Clock', settings: [{ key: 'size', type: 'number' }, { key: 'on', type: 'boolean' }, { key: 'tz' }] },
  });
  const answers = [];
  const page = await managerPage({
    list: listOf([clock]),
    answers: {
      plugins_enable: () => answers.shift(),
      plugins_placement: () => answers.shift(),
      plugins_settings: () => answers.shift(),
    },
  });
  await page.open();
  answers.push({ ok: true, plugins: [{ ...clock, enabled: false, loaded: false }] });
  const toggle = find(page.card('clock'), '.pm-switch');
  toggle.checked = false;
  toggle.dispatchEvent(fakeEvent('change'));
  assert.equal(toggle.disabled, true, 'the switch waits for its answer');
  assert.equal(page.note().textContent, 'Stopping…');
  await drain();
  assert.deepEqual(page.calls('plugins_enable'), [{ id: 'clock', on: false }]);
  assert.equal(page.note().textContent, '');
  assert.equal(find(page.card('clock'), '.pm-status').textContent, 'off');

  answers.push({ ok: false, error: 'clock does not offer the sidebar.foot slot', plugins: [clock] });
  await page.change(find(page.card('clock'), '.pm-select'), 'sidebar.foot');
  assert.deepEqual(page.calls('plugins_placement'), [{ id: 'clock', slot: 'sidebar.foot' }]);
  assert.equal(page.note().textContent, 'clock does not offer the sidebar.foot slot');
  assert.equal(page.note().classList.contains('bad'), true);
  assert.equal(find(page.card('clock'), '.pm-select').value, 'topbar', 'redrawn from the answer');

  for (let i = 0; i < 3; i++) answers.push({ ok: true, plugins: [clock] });
  const [size, tz] = findAll(page.card('clock'), '.pm-input');
  await page.change(size, '');
  await page.change(find(page.card('clock'), '.pm-check'), true);
  await page.change(tz, 'Europe/Oslo');
  assert.deepEqual(page.calls('plugins_settings'), [
    { id: 'clock', settings: { size: null } }, { id: 'clock', settings: { on: true } }, { id: 'clock', settings: { tz: 'Europe/Oslo' } },
  ]);
  assert.equal(page.note().textContent, 'Saved');
  page.clock.advance(2500);
  assert.equal(page.note().textContent, '', 'the note clears itself');

  // An answer without an error gets the action's own words.
  answers.push({ ok: false });
  await page.change(find(page.card('clock'), '.pm-switch'), false);
  assert.equal(page.note().textContent, 'could not change that');
});

test('shelves: one category hides the row, chips count entries, and a pressed shelf that empties falls back to All', async () => {
  const card = (id, category, installed) => ({
    id, name: id, category, author: 'Corvanta', description: '', grants: [], where: '', supported: () => true,
    parts: [{ key: 'p', label: 'Part', state: () => ({ text: installed ? 'on' : 'not installed', cls: '', installed }) }],
    refresh: async () => {},
  });
  const page = await managerPage({ list: listOf([record('a'), record('b')]) });
  await page.open();
  assert.equal(find(page.body(), '.pm-tabs').hidden, true, 'only General in use');
  assert.deepEqual(texts(page.body(), '.pm-empty'), ['Every integration Corvanta knows about is already set up.']);

  page.integrations.INTEGRATIONS.push(card('studio', 'roblox', false), card('media-one', 'media', true));
  page.manager.repaintManager();
  assert.deepEqual(texts(find(page.body(), '.pm-tabs'), 'button'), ['All 4', 'General 2', 'Roblox 1', 'Media 1']);
  await page.click(buttonNamed(page.body(), 'Roblox 1'));
  assert.deepEqual(texts(page.body(), '.pm-empty'), ['Nothing under Roblox is set up yet — see below.']);
  assert.deepEqual(page.cards().map((node) => node.dataset.integration), ['studio']);
  await page.click(buttonNamed(page.body(), 'Media 1'));
  assert.deepEqual(texts(page.body(), '.pm-empty'), ['Everything on offer under Media is already set up.']);

  page.integrations.INTEGRATIONS.splice(1, 1);
  page.manager.repaintManager();
  assert.equal(page.state.category, 'all');
  assert.deepEqual(texts(find(page.body(), '.pm-tabs'), 'button'), ['All 3', 'General 2', 'Roblox 1']);
  assert.equal(find(page.body(), '.pm-tabs').hidden, false);
  assert.equal(find(page.body(), '.chip.active').textContent, 'All 3');

  // Opening on a category presses its chip; that choice outlives closing.
  page.manager.closePluginManager();
  await page.open('roblox');
  assert.equal(find(page.body(), '.chip.active').textContent, 'Roblox 1');
  page.manager.closePluginManager();
  await page.open();
  assert.equal(find(page.body(), '.chip.active').textContent, 'Roblox 1');
});

test('nothing at all: the empty texts, and a host that goes down gets a banner over the cards until it is back', async () => {
  const page = await managerPage({ list: listOf([]) });
  await page.open();
  assert.deepEqual(texts(page.body(), '.pm-empty'), [
    'Nothing installed yet. Set up an integration below, or add a plugin from a folder.',
    'Every integration Corvanta knows about is already set up.',
  ]);
  assert.equal(find(page.body(), '.pm-banner'), null);
  page.emit('plugins:event', { type: 'supervisor', alive: false, why: 'lune not found.' });
  await drain();
  assert.deepEqual(texts(find(page.body(), '.pm-banner'), 'div'), ['Plugins are not running', 'lune not found.']);
  await page.click(buttonNamed(page.body(), 'Try again'));
  assert.equal(page.calls('plugins_reload').length, 1);
  page.emit('plugins:event', { type: 'supervisor', alive: true });
  await drain();
  assert.equal(find(page.body(), '.pm-banner'), null);

  const reload = find(page.overlay, '.pm-reload');
  assert.equal(reload.title, 'Re-read every plugin from disk');
  reload.click();
  assert.deepEqual([reload.disabled, page.note().textContent], [true, 'Reloading…']);
  await drain();
  assert.deepEqual([reload.disabled, page.note().textContent], [false, 'Command plugins_reload not found'], 'a call that throws shows its message');
});

test('the chip, the log and the ways out of the overlay', async () => {
  const page = await managerPage({ list: listOf([record('fine')]) });
  const chip = page.chip();
  assert.equal(chip.textContent, 'Marketplace');
  assert.equal(chip.title, 'Plugins, MCP and integrations');
  assert.equal(page.byId('pluginBarRow').classList.contains('has-content'), true);
  page.emit('plugins:event', { type: 'failed', pluginId: 'fine', error: 'init.luau:1: oops' });
  assert.equal(chip.title, 'A plugin needs attention');
  assert.equal(chip.classList.contains('bad'), true);

  await page.click(chip);
  assert.equal(page.overlay.hidden, false);
  const log = () => texts(find(page.body(), '.pm-log'), '.pm-log-line');
  assert.deepEqual(log(), ['fine  init.luau:1: oops']);
  assert.equal(find(page.body(), '.pm-log-line').classList.contains('bad'), true);
  const notes = page.module('dashboard/plugin-manager-log.js');
  notes.notePluginLog('fine', '', false);
  for (let i = 0; i < 305; i++) page.emit('plugins:event', { type: 'log', pluginId: i % 2 ? 'fine' : '', message: `line ${i}` });
  assert.equal(notes.pluginLog.length, 300);
  assert.deepEqual([log()[0], log().at(-1)], ['fine  line 5', 'plugins  line 304']);

  // The console's members call the same commands; an absent switch means on.
  const consoleApi = page.window.CorvantaPlugins;
  assert.deepEqual(consoleApi.list().map((item) => item.id), ['fine']);
  await consoleApi.enable('fine').catch(() => {});
  await consoleApi.make('/src/new').catch(() => {});
  assert.deepEqual([page.calls('plugins_enable'), page.calls('plugins_new')], [[{ id: 'fine', on: true }], [{ source: '/src/new' }]]);

  page.document.dispatchEvent(fakeEvent('keydown', { key: 'Escape' }));
  assert.equal(page.overlay.hidden, true);
  assert.equal(page.state.open, false);
  await page.click(chip);
  page.overlay.dispatchEvent(fakeEvent('mousedown', { target: page.overlay }));
  assert.equal(page.overlay.hidden, true, 'a press on the backdrop closes it');
  await page.click(chip);
  await page.click(chip);
  assert.equal(page.overlay.hidden, true, 'the chip toggles');
});
