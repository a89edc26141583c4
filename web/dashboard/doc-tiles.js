// Document tiles: a markdown file in a tile beside the terminals. The editor view owns only a
// string; this module owns the file — reading it, saving it when typing stops with the text the
// buffer started from, following changes on disk, and the bar that asks which copy wins when the
// file moved on under unsaved edits.
import { basename, el } from '../shared/elements.js';
import { failureText, isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { docAbsolute, docKey, pathParent } from '../shared/paths.js';
import { CorvantaDoc as bundledEditor } from '../docs/doc-view.js';
import { runCommand } from './commands.js';
import { askConfirm } from './confirm.js';
import {
  bringForward, fileChip, fileTileSeed, isOpenableFile, openFileTile, paintFileName, placeFileTile, showTileBanner,
  unwatchFile, watchFile,
} from './file-tiles.js';
import { paintFileGit } from './git-chip.js';
import { allTiles, closeTile } from './grid.js';
import { notice, paintGit, projectFor } from './projects.js';
import { RUN_TITLE, toggleRun } from './runner.js';
import {
  autoLabel, defineTileKind, makeTile, minimizeButton, paintName, setTileTitle, startRename, tileAction, tileButton,
} from './tiles.js';
import { activeWs, saveWorkspaces } from './workspaces.js';

export const DOC_CHIP_TITLE = 'A document';
export const FLASH_MS = 1200;
export const READ_LINES_MAX = 5000;

// state → [label, title]
export const DOC_STATES = Object.freeze({
  saved: ['Saved', 'Everything here is on disk'],
  dirty: ['Edited', 'Not saved yet — it will be a moment after you stop typing.\nCtrl+S saves now'],
  saving: ['Saving…', 'Writing to disk'],
  conflict: ['Changed on disk', 'This file changed while you were editing it — answer the bar above the document'],
  gone: ['Missing', 'The file is no longer there'],
  error: ['Not saved', 'The last save failed'],
});

export const docCannotSend = (tile) => `that tile is a document (${docName(tile)}), not a terminal. `
  + 'Edit the file with your own tools — the tile picks the change up by itself.';

const docName = (tile) => (tile && tile.doc ? tile.doc.name : '') || 'the document';

const newRecord = (path) => ({
  path, name: basename(path), base: '', eol: '\n', bom: false, mtimeMs: 0,
  missing: false, error: null, conflict: false, saving: false, again: false, unread: false,
});

const isDocTile = (tile) => Boolean(tile) && tile.kind === 'doc';

// ---- files

export const docTilesFor = (path) => {
  const key = docKey(path);
  if (!key) return [];
  return allTiles().filter((tile) => isDocTile(tile) && tile.doc && docKey(tile.doc.path) === key);
};

// ---- state on the header

export const docState = (tile) => {
  const doc = tile && tile.doc;
  if (!doc) return 'error';
  if (doc.missing) return 'gone';
  if (doc.conflict) return 'conflict';
  if (doc.error) return 'error';
  if (doc.saving) return 'saving';
  if (tile.view && tile.view.isDirty()) return 'dirty';
  return 'saved';
};

const isDirty = (tile) => Boolean(tile.view && tile.view.isDirty());

const repaintCard = (tile) => {
  const card = tileAction('card');
  if (card && tile.minCard) card(tile);
};

export const paintDocState = (tile) => {
  if (!tile.stateEl) return;
  const state = docState(tile);
  const [label, title] = DOC_STATES[state];
  tile.stateEl.textContent = label;
  const error = tile.doc && tile.doc.error;
  tile.stateEl.title = error && (state === 'error' || state === 'gone') ? `${error}\n\n${title}` : title;
  tile.stateEl.className = `tile-doc-state ${state}`;
  if (tile.el) tile.el.classList.toggle('doc-dirty', state === 'dirty' || state === 'saving');
  repaintCard(tile);
};

// The bar above the document: a sentence and the answers to it; no message hides it.
const showBanner = (tile, message, buttons = [], kind = '') => {
  if (!tile.banner) return;
  tile.bannerKind = message ? kind : '';
  showTileBanner(tile, message, buttons);
};

const readFailureButtons = (tile) => [
  { label: 'Find it…', run: () => relocateDoc(tile) },
  { label: 'Close', run: () => closeTile(tile) },
];

const raiseConflict = (tile, missing) => {
  const name = docName(tile);
  const message = missing
    ? `${name} has been deleted, and what is on screen is the only copy left.`
    : `${name} changed on disk while you were editing it.`;
  showBanner(tile, message, [
    { label: 'Keep mine', run: () => saveDoc(tile, { force: true }) },
    { label: missing ? 'Throw mine away' : 'Take theirs', run: () => loadDoc(tile, { discard: true }) },
  ], 'conflict');
};

// Restarting the animation needs the class off for one layout.
const flashDoc = (tile) => {
  const body = tile.body;
  if (!body) return;
  body.classList.remove('doc-flash');
  void body.offsetWidth;
  body.classList.add('doc-flash');
  if (tile.flashTimer) clearTimeout(tile.flashTimer);
  tile.flashTimer = setTimeout(() => {
    tile.flashTimer = null;
    body.classList.remove('doc-flash');
  }, FLASH_MS);
};

// ---- disk

const readReply = async (path) => {
  try {
    const reply = await pageApi().docRead(path);
    return isObject(reply) ? reply : { ok: false, error: '' };
  } catch (error) {
    return { ok: false, error: failureText(error) };
  }
};

const takeRecord = (doc, record) => {
  if (isText(record.eol)) doc.eol = record.eol;
  doc.bom = record.bom === true;
  if (typeof record.mtimeMs === 'number') doc.mtimeMs = record.mtimeMs;
};

// `discard`: the user asked for the file's copy over what is on screen. Without it, a read that
// fails under unsaved edits keeps them, and a file that differs from them is a conflict.
export const loadDoc = async (tile, { discard = false } = {}) => {
  const doc = tile.doc;
  if (!doc || !tile.view) return false;
  const reply = await readReply(doc.path);
  const view = tile.view;
  if (!view || tile.doc !== doc) return false;
  const keep = !discard && view.isDirty();
  if (reply.ok !== true || !isObject(reply.doc) || !isText(reply.doc.text)) {
    doc.missing = reply.code === 'ENOENT';
    if (keep) {
      if (doc.missing) {
        doc.conflict = true;
        raiseConflict(tile, true);
      } else {
        doc.error = textOf(reply.error) || 'could not be read';
        showBanner(tile, doc.error, readFailureButtons(tile), 'read');
      }
      paintDocState(tile);
      return false;
    }
    doc.error = textOf(reply.error) || 'could not be read';
    doc.conflict = false;
    doc.unread = true;
    view.setText('');
    view.setReadOnly(true);
    showBanner(tile, doc.error, readFailureButtons(tile), 'read');
    paintDocState(tile);
    return false;
  }
  const text = reply.doc.text;
  doc.base = text;
  takeRecord(doc, reply.doc);
  doc.missing = false;
  doc.error = null;
  doc.unread = false;
  view.setReadOnly(false);
  if (keep && view.peekText() !== text) {
    doc.conflict = true;
    raiseConflict(tile, false);
  } else {
    doc.conflict = false;
    if (keep) view.markSaved();
    else view.setText(text);
    showBanner(tile, '');
  }
  paintDocState(tile);
  return true;
};

// `force`: the user's "Keep mine": written whatever the file holds now.
export const saveDoc = async (tile, { force = false } = {}) => {
  const doc = tile && tile.doc;
  const view = tile && tile.view;
  if (!doc || !view) return false;
  if (doc.saving) {
    // Typing paused again while the write was out; the text it left waits for that write.
    if (!force) doc.again = true;
    return false;
  }
  // A conflict or a vanished file is the user's to answer; until then nothing is written.
  if (!force && (doc.missing || doc.conflict)) return false;
  // A peek, not a commit: the sentence being typed stays open.
  const text = view.peekText();
  if (text === doc.base && !force) {
    view.markSaved();
    paintDocState(tile);
    return true;
  }
  doc.saving = true;
  doc.again = false;
  paintDocState(tile);
  let reply;
  try {
    reply = await pageApi().docWrite({ path: doc.path, text, base: force ? null : doc.base, eol: doc.eol, bom: doc.bom });
  } catch (error) {
    reply = { ok: false, error: failureText(error) };
  }
  doc.saving = false;
  if (tile.doc !== doc) return false;
  const answer = isObject(reply) ? reply : { ok: false };
  let saved = false;
  if (answer.ok === true) {
    doc.base = text;
    if (typeof answer.mtimeMs === 'number') doc.mtimeMs = answer.mtimeMs;
    if (isText(answer.eol)) doc.eol = answer.eol;
    doc.error = null;
    doc.conflict = false;
    doc.missing = false;
    showBanner(tile, '');
    // An edit typed while the write was out is not on disk yet. The view may be gone: closing a
    // tile starts this write and does not wait for it.
    if (tile.view && tile.view.peekText() === text) tile.view.markSaved();
    saved = true;
  } else if (answer.conflict === true) {
    doc.conflict = true;
    if (answer.missing === true) doc.missing = true;
    if (typeof answer.mtimeMs === 'number') doc.mtimeMs = answer.mtimeMs;
    raiseConflict(tile, answer.missing === true);
  } else {
    doc.error = textOf(answer.error) || 'the save failed';
  }
  paintDocState(tile);
  if (saved && doc.again && tile.view && tile.view.isDirty()) {
    doc.again = false;
    return saveDoc(tile);
  }
  doc.again = false;
  return saved;
};

// A change on disk. Most are this tile's own saves coming back, so the file is read before the
// view is touched: when it matches what was last written, the open block keeps its caret.
export const refreshDoc = async (tile) => {
  const doc = tile && tile.doc;
  if (!doc || !tile.view || doc.saving) return;
  // A file that could not be read when the tile opened is simply loaded once it can be.
  if (doc.unread) {
    await loadDoc(tile);
    return;
  }
  const reply = await readReply(doc.path);
  const view = tile.view;
  // A save that started meanwhile answers for the file itself.
  if (!view || tile.doc !== doc || doc.saving) return;
  if (reply.ok !== true || !isObject(reply.doc) || !isText(reply.doc.text)) {
    if (reply.code !== 'ENOENT') return;
    doc.missing = true;
    // The open block's typing decides whether there is anything to lose.
    view.commit();
    if (view.isDirty()) {
      doc.conflict = true;
      raiseConflict(tile, true);
    } else {
      showBanner(tile, `${docName(tile)} is no longer there.`, readFailureButtons(tile), 'gone');
    }
    paintDocState(tile);
    return;
  }
  const wasMissing = doc.missing;
  doc.missing = false;
  const text = reply.doc.text;
  if (text === doc.base) {
    if (wasMissing && (tile.bannerKind === 'gone' || (tile.bannerKind === 'conflict' && !view.isDirty()))) {
      doc.conflict = false;
      showBanner(tile, '');
    }
    paintDocState(tile);
    return;
  }
  view.commit();
  takeRecord(doc, reply.doc);
  if (!view.isDirty()) {
    doc.base = text;
    doc.conflict = false;
    doc.error = null;
    view.setText(text, { keepScroll: true });
    flashDoc(tile);
    showBanner(tile, '');
  } else {
    doc.conflict = true;
    raiseConflict(tile, false);
  }
  paintDocState(tile);
};


// Points the tile at another file. Unsaved edits stay on screen; the new file's text differing
// from them is then a conflict, not a silent swap.
export const setDocPath = async (tile, path) => {
  if (!isDocTile(tile) || !tile.doc || !isText(path) || !path) return false;
  const old = tile.doc.path;
  unwatchFile(old);
  tile.doc = newRecord(path);
  const fields = fileTileSeed(path);
  tile.name = tile.doc.name;
  if (fields.inProject || !tile.inProject) Object.assign(tile, fields);
  showBanner(tile, '');
  paintName(tile);
  watchFile(path);
  const loaded = await loadDoc(tile);
  paintGit(tile);
  saveWorkspaces();
  return loaded;
};

const relocateDoc = async (tile) => {
  let chosen = null;
  try {
    chosen = await pageApi().docPick(textOf(tile.projectPath) || (tile.doc ? tile.doc.path : ''));
  } catch (error) {
    notice(failureText(error), 'warn');
    return;
  }
  if (isText(chosen) && chosen && tile.ws) await setDocPath(tile, chosen);
};

// ---- links and images

const SCHEME = /^([A-Za-z][A-Za-z0-9+.-]*):/;

// A scheme that is not a drive letter.
const schemeOf = (target) => {
  const match = SCHEME.exec(target);
  if (!match || (match[1].length === 1 && /^[A-Za-z]:[\\/]/.test(target))) return '';
  return match[1].toLowerCase();
};

const fileUrlPath = (target) => {
  try {
    return decodeURIComponent(new URL(target).pathname);
  } catch {
    return '';
  }
};

const docFolder = (tile) => pathParent(tile.doc ? tile.doc.path : '');

export const openDocLink = (tile, target) => {
  const trimmed = textOf(target).trim();
  if (!trimmed || trimmed.startsWith('#')) return;
  const scheme = schemeOf(trimmed);
  if (scheme === 'http' || scheme === 'https') {
    pageApi().openExternal(trimmed).catch(() => {});
    return;
  }
  let local = trimmed;
  if (scheme === 'file') local = fileUrlPath(trimmed);
  else if (scheme) return;
  local = local.replace(/[#?].*$/, '');
  if (!local) return;
  const path = docAbsolute(docFolder(tile), local);
  if (isOpenableFile(path)) openFileTile(path, { ws: tile.ws, near: tile });
  else pageApi().openEditor(path).catch((error) => notice(failureText(error), 'warn'));
};

// Local pictures reach the window only through the asset scope, so each is probed first; remote
// ones are never fetched and show as missing.
export const resolveDocUrl = (tile, target) => {
  const trimmed = textOf(target).trim();
  if (!trimmed) return '';
  const scheme = schemeOf(trimmed);
  if (scheme === 'data') return /^data:image\//i.test(trimmed) ? trimmed : '';
  if (scheme && scheme !== 'file') return '';
  const path = scheme === 'file' ? fileUrlPath(trimmed) : docAbsolute(docFolder(tile), trimmed.replace(/[#?].*$/, ''));
  if (!path) return '';
  const api = pageApi();
  return Promise.resolve()
    .then(() => api.mediaProbe(path))
    .then((reply) => (isObject(reply) && reply.ok === true && isObject(reply.media) && isText(reply.media.path)
      ? api.mediaUrl(reply.media.path) : ''))
    .catch(() => '');
};

// ---- the body

const docChip = (className) => fileChip('doc', DOC_CHIP_TITLE, className);

// The page's editor; a window that publishes another under the same name gets that one.
const editorFactory = () => {
  const lib = globalThis.CorvantaDoc || bundledEditor;
  return lib && typeof lib.createDocView === 'function' ? lib : null;
};

const attachView = (tile) => {
  const lib = editorFactory();
  if (!lib) {
    showBanner(tile, 'The document editor is not in this page.', [], 'read');
    return null;
  }
  tile.view = lib.createDocView(tile.host, {
    text: '',
    onChange: () => paintDocState(tile),
    onIdle: () => { saveDoc(tile); },
    onSaveKey: () => { saveDoc(tile); },
    onLink: (target) => openDocLink(tile, target),
    resolveUrl: (target) => resolveDocUrl(tile, target),
  });
  return tile.view;
};

const reloadAsked = async (tile) => {
  if (isDirty(tile)) {
    const sure = await askConfirm({
      text: `${docName(tile)} has unsaved edits. Reload from disk and lose them?`, yes: 'Reload', no: 'Keep them',
    });
    if (!sure) return;
  }
  if (tile.view) await loadDoc(tile, { discard: true });
};

const buildDocBody = (tile) => {
  tile.stateEl = el('span', 'tile-doc-state saved');
  tile.stateEl.addEventListener('mousedown', (event) => event.stopPropagation());
  tile.stateEl.addEventListener('click', (event) => {
    event.stopPropagation();
    saveDoc(tile);
  });
  tile.runEl = el('span', 'tile-run-state');
  const actions = tile.btns.parentNode;
  if (actions && actions.parentNode === tile.head) {
    tile.head.insertBefore(tile.stateEl, actions);
    tile.head.insertBefore(tile.runEl, actions);
  } else {
    tile.head.append(tile.stateEl, tile.runEl);
  }
  tile.runBtn = tileButton('tile-btn tile-run', 'play', RUN_TITLE, () => { toggleRun(tile); });
  tile.btns.append(
    tile.runBtn,
    tileButton('tile-btn', 'save', 'Save now  (Ctrl+S)', () => saveDoc(tile)),
    tileButton('tile-btn', 'restart', 'Reload from disk, throwing away anything unsaved', () => reloadAsked(tile)),
    tileButton('tile-btn', 'external', 'Open in your editor', () => {
      pageApi().openEditor(tile.doc.path).catch((error) => notice(failureText(error), 'warn'));
    }),
    minimizeButton(tile, 'Minimize — tuck this document into the bar below'),
    tile.maxBtn,
  );
  tile.banner = el('div', 'doc-banner');
  tile.banner.hidden = true;
  tile.host = el('div', 'doc-host');
  tile.body.append(tile.banner, tile.host);
  attachView(tile);
  paintName(tile);
  paintDocState(tile);
};

// ---- opening and closing

let wired = false;
// The page subscribes once, on its first document tile.
const wireDocEvents = () => {
  if (wired) return;
  const api = pageApi();
  if (!api) return;
  wired = true;
  api.onDocChanged((payload) => {
    if (!isObject(payload) || !isText(payload.path) || !payload.path) return;
    for (const tile of docTilesFor(payload.path)) refreshDoc(tile);
  });
  // The last moment to write; nobody waits for it.
  if (typeof globalThis.addEventListener === 'function') {
    globalThis.addEventListener('beforeunload', () => {
      for (const tile of allTiles()) if (isDocTile(tile) && isDirty(tile)) saveDoc(tile);
    });
  }
};

export const openDoc = async (file, options = {}) => {
  const ws = options.ws || activeWs();
  if (!ws || !isText(file) || !file) return null;
  wireDocEvents();
  const key = docKey(file);
  const open = [...ws.terms.values()].find((tile) => isDocTile(tile) && tile.doc && docKey(tile.doc.path) === key);
  if (open && !options.duplicate) {
    bringForward(open, ws);
    return open;
  }
  const tile = makeTile('doc', { ...fileTileSeed(file), doc: newRecord(file), view: null });
  tile.name = tile.doc.name;
  return placeFileTile(tile, ws, file, options, loadDoc);
};

export const disposeDoc = (tile) => {
  const view = tile.view;
  if (tile.flashTimer) clearTimeout(tile.flashTimer);
  tile.flashTimer = null;
  if (view) {
    view.cancelIdle();
    // The write is on its way to a process that outlives the tile.
    if (view.isDirty()) saveDoc(tile);
    view.destroy();
  }
  tile.view = null;
  if (tile.doc) unwatchFile(tile.doc.path);
};

// ---- what the registry asks of a document tile

export const docTileMenu = (tile, rows, { head } = {}) => {
  rows.add('Rename this tile…', true, () => {
    const show = tileAction('show');
    if (tile.minimized && show) show(tile, { skipFocus: true });
    startRename(tile);
  });
  if (textOf(tile.title)) rows.add(`Reset name to ${autoLabel(tile)}`, true, () => setTileTitle(tile, ''));
  rows.sep();
  rows.add('Save now', isDirty(tile), () => saveDoc(tile));
  rows.add('Reload from disk', Boolean(tile.view), () => loadDoc(tile, { discard: true }));
  const project = tile.inProject ? projectFor(textOf(tile.projectPath)) : null;
  rows.add('Open another document…', true, () => runCommand('docs.open', { tile, project, anchor: head }));
  rows.add('New document…', true, () => runCommand('doc.new', { tile, project, anchor: head }));
  rows.sep();
  const path = tile.doc ? tile.doc.path : '';
  const api = pageApi();
  const warn = (error) => notice(failureText(error), 'warn');
  rows.sub('This file', '', (file) => {
    file.add('Open in editor', Boolean(path), () => api.openEditor(path).catch(warn));
    file.add('Show in folder', Boolean(path), () => api.openFolder(pathParent(path)).catch(warn));
    file.add('Copy path', Boolean(path), () => api.clipboardWrite(path).catch(warn));
    file.add('Copy the whole document', Boolean(tile.view), () => api.clipboardWrite(tile.view ? tile.view.peekText() : '').catch(warn));
  });
  if (tile.inProject && textOf(tile.projectPath) && rows.project) rows.project(tile, head);
  rows.sep();
  const minimize = tileAction('minimize');
  rows.add(tile.minimized ? 'Put back in the grid' : 'Minimize to the bar below', Boolean(minimize), () => { if (minimize) minimize(tile); });
  rows.add('Close document', true, () => closeTile(tile));
  return true;
};

export const docListRow = (tile, ws) => ({
  tile: tile.instId,
  kind: 'doc',
  workspace: ws ? ws.name : '',
  activeWorkspace: Boolean(ws) && ws === activeWs(),
  doc: tile.doc ? tile.doc.path : '',
  path: textOf(tile.projectPath),
  title: tile.title || null,
  dirty: isDirty(tile),
  state: docState(tile),
  minimized: tile.minimized === true,
});

// What is on screen, unsaved edits included: the one thing reading the file cannot tell.
export const docReadRow = (tile, args = {}) => {
  const text = tile.view ? tile.view.peekText() : '';
  const lines = (text.endsWith('\n') ? text.slice(0, -1) : text).split('\n');
  const asked = isObject(args) && typeof args.lines === 'number' && args.lines > 0
    ? Math.min(READ_LINES_MAX, Math.floor(args.lines)) : 0;
  const shown = asked > 0 && asked < lines.length ? lines.slice(lines.length - asked) : lines;
  return {
    tile: tile.instId,
    kind: 'doc',
    doc: tile.doc ? tile.doc.path : '',
    title: tile.title || autoLabel(tile),
    dirty: isDirty(tile),
    state: docState(tile),
    total: lines.length,
    more: shown.length < lines.length,
    text: shown.join('\n'),
  };
};

defineTileKind({
  id: 'doc',
  session: false,
  noun: 'a document',
  closeTitle: 'Close this document',
  chip: () => docChip('ptype kind-file doc-chip'),
  minChip: () => docChip('ptype kind-file doc-chip'),
  minNote: (tile) => (isDirty(tile) ? 'a document, with unsaved edits' : 'a document'),
  file: (tile) => (tile.doc ? tile.doc.path : ''),
  build: buildDocBody,
  dispose: disposeDoc,
  // Every press in the tile focuses it; one inside the document keeps its own focus.
  focus: (tile) => {
    const active = globalThis.document ? globalThis.document.activeElement : null;
    if (tile.view && !(active && tile.el && tile.el.contains(active))) tile.view.focus();
  },
  paintName: paintFileName,
  paintGit: paintFileGit,
  menu: docTileMenu,
  open: openDoc,
  row: docListRow,
  read: docReadRow,
  save: (tile) => ({ kind: 'doc', doc: tile.doc ? tile.doc.path : '' }),
  restore: (entry, ws, options = {}) => (isText(entry.doc) && entry.doc ? openDoc(entry.doc, { ...options, ws }) : null),
  cannotSend: docCannotSend,
});

