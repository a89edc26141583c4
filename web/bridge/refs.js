// What every bridge verb shares: reading an agent's arguments leniently, and finding the project,
// workspace, tile or file an argument names. Plain functions on data;
// the path comparisons are paths.js'.
import * as P from '../shared/paths.js';
import { isObject, textOf } from '../shared/helpers.js';

// ---- arguments

// An argument as text: null and missing are empty, anything else is turned into text; trimmed.
export const argText = (value) => (value === null || value === undefined ? '' : String(value)).trim();
// Action words and the like are compared in lower case.
export const argWord = (value) => argText(value).toLowerCase();
// The agent's own spelling of an argument, for messages: a missing one reads as null.
export const argShown = (value) => (value === undefined || value === null ? 'null' : String(value));
// A text argument only when it is text, trimmed; anything else is not given.
export const textArg = (value) => (typeof value === 'string' ? value.trim() : '');
export const argNumber = (value) => Number(value === undefined ? NaN : value);
export const tenths = (ms) => Math.round(ms / 100) / 10;

// ---- paths

export const isAbsolute = (path) => path.startsWith('/') || /^[A-Za-z]:\\/.test(path) || path.startsWith('\\\\');

// A path with its trailing separators dropped; a path of separators only keeps one.
export const withoutTrailing = (path) => {
  const windows = P.isWindowsForm(path);
  const text = P.pathNorm(path);
  const trimmed = text.replace(windows ? /[\\/]+$/ : /\/+$/, '');
  return trimmed === '' && text !== '' ? text.slice(0, 1) : trimmed;
};

// `name` under the folder `base`, with the separator the folder's own form uses.
export const pathUnder = (base, name) => {
  const windows = P.isWindowsForm(base);
  const rest = P.pathNorm(windows ? textOf(name).replace(/\//g, '\\') : textOf(name)).replace(windows ? /^[\\/]+/ : /^\/+/, '');
  const folder = textOf(base).replace(windows ? /[\\/]+$/ : /\/+$/, '');
  return `${folder}${windows ? '\\' : '/'}${rest}`;
};

// ---- projects

// A candidate line of an ambiguous reference: "group/name  path".
export const candidateLine = (project) =>
  `${project.group ? `${project.group}/` : ''}${textOf(project.name)}  ${project.path}`;

export const CANDIDATES_SHOWN = 8;

// `projects`: [{name, path, group, type}] in discovery order. Answers {project} or {error}.
export const resolveProjectRef = (reference, projects) => {
  const ref = argText(reference);
  if (!ref) return { error: 'no project given' };
  const rows = Array.isArray(projects) ? projects.filter((row) => isObject(row) && typeof row.path === 'string') : [];
  if (ref.includes('/') || ref.includes('\\') || /^[A-Za-z]:/.test(ref)) {
    const path = withoutTrailing(ref);
    const known = rows.find((row) => P.pathEq(row.path, path));
    if (known) return { project: known };
    return { project: { path, name: P.pathNameText(path) || path, group: '', type: 'folder' } };
  }
  const wanted = ref.toLowerCase();
  let matches = rows.filter((row) => textOf(row.name).toLowerCase() === wanted);
  if (!matches.length) matches = rows.filter((row) => textOf(row.name).toLowerCase().includes(wanted));
  if (!matches.length) return { error: `no project matches "${ref}"` };
  if (matches.length === 1) return { project: matches[0] };
  const lines = matches.slice(0, CANDIDATES_SHOWN).map(candidateLine);
  if (matches.length > CANDIDATES_SHOWN) lines.push(`…and ${matches.length - CANDIDATES_SHOWN} more`);
  return { error: `"${ref}" matches ${matches.length} projects. Pass the path instead:\n${lines.join('\n')}` };
};

// ---- workspaces

// `workspaces`: [{id, name}] in tab order. Answers {workspace} or {error}.
export const resolveWorkspaceRef = (reference, workspaces, active) => {
  const ref = argText(reference);
  if (!ref || ref.toLowerCase() === 'current') {
    return active ? { workspace: active } : { error: 'there is no active workspace' };
  }
  const list = Array.isArray(workspaces) ? workspaces : [];
  const byId = list.find((ws) => ws.id === ref);
  if (byId) return { workspace: byId };
  const wanted = ref.toLowerCase();
  let matches = list.filter((ws) => textOf(ws.name).toLowerCase() === wanted);
  if (!matches.length) matches = list.filter((ws) => textOf(ws.name).toLowerCase().includes(wanted));
  if (!matches.length) return { error: `no workspace matches "${ref}"` };
  if (matches.length === 1) return { workspace: matches[0] };
  const lines = matches.map((ws) => `${ws.id}  ${textOf(ws.name)}`);
  return { error: `"${ref}" matches ${matches.length} workspaces. Use the id instead:\n${lines.join('\n')}` };
};

// ---- files

// The absolute path a verb's `path` names. `where` gives the base folders it may need:
// {project(ref) → {project}|{error}, tileFolder(id) → folder or null, focusedFolder, rootFolder}.
// Answers {path} or {error}.
export const bridgeFilePath = (args, where) => {
  const raw = argText(isObject(args) ? args.path : undefined);
  if (!raw) return { error: 'no path given' };
  const path = P.isWindowsForm(raw) ? P.pathNorm(raw) : raw;
  if (isAbsolute(path)) return { path };
  let base = '';
  const projectRef = argText(args.project);
  const tileRef = argText(args.tile);
  if (projectRef) {
    const found = where.project(projectRef);
    if (found.error) return { error: found.error };
    base = found.project.path;
  } else if (tileRef && where.tileFolder(tileRef) !== null) {
    base = where.tileFolder(tileRef);
  } else if (textOf(where.focusedFolder)) {
    base = where.focusedFolder;
  } else {
    base = textOf(where.rootFolder);
  }
  if (!base) return { error: `${raw} is not a full path, and there is no project folder to read it from` };
  return { path: pathUnder(base, path) };
};

// ---- tiles

export const KIND_NOUNS = Object.freeze({
  term: 'a terminal', doc: 'a document', hub: 'the hub', plugin: 'a plugin tile', image: 'an image',
  video: 'a video', audio: 'an audio file', pdf: 'a PDF', browser: 'a browser', chat: 'a chat',
});
export const MEDIA_KINDS = Object.freeze(['image', 'video', 'audio', 'pdf']);
export const kindNoun = (kind) => KIND_NOUNS[kind] || 'a tile';

// The accounts a terminal's session runs on, as the verbs report them; null when it names none.
export const accountRows = (tile) => (Array.isArray(tile.accounts) && tile.accounts.length
  ? tile.accounts.filter(isObject).map((view) => ({
    cli: textOf(view.cli), account: textOf(view.id), name: textOf(view.name), from: textOf(view.source),
  }))
  : null);

export const noTerminal = (reference) => `no terminal with id ${argShown(reference)}`;
