// Minimized tiles: a tile tucked into the bar under the grid keeps its session and its place
// among the grid's elements, hidden, while a card in its workspace's tray stands for it, shows
// its state, and can be dragged to another place in the tray.
import { el, setBtnIcon, svgIcon, typeChip } from '../shared/elements.js';
import { statusNote } from '../shared/tile-status.js';
import { ACTIVITY_ICON } from './activity.js';
import {
  beginDrag,
  closeTile,
  dropFocus,
  endDrag,
  fitTile,
  focusTile,
  isMaximized,
  layoutAfterChange,
  pointerDrag,
  syncOrderFromDom,
  toggleMax,
  useGridExtras,
} from './grid.js';
import { notAvailable } from './projects.js';
import { hasSession, kindOf, setAttention, tileLabel, useTileActions } from './tiles.js';
import { syncHeightSlider, syncNewTermBtn } from './topbar.js';
import { ui } from './ui.js';
import { activeWs, saveWorkspaces } from './workspaces.js';

const stateOf = (tile) => (hasSession(tile) && tile.status ? tile.status.state : null);

export const syncMinBar = () => {
  if (!ui.minBar) return;
  const ws = activeWs();
  ui.minBar.hidden = !(ws && ws.minEl && ws.minEl.children.length > 0);
};

export const minCardNote = (tile) => {
  const kind = kindOf(tile);
  if (typeof kind.minNote === 'function') return kind.minNote(tile);
  const state = stateOf(tile);
  if (tile.popped && state !== 'exited' && state !== 'needs-you') return 'in a window of its own';
  return statusNote(tile.status);
};

export const paintMinCard = (tile) => {
  const card = tile.minCard;
  if (!card) return;
  const label = tileLabel(tile);
  tile.minNameEl.textContent = label;
  const state = stateOf(tile);
  const icon = ACTIVITY_ICON[state] || null;
  tile.minMark.className = state ? `min-mark is-${state === 'needs-you' ? 'needs' : state}` : 'min-mark';
  tile.minMark.replaceChildren(...(icon ? [svgIcon(icon)] : []));
  card.classList.toggle('attention', tile.attention === true);
  card.classList.toggle('exited', tile.exited === true);
  card.classList.toggle('popped', tile.popped === true);
  card.classList.toggle('targeted', Boolean(tile.check && tile.check.checked));
  card.title = `${label}\n${tile.projectPath || ''}\n\n${minCardNote(tile)}  ·  click to put it back in the grid`;
};

// Among the tray's other cards, the one whose centre is nearest the pointer, or the one after it
// when the pointer is right of that centre; null puts the card at the end.
export const minDropRef = (tray, x, y, dragged = null) => {
  const cards = [...tray.children].filter((node) => node !== dragged && node.classList.contains('min-card'));
  let best = null;
  let bestDistance = Infinity;
  let right = false;
  for (const card of cards) {
    const box = card.getBoundingClientRect();
    const cx = box.left + box.width / 2;
    const cy = box.top + box.height / 2;
    const distance = Math.hypot(x - cx, y - cy);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = card;
      right = x > cx;
    }
  }
  if (!best) return null;
  if (!right) return best;
  const after = cards[cards.indexOf(best) + 1];
  return after || null;
};

// Writes the tray's order back into the grid. Only the hidden tiles move, each into one of the
// slots the hidden tiles held, so that no visible tile changes place.
export const commitMinOrder = (ws) => {
  if (!ws || !ws.gridEl || !ws.minEl) return false;
  const grid = ws.gridEl;
  const wanted = [...ws.minEl.children].map((card) => ws.terms.get(card.dataset.inst))
    .filter((tile) => tile && tile.minimized && tile.el && tile.el.parentNode === grid).map((tile) => tile.el);
  const kids = [...grid.children];
  const isHidden = (node) => node.classList.contains('tile') && node.classList.contains('minimized');
  const held = kids.filter(isHidden);
  if (wanted.length !== held.length || wanted.every((node, at) => node === held[at])) return false;
  const anchors = held.map((slot) => kids.slice(kids.indexOf(slot) + 1).find((node) => !isHidden(node)) || null);
  wanted.forEach((node, at) => grid.insertBefore(node, anchors[at]));
  syncOrderFromDom(ws);
  saveWorkspaces();
  return true;
};

const inside = (node, x, y) => {
  const box = node.getBoundingClientRect();
  return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
};

export const makeMinCardDraggable = (tile, card) => {
  pointerDrag(card, {
    canStart: (event) => !(event.target && event.target.closest && event.target.closest('button')) && Boolean(tile.ws),
    begin: () => {
      beginDrag({ kind: 'min', tile, el: card });
      card.classList.add('dragging');
    },
    move: (event) => {
      const tray = tile.ws ? tile.ws.minEl : null;
      if (!tray || card.parentNode !== tray || !inside(tray, event.clientX, event.clientY)) return;
      const ref = minDropRef(tray, event.clientX, event.clientY, card);
      if (ref === card || (ref && ref.previousElementSibling === card) || (!ref && tray.lastElementChild === card)) return;
      tray.insertBefore(card, ref);
    },
    finish: () => {
      endDrag();
      commitMinOrder(tile.ws);
    },
  });
};

// The drag itself is each card's (pointer events, as for tiles); the tray only keeps the
// browser's own drag from starting on it.
export const wireMinTrayDnd = (tray) => {
  tray.addEventListener('dragstart', (event) => event.preventDefault());
};

export const buildMinCard = (tile) => {
  const card = el('div', 'min-card');
  card.dataset.inst = tile.instId;
  tile.minMark = el('span', 'min-mark');
  const kind = kindOf(tile);
  let chip;
  if (typeof kind.minChip === 'function') chip = kind.minChip(tile);
  else chip = typeChip(tile.type || 'folder');
  chip.classList.add('min-chip');
  tile.minNameEl = el('span', 'min-name');
  const close = el('button', 'min-close');
  close.type = 'button';
  setBtnIcon(close, 'close', 'Close terminal');
  close.addEventListener('click', (event) => {
    event.stopPropagation();
    closeTile(tile);
  });
  card.append(tile.minMark, chip, tile.minNameEl, close);
  card.addEventListener('click', () => restoreTile(tile));
  card.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    const menu = useTileActions().menu;
    if (menu) menu(event, tile);
    else notAvailable('The tile menu is not available yet');
  });
  makeMinCardDraggable(tile, card);
  tile.minCard = card;
  return card;
};

export const minimizeTile = (tile, options = {}) => {
  const ws = tile && tile.ws;
  if (!ws || tile.minimized) return;
  if (isMaximized(tile)) toggleMax(tile);
  tile.minimized = true;
  if (tile.el) tile.el.classList.add('minimized');
  if (!tile.minCard) buildMinCard(tile);
  if (ws.minEl) ws.minEl.append(tile.minCard);
  paintMinCard(tile);
  if (dropFocus(tile)) {
    if (tile.el) tile.el.classList.remove('focused');
    syncHeightSlider();
    syncNewTermBtn();
  }
  syncMinBar();
  layoutAfterChange();
  if (!options.skipSave) saveWorkspaces();
};

export const restoreTile = (tile, options = {}) => {
  if (!tile || !tile.minimized) return;
  const ws = tile.ws;
  if (ws) for (const other of ws.terms.values()) if (other !== tile && isMaximized(other)) toggleMax(other);
  tile.minimized = false;
  if (tile.el) tile.el.classList.remove('minimized');
  if (tile.minCard) tile.minCard.remove();
  // A card is made afresh at each minimize: one kept here would follow the tile to another workspace.
  tile.minCard = null;
  tile.minMark = null;
  tile.minNameEl = null;
  syncMinBar();
  setAttention(tile, false);
  layoutAfterChange();
  if (!options.skipSave) saveWorkspaces();
  window.requestAnimationFrame(() => {
    if (!tile.el || tile.minimized) return;
    fitTile(tile);
    if (!options.skipFocus && tile.ws && tile.ws === activeWs() && !tile.popped) focusTile(tile);
  });
};

export const toggleMinimized = (tile) => (tile && tile.minimized ? restoreTile(tile) : minimizeTile(tile));

useTileActions({ minimize: toggleMinimized, hide: minimizeTile, show: restoreTile, card: paintMinCard });
useGridExtras({ wire: (ws) => { if (ws.minEl) wireMinTrayDnd(ws.minEl); }, relaid: syncMinBar });
