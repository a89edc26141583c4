// Page → host → page calls through window.corvanta, beside a bare host → page → host script
// evaluation measured in the same run (the floor). The ratio is the result.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir, cpus } from 'node:os';
import path from 'node:path';

const [dashboard, floor] = process.argv.slice(2);
const calls = Number(process.env.BENCH_CALLS || 2000);

function pageRun() {
  const root = mkdtempSync(path.join(tmpdir(), 'corvanta-bench-'));
  const runtime = path.join(root, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  const script = path.join(root, 'bench.js');
  writeFileSync(script, `(async () => {
    const samples = [];
    for (let i = 0; i < 200; i++) await window.corvanta.backendInfo();
    const started = performance.now();
    for (let i = 0; i < ${calls}; i++) {
      const t = performance.now();
      await window.corvanta.getSettings();
      samples.push((performance.now() - t) * 1000);
    }
    const total = performance.now() - started;
    samples.sort((a, b) => a - b);
    const shellStarted = performance.now();
    for (let i = 0; i < ${calls}; i++) await window.__CORVANTA__.builtin('app_name');
    const shellTotal = performance.now() - shellStarted;
    console.log('BENCH ' + JSON.stringify({ medianUs: samples[samples.length >> 1], perSecond: ${calls} / (total / 1000),
      shellPerSecond: ${calls} / (shellTotal / 1000) }));
  })();`);
  return new Promise((resolve, reject) => {
    const child = spawn(dashboard, [], {
      env: { ...process.env, APPDATA: path.join(root, 'appdata'), XDG_RUNTIME_DIR: runtime,
             CORVANTA_TEST_PAGE_SCRIPT: script, CORVANTA_LOG: 'warn' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let text = '';
    const look = (chunk) => {
      text += chunk;
      const match = /BENCH (\{.*\})/.exec(text);
      if (match) { child.kill('SIGTERM'); resolve(JSON.parse(match[1])); }
    };
    child.stdout.on('data', look);
    child.stderr.on('data', look);
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`the dashboard ended (${code}) before reporting:\n${text}`)));
  });
}

const page = await pageRun();
const bare = JSON.parse(spawnSync(floor, [String(calls)], { encoding: 'utf8' }).stdout.trim());
console.log(`machine: ${cpus().length} x ${cpus()[0].model}`);
console.log(`page call (settings_get) through window.corvanta: ${page.perSecond.toFixed(0)}/s`);
console.log(`page call of a shell function (no router): ${page.shellPerSecond.toFixed(0)}/s`);
console.log(`host → page script evaluation in a bare window (other direction, for reference): ${bare.perSecond.toFixed(0)}/s`);
// The floor is the same page making the same kind of call, timed the same way, with only the
// router left out; the page's clock is coarse (about 1 ms), so the ratio is taken from the rates.
console.log(`ratio shell call / routed call: ${(page.shellPerSecond / page.perSecond).toFixed(2)} (target 1.50)`);
console.log(`ratio bare evaluation / routed call: ${(bare.perSecond / page.perSecond).toFixed(2)}`);
