// The user's monitors by name and place, and the home monitor a window goes back to: a popped-out
// terminal's is kept on its tile, a Studio window's per project in the settings.
import { isNumber, isObject, isText, textOf } from '../shared/helpers.js';
import { hideCtxMenu, MENU_EDGE, openCtxMenu } from '../shared/menus.js';
import { pageApi } from '../shared/page-api.js';
import { persist, reading, setReading, settings } from './state.js';
import { menuBox, menuItem, menuRule, saveWorkspaces } from './workspaces.js';

// Position names by how many monitors there are; past three a place name says too little.
export const ROW_NAMES = Object.freeze({ 1: ['Main'], 2: ['Left', 'Right'], 3: ['Left', 'Center', 'Right'] });
export const DISPLAY_MENU_WIDTH = 210;

const displays = () => {
  const list = reading('displays');
  return Array.isArray(list) ? list.filter(isObject) : [];
};

const boundsOf = (display) => (isObject(display.bounds) ? display.bounds : {});
const originOf = (display) => {
  const bounds = boundsOf(display);
  return { x: isNumber(display.x) ? display.x : Number(bounds.x) || 0, y: isNumber(display.y) ? display.y : Number(bounds.y) || 0 };
};

export const refreshDisplays = async () => {
  let list = [];
  try {
    const answer = await pageApi().displaysList();
    if (Array.isArray(answer)) list = answer.filter(isObject);
  } catch (error) {
    console.debug('corvanta: displays_list failed', error);
  }
  setReading('displays', list);
  return list;
};

export const displaysLeftToRight = () => displays().slice().sort((a, b) => {
  const one = originOf(a);
  const two = originOf(b);
  return one.x - two.x || one.y - two.y;
});

// The same monitor in a fresh list: the records are replaced on every refresh.
const placeOf = (display, ordered = displaysLeftToRight()) => {
  if (!isObject(display)) return -1;
  const at = ordered.indexOf(display);
  if (at >= 0) return at;
  if (isText(display.id) && display.id) {
    const byId = ordered.findIndex((entry) => entry.id === display.id);
    if (byId >= 0) return byId;
  }
  const origin = originOf(display);
  return ordered.findIndex((entry) => originOf(entry).x === origin.x && originOf(entry).y === origin.y);
};

export const displayPos = (display) => {
  const ordered = displaysLeftToRight();
  const names = ROW_NAMES[ordered.length];
  const at = placeOf(display, ordered);
  return names && at >= 0 ? names[at] : '';
};

export const displayLabel = (display) => (isObject(display) ? textOf(display.label).trim() : '');

export const displayNumber = (display) => `Display ${Math.max(0, placeOf(display)) + 1}`;

// For choosing a home: the monitor's own name first.
export const displayIdentity = (display) => {
  const name = displayLabel(display);
  const pos = displayPos(display);
  if (name && pos) return `${name} (${pos})`;
  return name || pos || displayNumber(display);
};

// For sending a window somewhere now: where it is first.
export const displayDirection = (display) => {
  const name = displayLabel(display);
  const pos = displayPos(display);
  if (name && pos) return `${pos} (${name})`;
  return pos || name || displayNumber(display);
};

export const displaySub = (display) => {
  const bounds = boundsOf(display);
  return `${Math.round(Number(bounds.width) || 0)}×${Math.round(Number(bounds.height) || 0)}${display.primary === true ? ' · primary' : ''}`;
};

export const displayRef = (display) => {
  const bounds = boundsOf(display);
  return { id: textOf(display.id), x: Number(bounds.x) || 0, y: Number(bounds.y) || 0 };
};

// By id first; the origin finds the same screen when its id did not survive a reboot or a replug.
export const resolveDisplay = (ref) => {
  if (!isObject(ref)) return null;
  const list = displays();
  if (isText(ref.id) && ref.id) {
    const byId = list.find((display) => display.id === ref.id);
    if (byId) return byId;
  }
  if (!isNumber(ref.x) || !isNumber(ref.y)) return null;
  return list.find((display) => originOf(display).x === ref.x && originOf(display).y === ref.y) || null;
};

const isCurrent = (display, current) => {
  if (!isObject(current)) return false;
  if (isText(current.id) && current.id && current.id === display.id) return true;
  const bounds = boundsOf(display);
  return current.x === bounds.x && current.y === bounds.y;
};

// ---- homes

export const studioHome = (tile) => {
  const homes = settings().studioDisplays;
  const home = isObject(homes) && tile ? homes[textOf(tile.projectPath)] : null;
  return isObject(home) ? home : null;
};

export const setStudioHome = (tile, ref) => {
  const path = textOf(tile && tile.projectPath);
  if (!path) return;
  const homes = { ...(isObject(settings().studioDisplays) ? settings().studioDisplays : {}) };
  if (isObject(ref)) homes[path] = { id: textOf(ref.id), x: ref.x, y: ref.y };
  else delete homes[path];
  persist({ studioDisplays: homes });
};

export const setTerminalHome = (tile, ref) => {
  tile.homeDisplay = isObject(ref) ? { id: textOf(ref.id), x: ref.x, y: ref.y } : null;
  saveWorkspaces();
};

export const sendTerminalHome = async (tile) => {
  if (!tile || !tile.popped || !tile.popToken || !isObject(tile.homeDisplay)) return false;
  try {
    return await pageApi().popoutMoveTo({ token: tile.popToken, display: tile.homeDisplay, focus: true });
  } catch (error) {
    console.debug('corvanta: popout_move_to failed', error);
    return false;
  }
};

export const homeLabel = (ref) => {
  const display = resolveDisplay(ref);
  return display ? displayIdentity(display) : null;
};

export const homeShort = (ref) => {
  const display = resolveDisplay(ref);
  return display ? displayPos(display) || displayLabel(display) || displayNumber(display) : null;
};

export const windowNote = (tile) => {
  if (tile && tile.popped) return 'popped out';
  if (tile && tile.minimized) return 'minimized';
  return '';
};

// ---- the picker

// Under the anchor, or above it where the window ends below.
export const pickerPlace = (anchor, width, height, viewWidth, viewHeight) => {
  let left = anchor.left;
  let top = anchor.bottom + MENU_EDGE;
  if (left + width > viewWidth - MENU_EDGE) left = viewWidth - width - MENU_EDGE;
  if (top + height > viewHeight - MENU_EDGE) top = Math.max(MENU_EDGE, anchor.top - height - MENU_EDGE);
  return { left: Math.max(MENU_EDGE, left), top };
};

export const showDisplayMenu = async (anchor, { title = '', current = null, onPick = () => {} } = {}) => {
  hideCtxMenu();
  await refreshDisplays();
  const menu = menuBox('studio-menu display-menu', title);
  menu.style.minWidth = `${DISPLAY_MENU_WIDTH}px`;
  const ordered = displaysLeftToRight();
  if (ordered.length < 2) {
    menuItem(menu, 'Only one display attached', () => {}, { enabled: false });
  } else {
    for (const display of ordered) {
      const ref = displayRef(display);
      menuItem(menu, displayIdentity(display), () => onPick(ref), { note: displaySub(display), checked: isCurrent(display, current) });
    }
  }
  if (isObject(current)) {
    menuRule(menu);
    menuItem(menu, 'No home monitor', () => onPick(null), { note: 'leave it wherever it is' });
  }
  return openCtxMenu(menu, (width, height) => {
    const box = anchor && typeof anchor.getBoundingClientRect === 'function'
      ? anchor.getBoundingClientRect() : { left: 0, top: 0, bottom: 0 };
    return pickerPlace(box, Math.max(width, DISPLAY_MENU_WIDTH), height, globalThis.innerWidth, globalThis.innerHeight);
  });
};
