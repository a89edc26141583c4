// Drawing speed of terminal views in the real window: eight visible views fed the same output
// each, beside eight bare xterm.js terminals in a frame of the same webview, measured in the same
// run; the same output delivered to the page undrawn beside a bare WebKitGTK window handed it by
// script evaluation (bench_deliver_floor); and the keystroke-to-echo latency of one terminal of
// ten while seven others stream, both with keys handed to the view and with real X key presses.
//
// Our views are measured twice: fed directly from the page (the view and its flow control alone)
// and fed by real terminals (term_create running bash, which prints a file with cat, so the output
// comes through the pty, the host and its events). Echo is measured on real terminals: the key is
// handed to the view as the user's input (term.input), travels term_input, the pty and bash, and
// counts as echoed when its output has been parsed and the next frame begins.
import { execFile, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir, cpus, totalmem, loadavg } from 'node:os';
import path from 'node:path';
import { logLinesSource } from './log-lines.mjs';
import { runPageScript } from './page-run.mjs';
import { bareFrameSource } from './bare-frame.mjs';

const [dashboard, floorArg] = process.argv.slice(2);
if (!dashboard) throw new Error('usage: node bench/render.mjs <corvanta executable> [bench_deliver_floor]');
const deliverFloor = floorArg || path.join(path.dirname(dashboard), '..', 'bench', 'bench_deliver_floor');
const MEGABYTES = Number(process.env.BENCH_RENDER_MB || 20);
const VIEWS = 8;
const ROUNDS = Number(process.env.BENCH_RUNS || 2);
const KEYSTROKES = 60;
const ECHO_TILES = 10;
const ECHO_STREAMS = 7;

// The output every view draws, the same text in node and in the page.
const generatorSource = logLinesSource('\r\n');
const generate = eval(generatorSource);

const pageScript = (file) => `async (report) => {
  // The view and the theme as the page's entry module loaded them.
  const shared = (name) => import(new URL('shared/' + name + '.js', location.href).href);
  const S = { ...(await shared('term-view')), ...(await shared('theme')) };
  S.themeReady = S.startTheme();
  const c = window.corvanta;
  const VIEWS = ${VIEWS};
  const ROUNDS = ${ROUNDS};
  const KEYSTROKES = ${KEYSTROKES};
  const ECHO_TILES = ${ECHO_TILES};
  const ECHO_STREAMS = ${ECHO_STREAMS};
  const FILE = ${JSON.stringify(file)};
  const END = 'BENCH_END';
  const CHUNK = 65536;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const p99 = (values) => values.slice().sort((a, b) => a - b)[Math.max(0, Math.ceil(values.length * 0.99) - 1)];
  const wall = () => performance.timeOrigin + performance.now();
  const data = (${generatorSource})(${MEGABYTES * 1024 * 1024});
  const chunks = [];
  for (let at = 0; at < data.length; at += CHUNK) chunks.push(data.slice(at, at + CHUNK));

  // Cells of one size in two rows over the whole page, for either kind of terminal.
  const gridOf = (count) => 'position:fixed;inset:0;z-index:9999;display:grid;grid-template-columns:repeat(' +
    Math.ceil(count / 2) + ',1fr);grid-template-rows:repeat(2,1fr);gap:4px;padding:4px;background:#000;';
  const cellsIn = (documentOf, container, count = VIEWS) => {
    container.style.cssText = gridOf(count);
    const cells = [];
    for (let i = 0; i < count; i++) {
      const cell = documentOf.createElement('div');
      cell.style.cssText = 'position:relative;min-width:0;min-height:0;overflow:hidden;';
      container.append(cell);
      cells.push(cell);
    }
    return cells;
  };
  const mono = getComputedStyle(document.documentElement).getPropertyValue('--mono').replace(/\\s+/g, ' ').trim() || 'monospace';

  // Feeds every terminal the chunks in turns, as the host's events would arrive; resolves when
  // all of it has been parsed and a frame has begun.
  const feedAll = async (writers) => {
    let left = writers.length;
    let finished;
    const all = new Promise((resolve) => { finished = resolve; });
    const started = performance.now();
    for (let i = 0; i < chunks.length; i++) {
      for (const write of writers) {
        if (i === chunks.length - 1) write(chunks[i], () => { if (--left === 0) finished(); });
        else write(chunks[i]);
      }
    }
    await all;
    await frame();
    return performance.now() - started;
  };

  const bare = async ([cols, rows]) => {
    // An empty frame of the same origin, given only the library and its style sheet.
    const w = await (${bareFrameSource})('position:fixed;inset:0;width:100%;height:100%;border:0;z-index:9999;', 'margin:0;height:100vh;background:#000;');
    const holder = w.document.createElement('div');
    holder.id = 'g';
    w.document.body.append(holder);
    const cells = cellsIn(w.document, w.document.getElementById('g'));
    const terms = cells.map((cell) => {
      const term = new w.Terminal({ fontFamily: mono, fontSize: 13, scrollback: 5000, cols, rows });
      term.open(cell);
      return term;
    });
    await frame();
    const size = [terms[0].cols, terms[0].rows];
    const ms = await feedAll(terms.map((term) => (chunk, done) => term.write(chunk, done)));
    for (const term of terms) term.dispose();
    w.frameElement.remove();
    return { ms, size };
  };

  const ourViews = async (count = VIEWS) => {
    const grid = document.createElement('div');
    document.body.append(grid);
    const views = cellsIn(document, grid, count).map((cell) => {
      const view = S.createTermView(cell, 13);
      return view;
    });
    // Fitted to the same cells the bare terminals fill, so both draw the same grid of cells.
    await frame();
    for (const view of views) view.fit.fit();
    await frame();
    return { grid, views, size: [views[0].term.cols, views[0].term.rows],
      close: () => { for (const view of views) view.term.dispose(); grid.remove(); } };
  };

  const direct = async () => {
    const set = await ourViews();
    const ms = await feedAll(set.views.map((view) => view.write));
    set.close();
    return { ms, size: set.size };
  };

  // Real terminals for the views: bash on a pty each, its output written into the view. Listening
  // starts before the first session does, so that no prompt is lost.
  const sessions = async (views, onData) => {
    const ids = [];
    const byId = new Map();
    const early = [];
    const off = c.onTermData(({ id, data }) => {
      const index = byId.get(id);
      if (index !== undefined) onData(index, data);
      else early.push({ id, data });
    });
    await sleep(100);
    for (const view of views) {
      const created = await c.createTerminal('', view.term.cols, view.term.rows);
      byId.set(created.id, ids.length);
      ids.push(created.id);
    }
    for (const { id, data } of early.splice(0)) if (byId.has(id)) onData(byId.get(id), data);
    return { ids, close: async () => { off(); for (const id of ids) await c.killTerminal(id).catch(() => false); } };
  };

  // Waits until each terminal printed its prompt and went quiet.
  const quiet = async (seen, ms = 400) => {
    for (const started = performance.now(); performance.now() - started < 30000;) {
      const last = Math.max(...seen.map((entry) => entry.at));
      if (seen.every((entry) => entry.at > 0) && performance.now() - last > ms) return;
      await sleep(50);
    }
    throw new Error('the shells printed no prompt');
  };

  const catCommand = 'cat ' + FILE + "; printf '\\\\n%s_%s\\\\n' BENCH END\\r";

  const real = async (draw) => {
    const set = await ourViews();
    const seen = set.views.map(() => ({ at: 0, tail: '', done: false }));
    let left = VIEWS;
    let finished;
    const all = new Promise((resolve) => { finished = resolve; });
    let counted = 0;
    let events = 0;
    const run = await sessions(set.views, (index, data) => {
      const entry = seen[index];
      entry.at = performance.now();
      counted += data.length;
      events++;
      const found = !entry.done && (entry.tail + data).includes(END);
      entry.tail = data.slice(-END.length);
      if (found) entry.done = true;
      const end = () => { if (--left === 0) finished(); };
      if (draw) set.views[index].write(data, found ? end : undefined);
      else if (found) end();
    });
    await quiet(seen);
    counted = 0;
    events = 0;
    const started = performance.now();
    for (const id of run.ids) c.writeTerminal(id, catCommand);
    await all;
    await frame();
    const ms = performance.now() - started;
    await run.close();
    set.close();
    return { ms, size: set.size, chars: counted, events };
  };

  // Keystroke to echo in view 0 of ten while seven others stream (or, for the floor, while none
  // does). press(term, i) makes key i happen: handed to the view as the user's input, or asked of the
  // benchmark's driver as a real X key press; the echo counts once parsed and the next frame began.
  const echo = async (loaded, press) => {
    const set = await ourViews(ECHO_TILES);
    const seen = set.views.map(() => ({ at: 0 }));
    let waiting = null;
    let streamsDone = 0;
    const samples = [];
    const drawnAt = [];
    const run = await sessions(set.views, (index, data) => {
      seen[index].at = performance.now();
      if (index === 0 && waiting) {
        const started = waiting;
        waiting = null;
        set.views[0].write(data, () => requestAnimationFrame(() => {
          samples.push(performance.now() - started.at);
          drawnAt.push({ key: started.key, at: wall() });
        }));
        return;
      }
      // Counted once drawn: the host may have handed everything over long before.
      set.views[index].write(data, index !== 0 && data.includes(END) ? () => { streamsDone++; } : undefined);
    });
    await quiet(seen);
    if (loaded) {
      for (const id of run.ids.slice(1, 1 + ECHO_STREAMS)) c.writeTerminal(id, catCommand);
      await sleep(500);
    }
    const echoTerm = set.views[0].term;
    echoTerm.onData((keys) => c.writeTerminal(run.ids[0], keys));
    echoTerm.focus();
    const keydowns = [];
    const onKey = (event) => { if (event.key === 'x') keydowns.push(performance.timeOrigin + event.timeStamp); };
    window.addEventListener('keydown', onKey, true);
    for (let i = 0; i < KEYSTROKES; i++) {
      waiting = { at: performance.now(), key: i };
      press(echoTerm, i);
      for (let t = 0; t < 100 && waiting; t++) await sleep(10);
      await sleep(80);
    }
    window.removeEventListener('keydown', onKey, true);
    const endedEarly = streamsDone;
    const backlogAtEnd = set.views.slice(1).reduce((sum, view) => sum + view.backlog(), 0);
    await run.close();
    set.close();
    return { median: median(samples), p99: p99(samples), max: Math.max(...samples), samples: samples.length,
      endedEarly, backlogAtEnd, drawnAt, keydowns };
  };
  const handed = (term) => term.input('x', true);
  const xPress = (term, key) => report({ xkey: key });

  await c.setSettings({ shell: 'bash' });
  await S.themeReady;
  const probe = await ourViews();
  const size = probe.size;
  probe.close();
  const rounds = [];
  for (let round = 0; round < ROUNDS; round++) {
    const result = {};
    report({ phase: 'bare' });
    result.bare = await bare(size);
    report({ phase: 'direct' });
    await sleep(300);
    result.direct = await direct();
    await sleep(300);
    report({ phase: 'real' });
    result.real = await real(true);
    await sleep(300);
    report({ phase: 'delivery' });
    result.delivery = await real(false);
    await sleep(300);
    rounds.push(result);
    report({ round: result });
  }
  report({ phase: 'echo' });
  const echoIdle = await echo(false, handed);
  await sleep(300);
  const echoLoaded = await echo(true, handed);
  await sleep(300);
  report({ phase: 'xecho' });
  const echoX = await echo(true, xPress);
  report({ done: { rounds, echoIdle, echoLoaded, echoX, chars: data.length, userAgent: navigator.userAgent } });
}`;

// A real key press through XTest into whatever holds the X focus: the pointer is put over the
// window first, as nothing else (no window manager) gives it the focus.
const pressedAt = [];
const pressKey = (key) => {
  pressedAt[key] = performance.timeOrigin + performance.now();
  execFile('xdotool', ['mousemove', '300', '200', 'key', 'x'], (error) => {
    if (error) console.error(`xdotool failed: ${error.message}`);
  });
};

function run() {
  const root = mkdtempSync(path.join(tmpdir(), 'corvanta-bench-render-'));
  const runtime = path.join(root, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  const file = path.join(root, 'output.txt');
  writeFileSync(file, generate(MEGABYTES * 1024 * 1024));
  return runPageScript(dashboard, {
    root, runtime, pageScript: pageScript(file), timeoutMs: 20 * 60 * 1000,
    onReport: (value) => {
      if (value.phase && process.env.BENCH_VERBOSE) console.error(`phase: ${value.phase}`);
      if (value.xkey !== undefined) pressKey(value.xkey);
      if (value.round) console.error(`round: ${JSON.stringify(value.round)}`);
    },
  });
}

const webkitVersion = () => {
  try {
    return execFileSync('pkg-config', ['--modversion', 'webkit2gtk-4.1']).toString().trim();
  } catch {
    return 'unknown';
  }
};

// The same bytes handed to a bare WebKitGTK page by script evaluation (one per chunk, or one per
// turn carrying every view's chunk) and by one function call per turn with the chunks as its
// arguments; the cheapest is the delivery floor.
const floorRuns = () => {
  const root = mkdtempSync(path.join(tmpdir(), 'corvanta-bench-floor-'));
  const file = path.join(root, 'output.txt');
  writeFileSync(file, generate(MEGABYTES * 1024 * 1024));
  const runs = [];
  try {
    for (let round = 0; round < ROUNDS; round++) {
      for (const mode of ['chunk', 'turn', 'call']) {
        const text = execFileSync(deliverFloor, [file, String(VIEWS), mode], { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
        runs.push(JSON.parse(text.trim().split('\n').pop()));
      }
    }
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
  return runs;
};

const loadBefore = loadavg()[0];
const floors = floorRuns();
const result = await run();
const best = (key) => Math.min(...result.rounds.map((round) => round[key].ms));
const rate = (ms) => ((VIEWS * result.chars) / 1048576 / (ms / 1000)).toFixed(1);
const bare = best('bare');
const line = (label, key) => {
  const ms = best(key);
  return `${label}: ${(ms / 1000).toFixed(2)} s, ${rate(ms)} MB/s in all, ratio to the bare page ${(ms / bare).toFixed(2)}`;
};
const size = result.rounds[0];
console.log(`machine: ${cpus().length} x ${cpus()[0].model}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB, WebKitGTK ${webkitVersion()}, ` +
  `load average ${loadBefore.toFixed(1)} before and ${loadavg()[0].toFixed(1)} after`);
console.log(`${VIEWS} visible views of ${size.direct.size.join('x')} cells (bare: ${size.bare.size.join('x')}), ${MEGABYTES} MB each, best of ${ROUNDS}`);
console.log(`bare xterm.js page: ${(bare / 1000).toFixed(2)} s, ${rate(bare)} MB/s in all`);
console.log(line('our views fed directly', 'direct'));
console.log(line('our views fed by real terminals', 'real') + ' (target 1.30)');
console.log(line('real terminals, delivered to the page but not drawn', 'delivery'));
const floorOf = (mode) => Math.min(...floors.filter((entry) => entry.mode === mode).map((entry) => entry.ms));
const floor = Math.min(floorOf('chunk'), floorOf('turn'), floorOf('call'));
console.log(`delivery floor, a bare WebKitGTK page handed the same bytes by script evaluation: ` +
  `${(floorOf('chunk') / 1000).toFixed(2)} s one per chunk, ${(floorOf('turn') / 1000).toFixed(2)} s one per turn; ` +
  `as arguments of one call per turn: ${(floorOf('call') / 1000).toFixed(2)} s`);
console.log(`real terminals, delivered but not drawn, ratio to the delivery floor ${(best('delivery') / floor).toFixed(2)} (target 1.05); ` +
  `${Math.min(...result.rounds.map((round) => round.delivery.events))} deliveries`);
const echoLine = (label, echo, extra = '') =>
  `${label}: median ${echo.median.toFixed(1)} ms, p99 ${echo.p99.toFixed(1)} ms, max ${echo.max.toFixed(1)} ms (${echo.samples} keys${extra})`;
const streamNote = (echo) => (echo.endedEarly ? `; ${echo.endedEarly} streams were drawn to their end before the last key` : '') +
  `; ${(echo.backlogAtEnd / 1048576).toFixed(1)} MB still to draw after it`;
console.log(echoLine(`echo latency, ${ECHO_TILES} tiles, no other output`, result.echoIdle));
console.log(echoLine(`echo latency, ${ECHO_TILES} tiles while ${ECHO_STREAMS} stream`, result.echoLoaded, ', target median 30 ms, p99 100 ms') +
  streamNote(result.echoLoaded));
// Real key presses: from the moment xdotool was started (its own start-up included) and from the
// page's keydown, to the echo drawn.
const fromPress = [];
const fromKeydown = [];
for (const { key, at } of result.echoX.drawnAt) {
  if (pressedAt[key] !== undefined) fromPress.push(at - pressedAt[key]);
  if (result.echoX.keydowns[key] !== undefined) fromKeydown.push(at - result.echoX.keydowns[key]);
}
const sorted = (values) => values.slice().sort((a, b) => a - b);
const quantile = (values, q) => sorted(values)[Math.max(0, Math.ceil(values.length * q) - 1)];
const figures = (values) => values.length === 0 ? 'no echo seen'
  : `median ${quantile(values, 0.5).toFixed(1)} ms, p99 ${quantile(values, 0.99).toFixed(1)} ms (${values.length} keys)`;
console.log(`echo latency, real X key presses, ${ECHO_TILES} tiles while ${ECHO_STREAMS} stream: from the press ${figures(fromPress)}; ` +
  `from the page's keydown ${figures(fromKeydown)}` + streamNote(result.echoX));
