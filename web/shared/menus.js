// Context menus: placing a menu and its flyouts inside the window, one chain of open menus that a
// press outside, Escape or leaving the window closes, and the terminal's own menu.
import { copySelection, pasteInto } from './clipboard.js';
import { el, svgIcon } from './elements.js';
import { doc, isObject } from './helpers.js';

export const MENU_EDGE = 4;
const SUB_OVERLAP = 3;
const SUB_RISE = 5;
const SUB_CLOSE_MS = 260;

// Where a menu of the given size opens at the pointer, kept MENU_EDGE pixels inside the window.
export const menuPlace = (x, y, width, height, viewWidth, viewHeight) => {
  let left = x;
  let top = y;
  if (left + width > viewWidth - MENU_EDGE) left = viewWidth - MENU_EDGE - width;
  if (top + height > viewHeight - MENU_EDGE) top = viewHeight - MENU_EDGE - height;
  return { left: Math.max(MENU_EDGE, left), top: Math.max(MENU_EDGE, top) };
};

// A flyout overlaps its row; near the right edge it opens to the row's left instead.
export const flyoutPlace = (row, width, height, viewWidth, viewHeight) => {
  let left = row.right - SUB_OVERLAP;
  if (left + width > viewWidth - MENU_EDGE) left = row.left - width + SUB_OVERLAP;
  let top = row.top - SUB_RISE;
  if (top + height > viewHeight - MENU_EDGE) top = viewHeight - MENU_EDGE - height;
  return { left: Math.max(MENU_EDGE, left), top: Math.max(MENU_EDGE, top) };
};

// Open menus, outermost first, each with the row it hangs from.
const ctx = { chain: [], closeTimer: null, listening: false, armTimer: null };

const cancelSubClose = () => {
  if (ctx.closeTimer !== null) globalThis.clearTimeout(ctx.closeTimer);
  ctx.closeTimer = null;
};

const closeDeeperThan = (depth) => {
  while (ctx.chain.length > depth + 1) {
    const entry = ctx.chain.pop();
    if (entry.row) entry.row.classList.remove('open');
    entry.menu.remove();
  }
};

const onOutsideDown = (event) => {
  if (ctx.chain.some((entry) => entry.menu.contains(event.target))) return;
  hideCtxMenu();
};
const onMenuKey = (event) => {
  if (event.key !== 'Escape') return;
  event.preventDefault();
  if (ctx.chain.length > 1) closeDeeperThan(ctx.chain.length - 2);
  else hideCtxMenu();
};
const onWindowBlur = () => hideCtxMenu();

const stopListening = () => {
  if (ctx.armTimer !== null) globalThis.clearTimeout(ctx.armTimer);
  ctx.armTimer = null;
  if (!ctx.listening) return;
  ctx.listening = false;
  doc().removeEventListener('mousedown', onOutsideDown, true);
  doc().removeEventListener('keydown', onMenuKey, true);
  globalThis.removeEventListener('blur', onWindowBlur);
};

export const hideCtxMenu = () => {
  cancelSubClose();
  stopListening();
  closeDeeperThan(-1);
};

const placeAt = (menu, spot) => {
  if (!spot) return;
  menu.style.left = `${Math.round(spot.left)}px`;
  menu.style.top = `${Math.round(spot.top)}px`;
};

// `position(width, height, menu)` places the menu, or answers {left, top} for it.
export const openCtxMenu = (menu, position) => {
  hideCtxMenu();
  menu.style.left = '0px';
  menu.style.top = '0px';
  doc().body.append(menu);
  const box = menu.getBoundingClientRect();
  if (typeof position === 'function') placeAt(menu, position(box.width, box.height, menu));
  ctx.chain.push({ menu, row: null });
  // From the next tick: the mouse-down that opened the menu must not close it.
  ctx.armTimer = globalThis.setTimeout(() => {
    ctx.armTimer = null;
    if (!ctx.chain.length || ctx.chain[0].menu !== menu) return;
    ctx.listening = true;
    doc().addEventListener('mousedown', onOutsideDown, true);
    doc().addEventListener('keydown', onMenuKey, true);
    globalThis.addEventListener('blur', onWindowBlur);
  }, 0);
  return menu;
};

export const openCtxSub = (parent, row, menu) => {
  const depth = ctx.chain.findIndex((entry) => entry.menu === parent);
  if (depth < 0) return null;
  const open = ctx.chain[depth + 1];
  if (open && open.row === row) return open.menu;
  cancelSubClose();
  closeDeeperThan(depth);
  menu.style.left = '0px';
  menu.style.top = '0px';
  doc().body.append(menu);
  const box = menu.getBoundingClientRect();
  placeAt(menu, flyoutPlace(row.getBoundingClientRect(), box.width, box.height, globalThis.innerWidth, globalThis.innerHeight));
  ctx.chain.push({ menu, row });
  row.classList.add('open');
  menu.addEventListener('mouseenter', cancelSubClose);
  return menu;
};

export const closeCtxSubs = (parent) => {
  cancelSubClose();
  const depth = ctx.chain.findIndex((entry) => entry.menu === parent);
  if (depth < 0 || ctx.chain.length <= depth + 1) return;
  ctx.closeTimer = globalThis.setTimeout(() => {
    ctx.closeTimer = null;
    const still = ctx.chain.findIndex((entry) => entry.menu === parent);
    if (still >= 0) closeDeeperThan(still);
  }, SUB_CLOSE_MS);
};

const ctxItem = (menu, { label, enabled = true, action }) => {
  const row = el('div', enabled === false ? 'ctx-item disabled' : 'ctx-item', label);
  row.setAttribute('role', 'menuitem');
  row.addEventListener('mouseenter', () => closeCtxSubs(menu));
  row.addEventListener('mousedown', (event) => {
    event.preventDefault();
    event.stopPropagation();
    if (enabled === false) return;
    hideCtxMenu();
    if (typeof action === 'function') action();
  });
  return row;
};

export const showTermMenu = (event, tile, focus, extras) => {
  if (event && typeof event.preventDefault === 'function') event.preventDefault();
  const term = tile && tile.term;
  if (!term) return null;
  const menu = el('div', 'ctx-menu');
  menu.setAttribute('role', 'menu');
  menu.append(
    ctxItem(menu, { label: 'Copy', enabled: term.hasSelection(), action: () => copySelection(term) }),
    ctxItem(menu, { label: 'Paste', action: () => pasteInto(term) }),
    el('div', 'ctx-sep'),
    ctxItem(menu, { label: 'Select all', action: () => term.selectAll() }),
    ctxItem(menu, { label: 'Clear', action: () => term.clear() }),
  );
  const more = Array.isArray(extras) ? extras.filter(isObject) : [];
  if (more.length > 0) {
    menu.append(el('div', 'ctx-sep'));
    for (const item of more) menu.append(ctxItem(menu, item));
  }
  const x = event ? event.clientX : 0;
  const y = event ? event.clientY : 0;
  openCtxMenu(menu, (width, height) => menuPlace(x, y, width, height, globalThis.innerWidth, globalThis.innerHeight));
  if (typeof focus === 'function') focus();
  return menu;
};

// A row that opens a flyout, filled by `build(flyout)` each time it is shown; `className` is the
// flyout menu's own class.
export const ctxSubmenu = (menu, { label, note, className, build }) => {
  const row = el('div', 'ctx-item has-sub');
  row.setAttribute('role', 'menuitem');
  row.append(el('span', 'ctx-label', label));
  if (note) row.append(el('span', 'ctx-item-note', note));
  const caret = svgIcon('chevron');
  caret.classList.add('ctx-caret');
  row.append(caret);
  const show = () => {
    const sub = el('div', `ctx-menu ${className}`);
    sub.setAttribute('role', 'menu');
    build(sub);
    openCtxSub(menu, row, sub);
  };
  row.addEventListener('mouseenter', show);
  row.addEventListener('mousedown', (event) => {
    event.preventDefault();
    event.stopPropagation();
    show();
  });
  menu.append(row);
  return row;
};
