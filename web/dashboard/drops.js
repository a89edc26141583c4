// Files dragged in from outside the window: on a terminal tile their paths are typed into the
// prompt, on the grid they open as tiles, and anywhere else the drop is refused so that the page
// never navigates away to the file. Bytes dropped without a path are stored as a file first.
import { base64OfBytes, dragHasFiles, droppedPaths, quoteForShell } from '../shared/clipboard.js';
import { basename, el } from '../shared/elements.js';
import { failureText, isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { fileKind } from '../bridge/plan.js';
import { dragInProgress, dropRefNode, focusTile, useGridExtras } from './grid.js';
import { paintStatus, useTermDrop } from './tiles.js';
import { ui } from './ui.js';
import { activeWs, workspaceList } from './workspaces.js';

export const NOTICE_MS = 4200;
export const DROPPED_NAME = 'dropped.png';
export const STASH_FAILED = 'that could not be saved';
// The most the pasted-image store takes. A bigger file is refused before the page reads it: its
// bytes, and a base64 text a third larger again, would only be turned away by the host.
export const STASH_BYTES_MAX = 33554432;
export const STASH_TOO_BIG = 'that is bigger than the 32 MB a paste can carry. Save it to a file and drop that in instead';

// The opener of file tiles belongs to the documents and media viewers; they hand it in here.
// It takes (path, {ws, near}) and answers the tile it opened, or null.
let fileOpener = null;
export const useFileOpener = (open) => { fileOpener = typeof open === 'function' ? open : null; };

let noticeEl = null;
let noticeTimer = null;

export const gridNotice = (message) => {
  const host = ui.gridHost;
  if (!message || !host) return;
  if (!noticeEl || noticeEl.parentNode !== host) {
    noticeEl = el('div', 'grid-notice');
    noticeEl.setAttribute('role', 'status');
    host.append(noticeEl);
  }
  noticeEl.textContent = message;
  noticeEl.hidden = false;
  if (noticeTimer) window.clearTimeout(noticeTimer);
  noticeTimer = window.setTimeout(() => {
    noticeTimer = null;
    if (noticeEl) noticeEl.hidden = true;
  }, NOTICE_MS);
};

// One dropped file without a path, stored by the host: {path} or {error}.
const stashDropped = async (file) => {
  const name = textOf(isObject(file) ? file.name : '') || DROPPED_NAME;
  if (isObject(file) && Number(file.size) > STASH_BYTES_MAX) return { error: STASH_TOO_BIG };
  let data;
  try {
    data = base64OfBytes(new Uint8Array(await file.arrayBuffer()));
  } catch (error) {
    console.debug('corvanta: a dropped file could not be read', error);
    return { error: STASH_FAILED };
  }
  let reply;
  try {
    reply = await pageApi().mediaStash(name, data);
  } catch (error) {
    return { error: failureText(error) || STASH_FAILED };
  }
  const media = isObject(reply) && reply.ok === true && isObject(reply.media) ? reply.media : null;
  if (media && isText(media.path) && media.path) return { path: media.path };
  return { error: (isObject(reply) && textOf(reply.error)) || STASH_FAILED };
};

// The files of a drop as paths on disk. The drop's data is read before anything is awaited: the
// browser empties it once the event is over. Bytes without a path (an image dragged out of a
// browser) become a stored file each; what could not be stored is said in one notice.
export const pathsFromDrop = async (event) => {
  const paths = droppedPaths(event);
  if (paths.length) return paths;
  const data = event && event.dataTransfer;
  const files = data && data.files ? Array.from(data.files) : [];
  const stored = [];
  const problems = [];
  for (const file of files) {
    const { path, error } = await stashDropped(file);
    if (path) stored.push(path);
    else if (!problems.includes(error)) problems.push(error);
  }
  if (problems.length) gridNotice(problems.join('  ·  '));
  return stored;
};

export const openDroppedFiles = async (paths, options = {}) => {
  const list = Array.isArray(paths) ? paths.filter((path) => typeof path === 'string' && path) : [];
  const refused = [];
  let near = options.near || null;
  let last = null;
  for (const path of list) {
    const kind = fileKind(path);
    if (!kind) {
      refused.push(path);
      continue;
    }
    if (!fileOpener) continue;
    const tile = await fileOpener(path, { ws: options.ws || activeWs(), near });
    if (tile) {
      last = tile;
      near = tile;
    }
  }
  const notes = [];
  if (refused.length === 1) {
    notes.push(`${basename(refused[0])} is not a kind of file a tile can show — drop it on a terminal instead and its path lands in the prompt`);
  } else if (refused.length > 1) {
    notes.push(`${refused.length} of those are not kinds of file a tile can show`);
  }
  if (notes.length) gridNotice(notes.join('  ·  '));
  return last;
};

const liveSession = (tile) => Boolean(tile && tile.id && !tile.exited);

export const dropPathsIntoTerminal = (tile, paths) => {
  const list = Array.isArray(paths) ? paths.filter((path) => typeof path === 'string' && path) : [];
  if (!liveSession(tile) || !list.length) return false;
  // One space after, and no Enter: the user finishes the line.
  const text = `${list.map((path) => quoteForShell(path)).join(' ')} `;
  pageApi().writeTerminal(tile.id, text);
  tile.armed = true;
  paintStatus(tile);
  if (!tile.popped) focusTile(tile);
  return true;
};

// Claiming a drag: the browser may drop here, with the copy cursor, and the window's refusal
// further up never sees it.
const claim = (event) => {
  event.preventDefault();
  event.stopPropagation();
  if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
};

const leftFor = (node, event) => !(event.relatedTarget && node.contains(event.relatedTarget));

const gridOf = (node) => (node && node.closest ? node.closest('.ws-grid') : null);

export const wireTermTileDrop = (tile, element) => {
  if (!element) return;
  const takes = (event) => dragHasFiles(event) && liveSession(tile);
  element.addEventListener('dragover', (event) => {
    if (!takes(event)) return;
    claim(event);
    const grid = gridOf(element);
    if (grid) grid.classList.remove('file-over');
    element.classList.add('file-over');
  });
  element.addEventListener('dragleave', (event) => {
    if (leftFor(element, event)) element.classList.remove('file-over');
  });
  element.addEventListener('drop', (event) => {
    element.classList.remove('file-over');
    if (!takes(event)) return;
    claim(event);
    pathsFromDrop(event).then((paths) => dropPathsIntoTerminal(tile, paths));
  });
};

const tileOfNode = (ws, node) => (node && node.dataset && ws ? ws.terms.get(node.dataset.inst) || null : null);

export const wireGridDrop = (grid) => {
  const takes = (event) => !dragInProgress() && dragHasFiles(event);
  grid.addEventListener('dragover', (event) => {
    if (!takes(event)) return;
    claim(event);
    grid.classList.add('file-over');
  });
  grid.addEventListener('dragleave', (event) => {
    if (leftFor(grid, event)) grid.classList.remove('file-over');
  });
  grid.addEventListener('drop', (event) => {
    grid.classList.remove('file-over');
    if (!takes(event)) return;
    claim(event);
    const ws = workspaceList().find((one) => one.gridEl === grid) || activeWs();
    const ref = dropRefNode(grid, event.clientX, event.clientY);
    const tiles = [...grid.children].filter((node) => node.classList.contains('tile'));
    const before = ref ? ref.previousElementSibling : tiles[tiles.length - 1] || null;
    const near = tileOfNode(ws, before);
    pathsFromDrop(event).then((paths) => openDroppedFiles(paths, { ws, near }));
  });
};

export const wireWindowFileDrop = () => {
  const refuse = (event) => {
    if (!dragHasFiles(event)) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'none';
  };
  window.addEventListener('dragenter', refuse);
  window.addEventListener('dragover', refuse);
  window.addEventListener('drop', (event) => {
    if (dragHasFiles(event)) event.preventDefault();
  });
};

useTermDrop(wireTermTileDrop);
useGridExtras({ wire: (ws) => wireGridDrop(ws.gridEl) });
