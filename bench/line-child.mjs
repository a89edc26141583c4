// A child speaking one JSON-RPC line per request; `ask` resolves with its next answer line.
import { spawn } from 'node:child_process';

export function lineChild(program, args, env) {
  const child = spawn(program, args, { env, stdio: ['pipe', 'pipe', 'ignore'] });
  let buffer = '';
  const waiting = [];
  child.stdout.on('data', (chunk) => {
    buffer += chunk;
    let at;
    while ((at = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, at);
      buffer = buffer.slice(at + 1);
      const next = waiting.shift();
      if (next) next(line);
    }
  });
  const ask = (text) => new Promise((resolve) => { waiting.push(resolve); child.stdin.write(text + '\n'); });
  return { child, ask };
}

export const percentile = (samples, p) => {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
};

export const now = () => Number(process.hrtime.bigint()) / 1e6;
