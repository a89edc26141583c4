// Starts the real executable with a private application-data folder and watches what it says.
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, mkdirSync, existsSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after } from 'node:test';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { pagePatience, patience, patienceSeconds } from '../support/patience.mjs';

// The waiting helpers here stretch each limit, their own or a caller's, by `patience`: callers
// pass plain figures.

export const bin = process.env.CORVANTA_BIN;
if (!bin) throw new Error('CORVANTA_BIN names the executable under test');

export function tempDir(prefix = 'corvanta-e2e-') {
  return mkdtempSync(path.join(tmpdir(), prefix));
}

// A fresh environment: its own APPDATA and runtime folder, so instances of different tests never meet.
export function freshEnv(extra = {}) {
  const root = tempDir();
  const runtime = path.join(root, 'runtime');
  execFileSync('mkdir', ['-m', '700', '-p', runtime]);
  return {
    root,
    // The application-data folder itself: "Corvanta" inside APPDATA.
    appdata: path.join(root, 'appdata', 'Corvanta'),
    env: { ...process.env, APPDATA: path.join(root, 'appdata'), XDG_RUNTIME_DIR: runtime,
           CORVANTA_LOG: 'info', NO_COLOR: '1', ...extra },
  };
}

export class Running {
  constructor(child) {
    this.child = child;
    this.stderr = '';
    this.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    child.stderr.on('data', (chunk) => { this.stderr += chunk; });
  }

  async waitFor(pattern, timeoutMs = 30000) {
    const started = Date.now();
    while (Date.now() - started < patience(timeoutMs)) {
      if (pattern.test(this.stderr)) return;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error(`timed out waiting for ${pattern}; stderr so far:\n${this.stderr}`);
  }

  async stop(timeoutMs = 15000) {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return this.exited;
    this.child.kill('SIGTERM');
    const timer = setTimeout(() => this.child.kill('SIGKILL'), timeoutMs);
    const result = await this.exited;
    clearTimeout(timer);
    return result;
  }
}

const running = new Set();

// `through`: a program and its arguments that run the executable, whose path follows them.
export function start(env, args = [], through = []) {
  const [program, ...argv] = [...through, bin, ...args];
  const child = spawn(program, argv, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const instance = new Running(child);
  running.add(instance);
  instance.exited.then(() => running.delete(instance));
  return instance;
}

// A failed test must not leave its dashboard running behind the next one.
after(async () => {
  await Promise.all([...running].map((instance) => instance.stop()));
});

// A session bus of the test's own, its address once the daemon prints it; ended after the tests.
const buses = new Set();
after(() => { for (const daemon of buses) daemon.kill('SIGTERM'); });
export function privateBus() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  buses.add(daemon);
  return new Promise((resolve, reject) => {
    let text = '';
    daemon.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.split('\n')[0].trim());
    });
    daemon.on('exit', () => reject(new Error('dbus-daemon ended')));
  });
}

// python-dbusmock's notification daemon on the bus `env` names, once it owns its name.
export function notificationServer(env) {
  buses.add(spawn('/usr/bin/python3', ['-m', 'dbusmock', '--template', 'notification_daemon'], { env, stdio: 'ignore' }));
  execFileSync('gdbus', ['wait', '--session', '--timeout', String(patienceSeconds(20)), 'org.freedesktop.Notifications'], { env });
}

// Processes of this executable that run with the given APPDATA.
// A repository with one commit of a README, made with no global git configuration.
export function gitRepo(folder) {
  mkdirSync(folder, { recursive: true });
  const git = (...args) => execFileSync('git', ['-c', 'core.fsmonitor=false', '-c', 'user.name=Corvanta Test',
    '-c', 'user.email=test@invalid', '-c', 'init.defaultBranch=main', '-c', 'commit.gpgsign=false', ...args],
  { cwd: folder, stdio: 'pipe' });
  git('init', '-q');
  writeFileSync(path.join(folder, 'README.md'), '# readme\n');
  git('add', '-A');
  git('commit', '-q', '-m', 'first');
}

export function instancesOf(appdata) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const exe = execFileSync('readlink', [`/proc/${pid}/exe`]).toString().trim();
      if (exe !== path.resolve(bin)) continue;
      const environ = execFileSync('cat', [`/proc/${pid}/environ`]).toString().split('\0');
      if (environ.includes(`APPDATA=${path.dirname(appdata)}`)) found.push(Number(pid));
    } catch { /* the process ended meanwhile */ }
  }
  return found;
}

export function screenshot(file) {
  execFileSync('import', ['-window', 'root', file]);
  return existsSync(file);
}

// Runs `body` (the text of an async function taking `report`) in the dashboard page of a fresh
// dashboard and returns what it reported. The page script is a test-only hook of the executable.
// `settings` is written as the settings file before the dashboard starts; `reuse`, the `freshEnv`
// of an earlier run, starts the dashboard again on the same application-data folder; `through` is
// given to `start`. `body` may call `patience` to stretch a limit of its own.
export async function inPage(body, { env: extra = {}, timeoutMs = 30000, keep = false, settings, reuse, through } = {}) {
  const fresh = reuse || freshEnv(extra);
  if (settings !== undefined) {
    mkdirSync(fresh.appdata, { recursive: true, mode: 0o700 });
    writeFileSync(path.join(fresh.appdata, 'corvanta-settings.json'), JSON.stringify(settings, null, 2));
  }
  const script = path.join(mkdtempSync(path.join(fresh.root, 'page-')), 'page-test.js');
  writeFileSync(script, `(async () => {
    ${pagePatience}
    const report = (value) => console.log('E2E-REPORT ' + JSON.stringify(value));
    try { await (${body})(report); } catch (error) { report({ thrown: String(error && error.message || error) }); }
  })();`);
  const app = start({ ...fresh.env, CORVANTA_TEST_PAGE_SCRIPT: script }, [], through);
  let stdout = '';
  app.child.stdout.on('data', (chunk) => { stdout += chunk; });
  const started = Date.now();
  for (;;) {
    // The webview writes page console lines to one of the two streams.
    const output = stdout + app.stderr;
    const at = output.indexOf('E2E-REPORT ');
    if (at >= 0 && output.indexOf('\n', at) > at) {
      const line = output.slice(at + 'E2E-REPORT '.length, output.indexOf('\n', at));
      const result = JSON.parse(line);
      if (!keep) await app.stop();
      return { result, app, ...fresh, fresh };
    }
    if (Date.now() - started > patience(timeoutMs)) {
      await app.stop();
      throw new Error(`the page reported nothing; stderr:\n${app.stderr}\nstdout:\n${stdout}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Reads the steps a page script reports ("E2E-STEP name json") from a running dashboard's output.
// `next(name)` answers the value of that step, or throws what the page said when it failed.
export function stepReader(app) {
  let out = '';
  app.child.stdout.on('data', (chunk) => { out += chunk; });
  let read = 0;
  const next = async (name, ms = 60000) => {
    const end = Date.now() + patience(ms);
    while (Date.now() < end) {
      const text = out + app.stderr;
      const pattern = /E2E-STEP (\S+) (.*)\n/g;
      pattern.lastIndex = read;
      for (let match; (match = pattern.exec(text));) {
        read = pattern.lastIndex;
        const value = JSON.parse(match[2]);
        if (match[1] === 'failed') throw new Error(`the page failed: ${value.error}\n${app.stderr.slice(-3000)}`);
        if (match[1] === name) return value;
      }
      if (app.child.exitCode !== null || app.child.signalCode !== null) {
        throw new Error(`the dashboard ended (${app.child.exitCode ?? app.child.signalCode}) waiting for ${name}:\n${app.stderr.slice(-3000)}`);
      }
      await new Promise((r) => setTimeout(r, 30));
    }
    throw new Error(`timed out waiting for step ${name}`);
  };
  return { next, output: () => out + app.stderr };
}

// Plugin supervisor processes started for this application-data folder.
export function supervisors(appdata) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readlinkSync(`/proc/${pid}/exe`).endsWith('/corvanta-plugins')) continue;
      const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (environ.includes(`APPDATA=${path.dirname(appdata)}`)) found.push(Number(pid));
    } catch { /* the process ended meanwhile */ }
  }
  return found;
}

// A dashboard whose page script reports steps ("E2E-STEP name json") while the test acts between
// them. `prelude` is page source run before the page is ready (helpers, listeners); `first` runs
// once it is, before `body`. `next(name)` answers the value of that step, or throws what the page
// said when it failed. `reuse`, the `fresh` of an earlier session, starts again on its folders and,
// without `settings`, on the settings that session left. The page source may call `patience`.
export function stepSession(body, { settings, env: extra = {}, prelude = '', first = '', reuse } = {}) {
  const fresh = reuse || freshEnv(extra);
  mkdirSync(fresh.appdata, { recursive: true, mode: 0o700 });
  if (!reuse || settings !== undefined) {
    writeFileSync(path.join(fresh.appdata, 'corvanta-settings.json'), JSON.stringify(settings, null, 2));
  }
  const script = path.join(mkdtempSync(path.join(fresh.root, 'page-')), 'page-test.js');
  writeFileSync(script, `(async () => {
    ${pagePatience}
    const step = (name, value = {}) => console.log('E2E-STEP ' + name + ' ' + JSON.stringify(value));
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const wait = async (check, what, ms = 30000) => {
      const end = Date.now() + patience(ms);
      while (Date.now() < end) { const value = await check(); if (value) return value; await sleep(40); }
      throw new Error('timed out waiting for ' + what);
    };
    ${prelude}
    try {
      await wait(() => document.documentElement.dataset.ready === 'true', 'the page');
      ${first}
      await (${body})();
    } catch (error) { step('failed', { error: String(error && error.message || error) }); }
  })();`);
  const app = start({ ...fresh.env, CORVANTA_TEST_PAGE_SCRIPT: script });
  const { next } = stepReader(app);
  return { app, next, fresh };
}

// Everything the running dashboard writes from now on, both streams as one text.
export function outputOf(app) {
  let text = '';
  const add = (chunk) => { text += chunk; };
  app.child.stdout.on('data', add);
  app.child.stderr.on('data', add);
  return () => text;
}

// An agent's MCP client: the SDK starts this executable's tool server in the dashboard's environment.
export async function agentClient(env) {
  const client = new Client({ name: 'corvanta-e2e', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: bin, args: ['--mcp-stdio'], env, stderr: 'pipe' }));
  return client;
}

// A desktop entry that stands in for the program the desktop hands `mime` to: it writes the
// address it is given into the file `opened`. `env` points the dashboard's desktop at it.
export function openedRecorder(root, { mime, name }) {
  const data = path.join(root, 'xdg-data');
  const config = path.join(root, 'xdg-config');
  mkdirSync(path.join(data, 'applications'), { recursive: true });
  mkdirSync(config, { recursive: true });
  const opened = path.join(root, 'opened.txt');
  const program = path.join(root, `open-${name}.sh`);
  writeFileSync(program, `#!/bin/sh\nprintf '%s' "$1" > '${opened}.new' && mv '${opened}.new' '${opened}'\n`);
  chmodSync(program, 0o755);
  writeFileSync(path.join(data, 'applications', `corvanta-test-${name}.desktop`),
    `[Desktop Entry]\nType=Application\nName=${name} stand-in\nExec=${program} %u\nMimeType=${mime};\nNoDisplay=true\n`);
  writeFileSync(path.join(config, 'mimeapps.list'), `[Default Applications]\n${mime}=corvanta-test-${name}.desktop\n`);
  return { env: { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config }, opened };
}

// A stand-in for Roblox Studio's scheme handler.
export const studioHandler = (root) => openedRecorder(root, { mime: 'x-scheme-handler/roblox-studio', name: 'studio' });
