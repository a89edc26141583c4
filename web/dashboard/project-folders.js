// Renaming, moving and deleting a project folder. The host does the disk work and saves the
// settings it rewrote; the page asks first, closes the tiles in the way, and repoints what it shows.
import { failureText, isObject, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { pathEq, pathEqOrInside, pathRebase } from '../shared/paths.js';
import { updateGroupChips } from './broadcast.js';
import { askConfirm } from './confirm.js';
import { allTiles, closeTile, tileCwd } from './grid.js';
import { forgetSidebarPaths, notice, projectFor, rescanProjects } from './projects.js';
import { askText } from './prompt.js';
import { settings } from './state.js';
import { paintName } from './tiles.js';
import { activeRoot, renderTabs, saveWorkspaces, workspaceList } from './workspaces.js';
import { forgetWorktrees } from './worktrees.js';

const plural = (count, noun) => `${count} ${noun}${count === 1 ? '' : 's'}`;

const docPath = (tile) => (isObject(tile.doc) ? textOf(tile.doc.path) : '');

// Every tile that names the folder or something inside it, in any workspace.
export const tilesUnder = (path) => allTiles().filter((tile) =>
  [tile.projectPath, tile.cwd, tileCwd(tile), docPath(tile)].some((value) => textOf(value) && pathEqOrInside(path, value)));

export const moveQuestion = (verb, name, count) =>
  `${verb} ${name} means closing ${plural(count, 'terminal')} open in it — a shell working inside it would be left behind.\n\n`
  + `Close ${count === 1 ? 'it' : 'them'} and continue?`;

export const deleteQuestion = (answer, openCount) => {
  const lines = [`${textOf(answer.name)} goes to the Trash.`, '', textOf(answer.path), ''];
  const git = isObject(answer.git) ? answer.git : {};
  if (git.isRepo === true) {
    const parts = [];
    if (textOf(git.branch)) parts.push(`on ${git.branch}`);
    const files = Number(git.files) || 0;
    if (git.dirty === true) parts.push(`${files} uncommitted file${files === 1 ? '' : 's'}`);
    if (git.unpushed === true) parts.push('commits that are on no remote');
    lines.push(`It is a git repository${parts.length ? ` — ${parts.join(', ')}` : ''}.`);
  }
  if (openCount > 0) lines.push(`${plural(openCount, 'terminal')} open in it will be closed first.`);
  // A plain folder with nothing open has no middle lines, and one blank line is enough.
  if (lines.at(-1) !== '') lines.push('');
  lines.push('Delete it?');
  return lines.join('\n');
};

// The host has saved this patch already; sending it back would only write the file twice.
export const adoptSettings = (patch) => {
  if (isObject(patch)) Object.assign(settings(), patch);
};

export const forgetPathCaches = (path) => forgetSidebarPaths(path);

// What the page shows follows the folder; a running shell stays where it was started.
export const repointLive = (from, to) => {
  const remap = (value) => {
    const moved = textOf(value) ? pathRebase(value, from, to) : null;
    return moved === null ? value : moved;
  };
  for (const ws of workspaceList()) {
    ws.root = remap(ws.root);
    ws.lastProject = remap(ws.lastProject);
    for (const tile of ws.terms.values()) {
      tile.projectPath = remap(tile.projectPath);
      tile.cwd = remap(tile.cwd);
      if (isObject(tile.pin)) tile.pin.path = remap(tile.pin.path);
      if (isObject(tile.doc)) tile.doc.path = remap(tile.doc.path);
    }
    for (const entry of ws.savedTerminals || []) {
      if (!isObject(entry)) continue;
      for (const key of ['path', 'doc', 'worktree']) if (typeof entry[key] === 'string') entry[key] = remap(entry[key]);
    }
  }
  forgetPathCaches(from);
  forgetWorktrees(from);
  forgetWorktrees(to);
};

const warnHost = (reply) => {
  if (Array.isArray(reply.warnings) && reply.warnings.length) console.warn(`corvanta: ${reply.warnings.join(' · ')}`);
};

const ask = async (call) => {
  try {
    const reply = await call();
    return isObject(reply) ? reply : { ok: false };
  } catch (error) {
    return { ok: false, error: failureText(error) };
  }
};

const closeAll = async (tiles) => {
  for (const tile of tiles) await closeTile(tile);
};

// The moved project's tiles take the name and kind the new scan gives the folder.
const repaintMoved = (path) => {
  const record = projectFor(path);
  for (const tile of allTiles()) {
    if (!pathEq(tile.projectPath, path)) continue;
    if (textOf(record.name)) tile.name = record.name;
    tile.group = textOf(record.group);
    if (textOf(record.type)) tile.type = record.type;
    paintName(tile);
  }
  updateGroupChips();
};

export const moveProject = async (project, parent, name) => {
  if (!isObject(project) || !textOf(project.path)) return;
  const open = tilesUnder(project.path);
  if (open.length) {
    const agreed = await askConfirm({ text: moveQuestion(name ? 'Renaming' : 'Moving', project.name, open.length), yes: 'Close and continue' });
    if (!agreed) return;
    await closeAll(open);
  }
  const reply = await ask(() => pageApi().projectMove({ root: activeRoot(), path: project.path, parent: parent || null, name: name || null }));
  if (reply.ok !== true) {
    notice(textOf(reply.error) || `${project.name} could not be moved.`, 'error');
    return;
  }
  if (reply.moved === false) return;
  adoptSettings(reply.settings);
  repointLive(textOf(reply.from) || project.path, reply.path);
  saveWorkspaces();
  renderTabs();
  await rescanProjects();
  repaintMoved(reply.path);
  warnHost(reply);
};

export const renameProject = (project) => {
  if (!isObject(project)) return;
  askText({
    value: project.name,
    placeholder: project.name,
    note: 'rename',
    hint: 'Renames the folder on disk. Every pin, recent, startup command, Studio link and saved tile that names it moves with it — and so does any worktree hanging off it.',
    onSave: (text) => {
      if (text && text !== project.name) moveProject(project, null, text);
    },
  });
};

export const deleteProject = async (project) => {
  if (!isObject(project) || !textOf(project.path)) return;
  const refused = (reply) => notice(textOf(reply.error) || `${project.name} could not be deleted.`, 'error');
  const payload = { root: activeRoot(), path: project.path };
  const first = await ask(() => pageApi().projectDelete({ ...payload, force: false }));
  if (first.reason !== 'confirm') {
    refused(first);
    return;
  }
  const open = tilesUnder(project.path);
  if (!await askConfirm({ text: deleteQuestion(first, open.length), yes: 'Delete' })) return;
  await closeAll(open);
  const reply = await ask(() => pageApi().projectDelete({ ...payload, force: true }));
  if (reply.ok !== true) {
    refused(reply);
    return;
  }
  const gone = textOf(reply.path) || project.path;
  adoptSettings(reply.settings);
  forgetPathCaches(gone);
  forgetWorktrees(gone);
  saveWorkspaces();
  renderTabs();
  await rescanProjects();
};
