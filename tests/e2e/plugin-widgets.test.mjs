// Plugin widgets in the real dashboard with the real supervisor: a top bar widget that counts
// clicks in place, a sidebar widget folded down to its summary across a restart, a tile opened
// after its plugin drew, and a saved tile whose plugin has been removed.
import test from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { freshEnv, inPage } from './harness.mjs';

const fixtures = path.resolve(import.meta.dirname, '../fixtures/plugins/widgets');

// Page helpers: a wait on a condition the page reaches through events, never a fixed pause.
const PRELUDE = `
  const page = (name) => import(new URL('dashboard/' + name + '.js', location.href).href);
  const until = async (test, what) => {
    for (let i = 0; i < patience(400); i++) {
      const value = test();
      if (value) return value;
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    throw new Error('never saw ' + what);
  };
`;

test('the counter counts in place, the sidebar fold keeps its summary across a restart, tiles draw at once', async () => {
  const fresh = freshEnv();
  const installed = path.join(fresh.appdata, 'plugins');
  cpSync(path.join(fixtures, 'counter'), path.join(installed, 'counter'), { recursive: true });
  cpSync(path.join(fixtures, 'shelf'), path.join(installed, 'shelf'), { recursive: true });

  const first = await inPage(`async (report) => {
    ${PRELUDE}
    await until(() => document.documentElement.dataset.ready === 'true', 'the page ready');
    const bar = document.getElementById('pluginBar');
    const label = await until(() => bar.querySelector('.pw-slot[data-plugin="counter"] .pw-label'), 'the counter');
    const before = label.textContent;
    bar.querySelector('.pw-btn').click();
    await until(() => label.textContent === '1 click', 'one click');
    const same = bar.querySelector('.pw-slot[data-plugin="counter"] .pw-label') === label;

    // The tile opens after the plugin drew into it, and shows the tree at once, patched.
    const tiles = await page('plugin-tiles');
    const tile = tiles.openPluginTile({ plugin: 'counter', tile: 'board', reuse: true });
    const score = tile.el.querySelector('.plugin-tile-host .pw-label');

    const dock = document.getElementById('pluginDock');
    const slot = await until(() => dock.querySelector('.pw-slot[data-plugin="shelf"]'), 'the shelf');
    await until(() => slot.querySelectorAll('.pw-label').length === 2, 'the shelf drawn');
    const labels = [...slot.querySelectorAll('.pw-label')];
    slot.querySelector('.pw-fold').click();
    const folded = slot.classList.contains('is-folded');
    const shown = labels.map((node) => getComputedStyle(node).display !== 'none');
    const slots = await page('plugin-slots');
    // The fold is stored by the host before the page closes.
    const state = await page('plugin-state');
    let stored = false;
    for (let i = 0; i < patience(200) && !stored; i++) {
      const list = await window.corvanta.pluginList();
      stored = list.plugins.some((plugin) => plugin.id === 'shelf' && plugin.collapsed === true);
    }
    if (!stored || state.pluginRecord('shelf').collapsed !== true) throw new Error('the fold was not stored');
    report({
      before, same, score: score && score.textContent, chip: tile.el.querySelector('.tile-chip').title,
      folded, shown, kept: labels.map((node) => node.isConnected),
      hasPlugins: [bar.classList.contains('has-plugins'), dock.classList.contains('has-plugins')],
      views: [...slots.pluginViews.keys()].sort(),
    });
  }`, { reuse: fresh, timeoutMs: 60000 });
  assert.equal(first.result.thrown, undefined, first.result.thrown);
  assert.equal(first.result.before, '0 clicks');
  assert.equal(first.result.same, true, 'the patch changed the same element');
  assert.equal(first.result.score, 'score 1');
  assert.equal(first.result.chip, 'Counter — Score board');
  assert.equal(first.result.folded, true);
  assert.deepEqual(first.result.shown, [true, false], 'folded: the summary line stays, the rest is hidden');
  assert.deepEqual(first.result.kept, [true, true], 'folding unmounts nothing');
  assert.deepEqual(first.result.hasPlugins, [true, true]);
  assert.deepEqual(first.result.views, ['counter', 'shelf']);
  const settings = JSON.parse(readFileSync(path.join(fresh.appdata, 'corvanta-settings.json'), 'utf8'));
  assert.equal(settings.plugins.shelf.collapsed, true);

  // Started again: the fold is back, and the saved tile came back with its tree.
  const second = await inPage(`async (report) => {
    ${PRELUDE}
    await until(() => document.documentElement.dataset.ready === 'true', 'the page ready');
    const dock = document.getElementById('pluginDock');
    const slot = await until(() => dock.querySelector('.pw-slot[data-plugin="shelf"]'), 'the shelf');
    await until(() => slot.querySelectorAll('.pw-label').length === 2, 'the shelf drawn');
    const tiles = await page('plugin-tiles');
    const [tile] = await until(() => { const open = tiles.pluginTilesFor('counter', 'board'); return open.length && open; }, 'the saved tile');
    await until(() => tile.el.querySelector('.plugin-tile-host .pw-label'), 'the tile drawn');
    report({
      folded: slot.classList.contains('is-folded'),
      shown: [...slot.querySelectorAll('.pw-label')].map((node) => getComputedStyle(node).display !== 'none'),
      score: tile.el.querySelector('.plugin-tile-host .pw-label').textContent,
      panel: tile.el.querySelector('.plugin-tile-absent').hidden,
    });
  }`, { reuse: fresh, timeoutMs: 60000 });
  assert.equal(second.result.thrown, undefined, second.result.thrown);
  assert.deepEqual(second.result, { folded: true, shown: [true, false], score: 'score 0', panel: true });

  // The plugin is removed; its saved tile says so once the list has come.
  rmSync(path.join(installed, 'counter'), { recursive: true, force: true });
  const third = await inPage(`async (report) => {
    ${PRELUDE}
    await until(() => document.documentElement.dataset.ready === 'true', 'the page ready');
    const tiles = await page('plugin-tiles');
    const [tile] = await until(() => { const open = tiles.pluginTilesFor('counter', 'board'); return open.length && open; }, 'the saved tile');
    const panel = tile.el.querySelector('.plugin-tile-absent');
    await until(() => !panel.hidden, 'the panel');
    report({ lines: [...panel.children].map((node) => node.textContent) });
  }`, { reuse: fresh, timeoutMs: 60000 });
  assert.equal(third.result.thrown, undefined, third.result.thrown);
  assert.deepEqual(third.result.lines, ['This plugin is not installed',
    'The tile was saved with this workspace, but nothing on this computer offers counter any more. It may have been removed, or saved on another machine.',
    'Open the Marketplace']);
});

test('a tile of a plugin switched off says so over its last drawing, and "Switch it on" makes it live again', async () => {
  const fresh = freshEnv();
  cpSync(path.join(fixtures, 'counter'), path.join(fresh.appdata, 'plugins', 'counter'), { recursive: true });
  const { result } = await inPage(`async (report) => {
    ${PRELUDE}
    await until(() => document.documentElement.dataset.ready === 'true', 'the page ready');
    const tiles = await page('plugin-tiles');
    const state = await page('plugin-state');
    const tile = tiles.openPluginTile({ plugin: 'counter', tile: 'board', reuse: true });
    const drawn = await until(() => tile.el.querySelector('.plugin-tile-host .pw-label'), 'the tile drawn');
    const panel = tile.el.querySelector('.plugin-tile-absent');

    // Switched off as the Marketplace does it: the command, then its list in the page.
    const off = await window.corvanta.pluginEnable('counter', false);
    state.setPluginRecords(off.plugins);
    tiles.repaintPluginTiles(null);
    await until(() => !panel.hidden, 'the switched-off panel');
    const offPanel = [...panel.children].map((node) => node.textContent);
    const keptDrawing = drawn.isConnected && drawn.textContent;

    panel.querySelector('.plugin-tile-absent-action').click();
    await until(() => panel.hidden, 'the panel gone');
    const bar = document.getElementById('pluginBar');
    await until(() => bar.querySelector('.pw-slot[data-plugin="counter"] .pw-label'), 'the widget back');
    const list = await window.corvanta.pluginList();
    report({ offPanel, keptDrawing, enabled: off.plugins.find((plugin) => plugin.id === 'counter').enabled,
             on: list.plugins.find((plugin) => plugin.id === 'counter').loaded });
  }`, { reuse: fresh, timeoutMs: 60000 });
  assert.equal(result.thrown, undefined, result.thrown);
  assert.equal(result.enabled, false);
  assert.deepEqual(result.offPanel, ['Counter is switched off',
    'The tile is still here and will start drawing the moment the plugin is switched on.', 'Switch it on']);
  assert.equal(result.keptDrawing, 'score 0', 'the last drawing stays under the panel');
  assert.equal(result.on, true);
  const settings = JSON.parse(readFileSync(path.join(fresh.appdata, 'corvanta-settings.json'), 'utf8'));
  assert.equal(settings.plugins.counter.enabled, true);
});
