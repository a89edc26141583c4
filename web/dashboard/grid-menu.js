// The grid's own right-click menu: every kind of tile that can be opened there, and the palette
// for anything else.
import { hideCtxMenu } from '../shared/menus.js';
import { addCommandRows } from './commands.js';
import { useGridExtras } from './grid.js';
import { openPalette } from './palette.js';
import { ui } from './ui.js';
import { activeWs, menuBox, menuItem, menuRule, openAt, workspaceList } from './workspaces.js';

export const addNewRows = (rows, context = {}) => {
  addCommandRows(rows, 'new', context);
  menuRule(rows);
  menuItem(rows, 'In another project, or anything else…', () => openPalette());
};

export const showGridMenu = (event, ws) => {
  const where = ws || activeWs();
  hideCtxMenu();
  const menu = menuBox('new-menu', where ? where.name : '');
  addNewRows(menu, { ws: where, anchor: ui.newTermCaret });
  openAt(menu, event.clientX, event.clientY);
  return menu;
};

export const wireGridMenu = (grid) => {
  grid.addEventListener('contextmenu', (event) => {
    // Tiles have menus of their own; only the grid's bare floor opens this one.
    if (event.target !== grid) return;
    event.preventDefault();
    showGridMenu(event, workspaceList().find((one) => one.gridEl === grid) || activeWs());
  });
};

useGridExtras({ wire: (ws) => wireGridMenu(ws.gridEl) });
