// Widget trees and patches on plain values: the validator's messages with their paths, patches
// applied to held trees, the folded set, and the permission sentences of a manifest.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import * as U from '../../../web/plugin-ui.js';

const label = (text = 'x') => ({ kind: 'label', text });
const stack = (children, extra = {}) => ({ kind: 'stack', ...extra, children });
const row = (children, extra = {}) => ({ kind: 'row', ...extra, children });
// A label `levels` rows below the root.
const nested = (levels) => {
  let node = label();
  for (let i = 0; i < levels; i++) node = row([node]);
  return node;
};
const canvas = (draw, extra = {}) => row([{ kind: 'canvas', width: 100, height: 40, ...extra, draw }]);
const image = (fields) => row([{ kind: 'image', ...fields }]);

test('the host and the page merge the same fourteen fields', () => {
  const header = readFileSync(new URL('../../../core/plugins/events.hpp', import.meta.url), 'utf8');
  const list = /PATCHABLE\{([^}]*)\}/.exec(header);
  assert.ok(list, 'the host names its patchable fields');
  assert.deepEqual([...U.PATCHABLE], [...list[1].matchAll(/"([^"]+)"/g)].map((m) => m[1]));
});

test('trees at the limits are accepted and count their nodes', () => {
  const many = stack(Array.from({ length: 199 }, () => label()));
  assert.deepEqual(U.validateTree(many), { ok: true, error: null, count: 200 });
  assert.equal(U.validateTree(nested(12)).ok, true);
  assert.equal(U.validateTree(row([label('a'.repeat(400))])).ok, true);
  assert.equal(U.validateTree(stack([], { fill: true, align: 'between' })).ok, true);
  assert.equal(U.validateTree(row([{ kind: 'image' }, { kind: 'video' }, { kind: 'image', src: '', asset: '' }])).ok, true);
  assert.equal(U.validateTree(row([{ kind: 'iconButton', id: 'go', icon: 'play' }, { kind: 'slider', id: 's', min: -5, max: -4 }])).ok, true);
  assert.equal(U.validateTree(row([{ kind: 'select', id: 's', options: ['a', { value: 'b', label: 'B' }] }])).ok, true);
  assert.equal(U.validateTree(canvas([{ op: 'clear' }, { op: 'text', text: 'hi', align: 'end', alpha: 5, tone: 'bad' }])).ok, true);
});

test('each refusal names the node by its path and gives the reason', () => {
  const tooMany = stack(Array.from({ length: 200 }, () => label()));
  const cases = [
    [tooMany, '$.stack[199]: more than 200 nodes'],
    [nested(13), '$.row[0].row[0].row[0].row[0].row[0].row[0].row[0].row[0].row[0].row[0].row[0].row[0].row[0]: nested deeper than 12'],
    [stack([label(), row([label(), row([{ kind: 'button' }])])]), '$.stack[1].row[1].row[0]: button needs an id to be actionable'],
    [[label()], '$: expected a table, got object'],
    [null, '$: expected a table, got object'],
    [row(['hi']), '$.row[0]: expected a table, got string'],
    [row([3]), '$.row[0]: expected a table, got number'],
    [row([true]), '$.row[0]: expected a table, got boolean'],
    [row([{ text: 'no kind' }]), '$.row[0]: missing `kind`'],
    [row([{ kind: 'box' }]), '$.row[0]: unknown kind "box"'],
    [row([{ kind: 'label', id: 'a b' }]), '$.row[0]: id must be 1-64 chars of [A-Za-z0-9_-]'],
    [row([{ kind: 'label', id: '' }]), '$.row[0]: id must be 1-64 chars of [A-Za-z0-9_-]'],
    [row([{ kind: 'label', id: 'a'.repeat(65) }]), '$.row[0]: id must be 1-64 chars of [A-Za-z0-9_-]'],
    [row([{ kind: 'label', id: 7 }]), '$.row[0]: id must be 1-64 chars of [A-Za-z0-9_-]'],
    [row([{ kind: 'label', id: 'n' }, row([{ kind: 'label', id: 'n' }])]), '$.row[1].row[0]: duplicate id "n"'],
    [row([{ kind: 'label', tone: 'blue' }]), '$.row[0]: tone must be one of default, accent, good, warn, bad'],
    [stack([row([], { fill: true })]), '$.stack[0]: fill and align describe how a tile’s root uses the space, so they only mean something there'],
    [{ kind: 'label', fill: true }, '$: fill and align need a container to arrange — put them on the row or stack at the root'],
    [stack([], { fill: 'yes' }), '$: fill must be true or false'],
    [stack([], { align: 'middle' }), '$: align must be one of start, center, end, between'],
    [row([{ kind: 'label', text: 5 }]), '$.row[0]: text must be a string'],
    [row([label('a'.repeat(401))]), '$.row[0]: text longer than 400 chars'],
    [row([label('x'.repeat(10 * 1024 * 1024))]), '$.row[0]: text longer than 400 chars'],
    [row([{ kind: 'label', summary: 'yes' }]), '$.row[0]: summary must be true or false'],
    [row([{ kind: 'iconButton', id: 'i' }]), '$.row[0]: iconButton needs an icon'],
    [row([{ kind: 'iconButton', id: 'i', icon: 'rocket' }]), '$.row[0]: unknown icon "rocket"'],
    [row([{ kind: 'slider', id: 's', min: 5, max: 5 }]), '$.row[0]: needs numeric min < max'],
    [row([{ kind: 'slider', id: 's', min: 150 }]), '$.row[0]: needs numeric min < max'],
    [row([{ kind: 'progress', max: '10' }]), '$.row[0]: needs numeric min < max'],
    [image({ asset: 'https://example.com/a.png' }), '$.row[0]: asset carries a handle from corvanta.assets, not a URL or a path'],
    [image({ asset: 'pics/a' }), '$.row[0]: asset carries a handle from corvanta.assets, not a URL or a path'],
    [image({ asset: 'a b' }), '$.row[0]: asset must be a handle from corvanta.assets'],
    [image({ asset: 'a'.repeat(129) }), '$.row[0]: asset must be a handle from corvanta.assets'],
    [image({ asset: 12 }), '$.row[0]: asset must be a handle from corvanta.assets'],
    [image({ src: 'http://example.com/a.png' }), '$.row[0]: image src carries the image itself, not a URL — pass base64 bytes, not an address'],
    [image({ src: 'data:image/png;base64,AAAA' }), '$.row[0]: image src carries the image itself, not a URL — pass base64 bytes, not an address'],
    [image({ src: 'AAA"onerror' }), '$.row[0]: image src must be base64'],
    [image({ src: ['AAAA'] }), '$.row[0]: image src must be a base64 string'],
    [image({ src: 'A'.repeat(716801) }), '$.row[0]: image is larger than 700KB of base64'],
    [image({ src: 'AAAA', mime: 'image/svg+xml' }), '$.row[0]: image mime must be one of image/png, image/jpeg, image/webp, image/gif'],
    [image({ src: 'AAAA', asset: 'pic' }), '$.row[0]: an image carries either inline `src` bytes or an `asset` handle, not both'],
    [row([{ kind: 'video', src: 'AAAA' }]), '$.row[0]: video takes an `asset` handle — bytes do not travel in the tree'],
    [row([{ kind: 'audio', asset: '/etc/passwd' }]), '$.row[0]: asset carries a handle from corvanta.assets, not a URL or a path'],
    [row([{ kind: 'video', asset: 'clip', poster: 'file:still.png' }]), '$.row[0]: poster carries a handle from corvanta.assets, not a URL or a path'],
    [row([{ kind: 'video', poster: 'still!' }]), '$.row[0]: poster must be a handle from corvanta.assets'],
    [row([{ kind: 'canvas', height: 10 }]), '$.row[0]: canvas needs a width between 1 and 1024'],
    [row([{ kind: 'canvas', width: 1025, height: 10 }]), '$.row[0]: canvas needs a width between 1 and 1024'],
    [row([{ kind: 'canvas', width: 10, height: 0 }]), '$.row[0]: canvas needs a height between 1 and 1024'],
    [canvas({}), '$.row[0]: draw must be an array of operations'],
    [canvas(Array.from({ length: 401 }, () => ({ op: 'clear' }))), '$.row[0]: draw has more than 400 operations'],
    [canvas([{ op: 'clear' }, 'rect']), '$.row[0]: draw[1] must be a table'],
    [canvas([{ op: 'arc' }]), '$.row[0]: draw[0]: unknown op "arc"'],
    [canvas([{ op: 'rect', x: '4' }]), '$.row[0]: draw[0]: x must be a number'],
    [canvas([{ op: 'line', x1: 0, y2: null }]), '$.row[0]: draw[0]: y2 must be a number'],
    [canvas([{ op: 'circle', r: 3, tone: 'pink' }]), '$.row[0]: draw[0]: tone must be one of default, accent, good, warn, bad'],
    [canvas([{ op: 'text' }]), '$.row[0]: draw[0]: text needs a string'],
    [canvas([{ op: 'text', text: 'a'.repeat(121) }]), '$.row[0]: draw[0]: text longer than 120 chars'],
    [canvas([{ op: 'text', text: 'a', align: 'left' }]), '$.row[0]: draw[0]: align must be start, center or end'],
    [row([{ kind: 'select', id: 's' }]), '$.row[0]: select needs a non-empty options array'],
    [row([{ kind: 'select', id: 's', options: [] }]), '$.row[0]: select needs a non-empty options array'],
    [row([{ kind: 'select', id: 's', options: ['a', { label: 'B' }] }]), '$.row[0].options[1]: must be a string or { value, label }'],
    [row([{ kind: 'row', children: {} }]), '$.row[0]: children must be an array'],
    [row([{ kind: 'label', children: [] }]), '$.row[0]: label cannot have children'],
  ];
  for (const [tree, error] of cases) {
    const result = U.validateTree(tree);
    assert.equal(result.ok, false, error);
    assert.equal(result.error, error);
  }
});

test('the icon test given with the options decides which icons exist', () => {
  const tree = row([{ kind: 'iconButton', id: 'i', icon: 'rocket' }]);
  assert.equal(U.validateTree(tree, { icons: (name) => name === 'rocket' }).ok, true);
  assert.equal(U.validateTree(row([{ kind: 'iconButton', id: 'i', icon: 'play' }]), { icons: () => false }).error,
    '$.row[0]: unknown icon "play"');
});

test('a patch restates patchable fields of a named node and nothing else', () => {
  const cases = [
    ['title', 'patch must be a table'],
    [[{ id: 'a' }], 'patch must be a table'],
    [{ text: 'x' }, 'patch needs an id'],
    [{ id: '' }, 'patch needs an id'],
    [{ id: 'a', kind: 'button' }, 'cannot patch "kind"'],
    [{ id: 'a', text: 'x', children: [] }, 'cannot patch "children"'],
    [{ id: 'a', min: 3 }, 'cannot patch "min"'],
    [{ id: 'a', tone: 'blue' }, 'tone must be one of default, accent, good, warn, bad'],
    [{ id: 'a', text: 4 }, 'text must be a string under 400 chars'],
    [{ id: 'a', text: 'a'.repeat(401) }, 'text must be a string under 400 chars'],
    [{ id: 'a', icon: 'rocket' }, 'unknown icon "rocket"'],
    [{ id: 'a', src: 'https://example.com/x.png' }, 'image src carries the image itself, not a URL — pass base64 bytes, not an address'],
    [{ id: 'a', src: 'AAAA', mime: 'text/html' }, 'image mime must be one of image/png, image/jpeg, image/webp, image/gif'],
    [{ id: 'a', asset: '../x' }, 'asset carries a handle from corvanta.assets, not a URL or a path'],
    [{ id: 'a', poster: 'https://example.com' }, 'poster carries a handle from corvanta.assets, not a URL or a path'],
    [{ id: 'a', draw: [{ op: 'rect', alpha: 'full' }] }, 'draw[0]: alpha must be a number'],
  ];
  for (const [patch, error] of cases) assert.deepEqual(U.validatePatch(patch), { ok: false, error }, error);
  // What a field means for the node's kind is not the patch's business.
  for (const patch of [{ id: 'a', text: 'Now' }, { id: 'a', options: 'anything', value: { any: 1 }, muted: 3 }, { id: 'a', icon: 'play', mime: 'image/png' }]) {
    assert.deepEqual(U.validatePatch(patch), { ok: true, error: null });
  }
});

test('applyPatch changes only the named fields of the first node with that id', () => {
  const tree = stack([row([{ kind: 'label', id: 'title', text: 'Then', muted: true }]), { kind: 'button', id: 'go', text: 'Go' }]);
  const before = structuredClone(tree);
  assert.deepEqual(U.applyPatch(tree, { id: 'title', text: 'Now' }), { ok: true, error: null });
  before.children[0].children[0].text = 'Now';
  assert.deepEqual(tree, before);
  assert.deepEqual(U.applyPatch(tree, { id: 'title', kind: 'button' }), { ok: false, error: 'cannot patch "kind"' });
  assert.deepEqual(U.applyPatch(tree, { id: 'gone', text: 'x' }), { ok: false, error: 'no node with id "gone"' });
  assert.deepEqual(tree, before);
});

test('findById walks depth first, a node before its children, and answers the first match', () => {
  const inner = { kind: 'label', id: 'z', text: 'inner' };
  const tree = { kind: 'stack', id: 'root', children: [{ kind: 'row', children: [{ kind: 'row', children: [inner] }] }, { kind: 'label', id: 'z' }] };
  assert.equal(U.findById(tree, 'z'), inner);
  assert.equal(U.findById(tree, 'root'), tree);
  assert.equal(U.findById(tree, 'none'), null);
  assert.equal(U.findById('not a tree', 'z'), null);
  // Held trees are not checked for depth; the walk takes no stack for it.
  let deep = { kind: 'label', id: 'bottom' };
  for (let i = 0; i < 100000; i++) deep = { kind: 'row', children: [deep] };
  assert.equal(U.findById(deep, 'bottom').id, 'bottom');
});

test('folding keeps marked nodes with all inside them and the containers above, else the root and its first child', () => {
  const first = row([label('a'), label('b')]);
  const second = row([label('c')]);
  const plain = stack([first, second]);
  assert.deepEqual(U.summaryOf(plain), new Set([plain, first, ...first.children]));

  const marked = { kind: 'button', id: 'b', summary: true };
  const other = label('other');
  const holder = row([other, marked]);
  const tree = stack([label('top'), holder]);
  assert.deepEqual(U.summaryOf(tree), new Set([tree, holder, marked]));

  const group = row([label('x'), row([label('y')])], { summary: true });
  const withGroup = stack([label('left out'), group]);
  assert.deepEqual(U.summaryOf(withGroup), new Set([withGroup, group, ...group.children, group.children[1].children[0]]));

  const lone = label('only');
  assert.deepEqual(U.summaryOf(lone), new Set([lone]));
});

test('lists are joined with commas and a final "and", with no comma before it', () => {
  const cases = [[[], ''], [['a.example'], 'a.example'], [['a', 'b'], 'a and b'], [['a', 'b', 'c'], 'a, b and c'],
    [['a', 'b', 'c', 'd'], 'a, b, c and d'], [null, '']];
  for (const [items, want] of cases) assert.equal(U.joinList(items), want);
});

test('permissions read as sentences in a fixed order, leniently', () => {
  const nothing = ['Draws a widget. Nothing else — no network, no files, no notifications.'];
  for (const permissions of [{}, undefined, null, 'net', [], { secrets: 'yes', net: [''], media: 1 }]) {
    assert.deepEqual(U.describePermissions(permissions), nothing);
  }
  assert.deepEqual(U.describePermissions({ net: ['api.example.com', 'cdn.example.com', 'auth.example.com'] }),
    ['Can reach api.example.com, cdn.example.com and auth.example.com over the network.']);
  assert.deepEqual(U.describePermissions({
    hotkeys: ['CommandOrControl+Alt+Right', 'F9'], browse: ['app.example'], open: ['docs.example', 7, ''], claude: true,
    assets: true, media: true, notifications: true, storage: true, secrets: true,
    oauth: { authorizeUrl: 'https://login.example.com/authorize?x=1' }, net: ['api.example'],
  }), [
    'Can reach api.example over the network.',
    'Can sign you in at login.example.com, and keep the session.',
    'Can keep secrets in this computer’s keychain.',
    'Can save data on this computer.',
    'Can show desktop notifications.',
    'Can see and control whatever this computer is playing.',
    'Can put pictures, video and sound from its own folder on screen — it cannot read them, only show them.',
    'Can read how much you have used Claude Code — token counts and models, never your prompts or replies.',
    'Can open docs.example in your browser.',
    'Can open app.example in a Corvanta tile, signed in as you — it cannot read the page.',
    'Takes over CommandOrControl+Alt+Right and F9 for as long as Corvanta is running.',
  ]);
  for (const oauth of [{}, { authorizeUrl: 'not a url' }, { authorizeUrl: 42 }]) {
    assert.deepEqual(U.describePermissions({ oauth }), ['Can sign you in to an account, and keep the session.']);
  }
});
