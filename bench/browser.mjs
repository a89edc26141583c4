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

  // Frame intervals while the grid goes up and down over its whole height.
  const scrolled = async () => {
    const grid = W.activeWs().gridEl;
    await sleep(500);
    const range = Math.max(1, grid.scrollHeight - grid.clientHeight);
    const intervals = [];
    const began = performance.now();
    let last = await frame();
    for (;;) {
      const now = await frame();
      intervals.push(now - last);
      last = now;
      const t = now - began;
      if (t > ${SCROLL_MS}) break;
      grid.scrollTop = range * (0.5 - 0.5 * Math.cos(t / 700));
    }
    return { frames: intervals.length, range, p50: quantile(intervals, 0.5), p99: quantile(intervals, 0.99) };
  };

  const terms = [];
  for (let i = 0; i < ${TILES}; i++) terms.push(await G.openTerminal(project, { height: 700, focus: false }));
  const floor = await scrolled();
  for (const tile of terms) await G.closeTile(tile);

  const tiles = [];
  for (let i = 0; i < ${TILES}; i++) tiles.push(await B.openBrowser(project.path, { url: ${JSON.stringify(address)}, height: 700, focus: false, skipSave: true }));
  await wait(() => tiles.every((tile) => tile.browserLive && tile.browser.url), 'the pages');
  const ours = await scrolled();
  report({ done: { floor, ours, live: tiles.filter((tile) => tile.browserLive).length, userAgent: navigator.userAgent } });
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
console.log(`machine: ${cpus().length} x ${cpus()[0].model}, load average ${loadBefore.toFixed(1)} before and ${loadavg()[0].toFixed(1)} after`);
console.log(`grid scrolled ${SCROLL_MS} ms over ${result.ours.range} px with ${result.live} live browser tiles:`);
console.log(`  frame interval: p50 ${ms(result.ours.p50)}, p99 ${ms(result.ours.p99)} over ${result.ours.frames} frames`);
console.log(`  floor (${TILES} terminal tiles, same scroll): p50 ${ms(result.floor.p50)}, p99 ${ms(result.floor.p99)} over ${result.floor.frames} frames`);
console.log(`  ratio p99 ${(result.ours.p99 / Math.max(0.1, result.floor.p99)).toFixed(2)} (target 1.25)`);
