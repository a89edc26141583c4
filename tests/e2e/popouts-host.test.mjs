// Popped-out terminal windows under a real window manager (openbox on a display of its own): the
// windows popout_open makes, what their moves and closing tell the dashboard, and the commands
// that act on them, from the dashboard and from the popouts' own pages.
import test from 'node:test';
import assert from 'node:assert/strict';
import { stepSession } from './harness.mjs';
import { managedDisplay, sleep, until } from './managed-display.mjs';

const screen = managedDisplay();
const x = screen.x;

const windowNamed = (title) => until(() => x('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`).trim().split('\n')[0], title);
const framed = (id) => until(() => /_NET_FRAME_EXTENTS\(CARDINAL\)/.test(x('xprop', '-id', id, '_NET_FRAME_EXTENTS')), 'the frame');

function geometry(id) {
  const info = x('xwininfo', '-id', id);
  const read = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  const [left, right, top, bottom] = /= (\d+), (\d+), (\d+), (\d+)/.exec(x('xprop', '-id', id, '_NET_FRAME_EXTENTS')).slice(1).map(Number);
  const inner = { x: read('Absolute upper-left X'), y: read('Absolute upper-left Y'), width: read('Width'), height: read('Height') };
  return { inner, outer: { x: inner.x - left, y: inner.y - top, width: inner.width + left + right, height: inner.height + top + bottom } };
}

// Runs in every page of the dashboard. A popout's page does what its payload's `e2e` member says,
// through its own commands, and ends there.
const prelude = `
  if (location.pathname.endsWith('/popout.html')) {
    await wait(() => window.corvanta, 'the page API');
    const c = window.corvanta;
    const info = await c.popoutInfo(c.popoutToken);
    if (info && info.e2e === 'dock') {
      await c.popoutPin(true);
      await c.popoutSession('s-new');
      await c.popoutDock();
    } else if (info && info.e2e === 'kill') {
      await c.popoutKill();
    }
    return;
  }
  const c = window.corvanta;
  const heard = { bounds: [], closed: [], renamed: [], pinned: [], session: [] };
  const quiet = async (list, ms = 1000) => {
    for (let seen = -1; seen !== list.length;) { seen = list.length; await sleep(ms); }
  };
  const closedOf = (token) => wait(() => heard.closed.find((e) => e.token === token), 'popout:closed of ' + token);
`;

test('popouts open as asked, report a burst of moves once, close with their disposition, and refuse the dashboard', async () => {
  const { app, next } = stepSession(`async () => {
    c.onPopoutBounds((e) => heard.bounds.push(e));
    c.onPopoutClosed((e) => heard.closed.push(e));
    c.onPopoutRenamed((e) => heard.renamed.push(e));
    c.onPopoutPinned((e) => heard.pinned.push(e));
    c.onPopoutSession((e) => heard.session.push(e));

    const small = await c.popoutOpen({ instId: 't1', title: 'pop-small', bounds: { width: 100, height: 100 }, mine: [1, 2] });
    const pinned = await c.popoutOpen({ instId: 't2', title: 'pop-pinned', pinned: true,
      bounds: { x: 200, y: 150, width: 700, height: 400 } });
    const bare = await c.popoutOpen('not an object');
    step('opened', { small, pinned, bare, smallInfo: await c.popoutInfo(small.token), bareInfo: await c.popoutInfo(bare.token) });

    step('refusals', {
      dockFromMain: await c.popoutDock(),
      killFromMain: await c.popoutKill(),
      pinFromMain: await c.popoutPin(true),
      closeUnknown: await c.popoutClose('popout-99'),
      closeMain: await c.popoutClose('main'),
      moveMain: await c.popoutMoveTo({ token: 'main', display: {} }),
      moveToUnplugged: await c.popoutMoveTo({ token: small.token, display: { id: 7, x: 5000, y: 0 } }),
      renameUnknown: await c.popoutRename('popout-99', 'x'),
      rename: await c.popoutRename(small.token, '  Build logs \\u3000'),
      renameBlank: await c.popoutRename(pinned.token, null),
    });
    await wait(() => heard.renamed.length === 2, 'the renames');
    step('renamed', { renamed: heard.renamed, info: await c.popoutInfo(small.token) });

    // Whatever the window manager's first placement reported has arrived before the drag.
    await quiet(heard.bounds);
    const still = heard.bounds.length;
    step('still', {});
    await wait(() => heard.bounds.length > still, 'a move report');
    await quiet(heard.bounds);
    const moved = heard.bounds.slice(still);
    step('moved', { moved });

    await wait(() => heard.closed.length > 0, 'a close');
    step('closed', { closed: heard.closed, info: await c.popoutInfo(pinned.token), dockAgain: await c.popoutClose(pinned.token) });

    const reportsOfSmall = () => heard.bounds.filter((e) => e.token === small.token);
    const before = reportsOfSmall().length;
    const movedTo = await c.popoutMoveTo({ token: small.token, display: {}, focus: false });
    await wait(() => reportsOfSmall().length > before, 'the report of the move');
    const reported = reportsOfSmall().pop();
    const closing = await c.popoutClose(small.token);
    step('gone', { movedTo, closing, closed: await closedOf(small.token), reported });

    const session = await c.createTerminal('', 80, 24);
    const exits = [];
    c.onTermExit((e) => exits.push(e));
    const docking = await c.popoutOpen({ instId: 't3', title: 'pop-dock', e2e: 'dock', sessionId: session.id });
    const docked = await closedOf(docking.token);
    const killing = await c.popoutOpen({ instId: 't4', title: 'pop-kill', e2e: 'kill', sessionId: session.id });
    const killed = await closedOf(killing.token);
    await wait(() => exits.some((e) => e.id === session.id), 'the session end');
    step('from-popouts', { docking, docked, killed, pinned: heard.pinned, session: heard.session,
      killAgain: await c.killTerminal(session.id) });

    const centred = await c.popoutOpen({ title: 'pop-centred', display: {} });
    const rescued = await c.popoutOpen({ title: 'pop-rescued', display: { id: 7, x: 5000, y: 0 },
      bounds: { x: 9000, y: 9000, width: 800, height: 500 } });
    const faded = await c.popoutOpen({ title: 'pop-faded', opacity: 0 });
    step('placed', { centred, rescued, faded: await c.popoutInfo(faded.token) });
  }`, { env: { DISPLAY: screen.name }, settings: {}, prelude });
  try {
    const opened = await next('opened');
    assert.deepEqual([opened.small, opened.pinned, opened.bare], [{ token: 'popout-1' }, { token: 'popout-2' }, { token: 'popout-3' }]);
    assert.deepEqual(opened.smallInfo,
      { instId: 't1', title: 'pop-small', bounds: { width: 100, height: 100 }, mine: [1, 2], token: 'popout-1', opacity: 1 });
    assert.deepEqual(opened.bareInfo, { token: 'popout-3', opacity: 1 });

    const small = await windowNamed('pop-small');
    await framed(small);
    assert.deepEqual([geometry(small).inner.width, geometry(small).inner.height], [360, 220], 'the smallest size asked for');
    const smallOuter = geometry(small).outer;
    assert.doesNotMatch(x('xprop', '-id', small, '_NET_WM_STATE'), /_NET_WM_STATE_ABOVE/);
    const pinned = await windowNamed('pop-pinned');
    await framed(pinned);
    assert.match(x('xprop', '-id', pinned, '_NET_WM_STATE'), /_NET_WM_STATE_ABOVE/);
    assert.deepEqual([geometry(pinned).inner.width, geometry(pinned).inner.height], [700, 400]);
    assert.deepEqual([geometry(pinned).outer.x, geometry(pinned).outer.y], [200, 150]);
    await until(() => x('xdotool', 'search', '--onlyvisible', '--name', '^Corvanta$').trim().split('\n').length === 2,
      'the untitled popout beside the dashboard');

    assert.deepEqual(await next('refusals'), {
      dockFromMain: false, killFromMain: false, pinFromMain: false, closeUnknown: false, closeMain: false,
      moveMain: false, moveToUnplugged: false, renameUnknown: false, rename: true, renameBlank: true,
    });
    const renamed = await next('renamed');
    assert.deepEqual(renamed.renamed, [
      { token: 'popout-1', instId: 't1', title: 'Build logs' },
      { token: 'popout-2', instId: 't2', title: '' },
    ]);
    assert.equal(renamed.info.customTitle, 'Build logs');

    // Forty steps 20 ms apart: a burst longer than the quiet time with no gap as long as it. Openbox
    // tells a moved client only where it ended, so the sizes are what arrive one by one.
    await next('still');
    const steps = [];
    for (let i = 1; i <= 40; i++) steps.push('windowmove', pinned, 200 + i * 5, 150 + i * 2, 'windowsize', pinned, 700 + i * 5, 400 + i * 2, 'sleep', '0.02');
    x('xdotool', ...steps);
    const { moved } = await next('moved');
    assert.equal(moved.length, 1, `one report for the burst: ${JSON.stringify(moved)}`);
    // The frame's corner and the page's size: what popout_open takes back without growing it.
    const now = geometry(pinned);
    assert.deepEqual(moved[0], { token: 'popout-2', instId: 't2',
      bounds: { x: now.outer.x, y: now.outer.y, width: now.inner.width, height: now.inner.height } });

    // The frame's close, as the window manager sends it.
    x('xdotool', 'windowactivate', '--sync', pinned, 'key', '--clearmodifiers', 'alt+F4');
    const closed = await next('closed');
    assert.deepEqual(closed.closed, [{ token: 'popout-2', instId: 't2', disposition: 'dock', bounds: moved[0].bounds }]);
    assert.equal(closed.info, null);
    assert.equal(closed.dockAgain, false);

    const gone = await next('gone');
    assert.equal(gone.movedTo, true);
    // Centred by its outer size on the one monitor's work area.
    assert.deepEqual([gone.reported.bounds.x, gone.reported.bounds.y],
      [Math.round((1600 - smallOuter.width) / 2), Math.round((1000 - smallOuter.height) / 2)]);
    assert.equal(gone.closing, true);
    // The close carries the last report.
    assert.deepEqual(gone.closed, { token: 'popout-1', instId: 't1', disposition: 'gone', bounds: gone.reported.bounds });

    const fromPopouts = await next('from-popouts');
    assert.equal(fromPopouts.docking.token, 'popout-4');
    assert.equal(fromPopouts.docked.disposition, 'dock');
    assert.equal(fromPopouts.killed.disposition, 'kill');
    assert.deepEqual(fromPopouts.pinned, [{ token: 'popout-4', instId: 't3', pinned: true }]);
    assert.deepEqual(fromPopouts.session, [{ token: 'popout-4', instId: 't3', sessionId: 's-new' }]);
    assert.equal(fromPopouts.killAgain, false, 'the killed popout ended its session');

    // One monitor of 1600 × 1000 without panels: 760 × 460 goes to 420, 270.
    const placed = await next('placed');
    assert.deepEqual([placed.centred.token, placed.rescued.token], ['popout-6', 'popout-7']);
    const centred = await windowNamed('pop-centred');
    await framed(centred);
    assert.deepEqual([geometry(centred).outer.x, geometry(centred).outer.y], [420, 270]);
    const rescued = await windowNamed('pop-rescued');
    await framed(rescued);
    assert.deepEqual([geometry(rescued).outer.x, geometry(rescued).outer.y], [400, 250], 'a position on no monitor is brought back');

    // Opacity 0 opens at the lowest level, 0.2: alpha 51; a solid popout carries no opacity at all.
    assert.equal(placed.faded.opacity, 0.2);
    const faded = await windowNamed('pop-faded');
    const alpha = Number(/= (\d+)/.exec(x('xprop', '-id', faded, '_NET_WM_WINDOW_OPACITY'))[1]);
    assert.ok(Math.abs(alpha - 51 * 0x01010101) <= 1, `alpha ${alpha}`);
    assert.match(x('xprop', '-id', centred, '_NET_WM_WINDOW_OPACITY'), /not found/);
  } finally {
    await app.stop();
  }
});
