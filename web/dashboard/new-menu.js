// The ＋ New menu: every kind of tile that can be opened where the New terminal button would
// open one, each with its chord.
import { addCommandRows, commandContext } from './commands.js';
import { menuBox, openAt } from './workspaces.js';

const MENU_GAP = 4;

export const showNewMenu = (anchor) => {
  const ctx = commandContext({ anchor });
  const menu = menuBox('new-menu', ctx.project && ctx.project.name ? `Open in ${ctx.project.name}` : 'Open');
  addCommandRows(menu, 'new', { anchor, ws: ctx.ws });
  const box = anchor && typeof anchor.getBoundingClientRect === 'function' ? anchor.getBoundingClientRect() : { left: 8, bottom: 8 };
  openAt(menu, box.left, box.bottom + MENU_GAP);
  return menu;
};
