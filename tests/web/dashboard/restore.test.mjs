// Restoring saved workspaces against a recording host: pins checked against the worktree list,
// popped-out terminals opened again in their windows, flags of features the page does not have
// yet saved back as they were, and the list verb counting the tiles a workspace behind still holds.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  fakeHost, fakeDom, fakeTerminalLibrary, manualTimers, recordingConsole, runPage, settle, dashboardEntry, nextFrame,
} from '../page-host.mjs';

const IDS = ['app', 'wsTabs', 'broadcast', 'targetInfo', 'targetMini', 'sendBtn', 'gridHost', 'empty', 'emptyKinds',
  'minTrays', 'rootBtn', 'rootPath', 'projectList', 'sidebarStatus', 'countBadge', 'newTermBtn', 'newTermCmd', 'rowHeight'];

const project = (name) => ({ name, path: `/w/${name}`, hasGit: true, type: 'node' });
const discovery = { root: '/w', ok: true, total: 3, groups: [{ name: '(w)', path: '/w', isRoot: true, projects: ['a', 'b', 'c'].map(project) }] };

// /w/a lists its worktree, /w/b lists none but its own, and git cannot be run for /w/c.
const worktrees = {
  '/w/a': { ok: true, worktrees: [{ path: '/w/a', branch: 'main', isMain: true }, { path: '/w/a-feat', branch: 'feat-renamed', isMain: false }] },
  '/w/b': { ok: true, worktrees: [{ path: '/w/b', branch: 'main', isMain: true }, { path: '/w/b-old', branch: 'old', prunable: true }] },
};

async function dashboard(settings) {
  let next = 0;
  const fake = fakeHost({
    answer: (name, args) => {
      if (name === 'settings_get') return settings;
      if (name === 'discover') return discovery;
      if (name === 'worktree_list') {
        if (!worktrees[args.repo]) throw new Error('git could not be run');
        return worktrees[args.repo];
      }
      if (name === 'term_create') return { id: `t${++next}`, backend: 'pty', cwd: args.projectPath, accounts: [] };
      if (name === 'term_activity') return { now: Date.now(), sessions: {} };
      if (name === 'git_status') return {};
      if (name === 'popout_open') return { token: 'popout-1' };
      return null;
    },
  });
  const dom = fakeDom(IDS, { inputs: ['broadcast', 'rowHeight'] });
  const log = recordingConsole();
  await runPage([dashboardEntry], {
    host: fake.host, document: dom.document, timers: manualTimers(), console: log.console,
    globals: {
      ...fakeTerminalLibrary().globals,
      requestAnimationFrame: nextFrame,
      getComputedStyle: () => ({ getPropertyValue: () => '', rowGap: '10px', columnGap: '10px' }),
      innerWidth: 1400,
      innerHeight: 900,
    },
  });
  for (let i = 0; i < 300 && dom.document.documentElement.dataset.ready !== 'true'; i++) await settle();
  const calls = (name) => fake.calls.filter((call) => call.name === name);
  const lastSaved = () => calls('settings_set').map((call) => call.args.patch).filter((patch) => patch.workspaces).pop();
  return { ...fake, ...dom, log: log.lines, calls, lastSaved };
}

const bounds = { x: 40, y: 50, width: 700, height: 500 };

test('a restore checks each pin, pops a popped tile out again as it was, and puts minimized tiles back in the bar', async () => {
  const page = await dashboard({
    root: '/w',
    workspaces: [{
      id: 'ws1', name: 'Main', autoNamed: false, terminals: [
        { path: '/w/a', branch: 'feat', worktree: '/w/a-feat', popped: true, popBounds: bounds, popPinned: true, popOpacity: 0.6 },
        { path: '/w/b', branch: 'old', worktree: '/w/b-old', minimized: true },
        { path: '/w/b', branch: '', worktree: '/w/b-gone' },
        { path: '/w/c', branch: 'wip', worktree: '/w/c-wip' },
        { kind: 'doc', doc: '/w/a/notes.md', path: '/w/a', minimized: true },
      ],
    }],
    activeWorkspace: 'ws1',
  });
  assert.deepEqual(page.log.error, []);
  assert.deepEqual(page.calls('term_create').map((call) => call.args.projectPath), ['/w/a-feat', '/w/b', '/w/b', '/w/c-wip'],
    'a listed worktree and one git could not check keep their folder; a prunable and a missing one fall back');
  const titles = page.byId('gridHost').querySelectorAll('.tile').map((tile) => tile.querySelector('.tile-name').title);
  assert.match(titles[0], /⎇ feat-renamed · \/w\/a-feat/, 'the listed branch wins over the saved one');

  const opened = page.calls('popout_open').map((call) => call.args.payload);
  assert.deepEqual(opened.map((payload) => [payload.sessionId, payload.cwd, payload.bounds, payload.pinned, payload.opacity]),
    [['t1', '/w/a-feat', bounds, true, 0.6]], 'once its shell runs, at its bounds, pinned and faded');
  const shown = page.byId('gridHost').querySelectorAll('.tile');
  assert.equal(shown[0].classList.contains('popped'), true);
  assert.deepEqual(shown.map((tile) => tile.classList.contains('minimized')), [false, true, false, false, true],
    'minimized tiles go back to the bar');

  const [a, b, gone, c, doc] = page.lastSaved().workspaces[0].terminals;
  assert.deepEqual([a.popped, a.popBounds, a.popPinned, a.popOpacity, a.minimized], [true, bounds, true, 0.6, false]);
  assert.deepEqual([a.branch, a.worktree], ['feat-renamed', '/w/a-feat']);
  assert.deepEqual([b.minimized, b.popped, b.worktree, b.branch], [true, false, null, null]);
  assert.deepEqual([gone.worktree, c.worktree, c.branch], [null, '/w/c-wip', 'wip']);
  assert.deepEqual([doc.kind, doc.minimized, doc.popped], ['doc', true, false]);
});

test('the list verb counts the saved tiles of a workspace not brought to the front yet', async () => {
  const page = await dashboard({
    root: '/w',
    workspaces: [
      { id: 'ws1', name: 'Front', terminals: [{ path: '/w/a' }] },
      { id: 'ws2', name: 'Behind', terminals: [{ path: '/w/b' }, { path: '/w/c' }, { kind: 'doc', doc: '/w/n.md', path: '/w' }, { kind: 'weird' }] },
    ],
    activeWorkspace: 'ws1',
  });
  page.emit('bridge:request', { rid: 7, cmd: 'list', args: {} });
  let reply;
  for (let i = 0; i < 400 && !reply; i++) {
    await settle();
    reply = page.calls('bridge_reply').map((call) => call.args.payload).find((payload) => payload.rid === 7);
  }
  assert.equal(reply.ok, true, JSON.stringify(reply));
  assert.deepEqual(reply.data.workspaces.map((ws) => [ws.id, ws.active, ws.tiles]), [['ws1', true, 1], ['ws2', false, 3]],
    'two terminals and a document wait behind; a kind this page cannot open is not counted');
  assert.equal(reply.data.count, 1, 'rows are the tiles that are open');
});
