// Terminal tiles through the real page: a real bash on a real pseudo-terminal.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { inPage, tempDir } from './harness.mjs';
import { patience } from '../support/patience.mjs';

// Processes started by a dashboard of the given application-data folder whose command line is `argv`.
function processesOf(appdataParent, argv) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
      if (cmdline.join(' ') !== argv) continue;
      const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (environ.includes(`APPDATA=${appdataParent}`)) found.push(Number(pid));
    } catch { /* ended meanwhile */ }
  }
  return found;
}

const helpers = `
  const c = window.corvanta;
  const output = {};
  const exits = [];
  c.onTermData(({ id, data }) => { output[id] = (output[id] || '') + data; });
  c.onTermExit((payload) => exits.push(payload));
  const waitFor = async (test, what) => {
    for (let i = 0; i < patience(200); i++) { if (test()) return; await new Promise((r) => setTimeout(r, 50)); }
    throw new Error('timed out waiting for ' + what + '; output: ' + JSON.stringify(output));
  };
  const settle = (p) => p.then((value) => ({ value }), (error) => ({ error: String(error) }));
`;

test('a terminal runs bash in its folder on a real pty, resizes, and ends with its job', async () => {
  const project = tempDir('corvanta-project-');
  mkdirSync(path.join(project, 'sub'));
  const { result, appdata } = await inPage(`async (report) => {
    ${helpers}
    await c.setSettings({ shell: 'bash' });
    const created = await c.createTerminal(${JSON.stringify(project)}, 80, 24);
    c.writeTerminal(created.id, 'tty; echo "TILE=$CORVANTA_TILE"; pwd; stty size; echo "TERM=$TERM"\\r');
    await waitFor(() => /24 80/.test(output[created.id] || ''), 'stty size');
    c.resizeTerminal(created.id, 100, 40);
    c.writeTerminal(created.id, 'stty size; sleep 314159 & echo STARTED\\r');
    await waitFor(() => /40 100/.test(output[created.id]) && /STARTED/.test(output[created.id]), 'resize');
    const attached = await c.attachTerminal(created.id, 120, 30);
    const activity = await c.termActivity();
    const second = await c.createTerminal('', 0, 0);
    const firstKill = await c.killTerminal(created.id);
    const secondKill = await c.killTerminal(created.id);
    await waitFor(() => exits.some((e) => e.id === created.id), 'term:exit');
    await c.killTerminal(second.id);
    report({
      created, second, output: output[created.id], attached, activity, firstKill, secondKill,
      exit: exits.find((e) => e.id === created.id),
      unknownAttach: await c.attachTerminal('t999'),
      unknownKill: await c.killTerminal('t999'),
      badSize: await settle(window.__CORVANTA__.invoke('term_resize', { id: created.id, cols: 65536, rows: 1 })),
      candidates: await c.shellCandidates(),
    });
  }`, { keep: true, timeoutMs: 60000 });
  assert.match(result.created.id, /^t\d+$/);
  assert.equal(result.created.backend, 'pty');
  assert.equal(result.created.cwd, project);
  assert.equal(result.created.accounts.length, 2);
  assert.match(result.output, /\/dev\/pts\/\d+/);
  assert.match(result.output, new RegExp(`TILE=${result.created.id}\\b`));
  assert.match(result.output, /TERM=xterm-256color/);
  assert.ok(result.output.includes(project));
  assert.equal(result.attached.projectPath, project);
  assert.equal(result.attached.exited, false);
  assert.equal(result.attached.exitCode, null);
  assert.deepEqual([result.attached.cols, result.attached.rows], [100, 40]);
  assert.ok(result.attached.backlog.includes('STARTED'));
  assert.equal(result.activity.sessions[result.created.id].exited, false);
  assert.ok(result.activity.sessions[result.created.id].lastData > 0);
  assert.equal(result.second.cwd, process.env.HOME);
  assert.equal(result.firstKill, true);
  assert.equal(result.secondKill, false);
  assert.deepEqual(result.exit, { id: result.created.id, exitCode: 1 });
  assert.equal(result.unknownAttach, null);
  assert.equal(result.unknownKill, false);
  assert.match(result.badSize.error, /invalid args `cols` for command `term_resize`: invalid value: integer `65536`, expected u16/);
  assert.ok(result.candidates.candidates.some((entry) => entry.value === 'bash'));
  assert.ok(result.candidates.fallback.length > 0);
  const parent = path.dirname(appdata);
  for (let i = 0; i < patience(50) && processesOf(parent, 'sleep 314159').length; i++)
    await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(processesOf(parent, 'sleep 314159'), [], 'the background job ended with its terminal');
});

test('a shell that cannot start is refused and registers nothing', async () => {
  const { result } = await inPage(`async (report) => {
    ${helpers}
    await c.setSettings({ shell: '/no/such/shell' });
    const refused = await settle(c.createTerminal('', 80, 24));
    await c.setSettings({ shell: 'bash' });
    const next = await c.createTerminal('', 80, 24);
    const activity = await c.termActivity();
    await c.killTerminal(next.id);
    report({ refused, next, sessions: Object.keys(activity.sessions) });
  }`);
  assert.match(result.refused.error, /could not start `\/no\/such\/shell`.*No such file or directory/);
  assert.equal(result.next.id, 't2', 'the refused spawn used up t1');
  assert.deepEqual(result.sessions, ['t2']);
});

