// Transparency and the global shortcuts under a real window manager (openbox on a display of its
// own): the window opacity main carries, Ctrl+Alt+D pressed while another program has the
// keyboard, a shortcut another program already holds, and a Wayland session.
import test, { before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { inPage, stepSession, tempDir } from './harness.mjs';
import { managedDisplay, until } from './managed-display.mjs';

const screen = managedDisplay();
const x = screen.x;
let helper = '';

// Another X client: `grab` holds Ctrl+Alt+D on the root window, `window` maps a window of its own;
// either until its standard input closes.
const helperSource = `
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
static int failed;
static int on_error(Display *d, XErrorEvent *e) { (void)d; (void)e; failed = 1; return 0; }
int main(int argc, char **argv) {
  Display *d = XOpenDisplay(NULL);
  if (!d || argc < 2) return 2;
  XSetErrorHandler(on_error);
  if (strcmp(argv[1], "grab") == 0) {
    XGrabKey(d, XKeysymToKeycode(d, XK_d), ControlMask | Mod1Mask, DefaultRootWindow(d), True, GrabModeAsync, GrabModeAsync);
  } else {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 40, 40, 300, 200, 0, 0, 0xffffff);
    XStoreName(d, w, "corvanta-e2e-other");
    XMapWindow(d, w);
  }
  XSync(d, False);
  if (failed) return 3;
  printf("ready\\n");
  fflush(stdout);
  char buf[64];
  while (read(0, buf, sizeof buf) > 0) {}
  return 0;
}
`;

before(async () => {
  const dir = tempDir('corvanta-xhelper-');
  writeFileSync(path.join(dir, 'helper.c'), helperSource);
  helper = path.join(dir, 'helper');
  execFileSync('cc', ['-o', helper, path.join(dir, 'helper.c'), '-lX11']);
});

async function xClient(mode) {
  const child = spawn(helper, [mode], { env: { ...process.env, DISPLAY: screen.name }, stdio: ['pipe', 'pipe', 'inherit'] });
  screen.keep(child);
  await new Promise((resolve, reject) => {
    child.stdout.once('data', resolve);
    child.on('exit', (code) => reject(new Error(`the X helper (${mode}) ended with ${code}`)));
  });
  return { stop: () => child.stdin.end() };
}

const windowOf = (name) => x('xdotool', 'search', '--sync', '--onlyvisible', '--name', name).trim().split('\n')[0];
const activeWindow = () => Number(/window id # (0x[0-9a-f]+)/.exec(x('xprop', '-root', '_NET_ACTIVE_WINDOW'))[1]);
const hidden = (id) => /_NET_WM_STATE_HIDDEN/.test(x('xprop', '-id', id, '_NET_WM_STATE'));
const opacityOf = (id) => {
  const found = /= (\d+)/.exec(x('xprop', '-id', id, '_NET_WM_WINDOW_OPACITY'));
  return found ? Number(found[1]) : null;
};
const near = (value, alpha) => value !== null && Math.abs(value - alpha * 0x01010101) <= 0x01010101;

// The page waits for F8 between the test's checks.
const prelude = `const go = () => new Promise((resolve) => {
  const heard = (event) => { if (event.key === 'F8') { removeEventListener('keydown', heard, true); resolve(); } };
  addEventListener('keydown', heard, true);
});`;

test('fading main, Ctrl+Alt+D from another program, and the transparency shortcut', async () => {
  const run = stepSession(`async () => {
    const api = window.corvanta;
    const changed = [];
    api.onOpacityChanged((state) => changed.push(state));
    const low = await api.opacitySet({ level: 0.05 });
    const text = await api.opacitySet({ level: '0.5' });
    const high = await api.opacitySet({ level: 3 });
    await api.opacitySet({ level: 0.75 });
    const faded = await api.opacitySet({ faded: true });
    step('faded', { low, text, high, faded });
    await go();
    const solid = await api.opacitySet({ faded: false });
    const preview = await api.quickOpenPreview();
    const quick = await api.quickOpenSet({ hotkey: 'Ctrl+Alt+D' });
    const opacity = await api.opacitySet({ hotkey: '  Ctrl+Alt+O ' });
    step('solid', { solid, preview, quick, opacity });
    await go();
    step('changed', { changed, status: await api.opacityStatus() });
  }`, { settings: {}, env: { DISPLAY: screen.name }, prelude });
  let other;
  try {
    const faded = await run.next('faded');
    assert.equal(faded.low.level, 0.2);
    assert.equal(faded.text.level, 0.2, 'a string level stores nothing');
    assert.equal(faded.high.level, 1);
    assert.deepEqual(faded.faded, { level: 0.75, faded: true, hotkey: '', registered: false, error: '', min: 0.2, max: 1 });
    const main = windowOf('^Corvanta$');
    await until(() => near(opacityOf(main), 191), 'main at alpha 191');

    x('xdotool', 'windowactivate', '--sync', main, 'key', 'F8');
    const solid = await run.next('solid');
    assert.equal(solid.solid.faded, false);
    await until(() => opacityOf(main) === null, 'main solid again');
    assert.deepEqual(solid.preview, { ok: false, error: 'Nothing to show — the window is set to stay where it is.' });
    assert.deepEqual(solid.quick, {
      hotkey: 'Ctrl+Alt+D', registered: true, error: '',
      quickOpen: { hotkey: 'Ctrl+Alt+D', place: 'stay', display: null, toggle: true },
    });
    assert.equal(solid.opacity.hotkey, 'Ctrl+Alt+O', 'stored without the blanks');
    assert.equal(solid.opacity.registered, true, JSON.stringify(solid.opacity));

    other = await xClient('window');
    const otherId = windowOf('^corvanta-e2e-other$');
    x('xdotool', 'windowactivate', '--sync', otherId);
    x('xdotool', 'key', 'ctrl+alt+d');
    await until(() => activeWindow() === Number(main) && !hidden(main), 'main brought forward');
    x('xdotool', 'key', 'ctrl+alt+d');
    await until(() => hidden(main), 'main put away while it was in front');

    x('xdotool', 'windowactivate', '--sync', otherId);
    x('xdotool', 'key', 'ctrl+alt+o');
    await until(() => near(opacityOf(main), 191), 'main faded by its shortcut');

    x('xdotool', 'key', 'ctrl+alt+d');
    await until(() => activeWindow() === Number(main) && !hidden(main), 'main back in front');
    x('xdotool', 'key', 'F8');
    const { changed, status } = await run.next('changed');
    assert.equal(changed.length, 1, JSON.stringify(changed));
    assert.equal(changed[0].faded, true);
    assert.equal(status.faded, true);
  } finally {
    other?.stop();
    await run.app.stop();
  }
});

const shortcutSettings = { quickOpen: { hotkey: 'Ctrl+Alt+D' }, opacityHotkey: 'Ctrl+Alt+F' };
const statuses = `async (report) => {
  const api = window.corvanta;
  for (let i = 0; i < patience(400); i++) {
    const quick = await api.quickOpenStatus();
    if (quick.hotkey) return report({ quick, opacity: await api.opacityStatus() });
    await new Promise((r) => setTimeout(r, 50));
  }
  report({ timedOut: true });
}`;

test('a shortcut another program holds is taken; the other one still registers', async () => {
  const grab = await xClient('grab');
  try {
    const { result } = await inPage(statuses, { settings: shortcutSettings, env: { DISPLAY: screen.name } });
    assert.equal(result.quick.error, 'Ctrl+Alt+D is already taken by something else on this machine.', JSON.stringify(result));
    assert.equal(result.quick.registered, false);
    assert.equal(result.opacity.hotkey, 'Ctrl+Alt+F');
    assert.equal(result.opacity.registered, true, JSON.stringify(result.opacity));
  } finally {
    grab.stop();
  }
});

test('under Wayland nothing is grabbed and both shortcuts say why', async () => {
  const { result } = await inPage(statuses, {
    settings: shortcutSettings,
    env: { DISPLAY: screen.name, WAYLAND_DISPLAY: `corvanta-e2e-none-${process.pid}` },
  });
  const sentence = 'Global shortcuts need an X11 session; this desktop runs Wayland.';
  for (const state of [result.quick, result.opacity]) {
    assert.equal(state.error, sentence, JSON.stringify(result));
    assert.equal(state.registered, false);
  }
});
