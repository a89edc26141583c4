// The pacing of a restore: steps that cost a frame's budget are split by frames, cheap ones share
// one, slow answers do not hold the steps behind them, and a stop ends the taking.
import test from 'node:test';
import assert from 'node:assert/strict';
import { paceSteps } from '../../../web/dashboard/pace.js';

// A clock moved by the steps themselves, and frames that are counted and note what ran before them.
const bench = () => {
  let time = 0;
  const log = [];
  return {
    log,
    env: { now: () => time, frame: async () => { log.push('frame'); } },
    spend: (ms) => { time += ms; },
  };
};

test('steps over the budget get a frame each, cheap ones share one, in order', async () => {
  for (const [costs, expected] of [
    [[20, 20, 20], ['a', 'frame', 'b', 'frame', 'c', 'frame']],
    [[1, 1, 1], ['a', 'b', 'c']],
    [[3, 3, 3, 3], ['a', 'b', 'c', 'frame', 'd']],
  ]) {
    const b = bench();
    const items = costs.map((cost, at) => ({ name: 'abcd'[at], cost }));
    const done = await paceSteps(() => items.shift(), (item) => { b.log.push(item.name); b.spend(item.cost); }, b.env);
    assert.equal(done, true);
    assert.deepEqual(b.log, expected, `costs ${costs}`);
  }
});

test('a slow answer does not hold later steps unless asked to, and all are awaited before the end', async () => {
  const b = bench();
  const order = [];
  let release;
  const slow = new Promise((resolve) => { release = resolve; });
  const items = ['slow', 'next', 'pinned', 'last'];
  const run = paceSteps(() => items.shift(), (item) => {
    order.push(`start ${item}`);
    if (item === 'slow') return slow.then(() => order.push('slow answered'));
    if (item === 'pinned') return Promise.resolve().then(() => order.push('pinned answered'));
    return undefined;
  }, b.env, { wait: (item) => item === 'pinned' });
  let ended = false;
  run.then(() => { ended = true; });
  for (let i = 0; i < 10; i++) await Promise.resolve();
  assert.deepEqual(order, ['start slow', 'start next', 'start pinned', 'pinned answered', 'start last']);
  assert.equal(ended, false, 'the run waits for the slow answer');
  release();
  assert.equal(await run, true);
  assert.equal(order.at(-1), 'slow answered');
});

test('a stop leaves the remaining items where they are, and a failing step fails the run', async () => {
  const b = bench();
  const items = [1, 2, 3, 4];
  let stopped = false;
  const done = await paceSteps(() => items.shift(), (item) => { if (item === 2) stopped = true; }, b.env, { stop: () => stopped });
  assert.equal(done, false);
  assert.deepEqual(items, [3, 4]);

  const one = [1];
  await assert.rejects(paceSteps(() => one.shift(), () => Promise.reject(new Error('no shell')), b.env), /no shell/);
});
