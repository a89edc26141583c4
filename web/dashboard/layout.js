// The arithmetic of the tile grid: widths counted in 24 tracks, rows read off the screen, the
// packing that closes the holes under short tiles, the width grips and the drop place of a
// dragged tile. It only computes; the grid applies.
import { clamp } from '../shared/helpers.js';
import { COLUMNS_DEFAULT, TILE_HEIGHT_MIN, TRACKS } from './limits.js';

export const MIN_TILE_W = 160;
const ROW_SLACK_PX = 2;

export const MAX_TITLES = Object.freeze({
  off: 'Maximize · shift-click for the full row, alt-click for the full height',
  full: 'Restore tile',
  wide: 'Spanning the full row · shift-click to shrink it back, alt-click for the full height too',
  tall: 'As tall as the grid · alt-click to shrink it back, shift-click for the full row too',
  both: 'Spanning the full row at the full height · shift-click or alt-click to shrink it back',
});

const num = (value, fallback = 0) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);

export const defaultSpan = (columns) => Math.max(1, Math.round(TRACKS / (num(columns) || COLUMNS_DEFAULT)));

// The stored form of a width: `offset` tracks held in front, `span` tracks wide (null while
// the tile follows the column width), `wide` for the whole row.
export const normalWidth = (span, offset, defSpan) => {
  const at = clamp(Math.round(num(offset)), 0, TRACKS - 1);
  const width = clamp(Math.round(num(span, defSpan)), 1, TRACKS - at);
  const wide = at === 0 && width === TRACKS;
  const plain = at === 0 && width === defSpan;
  return { offset: wide ? 0 : at, span: wide || plain ? null : width, wide };
};

export const spanOf = (tile, defSpan) => (tile.wide ? TRACKS : num(tile.span) || defSpan);
export const offsetOf = (tile) => (tile.wide ? 0 : num(tile.offset));

// The tile's grid column as a style value; '' leaves it to the workspace's column width.
export const gridColumn = (tile, defSpan) => {
  if (tile.wide) return '';
  const offset = offsetOf(tile);
  const span = num(tile.span);
  if (offset > 0) return `${offset + 1} / span ${span || defSpan}`;
  return span ? `span ${span}` : '';
};

// One track plus the gap, from the grid's inner width.
export const gridUnit = (innerWidth, gap) => (num(innerWidth) - (TRACKS - 1) * gap) / TRACKS + gap;

// The fewest tracks that are at least MIN_TILE_W wide, gaps between them included.
export const minSpan = (unit, gap) => {
  if (!(unit > 0)) return 1;
  return clamp(Math.ceil((MIN_TILE_W + gap) / unit), 1, TRACKS);
};

// Rows as the page shows them: items in order, each {key, top, lift}; an item starts a new
// row when its top (lift added back) is more than 2 px away from the current row's.
export const rowsOf = (items) => {
  const rows = [];
  let position = null;
  for (const item of items) {
    const at = Math.round(num(item.top) + num(item.lift));
    if (position === null || Math.abs(at - position) > ROW_SLACK_PX) {
      rows.push([]);
      position = at;
    }
    rows[rows.length - 1].push(item.key);
  }
  return rows;
};

// Keys of tiles that hold leading tracks without starting their row: they give them up.
export const strayOffsets = (rows, offsetOfKey) => {
  const stray = [];
  for (const row of rows) row.forEach((key, index) => { if (index > 0 && offsetOfKey(key) > 0) stray.push(key); });
  return stray;
};

// Lifts that let each tile start right under whatever ends above it in the same tracks, while
// the grid's own placement still decides which tiles share a row. `rows` holds
// {key, span, offset, height}; the answer maps each key to its lift in pixels.
export const packLifts = (rows, gap) => {
  const lifts = new Map();
  const free = new Array(TRACKS).fill(0);
  let rowTop = 0;
  for (const row of rows) {
    let next = 0;
    let lowest = rowTop;
    for (const tile of row) {
      const first = clamp(Math.max(next, num(tile.offset)), 0, TRACKS - 1);
      const count = clamp(Math.round(num(tile.span, 1)), 1, TRACKS - first);
      let top = 0;
      for (let t = first; t < first + count; t++) top = Math.max(top, free[t]);
      const lift = Math.max(0, rowTop - top);
      const drawnTop = rowTop - lift;
      const bottom = drawnTop + num(tile.height);
      for (let t = first; t < first + count; t++) free[t] = bottom + gap;
      lowest = Math.max(lowest, bottom);
      lifts.set(tile.key, lift);
      next = first + count;
    }
    rowTop = lowest + gap;
  }
  return lifts;
};

// A width drag on one grip of `row[index]` ({key, span, offset}, spans already resolved).
// Answers a function from the pointer's movement in whole tracks to the new widths
// [{key, span, offset}], or null when the grip moves nothing.
export const widthDrag = (row, index, side, least) => {
  const tile = row[index];
  if (!tile) return null;
  if (side === 'left' && index === 0) {
    const end = tile.offset + tile.span;
    const most = Math.max(tile.offset, end - least);
    return (units) => {
      const offset = clamp(tile.offset + units, 0, most);
      return [{ key: tile.key, span: end - offset, offset }];
    };
  }
  const leftAt = side === 'left' ? index - 1 : index;
  const left = row[leftAt];
  const right = row[leftAt + 1];
  if (!left) return null;
  if (right) {
    const both = left.span + right.span;
    const low = Math.min(least, left.span);
    const high = Math.max(left.span, both - least);
    return (units) => {
      const span = clamp(left.span + units, low, high);
      return [{ key: left.key, span, offset: left.offset }, { key: right.key, span: both - span, offset: 0 }];
    };
  }
  const used = row.reduce((sum, entry) => sum + entry.offset + entry.span, 0);
  const unused = Math.max(0, TRACKS - used);
  const low = Math.min(least, left.span);
  return (units) => [{ key: left.key, span: clamp(left.span + units, low, left.span + unused), offset: left.offset }];
};

// Where a dragged tile goes: before the returned key, or at the end (null). `items` are the
// other tiles' {key, cx, cy} centres in grid order.
export const dropBefore = (items, x, y) => {
  let best = -1;
  let bestDistance = Infinity;
  items.forEach((item, index) => {
    const distance = Math.hypot(item.cx - x, item.cy - y);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = index;
    }
  });
  if (best < 0) return null;
  const at = x > items[best].cx ? best + 1 : best;
  return at < items.length ? items[at].key : null;
};

// The grid's padding above and below its tiles, while it cannot be measured.
export const GRID_PADDING_DEFAULT = 20;

export const tallHeight = (hostHeight, padding) =>
  Math.max(TILE_HEIGHT_MIN, Math.round(num(hostHeight) - num(padding, GRID_PADDING_DEFAULT)));

export const maxState = ({ maximized, wide, tall }) => {
  if (maximized) return 'full';
  if (wide && tall) return 'both';
  if (wide) return 'wide';
  if (tall) return 'tall';
  return 'off';
};
