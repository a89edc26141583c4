// Media tiles: a screenshot, a recording, a voice note or a PDF in a tile beside the terminals. The
// view draws an address; this module owns the file — probing it before any view is given its
// address, loading it again when it changes on disk, and what the tile says when the file is gone
// or will not draw.
import { basename, el } from '../shared/elements.js';
import { failureText, isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { pathParent } from '../shared/paths.js';
import { clock } from '../media/media-view.js';
import { runCommand } from './commands.js';
import {
  bringForward, fileChip, fileTilesFor, fileTileSeed, isOpenableFile, mediaKindForPath, mediaLibrary, minFileChip,
  openFileTile, paintFileName, placeFileTile, showTileBanner, unwatchFile, watchFile,
} from './file-tiles.js';
import { paintFileGit } from './git-chip.js';
import { closeTile } from './grid.js';
import { notice, paintGit, projectFor } from './projects.js';
import { quoteArg, shQuote } from './seed.js';
import {
  defineTileKind, makeTile, minimizeButton, paintName, setTileTitle, startRename, tileAction, tileButton, tileLabel,
} from './tiles.js';
import { activeWs, saveWorkspaces } from './workspaces.js';

export { fileTilesFor, isOpenableFile, mediaKindForPath, openFileTile };

export const MEDIA_KINDS = Object.freeze(['image', 'video', 'audio', 'pdf']);
export const MEDIA_META = Object.freeze({
  image: Object.freeze({ noun: 'an image', closeTitle: 'Close this image', icon: 'image', chip: 'An image' }),
  video: Object.freeze({ noun: 'a video', closeTitle: 'Close this video', icon: 'video', chip: 'A video' }),
  audio: Object.freeze({ noun: 'an audio file', closeTitle: 'Close this audio file', icon: 'audio', chip: 'An audio file' }),
  pdf: Object.freeze({ noun: 'a PDF', closeTitle: 'Close this PDF', icon: 'pdf', chip: 'A PDF' }),
});
export const NOT_OPENED = 'could not be opened';
export const cannotDisplay = (name) => `${name} is there, but this window could not display it. It may be damaged, or in a format the webview has no decoder for.`;

export const isMediaTile = (tile) => Boolean(tile) && MEDIA_KINDS.includes(tile.kind) && isObject(tile.media);

const newRecord = (path, kind) => ({
  path, name: basename(path), kind, size: 0, sizeText: '', error: null, missing: false, about: null,
});

const nounOf = (tile) => MEDIA_META[tile.kind].noun;
const warn = (error) => notice(failureText(error), 'warn');

// The address a view is given: a rewritten file has a new one, an untouched file the same.
export const versionedUrl = (address, mtimeMs) => {
  const text = textOf(address);
  return `${text}${text.includes('?') ? '&' : '?'}v=${Math.round(Number(mtimeMs) || 0)}`;
};

// ---- the header and the banner

const repaintCard = (tile) => {
  const card = tileAction('card');
  if (card && tile.minCard) card(tile);
};

export const paintMediaState = (tile) => {
  const media = tile.media;
  const span = tile.stateEl;
  if (!media || !span) return;
  const view = tile.view;
  let text = view ? view.status() : '';
  let bad = false;
  if (media.missing) {
    text = 'Missing';
    bad = true;
  } else if (media.error) {
    text = 'Cannot show';
    bad = true;
  }
  span.textContent = text;
  span.className = bad ? 'tile-media-state error' : 'tile-media-state';
  span.title = [textOf(media.error), view ? view.statusTitle() : '', media.sizeText].filter(Boolean).join('\n');
  repaintCard(tile);
};

const showBanner = (tile, message, buttons = []) => {
  showTileBanner(tile, message, buttons);
  if (message && tile.banner) tile.banner.title = message;
};

const openOutside = (tile) => {
  const path = tile.media ? tile.media.path : '';
  if (path) pageApi().openFile(path).catch(warn);
};

// ---- disk

const probeReply = async (path) => {
  try {
    const reply = await pageApi().mediaProbe(path);
    return isObject(reply) ? reply : { ok: false };
  } catch (error) {
    return { ok: false, error: failureText(error) };
  }
};

// The probe comes first: it is what lets the window fetch the file at all, and only its canonical
// path is allowed.
export const loadMedia = async (tile) => {
  const media = tile && tile.media;
  if (!media) return false;
  const reply = await probeReply(media.path);
  // Closed, or pointed at another file, while the probe was out.
  if (!tile.ws || tile.media !== media || !tile.view) return false;
  const found = reply.ok === true && isObject(reply.media) && isText(reply.media.path) && reply.media.path ? reply.media : null;
  if (!found) {
    media.missing = reply.code === 'ENOENT';
    media.error = textOf(reply.error) || NOT_OPENED;
    showBanner(tile, media.error, [
      { label: 'Find it…', run: () => relocateMedia(tile) },
      { label: 'Close', run: () => closeTile(tile) },
    ]);
    paintMediaState(tile);
    return false;
  }
  media.size = Number(found.size) || 0;
  media.sizeText = textOf(found.sizeText);
  media.missing = false;
  media.error = null;
  showBanner(tile, '');
  tile.view.setSource(versionedUrl(pageApi().mediaUrl(found.path), found.mtimeMs));
  paintMediaState(tile);
  return true;
};


let wired = false;
// The page subscribes once, on its first media tile. A media tile holds nothing unsaved, so a
// change on disk is simply loaded.
const wireMediaEvents = () => {
  if (wired) return;
  const api = pageApi();
  if (!api) return;
  wired = true;
  api.onDocChanged((payload) => {
    if (!isObject(payload) || !isText(payload.path) || !payload.path) return;
    for (const tile of fileTilesFor(payload.path)) if (isMediaTile(tile)) loadMedia(tile);
  });
};

// ---- the view

const cannotShow = (tile) => {
  const media = tile.media;
  if (!media) return;
  media.error = cannotDisplay(media.name);
  showBanner(tile, media.error, [
    { label: 'Open it anyway', run: () => openOutside(tile) },
    { label: 'Close', run: () => closeTile(tile) },
  ]);
  paintMediaState(tile);
};

const attachView = (tile) => {
  const media = tile.media;
  tile.view = mediaLibrary().createMediaView(tile.host, {
    kind: tile.kind,
    name: media.name,
    onChange: () => paintMediaState(tile),
    onReady: (about) => {
      if (tile.media !== media) return;
      media.about = isObject(about) ? { ...about } : null;
      paintMediaState(tile);
    },
    onError: () => { if (tile.media === media) cannotShow(tile); },
  });
  return tile.view;
};

const buildMediaBody = (tile) => {
  tile.stateEl = el('span', 'tile-media-state');
  const actions = tile.btns.parentNode;
  if (actions && actions.parentNode === tile.head) tile.head.insertBefore(tile.stateEl, actions);
  else tile.head.append(tile.stateEl);
  tile.banner = el('div', 'doc-banner media-banner');
  tile.banner.hidden = true;
  tile.host = el('div', 'media-host');
  tile.body.append(tile.banner, tile.host);
  const view = attachView(tile);
  // Each button asks the view the tile holds when it is pressed: another file brings another view.
  tile.btns.append(
    ...view.actions.map((action, at) => tileButton('tile-btn', action.icon, action.title, () => {
      const now = tile.view && tile.view.actions[at];
      if (now) now.run();
    })),
    tileButton('tile-btn', 'external', 'Open in whatever handles this on your machine', () => openOutside(tile)),
    tileButton('tile-btn', 'restart', 'Load it again from disk', () => { loadMedia(tile); }),
    minimizeButton(tile, 'Minimize — tuck this into the bar below'),
    tile.maxBtn,
  );
  paintName(tile);
  paintMediaState(tile);
};

export const disposeMedia = (tile) => {
  if (tile.view) tile.view.destroy();
  tile.view = null;
  if (tile.media) unwatchFile(tile.media.path);
};

// ---- opening

export const openMedia = async (file, options = {}) => {
  const ws = options.ws || activeWs();
  const kind = isText(file) && file ? mediaKindForPath(file) : null;
  if (!ws || !kind) return null;
  wireMediaEvents();
  if (!options.duplicate) {
    const open = fileTilesFor(file).find((tile) => tile.ws === ws && isMediaTile(tile));
    if (open) {
      bringForward(open, ws);
      return open;
    }
  }
  const tile = makeTile(kind, { ...fileTileSeed(file), media: newRecord(file, kind), view: null });
  tile.name = tile.media.name;
  return placeFileTile(tile, ws, file, options, loadMedia);
};

// Another file of the same kind in this tile; a title the user typed stays.
export const setMediaPath = async (tile, file) => {
  if (!isMediaTile(tile) || !isText(file) || !file || mediaKindForPath(file) !== tile.kind) return false;
  unwatchFile(tile.media.path);
  if (tile.view) tile.view.destroy();
  tile.view = null;
  tile.media = newRecord(file, tile.kind);
  watchFile(file);
  Object.assign(tile, fileTileSeed(file));
  tile.name = tile.media.name;
  showBanner(tile, '');
  if (tile.host) attachView(tile);
  paintName(tile);
  paintMediaState(tile);
  const loaded = await loadMedia(tile);
  paintGit(tile);
  saveWorkspaces();
  return loaded;
};

// "Find it…": a file of another kind takes a tile of its own, in this one's place.
export const relocateMedia = async (tile) => {
  if (!isMediaTile(tile)) return null;
  let chosen = null;
  try {
    chosen = await pageApi().mediaPick(textOf(tile.projectPath) || tile.media.path);
  } catch (error) {
    warn(error);
    return null;
  }
  if (!isText(chosen) || !chosen || !tile.ws) return null;
  if (mediaKindForPath(chosen) === tile.kind) {
    await setMediaPath(tile, chosen);
    return tile;
  }
  const opened = await openFileTile(chosen, { ws: tile.ws, near: tile });
  if (opened && opened !== tile) await closeTile(tile);
  return opened;
};

// ---- what the registry asks of a media tile

const copyForPrompt = async (path) => {
  let shell = '';
  try {
    const info = await pageApi().backendInfo();
    shell = isObject(info) ? textOf(info.shell) : '';
  } catch {
    // The shell stays unknown; POSIX quoting is the safe guess.
  }
  let quoted;
  try {
    quoted = quoteArg(path, { shell });
  } catch {
    quoted = shQuote(path);
  }
  await pageApi().clipboardWrite(quoted);
};

export const mediaTileMenu = (tile, rows, { head } = {}) => {
  const media = tile.media;
  const path = media ? media.path : '';
  const api = pageApi();
  rows.add('Rename this tile…', true, () => {
    const show = tileAction('show');
    if (tile.minimized && show) show(tile, { skipFocus: true });
    startRename(tile);
  });
  if (textOf(tile.title)) rows.add(`Reset name to ${media ? media.name : ''}`, true, () => setTileTitle(tile, ''));
  rows.sep();
  rows.add('Load it again from disk', Boolean(media), () => { loadMedia(tile); });
  const project = tile.inProject ? projectFor(textOf(tile.projectPath)) : null;
  rows.add('Open another file…', true, () => runCommand('docs.open', { tile, project, anchor: head }));
  rows.sep();
  rows.sub('This file', '', (file) => {
    file.add(`Open in your ${tile.kind === 'pdf' ? 'PDF reader' : 'default app'}`, Boolean(path), () => openOutside(tile));
    file.add('Show in folder', Boolean(path), () => api.openFolder(pathParent(path)).catch(warn));
    file.add('Copy path', Boolean(path), () => api.clipboardWrite(path).catch(warn));
    file.add('Copy path for a prompt', Boolean(path), () => { copyForPrompt(path).catch(warn); });
  });
  if (tile.inProject && textOf(tile.projectPath) && rows.project) rows.project(tile, head);
  rows.sep();
  const minimize = tileAction('minimize');
  rows.add(tile.minimized ? 'Put back in the grid' : 'Minimize to the bar below', Boolean(minimize), () => { if (minimize) minimize(tile); });
  rows.add(`Close ${nounOf(tile).replace(/^an? /, '')}`, true, () => closeTile(tile));
  return true;
};

const aboutOf = (tile) => (tile.media && isObject(tile.media.about) ? tile.media.about : {});

export const mediaListRow = (tile, ws) => {
  const media = tile.media || {};
  const row = {
    tile: tile.instId,
    kind: tile.kind,
    workspace: ws ? ws.name : '',
    activeWorkspace: Boolean(ws) && ws === activeWs(),
    media: textOf(media.path),
    path: textOf(tile.projectPath),
    title: tile.title || null,
  };
  if (media.sizeText) row.size = media.sizeText;
  if (media.error) row.problem = media.error;
  row.minimized = tile.minimized === true;
  return row;
};

// What the tile is showing, in words: a picture has nothing to read out of it.
export const mediaReadRow = (tile) => {
  const media = tile.media || {};
  const about = aboutOf(tile);
  const row = { tile: tile.instId, kind: tile.kind, media: textOf(media.path), title: tileLabel(tile) };
  if (media.sizeText) row.size = media.sizeText;
  if (about.width > 0 && about.height > 0) row.pixels = `${about.width} × ${about.height}`;
  if (Number.isFinite(about.duration)) row.duration = clock(about.duration);
  if (media.error) row.problem = media.error;
  row.text = `This tile is ${nounOf(tile)}, not a terminal or a document — there is nothing to read out of it. It is showing ${textOf(media.path)}`
    + (media.error ? `, and failing to: ${media.error}` : '.');
  return row;
};

const restoreMedia = (entry, ws, options = {}) => (isText(entry.media) && entry.media ? openMedia(entry.media, { ...options, ws }) : null);

for (const kind of MEDIA_KINDS) {
  const meta = MEDIA_META[kind];
  defineTileKind({
    id: kind,
    session: false,
    noun: meta.noun,
    closeTitle: meta.closeTitle,
    chip: () => fileChip(meta.icon, meta.chip, `ptype kind-file media-chip media-chip-${kind}`),
    minChip: () => minFileChip(meta.icon, meta.chip, `ptype kind-file media-chip media-chip-${kind}`),
    minNote: () => meta.noun,
    file: (tile) => (tile.media ? tile.media.path : ''),
    build: buildMediaBody,
    dispose: disposeMedia,
    // A press inside the tile that already focused something there (the player's controls) keeps it.
    focus: (tile) => {
      const active = globalThis.document ? globalThis.document.activeElement : null;
      if (tile.view && !(active && tile.el && tile.el.contains(active))) tile.view.focus();
    },
    paintName: paintFileName,
    paintGit: paintFileGit,
    menu: mediaTileMenu,
    open: openMedia,
    row: mediaListRow,
    read: mediaReadRow,
    save: (tile) => ({ kind, media: tile.media ? tile.media.path : '' }),
    restore: restoreMedia,
  });
}
