// The git chip in a tile's header: the branch button that opens the branch menu, the pin's
// warning beside it, and the repository's dot and counts.
import { el } from '../shared/elements.js';
import { isObject, textOf } from '../shared/helpers.js';
import { allTiles, tileCwd } from './grid.js';
import { gitFor } from './projects.js';
import { kindOf } from './tiles.js';
import { tileBranchWarning, tileBranchWarningShort } from './worktrees.js';

const isRepo = (status) => isObject(status) && status.isRepo === true;
const filesOf = (status) => (isRepo(status) ? Number(status.files) || 0 : 0);
const isDirty = (status) => isRepo(status) && (status.dirty === true || filesOf(status) > 0);
const pinOf = (tile) => (isObject(tile.pin) && textOf(tile.pin.path) ? tile.pin : null);

export const gitDot = (status) => el('span', isDirty(status) ? 'dot dirty' : 'dot clean');

export const branchChipTitle = (tile, status) => {
  const pin = pinOf(tile);
  const lines = [pin ? `pinned worktree: ${pin.path}` : textOf(tileCwd(tile))];
  if (isDirty(status)) {
    const files = filesOf(status);
    lines.push(`${files} ${files === 1 ? 'file changed' : 'files changed'}`);
  }
  const warning = tileBranchWarning(tile, status);
  if (warning) lines.push('', `⚠ ${warning}`);
  lines.push('', 'Click to open this tile on another branch');
  return lines.join('\n');
};

// A file tile's chip: only where the file sits in a repository, and only its branch.
export const paintFileGit = (tile, status) => {
  const chip = tile.gitEl;
  if (!chip || !isRepo(status)) return;
  chip.append(gitDot(status), ` ${textOf(status.branch) || '?'}`);
};

export const paintTileGit = (tile, status) => {
  const chip = tile.gitEl;
  if (!chip) return;
  chip.replaceChildren();
  chip.title = '';
  const kind = kindOf(tile);
  if (kind.paintGit) {
    kind.paintGit(tile, status);
    chip.hidden = chip.children.length === 0 && chip.textContent === '';
    return;
  }
  const repo = isRepo(status);
  const pin = pinOf(tile);
  if (!repo && !pin && !tile.pinLost) {
    chip.hidden = true;
    return;
  }
  chip.hidden = false;
  const branch = repo ? textOf(status.branch) || '?' : textOf(pin && pin.branch);
  const short = tileBranchWarningShort(tile, status);
  const button = el('button', 'tile-branch');
  button.type = 'button';
  button.classList.toggle('pinned', Boolean(pin));
  button.classList.toggle('warned', short !== '');
  button.append(el('span', 'tile-branch-icon', '⎇'), el('span', 'tile-branch-name', branch || 'no branch'), el('span', 'tile-branch-caret', '▾'));
  // The chip itself opens the branch menu (tiles.js); the press must not start a tile drag.
  button.title = branchChipTitle(tile, status);
  chip.append(button);
  if (short) {
    const warn = el('span', 'tile-branch-warn', short);
    warn.title = tileBranchWarning(tile, status);
    chip.append(warn);
  }
  if (!repo) return;
  const files = filesOf(status);
  const counts = el('span', 'git-counts', isDirty(status) ? ` ${files}` : ' clean');
  const ahead = Number(status.ahead) || 0;
  const behind = Number(status.behind) || 0;
  if (ahead || behind) counts.append(` ${ahead ? `↑${ahead}` : ''}${behind ? `↓${behind}` : ''}`);
  chip.append(gitDot(status), counts);
};

// The cached status of the tile's working folder; a folder without git of its own has none.
export const tileGitStatus = (tile) => (tile.hasGit === true || pinOf(tile) ? gitFor(tileCwd(tile)) || null : null);

// Every tile whose working folder is exactly `path`, with that folder's cached status. Tiles of
// the workspaces behind are repainted too, or they would show an old branch when brought forward.
export const updateTileGit = (path) => {
  for (const tile of allTiles()) if (tileCwd(tile) === path) paintTileGit(tile, tileGitStatus(tile));
};
