// git status and the branch list reach the page from the real executable, with real git.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { inPage, tempDir } from './harness.mjs';

const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error: String(error) }));

test('the page reads git status and branches of a real repository', async () => {
  const root = tempDir('corvanta-e2e-git-');
  const repo = path.join(root, 'app');
  const plain = path.join(root, 'plain');
  mkdirSync(repo);
  mkdirSync(plain);
  const env = { ...process.env, GIT_CONFIG_GLOBAL: '/dev/null', GIT_CONFIG_NOSYSTEM: '1' };
  const git = (...args) => execFileSync('git', ['-c', 'user.name=t', '-c', 'user.email=t@t.invalid', ...args],
    { cwd: repo, env });
  git('init', '-q', '-b', 'main');
  writeFileSync(path.join(repo, 'a.txt'), 'a\n');
  git('add', 'a.txt');
  git('commit', '-q', '-m', 'first');
  git('branch', 'side');
  writeFileSync(path.join(repo, 'b.txt'), 'b\n');

  const { result } = await inPage(`async (report) => {
    const c = window.corvanta;
    const settle = ${settle.toString()};
    report({
      status: await c.gitStatus([${JSON.stringify(plain)}, ${JSON.stringify(repo)}], true),
      badPaths: await settle(c.gitStatus('nope')),
      branches: await c.worktreeBranches(${JSON.stringify(repo)}),
      noRepo: await c.worktreeBranches(''),
      noArg: await settle(window.__CORVANTA__.invoke('worktree_branches', {})),
    });
  }`, { env });
  assert.deepEqual(result.status, {
    [plain]: { isRepo: false },
    [repo]: { isRepo: true, branch: 'main', ahead: 0, behind: 0, dirty: true, files: 1 },
  });
  assert.equal(result.badPaths.error,
    'invalid args `paths` for command `git_status`: invalid type: string "nope", expected a sequence');
  assert.deepEqual(result.branches.local.map((b) => b.name), ['main', 'side']);
  assert.deepEqual([result.branches.ok, result.branches.remote, result.branches.remoteOnly], [true, [], []]);
  assert.deepEqual(result.noRepo, { ok: false, reason: 'no-repo', error: ' is not a folder' });
  assert.equal(result.noArg.error,
    'invalid args `repo` for command `worktree_branches`: command worktree_branches missing required key repo');
});
