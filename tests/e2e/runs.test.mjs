// Checklist runs in the real window: real bash in every terminal, the real Claude Code CLI against
// the tests' Messages API mock with the dashboard's hooks installed, and an agent driving
// corvanta_run through the real MCP client. One dashboard serves every case, one run after another.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { agentClient, gitRepo, stepSession, tempDir } from './harness.mjs';
import { startMessagesMock } from '../support/messages-api-mock.mjs';
import { prepareClaudeConfig } from '../support/claude-config.mjs';
import { patience, patienceSeconds } from '../support/patience.mjs';

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Long enough that the first tasks of a checklist are still running when the next ones start.
const SLEEPER = `sleep ${patienceSeconds(3)}`;

// The processes whose command line is `line` and that descend from `ancestor`: other people's
// tests on this machine may run the same command.
const descendants = (line, ancestor) => {
  let pids = [];
  try {
    pids = execFileSync('pgrep', ['-f', `^${line}$`]).toString().split('\n').filter(Boolean).map(Number);
  } catch { /* pgrep answers 1 when nothing matches */ }
  const parentOf = (pid) => {
    try {
      return Number(readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ')[1]);
    } catch {
      return 0;
    }
  };
  return pids.filter((pid) => {
    for (let at = parentOf(pid); at > 1; at = parentOf(at)) if (at === ancestor) return true;
    return false;
  });
};

const PAGE = (files) => `async () => {
  const api = window.corvanta;
  const files = ${JSON.stringify(files)};
  const R = await page('dashboard', 'runner');
  const D = await page('dashboard', 'file-tiles');
  const open = async (file) => {
    const tile = await D.openFileTile(file, {});
    await wait(() => tile.runBtn && tile.runEl, 'the document tile of ' + file);
    return tile;
  };
  const line = (tile) => tile.runEl.textContent;
  // Pressing play; a file with commands asks first, and the question is answered yes.
  const press = async (tile, asks) => {
    tile.runBtn.click();
    if (!asks) return '';
    const yes = await wait(() => document.querySelector('.confirm-yes'), 'the question');
    const text = document.querySelector('.confirm-text').textContent;
    yes.click();
    return text;
  };
  const ran = (tile, note) => R.runView.tile === tile && !R.runActive() && R.runView.note === note;

  let hooks = null;
  await wait(async () => { hooks = await api.hooksStatus(); return hooks && typeof hooks.port === 'number'; }, 'the hook endpoint');
  step('hooks', await api.hooksInstall());

  const mcp = await open(files.mcp);
  step('mcp-ready');
  await wait(() => ran(mcp, 'stopped'), 'the agent to stop its run', 120000);

  const six = await open(files.six);
  const asked = await press(six, true);
  step('six-started', { asked });
  await wait(() => ran(six, 'every task done — 6 of 6'), 'six ticks', 120000);
  step('six-done', { line: line(six) });

  // The nested task must not start while its parent's box reads open.
  let nestedStart = null;
  const off = R.onRunChange(() => {
    if (nestedStart || !R.runView.last) return;
    const key = [...R.runView.running.keys()].find((k) => k.endsWith('\`echo nested\`'));
    if (key) nestedStart = R.runView.last.tasks.map((task) => task.done);
  });
  const exit = await open(files.exit);
  await press(exit, true);
  await wait(() => R.runView.tile === exit && R.runView.last && R.runView.last.done === 2 && R.runView.running.size === 0
    && R.runView.stopped.size === 1, 'the exit run to settle', 60000);
  off();
  step('exit-done', { line: line(exit), bad: exit.runEl.classList.contains('bad'), active: R.runActive(), nestedStart });
  exit.runBtn.click();

  const prompt = await open(files.prompt);
  await press(prompt, false);
  await wait(() => ran(prompt, 'every task done — 1 of 1'), 'the prompt task ticked on its report', 150000);
  step('prompt-done', { line: line(prompt) });

  const quiet = await open(files.quiet);
  await press(quiet, false);
  await wait(() => R.runView.tile === quiet && R.runView.stopped.size === 1, 'the quiet task stopped', 90000);
  step('quiet-done', { line: line(quiet), bad: quiet.runEl.classList.contains('bad') });
  quiet.runBtn.click();

  const moved = await open(files.moved);
  await press(moved, true);
  await wait(() => ran(moved, 'every task done — 1 of 1'), 'the moved task ticked', 60000);
  step('moved-done', { line: line(moved) });
}`;

test('checklist runs: four at a time, a failed command, nesting, a prompt run by the real CLI, silence, an edit before a tick, and corvanta_run', async () => {
  const root = tempDir('corvanta-runs-');
  const projects = path.join(root, 'projects');
  const alpha = path.join(projects, 'alpha');
  const beta = path.join(projects, 'beta');
  gitRepo(alpha);
  gitRepo(beta);
  const marks = path.join(root, 'marks');
  mkdirSync(marks);
  const files = {
    mcp: path.join(alpha, 'mcp.md'),
    other: path.join(beta, 'other.md'),
    six: path.join(alpha, 'six.md'),
    exit: path.join(alpha, 'exit.md'),
    prompt: path.join(alpha, 'prompt.md'),
    quiet: path.join(beta, 'quiet.md'),
    moved: path.join(alpha, 'moved.md'),
  };
  const finished = path.join(marks, 'finished');
  const go = path.join(marks, 'go');
  writeFileSync(files.mcp, '# Agent run\n\n- [ ] `sleep 60`\n  - [ ] `echo child`\n- [x] Done before\n');
  writeFileSync(files.other, '- [ ] `true`\n');
  writeFileSync(files.six, `# Six\n${`- [ ] \`${SLEEPER}\`\n`.repeat(6)}`);
  writeFileSync(files.exit, "- [ ] `sh -c 'exit 2'`\n- [ ] `true`\n  - [ ] `echo nested`\n");
  writeFileSync(files.prompt, '- [ ] say hi\n');
  writeFileSync(files.quiet, '- [ ] think about it quietly\n');
  const movedTask = `- [ ] \`touch ${finished}; while [ ! -e ${go} ]; do sleep 0.05; done\`\n`;
  writeFileSync(files.moved, `# Moved\n${movedTask}`);

  const mock = await startMessagesMock();
  const config = prepareClaudeConfig({ baseUrl: mock.url, root: path.join(root, 'claude'), workDirs: [alpha, beta],
                                       settings: { permissions: { defaultMode: 'default' } } });
  const session = stepSession(PAGE(files), {
    settings: { root: projects, shell: 'bash', projectStartup: { [beta]: 'true' } },
    env: config.env,
    prelude: "const page = (dir, name) => import(new URL(dir + '/' + name + '.js', location.href).href);",
  });
  let client = null;
  try {
    const hooks = await session.next('hooks');
    assert.equal(hooks.ok, true, JSON.stringify(hooks));

    // ---- corvanta_run, on a checklist already open in a document tile
    await session.next('mcp-ready');
    client = await agentClient(session.fresh.env);
    const call = async (name, args = {}) => {
      const result = await client.callTool({ name, arguments: args }, undefined, { timeout: patience(120000) });
      const text = result.content[0].text;
      return result.isError ? { error: text } : JSON.parse(text);
    };
    assert.deepEqual(await call('corvanta_run', { action: 'status' }),
      { running: false, note: 'no plan is running. corvanta_run with action "start" begins one.' });
    const report = await call('corvanta_run', { action: 'start', file: 'mcp.md', project: 'alpha' });
    const sleeper = report.tasks?.[0]?.tile;
    assert.match(sleeper ?? '', /^inst\d+$/, JSON.stringify(report));
    assert.deepEqual(report, {
      running: true, plan: files.mcp, project: 'alpha', done: 1, total: 3, at_once: 4,
      tasks: [
        { task: '`sleep 60`', kind: 'command', command: 'sleep 60', state: 'running', tile: sleeper, status: 'working', basis: 'inferred' },
        { task: '`echo child`', kind: 'command', command: 'echo child', state: 'waiting' },
        { task: 'Done before', kind: 'prompt', state: 'done' },
      ],
    });
    assert.deepEqual(await call('corvanta_run', { action: 'status' }), report);
    assert.deepEqual(await call('corvanta_run', { action: 'start', file: files.mcp }), report, 'a second start answers the report');
    assert.deepEqual(await call('corvanta_run', { action: 'start', file: files.other }),
      { error: `${files.mcp} is already running. One run at a time — stop that one first, or wait for it.` });
    for (let i = 0; i < patience(200) && descendants('sleep 60', session.app.child.pid).length === 0; i++) await pause(50);
    const sleeping = descendants('sleep 60', session.app.child.pid);
    assert.equal(sleeping.length, 1, 'the task typed its command');
    assert.deepEqual(await call('corvanta_run', { action: 'stop' }),
      { stopped: true, plan: files.mcp, note: 'the terminals it opened are still running' });
    assert.deepEqual(await call('corvanta_run', { action: 'status' }), { running: false, note: 'stopped' });
    const left = (await call('corvanta_list')).tiles.find((row) => row.tile === sleeper);
    assert.deepEqual([left?.exited, existsSync(`/proc/${sleeping[0]}`)], [false, true], 'stop leaves the terminals');

    // ---- six sleeping tasks, never more than four at once
    const started = await session.next('six-started');
    assert.equal(started.asked, `Run these commands?\n\n${`${SLEEPER}\n`.repeat(6)}\nThe checklist types each one into a new terminal of its own, as if you had typed it there.`);
    let most = 0;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        most = Math.max(most, descendants(SLEEPER, session.app.child.pid).length);
        await pause(40);
      }
    })();
    const six = await session.next('six-done', 120000);
    sampling = false;
    await sampler;
    assert.ok(most >= 2 && most <= 4, `at most four at once, and more than one: saw ${most}`);
    assert.equal(six.line, 'every task done — 6 of 6');
    assert.equal(readFileSync(files.six, 'utf8'), `# Six\n${`- [x] \`${SLEEPER}\`\n`.repeat(6)}`);

    // ---- a failed command stays open; a nested task waits for its parent's tick
    const exit = await session.next('exit-done');
    assert.equal(exit.line, "2 of 3 done  ·  `sh -c 'exit 2'` — the command exited 2");
    assert.deepEqual([exit.bad, exit.active], [true, true]);
    assert.deepEqual(exit.nestedStart, [false, true, false], 'the nested terminal opened on a reading with its parent ticked');
    assert.equal(readFileSync(files.exit, 'utf8'), "- [ ] `sh -c 'exit 2'`\n- [x] `true`\n  - [x] `echo nested`\n");

    // ---- a prompt task, run by the real CLI, ticked on its Stop report
    mock.script({ text: 'Hi there.' });
    const prompted = await session.next('prompt-done', 150000);
    assert.equal(prompted.line, 'every task done — 1 of 1');
    assert.equal(readFileSync(files.prompt, 'utf8'), '- [x] say hi\n');
    assert.match(JSON.stringify(mock.turns().map((turn) => turn.body.messages)), /say hi/);

    // ---- a start-up command of `true`: the terminal falls silent, and silence is not a finish
    const quiet = await session.next('quiet-done', 90000);
    assert.equal(quiet.line, '0 of 1 done  ·  think about it quietly — it went quiet without reporting — tick the box if it is done');
    assert.equal(quiet.bad, true);
    assert.equal(readFileSync(files.quiet, 'utf8'), '- [ ] think about it quietly\n');

    // ---- a line typed above a task after its work and before its tick: ticked at its new place
    for (let i = 0; i < patience(600) && !existsSync(finished); i++) await pause(50);
    assert.ok(existsSync(finished), 'the moved task ran');
    writeFileSync(files.moved, `# Moved\nA line typed above it.\n${movedTask}`);
    writeFileSync(go, '');
    const moved = await session.next('moved-done');
    assert.equal(moved.line, 'every task done — 1 of 1');
    assert.equal(readFileSync(files.moved, 'utf8'), `# Moved\nA line typed above it.\n${movedTask.replace('- [ ]', '- [x]')}`);
  } finally {
    await client?.close();
    await session.app.stop();
    await mock.close();
    rmSync(root, { recursive: true, force: true });
  }
});
