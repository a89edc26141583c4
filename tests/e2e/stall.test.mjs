// Slow tasks never hold up an agent: while four git runs sleep in the dashboard, an agent's
// cheap tool calls through the bridge still answer at once.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { agentClient, inPage, outputOf, tempDir } from './harness.mjs';
import { patience, patienceSeconds } from '../support/patience.mjs';

const support = fileURLToPath(new URL('../support/', import.meta.url));
const GIT_SECONDS = 3;
// The gits sleep past the measured stretch by a margin that grows with patience, short of the
// dashboard's own 8 s limit on git status.
const GIT_DELAY = Math.min(GIT_SECONDS - 1 + patienceSeconds(1), 7);

const percentile = (values, share) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];
};

test('four slow git status calls leave an agent\'s list calls fast', async () => {
  const root = tempDir('corvanta-e2e-stall-');
  const repo = path.join(root, 'app');
  mkdirSync(repo);
  const git = (...args) => execFileSync('git', ['-c', 'user.name=t', '-c', 'user.email=t@t.invalid', ...args],
    { cwd: repo, env: { ...process.env, GIT_CONFIG_GLOBAL: '/dev/null' } });
  git('init', '-q', '-b', 'main');
  writeFileSync(path.join(repo, 'a.txt'), 'a\n');
  git('add', 'a.txt');
  git('commit', '-q', '-m', 'first');
  const realGit = execFileSync('sh', ['-c', 'command -v git']).toString().trim();
  const log = path.join(root, 'git-runs.log');
  const env = {
    PATH: `${path.join(support, 'git-logging')}:${process.env.PATH}`,
    CORVANTA_REAL_GIT: realGit, CORVANTA_GIT_LOG: log, CORVANTA_GIT_DELAY: String(GIT_DELAY),
    GIT_CONFIG_GLOBAL: '/dev/null',
  };

  // The agent's first request starts the four slow runs, so they overlap what it measures next.
  const running = await inPage(`async (report) => {
    const c = window.corvanta;
    let started = false;
    c.onBridgeRequest(() => {
      if (started) return;
      started = true;
      const runs = [1, 2, 3, 4].map(() => c.gitStatus([${JSON.stringify(repo)}], true));
      console.log('E2E-GIT-START');
      Promise.all(runs).then((answers) => console.log('E2E-GIT ' + JSON.stringify(answers)));
    });
    report({ ready: true });
  }`, { env, keep: true });
  await running.app.waitFor(/bridge listening on /);
  const output = outputOf(running.app);
  const client = await agentClient(running.env);
  try {
    const list = async () => {
      const began = performance.now();
      const result = await client.callTool({ name: 'corvanta_list', arguments: {} });
      assert.ok(!result.isError, result.content[0].text);
      return performance.now() - began;
    };
    await list();
    const runs = () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n') : []);
    for (let i = 0; i < patience(500) && runs().filter((line) => line.startsWith('start ')).length < 4; i++) {
      await new Promise((r) => setTimeout(r, 20));
    }
    const began = Date.now();
    const took = [];
    while (Date.now() - began < (GIT_SECONDS - 1) * 1000) took.push(await list());
    const seen = runs();
    assert.equal(seen.filter((line) => line.startsWith('start ')).length, 4, 'the four gits started');
    assert.equal(seen.filter((line) => line.startsWith('end ')).length, 0, 'and were still running throughout');
    console.log(`corvanta_list during four slow gits: p50 ${percentile(took, 0.5).toFixed(1)} ms, p99 ${percentile(took, 0.99).toFixed(1)} ms, ${took.length} calls`);
    // A call queued behind a sleeping git would take seconds; the figures themselves are bench/stall's.
    assert.ok(Math.max(...took) < patience(1000), `the slowest call took ${Math.max(...took).toFixed(0)} ms`);

    for (let i = 0; i < patience(200) && !output().includes('E2E-GIT '); i++) await new Promise((r) => setTimeout(r, 50));
    const line = output().slice(output().indexOf('E2E-GIT ') + 8).split('\n')[0];
    const answers = JSON.parse(line);
    assert.equal(answers.length, 4);
    for (const answer of answers) assert.equal(answer[repo].isRepo, true);
  } finally {
    await client.close();
    await running.app.stop();
  }
});
