// The grid's arithmetic: widths in 24 tracks, rows read off positions, the packing under short
// tiles, the width grips and the drop place of a dragged tile.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as L from '../../../web/dashboard/layout.js';
const plain = (value) => JSON.parse(JSON.stringify(value));

test('the default span follows the column count, and a width equal to it is no width of its own', () => {
  assert.deepEqual([1, 2, 3, 4, 5, undefined].map(L.defaultSpan), [24, 12, 8, 6, 5, 12]);
  for (const [span, offset, def, expected] of [
    [8, 0, 8, { offset: 0, span: null, wide: false }],
    [9, 0, 8, { offset: 0, span: 9, wide: false }],
    [24, 0, 8, { offset: 0, span: null, wide: true }],
    [8, 4, 8, { offset: 4, span: 8, wide: false }],
    [30, 20, 8, { offset: 20, span: 4, wide: false }],
    [0, -3, 12, { offset: 0, span: 1, wide: false }],
    [7.6, 0.4, 12, { offset: 0, span: 8, wide: false }],
  ]) {
    assert.deepEqual(plain(L.normalWidth(span, offset, def)), expected, `${span}@${offset}`);
  }
  assert.equal(L.gridColumn({ span: null, offset: 0 }, 8), '');
  assert.equal(L.gridColumn({ span: 10, offset: 0 }, 8), 'span 10');
  assert.equal(L.gridColumn({ span: 10, offset: 3 }, 8), '4 / span 10');
  assert.equal(L.gridColumn({ wide: true, span: 10, offset: 3 }, 8), '');
});

test('rows are read off the tops, lifts put back, within 2 px', () => {
  const rows = L.rowsOf([
    { key: 'a', top: 10, lift: 0 }, { key: 'b', top: 11.6, lift: 0 }, { key: 'c', top: 300, lift: 40 },
    { key: 'd', top: 338, lift: 0 }, { key: 'e', top: 345, lift: 0 },
  ]);
  assert.deepEqual(plain(rows), [['a', 'b'], ['c', 'd'], ['e']]);
  assert.deepEqual(plain(L.strayOffsets([['a', 'b'], ['c']], (key) => ({ a: 2, b: 3, c: 1 })[key])), ['b']);
});

test('a shortened tile lifts the one below it in the same tracks, and only that one', () => {
  const gap = 10;
  // Row 1: a short tile over the left half, a tall one over the right; row 2 under both.
  const lifts = L.packLifts([
    [{ key: 'a', span: 12, offset: 0, height: 200 }, { key: 'b', span: 12, offset: 0, height: 340 }],
    [{ key: 'c', span: 12, offset: 0, height: 340 }, { key: 'd', span: 12, offset: 0, height: 340 }],
  ], gap);
  assert.deepEqual(Object.fromEntries(lifts), { a: 0, b: 0, c: 140, d: 0 });
  // A tile spanning both halves can only rise as far as the taller one lets it.
  const wide = L.packLifts([
    [{ key: 'a', span: 12, offset: 0, height: 200 }, { key: 'b', span: 12, offset: 0, height: 300 }],
    [{ key: 'c', span: 24, offset: 0, height: 100 }],
    [{ key: 'd', span: 6, offset: 0, height: 100 }],
  ], gap);
  assert.deepEqual(Object.fromEntries(wide), { a: 0, b: 0, c: 0, d: 0 });
  const held = L.packLifts([
    [{ key: 'a', span: 8, offset: 0, height: 100 }, { key: 'b', span: 8, offset: 0, height: 400 }],
    [{ key: 'c', span: 8, offset: 8, height: 100 }],
  ], gap);
  assert.equal(held.get('c'), 0, 'a tile held by an offset under the tall tile stays');
});

test('width grips trade tracks with the neighbour, grow into free tracks, and hold leading tracks', () => {
  const row = [{ key: 'a', span: 8, offset: 0 }, { key: 'b', span: 8, offset: 0 }, { key: 'c', span: 4, offset: 0 }];
  const shared = L.widthDrag(row, 0, 'right', 3);
  assert.deepEqual(plain(shared(2)), [{ key: 'a', span: 10, offset: 0 }, { key: 'b', span: 6, offset: 0 }]);
  assert.deepEqual(plain(shared(20)), [{ key: 'a', span: 13, offset: 0 }, { key: 'b', span: 3, offset: 0 }]);
  assert.deepEqual(plain(L.widthDrag(row, 1, 'left', 3)(-1)), [{ key: 'a', span: 7, offset: 0 }, { key: 'b', span: 9, offset: 0 }]);
  const last = L.widthDrag(row, 2, 'right', 3);
  assert.deepEqual(plain(last(10)), [{ key: 'c', span: 8, offset: 0 }], 'only the 4 unused tracks');
  assert.deepEqual(plain(last(-3)), [{ key: 'c', span: 3, offset: 0 }], 'narrower leaves a hole at the end');
  const first = L.widthDrag([{ key: 'a', span: 12, offset: 0 }], 0, 'left', 3);
  assert.deepEqual(plain(first(4)), [{ key: 'a', span: 8, offset: 4 }]);
  assert.deepEqual(plain(first(30)), [{ key: 'a', span: 3, offset: 9 }]);
  assert.deepEqual(plain(first(-5)), [{ key: 'a', span: 12, offset: 0 }]);
  // A row already narrower than the minimum widens but never narrows further.
  const tight = L.widthDrag([{ key: 'a', span: 2, offset: 0 }, { key: 'b', span: 2, offset: 0 }], 1, 'right', 3);
  assert.deepEqual(plain(tight(-1)), [{ key: 'b', span: 2, offset: 0 }]);
  assert.deepEqual(plain(tight(3)), [{ key: 'b', span: 5, offset: 0 }]);
  const pair = L.widthDrag([{ key: 'a', span: 2, offset: 0 }, { key: 'b', span: 2, offset: 0 }], 0, 'right', 3);
  assert.deepEqual(plain(pair(1)), [{ key: 'a', span: 2, offset: 0 }, { key: 'b', span: 2, offset: 0 }],
    'neither of two narrow neighbours can be pushed below the minimum');
  assert.equal(L.widthDrag(row, 0, 'left', 3)(0).length, 1, 'the first tile\'s left grip moves its own edge');
});

test('minimum span, unit and full height', () => {
  const unit = L.gridUnit(24 * 40 + 23 * 10, 10);
  assert.equal(unit, 50);
  assert.equal(L.minSpan(unit, 10), 4, '4 tracks make 190 px, 3 make 140');
  assert.equal(L.minSpan(0, 10), 1);
  assert.equal(L.tallHeight(900, 20), 880);
  assert.equal(L.tallHeight(100, 20), 180);
});

test('a dragged tile goes before the nearest tile, or after it right of its centre', () => {
  const items = [{ key: 'a', cx: 100, cy: 100 }, { key: 'b', cx: 300, cy: 100 }, { key: 'c', cx: 100, cy: 400 }];
  assert.equal(L.dropBefore(items, 90, 110), 'a');
  assert.equal(L.dropBefore(items, 110, 110), 'b');
  assert.equal(L.dropBefore(items, 320, 90), 'c');
  assert.equal(L.dropBefore(items, 120, 420), null, 'after the last one is the end');
  assert.equal(L.dropBefore([], 1, 1), null);
});

test('maximize button states', () => {
  assert.equal(L.maxState({ maximized: true, wide: true }), 'full');
  assert.equal(L.maxState({ wide: true, tall: true }), 'both');
  assert.equal(L.MAX_TITLES[L.maxState({ tall: true })], 'As tall as the grid · alt-click to shrink it back, shift-click for the full row too');
  assert.equal(L.MAX_TITLES[L.maxState({})], 'Maximize · shift-click for the full row, alt-click for the full height');
});
