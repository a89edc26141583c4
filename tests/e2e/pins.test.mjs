// Tiles pinned to worktrees coming back at start-up: a pin whose folder was deleted says so on its
// branch chip, the others keep their worktree, and the repository is listed once for all of them.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { inPage, tempDir } from './harness.mjs';

const support = fileURLToPath(new URL('../support/', import.meta.url));

test('a restored pin whose worktree is gone falls back and says so; twelve tiles list their repository once', async () => {
  const root = path.join(tempDir('corvanta-e2e-pins-'), 'dev');
  const repo = path.join(root, 'app');
  const feature = path.join(root, 'app-feature');
  const gone = path.join(root, 'app-gone');
  mkdirSync(repo, { recursive: true });
  const git = (...args) => execFileSync('git', ['-c', 'user.name=t', '-c', 'user.email=t@t.invalid', ...args],
    { cwd: repo, env: { ...process.env, GIT_CONFIG_GLOBAL: '/dev/null' } });
  git('init', '-q', '-b', 'main');
  writeFileSync(path.join(repo, 'a.txt'), 'a\n');
  git('add', 'a.txt');
  git('commit', '-q', '-m', 'first');
  git('worktree', 'add', '-q', '-b', 'feature', feature);
  git('worktree', 'add', '-q', '-b', 'old', gone);
  rmSync(gone, { recursive: true, force: true });

  const log = path.join(root, '..', 'git-runs.log');
  const realGit = execFileSync('sh', ['-c', 'command -v git']).toString().trim();
  const env = {
    PATH: `${path.join(support, 'git-logging')}:${process.env.PATH}`,
    CORVANTA_REAL_GIT: realGit, CORVANTA_GIT_LOG: log, GIT_CONFIG_GLOBAL: '/dev/null',
  };
  const terminals = [{ path: repo, title: 'lost', worktree: gone, branch: 'old' }];
  for (let i = 1; i < 12; i++) terminals.push({ path: repo, title: `t${i}`, worktree: feature, branch: 'feature' });
  const settings = { root, shell: 'bash', workspaces: [{ id: 'ws1', name: 'Pins', terminals }], activeWorkspace: 'ws1' };

  const { result } = await inPage(`async (report) => {
    const wait = async (check, what, ms = 40000) => {
      const end = Date.now() + patience(ms);
      while (Date.now() < end) { const value = await check(); if (value) return value; await new Promise((r) => setTimeout(r, 60)); }
      throw new Error('timed out waiting for ' + what);
    };
    const tiles = () => [...document.querySelectorAll('.ws-grid.active > .tile')];
    await wait(() => tiles().length === 12 && tiles().every((tile) => tile.dataset.session), 'the restored tiles');
    const chip = (tile) => tile.querySelector('.git-chip');
    const branch = (tile) => tile.querySelector('.git-chip .tile-branch');
    await wait(() => tiles().every((tile) => !chip(tile).hidden && branch(tile)), 'every branch chip');
    const lost = tiles()[0];
    await wait(() => branch(lost).classList.contains('warned'), 'the warning on the lost pin');
    const warn = lost.querySelector('.tile-branch-warn');
    report({
      lost: { branch: branch(lost).textContent, warn: warn.textContent, title: warn.title, chipTitle: branch(lost).title },
      others: tiles().slice(1).map((tile) => branch(tile).textContent),
    });
  }`, { env, settings, timeoutMs: 90000 });

  assert.equal(result.thrown, undefined);
  assert.equal(result.lost.branch, '⎇main▾');
  assert.equal(result.lost.warn, 'worktree gone');
  assert.equal(result.lost.title, `the worktree for old is gone — this tile fell back to ${repo}`);
  assert.ok(result.lost.chipTitle.includes(`⚠ the worktree for old is gone`), result.lost.chipTitle);
  for (const text of result.others) assert.equal(text, '⎇feature▾');
  const lists = readFileSync(log, 'utf8').split('\n').filter((line) => /^start \d+ \d+ worktree$/.test(line));
  assert.equal(lists.length, 1, 'one listing of the repository served every pinned tile');
});
