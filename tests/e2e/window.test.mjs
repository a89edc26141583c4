// The dashboard window under a real window manager (openbox on a display of its own): saved
// bounds with the frame counted, a drag saved in one write, transparency, and the menu's zoom
// beside the page's own font keys, all through real X input.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, watch, writeFileSync } from 'node:fs';
import path from 'node:path';
import { bin, freshEnv, inPage, start, tempDir } from './harness.mjs';
import { managedDisplay, sleep, until } from './managed-display.mjs';
import { patience } from '../support/patience.mjs';

const pageLoaded = /page loaded in main: corvanta:\/\/localhost\/index\.html/;
const screen = managedDisplay();
const x = screen.x;

function environment(settings) {
  const fresh = freshEnv({ DISPLAY: screen.name });
  mkdirSync(fresh.appdata, { recursive: true, mode: 0o700 });
  if (settings) writeFileSync(path.join(fresh.appdata, 'corvanta-settings.json'), JSON.stringify(settings, null, 2));
  return fresh;
}

const settingsOf = (fresh) => JSON.parse(readFileSync(path.join(fresh.appdata, 'corvanta-settings.json'), 'utf8'));

// Asked again when the search fails: a window that a dashboard just closed can vanish under it.
function windowId() {
  return until(() => x('xdotool', 'search', '--sync', '--onlyvisible', '--name', '^Corvanta$').trim().split('\n')[0],
    'the dashboard window');
}

// The client area from xwininfo and the frame openbox put around it.
function geometry(id) {
  const info = x('xwininfo', '-id', id);
  const read = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  const extents = /= (\d+), (\d+), (\d+), (\d+)/.exec(x('xprop', '-id', id, '_NET_FRAME_EXTENTS'));
  const [left, right, top, bottom] = extents.slice(1).map(Number);
  const inner = { x: read('Absolute upper-left X'), y: read('Absolute upper-left Y'), width: read('Width'), height: read('Height') };
  return { inner, frame: { left, right, top, bottom },
    outer: { x: inner.x - left, y: inner.y - top, width: inner.width + left + right, height: inner.height + top + bottom } };
}

async function opened(settings) {
  const fresh = environment(settings);
  const app = start(fresh.env);
  await app.waitFor(pageLoaded);
  const id = await windowId();
  await until(() => /_NET_FRAME_EXTENTS\(CARDINAL\)/.test(x('xprop', '-id', id, '_NET_FRAME_EXTENTS')), 'the frame');
  return { fresh, app, id };
}

test('saved bounds are the outer bounds, the frame counted; unusable ones give the defaults', async () => {
  const cases = [
    { window: { x: 100, y: 80, width: 1000, height: 600 }, outer: { x: 100, y: 80, width: 1000, height: 600 } },
    // Only the minimum inner size keeps the window larger than saved.
    { window: { x: 100, y: 80, width: 800, height: 500 }, inner: { width: 900, height: 560 } },
    { window: { x: '100', y: '80', width: '1000', height: 'tall', maximized: 1 }, outer: { width: 1400, height: 900 } },
    { window: { x: 1e308, y: 80, width: 1e308, height: 600 }, outer: { width: 1400, height: 600 } },
    // A position on no monitor is dropped; a size larger than the work area is cut to it.
    { window: { x: 5000, y: 4000, width: 1000, height: 600 }, onScreen: true, outer: { width: 1000, height: 600 } },
    { window: { x: 0, y: 0, width: 3000, height: 2000 }, outer: { x: 0, y: 0, width: 1600, height: 1000 } },
  ];
  for (const entry of cases) {
    const { app, id } = await opened({ window: entry.window });
    const seen = geometry(id);
    await app.stop();
    const label = JSON.stringify(entry.window);
    for (const [key, value] of Object.entries(entry.outer || {})) assert.equal(seen.outer[key], value, `${label} outer ${key}`);
    for (const [key, value] of Object.entries(entry.inner || {})) assert.equal(seen.inner[key], value, `${label} inner ${key}`);
    if (entry.onScreen) {
      assert.ok(seen.outer.x >= 0 && seen.outer.x + seen.outer.width <= 1600, `${label} placed on the screen`);
      assert.ok(seen.outer.y >= 0 && seen.outer.y + seen.outer.height <= 1000, `${label} placed on the screen`);
    }
  }
});

test('a drag by the title bar ends in one write of the new bounds', async () => {
  const { fresh, app, id } = await opened({ window: { x: 100, y: 80, width: 1000, height: 600 } });
  try {
    // The first bounds and the page's first save are on disk before the drag begins.
    await until(() => { const s = settingsOf(fresh); return s.window.maximized === false && s.workspaces; }, 'the first save');
    let writes = 0;
    const watcher = watch(fresh.appdata, (kind, name) => { if (kind === 'rename' && name === 'corvanta-settings.json') writes++; });
    try {
      const before = geometry(id);
      const grab = [before.outer.x + 500, before.outer.y + Math.floor(before.frame.top / 2)];
      const steps = [];
      for (let i = 1; i <= 12; i++) steps.push('mousemove', grab[0] + i * 20, grab[1] + i * 10, 'sleep', '0.02');
      x('xdotool', 'mousemove', ...grab, 'mousedown', '1', ...steps, 'mouseup', '1');
      const moved = await until(() => { const w = settingsOf(fresh).window; return w.x === 340 && w.y === 200 && w; }, 'the moved bounds');
      assert.deepEqual(moved, { x: 340, y: 200, width: 1000, height: 600, maximized: false });
      assert.deepEqual(geometry(id).outer, { x: 340, y: 200, width: 1000, height: 600 });
      // A later change of another key is the next write: nothing of the drag came between.
      x('xdotool', 'windowactivate', '--sync', id, 'key', '--clearmodifiers', 'ctrl+plus');
      await until(() => settingsOf(fresh).zoom === 1.2, 'the zoom write');
      assert.equal(writes, 2, 'one write for the drag, one for the zoom');
    } finally {
      watcher.close();
    }
  } finally {
    await app.stop();
  }
});

test('a faded dashboard carries the window opacity; a solid one carries none', async () => {
  const cases = [
    [{ opacityFaded: true, opacity: 0.75 }, 191],
    [{ opacityFaded: true, opacity: 0.1 }, 51],
    [{ opacityFaded: true }, 191],
    [{ opacityFaded: false, opacity: 0.3 }, null],
    [{ opacityFaded: true, opacity: 1 }, null],
  ];
  for (const [settings, alpha] of cases) {
    const { app, id } = await opened(settings);
    const property = x('xprop', '-id', id, '_NET_WM_WINDOW_OPACITY');
    await app.stop();
    if (alpha === null) {
      assert.match(property, /not found/, JSON.stringify(settings));
    } else {
      const value = Number(/= (\d+)/.exec(property)[1]);
      assert.ok(Math.abs(value - alpha * 0x01010101) <= 1, `${JSON.stringify(settings)}: ${value}`);
    }
  }
});

test('the menu zooms every page and a later window; Ctrl+0 in a terminal stays the font reset', async () => {
  const root = path.join(tempDir('corvanta-zoom-'), 'dev');
  mkdirSync(path.join(root, 'alpha'), { recursive: true });
  writeFileSync(path.join(root, 'alpha', 'package.json'), '{"name":"alpha"}\n');
  const fresh = environment({ root, shell: 'bash', fontSize: 16, zoom: 99 });
  const first = await inPage(`async (report) => {
    const wait = async (check, what) => {
      for (let i = 0; i < patience(400); i++) { const v = await check(); if (v) return v; await new Promise((r) => setTimeout(r, 50)); }
      throw new Error('timed out waiting for ' + what);
    };
    await wait(() => document.documentElement.dataset.ready === 'true', 'the page');
    // The font chords come from the keymap the host composed.
    const custom = await import(new URL('dashboard/customize.js', location.href).href);
    await wait(() => custom.CorvantaCustomize.commandFor('Ctrl+0') === 'font.reset', "the host's keymap");
    const row = await wait(() => [...document.querySelectorAll('#projectList .proj')]
      .find((entry) => entry.querySelector('.proj-name').textContent === 'alpha'), 'the project row');
    row.click();
    const area = await wait(() => document.querySelector('.ws-grid.active > .tile .xterm-helper-textarea'), 'the terminal');
    area.focus();
    report({ inner: window.innerWidth, focused: document.activeElement === area });
  }`, { reuse: fresh, keep: true });
  const { app } = first;
  try {
    assert.equal(first.result.focused, true, JSON.stringify(first.result));
    const id = await windowId();
    const client = () => geometry(id).inner.width;
    // Zoom 99 in the file is read as 3.
    assert.ok(Math.abs(first.result.inner * 3 - client()) <= 3, `${first.result.inner} at zoom 3 in ${client()}`);
    x('xdotool', 'windowactivate', '--sync', id);
    x('xdotool', 'key', '--clearmodifiers', 'ctrl+0');
    await until(() => settingsOf(fresh).fontSize === 13, 'the font reset');
    assert.equal(settingsOf(fresh).zoom, 99, 'Ctrl+0 is the page\'s, so the zoom was not touched');
    x('xdotool', 'key', '--clearmodifiers', 'ctrl+minus');
    await until(() => settingsOf(fresh).fontSize === 12, 'the smaller font');
    // The stored factor is 3, so a step in stays at the top of the range.
    x('xdotool', 'key', '--clearmodifiers', 'ctrl+plus');
    await until(() => settingsOf(fresh).zoom === 3, 'the zoom kept at 3');
  } finally {
    await app.stop();
  }
  // A zoom that is no number reads as 1.0; five steps give 1.2 to the fifth.
  const reset = settingsOf(fresh);
  writeFileSync(path.join(fresh.appdata, 'corvanta-settings.json'), JSON.stringify({ ...reset, zoom: 'big' }));
  const again = start(fresh.env);
  try {
    await again.waitFor(pageLoaded);
    const id = await windowId();
    x('xdotool', 'windowactivate', '--sync', id);
    for (let i = 0; i < 5; i++) x('xdotool', 'key', '--clearmodifiers', 'ctrl+plus');
    await until(() => Math.abs(settingsOf(fresh).zoom - 2.48832) < 1e-9, 'zoom 2.48832 on disk');
  } finally {
    await again.stop();
  }
  const later = await inPage(`async (report) => {
    await new Promise((r) => { const t = () => document.documentElement.dataset.ready === 'true' ? r() : setTimeout(t, 50); t(); });
    report({ inner: window.innerWidth });
  }`, { reuse: fresh, keep: true });
  try {
    const width = geometry(await windowId()).inner.width;
    assert.ok(Math.abs(later.result.inner * 2.48832 - width) <= 3, `${later.result.inner} at 2.48832 in ${width}`);
  } finally {
    await later.app.stop();
  }
});

test('a second start brings a minimized dashboard back to the front without leaving it above', async () => {
  const { fresh, app, id } = await opened({});
  try {
    x('xdotool', 'windowminimize', '--sync', id);
    const state = () => x('xprop', '-id', id, '_NET_WM_STATE');
    await until(() => /_NET_WM_STATE_HIDDEN/.test(state()), 'the minimized window');
    const second = spawnSync(bin, [], { env: fresh.env, timeout: patience(20000) });
    assert.equal(second.status, 0, second.stderr.toString());
    const active = () => Number(/window id # (0x[0-9a-f]+)/.exec(x('xprop', '-root', '_NET_ACTIVE_WINDOW'))[1]);
    await until(() => !/_NET_WM_STATE_HIDDEN/.test(state()) && active() === Number(id), 'the raised window');
    assert.doesNotMatch(state(), /_NET_WM_STATE_ABOVE/);
  } finally {
    await app.stop();
  }
});
