// A flood in real tiles: cat of a large file in one tile and in four (bash on real ptys, the real
// dashboard), timed until the prompt after it is drawn in every tile, beside the same bytes fed to
// as many bare xterm.js terminals in a frame of the same webview and cat on a bare pty; the
// memory of all the dashboard's processes and an agent's list calls during the four-tile flood;
// the processor time of all of them once output stops (after the flood, and with sixteen quiet
// tiles), beside a bare WebKitGTK window idle for as long; and keystroke-to-echo in one of the
// sixteen tiles while seven others print the file.
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir, cpus, loadavg } from 'node:os';
import path from 'node:path';
import { lineChild, now, percentile } from './line-child.mjs';
import { busiest, largestPss, treeCores, treePss, treePssByName } from './proc-tree.mjs';
import { logLinesSource } from './log-lines.mjs';
import { bareFrameSource } from './bare-frame.mjs';

const [dashboard, bareWindow] = process.argv.slice(2);
if (!dashboard || !bareWindow) throw new Error('usage: node bench/flood.mjs <corvanta executable> <bench_minimal_window>');
const MEGABYTES = Number(process.env.BENCH_FLOOD_MB || 50);
const ROUNDS = Number(process.env.BENCH_RUNS || 2);
const QUIET_TILES = 16;
const ECHO_STREAMS = 7;
const ECHO_KEYS = 60;
const IDLE_MS = 5000;
// Output has stopped this long before an idle reading starts.
const SETTLE_MS = 5000;
const PSS_EVERY_MS = 200;

// The same text in node (the file cat prints) and in the page (fed to the bare terminals).
const generatorSource = logLinesSource('\n');

const root = mkdtempSync(path.join(tmpdir(), 'corvanta-bench-flood-'));
const runtime = path.join(root, 'runtime');
mkdirSync(runtime, { mode: 0o700 });
const project = path.join(root, 'dev', 'flood');
mkdirSync(project, { recursive: true });
writeFileSync(path.join(project, 'package.json'), '{"name":"flood"}\n');
const file = path.join(root, 'output.txt');
writeFileSync(file, eval(generatorSource)(MEGABYTES * 1024 * 1024));
mkdirSync(path.join(root, 'appdata', 'Corvanta'), { recursive: true, mode: 0o700 });
writeFileSync(path.join(root, 'appdata', 'Corvanta', 'corvanta-settings.json'),
  JSON.stringify({ root: path.join(root, 'dev'), shell: 'bash' }));
// A home of its own: the shells read no start-up files of the user's.
const env = { ...process.env, HOME: root, APPDATA: path.join(root, 'appdata'), XDG_RUNTIME_DIR: runtime, CORVANTA_LOG: 'info' };

const pageScript = `async (report, hold) => {
  const c = window.corvanta;
  const G = await import(new URL('dashboard/grid.js', location.href).href);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const wait = async (check, what, ms = 300000) => {
    for (const end = performance.now() + ms; performance.now() < end; await sleep(20)) if (check()) return;
    throw new Error('timed out waiting for ' + what);
  };
  const PROJECT = { path: ${JSON.stringify(project)}, name: 'flood' };
  const FILE = ${JSON.stringify(file)};
  const CHUNK = 65536;

  // The lines up to the cursor, as the terminal holds them now.
  const tail = (term, count) => {
    const buffer = term.buffer.active;
    const lines = [];
    for (let y = buffer.baseY + buffer.cursorY; y >= 0 && lines.length < count; y--) {
      const line = buffer.getLine(y);
      lines.unshift(line ? line.translateToString(true) : '');
    }
    return lines;
  };
  const prompted = (term) => /[$#] *$/.test(tail(term, 1)[0]);

  const open = async (count) => {
    const tiles = [];
    for (let i = 0; i < count; i++) tiles.push(await G.openTerminal(PROJECT, { plain: true, focus: false, skipRecent: true }));
    await wait(() => tiles.every((tile) => tile && tile.term && tile.id && prompted(tile.term)), 'the first prompts', 60000)
      .catch((error) => { throw new Error(error.message + ': ' + JSON.stringify(tiles.map((tile) => tile && [tile.id, tile.term ? tail(tile.term, 2) : null]))); });
    return tiles;
  };
  const close = async (tiles) => { for (const tile of tiles) await G.closeTile(tile); };

  // Until no tile has had output for \`ms\` (the page stamps each tile's latest output).
  const quiet = (tiles, ms) => wait(() => Date.now() - Math.max(...tiles.map((tile) => tile.outputAt || 0)) > ms,
    'quiet tiles', 60000);

  let floods = 0;
  const flood = async (tiles) => {
    const marker = 'FLOOD_END_' + (++floods);
    const command = 'cat ' + FILE + "; printf '\\\\n%s%s\\\\n' FLOOD_END_ " + floods + '\\r';
    const done = (term) => { const lines = tail(term, 3); return prompted(term) && lines.slice(0, -1).includes(marker); };
    const started = performance.now();
    for (const tile of tiles) c.writeTerminal(tile.id, command);
    await wait(() => tiles.every((tile) => done(tile.term)), 'the prompt after cat');
    await frame();
    return performance.now() - started;
  };

  // As many bare terminals as tiles, each over its tile's place and of its size, in an empty frame
  // of the same origin given only the library and its style sheet.
  const bare = async (places, data) => {
    const w = await (${bareFrameSource})('position:fixed;inset:0;width:100%;height:100%;border:0;z-index:9999;background:#000;', 'margin:0;height:100vh;background:#000;');
    const inner = w.document;
    const terms = places.map((place) => {
      const cell = inner.createElement('div');
      cell.style.cssText = 'position:absolute;overflow:hidden;left:' + place.left + 'px;top:' + place.top +
        'px;width:' + place.width + 'px;height:' + place.height + 'px;';
      inner.body.append(cell);
      const term = new w.Terminal({ fontFamily: place.font, fontSize: place.fontSize, scrollback: place.scrollback,
        cols: place.cols, rows: place.rows, convertEol: true });
      term.open(cell);
      return term;
    });
    await frame();
    // Fed as fast as each terminal parses, a megabyte ahead at most: xterm.js throws away what
    // it is given beyond 50 MB unparsed.
    const feed = (term) => new Promise((resolve) => {
      let at = 0;
      let writing = 0;
      const more = () => {
        while (writing < 16 && at < data.length) {
          const chunk = data.slice(at, at + CHUNK);
          at += CHUNK;
          writing++;
          term.write(chunk, () => {
            writing--;
            if (at >= data.length && writing === 0) resolve();
            else more();
          });
        }
      };
      more();
    });
    const started = performance.now();
    await Promise.all(terms.map(feed));
    await frame();
    const ms = performance.now() - started;
    for (const term of terms) term.dispose();
    w.frameElement.remove();
    return ms;
  };
  const placeOf = (tile) => {
    const box = tile.termHost.getBoundingClientRect();
    return { left: box.left, top: box.top, width: box.width, height: box.height, cols: tile.term.cols, rows: tile.term.rows,
      font: tile.term.options.fontFamily, fontSize: tile.term.options.fontSize, scrollback: tile.term.options.scrollback };
  };

  await wait(() => document.documentElement.dataset.ready === 'true', 'the page', 60000);
  await hold('start');
  const rounds = [];
  let places = {};
  for (let round = 0; round < ${ROUNDS}; round++) {
    const one = await open(1);
    places[1] = one.map(placeOf);
    const oneMs = await flood(one);
    await close(one);
    const four = await open(4);
    places[4] = four.map(placeOf);
    await sleep(500);
    report({ flooding: 4 });
    const fourMs = await flood(four);
    report({ flooded: 4 });
    await hold('after-flood');
    await close(four);
    rounds.push({ one: oneMs, four: fourMs, cells: [places[1][0].cols, places[1][0].rows, places[4][0].cols, places[4][0].rows] });
    report({ round: rounds[rounds.length - 1] });
  }

  // Typing into one tile while seven others print the file, as beside busy agents: from the key
  // handed to the view as the user's input to the first frame that shows its echo, the busy tiles
  // held by the host as their views fall behind.
  const echo = async (tiles, streams) => {
    const [typed, ...others] = tiles;
    const busy = others.slice(0, streams);
    const line = () => tail(typed.term, 1)[0];
    for (const tile of busy) c.writeTerminal(tile.id, 'cat ' + FILE + '\\r');
    await sleep(500);
    const samples = [];
    for (let i = 0; i < ${ECHO_KEYS}; i++) {
      const before = line();
      const started = performance.now();
      typed.term.input('x', true);
      while (line() === before) {
        await frame();
        if (performance.now() - started > 10000) throw new Error('no echo of key ' + i);
      }
      samples.push(performance.now() - started);
      await sleep(80);
    }
    for (const tile of busy) c.writeTerminal(tile.id, '\x03');
    c.writeTerminal(typed.id, '\x15');
    await quiet(tiles, 500);
    return samples;
  };

  const many = await open(${QUIET_TILES});
  await quiet(many, 500);
  report({ quiet: many.length });
  await hold('quiet');
  const echoSamples = { quiet: await echo(many, 0), busy: await echo(many, ${ECHO_STREAMS}) };
  await close(many);

  // The bare floors last, so that their text in the page's memory is not counted in the flood's.
  let data = (${generatorSource})(${MEGABYTES * 1024 * 1024});
  const bares = [];
  for (let round = 0; round < ${ROUNDS}; round++) {
    bares.push({ one: await bare(places[1], data), four: await bare(places[4], data) });
    await sleep(300);
  }
  data = null;
  report({ done: { rounds, bares, echo: echoSamples } });
}`;

// The page pauses at `hold(name)` until node has taken its readings and answers through the
// bridge (the page sees the request before the host answers it).
const script = path.join(root, 'page-bench.js');
writeFileSync(script, `(async () => {
  const report = (value) => console.log('BENCH-REPORT ' + JSON.stringify(value));
  const waiting = new Map();
  window.corvanta.onBridgeRequest((request) => {
    if (request && request.cmd === 'projects' && waiting.size > 0) {
      for (const resume of waiting.values()) resume();
      waiting.clear();
    }
  });
  const hold = (name) => new Promise((resolve) => { waiting.set(name, resolve); report({ holding: name }); });
  try { await (${pageScript})(report, hold); } catch (error) { report({ thrown: String(error) + ' ' + String(error && error.stack) }); }
})();`);

const ms = (value) => `${value.toFixed(2)} ms`;
const sleep = (delay) => new Promise((resolve) => setTimeout(resolve, delay));

// The floors outside the webview: cat on a bare pty (script(1) copies it to /dev/null), once and
// four at a time, and a bare WebKitGTK window's memory and idle processor time.
const barePty = async (count) => {
  const started = now();
  await Promise.all(Array.from({ length: count }, () => new Promise((resolve, reject) => {
    const child = spawn('script', ['-qfec', `cat ${file}`, '/dev/null'], { stdio: ['ignore', 'ignore', 'inherit'] });
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`script exited with ${code}`))));
  })));
  return now() - started;
};

const bareWindowFloor = async () => {
  const child = spawn(bareWindow, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let said = '';
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the bare window never loaded')), 60000);
    child.stderr.on('data', (chunk) => {
      said += chunk;
      if (said.includes('page loaded')) { clearTimeout(timer); resolve(); }
    });
  });
  await sleep(SETTLE_MS);
  const pss = treePss(child.pid);
  const cores = await treeCores(child.pid, IDLE_MS);
  child.kill('SIGTERM');
  await new Promise((resolve) => child.on('exit', resolve));
  return { pss, cores };
};

const loadBefore = loadavg()[0];
const ptyOne = Math.min(await barePty(1), await barePty(1));
const ptyFour = await barePty(4);
const windowFloor = await bareWindowFloor();

const app = spawn(dashboard, [], { env: { ...env, CORVANTA_TEST_PAGE_SCRIPT: script }, stdio: ['ignore', 'pipe', 'pipe'] });
const reports = [];
let said = '';
let failure = null;
const take = (chunk) => {
  said += chunk;
  for (;;) {
    const at = said.indexOf('BENCH-REPORT ');
    const end = at < 0 ? -1 : said.indexOf('\n', at);
    if (end < 0) return;
    const value = JSON.parse(said.slice(at + 'BENCH-REPORT '.length, end));
    said = said.slice(end + 1);
    if (value.thrown) failure = new Error(value.thrown);
    if (value.round || process.env.BENCH_VERBOSE) console.error(`page: ${JSON.stringify(value)}`);
    reports.push(value);
  }
};
app.stdout.on('data', take);
app.stderr.on('data', take);
let bridgeUp = false;
app.stderr.on('data', (chunk) => { if (/bridge listening on /.test(chunk)) bridgeUp = true; });
app.on('exit', (code, signal) => { failure = failure || new Error(`the dashboard ended (${code ?? signal}):\n${said.slice(-3000)}`); });
const heard = async (check, what, timeout = 600000) => {
  for (const end = Date.now() + timeout; Date.now() < end; await sleep(20)) {
    if (failure) throw failure;
    const found = reports.findIndex(check);
    if (found >= 0) return reports.splice(found, 1)[0];
  }
  throw new Error(`never heard ${what}:\n${said.slice(-2000)}`);
};

try {
  for (let i = 0; i < 3000 && !bridgeUp; i++) await sleep(20);
  if (!bridgeUp) throw new Error(`the bridge never listened:\n${said.slice(-2000)}`);
  const tool = lineChild(dashboard, ['--mcp-stdio'], env);
  let id = 0;
  const call = (name = 'corvanta_list') =>
    JSON.stringify({ jsonrpc: '2.0', id: ++id, method: 'tools/call', params: { name, arguments: {} } });
  const listed = async (until) => {
    const samples = [];
    while (!until()) {
      const started = now();
      await tool.ask(call());
      samples.push(now() - started);
    }
    return samples;
  };
  const resume = () => tool.ask(call('corvanta_projects'));
  await heard((value) => value.holding === 'start', 'the page');
  for (let i = 0; i < 30; i++) await tool.ask(call());
  let count = 0;
  const idleList = await listed(() => ++count > 200);
  await resume();

  const rounds = [];
  for (let round = 0; round < ROUNDS; round++) {
    await heard((value) => value.flooding, 'the four-tile flood');
    let flooding = true;
    let peak = treePss(app.pid);
    let peakByName = treePssByName(app.pid);
    const sampler = setInterval(() => {
      const byName = treePssByName(app.pid);
      const total = Array.from(byName.values()).reduce((sum, mib) => sum + mib, 0);
      if (total > peak) { peak = total; peakByName = byName; }
    }, PSS_EVERY_MS);
    const during = listed(() => !flooding);
    await heard((value) => value.flooded, 'the end of the four-tile flood');
    flooding = false;
    clearInterval(sampler);
    const list = await during;
    await heard((value) => value.holding === 'after-flood', 'the hold after the flood');
    await sleep(1000);
    const afterCores = await treeCores(app.pid, IDLE_MS);
    await resume();
    rounds.push({ peak, peakByName, list, afterCores });
  }
  await heard((value) => value.holding === 'quiet', 'the quiet tiles');
  await sleep(SETTLE_MS);
  const quietByName = treePssByName(app.pid);
  const quietPss = treePss(app.pid);
  const quietCores = await treeCores(app.pid, IDLE_MS);
  await resume();
  const { done } = await heard((value) => value.done, 'the bare terminals');
  tool.child.stdin.end();

  const best = (values) => Math.min(...values);
  const oneMs = best(done.rounds.map((r) => r.one));
  const fourMs = best(done.rounds.map((r) => r.four));
  const bareOne = best(done.bares.map((r) => r.one));
  const bareFour = best(done.bares.map((r) => r.four));
  const peakRound = rounds.reduce((a, b) => (b.peak > a.peak ? b : a));
  const peak = peakRound.peak;
  const list = rounds.flatMap((r) => r.list);
  const after = rounds.reduce((a, b) => (b.afterCores.cores < a.afterCores.cores ? b : a)).afterCores;
  const [c1, r1, c4, r4] = done.rounds[0].cells;
  const s = (value) => `${(value / 1000).toFixed(2)} s`;
  const ratio = (value, floor, target) => `ratio ${(value / floor).toFixed(2)}` + (target ? ` (target ${target})` : '');
  console.log(`machine: ${cpus().length} x ${cpus()[0].model}, load average ${loadBefore.toFixed(1)} before and ${loadavg()[0].toFixed(1)} after`);
  console.log(`cat of ${MEGABYTES} MB, best of ${ROUNDS}; one tile of ${c1}x${r1} cells, four of ${c4}x${r4}`);
  console.log(`cat on a bare pty: ${s(ptyOne)} once, ${s(ptyFour)} four at a time`);
  console.log(`1 tile: prompt after ${s(oneMs)}; bare xterm.js view ${s(bareOne)}, ${ratio(oneMs, bareOne, '<= 1.30')}; ` +
    `bare pty ${ratio(oneMs, ptyOne)}`);
  console.log(`4 tiles: prompt in all after ${s(fourMs)}; four bare xterm.js views ${s(bareFour)}, ${ratio(fourMs, bareFour, '<= 1.50')}; ` +
    `bare pty ${ratio(fourMs, ptyFour)}`);
  console.log(`peak PSS of all the dashboard's processes during the 4-tile flood: ${peak.toFixed(0)} MB (target < 500 MB); ` +
    `bare WebKitGTK window ${windowFloor.pss.toFixed(0)} MB, ${ratio(peak, windowFloor.pss)}; largest ${largestPss(peakRound.peakByName)}`);
  console.log(`corvanta_list during the 4-tile flood, ${list.length} calls: p50 ${ms(percentile(list, 0.5))}, ` +
    `p99 ${ms(percentile(list, 0.99))} (target < 50 ms); idle dashboard p99 ${ms(percentile(idleList, 0.99))}, ` +
    `${ratio(percentile(list, 0.99), percentile(idleList, 0.99))}`);
  console.log(`idle CPU of all processes ${IDLE_MS / 1000} s, from 1 s after the 4-tile flood: ${after.cores.toFixed(3)} cores (${busiest(after)}); ` +
    `bare WebKitGTK window ${windowFloor.cores.cores.toFixed(3)} cores`);
  console.log(`idle CPU of all processes ${IDLE_MS / 1000} s, ${QUIET_TILES} tiles quiet for ${SETTLE_MS / 1000} s: ` +
    `${quietCores.cores.toFixed(3)} cores (${busiest(quietCores)}; target < 0.05), PSS ${quietPss.toFixed(0)} MB (${largestPss(quietByName)}); ` +
    `bare WebKitGTK window ${windowFloor.cores.cores.toFixed(3)} cores, ${windowFloor.pss.toFixed(0)} MB, ` +
    `ratio ${(quietCores.cores / Math.max(windowFloor.cores.cores, 0.001)).toFixed(1)}`);
  const { quiet: echoQuiet, busy: echoBusy } = done.echo;
  console.log(`echo in 1 of ${QUIET_TILES} tiles while ${ECHO_STREAMS} print the file, ${echoBusy.length} keys: ` +
    `median ${ms(percentile(echoBusy, 0.5))}, p99 ${ms(percentile(echoBusy, 0.99))} (target median 30 ms, p99 100 ms); ` +
    `with no other output median ${ms(percentile(echoQuiet, 0.5))}, p99 ${ms(percentile(echoQuiet, 0.99))}`);
} finally {
  app.kill('SIGTERM');
  await new Promise((resolve) => (app.exitCode !== null || app.signalCode !== null ? resolve() : app.on("exit", resolve)));
  rmSync(root, { recursive: true, force: true });
}
