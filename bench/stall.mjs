// An agent's cheap tool call (corvanta_list through the tool server, the bridge and the page) on
// an idle dashboard, then while eight terminals flood and four slow git runs are always in
// flight, in the same run: the idle figures are the floor, the p99 ratio is the result.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir, cpus } from 'node:os';
import path from 'node:path';
import { lineChild, now, percentile } from './line-child.mjs';
import { fileURLToPath } from 'node:url';

const [corvanta] = process.argv.slice(2);
const calls = Number(process.env.BENCH_CALLS || 500);
const TERMINALS = 8;
const SLOW_GITS = 4;
const GIT_SECONDS = 2;
// Each terminal prints about 1.2 MB, rests, and prints again.
const FLOOD_PAUSE = 0.2;
// A run never takes longer than this, however slow the calls become.
const MEASURE_MS = 30000;

const root = mkdtempSync(path.join(tmpdir(), 'corvanta-bench-stall-'));
const runtime = path.join(root, 'runtime');
mkdirSync(runtime, { mode: 0o700 });
const repo = path.join(root, 'repo');
mkdirSync(repo);
const git = (...args) => execFileSync('git', ['-c', 'user.name=b', '-c', 'user.email=b@b.invalid', ...args], { cwd: repo });
git('init', '-q', '-b', 'main');
writeFileSync(path.join(repo, 'a.txt'), 'a\n');
git('add', 'a.txt');
git('commit', '-q', '-m', 'first');
const flood = path.join(root, 'flood.txt');
writeFileSync(flood, Array.from({ length: 20000 }, (_, i) => `${i} the quick brown fox jumps over the lazy dog 0123456789`).join('\n'));

const support = fileURLToPath(new URL('../tests/support/', import.meta.url));
const env = {
  ...process.env, HOME: root, APPDATA: path.join(root, 'appdata'), XDG_RUNTIME_DIR: runtime, CORVANTA_LOG: 'info',
  PATH: `${path.join(support, 'git-logging')}:${process.env.PATH}`,
  CORVANTA_REAL_GIT: execFileSync('sh', ['-c', 'command -v git']).toString().trim(),
  CORVANTA_GIT_LOG: path.join(root, 'git-runs.log'), CORVANTA_GIT_DELAY: String(GIT_SECONDS),
};

mkdirSync(path.join(root, 'appdata', 'Corvanta'), { recursive: true, mode: 0o700 });
writeFileSync(path.join(root, 'appdata', 'Corvanta', 'corvanta-settings.json'), JSON.stringify({ root, shell: 'bash' }));

// The page starts the load when it hears the first corvanta_projects request: real tiles of the
// grid, so their views draw and hold their ptys as users see them.
const script = path.join(root, 'page-bench.js');
writeFileSync(script, `(async () => {
  const report = (value) => console.log('BENCH-REPORT ' + JSON.stringify(value));
  const c = window.corvanta;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const tiles = () => [...document.querySelectorAll('.ws-grid.active > .tile')].filter((tile) => tile.dataset.session);
  let loaded = false;
  c.onBridgeRequest(async (request) => {
    if (loaded || !request || request.cmd !== 'projects') return;
    loaded = true;
    try {
      const row = [...document.querySelectorAll('#projectList .proj')]
        .find((entry) => entry.querySelector('.proj-name').textContent === 'repo');
      for (let i = 0; i < ${TERMINALS}; i++) row.click();
      for (let i = 0; i < 300 && tiles().length < ${TERMINALS}; i++) await sleep(100);
      await sleep(1500);
      const slow = () => c.gitStatus([${JSON.stringify(repo)}], true).then(slow, slow);
      for (let i = 0; i < ${SLOW_GITS}; i++) slow();
      // Reported before the flood starts: once it runs, the page is slow to say anything.
      report({ loaded: tiles().length });
      for (const tile of tiles()) c.writeTerminal(tile.dataset.session, 'while :; do cat ${flood}; sleep ${FLOOD_PAUSE}; done\\r');
    } catch (error) {
      report({ failed: String(error) });
    }
  });
  report({ ready: true });
})();`);

const dashboard = spawn(corvanta, [], { env: { ...env, CORVANTA_TEST_PAGE_SCRIPT: script }, stdio: ['ignore', 'pipe', 'pipe'] });
let said = '';
const heard = (pattern) => new Promise((resolve, reject) => {
  const give = setTimeout(() => { clearInterval(timer); reject(new Error(`never heard ${pattern}:\n${said.slice(-2000)}`)); }, 60000);
  const timer = setInterval(() => {
    if (!pattern.test(said)) return;
    clearInterval(timer);
    clearTimeout(give);
    resolve();
  }, 20);
});
dashboard.stdout.on('data', (chunk) => { said += chunk; });
dashboard.stderr.on('data', (chunk) => { said += chunk; });
await heard(/BENCH-REPORT \{"ready":true\}/);
await heard(/bridge listening on /);

const tool = lineChild(corvanta, ['--mcp-stdio'], env);
const call = (i, name = 'corvanta_list') =>
  JSON.stringify({ jsonrpc: '2.0', id: i, method: 'tools/call', params: { name, arguments: {} } });
const measure = async () => {
  const samples = [];
  const began = now();
  for (let i = 0; i < calls && now() - began < MEASURE_MS; i++) {
    const started = now();
    await tool.ask(call(i));
    samples.push(now() - started);
  }
  return samples;
};
for (let i = 0; i < 50; i++) await tool.ask(call(i));
const idle = await measure();
await tool.ask(call(0, 'corvanta_projects'));
await heard(/BENCH-REPORT \{"loaded":/);
await new Promise((resolve) => setTimeout(resolve, 1000));
const loaded = await measure();
tool.child.stdin.end();
dashboard.kill('SIGTERM');
await new Promise((resolve) => dashboard.on('exit', resolve));
rmSync(root, { recursive: true, force: true });

const ms = (value) => `${value.toFixed(2)} ms`;
const figures = (samples) => `p50 ${ms(percentile(samples, 0.5))}, p99 ${ms(percentile(samples, 0.99))}`;
const ratio = (p) => (percentile(loaded, p) / percentile(idle, p)).toFixed(2);
console.log(`machine: ${cpus().length} x ${cpus()[0].model}`);
console.log(`corvanta_list, idle dashboard (floor), ${idle.length} calls: ${figures(idle)} (target p50 < 2 ms, p99 < 10 ms)`);
console.log(`corvanta_list, ${TERMINALS} terminals flooding and ${SLOW_GITS} slow git runs, ${loaded.length} calls: ${figures(loaded)} (target p99 < 25 ms)`);
console.log(`ratio loaded / idle: p50 ${ratio(0.5)}, p99 ${ratio(0.99)}`);
