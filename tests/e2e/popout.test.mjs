// A terminal popped out into a window of its own, in the real executable under a window manager:
// typed into there with real keys, docked back by the window's own close with its scrollback,
// ended by its close button, and opened again in its window at its bounds after a restart.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { agentClient, stepSession, tempDir } from './harness.mjs';
import { managedDisplay, sleep, until } from './managed-display.mjs';


// A display of its own with a window manager: closing a window the way its title bar does needs
// one to ask for it, and pinning and frames are the manager's.
const screen = managedDisplay();
const x = screen.x;
const xdo = (...args) => x('xdotool', ...args);

function projectsRoot() {
  const root = path.join(tempDir('corvanta-popout-'), 'dev');
  mkdirSync(path.join(root, 'alpha'), { recursive: true });
  writeFileSync(path.join(root, 'alpha', 'package.json'), '{"name":"alpha"}\n');
  return root;
}

const settingsFor = (root, terminal = {}) => ({
  root, shell: 'bash', startup: '',
  workspaces: [{ id: 'ws1', name: 'Pop', root, startup: '', terminals: [{ path: path.join(root, 'alpha'), ...terminal }] }],
  activeWorkspace: 'ws1',
});

const PRELUDE = `
  // The script runs in every page; the popout windows are driven from outside.
  if (location.pathname.endsWith('/popout.html')) return;
  const c = window.corvanta;
  const tiles = () => [...document.querySelectorAll('.ws-grid.active > .tile')];
  // Asked of whichever window draws the session: the popout while the tile is out.
  const textOf = (id) => c.viewAsk(id, 'text', { lines: 60 }).then((answer) => (answer && answer.text) || '');
  const prompted = async (id) => /[#$] ?$/.test(await textOf(id));
  const popButton = (tile) => tile.querySelector('.tile-btn[title^="Pop out"]');`;

// The popout's X window, titled after its tile.
const popoutWindow = (name) => until(() => xdo('search', '--onlyvisible', '--name', `^${name}$`).trim().split('\n')[0], name);

// Where the page is on the screen (inside the frame) and the frame around it.
function geometry(id) {
  const info = x('xwininfo', '-id', id);
  const read = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  const [left, , top] = /= (\d+), (\d+), (\d+), (\d+)/.exec(x('xprop', '-id', id, '_NET_FRAME_EXTENTS')).slice(1).map(Number);
  const inner = { x: read('Absolute upper-left X'), y: read('Absolute upper-left Y'), width: read('Width'), height: read('Height') };
  return { inner, outer: { x: inner.x - left, y: inner.y - top } };
}

test('a popped-out shell takes keys in its window, docks back with its scrollback and its close button ends it', async () => {
  const root = projectsRoot();
  const run = stepSession(`async () => {
    await wait(() => tiles().length === 1 && tiles()[0].dataset.session, 'the tile');
    const tile = tiles()[0];
    const id = tile.dataset.session;
    await wait(() => prompted(id), 'the prompt');
    popButton(tile).click();
    await wait(() => tile.classList.contains('popped') && !tile.querySelector('.xterm'), 'the tile popped out');
    await wait(() => prompted(id), 'the popout drawing the prompt');
    step('popped', { id });
    await wait(async () => /^POPPED$/m.test(await textOf(id)), 'the output in the popout');
    step('typed');
    await wait(() => !tile.classList.contains('popped') && tile.querySelector('.xterm'), 'the tile docked');
    await wait(async () => /^POPPED$/m.test(await textOf(id)), 'the scrollback in the grid');
    step('docked', { id: tile.dataset.session, text: await textOf(id) });
    popButton(tile).click();
    await wait(() => tile.classList.contains('popped'), 'popped again');
    await wait(() => prompted(id), 'the popout drawing the prompt again');
    step('again');
    await wait(() => tiles().length === 0, 'the tile closed');
    step('closed', { sessions: Object.keys((await c.termActivity()).sessions || {}) });
  }`, { settings: settingsFor(root), prelude: PRELUDE, env: { DISPLAY: screen.name } });

  const { id } = await run.next('popped');
  const win = await popoutWindow('alpha');
  xdo('windowactivate', '--sync', win);
  await sleep(300);
  xdo('type', '--delay', 20, 'echo POPPED');
  xdo('key', 'Return');
  await run.next('typed');
  // An agent reads the popped-out terminal through the tool server, as it reads any tile.
  const agent = await agentClient(run.fresh.env);
  try {
    const listed = JSON.parse((await agent.callTool({ name: 'corvanta_list', arguments: {} })).content[0].text);
    const row = (listed.tiles || listed).find((entry) => entry.popped === true);
    assert.ok(row, `the popped tile is listed as popped: ${JSON.stringify(listed)}`);
    const read = await agent.callTool({ name: 'corvanta_read', arguments: { tile: row.tile } });
    assert.ok(!read.isError, read.content[0].text);
    assert.match(JSON.parse(read.content[0].text).text, /^POPPED$/m);
  } finally {
    await agent.close();
  }
  // The title bar's close: the window manager asks the window to close.
  xdo('windowactivate', '--sync', win);
  xdo('key', 'alt+F4');
  const docked = await run.next('docked');
  assert.equal(docked.id, id, 'the same shell, never restarted');
  assert.match(docked.text, /echo POPPED\nPOPPED/);

  await run.next('again');
  const again = await popoutWindow('alpha');
  await until(() => /_NET_FRAME_EXTENTS\(CARDINAL\)/.test(x('xprop', '-id', again, '_NET_FRAME_EXTENTS')), 'the frame');
  const { inner } = geometry(again);
  // The close button sits at the right end of the 32 px header.
  xdo('mousemove', '--sync', inner.x + inner.width - 18, inner.y + 16);
  await sleep(200);
  xdo('click', 1);
  const closed = await run.next('closed');
  assert.ok(!closed.sessions.includes(id), `the shell was ended: ${JSON.stringify(closed.sessions)}`);
  await run.app.stop();
});

test('after a restart a popped-out tile opens in its window again at its bounds, pinned and faded as saved', async () => {
  const root = projectsRoot();
  const bounds = { x: 120, y: 140, width: 660, height: 430 };
  const run = stepSession(`async () => {
    await wait(() => tiles().length === 1 && tiles()[0].classList.contains('popped'), 'the tile out in its window');
    const id = tiles()[0].dataset.session;
    await wait(() => prompted(id), 'the popout drawing the prompt');
    step('out', { id });
  }`, { settings: settingsFor(root, { popped: true, popBounds: bounds, popPinned: true, popOpacity: 0.6 }), prelude: PRELUDE, env: { DISPLAY: screen.name } });
  await run.next('out');
  const win = await popoutWindow('alpha');
  await until(() => /_NET_FRAME_EXTENTS\(CARDINAL\)/.test(x('xprop', '-id', win, '_NET_FRAME_EXTENTS')), 'the frame');
  const { inner, outer } = geometry(win);
  assert.deepEqual([outer.x, outer.y, inner.width, inner.height], [bounds.x, bounds.y, bounds.width, bounds.height]);
  const state = x('xprop', '-id', win, '_NET_WM_STATE', '_NET_WM_WINDOW_OPACITY');
  assert.match(state, /_NET_WM_STATE_ABOVE/, 'pinned');
  assert.match(state, /_NET_WM_WINDOW_OPACITY\(CARDINAL\) = (\d+)/);
  const alpha = Number(/_NET_WM_WINDOW_OPACITY\(CARDINAL\) = (\d+)/.exec(state)[1]) / 0xffffffff;
  assert.ok(Math.abs(alpha - 0.6) < 0.01, `faded: ${alpha}`);
  await sleep(500);
  const saved = JSON.parse(readFileSync(path.join(run.fresh.appdata, 'corvanta-settings.json'), 'utf8')).workspaces[0].terminals[0];
  assert.deepEqual([saved.popped, saved.popPinned, saved.popOpacity], [true, true, 0.6]);
  await run.app.stop();
});
