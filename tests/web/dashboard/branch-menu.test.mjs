// A tile's branch menu and pins against a recording host: the rows the worktree and branch lists
// give, what picking them asks of the host, and saved pins checked at restore.
import test from 'node:test';
import assert from 'node:assert/strict';
import { answerPrompt, confirmBox, dashboard, drain, fakeEvent, menuLines, menus, openSub, pick } from './settings-page.mjs';

const tree = (path, branch, extra = {}) => ({ path, head: 'abc1234def', branch, bare: false, detached: !branch, locked: false,
  lockedReason: '', prunable: false, prunableReason: '', exists: true, isMain: false, ...extra });

const LIST = { ok: true, worktrees: [
  tree('/w/app', 'main', { isMain: true }),
  tree('/w/app-feat', 'feat', { locked: true, lockedReason: 'on a stick' }),
  tree('/w/app-det', ''),
  tree('/w/app-gone', 'gone', { exists: false }),
  tree('/w/bare.git', '', { bare: true }),
] };

const locals = ['main', 'FEAT', ...Array.from({ length: 30 }, (_, i) => `b${String(i + 1).padStart(2, '0')}`)];
const BRANCHES = { ok: true, local: locals.map((name) => ({ name, remote: false })), remote: [], remoteOnly: [{ branch: 'wip', tracking: 'origin/wip' }] };

const withRepo = async ({ settings = {}, answers = {} } = {}) => {
  const page = await dashboard({
    settings: { root: '/w', ...settings },
    answers: {
      worktree_list: () => LIST,
      worktree_branches: () => BRANCHES,
      git_status: () => ({}),
      ...answers,
    },
  });
  page.menu = page.module('dashboard/branch-menu.js');
  page.tilesNow = () => page.module('dashboard/grid.js').allTiles();
  page.open = (path) => page.module('dashboard/projects.js').openProjectTerminal(path);
  page.lastMenu = () => menus(page).at(-1);
  return page;
};

test('the branch menu lists the worktrees, the branches without one, and the rows for this tile', async () => {
  const page = await withRepo();
  const tile = await page.open('/w/app');
  await page.menu.showBranchMenu(tile);
  await drain();
  const menu = page.lastMenu();
  assert.deepEqual(menuLines(menu), [
    '# Branch for app',
    '# Picking one changes where the next terminal for this tile opens. The shell running in it now stays in /w/app — restart it to move it.',
    '✓ main [main checkout · this tile]',
    'feat [worktree · locked]',
    'detached at abc1234 [worktree]',
    'gone [worktree · folder missing]',
    '—',
    'Branch with no worktree [31 of them]',
    'New branch from main…',
    'Another branch by name…',
    '—',
    'Where new worktrees go…',
  ]);
  const rows = menu.children.filter((node) => node.classList.contains('ctx-item'));
  assert.deepEqual(rows.slice(0, 4).map((row) => row.classList.contains('disabled')), [true, false, false, true]);
  assert.equal(rows[1].title, '/w/app-feat\nlocked: on a stick');

  const sub = menuLines(openSub(page, menu, 'Branch with no worktree'));
  assert.equal(sub.length, 26);
  assert.deepEqual([sub[0], sub[23], sub[24], sub[25]], ['b01', 'b24', 'wip  (from origin/wip)', '…and 6 more — use "Another branch by name"']);
  assert.deepEqual(page.calls('worktree_list').map((call) => call.args.repo), ['/w/app'], 'the menu asks afresh, once');
});

test('picking a worktree pins the tile and saves it; detaching brings it back to the project', async () => {
  const page = await withRepo();
  const tile = await page.open('/w/app');
  await page.menu.showBranchMenu(tile);
  pick(page.lastMenu(), 'feat');
  assert.deepEqual({ ...tile.pin }, { branch: 'feat', path: '/w/app-feat' });
  await drain();
  const saved = page.patches().filter((patch) => patch.workspaces).pop().workspaces[0].terminals[0];
  assert.deepEqual([saved.worktree, saved.branch], ['/w/app-feat', 'feat']);
  assert.match(page.module('dashboard/worktrees.js').tileBranchWarning(tile, null), /the shell in this tile is still running in \/w\/app — restart it to move it to \/w\/app-feat/);

  await page.menu.showBranchMenu(tile);
  const lines = menuLines(page.lastMenu());
  assert.deepEqual(lines.slice(-7), ['—', 'Restart the shell in app-feat', '—', 'Detach — back to app', 'Remove this worktree…', '—', 'Where new worktrees go…']);
  pick(page.lastMenu(), 'Detach — back to app');
  assert.equal(tile.pin, null);
});

test('a branch by name that is checked out reuses its checkout; with a base it is refused in the menu', async () => {
  const replies = [
    { ok: false, reason: 'checked-out', error: 'main is already checked out at /w/app', path: '/w/app', isMain: true },
    { ok: false, reason: 'checked-out', error: 'feat is already checked out at /w/app-feat', path: '/w/app-feat', isMain: false },
    { ok: false, reason: 'checked-out', error: 'feat is already checked out at /w/app-feat', path: '/w/app-feat', isMain: false },
    { ok: true, path: '/w/app-b07', branch: 'b07', created: false },
  ];
  const page = await withRepo({ answers: { worktree_add: () => replies.shift() } });
  const tile = await page.open('/w/app');
  tile.pin = { branch: 'x', path: '/w/app-x' };
  await page.menu.openBranchInWorktree(tile, 'main', null);
  assert.equal(tile.pin, null, 'the main checkout unpins');
  await page.menu.openBranchInWorktree(tile, 'feat', null);
  assert.deepEqual({ ...tile.pin }, { branch: 'feat', path: '/w/app-feat' });

  await page.menu.showBranchMenu(tile);
  pick(page.lastMenu(), 'New branch from main…');
  assert.equal(page.byId('promptHint').textContent, 'Creates the branch from main, and a worktree for it beside app.');
  answerPrompt(page, ' feat ');
  await drain();
  assert.deepEqual(page.calls('worktree_add').at(-1).args, { repo: '/w/app', branch: 'feat', base: 'main', path: null });
  assert.equal(menuLines(page.lastMenu())[1], '# feat is already checked out at /w/app-feat', 'the refusal heads the reopened menu');

  await openSub(page, page.lastMenu(), 'Branch with no worktree');
  pick(page.lastMenu(), 'b07');
  await drain();
  assert.deepEqual(page.calls('worktree_add').at(-1).args, { repo: '/w/app', branch: 'b07', base: null, path: null });
  assert.deepEqual({ ...tile.pin }, { branch: 'b07', path: '/w/app-b07' });
});

test('removing a worktree with changes asks once; agreeing forces it and unpins every tile on it', async () => {
  const page = await withRepo({
    answers: {
      worktree_remove: ({ force }) => (force ? { ok: true, path: '/w/app-feat', branch: 'feat' }
        : { ok: false, reason: 'dirty', files: 2, path: '/w/app-feat', branch: 'feat', error: '/w/app-feat has 2 uncommitted files in it' }),
    },
  });
  const [one, two, other] = [await page.open('/w/app'), await page.open('/w/app'), await page.open('/w/app')];
  for (const tile of [one, two]) tile.pin = { branch: 'feat', path: '/w/app-feat' };
  other.pin = { branch: 'b', path: '/w/app-b' };

  let done = page.menu.removeWorktreeFor(one);
  await drain();
  const box = confirmBox(page);
  assert.equal(box.querySelector('.confirm-text').textContent,
    '/w/app-feat has 2 uncommitted files in it.\n\nRemove the folder anyway?\n\nThe branch feat is kept — only the working copy goes.');
  box.querySelector('.confirm-no').dispatchEvent(fakeEvent('click'));
  await done;
  assert.deepEqual(page.calls('worktree_remove').map((call) => call.args.force), [false]);
  assert.equal(one.pin.path, '/w/app-feat');

  done = page.menu.removeWorktreeFor(one);
  await drain();
  confirmBox(page).querySelector('.confirm-yes').dispatchEvent(fakeEvent('click'));
  await done;
  assert.deepEqual(page.calls('worktree_remove').map((call) => call.args.force), [false, false, true]);
  assert.deepEqual([one.pin, two.pin, other.pin.path], [null, null, '/w/app-b']);
});

test('a host that cannot remove worktrees yet says so in the reopened menu', async () => {
  const page = await withRepo({ answers: { worktree_remove: () => { throw 'projects and worktrees are not available yet'; } } });
  const tile = await page.open('/w/app');
  tile.pin = { branch: 'feat', path: '/w/app-feat' };
  await page.menu.removeWorktreeFor(tile);
  await drain();
  const menu = page.lastMenu();
  assert.equal(menuLines(menu)[1], '# projects and worktrees are not available yet');
  assert.ok(menu.children[1].classList.contains('bad'));
  assert.equal(tile.pin.path, '/w/app-feat', 'the pin stays');
});

test('restoring a dozen pinned tiles on one repository lists its worktrees once, and a vanished one sets pinLost', async () => {
  const terminals = [
    ...Array.from({ length: 11 }, () => ({ path: '/w/app', worktree: '/w/app-feat', branch: 'feat' })),
    { path: '/w/app', worktree: '/w/app-gone', branch: 'gone' },
  ];
  const page = await withRepo({ settings: { workspaces: [{ id: 'ws1', name: 'Main', terminals }], activeWorkspace: 'ws1' } });
  for (let i = 0; i < 100 && page.calls('term_create').length < 12; i++) await drain();
  assert.equal(page.calls('worktree_list').length, 1);
  const tiles = page.tilesNow();
  assert.equal(tiles.length, 12);
  assert.ok(tiles.slice(0, 11).every((tile) => tile.pin && tile.pin.path === '/w/app-feat' && tile.pinLost === null));
  const lost = tiles[11];
  assert.deepEqual([lost.pin ?? null, lost.pinLost], [null, 'gone']);
  assert.equal(page.module('dashboard/worktrees.js').tileBranchWarning(lost, null), 'the worktree for gone is gone — this tile fell back to /w/app');
});
