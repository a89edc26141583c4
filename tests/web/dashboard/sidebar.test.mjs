// The sidebar's rules without a page: sections, notes, sublines, menus, and its scanning against a
// recording host.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fakeHost, fakeDocument, runPage, settle } from '../page-host.mjs';

// Values made in a page's context have that context's prototypes; compare them as plain data.
const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const same = (actual, expected, message) => assert.deepEqual(plain(actual), expected, message);

import * as S from '../../../web/dashboard/sidebar.js';

const row = (path, extra = {}) => ({ name: path.split('/').pop(), path, hasGit: true, hasPkg: false, type: 'node', ...extra });
const ROOT = '/home/u/dev';

// A root that is a repository itself, two projects right under it and two folder groups.
const discovery = (more = {}) => ({
  root: ROOT,
  ok: true,
  groups: [
    { name: 'Root folder', path: ROOT, projects: [row(ROOT, { type: 'folder', isRoot: true })], isRoot: true, isSelf: true },
    { name: '(dev)', path: ROOT, projects: [row(`${ROOT}/api`, { type: 'rust' }), row(`${ROOT}/site`, { type: 'web', hasGit: false })], isRoot: true },
    { name: 'games', path: `${ROOT}/games`, projects: [row(`${ROOT}/games/obby`, { type: 'roblox' })], isRoot: false },
    { name: 'tools', path: `${ROOT}/tools`, projects: [row(`${ROOT}/tools/cli`), row(`${ROOT}/tools/lint`, { type: 'python' })], isRoot: false },
  ],
  total: 6,
  ...more,
});

const settingsOf = (extra = {}) => ({ root: ROOT, pinned: [], hidden: [], recents: [], collapsedGroups: [], showHidden: false, ...extra });

const sectionsOf = (settings, filter = '', d = discovery()) =>
  S.buildSections({ discovery: d, index: S.projectIndex(d), settings, filter: S.filterText(filter) })
    .map((section) => [section.key, section.rows.map((project) => project.name)]);

const labels = (rows) => rows.map((entry) => (entry.type === 'rule' ? '—' : entry.label));

test('kind chips follow the table, and an unknown kind is drawn as a folder', () => {
  same(Object.entries(S.KIND_CHIPS).map(([kind, chip]) => [kind, chip.label, chip.color, chip.chip]), [
    ['roblox', 'Roblox', '#5b9dff', 'RB'],
    ['node', 'Node', '#43b581', 'JS'],
    ['web', 'Web', '#e0a13a', '</>'],
    ['rust', 'Rust', '#e0894b', 'RS'],
    ['python', 'Python', '#6ea8dc', 'PY'],
    ['go', 'Go', '#4fd0e0', 'GO'],
    ['folder', 'Folder', '#8792a1', null],
  ]);
  for (const kind of ['java', undefined, '', 'constructor', '__proto__']) assert.equal(S.kindChip(kind).label, 'Folder', String(kind));
});

test('the root label names the folder, marks a missing one and says which workspace it belongs to', () => {
  const hint = '\n\nClick to point this workspace at another folder';
  for (const [input, text, title, missing] of [
    [{ root: '/home/u/dev', rootOk: true }, 'dev', `/home/u/dev${hint}`, false],
    [{ root: '/home/u/gone', rootOk: false }, 'gone', `/home/u/gone${hint}`, true],
    [{ root: '', rootOk: false }, 'Choose a root…', `No root folder set${hint}`, false],
    [{ root: '/', rootOk: true }, '/', `/${hint}`, false],
    [{ root: '/srv/w', rootOk: true, workspace: { name: 'Client' } }, 'w', `/srv/w\nRoot for workspace: Client${hint}`, false],
  ]) {
    same({ ...S.rootLabel(input) }, { text, title, missing }, JSON.stringify(input));
  }
});

test('the active root is the workspace\'s own when it has one, else the global root', () => {
  const settings = { root: '/g', activeWorkspace: 'ws2', workspaces: [{ id: 'ws1', root: '/a' }, { id: 'ws2', root: '/b' }] };
  assert.equal(S.activeRootOf(settings, S.activeWorkspaceOf(settings)), '/b');
  const rootless = { root: '/g', activeWorkspace: 'ws1', workspaces: [{ id: 'ws1', root: '' }] };
  assert.equal(S.activeRootOf(rootless, S.activeWorkspaceOf(rootless)), '/g');
  assert.equal(S.activeWorkspaceOf({ root: '/g' }), null);
  assert.equal(S.activeWorkspaceOf({ activeWorkspace: 'gone', workspaces: [{ id: 'ws1' }] }).id, 'ws1');
});

test('the index gives Root folder rows an empty group name and describes unknown paths', () => {
  const index = S.projectIndex(discovery());
  assert.equal(index.get(ROOT).group, '');
  assert.equal(index.get(`${ROOT}/api`).group, '(dev)');
  assert.equal(index.get(`${ROOT}/tools/cli`).group, 'tools');
  const meta = new Map([['/old/moved', { path: '/old/moved', name: 'moved', group: 'x', type: 'go' }]]);
  assert.equal(S.projectFor('/old/moved', index, meta).type, 'go', 'the meta cache outlives the scan');
  same({ ...S.projectFor('/elsewhere/thing/', index, meta) },
    { path: '/elsewhere/thing/', name: 'thing', group: '', type: 'folder' });
  assert.equal(S.projectFor(`${ROOT}/api/`, index, meta).type, 'rust', 'a trailing separator names the same project');
});

test('sections: Recent, Pinned and the groups, with hidden projects left out unless pinned or shown', () => {
  same(sectionsOf(settingsOf()), [
    ['__root__', ['dev']],
    ['(dev)', ['api', 'site']],
    ['games', ['obby']],
    ['tools', ['cli', 'lint']],
  ]);

  const settings = settingsOf({
    pinned: [`${ROOT}/tools/cli`],
    hidden: [`${ROOT}/tools/cli`, `${ROOT}/games/obby`],
    recents: [`${ROOT}/tools/lint`, '/not/listed', `${ROOT}/tools/cli`, `${ROOT}/games/obby`, `${ROOT}/api`],
  });
  same(sectionsOf(settings), [
    ['__recent__', ['lint', 'api']],
    ['__pinned__', ['cli']],
    ['__root__', ['dev']],
    ['(dev)', ['api', 'site']],
    ['tools', ['lint']],
  ], 'pinned stays out of Recent; the hidden pinned project is still under Pinned; games has nothing left');

  same(sectionsOf({ ...settings, showHidden: true }).map(([key]) => key),
    ['__recent__', '__pinned__', '__root__', '(dev)', 'games', 'tools']);
  same(sectionsOf({ ...settings, showHidden: true })[0], ['__recent__', ['lint', 'obby', 'api']]);

  same(sectionsOf(settingsOf(), '  TOOLS '), [['tools', ['cli', 'lint']]], 'the group name matches');
  same(sectionsOf(settingsOf(), 'bb'), [['games', ['obby']]]);
  same(sectionsOf(settingsOf(), 'root folder'), [], 'Root folder rows have no group name to match');

  const many = settingsOf({ recents: Array.from({ length: 12 }, (_, i) => `${ROOT}/p${i}`) });
  const wide = discovery({ groups: [{ name: '(dev)', path: ROOT, isRoot: true,
    projects: Array.from({ length: 12 }, (_, i) => row(`${ROOT}/p${i}`)) }] });
  assert.equal(sectionsOf(many, '', wide)[0][1].length, 7, 'at most seven recent projects');
});

test('the list\'s notes: missing root, first run, filter before hidden, empty root', () => {
  const note = (input) => S.emptyState({ root: ROOT, rootOk: true, error: '', drawn: false, filter: '', settings: settingsOf(), ...input });

  const missing = note({ rootOk: false });
  assert.equal(missing.title, 'That folder is not there any more');
  assert.equal(missing.path, ROOT);
  assert.equal(missing.button, 'Choose another folder…');
  same(missing.lines, ['It may be on a drive that is not connected. Pick another, or reconnect it and press ⟳.']);
  assert.equal(missing.foot, 'You can change this any time, and every workspace keeps its own.');

  const first = note({ root: '', rootOk: false });
  assert.equal(first.title, 'Where do you keep your projects?');
  assert.equal(first.button, 'Choose a folder…');
  assert.equal(first.path, undefined);

  const allHidden = settingsOf({ hidden: [`${ROOT}/api`] });
  same(note({ settings: allHidden }).lines,
    ['Every project in this folder is hidden.', 'Turn on Show hidden to see them again.']);
  same(note({ settings: allHidden, filter: 'zzz' }).lines, ['No projects match your filter.']);

  const empty = note({});
  assert.equal(empty.title, 'No projects in this folder');
  assert.equal(empty.button, 'Choose another folder…');
  assert.equal(note({ drawn: true }), null);
  same(note({ error: 'projects and worktrees are not available yet' }).lines,
    ['projects and worktrees are not available yet'], 'a refused scan shows the host\'s words');
});

test('first-run collapse folds groups of more than 12 projects, once, on a list that has projects', () => {
  const group = (name, count) => ({ name, path: `${ROOT}/${name}`, isRoot: false,
    projects: Array.from({ length: count }, (_, i) => row(`${ROOT}/${name}/p${i}`)) });
  const big = discovery({ groups: [group('twelve', 12), group('thirteen', 13), group('forty', 40)] });

  same(S.firstRunCollapse(settingsOf({ collapsedGroups: ['old'] }), big),
    { collapsedGroups: ['old', 'thirteen', 'forty'], _collapseInit: true });
  assert.equal(S.firstRunCollapse(settingsOf({ _collapseInit: true }), big), null, 'later scans and other roots');
  assert.equal(S.firstRunCollapse(settingsOf(), { root: '/gone', ok: false, groups: [] }), null,
    'a missing root does not use up the first run');
});

test('sublines: kind, then git only for repositories, with the answer\'s branch, changes and counts', () => {
  const text = (project, git) => S.sublineParts(project, git).map((part) => part.text).join(' ');
  const repo = row('/r', { type: 'rust' });
  for (const [project, git, expected] of [
    [row('/p', { hasGit: false, type: 'web' }), { isRepo: true, branch: 'main' }, 'Web'],
    [repo, undefined, 'Rust · …'],
    [repo, { isRepo: false }, 'Rust · no repo'],
    [repo, { isRepo: true, branch: 'main', ahead: 0, behind: 0, dirty: false, files: 0 }, 'Rust · main · clean'],
    [repo, { isRepo: true, branch: 'feature/x', ahead: 0, behind: 0, dirty: true, files: 2 }, 'Rust · feature/x · 2 ●'],
    [repo, { isRepo: true, branch: 'main', ahead: 2, behind: 1, dirty: false, files: 0 }, 'Rust · main · clean · ↑2 ↓1'],
    [repo, { isRepo: true, branch: 'main', ahead: 0, behind: 3, dirty: false, files: 0 }, 'Rust · main · clean · ↓3'],
    [repo, { isRepo: true, branch: '', ahead: 0, behind: 0, dirty: false, files: 0 }, 'Rust · ? · clean'],
    [row('/q', { type: 'elixir' }), undefined, 'Folder · …'],
  ]) {
    assert.equal(text(project, git), expected, JSON.stringify(git));
  }
  const dirty = S.sublineParts(repo, { isRepo: true, branch: 'main', dirty: true, files: 2 });
  assert.equal(dirty.find((part) => part.className === 'dirty').title, '2 files changed');
  assert.equal(dirty[0].color, '#e0894b');
  assert.ok(S.sublineParts(repo, { isRepo: false, error: true }).at(-1).title, 'a git failure is not silent');
});

test('project menu: tile rows, folder verbs, and Move to without the folder it sits in', () => {
  const d = discovery();
  const index = S.projectIndex(d);
  const context = { root: ROOT, discovery: d, settings: settingsOf(), workspace: null };

  const cli = S.projectMenu(index.get(`${ROOT}/tools/cli`), context);
  same(labels(cli), [
    'cli', 'New terminal in cli', 'New chat in cli', 'Open a file…', 'New document in cli…', 'Browser tile in cli',
    'Startup command…', 'New workspace for this folder', '—', 'Open folder', 'Open in editor', 'Copy path', '—',
    'New project in tools…', 'Rename…', 'Move to', 'Delete…',
  ]);
  const move = cli.find((entry) => entry.type === 'flyout');
  same(move.items.map((entry) => [entry.label, entry.args.parent]), [['(dev)', ROOT], ['games', `${ROOT}/games`]]);
  assert.equal(move.note, '2 folders');

  const api = S.projectMenu(index.get(`${ROOT}/api`), context).find((entry) => entry.type === 'flyout');
  same(api.items.map((entry) => entry.label), ['games', 'tools'], 'a root project is not offered the root');

  const rootRow = labels(S.projectMenu(index.get(ROOT), context));
  same(rootRow.slice(rootRow.lastIndexOf('—')), ['—', 'New project here…']);

  const lone = discovery({ groups: [d.groups[1], d.groups[2]] });
  const obby = S.projectMenu(S.projectIndex(lone).get(`${ROOT}/games/obby`), { ...context, discovery: lone });
  assert.equal(obby.find((entry) => entry.type === 'flyout').note, '(dev)', 'one target is noted by its label');
  const site = S.projectMenu(S.projectIndex(lone).get(`${ROOT}/site`), { ...context, discovery: lone });
  assert.equal(site.find((entry) => entry.type === 'flyout').note, 'games');
});

test('project menu wording follows the start-up command, the remembered address and the account button', () => {
  const project = { path: '/w/app', name: 'app' };
  const settings = settingsOf({ startup: 'claude', projectUrls: { '/w/app': 'http://localhost:5173' } });
  const rows = S.tileCommandRows(project, { settings, workspace: null, accountButtonShown: true, chordFor: (id) => (id === 'terminal.new' ? 'Ctrl+Shift+N' : '') });
  same(rows.map((entry) => [entry.args.id, entry.label, entry.chord]), [
    ['terminal.new', 'New terminal in app  ·  claude', 'Ctrl+Shift+N'],
    ['terminal.plain', 'Plain shell in app (no startup command)', ''],
    ['chat.new', 'New chat in app', ''],
    ['docs.open', 'Open a file…', ''],
    ['doc.new', 'New document in app…', ''],
    ['browser.new', 'Preview http://localhost:5173', ''],
    ['startup.open', 'Startup command (claude)…', ''],
    ['account.open', 'Account…', ''],
  ]);
  const plainHere = S.tileCommandRows(project, { settings: { ...settings, projectStartup: { '/w/app': '' } }, workspace: { startup: 'codex' } });
  assert.equal(plainHere[0].label, 'New terminal in app', 'an empty project entry means a plain shell here');
  assert.equal(plainHere.some((entry) => entry.args.id === 'terminal.plain'), false);
  assert.equal(S.tileCommandRows(project, { settings: settingsOf(), workspace: { startup: 'codex' } })[0].label,
    'New terminal in app  ·  codex');
});

test('folder and sidebar menus', () => {
  const d = discovery();
  const tools = d.groups[3];
  same(labels(S.folderMenu(tools, { root: ROOT })), ['tools', 'New project here…', '—',
    'New workspace for this folder', 'Use as root folder for this workspace', '—', 'Open folder', 'Copy path']);
  const useAsRoot = (group, root) => S.folderMenu(group, { root }).find((entry) => entry.action === 'useAsRoot').disabled;
  assert.equal(useAsRoot(tools, ROOT), false);
  assert.equal(useAsRoot(d.groups[1], `${ROOT}/`), true, 'already the active root');

  const withRoot = S.sidebarMenu({ root: ROOT, discovery: d });
  same(labels(withRoot), ['dev', 'New project here…', 'New project in', '—', 'Open folder', 'Rescan']);
  const flyout = withRoot.find((entry) => entry.type === 'flyout');
  assert.equal(flyout.note, '2 groups');
  same(flyout.items.map((entry) => [entry.label, entry.args.parent]), [['games…', `${ROOT}/games`], ['tools…', `${ROOT}/tools`]]);

  const none = S.sidebarMenu({ root: '', discovery: { groups: [] } });
  same(labels(none), ['This workspace', 'New project here…', '—', 'Open folder', 'Rescan']);
  same(none.filter((entry) => entry.disabled).map((entry) => entry.label), ['New project here…', 'Open folder']);
});

test('count badge and tile summaries', () => {
  assert.equal(S.countBadgeText(6, 2), '6 projects · 2 open');
  assert.equal(S.countBadgeText(undefined, 0), '0 projects · 0 open');
  const tiles = [
    { projectPath: '/w/a', cwd: '/w/a', waiting: true },
    { projectPath: '/w/a/', cwd: '/w/a/sub' },
    { projectPath: '/w/b', cwd: '/tmp', outsideGit: true, finishedUnseen: true },
  ];
  same({ ...S.tileSummary(tiles, '/w/a') }, { count: 2, waiting: true, finished: false });
  same({ ...S.tileSummary(tiles, '/w/b') }, { count: 1, waiting: false, finished: true });
  same([...S.tileGitFolders(tiles)], ['/w/a', '/w/a/sub']);
});

// A sidebar with no elements: its scanning and saving against a recording host.
async function headless(answer, settings = settingsOf()) {
  const fake = fakeHost({ answer });
  const doc = fakeDocument([]);
  const page = await runPage(['shared/page-api.js', 'dashboard/sidebar.js'], { host: fake.host, document: doc.document });
  const { window } = page;
  page.module('shared/page-api.js').installPageApi();
  const state = { settings, tiles: [] };
  const saved = [];
  const sidebar = page.module('dashboard/sidebar.js').createSidebar({
    api: window.corvanta,
    document: doc.document,
    window,
    settings: () => state.settings,
    persist: (patch) => { saved.push(patch); Object.assign(state.settings, patch); },
    tiles: () => state.tiles,
    page: {},
  });
  sidebar.mount();
  return { ...fake, sidebar, state, saved };
}

test('a rescan uses the answer kept for the root unless forced', async () => {
  const side = await headless((name, args) => {
    if (name === 'discover') return discovery({ root: args.root });
    if (name === 'git_status') return Object.fromEntries(args.paths.map((path) => [path, { isRepo: true, branch: 'main' }]));
    return null;
  });
  await side.sidebar.rescan();
  await side.sidebar.rescan();
  same(side.calls.filter((call) => call.name === 'discover'), [{ name: 'discover', args: { root: ROOT } }]);
  await side.sidebar.rescan(true);
  assert.equal(side.calls.filter((call) => call.name === 'discover').length, 2);
  same(side.saved[0], { collapsedGroups: [], _collapseInit: true });
  assert.equal(side.saved.length, 1, 'the first-run collapse is saved once');
  assert.equal(side.sidebar.projectFor(`${ROOT}/tools/cli`).group, 'tools');
});

test('an answer for a root that is no longer active is dropped; a refused scan is shown, not cached', async () => {
  let release;
  const side = await headless((name, args) => {
    if (name === 'discover' && args.root === '/first') return new Promise((resolve) => { release = resolve; });
    if (name === 'discover' && args.root === '/broken') throw 'projects and worktrees are not available yet';
    if (name === 'discover') return discovery({ root: args.root });
    return {};
  }, settingsOf({ root: '/first' }));
  const first = side.sidebar.rescan();
  side.state.settings.root = '/second';
  await side.sidebar.rescan();
  release(discovery({ root: '/first', groups: [{ name: 'late', path: '/first/late', isRoot: false, projects: [row('/first/late/x')] }] }));
  await first;
  assert.equal(side.sidebar.projectFor('/first/late/x').group, '', 'the late answer never reached the index');
  assert.equal(side.sidebar.projectFor(`${ROOT}/api`).group, '(dev)');

  side.state.settings.root = '/broken';
  await side.sidebar.rescan();
  assert.equal(side.sidebar.scanError(), 'projects and worktrees are not available yet');
  await side.sidebar.rescan();
  assert.equal(side.calls.filter((call) => call.name === 'discover' && call.args.root === '/broken').length, 2);
});

test('a chosen root goes to the workspace in front, or to the global root without one', async () => {
  const answer = (name) => (name === 'root_choose' ? '/picked' : name === 'discover' ? discovery() : {});
  const global = await headless(answer);
  await global.sidebar.chooseRoot();
  await settle();
  same(global.calls.find((call) => call.name === 'root_choose').args, { current: ROOT });
  same(global.saved.find((patch) => 'root' in patch), { root: '/picked' });

  const workspaces = [{ id: 'ws1', name: 'One', root: '/one' }, { id: 'ws2', name: 'Two', root: '/two' }];
  const scoped = await headless(answer, settingsOf({ activeWorkspace: 'ws2', workspaces }));
  await scoped.sidebar.chooseRoot();
  await settle();
  same(scoped.calls.find((call) => call.name === 'root_choose').args, { current: '/two' });
  const patch = scoped.saved.find((p) => 'workspaces' in p);
  same(patch.workspaces.map((ws) => ws.root), ['/one', '/picked']);
  assert.equal(workspaces[1].root, '/two', 'the saved list is replaced, not edited in place');
  assert.equal(scoped.saved.some((p) => 'root' in p), false);
  same(scoped.calls.filter((call) => call.name === 'discover').at(-1).args, { root: '/picked' });

  const cancelled = await headless((name) => (name === 'root_choose' ? null : {}));
  await cancelled.sidebar.chooseRoot();
  same(cancelled.saved, []);
});

test('the periodic refresh asks git by force for the open tiles\' working folders only', async () => {
  const side = await headless((name) => (name === 'discover' ? discovery() : {}));
  await side.sidebar.refreshTileGit();
  assert.equal(side.calls.some((call) => call.name === 'git_status'), false, 'nothing to ask without tiles');
  side.state.tiles = [{ projectPath: `${ROOT}/api`, cwd: `${ROOT}/api/src` }, { projectPath: '/x', cwd: '/x', outsideGit: true }];
  await side.sidebar.refreshTileGit();
  same(side.calls.filter((call) => call.name === 'git_status'),
    [{ name: 'git_status', args: { paths: [`${ROOT}/api/src`], force: true } }]);
});
