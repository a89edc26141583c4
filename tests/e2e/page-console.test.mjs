// The page's console in the dashboard's log: at debug every kind of line at its level with the
// window's label, a flood held to a bounded rate with the rest counted; above debug the page keeps
// its own console untouched and the log hears nothing of it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { inPage } from './harness.mjs';

const flood = 1000;

const body = `async (report) => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const wrapped = !/\\[native code\\]/.test(String(console.log));
  console.debug('e2e-console debug', 7);
  console.log('e2e-console log', { a: [1, 2] });
  console.info('e2e-console info\\nsecond line');
  console.warn('e2e-console warn');
  console.error(new Error('e2e-console error'));
  // Thrown from this test script, whose errors reach the page without their details.
  setTimeout(() => { throw new Error('e2e-console uncaught'); });
  Promise.reject(new Error('e2e-console rejected'));
  // What a frame without the page API's key could send.
  window.webkit.messageHandlers.corvantaNote.postMessage({ key: 'not the key', note: JSON.stringify({ kind: 'console', level: 'error', text: 'e2e-forged' }) });
  await sleep(300);
  for (let i = 0; i < ${flood}; i++) console.debug('e2e-flood ' + i);
  await sleep(400);
  console.log('e2e-console after the flood');
  await sleep(100);
  report({ wrapped });
}`;

const pageLines = (stderr) => stderr.split('\n').filter((line) => / Corvanta::page: /.test(line));

test('at debug the page console reaches the log at its levels, bounded, with the window label', async () => {
  const { result, app } = await inPage(body, { env: { CORVANTA_LOG: 'debug' }, keep: true, timeoutMs: 60000 });
  assert.equal(result.wrapped, true);
  await app.waitFor(/Corvanta::page: main: e2e-console after the flood/);
  await app.stop();
  const lines = pageLines(app.stderr);
  const levelOf = (text) => {
    const line = lines.find((one) => one.includes(text));
    assert.ok(line, `${text} is in the log:\n${lines.join('\n')}`);
    return line.match(/Z (\w+)\s+Corvanta::page: main: /)[1];
  };
  for (const [text, level] of [
    ['e2e-console debug 7', 'DEBUG'], ['e2e-console log {"a":[1,2]}', 'INFO'], ['e2e-console warn', 'WARN'],
    ['Error: e2e-console error', 'ERROR'], ['main: uncaught ', 'ERROR'],
    ['unhandled rejection Error: e2e-console rejected', 'ERROR'],
  ]) assert.equal(levelOf(text), level, text);
  assert.ok(lines.some((line) => line.endsWith('main: e2e-console info\\nsecond line')), 'one log line for a line break');
  assert.ok(!lines.some((line) => line.includes('e2e-forged')), 'a note without the key is not logged');

  const passed = lines.filter((line) => / main: e2e-flood \d+$/.test(line)).length;
  const left = lines.map((line) => / main: (\d+) console lines left out/.exec(line)).filter(Boolean)
    .reduce((sum, match) => sum + Number(match[1]), 0);
  assert.ok(passed > 0 && passed < flood / 4, `the flood is bounded: ${passed} of ${flood} lines`);
  assert.equal(passed + left, flood, 'every line held back is counted');
});

test('above debug the page console is left alone and nothing of it reaches the log', async () => {
  const { result, app } = await inPage(body, { env: { CORVANTA_LOG: 'info' }, keep: true, timeoutMs: 60000 });
  await app.stop();
  assert.equal(result.wrapped, false, 'the page pays nothing for a console nobody reads');
  assert.deepEqual(pageLines(app.stderr), []);
});
