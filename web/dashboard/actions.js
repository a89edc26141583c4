// Custom actions of the customization packs: running one into a terminal, and their buttons in
// the sidebar and on terminal tiles.
import { el, ICONS, svgIcon } from '../shared/elements.js';
import { has, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { newTermTarget } from './commands.js';
import { CorvantaCustomize } from './customize.js';
import { allTiles, focusedTile, focusTile } from './grid.js';
import { openPalette } from './palette.js';
import { openProjectTerminal, projectFor } from './projects.js';
import { hasSession, setAttention } from './tiles.js';

const liveTerminal = (tile) => Boolean(tile) && hasSession(tile) && isText(tile.id) && tile.id !== '' && !tile.exited;

export const runCustomAction = (action, tile) => {
  if (!action || !isText(action.command)) return null;
  const submit = action.submit !== false;
  const seed = { cmd: action.command, submit };
  if (isText(action.project) && action.project) return openProjectTerminal(action.project, { seed });
  const target = tile || focusedTile();
  if (liveTerminal(target)) {
    pageApi().writeTerminal(target.id, submit ? `${action.command}\r` : action.command);
    if (!submit) {
      // Nothing else shows that a command waits at this prompt.
      target.armed = true;
      setAttention(target, true);
    }
    focusTile(target);
    return Promise.resolve(target);
  }
  const path = newTermTarget();
  if (!path) {
    openPalette();
    return null;
  }
  return openProjectTerminal(path, { seed });
};

const shownName = (path) => textOf(projectFor(path).name) || path;

export const actionTitle = (action) => {
  let text = `${textOf(action.label)}\n${textOf(action.command)}`;
  if (isText(action.project) && action.project) text += `\nin ${shownName(action.project)}`;
  if (action.submit === false) text += '\nTyped, not run — you press Enter';
  const chord = CorvantaCustomize.accelFor(`action:${action.id}`);
  if (chord) text += `\n\n${chord}`;
  return text;
};

const iconOf = (action, fallback) => (isText(action.icon) && has(ICONS, action.icon) ? action.icon : fallback);

const sidebarSlot = () => {
  const dock = globalThis.document.getElementById('pluginDock');
  if (!dock) return null;
  let slot = dock.querySelector('.custom-actions');
  if (!slot) {
    slot = el('div', 'custom-actions');
    dock.insertBefore(slot, dock.firstElementChild || null);
  }
  return slot;
};

const paintSidebar = () => {
  const slot = sidebarSlot();
  if (!slot) return;
  slot.replaceChildren();
  for (const action of CorvantaCustomize.actions('sidebar')) {
    const button = el('button', 'custom-action');
    button.type = 'button';
    const icon = iconOf(action, null);
    if (icon) button.append(svgIcon(icon));
    button.append(el('span', 'custom-action-label', textOf(action.label)));
    button.title = actionTitle(action);
    button.addEventListener('click', () => runCustomAction(action, null));
    slot.append(button);
  }
  slot.hidden = slot.children.length === 0;
};

// A terminal tile's own slot at the front of its header buttons.
export const paintTileActions = (tile) => {
  if (!tile || !tile.btns || !hasSession(tile)) return;
  let slot = tile.actionSlot;
  if (!slot) {
    slot = el('div', 'tile-custom-actions');
    tile.actionSlot = slot;
    tile.btns.insertBefore(slot, tile.btns.firstElementChild || null);
  }
  slot.replaceChildren();
  for (const action of CorvantaCustomize.actions('tile')) {
    const button = el('button', 'tile-btn custom-action-btn');
    button.type = 'button';
    button.append(svgIcon(iconOf(action, 'play')));
    button.title = actionTitle(action);
    button.setAttribute('aria-label', textOf(action.label));
    button.addEventListener('mousedown', (event) => event.stopPropagation());
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      runCustomAction(action, tile);
    });
    slot.append(button);
  }
};

export const paintCustomActions = () => {
  paintSidebar();
  for (const tile of allTiles()) paintTileActions(tile);
};

export const wireCustomActions = () => CorvantaCustomize.onChange(() => paintCustomActions());
