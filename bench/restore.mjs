// Restoring a saved workspace of 9 and of 16 terminal tiles at start: time from the workspace
// being shown to its first tile drawn and to every prompt drawn, and the longest main-thread stall
// meanwhile (the longest gap between animation frames; WebKit has no long-task observer). Beside
// them, in the same window and run, the floor: as many bare xterm.js terminals created in one frame
// of an empty page of the same origin, each handed a prompt. Then the page time to open one more
// view while the restored ones live, beside one bare terminal opened in the empty page.
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir, cpus, loadavg } from 'node:os';
import path from 'node:path';
import { runPageScript } from './page-run.mjs';
import { bareFrameSource } from './bare-frame.mjs';

const [dashboard] = process.argv.slice(2);
if (!dashboard) throw new Error('usage: node bench/restore.mjs <corvanta executable>');
const RUNS = Number(process.env.BENCH_RUNS || 2);
const SIZES = (process.env.BENCH_SIZES || '9,16').split(',').map(Number);

const pageScript = (count) => `async (report) => {
  const COUNT = ${count};
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // Every gap between two frames, from now on.
  const gaps = [];
  let last = performance.now();
  const tick = (at) => {
    gaps.push({ at, gap: at - last });
    last = at;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const stallAfter = (from, to) => gaps.filter((entry) => entry.at > from && entry.at - entry.gap < to)
    .reduce((most, entry) => Math.max(most, entry.gap), 0);

  // The prompt is drawn once the view's rows end a line in bash's prompt mark.
  const drawn = (tile) => {
    const rows = tile.querySelector('.xterm-rows');
    return Boolean(rows) && /[$#]/.test(rows.textContent);
  };
  const tiles = () => [...document.querySelectorAll('.ws-grid.active > .tile')];

  let shown = null;
  let first = null;
  let all = null;
  for (const began = performance.now(); performance.now() - began < 60000 && all === null;) {
    await frame();
    const now = performance.now();
    if (shown === null && document.querySelector('.ws-grid.active')) shown = now;
    if (shown === null) continue;
    const done = tiles().filter(drawn).length;
    if (first === null && done > 0) first = now;
    if (done >= COUNT) all = now;
  }
  if (all === null) throw new Error('the restored prompts never all drew: ' + tiles().filter(drawn).length + ' of ' + COUNT + ' in ' + tiles().length + ' tiles');
  await sleep(300);
  const ours = { first: first - shown, all: all - shown, stall: stallAfter(shown, all), tiles: tiles().length };

  // The floor: a frame of the same origin with only the library, COUNT terminals in one task.
  const box = document.querySelector('.ws-grid.active').getBoundingClientRect();
  const w = await (${bareFrameSource})('position:fixed;left:' + box.left + 'px;top:' + box.top + 'px;width:' + box.width + 'px;height:' +
    box.height + 'px;border:0;z-index:9999;background:#000;', 'margin:0;height:100vh;');
  const inner = w.document;
  const frameEl = w.frameElement;
  const columns = COUNT > 9 ? 4 : 3;
  const grid = inner.createElement('div');
  grid.style.cssText = 'display:grid;height:100vh;gap:8px;padding:8px;box-sizing:border-box;' +
    'grid-template-columns:repeat(' + columns + ',1fr);grid-template-rows:repeat(' + Math.ceil(COUNT / columns) + ',1fr);';
  inner.body.append(grid);
  const mono = getComputedStyle(document.documentElement).getPropertyValue('--mono').replace(/\\s+/g, ' ').trim() || 'monospace';
  const bareTerm = (cell) => {
    const term = new w.Terminal({ fontFamily: mono, fontSize: 13, scrollback: 5000 });
    term.open(cell);
    return term;
  };
  await frame();
  const floorStart = performance.now();
  let left = COUNT;
  let written;
  const allWritten = new Promise((resolve) => { written = resolve; });
  const bare = [];
  for (let i = 0; i < COUNT; i++) {
    const cell = inner.createElement('div');
    cell.style.cssText = 'min-width:0;min-height:0;overflow:hidden;';
    grid.append(cell);
    const term = bareTerm(cell);
    term.write('bash-5.2$ ', () => { if (--left === 0) written(); });
    bare.push(term);
  }
  await allWritten;
  await frame();
  const floorAll = performance.now() - floorStart;
  const floor = { all: floorAll, stall: stallAfter(floorStart, floorStart + floorAll) };

  // One more view while the restored ones live, and one more bare terminal beside the others.
  const shared = await import(new URL('shared/term-view.js', location.href).href);
  const host = document.createElement('div');
  host.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:300px;z-index:9998;';
  document.body.append(host);
  await frame();
  let began = performance.now();
  const view = shared.createTermView(host, 13);
  view.fit.fit();
  const openOurs = performance.now() - began;
  const floorCell = inner.createElement('div');
  floorCell.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:300px;';
  inner.body.append(floorCell);
  await frame();
  began = performance.now();
  bareTerm(floorCell);
  const openFloor = performance.now() - began;
  view.term.dispose();
  host.remove();
  for (const term of bare) term.dispose();
  frameEl.remove();
  report({ done: { ours, floor, open: { ours: openOurs, floor: openFloor }, userAgent: navigator.userAgent } });
}`;

function once(count) {
  const root = mkdtempSync(path.join(tmpdir(), 'corvanta-bench-restore-'));
  const runtime = path.join(root, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  const project = path.join(root, 'work', 'proj');
  mkdirSync(project, { recursive: true });
  writeFileSync(path.join(project, 'package.json'), '{}\n');
  const appdata = path.join(root, 'appdata', 'Corvanta');
  mkdirSync(appdata, { recursive: true, mode: 0o700 });
  const terminals = Array.from({ length: count }, () => ({ path: project, plain: true }));
  writeFileSync(path.join(appdata, 'corvanta-settings.json'), JSON.stringify({
    root: path.join(root, 'work'),
    shell: 'bash',
    activeWorkspace: 'ws1',
    workspaces: [{ id: 'ws1', name: 'bench', columns: count > 9 ? 4 : 3, tileHeight: 200, root: path.join(root, 'work'), terminals }],
  }));
  return runPageScript(dashboard, { root, runtime, pageScript: pageScript(count), timeoutMs: 120000 });
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(0)} ms`;
const loadBefore = loadavg()[0];
const lines = [];
for (const count of SIZES) {
  const results = [];
  for (let i = 0; i < RUNS; i++) results.push(await once(count));
  const pick = (get) => median(results.map(get));
  const first = pick((r) => r.ours.first);
  const all = pick((r) => r.ours.all);
  const stall = pick((r) => r.ours.stall);
  const floorAll = pick((r) => r.floor.all);
  const floorStall = pick((r) => r.floor.stall);
  const openOurs = pick((r) => r.open.ours);
  const openFloor = pick((r) => r.open.floor);
  lines.push(`${count} tiles, median of ${RUNS}:`);
  lines.push(`  first tile drawn ${ms(first)}, floor (${count} bare terminals in one frame, all drawn) ${ms(floorAll)}, ratio ${(first / floorAll).toFixed(2)} (target 300 ms)`);
  lines.push(`  all prompts drawn ${ms(all)}, floor ${ms(floorAll)}, ratio ${(all / floorAll).toFixed(2)} (target 1500 ms)`);
  lines.push(`  longest stall ${ms(stall)}, floor ${ms(floorStall)}, ratio ${(stall / Math.max(1, floorStall)).toFixed(2)} (target 100 ms)`);
  lines.push(`  one more view with ${count} live: ${openOurs.toFixed(1)} ms, bare terminal ${openFloor.toFixed(1)} ms, ratio ${(openOurs / Math.max(0.1, openFloor)).toFixed(2)} (target 50 ms)`);
}
console.log(`machine: ${cpus().length} x ${cpus()[0].model}, load average ${loadBefore.toFixed(1)} before and ${loadavg()[0].toFixed(1)} after`);
for (const line of lines) console.log(line);
