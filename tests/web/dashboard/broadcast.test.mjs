// The broadcast bar's rules: how a text reaches the targets, the history, and the counter.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as B from '../../../web/dashboard/broadcast.js';
const plain = (value) => JSON.parse(JSON.stringify(value));

test('one line goes out in one broadcast; several are pasted, relayed to popped-out terminals', () => {
  const targets = [{ id: 't1', popped: true }, { id: 't2', popped: false }];
  assert.deepEqual(plain(B.broadcastPlan('echo hi', targets)), [{ via: 'broadcast', ids: ['t1', 't2'], data: 'echo hi\r' }]);
  assert.deepEqual(plain(B.broadcastPlan('one\r\ntwo\rthree', targets)), [
    { via: 'relay', id: 't1', text: 'one\ntwo\nthree' },
    { via: 'paste', id: 't2', text: 'one\ntwo\nthree' },
  ]);
  assert.deepEqual(plain(B.broadcastPlan('x', [])), []);
  assert.deepEqual(plain(B.broadcastPlan('', [{ id: 't1' }])), [{ via: 'broadcast', ids: ['t1'], data: '\r' }],
    'an empty line is still an Enter for the targets');
});

test('the history skips a repeat of the last entry, blanks, and keeps the newest 60', () => {
  assert.deepEqual(plain(B.historyAfter(['a'], 'a')), ['a']);
  assert.deepEqual(plain(B.historyAfter(['a', 'b'], 'a')), ['a', 'b', 'a']);
  assert.deepEqual(plain(B.historyAfter(['a'], '   ')), ['a']);
  let list = [];
  for (let i = 1; i <= 61; i++) list = B.historyAfter(list, `cmd ${i}`);
  assert.equal(list.length, 60);
  assert.equal(list[0], 'cmd 2');
  assert.equal(list[59], 'cmd 61');
});

test('the target counter', () => {
  assert.deepEqual(plain(B.targetCounter(2, 3)), { text: '2 / 3 targeted', mini: '2 / 3', title: '2 of 3 terminals targeted', hot: true });
  assert.equal(B.targetCounter(0, 3).hot, false);
});
