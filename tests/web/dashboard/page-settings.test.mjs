// The page's reading of the settings: defaults of its own keys and the clean-up of saved
// workspaces and tiles from a file anyone may have edited.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as P from '../../../web/dashboard/page-settings.js';
import { SAVED_TILES_MAX } from '../../../web/dashboard/limits.js';
const plain = (value) => JSON.parse(JSON.stringify(value));
const read = (settings, notes) => plain(P.normalizeSettings(settings, notes));

test('font size, columns, heights and flags read as the page needs them', () => {
  for (const [fontSize, expected] of [[40, 28], [0, 13], [undefined, 13], [7, 8], [14.6, 15], ['20', 20]]) {
    assert.equal(read({ fontSize }).fontSize, expected, String(fontSize));
  }
  const s = read({ quickOpen: { place: 'elsewhere', toggle: 'yes' }, copyOnSelect: 0, planMode: 'x', startupRecent: ['  ', 'claude', 3] });
  assert.deepEqual(s.quickOpen, { place: 'stay', toggle: true, hotkey: '' });
  assert.equal(s.copyOnSelect, true);
  assert.equal(s.sidebarCollapsed, false);
  assert.equal(s.planMode, 'fired');
  assert.deepEqual(s.startupRecent, ['claude']);
  assert.deepEqual(read({}).projectStartup, {});
  assert.equal(read({ columns: 0 }).columns, 2);
  assert.equal(read({ tileHeight: null }).tileHeight, 340);
});

test('without saved workspaces the open projects become one workspace', () => {
  const s = read({ root: '/w', openProjects: ['/w/a', '/w/b'], columns: 3, tileHeight: 300 });
  assert.equal(s.workspaces.length, 1);
  const [ws] = s.workspaces;
  assert.equal(ws.id, 'ws1');
  assert.equal(ws.name, 'Workspace 1');
  assert.equal(ws.autoNamed, false);
  assert.equal(ws.columns, 3);
  assert.equal(ws.tileHeight, 300);
  assert.equal(ws.root, '/w');
  assert.deepEqual(ws.terminals.map((t) => [t.path, t.checked, t.height]), [['/w/a', true, null], ['/w/b', true, null]]);
  assert.equal(s.activeWorkspace, 'ws1');
  assert.equal(read({}).workspaces[0].autoNamed, true);
});

test('a workspace keeps an empty start-up command, loses a missing one, and the active id falls back to the first', () => {
  const s = read({
    root: '/g',
    activeWorkspace: 'ws9',
    workspaces: [{ id: 'ws1', name: 'A', startup: '' }, { id: 'ws2', name: 'B', root: '/b', lastProject: 4 }],
  });
  assert.deepEqual(s.workspaces.map((ws) => [ws.startup, ws.lastProject, ws.root, ws.columns, ws.tileHeight]),
    [['', null, '/g', 2, 340], [null, null, '/b', 2, 340]]);
  assert.equal(s.activeWorkspace, 'ws1');
  assert.deepEqual(s.recentRoots, ['/g', '/b']);
});

test('broken workspaces are dropped or repaired, each with a sentence saying why', () => {
  const notes = [];
  const s = read({
    root: '/w',
    workspaces: [
      'junk', null,
      { id: 'ws3', name: 'One', columns: 9, tileHeight: 5000, terminals: 'none' },
      { id: 'ws3', name: 'Copy', columns: 'x' },
      { terminals: [{ path: '/w/a' }] },
    ],
    activeWorkspace: 'ws3',
  }, notes);
  assert.deepEqual(s.workspaces.map((ws) => [ws.id, ws.name, ws.autoNamed, ws.columns, ws.tileHeight]), [
    ['ws3', 'One', false, 4, 760],
    ['ws4', 'Copy', false, 2, 340],
    ['ws5', '', true, 2, 340],
  ]);
  assert.deepEqual(s.workspaces[0].terminals, []);
  assert.equal(s.activeWorkspace, 'ws3');
  assert.deepEqual(notes, ['2 saved workspaces were not readable and were left out.']);
  const none = [];
  assert.equal(read({ workspaces: [1, 2] }, none).workspaces[0].name, 'Workspace 1');
  assert.equal(none.length, 1);
});

test('saved tiles: what cannot be used is left out and counted, odd values read as absent', () => {
  const notes = [];
  const s = read({
    workspaces: [{
      id: 'ws1', name: 'W',
      terminals: [
        null, 'x', { kind: 5 }, {}, { path: '  ' },
        { path: '/p', title: 7, checked: 'no', height: 90, span: 30, offset: 20, wide: 'yes', seed: { cmd: '' }, account: 3 },
        { kind: 'term', path: '/q', seed: { cmd: 'claude', prompt: 'fix it' } },
        { kind: 'weird', extra: 1 },
      ],
    }],
  }, notes);
  const [a, b, c] = s.workspaces[0].terminals;
  assert.deepEqual([a.path, a.title, a.checked, a.height, a.offset, a.span, a.wide, a.seed, a.account],
    ['/p', '', true, 150, 20, 4, false, null, null]);
  assert.equal(b.kind, undefined, 'the terminal kind is the default');
  assert.deepEqual(b.seed, { cmd: 'claude', prompt: 'fix it' });
  assert.deepEqual([c.kind, c.extra], ['weird', 1], 'kinds are judged when the workspace is restored');
  assert.deepEqual(notes, [
    '“W”: 2 saved tiles that are not objects were left out.',
    '“W”: a saved tile whose kind is not a name was left out.',
    '“W”: 2 saved terminals without a project folder were left out.',
  ]);
});

test('a workspace of 1,000 saved tiles keeps the first 64', () => {
  const notes = [];
  const terminals = Array.from({ length: 1000 }, (_, i) => ({ path: `/w/p${i}` }));
  const s = read({ workspaces: [{ id: 'ws1', name: 'Big', terminals }] }, notes);
  assert.equal(s.workspaces[0].terminals.length, SAVED_TILES_MAX);
  assert.equal(s.workspaces[0].terminals[63].path, '/w/p63');
  assert.deepEqual(notes, ['“Big” had 1000 saved tiles; the first 64 are restored and the rest were left out.']);
});
