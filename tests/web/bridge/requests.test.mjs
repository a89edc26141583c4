// The page's intake of bridge requests: the queue, the verbs that skip it, and the answers.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fakeHost, recordingConsole, runPage, settle } from '../page-host.mjs';

// A verb whose promise the test settles by hand, recording when it started.
function manualVerb(log, name) {
  const pending = [];
  const verb = (args) => new Promise((resolve, reject) => {
    log.push(`start ${name}`);
    pending.push({ args, resolve, reject });
  });
  return { verb, pending };
}

async function startIntake(verbs) {
  const fake = fakeHost();
  const log = recordingConsole();
  const page = await runPage(['shared/page-api.js', 'bridge/requests.js'], { host: fake.host, console: log.console });
  const api = page.module('shared/page-api.js').installPageApi();
  const intake = page.module('bridge/requests.js').createBridgeIntake({ api, verbs, console: log.console });
  intake.wireBridge();
  const replies = () => fake.calls.filter((call) => call.name === 'bridge_reply').map((call) => call.args.payload);
  return { ...fake, intake, replies, log: log.lines };
}

test('the main page subscribes to bridge:request and answers unknown verbs by name', async () => {
  const page = await startIntake({});
  assert.deepEqual(page.listens, ['bridge:request']);
  page.emit('bridge:request', { rid: 1, cmd: 'list', args: {} });
  page.emit('bridge:request', { rid: 2, cmd: '', args: {} });
  await settle();
  assert.deepEqual(page.replies(), [
    { rid: 1, ok: false, error: 'unknown command: list' },
    { rid: 2, ok: false, error: 'unknown command: ' },
  ]);
});

test('queued verbs run one at a time in arrival order; a failure does not stop the queue', async () => {
  const order = [];
  const send = manualVerb(order, 'send');
  const page = await startIntake({ send: send.verb });
  page.emit('bridge:request', { rid: 1, cmd: 'send', args: { n: 1 } });
  page.emit('bridge:request', { rid: 2, cmd: 'send', args: { n: 2 } });
  page.emit('bridge:request', { rid: 3, cmd: 'nope' });
  await settle();
  assert.deepEqual(order, ['start send'], 'the second send waits for the first');
  send.pending[0].reject(new Error('no terminal with id inst9'));
  await settle();
  assert.deepEqual(order, ['start send', 'start send']);
  assert.deepEqual(send.pending[1].args, { n: 2 });
  assert.deepEqual(page.replies(), [{ rid: 1, ok: false, error: 'no terminal with id inst9' }]);
  send.pending[1].resolve(undefined);
  await settle();
  assert.deepEqual(page.replies().slice(1), [
    { rid: 2, ok: true },
    { rid: 3, ok: false, error: 'unknown command: nope' },
  ], 'a verb that returns nothing has no data; the unknown verb answers after those queued before it');
});

test('wait and scenario skip the queue; arguments default to an empty object', async () => {
  const order = [];
  const plan = manualVerb(order, 'plan');
  const wait = manualVerb(order, 'wait');
  const page = await startIntake({
    plan: plan.verb,
    wait: wait.verb,
    scenario: (args) => { order.push('scenario'); return { stopped: true, args }; },
    list: () => { order.push('list'); return { tiles: [] }; },
  });
  page.emit('bridge:request', { rid: 1, cmd: 'wait', args: { timeout_s: 5 } });
  page.emit('bridge:request', { rid: 2, cmd: 'plan', args: {} });
  page.emit('bridge:request', { rid: 3, cmd: 'list' });
  page.emit('bridge:request', { rid: 4, cmd: 'scenario', args: null });
  await settle();
  assert.deepEqual(order, ['start wait', 'start plan', 'scenario'], 'list waits behind plan, not behind wait');
  assert.deepEqual(page.replies(), [{ rid: 4, ok: true, data: { stopped: true, args: {} } }]);
  plan.pending[0].resolve({ tiles: 2 });
  await settle();
  assert.deepEqual(order.slice(3), ['list']);
  assert.deepEqual(page.replies().slice(1), [
    { rid: 2, ok: true, data: { tiles: 2 } },
    { rid: 3, ok: true, data: { tiles: [] } },
  ]);
  wait.pending[0].resolve({ woke: false });
  await settle();
  assert.deepEqual(page.replies().at(-1), { rid: 1, ok: true, data: { woke: false } });
});

test('a verb that throws at once, or fails with something that is no Error, still answers', async () => {
  const page = await startIntake({
    boom: () => { throw new Error('boom at once'); },
    bare: () => Promise.reject('a plain reason'),
    empty: () => Promise.reject(new Error('')),
  });
  for (const [rid, cmd] of [[1, 'boom'], [2, 'bare'], [3, 'empty'], [4, 'toString'], [5, '__proto__']])
    page.emit('bridge:request', { rid, cmd, args: {} });
  await settle();
  await settle();
  assert.deepEqual(page.replies(), [
    { rid: 1, ok: false, error: 'boom at once' },
    { rid: 2, ok: false, error: 'a plain reason' },
    { rid: 3, ok: false, error: 'Error' },
    { rid: 4, ok: false, error: 'unknown command: toString' },
    { rid: 5, ok: false, error: 'unknown command: __proto__' },
  ]);
});
