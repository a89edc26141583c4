// Where each browser tile's native view goes: its stage clipped to the visible grid, or nowhere
// while its workspace is behind, it is minimized, or anything of the dashboard is drawn over it.
// Every trigger of one frame makes one pass.
import { doc } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { ui } from './ui.js';
import { activeWs, workspaceList } from './workspaces.js';

// What the dashboard draws over the grid: its full-window screens, its menus and the grid's notice.
// Hidden screens and notices match nothing, so the ordinary frame measures nothing here.
export const OVER_THE_GRID = '.overlay:not([hidden]), .confirm-overlay, .ctx-menu, .grid-notice:not([hidden])';

export const GONE = Object.freeze({ x: 0, y: 0, width: 0, height: 0, visible: false });

export const isBrowserTile = (tile) => Boolean(tile) && tile.kind === 'browser';

export const drawnOverTheGrid = () => {
  const document = doc();
  if (!document || typeof document.querySelectorAll !== 'function') return [];
  const rects = [];
  for (const node of document.querySelectorAll(OVER_THE_GRID)) {
    const box = node.getBoundingClientRect();
    if (box.width > 0 && box.height > 0) rects.push(box);
  }
  return rects;
};

// `over`: the rectangles drawn over the grid, measured once for a whole pass.
export const browserRect = (tile, over = drawnOverTheGrid()) => {
  const view = tile && tile.browserView;
  const ws = tile && tile.ws;
  if (!view || !ws || ws !== activeWs() || tile.minimized || !ws.gridEl) return { ...GONE };
  const r = view.rect();
  const g = ws.gridEl.getBoundingClientRect();
  const x = Math.max(r.left, g.left);
  const y = Math.max(r.top, g.top);
  const right = Math.min(r.right, g.right);
  const bottom = Math.min(r.bottom, g.bottom);
  if (right <= x || bottom <= y) return { ...GONE };
  // Only the tiles something covers hide; their pages keep their scroll position.
  if (over.some((box) => box.left < right && box.right > x && box.top < bottom && box.bottom > y)) return { ...GONE };
  return { x, y, width: right - x, height: bottom - y, visible: true };
};

let queued = false;

const placeAll = () => {
  queued = false;
  const api = pageApi();
  if (!api) return;
  const over = drawnOverTheGrid();
  for (const ws of workspaceList()) {
    for (const tile of ws.terms.values()) {
      if (isBrowserTile(tile) && tile.browserLive) api.browserPlace(tile.browser.label, browserRect(tile, over));
    }
  }
};

export const placeBrowsers = () => {
  if (queued) return;
  queued = true;
  globalThis.requestAnimationFrame(placeAll);
};

// Any menu added to the page, any notice, any full-window screen shown or hidden moves the views
// out of the way or back, without its own code knowing. Screens and notices are watched as they
// appear, since the notice is made on first use.
const SHOWN = { attributes: true, attributeFilter: ['class', 'hidden'] };
let observer = null;
const watched = new WeakSet();

const watchScreens = (document) => {
  for (const node of document.querySelectorAll('.overlay, .grid-notice')) {
    if (watched.has(node)) continue;
    watched.add(node);
    observer.observe(node, SHOWN);
  }
};

export const watchDrawnOver = () => {
  const document = doc();
  const Observer = globalThis.MutationObserver;
  if (observer || !document || !document.body || typeof Observer !== 'function') return;
  observer = new Observer(() => {
    watchScreens(document);
    placeBrowsers();
  });
  observer.observe(document.body, { childList: true, ...SHOWN });
  if (ui.gridHost) observer.observe(ui.gridHost, { childList: true });
  watchScreens(document);
};
