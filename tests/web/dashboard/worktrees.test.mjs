// The pin warnings of a tile, in full for the menu and short for the chip.
import test from 'node:test';
import assert from 'node:assert/strict';
import { branchWarning, branchWarningShort } from '../../../web/dashboard/worktrees.js';

const same = (a, b) => a === b;

test('a tile whose pin no longer says where its shell is warns in full and in a few words', () => {
  const cases = [
    [{ id: 't', pinLost: 'feature', projectPath: '/r/app' }, null,
      'the worktree for feature is gone — this tile fell back to /r/app', 'worktree gone'],
    [{ id: 't', pin: { branch: 'feature', path: '/r/app-feature' }, cwd: '/r/app-feature' }, { isRepo: true, branch: 'main' },
      'pinned to feature, but /r/app-feature is on main — something else switched that checkout', 'pinned to feature'],
    [{ id: 't', projectPath: '/r/app', cwd: '/r/other/place' }, { isRepo: true, branch: 'main' },
      'the shell in this tile is still running in /r/other/place — restart it to move it to /r/app', 'shell in place'],
    [{ id: 't', projectPath: '/r/app', cwd: '/r/app' }, { isRepo: true, branch: 'main' }, '', ''],
    [{ id: 't', projectPath: '/r/app', cwd: '/r/elsewhere', exited: true }, null, '', ''],
  ];
  for (const [tile, status, long, short] of cases) {
    assert.equal(branchWarning(tile, status, same), long);
    assert.equal(branchWarningShort(tile, status, same), short);
  }
});
