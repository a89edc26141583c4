// A display of its own with a window manager (openbox), for the tests that need one: frames,
// pinning, focus and closing a window the way its title bar does are the manager's.
import { after, before } from 'node:test';
import { execFileSync, spawn } from 'node:child_process';
import { tempDir } from './harness.mjs';
import { patience } from '../support/patience.mjs';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `check` until it gives a value: the thing it reads changes outside this process. `ms` is
// stretched by `patience`.
export async function until(check, what, ms = 20000) {
  const end = Date.now() + patience(ms);
  for (;;) {
    let value;
    try { value = await check(); } catch { value = undefined; }
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(40);
  }
}

// Openbox names itself on the root window before it takes windows in: one mapped while it is still
// starting is left unmapped for good. A probe window is mapped until the manager takes one.
export async function windowManagerReady(env) {
  const x = (program, ...args) => execFileSync(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] }).toString();
  await until(() => /window id/.test(x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK')), 'openbox');
  for (let attempt = 0; ; attempt++) {
    const probe = spawn('xmessage', ['-title', 'corvanta-wm-probe', 'probe'], { env, stdio: 'ignore' });
    try {
      await until(() => /WM_STATE\(WM_STATE\)/.test(x('xprop', '-name', 'corvanta-wm-probe', 'WM_STATE')),
        'openbox to take a window', 2000);
      return;
    } catch (error) {
      if (attempt >= 10) throw error;
    } finally {
      probe.kill();
      await new Promise((resolve) => { if (probe.exitCode !== null || probe.signalCode !== null) resolve(); else probe.once('exit', resolve); });
    }
  }
}

// Registers the file's before and after hooks; `name` is the display once before has run, `x`
// runs an X program on it, and `keep` hands over a process to end with the display.
export function managedDisplay() {
  const servers = [];
  const screen = {
    name: '',
    x: (program, ...args) => execFileSync(program, args.map(String),
      { env: { ...process.env, DISPLAY: screen.name }, stdio: ['ignore', 'pipe', 'pipe'] }).toString(),
    keep: (child) => { servers.push(child); return child; },
  };
  before(async () => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-noreset'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    servers.push(xvfb);
    const number = await new Promise((resolve, reject) => {
      let text = '';
      xvfb.stdio[3].on('data', (chunk) => { text += chunk; if (text.includes('\n')) resolve(text.trim()); });
      xvfb.on('exit', () => reject(new Error('Xvfb ended')));
    });
    screen.name = `:${number}`;
    servers.push(spawn('openbox', [], { env: { ...process.env, DISPLAY: screen.name, HOME: tempDir('corvanta-openbox-') }, stdio: 'ignore' }));
    await windowManagerReady({ ...process.env, DISPLAY: screen.name });
  });
  after(() => {
    for (const server of servers.reverse()) server.kill();
  });
  return screen;
}
