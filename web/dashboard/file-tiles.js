// What every tile that shows a file shares, documents and media alike: the project the file
// belongs to, the fields the tile takes from it, its name and folder in the header, its chip, the
// tiles already showing a file, and `openFileTile`, the one way a file is put on screen.
import { basename, el, svgIcon } from '../shared/elements.js';
import { isObject, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { docKey, isWindowsForm, pathParent } from '../shared/paths.js';
import { CorvantaMedia as bundledMedia } from '../media/media-view.js';
import { useFileOpener } from './drops.js';
import { allTiles, focusTile, placeOpenedTile } from './grid.js';
import { projectFor, scannedProjects } from './projects.js';
import { kindOf, tileAction, TILE_KINDS } from './tiles.js';
import { activeWs } from './workspaces.js';

const MARKDOWN_NAME = /\.(md|markdown|mdx)$/i;

// The page's media library; a window that publishes another under the same name gets that one.
export const mediaLibrary = () => {
  const lib = globalThis.CorvantaMedia;
  return lib && typeof lib.createMediaView === 'function' && typeof lib.kindForPath === 'function' ? lib : bundledMedia;
};

export const mediaKindForPath = (path) => mediaLibrary().kindForPath(path);

export const isOpenableFile = (path) => MARKDOWN_NAME.test(textOf(path).trim()) || mediaKindForPath(path) !== null;

const keySeparator = (key) => (isWindowsForm(key) ? '\\' : '/');

// The project whose folder holds the file; a project inside a project claims its own files.
export const projectForFile = (path) => {
  const key = docKey(path);
  if (!key) return null;
  let best = null;
  let bestLength = -1;
  for (const folder of scannedProjects()) {
    const folderKey = docKey(folder).replace(/[\\/]+$/, '');
    if (!folderKey || !key.startsWith(folderKey + keySeparator(key))) continue;
    if (folderKey.length > bestLength) {
      best = folder;
      bestLength = folderKey.length;
    }
  }
  return best === null ? null : projectFor(best);
};

// The project fields every file tile carries; a file outside every project belongs to its folder.
export const fileTileSeed = (path) => {
  const project = projectForFile(path);
  if (!isObject(project)) {
    return { index: 1, projectPath: pathParent(path), group: '', type: 'folder', hasGit: false, inProject: false };
  }
  return {
    index: 1,
    projectPath: textOf(project.path),
    group: textOf(project.group),
    type: textOf(project.type) || 'folder',
    hasGit: project.hasGit === true,
    inProject: true,
  };
};

export const tileFile = (tile) => {
  const kind = kindOf(tile);
  return kind && typeof kind.file === 'function' ? textOf(kind.file(tile)) : '';
};

// Tiles of every workspace whose file is this one, as the document keys compare them.
export const fileTilesFor = (path) => {
  const key = docKey(path);
  if (!key) return [];
  return allTiles().filter((tile) => docKey(tileFile(tile)) === key);
};

// The header's sub-line: the project and the folder inside it, or the folder itself.
export const paintFileName = (tile) => {
  const path = tileFile(tile);
  if (tile.nameEl) tile.nameEl.title = `${path}\n\nDouble-click to rename`;
  if (!tile.subEl) return;
  const folder = pathParent(path);
  let where = folder;
  const project = textOf(tile.projectPath);
  if (tile.inProject && project) {
    const windows = isWindowsForm(project);
    const projectKey = docKey(project).replace(/[\\/]+$/, '');
    const folderKey = docKey(folder);
    let inside = '';
    if (folderKey.length > projectKey.length && folderKey.startsWith(projectKey)) {
      inside = folder.slice(projectKey.length + 1);
      if (windows) inside = inside.replace(/\\/g, '/');
    }
    where = inside ? `${basename(project)}  ·  ${inside}` : basename(project);
  }
  tile.subEl.textContent = where;
  tile.subEl.title = path;
};

export const fileChip = (icon, title, className = 'ptype kind-file') => {
  const chip = el('span', className);
  chip.append(svgIcon(icon));
  chip.title = title;
  return chip;
};
export const minFileChip = fileChip;

// A tile already showing the file comes forward, only when its workspace is on screen.
export const watchFile = (path) => {
  pageApi().docWatch(path).catch((error) => console.debug('corvanta: could not watch a file', error));
};
export const unwatchFile = (path) => {
  pageApi().docUnwatch(path).catch((error) => console.debug('corvanta: could not stop watching a file', error));
};

// A file tile just made is placed as every opened tile is, watched, and loaded by `load`.
export const placeFileTile = (tile, ws, file, options, load) => placeOpenedTile(tile, ws, options, () => {
  watchFile(file);
  return load(tile);
});

// The bar above a file tile's body: a sentence and the answers to it; no message hides it.
export const showTileBanner = (tile, message, buttons = []) => {
  const banner = tile.banner;
  if (!banner) return;
  if (!message) {
    banner.hidden = true;
    banner.replaceChildren();
    return;
  }
  const row = [el('span', 'doc-banner-text', message)];
  for (const { label, run } of buttons) {
    const button = el('button', 'doc-banner-btn', label);
    button.type = 'button';
    button.addEventListener('mousedown', (event) => event.stopPropagation());
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      run();
    });
    row.push(button);
  }
  banner.replaceChildren(...row);
  banner.hidden = false;
};

export const bringForward = (tile, ws) => {
  if (ws !== activeWs()) return;
  const show = tileAction('show');
  if (tile.minimized && show) show(tile);
  else focusTile(tile);
  if (tile.el && typeof tile.el.scrollIntoView === 'function') tile.el.scrollIntoView({ block: 'nearest' });
};

// A media file opens as a media tile, anything else as a document; each kind's own opener places
// it. Answers the tile, or null.
export const openFileTile = async (file, options = {}) => {
  const kind = TILE_KINDS.get(mediaKindForPath(file) || 'doc');
  if (!kind || typeof kind.open !== 'function') return null;
  return kind.open(file, options);
};

useFileOpener(openFileTile);
