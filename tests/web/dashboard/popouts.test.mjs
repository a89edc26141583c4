// Popping tiles out and docking them back against a recording host: what the window is opened
// with, the order docking talks to the host in, the windows' reports, and a window that cannot open.
import test from 'node:test';
import assert from 'node:assert/strict';
import { dashboard, drain, fakeEvent } from './settings-page.mjs';

const withPopouts = async (answers = {}) => {
  let windows = 0;
  const page = await dashboard({
    settings: { root: '/w', fontSize: 15 },
    answers: {
      popout_open: () => ({ token: `popout-${++windows}` }),
      popout_close: () => true,
      term_attach: ({ id }) => ({ id, backlog: `history of ${id}`, exited: false, exitCode: null, cols: 90, rows: 30 }),
      git_status: () => ({}),
      ...answers,
    },
  });
  page.pops = page.module('dashboard/popouts.js');
  page.open = (path) => page.module('dashboard/projects.js').openProjectTerminal(path);
  page.names = () => page.allCalls.map((call) => call.name).filter((name) => /^(popout_|term_attach|term_kill)/.test(name));
  page.saved = () => page.patches().filter((patch) => patch.workspaces).pop().workspaces[0].terminals;
  return page;
};

test('popping out sends the tile as it is, drops its view and keeps the bounds it was given', async () => {
  const page = await withPopouts();
  await page.open('/w/app');
  const tile = await page.open('/w/app');
  tile.title = 'second';
  tile.popPinned = true;
  tile.popOpacity = 0.7;
  tile.pin = { branch: 'feat', path: '/w/app-feat' };
  tile.homeDisplay = { id: 'HDMI-1', x: 1920, y: 0 };
  const view = tile.term;
  assert.equal(await page.pops.popTile(tile, { x: 10.2, y: 20, width: 640.4, height: 400.6 }), true);
  assert.deepEqual(page.calls('popout_open').map((call) => call.args.payload), [{
    instId: tile.instId, sessionId: 't2', name: 'app', index: 2, customTitle: 'second', group: '(w)', projectPath: '/w/app',
    cwd: '/w/app-feat', type: 'node', account: null, fontSize: 15, pinned: true, opacity: 0.7, title: 'second',
    display: { id: 'HDMI-1', x: 1920, y: 0 }, bounds: { x: 10, y: 20, width: 640, height: 401 },
  }]);
  assert.deepEqual([tile.term, view.disposed, tile.popped, tile.popToken, tile.busy], [null, true, true, 'popout-1', false]);
  assert.equal(tile.el.classList.contains('popped'), true);
  const kept = { x: 10.2, y: 20, width: 640, height: 401 };
  assert.deepEqual({ ...tile.popBounds }, kept);
  const saved = page.saved()[1];
  assert.deepEqual([saved.popped, saved.popBounds, saved.popPinned, saved.popOpacity], [true, kept, true, 0.7]);

  assert.equal(await page.pops.popTile(tile), false, 'a popped tile is not popped twice');
  const other = (await page.module('dashboard/grid.js').allTiles())[0];
  await page.pops.popTile(other, { width: 300, height: 200 });
  assert.deepEqual(page.calls('popout_open').at(-1).args.payload.bounds, { width: 300, height: 200 }, 'no place given: the host picks it');
  assert.equal(other.popBounds, null, 'a size alone is not a place to come back to');
  assert.deepEqual(page.calls('popout_open').at(-1).args.payload.pinned, false);
});

test('docking closes the window before the tile attaches again, and replays the history at its size', async () => {
  const page = await withPopouts();
  const tile = await page.open('/w/app');
  await page.pops.popTile(tile);
  const before = page.names().length;
  // The tile's pop note brings it back, through the action the module registered.
  tile.popNote.querySelector('button').dispatchEvent(fakeEvent('click'));
  await drain();
  assert.deepEqual(page.names().slice(before), ['popout_close', 'term_attach']);
  assert.deepEqual(page.calls('popout_close').map((call) => call.args), [{ token: 'popout-1' }]);
  assert.deepEqual(page.calls('term_attach').map((call) => call.args), [{ id: 't1' }]);
  assert.equal(tile.term.written, 'history of t1');
  assert.deepEqual(tile.term.resizes, [[90, 30]]);
  assert.deepEqual([tile.popped, tile.popToken, tile.busy, tile.el.classList.contains('popped')], [false, null, false, false]);
  assert.equal(page.saved()[0].popped, false);
  tile.term.paste('ls\r');
  assert.deepEqual(page.calls('term_input').at(-1).args, { id: 't1', data: 'ls\r' });

  // The closed window's own report comes after and finds the tile back already.
  page.emit('popout:closed', { token: 'popout-1', instId: tile.instId, disposition: 'gone', bounds: null });
  await drain();
  assert.equal(page.calls('term_attach').length, 1);
});

test('the windows\' reports: bounds, pin, level, name and a new session are kept; dock docks and kill closes', async () => {
  const page = await withPopouts();
  const tile = await page.open('/w/app');
  const gone = await page.open('/w/api');
  await page.pops.popTile(tile);
  await page.pops.popTile(gone);
  const from = (extra) => ({ token: 'popout-1', instId: tile.instId, ...extra });
  const box = { x: 5, y: 6, width: 700, height: 450 };
  page.emit('popout:bounds', from({ bounds: box }));
  page.emit('popout:pinned', from({ pinned: true }));
  page.emit('popout:opacity', from({ opacity: 0.55 }));
  page.emit('popout:renamed', from({ title: 'watch' }));
  page.emit('popout:bounds', { token: 'popout-8', instId: tile.instId, bounds: { x: 0, y: 0, width: 1, height: 1 } });
  let saved = page.saved()[0];
  assert.deepEqual([saved.popBounds, saved.popPinned, saved.popOpacity, saved.title], [box, true, 0.55, 'watch'],
    'a report from a window the tile no longer has is left out');
  assert.equal(tile.nameEl.textContent, 'watch');

  const grid = page.module('dashboard/grid.js');
  page.module('dashboard/grid.js').markExited(tile, 0);
  page.emit('popout:session', from({ sessionId: 't9' }));
  assert.deepEqual([tile.id, grid.tileBySession('t9'), grid.tileBySession('t1'), tile.exited], ['t9', tile, null, false]);

  const moved = { x: 50, y: 60, width: 710, height: 460 };
  page.emit('popout:closed', from({ disposition: 'dock', bounds: moved }));
  await drain();
  assert.deepEqual([tile.popped, tile.popBounds], [false, moved]);
  assert.deepEqual(page.calls('term_attach').map((call) => call.args.id), ['t9']);

  const closes = page.calls('popout_close').length;
  page.emit('popout:closed', { token: 'popout-2', instId: gone.instId, disposition: 'kill', bounds: null });
  await drain();
  assert.equal(page.tiles().length, 1, 'the tile whose shell was ended is gone');
  assert.equal(page.calls('popout_close').length, closes, 'its window is gone already');
  saved = page.saved();
  assert.deepEqual(saved.map((entry) => entry.path), ['/w/app']);
});

test('a window that cannot open puts the tile back with its history and says why', async () => {
  for (const [answer, why] of [[() => { throw 'no display'; }, 'no display'], [() => null, 'the host opened no window']]) {
    const page = await withPopouts({ popout_open: answer });
    const tile = await page.open('/w/app');
    assert.equal(await page.pops.popTile(tile, { x: 1, y: 2, width: 300, height: 200 }), false);
    assert.deepEqual([tile.popped, tile.busy, tile.popToken, tile.el.classList.contains('popped')], [false, false, null, false]);
    assert.equal(tile.term.written, 'history of t1');
    assert.equal(page.byId('sidebarStatus').textContent, `That terminal could not be popped out: ${why}`);
    assert.equal(page.saved()[0].popped, false);
    assert.equal(await page.pops.popTile(tile), false, 'it can be tried again');
    assert.equal(page.calls('popout_open').length, 2);
  }
});
