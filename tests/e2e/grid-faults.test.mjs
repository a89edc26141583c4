// The grid under real X input (xdotool): a tile dragged by its header to a new place and onto
// another workspace's tab, a tab dragged to a new place, a tab rename that outlives the activity
// poll, a fast typing burst while another tile is clicked (also while the page lags), and a
// restore that keeps the flags of popped and minimized tiles.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { inPage, stepSession, tempDir } from './harness.mjs';
import { patience } from '../support/patience.mjs';

const xdo = (...args) => execFileSync('xdotool', args.map(String));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function projectsRoot() {
  const root = path.join(tempDir('corvanta-faults-'), 'dev');
  for (const name of ['alpha', 'beta']) {
    mkdirSync(path.join(root, name), { recursive: true });
    writeFileSync(path.join(root, name, 'package.json'), `{"name":"${name}"}\n`);
  }
  return root;
}

// A dashboard whose page script reports steps while the test acts between them, with the page's
// position on the screen calibrated first.
async function session(body, settings) {
  const { app, next, fresh } = stepSession(body, {
    settings,
    prelude: `
    const c = window.corvanta;
    const tiles = () => [...document.querySelectorAll('.ws-grid.active > .tile')];
    const names = () => tiles().map((tile) => tile.querySelector('.tile-name').textContent);
    const box = (node) => { const r = node.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; };
    const textOf = (id) => c.viewAsk(id, 'text', { lines: 40 }).then((answer) => (answer && answer.text) || '');
    const prompted = async (tile) => Boolean(tile.dataset.session) && /[#$]$/.test(await textOf(tile.dataset.session));
    let last = null;
    window.addEventListener('mousemove', (event) => { last = { x: event.clientX, y: event.clientY }; }, true);
    // The page's position on the screen, from where a real pointer move lands in it.
    const calibrate = async () => {
      last = null;
      step('calibrate');
      const seen = await wait(() => last, 'the calibration move');
      step('calibrated', seen);
    };`,
    first: 'await calibrate();',
  });
  await next('calibrate');
  xdo('mousemove', 700, 500);
  const seen = await next('calibrated');
  const offset = { x: 700 - seen.x, y: 500 - seen.y };
  const to = (x, y) => [Math.round(x + offset.x), Math.round(y + offset.y)];
  // A press, a walk in small steps as a hand makes it, and a release.
  const drag = async (from, dest) => {
    xdo('mousemove', ...to(from.x, from.y));
    await sleep(80);
    xdo('mousedown', 1);
    const steps = 12;
    for (let i = 1; i <= steps; i++) {
      xdo('mousemove', ...to(from.x + ((dest.x - from.x) * i) / steps, from.y + ((dest.y - from.y) * i) / steps));
      await sleep(25);
    }
    await sleep(120);
    xdo('mouseup', 1);
  };
  const alive = () => app.child.exitCode === null && app.child.signalCode === null;
  const saved = () => JSON.parse(readFileSync(path.join(fresh.appdata, 'corvanta-settings.json'), 'utf8'));
  // The settings are written a moment after a change: the file is read until it shows `wanted`.
  const savedAs = async (pick, wanted) => {
    let last;
    for (const started = Date.now(); Date.now() - started < patience(10000); await sleep(50)) {
      try {
        last = pick(saved());
      } catch { /* being replaced */ }
      if (JSON.stringify(last) === JSON.stringify(wanted)) break;
    }
    return last;
  };
  return { app, next, to, drag, alive, saved, savedAs };
}

const headPoint = (head) => ({ x: head.x + Math.min(60, head.w / 3), y: head.y + head.h / 2 });

test('a tile dragged by its header moves, and one dropped on another tab moves there; the window stays up', async () => {
  const root = projectsRoot();
  const terminals = ['alpha', 'beta', 'alpha'].map((name, at) => ({ path: path.join(root, name), title: `T${at + 1}` }));
  const run = await session(`async () => {
    await wait(() => tiles().length === 3 && tiles().every((tile) => tile.dataset.session), 'three tiles');
    step('ready', { heads: tiles().map((tile) => box(tile.querySelector('.tile-head'))), tabs: [...document.querySelectorAll('.ws-tab')].map(box) });
    await wait(() => names().join() !== 'T1,T2,T3' && !document.querySelector('.tile.dragging'), 'a new order', 20000);
    await sleep(300);
    step('moved', { names: names(), dragging: document.querySelectorAll('.dragging, .drop-active').length });
    await wait(() => tiles().length === 2 && !document.querySelector('.tile.dragging'), 'a tile gone to the other tab', 20000);
    await sleep(300);
    step('handed', { names: names(), count: document.querySelector('.ws-tab[data-ws="ws2"] .ws-count').textContent,
      active: document.querySelector('.ws-tab.active').dataset.ws });
  }`, { root, shell: 'bash', workspaces: [
    { id: 'ws1', name: 'Drag', columns: 3, root, terminals },
    { id: 'ws2', name: 'Other', columns: 2, root, terminals: [] },
  ], activeWorkspace: 'ws1' });
  const ready = await run.next('ready');
  const [first, , third] = ready.heads;
  await run.drag(headPoint(first), { x: third.x + third.w - 20, y: third.y + third.h / 2 + 60 });
  const moved = await run.next('moved');
  assert.ok(run.alive(), 'the dashboard survived the drag');
  assert.deepEqual(moved.names, ['T2', 'T3', 'T1']);
  assert.equal(moved.dragging, 0, 'no drag marks are left behind');
  const order = await run.savedAs((file) => file.workspaces[0].terminals.map((entry) => entry.title), ['T2', 'T3', 'T1']);
  assert.deepEqual(order, ['T2', 'T3', 'T1'], 'the new order is saved');

  const heads = ready.heads;
  const tab = ready.tabs[1];
  await run.drag(headPoint(heads[0]), { x: tab.x + tab.w / 2, y: tab.y + tab.h / 2 });
  const handed = await run.next('handed');
  assert.ok(run.alive());
  assert.deepEqual(handed.names, ['T3', 'T1']);
  assert.equal(handed.count, '1');
  assert.equal(handed.active, 'ws1', 'the drop does not switch workspaces');
  const titles = (file) => file.workspaces.map((one) => one.terminals.map((entry) => entry.title));
  assert.deepEqual(await run.savedAs(titles, [['T3', 'T1'], ['T2']]), [['T3', 'T1'], ['T2']]);
  await run.app.stop();
});

test('a tab dragged to a new place keeps it, and a rename in progress outlives repaints of the strip', async () => {
  const root = projectsRoot();
  const run = await session(`async () => {
    await wait(() => document.querySelectorAll('.ws-tab').length === 3, 'three tabs');
    // Every repaint of the strip sets each tab's tooltip again.
    let polls = 0;
    new MutationObserver((records) => { polls += records.length; })
      .observe(document.getElementById('wsTabs'), { attributes: true, attributeFilter: ['title'], subtree: true });
    const tabs = () => [...document.querySelectorAll('.ws-tab')];
    step('tabs', { tabs: tabs().map(box) });
    await wait(() => tabs().map((tab) => tab.dataset.ws).join() !== 'ws1,ws2,ws3' && !document.querySelector('.ws-tab.dragging'), 'a new tab order', 20000);
    await sleep(300);
    step('reordered', { order: tabs().map((tab) => tab.dataset.ws), active: document.querySelector('.ws-tab.active').dataset.ws,
      name: box(document.querySelector('.ws-tab.active .ws-name')) });
    await wait(() => { const field = document.querySelector('.ws-rename'); return field && field.value === 'Renamed here'; }, 'the typed name', 20000);
    const before = polls;
    // The strip is repainted when a tile's mark changes; this page has no tiles to ring, so it is
    // repainted the way a mark change does it.
    const W = await import(new URL('dashboard/workspaces.js', location.href).href);
    for (let round = 0; round < 4; round += 1) {
      W.renderTabs();
      await sleep(1000);
    }
    const field = document.querySelector('.ws-rename');
    step('held', { polls: polls - before, connected: Boolean(field && field.isConnected), value: field ? field.value : null,
      focused: document.activeElement === field });
    await wait(() => !document.querySelector('.ws-rename'), 'the rename to finish', 20000);
    step('renamed', { name: document.querySelector('.ws-tab.active .ws-name').textContent });
  }`, { root, shell: 'bash', workspaces: ['One', 'Two', 'Three'].map((name, at) => ({ id: `ws${at + 1}`, name, root, terminals: [] })),
    activeWorkspace: 'ws1' });
  const { tabs } = await run.next('tabs');
  await run.drag({ x: tabs[0].x + 12, y: tabs[0].y + tabs[0].h / 2 }, { x: tabs[2].x + tabs[2].w - 6, y: tabs[2].y + tabs[2].h / 2 });
  const reordered = await run.next('reordered');
  assert.ok(run.alive());
  assert.deepEqual(reordered.order, ['ws2', 'ws3', 'ws1']);
  assert.equal(reordered.active, 'ws1', 'letting go of a dragged tab does not click it');
  assert.deepEqual(await run.savedAs((file) => file.workspaces.map((ws) => ws.id), ['ws2', 'ws3', 'ws1']), ['ws2', 'ws3', 'ws1']);

  const name = reordered.name;
  xdo('mousemove', ...run.to(name.x + name.w / 2, name.y + name.h / 2));
  xdo('click', '--repeat', 2, '--delay', 80, 1);
  await sleep(300);
  xdo('type', '--delay', 20, 'Renamed here');
  const held = await run.next('held');
  assert.ok(held.polls >= 1, 'the strip was repainted while the field was open');
  assert.deepEqual([held.connected, held.value, held.focused], [true, 'Renamed here', true]);
  xdo('key', 'Return');
  const renamed = await run.next('renamed');
  assert.equal(renamed.name, 'Renamed here');
  await sleep(300);
  assert.equal(await run.savedAs((file) => file.workspaces.find((ws) => ws.id === 'ws1').name, 'Renamed here'), 'Renamed here');
  await run.app.stop();
});

test('keys typed at 15 ms each land in the tile that had the focus when each was pressed', async () => {
  const root = projectsRoot();
  const terminals = ['alpha', 'beta'].map((name) => ({ path: path.join(root, name) }));
  const burst = 'echo ' + 'abcdefghijklmnopqrstuvwxyz0123456789'.repeat(2);
  const run = await session(`async () => {
    await wait(() => tiles().length === 2 && tiles().every((tile) => tile.dataset.session), 'two tiles');
    await wait(async () => (await Promise.all(tiles().map(prompted))).every(Boolean), 'both prompts', 20000)
      .catch(async (error) => { throw new Error(error.message + ': ' + JSON.stringify(await Promise.all(tiles().map((tile) => textOf(tile.dataset.session))))); });
    step('ready', { bodies: tiles().map((tile) => box(tile.querySelector('.term-host'))) });
    await wait(() => tiles()[0].contains(document.activeElement), 'the first tile focused');
    step('focused');
    const ids = tiles().map((tile) => tile.dataset.session);
    const typed = async (id) => ((await textOf(id)).split('\\n').pop() || '').replace(/^.*?[#$] ?/, '');
    await wait(async () => (await typed(ids[0])).length >= 10, 'the burst under way', 20000);
    step('midway');
    await wait(async () => ((await typed(ids[0])) + (await typed(ids[1]))).length >= ${burst.length}, 'every key', 20000);
    await sleep(500);
    step('typed', { first: await typed(ids[0]), second: await typed(ids[1]) });
  }`, { root, shell: 'bash', startup: '', workspaces: [{ id: 'ws1', name: 'Keys', columns: 2, root, terminals, startup: '' }],
    activeWorkspace: 'ws1' });
  const { bodies } = await run.next('ready');
  const [one, two] = bodies.map((body) => run.to(body.x + body.w / 2, body.y + body.h / 2));
  xdo('mousemove', ...one);
  xdo('click', 1);
  await run.next('focused');
  // The second tile is clicked while the burst is still being typed.
  const proc = spawn('xdotool', ['type', '--delay', '15', burst]);
  const typing = new Promise((resolve) => proc.on('exit', resolve));
  await run.next('midway');
  xdo('mousemove', ...two);
  xdo('click', 1);
  await typing;
  const { first, second } = await run.next('typed');
  assert.ok(first.length >= 10 && second.length > 0, `the click came mid-burst: ${JSON.stringify({ first, second })}`);
  assert.equal(first + second, burst, 'no key lost, doubled or sent to the other tile');
  assert.ok(run.alive());
  await run.app.stop();
});

test('keys typed while the page lags land in the first tile, though the other one is clicked right after the last', async () => {
  const root = projectsRoot();
  const terminals = ['alpha', 'beta'].map((name) => ({ path: path.join(root, name) }));
  const burst = 'echo ' + 'abcdefghijklmnopqrstuvwxyz0123456789'.repeat(2);
  const run = await session(`async () => {
    await wait(() => tiles().length === 2 && tiles().every((tile) => tile.dataset.session), 'two tiles');
    await wait(async () => (await Promise.all(tiles().map(prompted))).every(Boolean), 'both prompts', 20000);
    const ids = tiles().map((tile) => tile.dataset.session);
    const typed = async (id) => ((await textOf(id)).split('\\n').pop() || '').replace(/^.*?[#$] ?/, '');
    const holds = (at) => tiles()[at].contains(document.activeElement);
    // A few keys before the end the page's main thread stops for 800 ms, as it does under heavy
    // output: the last keys and the click after them wait in the webview's queues.
    let downs = 0;
    let busyEnd = 0;
    window.addEventListener('keydown', () => {
      if (++downs !== ${burst.length - 6}) return;
      const end = Date.now() + 800;
      while (Date.now() < end) { /* busy */ }
      busyEnd = Date.now();
    }, true);
    step('ready', { bodies: tiles().map((tile) => box(tile.querySelector('.term-host'))) });
    await wait(() => holds(0), 'the first tile focused');
    step('focused');
    await wait(async () => busyEnd && holds(1), 'the click on the other tile', 20000);
    await wait(async () => ((await typed(ids[0])) + (await typed(ids[1]))).length >= ${burst.length}, 'every key', 20000);
    step('typed', { busyEnd, first: await typed(ids[0]), second: await typed(ids[1]) });
  }`, { root, shell: 'bash', startup: '', workspaces: [{ id: 'ws1', name: 'Lag', columns: 2, root, terminals, startup: '' }],
    activeWorkspace: 'ws1' });
  const { bodies } = await run.next('ready');
  const [one, two] = bodies.map((body) => run.to(body.x + body.w / 2, body.y + body.h / 2));
  xdo('mousemove', ...one);
  xdo('click', 1);
  await run.next('focused');
  await new Promise((resolve) => spawn('xdotool', ['type', '--delay', '15', burst]).on('exit', resolve));
  const clicked = Date.now();
  xdo('mousemove', ...two);
  xdo('click', 1);
  const { busyEnd, first, second } = await run.next('typed');
  assert.ok(clicked < busyEnd, 'the click was made while the page was still behind');
  assert.deepEqual({ first, second }, { first: burst, second: '' }, 'every key in the tile focused when it was pressed');
  assert.ok(run.alive());
  await run.app.stop();
});

test('a restored tile that was popped out or minimized opens in the grid and is saved back with its flags', async () => {
  const root = projectsRoot();
  const bounds = { x: 30, y: 40, width: 640, height: 420 };
  const terminals = [
    { path: path.join(root, 'alpha'), title: 'Popped', popped: true, popBounds: bounds, popPinned: true, popOpacity: 0.7 },
    { path: path.join(root, 'beta'), title: 'Tucked', minimized: true },
  ];
  const first = await inPage(`async (report) => {
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const end = Date.now() + patience(30000);
    const tiles = () => [...document.querySelectorAll('.ws-grid.active > .tile')];
    while (Date.now() < end && !(tiles().length === 2 && tiles().every((tile) => tile.dataset.session))) await sleep(50);
    const [a] = tiles();
    a.querySelector('.tile-check').click();
    await sleep(400);
    report({ names: tiles().map((tile) => tile.querySelector('.tile-name').textContent) });
  }`, { settings: { root, shell: 'bash', workspaces: [{ id: 'ws1', name: 'Flags', root, terminals }], activeWorkspace: 'ws1' }, timeoutMs: 60000 });
  assert.deepEqual(first.result.names, ['Popped', 'Tucked']);
  const saved = JSON.parse(readFileSync(path.join(first.appdata, 'corvanta-settings.json'), 'utf8'));
  const [popped, tucked] = saved.workspaces[0].terminals;
  assert.equal(popped.checked, false, 'a change after the restore was saved');
  assert.deepEqual([popped.popped, popped.popBounds, popped.popPinned, popped.popOpacity, popped.minimized], [true, bounds, true, 0.7, false]);
  assert.deepEqual([tucked.minimized, tucked.popped], [true, false]);
});
