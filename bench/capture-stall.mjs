// A no-op page command (studio_link, answered at once on the event loop) while the page photographs
// a 1920 × 1080 stand-in Studio window back to back (studio_capture with its preview), beside the
// same command on the idle dashboard in the same run (the floor); target p99 within 30 ms of idle.
//   node bench/capture-stall.mjs <corvanta executable> <fake-studio-window executable>
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync } from 'node:fs';
import { tmpdir, cpus, loadavg } from 'node:os';
import path from 'node:path';
import { percentile } from './line-child.mjs';
import { runPageScript } from './page-run.mjs';

const [dashboard, fakeWindow] = process.argv.slice(2);
if (!dashboard || !fakeWindow) throw new Error('usage: node bench/capture-stall.mjs <corvanta> <fake-studio-window>');
const WIDTH = 1920;
const HEIGHT = 1080;
const TITLE = 'Bench Capture - Roblox Studio';
// Calls go out on a schedule, each timed from when it was due, not one after another's answer: a
// loop that waits for each answer sends one call into a stall however long it lasts, so its p99
// would hide stalls that fill a large share of the time.
const INTERVAL_MS = 5;
const PHASE_MS = Number(process.env.BENCH_PHASE_MS || 3000);
const ROUNDS = Number(process.env.BENCH_RUNS || 3);
const MARGIN_MS = 30;

const ended = [];
const endAll = () => { for (const child of ended.splice(0).reverse()) if (child.exitCode === null) child.kill('SIGTERM'); };
process.on('exit', endAll);

// A display of its own, wide enough for the whole window beside the dashboard's: the one the
// benches share is smaller than the window, and a clipped window reads fewer pixels than a real one.
async function display() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${2 * WIDTH}x${HEIGHT}x24`, '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  ended.push(xvfb);
  return new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => { text += chunk; if (text.includes('\n')) resolve(`:${text.trim()}`); });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended (${code})`)));
    xvfb.on('error', reject);
  });
}

async function standIn(screen) {
  const child = spawn(fakeWindow, ['--title', TITLE, '--size', `${WIDTH}x${HEIGHT}`, '--position', `${WIDTH},0`],
    { env: { ...process.env, DISPLAY: screen }, stdio: ['ignore', 'pipe', 'inherit'] });
  ended.push(child);
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => { out += chunk; if (/^ready \d+ \d+$/m.test(out)) resolve(); });
    child.on('exit', (code) => reject(new Error(`the stand-in window ended (${code}): ${out}`)));
    child.on('error', reject);
  });
}

const pageScript = `async (report) => {
  const c = window.corvanta;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const wait = async (check, what, ms = 60000) => {
    const end = Date.now() + ms;
    for (;;) { const value = await check(); if (value) return value; if (Date.now() > end) throw new Error('timed out waiting for ' + what); await sleep(50); }
  };
  await wait(() => document.documentElement.dataset.ready === 'true', 'the page');
  const hwnd = await wait(async () => (await c.studioList()).find((w) => w.title === ${JSON.stringify(TITLE)})?.hwnd, 'the stand-in window');
  for (let i = 0; i < 200; i++) await c.studioLinkStatus();

  let wrong = 0;
  const paced = async () => {
    const samples = [];
    const pending = [];
    const began = performance.now();
    for (let due = began; due - began < ${PHASE_MS}; due += ${INTERVAL_MS}) {
      const early = due - performance.now();
      if (early > 0) await sleep(early);
      pending.push(c.studioLinkStatus().then((answer) => {
        if (!answer || typeof answer.running !== 'boolean') wrong++;
        samples.push(performance.now() - due);
      }));
    }
    await Promise.all(pending);
    return samples;
  };

  const idle = [];
  const busy = [];
  const captures = [];
  for (let round = 0; round < ${ROUNDS}; round++) {
    idle.push(...await paced());
    let stop = false;
    const capturing = (async () => {
      while (!stop) {
        const began = performance.now();
        const shot = await c.studioCapture({ hwnd, encode: true });
        if (!shot || shot.width !== ${WIDTH} || shot.height !== ${HEIGHT} || !shot.image)
          throw new Error('a capture came back as ' + JSON.stringify(shot).slice(0, 300));
        captures.push(performance.now() - began);
      }
    })();
    // The first capture is under way before the first call goes out.
    await sleep(20);
    busy.push(...await paced());
    stop = true;
    await capturing;
  }
  report({ done: { idle, busy, captures, wrong } });
}`;

const screen = await display();
await standIn(screen);
const root = mkdtempSync(path.join(tmpdir(), 'corvanta-bench-capture-stall-'));
const runtime = path.join(root, 'runtime');
mkdirSync(runtime, { mode: 0o700 });
const loadBefore = loadavg()[0];
const result = await runPageScript(dashboard, {
  root, runtime, pageScript, timeoutMs: 60000 + 4 * ROUNDS * PHASE_MS, env: { DISPLAY: screen },
});
endAll();
if (result.wrong) throw new Error(`${result.wrong} studio_link answers were not the link's status`);

const ms = (value) => `${value.toFixed(1)} ms`;
const figures = (samples) => `p50 ${ms(percentile(samples, 0.5))}, p99 ${ms(percentile(samples, 0.99))}, max ${ms(Math.max(...samples))}`;
const idleP99 = percentile(result.idle, 0.99);
const busyP99 = percentile(result.busy, 0.99);
console.log(`machine: ${cpus().length} x ${cpus()[0].model}, load average ${loadBefore.toFixed(1)} before and ${loadavg()[0].toFixed(1)} after`);
console.log(`studio_link every ${INTERVAL_MS} ms, idle dashboard (floor), ${result.idle.length} calls: ${figures(result.idle)}`);
console.log(`studio_link every ${INTERVAL_MS} ms during ${result.captures.length} back-to-back ${WIDTH}x${HEIGHT} captures ` +
  `(median ${ms(percentile(result.captures, 0.5))} each), ${result.busy.length} calls: ${figures(result.busy)}`);
console.log(`p99 during captures - idle p99: ${ms(busyP99 - idleP99)} (target at most ${MARGIN_MS} ms): ` +
  `${busyP99 <= idleP99 + MARGIN_MS ? 'met' : 'not met'}`);
