// The "run" verb through the page's bridge: start on a checklist shown in a document tile, the
// report's rows, one run at a time, stop, and status before and after.
import test from 'node:test';
import assert from 'node:assert/strict';
import { runnerPage } from '../dashboard/runner-page.mjs';

const PLAN = '/w/app/plan.md';
const OTHER = '/w/api/notes.md';

const pageWith = async (text, more = []) => {
  const page = await runnerPage({ files: [{ path: PLAN, text }, ...more] });
  await page.docTile(PLAN);
  return page;
};

test('start answers the report: done, running with its tile and status, stopped with why, ready and waiting', async () => {
  const page = await pageWith([
    '- [x] Done already', '- [ ] `beep\u0007`', '- [ ] `a`', '  - [ ] Nested under a', '- [ ] `b`', '- [ ] `c`', '- [ ] Ask',
    '- [ ] `e`', '',
  ].join('\n'));
  const answer = await page.bridge('run', { action: 'Start', file: 'plan.md', project: 'app', workspace: null });
  assert.equal(answer.ok, true, answer.error);
  const [t1, t2, t3, t4] = page.terminals().map((tile) => tile.instId);
  assert.deepEqual(answer.data, {
    running: true, plan: PLAN, project: 'app', done: 1, total: 8, at_once: 4,
    tasks: [
      { task: 'Done already', kind: 'prompt', state: 'done' },
      { task: '`beep\u0007`', kind: 'command', command: 'beep\u0007', state: 'stopped', why: 'its command holds a control character, so it cannot be typed as one line' },
      { task: '`a`', kind: 'command', command: 'a', state: 'running', tile: t1, status: 'working', basis: 'inferred' },
      { task: 'Nested under a', kind: 'prompt', state: 'waiting' },
      { task: '`b`', kind: 'command', command: 'b', state: 'running', tile: t2, status: 'working', basis: 'inferred' },
      { task: '`c`', kind: 'command', command: 'c', state: 'running', tile: t3, status: 'working', basis: 'inferred' },
      { task: 'Ask', kind: 'prompt', state: 'running', tile: t4, status: 'working', basis: 'inferred' },
      { task: '`e`', kind: 'command', command: 'e', state: 'ready' },
    ],
  });

  // The report is read afresh: an exit shows in the row before the runner's next pass.
  await page.exit('t1', 0);
  const status = await page.bridge('run', { action: 'status' });
  assert.deepEqual([status.data.tasks[2].status, status.data.tasks[2].basis], ['exited', 'observed']);

  // A second start on the same file, named through its project's folder, is the report again.
  const again = await page.bridge('run', { action: 'start', file: 'plan.md', project: '/w/app/' });
  assert.deepEqual([again.data.running, again.data.plan, again.data.tasks[4].state], [true, PLAN, 'running']);
  assert.equal(page.terminals().length, 4, 'no second run, no second terminal');
});

test('one run at a time: another file is refused naming the running one; stop leaves its terminals; status tells the note', async () => {
  const page = await pageWith('- [ ] `a`\n- [ ] `b`\n', [{ path: OTHER, text: '- [ ] `c`\n' }]);
  assert.deepEqual(await page.bridge('run', { action: 'status' }), {
    rid: 100, ok: true, data: { running: false, note: 'no plan is running. corvanta_run with action "start" begins one.' },
  });
  assert.equal((await page.bridge('run', { action: 'stop' })).error, 'no plan is running');
  assert.equal((await page.bridge('run', { action: 'start', file: PLAN })).ok, true);

  const other = await page.bridge('run', { action: 'start', file: OTHER });
  assert.equal(other.error, `${PLAN} is already running. One run at a time — stop that one first, or wait for it.`);

  const stopped = await page.bridge('run', { action: 'STOP' });
  assert.deepEqual(stopped.data, { stopped: true, plan: PLAN, note: 'the terminals it opened are still running' });
  assert.equal(page.runner.runActive(), false);
  assert.equal(page.terminals().length, 2);
  assert.deepEqual(page.calls('term_kill'), []);
  await page.pass();
  assert.equal(page.terminals().length, 2, 'no pass after the stop');
  assert.deepEqual((await page.bridge('run', { action: 'status' })).data, { running: false, note: 'stopped' });
});

test('start refusals: the action, a file that is not markdown, a checklist with nothing to run, one already ticked through', async () => {
  const page = await pageWith('just prose\n', [{ path: '/w/app/done.md', text: '- [x] a\n- [x] b\n' }]);
  await page.docTile('/w/app/done.md');
  const cases = [
    [{ action: 'go' }, 'action must be one of: start, status, stop'],
    [{ action: null }, 'action must be one of: start, status, stop'],
    [{ action: 'start', file: '/w/app/notes.txt' }, 'a plan is a markdown checklist, and /w/app/notes.txt is not markdown'],
    [{ action: 'start', file: null }, 'no path given'],
    [{ action: 'start', file: 'plan.md', project: 'nothing-like-it' }, 'no project matches "nothing-like-it"'],
    [{ action: 'start', file: PLAN }, 'there is no checklist in this file — a task is a `- [ ]` line'],
  ];
  for (const [args, error] of cases) {
    const answer = await page.bridge('run', args);
    assert.deepEqual([answer.ok, answer.error], [false, error], JSON.stringify(args));
  }
  const done = await page.bridge('run', { action: 'start', file: '/w/app/done.md' });
  assert.deepEqual(done.data, { running: false, plan: '/w/app/done.md', note: 'every task done — 2 of 2' });
  assert.deepEqual((await page.bridge('run', { action: 'status' })).data, { running: false, note: 'every task done — 2 of 2' });
  assert.equal(page.terminals().length, 0);
});

test('a file on no tile is opened as the doc verb opens it; one on two tiles runs on the last', async () => {
  const page = await runnerPage({ files: [{ path: PLAN, text: '- [ ] `a`\n' }] });
  const answer = await page.bridge('run', { action: 'start', file: PLAN });
  assert.equal(answer.ok, true, answer.error);
  const docs = () => [...page.grid.allTiles()].filter((tile) => tile.kind === 'doc');
  assert.deepEqual(docs().map((tile) => tile.doc.path), [PLAN]);
  assert.equal(page.runner.runView.tile, docs()[0]);
  await page.bridge('run', { action: 'stop' });

  const later = await page.docTile(PLAN);
  assert.equal((await page.bridge('run', { action: 'start', file: PLAN })).ok, true);
  assert.equal(page.runner.runView.tile, later);
  assert.equal(docs().length, 2, 'never a third copy');
});

test('a file deleted under the run makes the report fail with the host\'s sentence', async () => {
  const page = await pageWith('- [ ] `a`\n');
  const later = await page.docTile(PLAN);
  assert.equal((await page.bridge('run', { action: 'start', file: PLAN })).ok, true);
  assert.equal(page.runner.runView.tile, later);
  page.files.get(PLAN).gone = true;
  const status = await page.bridge('run', { action: 'status' });
  assert.equal(status.error, 'plan.md could not be read: No such file or directory');
});
