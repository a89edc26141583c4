// A tile's branch chip: the menu of the repository's worktrees and branches, and the pins it sets.
// A pin changes where the tile's next terminal opens; the shell running now is never moved.
import { el } from '../shared/elements.js';
import { failureText, isObject, textOf } from '../shared/helpers.js';
import { ctxSubmenu, hideCtxMenu, openCtxMenu } from '../shared/menus.js';
import { pageApi } from '../shared/page-api.js';
import { pathEq, pathNameText } from '../shared/paths.js';
import { askConfirm } from './confirm.js';
import { allTiles, restartTile, tileCwd } from './grid.js';
import { gitFor, paintGit, requestTileGit } from './projects.js';
import { askText } from './prompt.js';
import { persist, settings } from './state.js';
import { paintName, tileLabel, useBranchMenu } from './tiles.js';
import { menuBox, menuItem, menuRule, saveWorkspaces } from './workspaces.js';
import { forgetWorktrees, tileBranchWarning, worktreesFor } from './worktrees.js';

export const BRANCH_MENU_MAX = 24;

const lastPart = (path) => pathNameText(path) || textOf(path);
const lower = (text) => textOf(text).toLowerCase();

export const shellIsElsewhere = (tile) => Boolean(tile.id) && !tile.exited && Boolean(textOf(tile.cwd)) && !pathEq(tile.cwd, tileCwd(tile));

export const setTilePin = (tile, pin, options = {}) => {
  tile.pin = isObject(pin) && textOf(pin.path) ? { branch: textOf(pin.branch), path: pin.path } : null;
  tile.pinLost = options.lost || null;
  if (!options.skipSave) saveWorkspaces();
  paintName(tile);
  paintGit(tile);
  requestTileGit();
};

export const mainWorktree = (listing) =>
  (isObject(listing) && Array.isArray(listing.worktrees) ? listing.worktrees.find((entry) => isObject(entry) && entry.isMain === true) : null) || null;

export const worktreeLabel = (worktree) => textOf(worktree.branch)
  || (textOf(worktree.head) ? `detached at ${worktree.head.slice(0, 7)}` : lastPart(worktree.path));

export const worktreeNote = (worktree, own) => [
  worktree.isMain === true ? 'main checkout' : 'worktree',
  own ? 'this tile' : '',
  worktree.exists === false ? 'folder missing' : (worktree.prunable === true ? 'prunable' : ''),
  worktree.locked === true ? 'locked' : '',
].filter(Boolean).join(' · ');

// The branches the menu offers a worktree for: those no listed worktree has checked out.
export const branchesWithout = (worktrees, branches) => {
  if (!isObject(branches) || branches.ok !== true) return { local: [], remote: [] };
  const taken = new Set(worktrees.filter((entry) => entry.bare !== true && textOf(entry.branch)).map((entry) => lower(entry.branch)));
  const local = (Array.isArray(branches.local) ? branches.local : []).filter((entry) => isObject(entry) && textOf(entry.name) && !taken.has(lower(entry.name)));
  const remote = (Array.isArray(branches.remoteOnly) ? branches.remoteOnly : [])
    .filter((entry) => isObject(entry) && textOf(entry.branch) && !taken.has(lower(entry.branch)));
  return { local, remote };
};

export const anchorMenuTo = (menu, anchor) => openCtxMenu(menu, (width, height) => {
  const at = anchor && anchor.getBoundingClientRect ? anchor.getBoundingClientRect() : { left: 4, top: 4, bottom: 4 };
  let left = at.left;
  let top = at.bottom + 4;
  if (left + width > window.innerWidth) left = window.innerWidth - width - 4;
  if (top + height > window.innerHeight) top = Math.max(4, at.top - height - 4);
  return { left: Math.max(4, left), top };
});

export const pinTileTo = (tile, worktree) =>
  setTilePin(tile, pathEq(worktree.path, tile.projectPath) ? null : { branch: textOf(worktree.branch), path: worktree.path });

const attempt = async (call) => {
  try {
    const reply = await call();
    return isObject(reply) ? reply : { ok: false };
  } catch (error) {
    return { ok: false, error: failureText(error) };
  }
};

export const openBranchInWorktree = async (tile, branch, base) => {
  const reply = await attempt(() => pageApi().worktreeAdd(tile.projectPath, branch, base || null, null));
  forgetWorktrees(tile.projectPath);
  if (reply.ok === true) {
    setTilePin(tile, { branch: textOf(reply.branch) || branch, path: reply.path });
    return;
  }
  // Asking for a branch that already has a worktree is asking for that worktree.
  if (reply.reason === 'checked-out' && textOf(reply.path) && !base) {
    setTilePin(tile, reply.isMain === true || pathEq(reply.path, tile.projectPath) ? null : { branch, path: reply.path });
    return;
  }
  showBranchMenu(tile, textOf(reply.error) || 'the worktree could not be created');
};

export const removeWorktreeFor = async (tile) => {
  if (!isObject(tile.pin) || !textOf(tile.pin.path)) return;
  const path = tile.pin.path;
  const remove = (force) => attempt(() => pageApi().worktreeRemove(tile.projectPath, path, force));
  let reply = await remove(false);
  if (reply.reason === 'dirty') {
    const branch = textOf(reply.branch) || textOf(tile.pin.branch);
    const text = `${textOf(reply.error)}.\n\nRemove the folder anyway?${branch ? `\n\nThe branch ${branch} is kept — only the working copy goes.` : ''}`;
    if (!await askConfirm({ text, yes: 'Remove' })) return;
    reply = await remove(true);
  }
  forgetWorktrees(tile.projectPath);
  if (reply.ok !== true) {
    showBranchMenu(tile, textOf(reply.error) || 'the worktree could not be removed');
    return;
  }
  for (const other of allTiles()) {
    if (isObject(other.pin) && pathEq(other.pin.path, path)) setTilePin(other, null, { skipSave: true });
  }
  saveWorkspaces();
};

const note = (menu, text, bad) => menu.append(el('div', bad ? 'ctx-note bad' : 'ctx-note', text));

const submenu = (menu, label, note, build) => ctxSubmenu(menu, { label, note, className: 'branch-menu sub', build });

const branchRows = (sub, tile, { local, remote }) => {
  for (const entry of local.slice(0, BRANCH_MENU_MAX)) menuItem(sub, entry.name, () => openBranchInWorktree(tile, entry.name, null));
  for (const entry of remote.slice(0, BRANCH_MENU_MAX)) {
    menuItem(sub, `${entry.branch}  (from ${textOf(entry.tracking)})`, () => openBranchInWorktree(tile, entry.branch, null));
  }
  const hidden = Math.max(0, local.length - BRANCH_MENU_MAX) + Math.max(0, remote.length - BRANCH_MENU_MAX);
  if (hidden) menuItem(sub, `…and ${hidden} more — use "Another branch by name"`, () => {}, { enabled: false });
};

export const showBranchMenu = async (tile, failure) => {
  hideCtxMenu();
  const repo = tile.projectPath;
  const anchor = tile.minimized && tile.minCard ? tile.minCard : tile.gitEl;
  const [listing, branches] = await Promise.all([
    worktreesFor(repo, true),
    attempt(() => pageApi().worktreeBranches(repo)).then((reply) => (reply.ok === true ? reply : null)),
  ]);
  const menu = menuBox('branch-menu', `Branch for ${tileLabel(tile)}`);
  if (failure) note(menu, failure, true);
  if (!isObject(listing) || listing.ok !== true) {
    note(menu, isObject(listing) && textOf(listing.error) ? listing.error : 'this folder is not a git repository', false);
    anchorMenuTo(menu, anchor);
    return menu;
  }
  const warning = tileBranchWarning(tile, gitFor(tileCwd(tile)));
  if (warning) note(menu, warning, true);
  if (tile.id && !tile.exited) {
    note(menu, `Picking one changes where the next terminal for this tile opens. The shell running in it now stays in ${textOf(tile.cwd) || tileCwd(tile)} — restart it to move it.`, false);
  }
  const worktrees = (Array.isArray(listing.worktrees) ? listing.worktrees : []).filter((entry) => isObject(entry) && entry.bare !== true);
  for (const worktree of worktrees) {
    const own = pathEq(worktree.path, tileCwd(tile));
    const title = `${worktree.path}${worktree.locked === true && textOf(worktree.lockedReason) ? `\nlocked: ${worktree.lockedReason}` : ''}`;
    menuItem(menu, worktreeLabel(worktree), () => pinTileTo(tile, worktree), {
      enabled: !own && worktree.exists !== false && worktree.prunable !== true, checked: own, note: worktreeNote(worktree, own), title,
    });
  }
  menuRule(menu);
  const without = branchesWithout(worktrees, branches);
  const count = without.local.length + without.remote.length;
  if (count) submenu(menu, 'Branch with no worktree', `${count} of them`, (sub) => branchRows(sub, tile, without));
  const main = mainWorktree(listing);
  const base = main && textOf(main.branch) ? main.branch : 'HEAD';
  menuItem(menu, `New branch from ${base}…`, () => askText({
    placeholder: 'fix-the-thing',
    hint: `Creates the branch from ${base}, and a worktree for it beside ${lastPart(repo)}.`,
    note: 'new branch · new worktree',
    onSave: (text) => { if (text) openBranchInWorktree(tile, text, base); },
  }));
  menuItem(menu, 'Another branch by name…', () => askText({
    placeholder: 'support-system',
    hint: 'Opens this tile on a branch that already exists here or on a remote, making a worktree for it if it has none.',
    note: 'existing branch',
    onSave: (text) => { if (text) openBranchInWorktree(tile, text, null); },
  }));
  if (shellIsElsewhere(tile)) {
    menuRule(menu);
    menuItem(menu, `Restart the shell in ${lastPart(tileCwd(tile))}`, () => restartTile(tile), { enabled: !tile.popped });
  }
  if (tile.pin || tile.pinLost) {
    menuRule(menu);
    menuItem(menu, `Detach — back to ${lastPart(repo)}`, () => setTilePin(tile, null));
    if (tile.pin) menuItem(menu, 'Remove this worktree…', () => removeWorktreeFor(tile));
  }
  menuRule(menu);
  menuItem(menu, 'Where new worktrees go…', () => askText({
    value: textOf(settings().worktreeRoot),
    placeholder: 'beside the repo',
    hint: 'Leave it empty and every worktree lands next to the repo it came from, named <repo>-<branch>. A folder here puts them all in one place instead, under the same names.',
    note: 'every new worktree',
    onSave: (text) => persist({ worktreeRoot: text }),
  }));
  anchorMenuTo(menu, anchor);
  return menu;
};

useBranchMenu((tile) => { showBranchMenu(tile); });
