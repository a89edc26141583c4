// Tile kinds and names: the registry, labels, the sentences for tiles without a shell, and what a
// tile without a shell saves.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as T from '../../../web/dashboard/tiles.js';
import * as W from '../../../web/dashboard/workspaces.js';
import '../../../web/dashboard/plugin-tiles.js';
import { nounPlural } from '../../../web/shared/helpers.js';
const plain = (value) => JSON.parse(JSON.stringify(value));

test('labels: the project name, two spaces and the number from the second tile on; a title replaces it', () => {
  assert.equal(T.autoLabel({ name: 'app', index: 1 }), 'app');
  assert.equal(T.autoLabel({ name: 'app', index: 3 }), 'app  #3');
  assert.equal(T.tileLabel({ name: 'app', index: 2, title: 'server' }), 'server');
  assert.equal(T.tileLabel({ name: 'app', index: 2, title: '' }), 'app  #2');
  assert.equal(nounPlural('a terminal'), 'terminals');
  assert.equal(nounPlural('an image'), 'images');
});

test('kinds: terminals have a session, placeholders do not, unknown kinds read as terminals', () => {
  assert.equal(T.kindOf({ kind: 'nope' }).id, 'term');
  assert.equal(T.hasSession({ kind: 'term' }), true);
  for (const [id] of T.PLACEHOLDER_KINDS) assert.equal(T.hasSession({ kind: id }), false, id);
  assert.equal(T.isDoc({ kind: 'doc' }), true);
  assert.equal(T.cannotSendText({ kind: 'plugin', plugin: { id: 'weather', tile: 'radar' } }),
    'that tile is a plugin (weather), not a terminal. It draws what the plugin tells it to — press what it offers, or reload the plugin.');
});

test('a plugin tile saves its plugin and tile, and the common members follow', () => {
  const tile = { kind: 'plugin', plugin: { id: 'weather', tile: 'radar' }, projectPath: '', title: 'notes', height: 400, span: null, offset: 0 };
  const own = T.TILE_KINDS.get('plugin').save(tile);
  const saved = plain(W.serializeTile(tile, own));
  assert.deepEqual(Object.keys(saved).slice(0, 4), ['kind', 'plugin', 'tile', 'path']);
  assert.deepEqual([saved.kind, saved.plugin, saved.tile, saved.title, saved.height], ['plugin', 'weather', 'radar', 'notes', 400]);
});

test('a live terminal saves its layout and pin in the fixed key order', () => {
  const saved = plain(W.serializeTile({
    projectPath: '/p', title: '', check: { checked: false }, height: null, heightWas: 420, tall: true, span: 9, offset: 3,
    wide: false, seed: { cmd: 'claude', prompt: 'go', submit: true }, pin: { branch: 'dev', path: '/p-dev' }, account: 'work',
  }));
  assert.deepEqual(Object.keys(saved), ['path', 'title', 'checked', 'height', 'span', 'offset', 'wide', 'tall', 'minimized',
    'popped', 'popBounds', 'popPinned', 'popOpacity', 'plain', 'seed', 'homeDisplay', 'studioLink', 'branch', 'worktree', 'account']);
  assert.deepEqual([saved.title, saved.checked, saved.height, saved.span, saved.offset, saved.tall],
    [null, false, 420, 9, 3, true], 'a full-height tile keeps the height it had');
  assert.deepEqual(saved.seed, { cmd: 'claude', prompt: 'go' });
  assert.deepEqual([saved.branch, saved.worktree, saved.account], ['dev', '/p-dev', 'work']);
});

test('workspace ids continue after the highest saved number; the tab tooltip', () => {
  assert.equal(W.highestSeq(['ws3', 'ws7', 'other', null]), 7);
  assert.equal(W.tabTooltip({ name: 'Main', root: '/w', startup: null, count: 1 }), 'Main  ·  /w');
  assert.equal(W.tabTooltip({ name: 'Main', root: '', startup: '', count: 2 }),
    'Main  ·  no root set\nNew terminals here run: a plain shell\n\nCtrl+Tab / Ctrl+Shift+Tab to switch workspaces');
});
