// A flood in a real tile: cat of a large file ends with its prompt, the page's memory stays
// bounded while it runs (the host holds the pty for a view that is behind), and an agent's list
// call still answers.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { agentClient, inPage, outputOf, tempDir } from './harness.mjs';
import { treePss } from '../../bench/proc-tree.mjs';
import { patience } from '../support/patience.mjs';

const MEGABYTES = 40;

test('cat of a large file in a tile ends with its prompt, with the page bounded and the bridge answering', async () => {
  const home = tempDir('corvanta-e2e-flood-');
  const root = path.join(home, 'dev');
  mkdirSync(path.join(root, 'alpha'), { recursive: true });
  writeFileSync(path.join(root, 'alpha', 'package.json'), '{"name":"alpha"}\n');
  execFileSync('git', ['init', '-q'], { cwd: path.join(root, 'alpha') });
  const line = 'the quick brown fox jumps over the lazy dog 0123456789 \x1b[32mgreen\x1b[0m done\n';
  const file = path.join(home, 'big.txt');
  writeFileSync(file, line.repeat(Math.ceil((MEGABYTES * 1024 * 1024) / line.length)));

  const running = await inPage(`async (report) => {
    const c = window.corvanta;
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const wait = async (check, what, ms = 120000) => {
      const end = Date.now() + patience(ms);
      while (Date.now() < end) { const value = await check(); if (value) return value; await sleep(100); }
      throw new Error('timed out waiting for ' + what);
    };
    const tiles = () => [...document.querySelectorAll('.ws-grid.active > .tile')];
    const textOf = (id) => c.viewAsk(id, 'text', { lines: 20 }).then((answer) => (answer && answer.text) || '');
    await wait(() => document.documentElement.dataset.ready === 'true', 'the page');
    const row = await wait(() => [...document.querySelectorAll('#projectList .proj')]
      .find((entry) => entry.querySelector('.proj-name').textContent === 'alpha'), 'the project row');
    row.click();
    const id = await wait(() => tiles()[0] && tiles()[0].dataset.session, 'the tile');
    await wait(async () => /[#$] ?$/.test(await textOf(id)), 'the first prompt');
    report({ id });
    const began = performance.now();
    c.writeTerminal(id, 'cat ${file}; echo CAT""_DONE\\r');
    await wait(async () => /^CAT_DONE\\s*\\n.*[#$] ?$/m.test(await textOf(id)), 'the prompt after cat');
    console.log('E2E-FLOOD-DONE ' + JSON.stringify({ ms: performance.now() - began }));
  }`, { keep: true, timeoutMs: 60000, settings: { root, shell: 'bash' } });
  assert.equal(running.result.thrown, undefined);
  const output = outputOf(running.app);
  const client = await agentClient(running.env);
  try {
    let peak = 0;
    const took = [];
    const end = Date.now() + patience(150000);
    while (!output().includes('E2E-FLOOD-DONE ') && Date.now() < end) {
      peak = Math.max(peak, treePss(running.app.child.pid));
      const began = performance.now();
      const result = await client.callTool({ name: 'corvanta_list', arguments: {} });
      assert.ok(!result.isError, result.content[0].text);
      took.push(performance.now() - began);
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(output().includes('E2E-FLOOD-DONE '), `the prompt never came back; page said:\n${output().slice(-2000)}`);
    const done = JSON.parse(output().slice(output().indexOf('E2E-FLOOD-DONE ') + 15).split('\n')[0]);
    console.log(`flood of ${MEGABYTES} MB: prompt after ${done.ms.toFixed(0)} ms, peak PSS ${peak.toFixed(0)} MB, ` +
      `slowest list ${Math.max(...took).toFixed(0)} ms over ${took.length} calls`);
    assert.ok(took.length > 0);
    // Generous bounds: an unheld flood grows the web process past a gigabyte and stalls the bridge for seconds.
    assert.ok(peak < 1024, `peak PSS ${peak.toFixed(0)} MB`);
    // Without the hold a list call waited behind seconds of queued output; the figures are the benchmark's.
    assert.ok(Math.max(...took) < patience(3000), `the slowest list call took ${Math.max(...took).toFixed(0)} ms`);
  } finally {
    await client.close();
    await running.app.stop();
  }
});
