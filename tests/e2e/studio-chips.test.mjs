// The Studio and Rojo chips of a Roblox project's terminal in the real dashboard: the Studio
// stand-in's plugin session and a stand-in Studio window on the test display, the stand-in rojo
// first on PATH, and real clicks on the chips.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { bin, stepSession, tempDir } from './harness.mjs';
import { StudioHarness, until } from '../support/studio-harness.mjs';
import { patience } from '../support/patience.mjs';

const FAKE_WINDOW = process.env.CORVANTA_FAKE_STUDIO_WINDOW || path.resolve(path.dirname(bin), '..', 'tests', 'fake-studio-window');
const ROJO_DIR = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', 'support', 'rojo');
const ROJO_PORT = 34872;

const x = (...args) => execFileSync('xdotool', args.map(String), { stdio: ['ignore', 'pipe', 'pipe'] }).toString();

// Where the page's viewport lies on the screen: the menu bar and the frame sit above and around
// it, so one click at a known screen point, as the page saw it, gives the offset.
function dashboardWindow(pid) {
  const ids = x('search', '--onlyvisible', '--pid', pid).trim().split('\n').filter(Boolean);
  const sized = ids.map((id) => {
    const shell = Object.fromEntries(x('getwindowgeometry', '--shell', id).trim().split('\n').map((line) => line.split('=')));
    return { id, x: Number(shell.X), y: Number(shell.Y), width: Number(shell.WIDTH), height: Number(shell.HEIGHT) };
  });
  return sized.sort((a, b) => b.width * b.height - a.width * a.height)[0];
}

function clickAt(screenX, screenY, button = 1) {
  x('mousemove', '--sync', Math.round(screenX), Math.round(screenY));
  x('click', button);
}

// A real pointer click at the middle of a chip the page measured.
const clickChip = (origin, chip, button = 1) => clickAt(origin.x + chip.x, origin.y + chip.y, button);

// The page's side: each state of the first terminal's chips, reported once it is reached.
const prelude = `
  const invoke = (name, args = {}) => window.__CORVANTA__.invoke(name, args);
  const read = (selector) => {
    const node = document.querySelector(selector);
    if (!node) return null;
    const box = node.getBoundingClientRect();
    return { hidden: node.hidden, cls: node.className, text: node.textContent, title: node.title,
      x: box.left + box.width / 2, y: box.top + box.height / 2 };
  };
  const chipWhen = (selector, check, what, ms = 40000) => wait(() => { const chip = read(selector); return chip && !chip.hidden && check(chip) && chip; }, what, ms);
  const studio = (check, what) => chipWhen('.tile .tile-studio', check, what);
  const rojo = (check, what) => chipWhen('.tile .tile-rojo', check, what);
  const has = (chip, name) => chip.cls.split(' ').includes(name);
`;

test('a Roblox terminal\'s chips follow Studio and Rojo, and act on real clicks', { timeout: patience(240000) }, async () => {
  const session = (env, settings) => stepSession(`async () => {
    step('installed', await invoke('studio_plugin_install'));
    const live = await studio((chip) => has(chip, 'live') && /Plugin connected/.test(chip.title), 'a live chip with its plugin');
    step('live', { studio: live, rojo: read('.tile .tile-rojo') });
    step('playing', await studio((chip) => has(chip, 'running'), 'the playtest on the chip'));
    await studio((chip) => !has(chip, 'running'), 'the playtest to end');
    let seen = null;
    document.addEventListener('mousedown', (event) => { seen = { x: event.clientX, y: event.clientY }; }, { capture: true, once: true });
    step('calibrating');
    step('calibrated', await wait(() => seen, 'the calibrating click'));
    step('serve', await rojo((chip) => chip.text === 'Serve', 'the Serve chip'));
    step('starting', await rojo((chip) => chip.text === 'Starting…', 'Starting…'));
    const terminals = [...document.querySelectorAll('.tile')].map((tile) => tile.querySelector('.tile-name').textContent);
    step('adrift', { chip: await rojo((chip) => chip.text === 'Not synced', 'Not synced'), terminals });
    step('synced', await rojo((chip) => chip.text === 'Synced', 'Synced'));
    step('cold', await studio((chip) => has(chip, 'cold') && has(chip, 'can-open'), 'the cold chip', 60000));
    const menu = await wait(() => document.querySelector('.studio-menu'), 'the Studio menu');
    step('menu', { lines: [...menu.children].map((row) => row.textContent) });
  }`, { env, settings, prelude });

  const root = tempDir('corvanta-chips-');
  const projects = path.join(root, 'projects');
  const project = path.join(projects, 'car-steal');
  const plugins = path.join(root, 'plugins');
  mkdirSync(project, { recursive: true });
  mkdirSync(plugins, { recursive: true });
  writeFileSync(path.join(project, 'default.project.json'), JSON.stringify({ name: 'Car Steal', tree: { $className: 'DataModel' } }));

  const env = {
    CORVANTA_PLUGINS_DIR: plugins,
    HOME: path.join(root, 'home'),
    PATH: `${ROJO_DIR}${path.delimiter}${process.env.PATH}`,
  };
  mkdirSync(env.HOME, { recursive: true });
  const settings = {
    root: projects, shell: 'bash', startup: '', rojoChord: 'Ctrl+Alt+Shift+R', activeWorkspace: 'ws1',
    studioLinks: { [project]: 'Car Steal' },
    workspaces: [{ id: 'ws1', name: 'Game', root: projects, startup: '', terminals: [{ path: project }] }],
  };

  // Far from the dashboard, so that raising it never covers a chip.
  const fake = spawn(FAKE_WINDOW, ['--title', 'Car Steal - Roblox Studio', '--size', '120x90', '--position', '1470,900',
    '--rojo-port', ROJO_PORT, '--chord-keys', 'Control_L,Alt_L,Shift_L,r'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let fakeOut = '';
  fake.stdout.on('data', (chunk) => { fakeOut += chunk; });
  let studio = null;
  const { app, next } = session(env, settings);
  try {
    await until(() => /^ready \d+ \d+$/m.test(fakeOut), 'the stand-in window');
    const installed = await next('installed');
    assert.equal(installed.ok, true, JSON.stringify(installed));
    studio = StudioHarness.start(plugins, { place: 'Car Steal', 'place-id': 77, 'game-id': 5 });
    await studio.ready();

    const live = await next('live');
    assert.equal(live.studio.text, 'Car Steal');
    assert.match(live.studio.title, /^Roblox Studio · Car Steal\nPlugin connected · Edit\n/);
    assert.doesNotMatch(live.studio.title, /Matched to this project automatically/, 'linked, not matched');

    await studio.do('play');
    const playing = await next('playing');
    assert.match(playing.text, /Car Steal\s*Playing/);
    await studio.do('stop');

    await next('calibrating');
    const win = dashboardWindow(app.child.pid);
    const probe = { x: win.x + Math.round(win.width / 2), y: win.y + Math.round(win.height / 2) };
    clickAt(probe.x, probe.y);
    const seen = await next('calibrated');
    const origin = { x: probe.x - seen.x, y: probe.y - seen.y };
    const serve = await next('serve');
    clickChip(origin, serve);
    await next('starting');
    const adrift = await next('adrift');
    assert.equal(adrift.terminals.length, 2, 'rojo serve runs in a terminal of its own');
    assert.ok(adrift.terminals.includes('rojo serve'), JSON.stringify(adrift.terminals));
    assert.match(adrift.chip.title, /^Rojo · Car Steal on :34872\nStudio is open but not connected/);

    // The click types Rojo's shortcut into the Studio window, which then connects.
    clickChip(origin, adrift.chip);
    await next('synced');
    assert.match(fakeOut, /press Control_L\npress Alt_L\npress Shift_L\npress r\nrelease r\n/);
    assert.match(fakeOut, /^connected$/m);

    fake.kill('SIGTERM');
    const cold = await next('cold');
    assert.equal(cold.text, 'Car Steal');
    clickChip(origin, cold, 3);
    const { lines } = await next('menu');
    assert.ok(lines.includes('Open in StudioCar Steal · place 77'), JSON.stringify(lines));
    assert.ok(lines.includes('No Studio windows open'), JSON.stringify(lines));
  } finally {
    if (fake.exitCode === null) fake.kill('SIGTERM');
    if (studio) await studio.quit();
    await app.stop();
  }
});
