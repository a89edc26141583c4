// Worktrees as the page uses them so far: the cached worktree list of a repository, finding or
// making the worktree of a branch for a plan's tile, and the sentence that says when a tile's pin
// no longer describes where its shell is.
import { failureText, isObject, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { pathEq } from '../shared/paths.js';

export const WORKTREE_TTL = 5000;

const lower = (text) => textOf(text).toLowerCase();

// The one warning a tile with a shell carries about its pin, in full and in two or three words
// for the chip, or null.
const branchWarningOf = (tile, status, samePath) => {
  if (!isObject(tile)) return null;
  if (tile.pinLost) {
    return { long: `the worktree for ${tile.pinLost} is gone — this tile fell back to ${textOf(tile.projectPath)}`, short: 'worktree gone' };
  }
  const pin = isObject(tile.pin) && textOf(tile.pin.path) ? tile.pin : null;
  if (pin && isObject(status) && status.isRepo === true && textOf(status.branch) && status.branch !== textOf(pin.branch)) {
    return {
      long: `pinned to ${textOf(pin.branch)}, but ${pin.path} is on ${status.branch} — something else switched that checkout`,
      short: `pinned to ${textOf(pin.branch)}`,
    };
  }
  const where = pin ? pin.path : textOf(tile.projectPath);
  if (tile.id && !tile.exited && textOf(tile.cwd) && !samePath(tile.cwd, where)) {
    const last = tile.cwd.split(/[\\/]+/).filter(Boolean).pop() || tile.cwd;
    return { long: `the shell in this tile is still running in ${tile.cwd} — restart it to move it to ${where}`, short: `shell in ${last}` };
  }
  return null;
};

export const branchWarning = (tile, status, samePath) => {
  const warning = branchWarningOf(tile, status, samePath);
  return warning ? warning.long : '';
};

export const branchWarningShort = (tile, status, samePath) => {
  const warning = branchWarningOf(tile, status, samePath);
  return warning ? warning.short : '';
};

// The choice worktreeForBranch makes from a fresh list (and, when needed, the branch list).
// Answers {pin}, {error}, or {add: {base}} when a worktree has to be made.
export const branchChoice = (repo, branch, listing, samePath) => {
  if (!isObject(listing) || listing.ok !== true) {
    const error = isObject(listing) && textOf(listing.error) ? listing.error : 'git could not be run';
    return { error: `${error} (${repo})` };
  }
  const worktrees = Array.isArray(listing.worktrees) ? listing.worktrees.filter(isObject) : [];
  const same = worktrees.find((worktree) => textOf(worktree.branch) && lower(worktree.branch) === lower(branch));
  if (same) {
    if (same.exists === false || same.prunable === true) {
      return { error: `the worktree for ${branch} is registered at ${same.path} but that folder is gone — run \`git worktree prune\` there first` };
    }
    return { pin: samePath(same.path, repo) ? null : { branch: textOf(same.branch), path: same.path } };
  }
  return { add: true, main: worktrees.find((worktree) => worktree.isMain === true) || null };
};

// The base of a new branch: none when the branch exists here or on a remote.
export const branchBase = (branch, branches, main) => {
  const ok = isObject(branches) && branches.ok === true;
  const local = ok && Array.isArray(branches.local) && branches.local.some((entry) => isObject(entry) && entry.name === branch);
  const remote = ok && Array.isArray(branches.remoteOnly)
    && branches.remoteOnly.some((entry) => isObject(entry) && entry.branch === branch);
  if (local || remote) return null;
  return main && textOf(main.branch) ? main.branch : 'HEAD';
};

const cache = new Map();

export const worktreesFor = async (repo, fresh = false) => {
  const held = cache.get(repo);
  if (!fresh && held && Date.now() - held.at < WORKTREE_TTL) return held.res;
  let res;
  try {
    res = await pageApi().worktreeList(repo);
  } catch {
    res = { ok: false, error: 'git could not be run' };
  }
  cache.set(repo, { at: Date.now(), res });
  return res;
};

export const forgetWorktrees = (repo) => { cache.delete(repo); };

// A saved pin against a worktree listing: {pin} while its worktree is there, {pin: null, lost}
// when the listing says it is gone. A listing that failed keeps the pin: git not running is not
// the worktree being gone.
export const pinCheck = (saved, listing, samePath) => {
  const path = isObject(saved) ? textOf(saved.path) : '';
  if (!path) return { pin: null };
  const branch = textOf(saved.branch);
  if (!isObject(listing) || listing.ok !== true) return { pin: { branch, path } };
  const worktrees = Array.isArray(listing.worktrees) ? listing.worktrees.filter(isObject) : [];
  const found = worktrees.find((worktree) => textOf(worktree.path) && samePath(worktree.path, path));
  if (found && found.exists !== false && found.prunable !== true) {
    return { pin: { branch: textOf(found.branch) || branch, path: found.path } };
  }
  return { pin: null, lost: branch || path.split(/[\\/]/).filter(Boolean).pop() || path };
};

// `listings` (repository → listing promise) is shared by one restore, so its tiles ask git once
// per repository however long the restore takes.
export const resolvePin = async (repo, saved, listings = null) => {
  if (!isObject(saved) || !textOf(saved.path)) return { pin: null };
  if (!listings) return pinCheck(saved, await worktreesFor(repo), pathEq);
  if (!listings.has(repo)) listings.set(repo, worktreesFor(repo));
  return pinCheck(saved, await listings.get(repo), pathEq);
};

// Reuse before create, so that asking twice gives the same worktree.
export const worktreeForBranch = async (repo, branch) => {
  const choice = branchChoice(repo, branch, await worktreesFor(repo, true), pathEq);
  if (!choice.add) return choice;
  let branches = null;
  try {
    branches = await pageApi().worktreeBranches(repo);
  } catch {
    branches = null;
  }
  let added;
  try {
    added = await pageApi().worktreeAdd(repo, branch, branchBase(branch, branches, choice.main), null);
  } catch (error) {
    added = { ok: false, error: failureText(error) };
  }
  forgetWorktrees(repo);
  if (!isObject(added) || added.ok !== true) {
    return { error: isObject(added) && textOf(added.error) ? added.error : `the worktree for ${branch} could not be created` };
  }
  return { pin: { branch: textOf(added.branch) || branch, path: added.path } };
};

// The warning of a tile of this page, by the page's path rules.
export const tileBranchWarning = (tile, status) => branchWarning(tile, status, pathEq);
export const tileBranchWarningShort = (tile, status) => branchWarningShort(tile, status, pathEq);
