// A tile's Studio face: from the flip to a 5,000-line backlog drawn, the lines put into the host's
// output store through the real Studio link by a scripted plugin, beside the floor measured in the
// same window and run: a bare terminal view of the same size made in the same tile body and given
// the same text. The ratio is the result. A second floor, the bare view in a box of its own on the
// page, shows what drawing inside a tile costs by itself.
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir, cpus, loadavg } from 'node:os';
import path from 'node:path';
import { runPageScript } from './page-run.mjs';
import { FakeStudioPlugin, findLink } from '../tests/support/fake-studio-plugin.mjs';

const [dashboard] = process.argv.slice(2);
if (!dashboard) throw new Error('usage: node bench/studio_face.mjs <corvanta executable>');
const ROUNDS = Number(process.env.BENCH_ROUNDS || 7);
const LINES = 5000;
const BATCH = 500;
const TARGET = 1.5;

const root = mkdtempSync(path.join(tmpdir(), 'corvanta-bench-face-'));
const runtime = path.join(root, 'runtime');
mkdirSync(runtime, { mode: 0o700 });
const dev = path.join(root, 'dev');
const project = path.join(dev, 'car-steal');
mkdirSync(project, { recursive: true });
writeFileSync(path.join(project, 'default.project.json'), JSON.stringify({ name: 'Car Steal', tree: { $className: 'DataModel' } }));
const appdata = path.join(root, 'appdata', 'Corvanta');
mkdirSync(appdata, { recursive: true, mode: 0o700 });
writeFileSync(path.join(appdata, 'corvanta-settings.json'), JSON.stringify({
  root: dev, shell: 'bash', startup: '',
  workspaces: [{ id: 'ws1', name: 'Bench', root: dev, startup: '', terminals: [{ path: project, height: 700 }] }],
  activeWorkspace: 'ws1',
  studioLinks: { [project]: 'Car Steal' },
}));

// Output as Studio writes it: mostly prints, some warnings and errors, the last line a mark the
// drawn rows are searched for.
const KINDS = ['out', 'out', 'out', 'info', 'warn', 'out', 'err', 'out'];
const lines = Array.from({ length: LINES }, (_, i) => ({
  k: KINDS[i % KINDS.length],
  m: i === LINES - 1 ? 'FACE-END' : `ServerScriptService.Main:${i % 400} tick ${String(i).padStart(5, '0')} ${'x'.repeat(20 + (i % 50))}`,
}));

const pageScript = `async (report) => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const until = async (check, what, ms = 60000) => {
    const end = Date.now() + ms;
    for (;;) { const value = await check(); if (value) return value; if (Date.now() > end) throw new Error('timed out waiting for ' + what); await frame(); }
  };
  const page = (name) => import(new URL(name, location.href).href);
  await until(() => document.documentElement.dataset.ready === 'true', 'the page');
  const G = await page('dashboard/grid.js');
  const F = await page('dashboard/studio-face.js');
  const V = await page('shared/term-view.js');
  const S = await page('dashboard/state.js');
  await until(() => G.allTiles().length === 1 && G.allTiles()[0].id, 'the tile');
  const tile = G.allTiles()[0];
  report({ ready: true });
  await until(() => { const face = F.studioFaces().get('carsteal'); return face && face.lines >= ${LINES}; }, 'the output', 120000);
  const drawn = (host) => { const rows = host.querySelector('.xterm-rows'); return rows && rows.textContent.includes('FACE-END'); };
  const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

  // Ours: the click's work from a face never built, so the backlog is fetched, built and drawn.
  const flip = async () => {
    F.disposeFace(tile);
    await frame();
    const began = performance.now();
    F.flipTile(tile, 'studio');
    await until(() => tile.faceEl && drawn(tile.faceEl), 'the face drawn');
    const ms = performance.now() - began;
    F.flipTile(tile, 'term');
    return ms;
  };
  // The floor: the same text into a bare view of the face's size, over the same place or free.
  // Where the difference goes: the store's answer crossing to the page, and turning it into text.
  const fetches = [];
  const formats = [];
  let answer = null;
  let text = '';
  for (let i = 0; i < 3; i++) {
    let began = performance.now();
    answer = await window.corvanta.studioFace('carsteal');
    fetches.push(performance.now() - began);
    began = performance.now();
    text = '\\x1b[?25l' + F.faceText(answer.lines);
    formats.push(performance.now() - began);
  }
  const bare = async (box, inTile) => {
    const host = document.createElement('div');
    const origin = inTile ? tile.body.getBoundingClientRect() : { left: 0, top: 0 };
    Object.assign(host.style, { position: inTile ? 'absolute' : 'fixed', left: (box.left - origin.left) + 'px', top: (box.top - origin.top) + 'px',
      width: box.width + 'px', height: box.height + 'px', zIndex: 50 });
    (inTile ? tile.body : document.body).append(host);
    await frame();
    // From nothing, as the face starts: the view is made, fitted and given the text.
    const began = performance.now();
    const view = V.createTermView(host, S.settings().fontSize);
    view.fit.fit();
    view.write(text);
    await until(() => drawn(host), 'the bare view drawn');
    const ms = performance.now() - began;
    view.term.dispose();
    host.remove();
    return ms;
  };
  // One round of each as a warm-up, then turns, so that a burst of other work falls on both alike.
  await flip();
  F.flipTile(tile, 'studio');
  const box = tile.faceEl.querySelector('.tile-face-host').getBoundingClientRect();
  const size = [tile.faceTerm.cols, tile.faceTerm.rows];
  F.flipTile(tile, 'term');
  await bare(box, true);
  await bare(box, false);
  const ours = [];
  const floors = [];
  const free = [];
  for (let round = 0; round < ${ROUNDS}; round++) {
    ours.push(await flip());
    floors.push(await bare(box, true));
    free.push(await bare(box, false));
  }
  report({ done: { ours, floors, free, ourMedian: median(ours), floorMedian: median(floors), freeMedian: median(free), fetch: median(fetches), format: median(formats), chars: text.length, size, userAgent: navigator.userAgent } });
}`;

let plugin = null;
const feed = async () => {
  const port = await findLink({ token: readFileSync(path.join(appdata, 'studio-token'), 'utf8').trim() });
  if (!port) throw new Error('no Studio link answered');
  plugin = new FakeStudioPlugin({ port, token: readFileSync(path.join(appdata, 'studio-token'), 'utf8').trim() });
  await plugin.hello({ place: 'Car Steal', placeId: 0, gameId: 0, build: 'bench' });
  plugin.start();
  for (let at = 0; at < LINES; at += BATCH) await plugin.log(lines.slice(at, at + BATCH));
};

const loadBefore = loadavg()[0];
let result;
try {
  result = await runPageScript(dashboard, {
    root, runtime, pageScript, timeoutMs: 300000,
    onReport: (value) => {
      if (value.ready) feed().catch((error) => { console.error('the plugin could not feed the link', error); });
    },
  });
} finally {
  if (plugin) plugin.close();
}
const ms = (value) => `${value.toFixed(1)} ms`;
console.log(`machine: ${cpus().length} x ${cpus()[0].model}, load average ${loadBefore.toFixed(1)} before and ${loadavg()[0].toFixed(1)} after`);
console.log(`Studio face: ${LINES} lines (${result.chars} characters) in a ${result.size.join('x')} view, ${ROUNDS} rounds each, medians:`);
console.log(`  flip to drawn backlog: ${ms(result.ourMedian)} (rounds ${result.ours.map((v) => v.toFixed(0)).join(', ')})`);
console.log(`  floor (a bare terminal view made in the tile and given the same text): ${ms(result.floorMedian)} (rounds ${result.floors.map((v) => v.toFixed(0)).join(', ')})`);
console.log(`  bare view in a box of its own: ${ms(result.freeMedian)} (rounds ${result.free.map((v) => v.toFixed(0)).join(', ')}), ratio ${(result.ourMedian / Math.max(0.1, result.freeMedian)).toFixed(2)}`);
console.log(`  of ours: the store's answer reaching the page ${ms(result.fetch)}, made into text ${ms(result.format)}`);
console.log(`  ratio ${(result.ourMedian / Math.max(0.1, result.floorMedian)).toFixed(2)} (target ${TARGET})`);
