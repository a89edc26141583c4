// Tool calls through the whole road (agent's stdio → tool server → bridge socket → dashboard →
// page → back) and initialize from process start, beside a bare stdio echo server measured in the
// same run (the floor). Median and p99 of each; the ratios are the result.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync } from 'node:fs';
import { tmpdir, cpus } from 'node:os';
import path from 'node:path';
import { lineChild, now, percentile } from './line-child.mjs';

const [corvanta, echo] = process.argv.slice(2);
const calls = Number(process.env.BENCH_CALLS || 1000);
const starts = Number(process.env.BENCH_STARTS || 30);

const root = mkdtempSync(path.join(tmpdir(), 'corvanta-bench-mcp-'));
const runtime = path.join(root, 'runtime');
mkdirSync(runtime, { mode: 0o700 });
const env = { ...process.env, APPDATA: path.join(root, 'appdata'), XDG_RUNTIME_DIR: runtime, CORVANTA_LOG: 'info' };

async function roundTrips(program, args, request) {
  const peer = lineChild(program, args, env);
  for (let i = 0; i < 50; i++) await peer.ask(request(i));
  const samples = [];
  let last = '';
  for (let i = 0; i < calls; i++) {
    const started = now();
    last = await peer.ask(request(i));
    samples.push(now() - started);
  }
  peer.child.stdin.end();
  return { samples, last };
}

async function coldStarts(program, args, request) {
  const samples = [];
  for (let i = 0; i < starts; i++) {
    const started = now();
    const peer = lineChild(program, args, env);
    await peer.ask(request);
    samples.push(now() - started);
    peer.child.stdin.end();
    await new Promise((resolve) => peer.child.on('exit', resolve));
  }
  return samples;
}

function startDashboard() {
  return new Promise((resolve, reject) => {
    const child = spawn(corvanta, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let log = '';
    child.stderr.on('data', (chunk) => {
      log += chunk;
      // The page subscribes to bridge requests while it loads.
      if (/bridge listening on /.test(log) && /page loaded in main/.test(log)) setTimeout(() => resolve(child), 500);
    });
    child.on('exit', (code) => reject(new Error(`the dashboard ended (${code}):\n${log}`)));
  });
}

const call = (i) => JSON.stringify({ jsonrpc: '2.0', id: i, method: 'tools/call', params: { name: 'corvanta_list', arguments: {} } });
const initialize = JSON.stringify({ jsonrpc: '2.0', id: 0, method: 'initialize', params: { protocolVersion: '2025-06-18' } });

const dashboard = await startDashboard();
const tool = await roundTrips(corvanta, ['--mcp-stdio'], call);
dashboard.kill('SIGTERM');
// The list verb answers the workspaces and their tiles; anything else means the page did not answer it.
const listed = (() => {
  try {
    const answer = JSON.parse(tool.last);
    const text = answer.result && !answer.result.isError && answer.result.content && answer.result.content[0].text;
    return typeof text === 'string' && /"workspaces"/.test(text);
  } catch {
    return false;
  }
})();
if (!listed) throw new Error(`the page did not answer the list verb: ${tool.last}`);
const floor = await roundTrips(echo, [], call);
const cold = await coldStarts(corvanta, ['--mcp-stdio'], initialize);
const coldFloor = await coldStarts(echo, [], initialize);

const ms = (value) => `${value.toFixed(2)} ms`;
const ratio = (samples, base, p) => (percentile(samples, p) / percentile(base, p)).toFixed(1);
console.log(`machine: ${cpus().length} x ${cpus()[0].model}`);
console.log(`corvanta_list tools/call round trip, ${calls} calls: p50 ${ms(percentile(tool.samples, 0.5))}, p99 ${ms(percentile(tool.samples, 0.99))} (target p50 < 2 ms, p99 < 10 ms)`);
console.log(`floor (stdio echo): p50 ${ms(percentile(floor.samples, 0.5))}, p99 ${ms(percentile(floor.samples, 0.99))}`);
console.log(`ratio tool call / echo: p50 ${ratio(tool.samples, floor.samples, 0.5)}, p99 ${ratio(tool.samples, floor.samples, 0.99)}`);
console.log(`initialize from process start, ${starts} starts: p50 ${ms(percentile(cold, 0.5))}, p99 ${ms(percentile(cold, 0.99))} (target < 50 ms)`);
console.log(`floor (echo from process start): p50 ${ms(percentile(coldFloor, 0.5))}, p99 ${ms(percentile(coldFloor, 0.99))}`);
console.log(`ratio cold initialize / cold echo (p50): ${(percentile(cold, 0.5) / percentile(coldFloor, 0.5)).toFixed(2)}`);
