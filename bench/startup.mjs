// Start-to-page-loaded time and memory (PSS of the program and all its children) of the dashboard,
// beside a bare WebKitGTK window measured in the same run. The ratios are the result.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, mkdirSync } from 'node:fs';
import { tmpdir, cpus } from 'node:os';
import path from 'node:path';

const [dashboard, floor] = process.argv.slice(2);
const runs = Number(process.env.BENCH_RUNS || 5);

function descendants(pid) {
  const children = new Map();
  for (const name of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch { /* gone */ }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) || []));
  return all;
}

function pssKiB(pid) {
  let total = 0;
  for (const p of descendants(pid)) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
    } catch { /* gone */ }
  }
  return total;
}

function once(program) {
  return new Promise((resolve, reject) => {
    const root = mkdtempSync(path.join(tmpdir(), 'corvanta-bench-'));
    const runtime = path.join(root, 'runtime');
    mkdirSync(runtime, { mode: 0o700 });
    const started = process.hrtime.bigint();
    const child = spawn(program, [], {
      env: { ...process.env, APPDATA: path.join(root, 'appdata'), XDG_RUNTIME_DIR: runtime, CORVANTA_LOG: 'info' },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let text = '';
    child.stderr.on('data', (chunk) => {
      text += chunk;
      if (/page loaded/.test(text) && !child.measured) {
        child.measured = true;
        const ms = Number(process.hrtime.bigint() - started) / 1e6;
        setTimeout(() => {
          const pss = pssKiB(child.pid);
          child.kill('SIGTERM');
          child.on('exit', () => resolve({ ms, pss }));
        }, 1500);
      }
    });
    child.on('error', reject);
    setTimeout(() => { if (!child.measured) { child.kill('SIGKILL'); reject(new Error(`${program} never loaded`)); } }, 60000);
  });
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const results = { dashboard: [], floor: [] };
for (let i = 0; i < runs; i++) {
  results.floor.push(await once(floor));
  results.dashboard.push(await once(dashboard));
}
const summary = (list) => ({ ms: median(list.map((r) => r.ms)), pss: median(list.map((r) => r.pss)) });
const d = summary(results.dashboard);
const f = summary(results.floor);
console.log(`machine: ${cpus().length} x ${cpus()[0].model}`);
console.log(`start to page loaded: dashboard ${d.ms.toFixed(0)} ms, bare window ${f.ms.toFixed(0)} ms, ratio ${(d.ms / f.ms).toFixed(2)} (target 1.20)`);
console.log(`memory (PSS, all processes): dashboard ${(d.pss / 1024).toFixed(1)} MB, bare window ${(f.pss / 1024).toFixed(1)} MB, ratio ${(d.pss / f.pss).toFixed(2)} (target 1.20)`);
