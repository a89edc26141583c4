// The document picker: one box that lists the markdown documents and media files near the
// focused tile, filters them as the user types, and makes a new document from a typed name. It
// also publishes `CorvantaDocs`, the console's way to the documents when the normal way is broken.
import { el, svgIcon } from '../shared/elements.js';
import { failureText, isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { pathEq, pathNameText, pathParent } from '../shared/paths.js';
import { useDocPicker } from './commands.js';
import { docState, openDoc, saveDoc } from './doc-tiles.js';
import { openFileTile } from './file-tiles.js';
import { allTiles, focusedTile, focusTile } from './grid.js';
import { closeOverlay } from './overlays.js';
import { fuzzyScore, paletteQuery } from './palette.js';
import { notAvailable, projectFor } from './projects.js';
import { settings } from './state.js';
import { TILE_KINDS } from './tiles.js';
import { activeRoot, activeWs, workspaceList } from './workspaces.js';

export const DOC_LIST_TTL = 4000;
export const DOC_PICKER_ROWS_MAX = 60;
export const DOC_PICKER_PROJECTS_MAX = 12;
export const CREATE_FAILED = 'could not create that document';

const OPEN_PLACEHOLDER = 'Open a file — type to filter, ↵ opens it in a tile';
const NEW_PLACEHOLDER = 'Name the new document — ↵ creates it and opens it in a tile';
const DOT = '  ·  ';

// ---- the rules, on plain data

// How long ago a time was, in the fewest words: "just now", "5m ago", "2h ago", "3d ago".
export const docAge = (mtimeMs, now = Date.now()) => {
  const seconds = Math.max(0, (now - Number(mtimeMs || 0)) / 1000);
  if (seconds < 90) return 'just now';
  if (seconds < 3600) return `${Math.round(seconds / 60)}m ago`;
  if (seconds < 86400) return `${Math.round(seconds / 3600)}h ago`;
  return `${Math.round(seconds / 86400)}d ago`;
};

const MARKDOWN_NAME = /\.(md|markdown|mdx)$/i;

// What a typed name will be called: {name, folders} or null when nothing usable is left. The
// host decides; this only has to agree closely enough to be shown.
export const docNewPreview = (typed) => {
  const parts = textOf(typed).trim().replace(/[<>:"|?*]/g, '').split(/[\\/]+/)
    .map((part) => part.replace(/[. ]+$/, '').trim())
    .filter(Boolean);
  if (!parts.length) return null;
  const last = parts[parts.length - 1];
  return { name: MARKDOWN_NAME.test(last) ? last : `${last}.md`, folders: parts.slice(0, -1).join('/') };
};

// The folders to list, in order and without duplicates: the scope alone, or the focused tile's
// project, every project of the workspace's tiles, then the recent projects; at most 12.
export const docPickerProjects = ({ scope = '', focused = '', tiles = [], recents = [] } = {}) => {
  if (textOf(scope)) return [scope];
  const out = [];
  for (const folder of [focused, ...tiles, ...recents]) {
    if (!isText(folder) || !folder || out.some((seen) => pathEq(seen, folder))) continue;
    out.push(folder);
    if (out.length === DOC_PICKER_PROJECTS_MAX) break;
  }
  return out;
};

// Newest first; the sort is stable, so files of the same time keep their order.
export const sortDocFiles = (files) => [...files].sort((a, b) => Number(b.mtimeMs || 0) - Number(a.mtimeMs || 0));

// The files a query keeps, best first (ties in file order), at most 60. No query keeps the
// first 60 as they are.
export const docPickerMatches = (files, typed) => {
  const query = paletteQuery(typed);
  if (!query) return files.slice(0, DOC_PICKER_ROWS_MAX);
  const scored = [];
  files.forEach((file, at) => {
    const score = Math.max(
      fuzzyScore(file.name, query),
      fuzzyScore(file.rel, query) - 2,
      fuzzyScore(`${textOf(file.project)}/${textOf(file.rel)}`, query) - 4,
    );
    if (score > -1) scored.push({ file, score, at });
  });
  scored.sort((a, b) => b.score - a.score || a.at - b.at);
  return scored.slice(0, DOC_PICKER_ROWS_MAX).map((entry) => entry.file);
};

export const docFileNote = (file) => `${textOf(file.project)}${textOf(file.dir) ? `${DOT}${file.dir}` : ''}`;

// ---- the picker's state

export const docPicker = { open: false, mode: 'open', rows: [], sel: 0, near: null, project: null, error: '', files: [] };
// Project folder → {at, files}.
export const docListCache = new Map();

const node = (id) => (globalThis.document ? globalThis.document.getElementById(id) : null);
const input = () => node('docPickerInput');
const typedText = () => (input() ? textOf(input().value) : '');

const tileFile = (tile) => (tile && tile.kind === 'doc' && isObject(tile.doc) ? textOf(tile.doc.path) : '');

// Where a new document lands: the scope, the folder of the document beside which it opens, that
// tile's project, the workspace's root.
export const docNewRoot = () => {
  if (docPicker.project) return docPicker.project;
  const near = docPicker.near;
  const file = tileFile(near);
  if (file && pathParent(file)) return pathParent(file);
  if (near && textOf(near.projectPath)) return near.projectPath;
  return activeRoot();
};

const folderName = (folder) => {
  if (!folder) return '';
  const project = projectFor(folder);
  return textOf(project && project.name) || pathNameText(folder) || folder;
};

export const docNewWhere = () => folderName(docNewRoot());

export const docNewNote = (preview) => `${docNewWhere()}${preview && preview.folders ? `${DOT}${preview.folders}` : ''}`;

const browseStart = () => docPicker.project || (docPicker.near && textOf(docPicker.near.projectPath)) || activeRoot();

// ---- listing

// A kind a tile can show: documents, and each media kind whose tile is in the page.
const canShow = (kind) => kind === 'doc' || Boolean(TILE_KINDS.get(kind) && !TILE_KINDS.get(kind).placeholder);

const docsUnder = async (folder) => {
  const cached = docListCache.get(folder);
  if (cached && Date.now() - cached.at < DOC_LIST_TTL) return cached.files;
  let reply = null;
  try {
    reply = await pageApi().docList(folder);
  } catch (error) {
    console.debug('corvanta: doc_list failed', error);
  }
  const files = isObject(reply) && reply.ok === true && Array.isArray(reply.files) ? reply.files.filter(isObject) : [];
  docListCache.set(folder, { at: Date.now(), files });
  return files;
};

const pickerFolders = () => {
  const focused = focusedTile();
  const ws = activeWs();
  return docPickerProjects({
    scope: docPicker.project || '',
    focused: focused ? textOf(focused.projectPath) : '',
    tiles: ws ? [...ws.terms.values()].map((tile) => textOf(tile.projectPath)) : [],
    recents: Array.isArray(settings().recents) ? settings().recents : [],
  });
};

// Each opening counts, so that the listing of an earlier opening that comes in late is dropped.
let openings = 0;

export const loadDocPicker = async () => {
  const opening = openings;
  const files = [];
  for (const folder of pickerFolders()) {
    const name = folderName(folder);
    for (const file of await docsUnder(folder)) {
      if (canShow(file.kind)) files.push({ ...file, project: name, projectPath: folder });
    }
  }
  if (!docPicker.open || opening !== openings) return;
  docPicker.files = sortDocFiles(files);
  renderDocPicker();
};

// ---- drawing

const KEY_HINTS = { open: ' open', new: ' create' };

export const paintDocPickerMode = () => {
  const box = input();
  if (box) box.placeholder = docPicker.mode === 'new' ? NEW_PLACEHOLDER : OPEN_PLACEHOLDER;
  const hint = node('docPickerHint');
  if (hint) hint.replaceChildren(el('kbd', null, '↵'), KEY_HINTS[docPicker.mode] || KEY_HINTS.open);
  const legend = node('docPickerNewHint');
  if (legend) legend.hidden = docPicker.mode === 'new';
};

const makeRow = ({ icon, name, note = '', hint = '', run }) => {
  const row = el('div', 'doc-pick-row');
  const face = el('span', 'doc-pick-icon');
  face.append(svgIcon(icon));
  row.append(face, el('span', 'doc-pick-name', name), el('span', 'doc-pick-note', note), el('span', 'doc-pick-hint', hint));
  const entry = { el: row, run, name };
  row.addEventListener('mousedown', (event) => event.preventDefault());
  row.addEventListener('mousemove', () => {
    const at = docPicker.rows.indexOf(entry);
    if (at >= 0 && at !== docPicker.sel) {
      docPicker.sel = at;
      paintSelection();
    }
  });
  row.addEventListener('click', () => runRow(entry));
  return entry;
};

const paintSelection = () => {
  docPicker.rows.forEach((row, at) => row.el.classList.toggle('selected', at === docPicker.sel));
  const chosen = docPicker.rows[docPicker.sel];
  if (chosen && typeof chosen.el.scrollIntoView === 'function') chosen.el.scrollIntoView({ block: 'nearest' });
};

// `before` and `after`: elements drawn around the rows (the empty list's word, an error).
const showRows = (rows, { before = [], after = [] } = {}) => {
  docPicker.rows = rows;
  docPicker.sel = Math.max(0, Math.min(docPicker.sel, rows.length - 1));
  const list = node('docPickerList');
  if (list) list.replaceChildren(...before, ...rows.map((row) => row.el), ...after);
  paintSelection();
};

const setNote = (text) => {
  const note = node('docPickerNote');
  if (note) note.textContent = text;
};

export const renderDocPicker = () => {
  if (docPicker.mode === 'new') {
    renderNewDocPicker();
    return;
  }
  const typed = typedText();
  const now = Date.now();
  const rows = docPickerMatches(docPicker.files, typed).map((file) => makeRow({
    icon: file.kind === 'doc' ? 'doc' : file.kind,
    name: textOf(file.name),
    note: docFileNote(file),
    hint: docAge(file.mtimeMs, now),
    run: () => pickFile(file.path),
  }));
  const empty = rows.length ? [] : [el('div', 'doc-pick-none', docPicker.files.length ? 'Nothing matches' : 'Looking…')];
  const preview = docNewPreview(typed);
  rows.push(preview
    ? makeRow({ icon: 'plus', name: `New document ${preview.name}`, note: docNewNote(preview), hint: 'Ctrl+N', run: () => createDocNamed(typed) })
    : makeRow({ icon: 'plus', name: 'New document…', note: `name it, and it lands in ${docNewWhere()}`, hint: 'Ctrl+N', run: () => startNewDoc('') }));
  rows.push(makeRow({ icon: 'folder', name: 'Browse…', note: 'a document anywhere on disk', hint: 'Ctrl+O', run: browseForDoc }));
  rows.push(makeRow({ icon: 'image', name: 'Browse for a file…', note: 'an image, a video, a recording, a PDF', run: browseForMedia }));
  showRows(rows, { before: empty });
  setNote(docPicker.project ? folderName(docPicker.project) : '');
};

export const renderNewDocPicker = () => {
  const typed = typedText();
  const preview = docNewPreview(typed);
  const rows = [
    preview
      ? makeRow({ icon: 'plus', name: `Create ${preview.name}`, note: docNewNote(preview), hint: '↵', run: () => createDocNamed(typedText()) })
      : makeRow({ icon: 'plus', name: 'Type a name for the new document', note: `it will land in ${docNewWhere()}`, run: () => createDocNamed(typedText()) }),
    makeRow({ icon: 'folder', name: 'Choose location…', note: 'put it somewhere else on disk', hint: 'Ctrl+O', run: browseForNewDoc }),
  ];
  showRows(rows, { after: docPicker.error ? [el('div', 'doc-pick-error', docPicker.error)] : [] });
  setNote(docNewWhere());
};

const runRow = (row) => {
  if (row && typeof row.run === 'function') row.run();
};

// ---- opening and closing

export const showDocPicker = (options = {}) => {
  const overlay = node('docPicker');
  const box = input();
  if (!overlay || !box) return;
  wireDocPicker();
  openings += 1;
  docPicker.open = true;
  docPicker.sel = 0;
  docPicker.near = options.tile || focusedTile() || null;
  docPicker.project = textOf(options.project) || null;
  docPicker.mode = options.mode === 'new' ? 'new' : 'open';
  docPicker.error = textOf(options.error);
  docPicker.files = [];
  overlay.hidden = false;
  box.value = textOf(options.name);
  paintDocPickerMode();
  renderDocPicker();
  box.focus();
  if (typeof box.select === 'function') box.select();
  // Also in naming mode, so that Escape back to the list finds it filled.
  loadDocPicker().catch((error) => console.error('corvanta: the document list failed', error));
};

// Set while a row's choice closes the picker, so that the focus is left to what it opens.
let choosing = false;

export const closeDocPicker = ({ chose = false } = {}) => {
  docPicker.open = false;
  choosing = chose;
  closeOverlay(node('docPicker'));
  choosing = false;
};

export const toggleDocPicker = (options) => (docPicker.open ? closeDocPicker() : showDocPicker(options));

const setMode = (mode) => {
  docPicker.mode = mode;
  docPicker.sel = 0;
  paintDocPickerMode();
  renderDocPicker();
};

// Naming mode with `seed` in the box.
export const startNewDoc = (seed) => {
  const box = input();
  if (box) {
    box.value = textOf(seed);
    box.focus();
  }
  docPicker.error = '';
  setMode('new');
};

const openNear = (near, path, how = openFileTile) => {
  try {
    const opened = how(path, { near });
    if (opened && typeof opened.catch === 'function') opened.catch((error) => notAvailable(failureText(error)));
  } catch (error) {
    notAvailable(failureText(error));
  }
};

const pickFile = (path) => {
  const near = docPicker.near;
  closeDocPicker({ chose: true });
  openNear(near, path);
};

const created = (reply) => {
  if (isObject(reply) && reply.ok === true && isObject(reply.doc) && isText(reply.doc.path)) return { path: reply.doc.path, fresh: true };
  // A file already there is the file that was meant, not a failure.
  if (isObject(reply) && reply.code === 'EEXIST' && isText(reply.path) && reply.path) return { path: reply.path, fresh: false };
  return null;
};

const createReply = async (payload) => {
  try {
    return await pageApi().docCreate(payload);
  } catch (error) {
    return { ok: false, error: failureText(error) };
  }
};

const replyError = (reply) => (isObject(reply) && textOf(reply.error)) || CREATE_FAILED;

export const createDocNamed = async (typed) => {
  if (!docNewPreview(typed)) return;
  const near = docPicker.near;
  const reply = await createReply({ root: docNewRoot(), name: textOf(typed).trim() });
  const made = created(reply);
  if (made) {
    if (made.fresh) docListCache.clear();
    closeDocPicker({ chose: true });
    openNear(near, made.path, openDoc);
    return;
  }
  docPicker.error = replyError(reply);
  if (docPicker.mode !== 'new') docPicker.mode = 'new';
  paintDocPickerMode();
  renderDocPicker();
};

// The save dialog, for a document somewhere else. Its offer to replace a file is never carried
// out: an existing file opens as it is.
export const browseForNewDoc = async () => {
  const near = docPicker.near;
  const scope = docPicker.project;
  const preview = docNewPreview(typedText());
  const start = docNewRoot();
  closeDocPicker({ chose: true });
  let chosen = null;
  try {
    chosen = await pageApi().docPickNew(start, preview ? preview.name : 'notes.md');
  } catch (error) {
    notAvailable(failureText(error));
    return;
  }
  if (!isText(chosen) || !chosen) return;
  const reply = await createReply({ path: chosen });
  const made = created(reply);
  if (made) {
    if (made.fresh) docListCache.clear();
    openNear(near, made.path, made.fresh ? openDoc : openFileTile);
    return;
  }
  showDocPicker({ mode: 'new', project: scope, tile: near, name: pathNameText(chosen), error: replyError(reply) });
};

export const browseForDoc = async () => {
  const near = docPicker.near;
  const start = browseStart();
  closeDocPicker({ chose: true });
  let chosen = null;
  try {
    chosen = await pageApi().docPick(start);
  } catch (error) {
    notAvailable(failureText(error));
    return;
  }
  if (isText(chosen) && chosen) openNear(near, chosen);
};

export const browseForMedia = async () => {
  const near = docPicker.near;
  const start = browseStart();
  closeDocPicker({ chose: true });
  let chosen = null;
  try {
    chosen = await pageApi().mediaPick(start);
  } catch (error) {
    notAvailable(failureText(error));
    return;
  }
  if (isText(chosen) && chosen) openNear(near, chosen);
};

// ---- keys

const move = (by) => {
  if (!docPicker.rows.length) return;
  docPicker.sel = Math.max(0, Math.min(docPicker.rows.length - 1, docPicker.sel + by));
  paintSelection();
};

const onKey = (event) => {
  // Ctrl+Shift chords belong to the keymap (Ctrl+Shift+O is the plan composer).
  const mod = (event.ctrlKey === true || event.metaKey === true) && event.shiftKey !== true;
  const key = textOf(event.key);
  if (key === 'ArrowDown' || key === 'ArrowUp') {
    event.preventDefault();
    move(key === 'ArrowDown' ? 1 : -1);
  } else if (key === 'Enter') {
    event.preventDefault();
    runRow(docPicker.rows[docPicker.sel]);
  } else if (key === 'Escape') {
    event.preventDefault();
    event.stopPropagation();
    if (docPicker.mode === 'new') {
      docPicker.error = '';
      setMode('open');
    } else {
      closeDocPicker();
    }
  } else if (mod && key.toLowerCase() === 'o') {
    event.preventDefault();
    if (docPicker.mode === 'new') browseForNewDoc();
    else browseForDoc();
  } else if (mod && key.toLowerCase() === 'n' && docPicker.mode === 'open') {
    event.preventDefault();
    startNewDoc(typedText());
  }
};

let wired = false;

export const wireDocPicker = () => {
  if (wired) return;
  const box = input();
  const overlay = node('docPicker');
  if (!box || !overlay) return;
  wired = true;
  box.addEventListener('input', () => {
    docPicker.sel = 0;
    docPicker.error = '';
    renderDocPicker();
  });
  box.addEventListener('keydown', onKey);
  // Closed without a choice (Escape, the backdrop): the keys go back to the tile they came from.
  // A choice closes it first and then focuses the tile it opens.
  overlay.addEventListener('overlay-closed', () => {
    docPicker.open = false;
    if (!choosing && focusedTile()) focusTile(focusedTile());
  });
};

// ---- the console object

const docTiles = () => workspaceList().flatMap((ws) => [...ws.terms.values()].filter((tile) => tile.kind === 'doc').map((tile) => ({ ws, tile })));
const docTileById = (id) => {
  const tile = allTiles().find((entry) => entry.instId === id);
  return tile && tile.kind === 'doc' ? tile : null;
};
const viewDirty = (tile) => Boolean(tile.view && typeof tile.view.isDirty === 'function' && tile.view.isDirty());

export const CorvantaDocs = Object.freeze({
  open: (file, options = {}) => openDoc(file, options),
  picker: (options = {}) => showDocPicker(options),
  create: async (name, options = {}) => {
    const payload = textOf(options.path)
      ? { path: options.path }
      : { root: textOf(options.root) || activeRoot(), name: textOf(name) };
    if (isText(options.text)) payload.text = options.text;
    const reply = await createReply(payload);
    const made = created(reply);
    if (!made) throw new Error(replyError(reply));
    if (made.fresh) docListCache.clear();
    return openDoc(made.path, options);
  },
  list: () => docTiles().map(({ ws, tile }) => ({
    tile: tile.instId, workspace: ws.name, doc: tileFile(tile), dirty: viewDirty(tile), state: docState(tile),
  })),
  save: (id) => {
    const tile = docTileById(id);
    if (!tile) return false;
    return saveDoc(tile);
  },
  text: (id) => {
    const tile = docTileById(id);
    return tile && tile.view && typeof tile.view.peekText === 'function' ? tile.view.peekText() : null;
  },
});

globalThis.CorvantaDocs = CorvantaDocs;
useDocPicker({ show: showDocPicker, toggle: toggleDocPicker });
