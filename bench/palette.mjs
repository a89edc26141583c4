// The command palette in the real window over 5,000 discovered projects: from a keystroke in its box
// to the ranked list laid out (the input handler, scoring, sorting, the rows' DOM, style and layout
// forced), beside the floor measured in the same page and run: the bare scoring loop over the same
// candidates (every project's name and group/name, every command) for the same query.
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir, cpus, loadavg } from 'node:os';
import path from 'node:path';
import { runPageScript } from './page-run.mjs';

const [dashboard] = process.argv.slice(2);
if (!dashboard) throw new Error('usage: node bench/palette.mjs <corvanta executable>');
const GROUPS = 50;
const PER_GROUP = 100;
const ROUNDS = Number(process.env.BENCH_RUNS || 10);
const WORDS = ['api', 'web', 'core', 'studio', 'tools', 'data', 'auth', 'game', 'docs', 'infra', 'mobile', 'sync'];
// What a user types, one keystroke at a time: each prefix is one measurement.
const TYPED = ['nt', 'stud', 'web-api', 'g12/core', 'tools 42', 'zzq'];

const pageScript = `async (report) => {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const wait = async (check, what, ms = 60000) => {
    const end = Date.now() + ms;
    while (Date.now() < end) { if (check()) return; await sleep(50); }
    throw new Error('timed out waiting for ' + what);
  };
  const page = (name) => import(new URL('dashboard/' + name + '.js', location.href).href);
  await wait(() => document.documentElement.dataset.ready === 'true', 'the page');
  const P = await page('projects');
  const Pal = await page('palette');
  const C = await page('commands');
  const count = () => Pal.discoveredProjects(P.sidebarDiscovery()).length;
  await wait(() => count() >= ${GROUPS * PER_GROUP}, 'the projects');
  // Means, not medians: single readings of a millisecond clock are mostly 0 or 1.
  const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;
  const p99 = (values) => values.slice().sort((a, b) => a - b)[Math.max(0, Math.ceil(values.length * 0.99) - 1)];

  // The floor's candidates: the same texts, lower-cased once, outside the timing.
  const texts = C.COMMAND_LIST.map((entry) => entry.label.toLowerCase());
  for (const p of Pal.discoveredProjects(P.sidebarDiscovery())) texts.push(String(p.name).toLowerCase(), (p.group + '/' + p.name).toLowerCase());
  let sink = 0;
  // The clock here ticks in whole milliseconds: the loop runs several times per reading.
  const FLOOR_REPEAT = 8;
  const floorOnce = (query) => {
    const began = performance.now();
    for (let r = 0; r < FLOOR_REPEAT; r++) for (let i = 0; i < texts.length; i++) sink += Pal.scoreLower(texts[i], query);
    return (performance.now() - began) / FLOOR_REPEAT;
  };

  Pal.openPalette();
  const input = document.getElementById('paletteInput');
  const list = document.getElementById('paletteList');
  await sleep(200);
  const ours = [];
  const floor = [];
  let shown = 0;
  const typed = ${JSON.stringify(TYPED)};
  for (let round = 0; round < ${ROUNDS}; round++) {
    for (const word of typed) {
      for (let at = 1; at <= word.length; at++) {
        const text = word.slice(0, at);
        const began = performance.now();
        input.value = text;
        input.dispatchEvent(new Event('input', { bubbles: true }));
        // Style and layout of the new rows, as the next paint needs them.
        sink += list.getBoundingClientRect().height + list.scrollHeight;
        ours.push(performance.now() - began);
        shown += Pal.paletteShown().length;
        floor.push(floorOnce(Pal.paletteQuery(text)));
        // A user's keystrokes are frames apart; so are these.
        await new Promise((resolve) => requestAnimationFrame(() => resolve()));
      }
      input.value = '';
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await new Promise((resolve) => requestAnimationFrame(() => resolve()));
    }
  }
  report({ done: { projects: count(), keystrokes: ours.length, ours: { mean: mean(ours), p99: p99(ours) },
    floor: { mean: mean(floor), p99: p99(floor) }, rows: shown / ours.length, sink: Number.isFinite(sink), userAgent: navigator.userAgent } });
}`;

function makeProjects(root) {
  for (let g = 0; g < GROUPS; g++) {
    const group = path.join(root, `g${g}`);
    for (let i = 0; i < PER_GROUP; i++) {
      const n = g * PER_GROUP + i;
      const name = `${WORDS[n % WORDS.length]}-${WORDS[(n * 7 + 3) % WORDS.length]}-${n}`;
      mkdirSync(path.join(group, name), { recursive: true });
      writeFileSync(path.join(group, name, 'package.json'), '{}\n');
    }
  }
}

function once() {
  const root = mkdtempSync(path.join(tmpdir(), 'corvanta-bench-palette-'));
  const runtime = path.join(root, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  const work = path.join(root, 'work');
  makeProjects(work);
  const appdata = path.join(root, 'appdata', 'Corvanta');
  mkdirSync(appdata, { recursive: true, mode: 0o700 });
  writeFileSync(path.join(appdata, 'corvanta-settings.json'), JSON.stringify({
    root: work, shell: 'bash', activeWorkspace: 'ws1', workspaces: [{ id: 'ws1', name: 'bench', root: work, terminals: [] }],
  }));
  return runPageScript(dashboard, { root, runtime, pageScript, timeoutMs: 180000 });
}

const loadBefore = loadavg()[0];
const result = await once();
const ms = (value) => `${value.toFixed(2)} ms`;
console.log(`machine: ${cpus().length} x ${cpus()[0].model}, load average ${loadBefore.toFixed(1)} before and ${loadavg()[0].toFixed(1)} after`);
console.log(`palette over ${result.projects} projects, ${result.keystrokes} keystrokes, ${result.rows.toFixed(0)} rows shown on average:`);
console.log(`  keystroke to laid-out list: mean ${ms(result.ours.mean)}, p99 ${ms(result.ours.p99)}`);
console.log(`  floor (bare scoring loop over the same candidates): mean ${ms(result.floor.mean)}, p99 ${ms(result.floor.p99)}`);
console.log(`  ratio ${(result.ours.mean / Math.max(0.01, result.floor.mean)).toFixed(2)} (target 2, and under 16 ms)`);
