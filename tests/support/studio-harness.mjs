// Drives the Studio stand-in: starts it on a plugins folder, sends control lines, matches each
// answer to its request by id, keeps every event, and waits on conditions rather than on time.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after } from 'node:test';
import { patience } from './patience.mjs';

export const harnessBin = process.env.CORVANTA_STUDIO_HARNESS || 'build/tests/studio-harness';

const running = new Set();

// A failed test must not leave a Studio behind that goes on talking to the next test's dashboard.
after(async () => {
  await Promise.all([...running].map((harness) => harness.quit()));
});

// `ms`, here and in the harness's methods, is stretched by `patience`.
export async function until(check, what, ms = 15000, every = 25) {
  const end = Date.now() + patience(ms);
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, every));
  }
}

// The plugin searches the link's whole range from its first port, so anything else listening
// there would take the place of the test's dashboard.
export async function linkRangeFree() {
  for (const port of [34990, 34991, 34992, 34993, 34994]) {
    const taken = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1');
      socket.once('connect', () => { socket.destroy(); resolve(true); });
      socket.once('error', () => resolve(false));
    });
    if (taken) throw new Error(`something else listens on 127.0.0.1:${port}, in the link's range; run one such test at a time`);
  }
}

export class StudioHarness {
  // `plugins`: the folder holding Corvanta.rbxmx; `options`: the other command-line options by
  // name (true for a flag), such as { scale: 0.05 } or { peer: 'client' }.
  static start(plugins, options = {}, env = process.env) {
    if (!existsSync(harnessBin)) {
      throw new Error(`the Studio stand-in ${path.resolve(harnessBin)} is not there: build it with ` +
        '`ninja -C build studio-harness`, or name it in CORVANTA_STUDIO_HARNESS');
    }
    const args = ['--plugins', plugins];
    for (const [name, value] of Object.entries(options)) {
      if (value === false || value === undefined) continue;
      args.push(`--${name}`);
      if (value !== true) args.push(String(value));
    }
    const harness = new StudioHarness(spawn(harnessBin, args, { env, stdio: ['pipe', 'pipe', 'pipe'] }));
    running.add(harness);
    harness.exited.then(() => running.delete(harness));
    return harness;
  }

  constructor(child) {
    this.child = child;
    this.stderr = '';
    this.events = [];
    this.pending = new Map();
    this.nextId = 1;
    this.exited = new Promise((resolve) => child.on('exit', (code, signal) => {
      for (const { reject } of this.pending.values()) reject(new Error(`the stand-in ended (${code ?? signal})${this.tail()}`));
      this.pending.clear();
      resolve({ code, signal });
    }));
    child.stderr.on('data', (chunk) => { this.stderr += chunk; });
    // A write racing the process's end is reported by the pending request, not as a crash.
    child.stdin.on('error', () => {});
    let buffered = '';
    child.stdout.on('data', (chunk) => {
      buffered += chunk;
      for (let end; (end = buffered.indexOf('\n')) >= 0;) {
        const line = buffered.slice(0, end);
        buffered = buffered.slice(end + 1);
        if (line.trim()) this.take(line);
      }
    });
  }

  tail() {
    return this.stderr ? `; its stderr ends:\n${this.stderr.slice(-3000)}` : '';
  }

  take(line) {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      this.events.push({ event: 'unreadable', line });
      return;
    }
    if (message.id !== undefined && message.id !== null && this.pending.has(message.id)) {
      const { resolve } = this.pending.get(message.id);
      this.pending.delete(message.id);
      resolve(message);
    } else {
      this.events.push(message);
    }
  }

  // The answer line, whether ok or not.
  request(op, fields = {}, ms = 30000) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`the stand-in did not answer ${op} within ${patience(ms)} ms${this.tail()}`));
      }, patience(ms));
      this.pending.set(id, {
        resolve: (answer) => { clearTimeout(timer); resolve(answer); },
        reject: (error) => { clearTimeout(timer); reject(error); },
      });
      this.child.stdin.write(`${JSON.stringify({ id, op, ...fields })}\n`);
    });
  }

  // The answer of an op that must succeed.
  async do(op, fields = {}, ms = 30000) {
    const answer = await this.request(op, fields, ms);
    if (answer.ok !== true) throw new Error(`${op} failed in the stand-in: ${answer.error}`);
    return answer;
  }

  // The answer a child peer ("server", "client1", …) gives to `msg`.
  async peer(peer, msg, ms = 30000) {
    const forwarded = { id: `${peer}-${this.nextId++}`, ...msg };
    const answer = await this.do('peer', { peer, msg: forwarded }, ms);
    if (answer.answer?.ok !== true) throw new Error(`${msg.op} failed in ${peer}: ${answer.answer?.error}`);
    return answer.answer;
  }

  async event(check, what, ms = 15000) {
    return until(() => this.events.find(check), `${what}${this.tail()}`, ms);
  }

  ready(ms = 15000) {
    return this.event((message) => message.event === 'ready', 'the plugin to start', ms);
  }

  async panel() {
    return (await this.do('panel')).panel;
  }

  // The panel once `check` holds for it.
  async panelUntil(check, what, ms = 15000) {
    let last = null;
    try {
      return await until(async () => {
        last = await this.panel();
        return check(last) && last;
      }, what, ms);
    } catch (error) {
      throw new Error(`${error.message}; the panel last showed ${JSON.stringify(last)}${this.tail()}`);
    }
  }

  async http() {
    return (await this.do('http')).requests;
  }

  async quit(ms = 10000) {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return this.exited;
    this.child.stdin.write(`${JSON.stringify({ id: 'quit', op: 'quit' })}\n`);
    const timer = setTimeout(() => this.child.kill('SIGKILL'), ms);
    const result = await this.exited;
    clearTimeout(timer);
    return result;
  }
}
