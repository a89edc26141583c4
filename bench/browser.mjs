// Frame pacing while the grid scrolls with four live browser tiles, whose native views follow the
// grid every frame, beside the floor measured in the same run: the same scroll with four terminal
// tiles in their place, whose content is the page's own.
import http from 'node:http';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir, cpus, loadavg } from 'node:os';
import path from 'node:path';
import { runPageScript } from './page-run.mjs';

const [dashboard] = process.argv.slice(2);
if (!dashboard) throw new Error('usage: node bench/browser.mjs <corvanta executable>');
const SCROLL_MS = Number(process.env.BENCH_SCROLL_MS || 5000);
const TILES = 4;
const ROUNDS = Number(process.env.BENCH_ROUNDS || 3);
const SETTLE_MS = Number(process.env.BENCH_SETTLE_MS || 8000);

// A page with something to draw at every scroll position of its own view.
const server = http.createServer((request, response) => {
  const rows = Array.from({ length: 200 }, (_, i) => `<p style="background:hsl(${(i * 37) % 360},60%,40%)">row ${i}</p>`);
  response.writeHead(200, { 'content-type': 'text/html' });
  response.end(`<!doctype html><title>bench</title><body style="margin:0;font:16px sans-serif">${rows.join('')}</body>`);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const address = `http://127.0.0.1:${server.address().port}/`;

const pageScript = `async (report) => {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const wait = async (check, what, ms = 60000) => {
    const end = Date.now() + ms;
    while (Date.now() < end) { if (check()) return; await sleep(50); }
    throw new Error('timed out waiting for ' + what);
  };
  const page = (name) => import(new URL('dashboard/' + name + '.js', location.href).href);
  await wait(() => document.documentElement.dataset.ready === 'true', 'the page');
  const W = await page('workspaces');
  const G = await page('grid');
  const B = await page('browser-tiles');
  const project = { path: ${JSON.stringify(path.join(tmpdir()))}, name: 'bench' };
  const quantile = (values, q) => values.slice().sort((a, b) => a - b)[Math.max(0, Math.ceil(values.length * q) - 1)];

  // The page API is frozen, but each call's arguments pass through JSON.stringify on their way
  // to the host: counting the placements there counts the messages the host receives.
  let placed = 0;
  const stringify = JSON.stringify;
  JSON.stringify = function (value, ...rest) {
    if (value && typeof value.label === 'string' && value.label.startsWith('browser-') && value.bounds) placed += 1;
    return stringify.call(this, value, ...rest);
  };

  // Frame intervals while the grid goes up and down over its whole height.
  const scrolled = async () => {
    const grid = W.activeWs().gridEl;
    await sleep(500);
    const range = Math.max(1, grid.scrollHeight - grid.clientHeight);
    const intervals = [];
    let mostPlaced = 0;
    let totalPlaced = 0;
    const began = performance.now();
    let last = await frame();
    placed = 0;
    for (;;) {
      const now = await frame();
      mostPlaced = Math.max(mostPlaced, placed);
      totalPlaced += placed;
      placed = 0;
      intervals.push(now - last);
      last = now;
      const t = now - began;
      if (t > ${SCROLL_MS}) break;
      grid.scrollTop = range * (0.5 - 0.5 * Math.cos(t / 700));
    }
    return { frames: intervals.length, range, p50: quantile(intervals, 0.5), p99: quantile(intervals, 0.99), mostPlaced, totalPlaced };
  };

  // The two sets of tiles in two workspaces, scrolled in turns: a round of each, three times, so
  // that a burst of the machine's other work falls on both alike. The browser views of the
  // workspace behind are hidden, as every view of a workspace behind is.
  const termsWs = W.activeWs();
  for (let i = 0; i < ${TILES}; i++) await G.openTerminal(project, { height: 700, focus: false });
  const browsersWs = await W.newWorkspace({ name: 'browsers' });
  const tiles = [];
  for (let i = 0; i < ${TILES}; i++) tiles.push(await B.openBrowser(project.path, { url: ${JSON.stringify(address)}, height: 700, focus: false, skipSave: true }));
  await wait(() => tiles.every((tile) => tile.browserLive && tile.browser.url && !tile.browser.loading), 'the pages');
  // A new tile's first paint (on a software renderer its web process compiles its shaders first)
  // is the cost of opening it, not of scrolling past it.
  await sleep(${SETTLE_MS});
  const floors = [];
  const ours = [];
  for (let round = 0; round < ${ROUNDS}; round++) {
    await W.activateWorkspace(termsWs);
    floors.push(await scrolled());
    await W.activateWorkspace(browsersWs);
    await sleep(1000);
    ours.push(await scrolled());
  }
  const live = tiles.filter((tile) => tile.browserLive).length;
  report({ done: { floors, ours, live, userAgent: navigator.userAgent } });
}`;

function once() {
  const root = mkdtempSync(path.join(tmpdir(), 'corvanta-bench-browser-'));
  const runtime = path.join(root, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  const appdata = path.join(root, 'appdata', 'Corvanta');
  mkdirSync(appdata, { recursive: true, mode: 0o700 });
  writeFileSync(path.join(appdata, 'corvanta-settings.json'), JSON.stringify({ root: tmpdir(), shell: 'bash' }));
  return runPageScript(dashboard, { root, runtime, pageScript, timeoutMs: 180000 });
}

const loadBefore = loadavg()[0];
let result;
try {
  result = await once();
} finally {
  server.close();
}
const ms = (value) => `${value.toFixed(1)} ms`;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const summary = (rounds) => ({
  p50: median(rounds.map((round) => round.p50)),
  p99: median(rounds.map((round) => round.p99)),
  frames: rounds.reduce((sum, round) => sum + round.frames, 0),
});
const ours = summary(result.ours);
const floor = summary(result.floors);
const mostPlaced = Math.max(...result.ours.map((round) => round.mostPlaced));
const perFrame = result.ours.reduce((sum, round) => sum + round.totalPlaced, 0) / Math.max(1, ours.frames);
console.log(`machine: ${cpus().length} x ${cpus()[0].model}, load average ${loadBefore.toFixed(1)} before and ${loadavg()[0].toFixed(1)} after`);
console.log(`grid scrolled ${SCROLL_MS} ms over ${result.ours[0].range} px, ${ROUNDS} rounds each, medians of the rounds:`);
console.log(`  ${result.live} live browser tiles: frame interval p50 ${ms(ours.p50)}, p99 ${ms(ours.p99)} over ${ours.frames} frames`);
console.log(`  floor (${TILES} terminal tiles, same scroll): p50 ${ms(floor.p50)}, p99 ${ms(floor.p99)} over ${floor.frames} frames`);
console.log(`  rounds, p99 browser / terminal: ${result.ours.map((round, i) => `${round.p99}/${result.floors[i].p99}`).join(', ')}`);
console.log(`  browser_place: at most ${mostPlaced} in a frame (target ${TILES}), ${perFrame.toFixed(2)} a frame on average`);
console.log(`  ratio p99 ${(ours.p99 / Math.max(0.1, floor.p99)).toFixed(2)} (target 1.25)`);
