// Popping a terminal tile out: from the click to its 256 KiB of history drawn in the new window,
// beside the floor measured in the same run and dashboard: a second window of the same page opened
// bare (no session to attach, nothing to replay) until it is drawn. The ratio is the result.
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir, cpus, loadavg } from 'node:os';
import path from 'node:path';
import { runPageScript } from './page-run.mjs';

const [dashboard] = process.argv.slice(2);
if (!dashboard) throw new Error('usage: node bench/popout.mjs <corvanta executable>');
const RUNS = Number(process.env.BENCH_RUNS || 5);
const BACKLOG = 256 * 1024;

const root = mkdtempSync(path.join(tmpdir(), 'corvanta-bench-popout-'));
const runtime = path.join(root, 'runtime');
mkdirSync(runtime, { mode: 0o700 });
const project = path.join(root, 'dev', 'alpha');
mkdirSync(project, { recursive: true });
writeFileSync(path.join(project, 'package.json'), '{"name":"alpha"}\n');
// Numbered lines to 256 KiB, the last one a mark the drawn rows are searched for.
const lines = [];
for (let i = 0, size = 0; size < BACKLOG - 32; i++) {
  const line = `line ${String(i).padStart(6, '0')} ${'x'.repeat(60)}`;
  lines.push(line);
  size += line.length + 1;
}
lines.push('BACKLOG-END');
const backlogFile = path.join(root, 'backlog.txt');
writeFileSync(backlogFile, `${lines.join('\n')}\n`);
const appdata = path.join(root, 'appdata', 'Corvanta');
mkdirSync(appdata, { recursive: true, mode: 0o700 });
writeFileSync(path.join(appdata, 'corvanta-settings.json'), JSON.stringify({
  root: path.join(root, 'dev'), shell: 'bash', startup: '',
  workspaces: [{ id: 'ws1', name: 'Bench', root: path.join(root, 'dev'), startup: '', terminals: [{ path: project }] }],
  activeWorkspace: 'ws1',
}));

const pageScript = `async (report) => {
  const c = window.corvanta;
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = async (check, what, ms = 60000) => {
    const end = Date.now() + ms;
    for (;;) { const value = await check(); if (value) return value; if (Date.now() > end) throw new Error('timed out waiting for ' + what); await frame(); }
  };

  if (location.pathname.endsWith('/popout.html')) {
    // Drawn: the page says it is ready, and the history's last line is in the drawn rows (a bare
    // window has none to wait for).
    const token = c.popoutToken;
    const info = await c.popoutInfo(token);
    await until(() => document.documentElement.dataset.ready === 'true', 'the popout page');
    if (info && info.sessionId) await until(() => { const rows = document.querySelector('.xterm-rows'); return rows && rows.textContent.includes('BACKLOG-END'); }, 'the history drawn');
    await frame();
    report({ drawn: Date.now(), token });
    // The dashboard hears this and goes on.
    await c.popoutRename(token, 'drawn');
    return;
  }

  await until(() => document.documentElement.dataset.ready === 'true', 'the page');
  const tile = await until(() => document.querySelector('.ws-grid.active > .tile[data-session]'), 'the terminal');
  const id = tile.dataset.session;
  const textOf = async () => ((await c.viewAsk(id, 'text', { lines: 5 })) || {}).text || '';
  await until(async () => /[#$] ?$/.test(await textOf()), 'the prompt');
  await c.writeTerminal(id, 'clear; cat ${backlogFile}\\r');
  await until(async () => /BACKLOG-END/.test(await textOf()), 'the history printed');
  await sleep(500);

  let drawnToken = null;
  c.onPopoutRenamed((event) => { if (event && event.title === 'drawn') drawnToken = event.token; });
  const closed = new Set();
  c.onPopoutClosed((event) => { if (event) closed.add(event.token); });
  const popButton = tile.querySelector('.tile-btn[title^="Pop out"]');
  const runs = ${RUNS};
  for (let run = 0; run < runs; run++) {
    drawnToken = null;
    report({ started: Date.now(), kind: 'floor' });
    const bare = await c.popoutOpen({ instId: 'bare', title: 'bare', bounds: { width: 900, height: 600 } });
    await until(() => drawnToken === bare.token, 'the bare window drawn');
    await c.popoutClose(bare.token);
    await until(() => closed.has(bare.token), 'the bare window closed');

    drawnToken = null;
    report({ started: Date.now(), kind: 'pop' });
    popButton.click();
    await until(() => drawnToken !== null, 'the popped tile drawn');
    const token = drawnToken;
    // Back into the grid, its view attached again, before the next round.
    tile.querySelector('.pop-note button').click();
    await until(() => closed.has(token) && !tile.classList.contains('popped'), 'the tile docked');
    await until(async () => /BACKLOG-END|[#$] ?$/.test(await textOf()), 'the tile attached again');
    await sleep(300);
  }
  report({ done: true });
}`;

const times = { floor: [], pop: [] };
let started = null;
await runPageScript(dashboard, {
  root, runtime, pageScript, timeoutMs: 240000,
  onReport: (value) => {
    if (value.started) started = value;
    if (value.drawn && started) {
      times[started.kind].push(value.drawn - started.started);
      started = null;
    }
  },
});

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const floor = median(times.floor);
const ours = median(times.pop);
console.log(`popout: ${cpus().length} cores, load ${loadavg()[0].toFixed(1)}; ${RUNS} rounds`);
console.log(`  bare second window drawn      median ${floor} ms (${times.floor.join(', ')})`);
console.log(`  popped tile, 256 KiB drawn    median ${ours} ms (${times.pop.join(', ')})`);
console.log(`  ratio ${(ours / floor).toFixed(2)} (target ≤ 1.5)`);
