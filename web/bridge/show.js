// The bridge verbs that put a file or a page on the human's screen: "doc" opens a markdown
// document or a media file in a tile beside the terminal that asked, or points a tile of its kind
// at it, and answers where the tile went and what it shows; the checklist runner opens its file
// the same way. "browse" opens a page in a browser tile, or points one at it, and answers where it
// went, never what the page says.
import * as R from './refs.js';
import { failureText, isObject, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { pathNameText } from '../shared/paths.js';
import { headings } from '../docs/doc-md.js';
import { browserReadRow, isBrowserTile, navigateBrowser, openBrowser } from '../dashboard/browser-tiles.js';
import { setDocPath } from '../dashboard/doc-tiles.js';
import { openFileTile } from '../dashboard/file-tiles.js';
import { mediaReadRow, setMediaPath } from '../dashboard/media-tiles.js';
import { focusedTile } from '../dashboard/grid.js';
import { gitFor, sidebarDiscovery } from '../dashboard/projects.js';
import { setTileTitle, tileLabel } from '../dashboard/tiles.js';
import { activateWorkspace, activeRoot, activeWs, workspaceList } from '../dashboard/workspaces.js';
import { fileKind, projectRows } from './plan.js';
import { tileById } from './watch.js';

export const HEADINGS_MAX = 12;

const kindsText = 'Markdown (md, markdown, mdx), images (png, jpg, gif, webp, svg, avif), video (mp4, webm), audio (mp3, wav, ogg, flac) and pdf.';
export const cannotShowKind = (path) => `a tile cannot show that kind of file: ${path}. ${kindsText}`;

// The file a verb's `path` names, read against the project, the tile, the focused tile or the root.
export const filePath = (args) => {
  const found = R.bridgeFilePath(args, {
    project: (reference) => R.resolveProjectRef(reference, projectRows(sidebarDiscovery(), gitFor)),
    tileFolder: (id) => {
      const tile = tileById(id);
      return tile ? tile.projectPath || null : null;
    },
    focusedFolder: focusedTile() ? focusedTile().projectPath : '',
    rootFolder: activeRoot(),
  });
  if (found.error) throw new Error(found.error);
  return found.path;
};

// Lines of a text as a reader counts them: a final line break adds no empty line.
export const textLines = (text) => {
  const body = textOf(text);
  if (body === '') return [];
  return (body.endsWith('\n') ? body.slice(0, -1) : body).split('\n');
};

// The first twelve headings, each as its "#" run, a space and its text: the splitter's own
// reading, so the answer names the headings the tile draws.
export const headingLines = (text) => headings(textOf(text)).slice(0, HEADINGS_MAX)
  .map((heading) => `${'#'.repeat(heading.level)} ${heading.text}`);

// The host's reading of the file: `doc_read` for markdown, `media_probe` for media, which also
// lets the window load that one file. Answers the record it describes, or throws its error.
const readable = async (path, kind) => {
  const media = kind !== 'doc';
  let reply = null;
  try {
    reply = await (media ? pageApi().mediaProbe(path) : pageApi().docRead(path));
  } catch (error) {
    reply = { ok: false, error: textOf(error && error.message) || textOf(error) };
  }
  const record = isObject(reply) && reply.ok === true ? reply[media ? 'media' : 'doc'] : null;
  if (!isObject(record)) throw new Error((isObject(reply) && textOf(reply.error)) || `could not read ${path}`);
  return record;
};

const targetWorkspace = async (args, from) => {
  const named = R.argText(args.workspace);
  if (named) {
    const found = R.resolveWorkspaceRef(named, workspaceList(), activeWs());
    if (found.error) throw new Error(found.error);
    if (found.workspace !== activeWs()) await activateWorkspace(found.workspace);
    return found.workspace;
  }
  const own = from && from.ws && workspaceList().includes(from.ws) ? from.ws : null;
  const ws = own || activeWs();
  if (!ws) throw new Error('there is no active workspace');
  return ws;
};

const viewText = (tile) => (tile.view && typeof tile.view.peekText === 'function' ? tile.view.peekText() : null);
const viewDirty = (tile) => Boolean(tile.view && typeof tile.view.isDirty === 'function' && tile.view.isDirty());

// Opens `path` (a file already known to read) as the "doc" verb does, in `ws`, beside `from` when
// it is there; answers the tile or null.
const openDocFile = async (path, { ws, from = null } = {}) => {
  const near = from && from.ws === ws ? from : null;
  const tile = await openFileTile(path, { ws, near });
  return isObject(tile) ? tile : null;
};

// `from`: the terminal the verb acts for, when another verb calls this one for it.
export const bridgeDoc = async (args, from = null) => {
  const path = filePath(args);
  const kind = fileKind(path);
  if (!kind) throw new Error(cannotShowKind(path));
  const doc = await readable(path, kind);
  const ws = await targetWorkspace(args, from);
  const tileRef = R.argText(args.tile);
  let tile = null;
  if (tileRef) {
    tile = tileById(tileRef);
    if (!tile) throw new Error(`no tile with id ${R.argShown(args.tile)}`);
    if (tile.kind !== kind) {
      throw new Error(`${tileRef} is ${R.kindNoun(tile.kind)}, and ${pathNameText(path) || path} needs ${R.kindNoun(kind)} tile. Leave \`tile\` off and it opens beside it instead.`);
    }
    if (kind === 'doc') await setDocPath(tile, path);
    else await setMediaPath(tile, path);
  } else {
    tile = await openDocFile(path, { ws, from });
    if (!tile) throw new Error('that file could not be opened');
  }
  if (typeof args.title === 'string' && args.title !== '') setTileTitle(tile, args.title.trim());
  const project = textOf(tile.projectPath);
  const projectName = project ? pathNameText(project) || project : null;
  if (kind !== 'doc') return { ...mediaReadRow(tile), workspace: tile.ws ? tile.ws.name : ws.name, project: projectName };
  // A clean tile shows what is on disk; unsaved edits are what the human is looking at.
  const shown = viewDirty(tile) ? viewText(tile) : textOf(doc.text);
  return {
    tile: tile.instId,
    workspace: tile.ws ? tile.ws.name : ws.name,
    doc: path,
    project: projectName,
    title: tileLabel(tile),
    lines: textLines(shown).length,
    headings: headingLines(shown),
  };
};

// Where a browser tile would go for what was typed (a search address for words); a refusal is
// the verb's failure, raised before anything else is looked at.
const browserAddress = async (typed) => {
  try {
    return textOf(await pageApi().browserAddress(typed));
  } catch (error) {
    throw new Error(failureText(error));
  }
};

const projectRef = (reference) => {
  const found = R.resolveProjectRef(reference, projectRows(sidebarDiscovery(), gitFor));
  if (found.error) throw new Error(found.error);
  return found.project;
};

export const bridgeBrowse = async (args) => {
  const typed = R.argText(args.url);
  if (!typed) throw new Error('no address or search given');
  const address = await browserAddress(typed);
  const ws = await targetWorkspace(args, null);
  const tileRef = R.argText(args.tile);
  let tile = null;
  if (tileRef) {
    tile = tileById(tileRef);
    if (!tile) throw new Error(`no tile with id ${R.argShown(args.tile)}`);
    if (!isBrowserTile(tile)) {
      throw new Error(`${tileRef} is ${R.kindNoun(tile.kind)}, not a browser tile. Leave \`tile\` off and one opens beside it instead.`);
    }
  }
  const project = R.argText(args.project) ? projectRef(args.project) : null;
  const title = typeof args.title === 'string' ? args.title.trim() : '';
  if (tile) {
    if (tile.ws && tile.ws !== activeWs()) await activateWorkspace(tile.ws);
    await navigateBrowser(tile, address);
  } else {
    tile = await openBrowser(project ? project.path : activeRoot(), { ws, url: address, title: title || undefined });
    if (!isObject(tile) || !tile.ws) throw new Error('that page could not be opened');
  }
  if (typeof args.title === 'string' && args.title !== '') setTileTitle(tile, title);
  const folder = textOf(tile.projectPath);
  return {
    ...browserReadRow(tile),
    workspace: tile.ws ? tile.ws.name : ws.name,
    project: folder ? pathNameText(folder) || folder : null,
  };
};
