// The dashboard's commands against a recording host: the keymap's chords, the palette's ranking,
// custom actions typed into terminals, the ＋ New and start-up command menus, and the presets.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  fakeHost, fakeDom, fakeEvent, fakeTerminalLibrary, manualTimers, recordingConsole, runPage, settle, dashboardEntry, UI_IDS, nextFrame,
} from '../page-host.mjs';

const plain = (value) => JSON.parse(JSON.stringify(value));
const OVERLAYS = ['palette', 'shortcuts', 'prompt', 'newProject'];
const IDS = [...UI_IDS, ...OVERLAYS, 'paletteInput', 'paletteList', 'paletteKeysHint', 'shortcutsNote', 'shortcutsKeysBtn',
  'shortcutsList', 'promptInput', 'promptHint', 'promptNote', 'pluginDock'];

const project = (name, group = '') => ({ name, path: `/w/${name}`, hasGit: false, type: 'node', group });
const discoveryOf = (projects) => ({
  root: '/w', ok: true, total: projects.length,
  groups: [{ name: '(w)', path: '/w', isRoot: true, isSelf: true, projects }],
});

const KEYS = { 'palette.open': 'Ctrl+Shift+P', 'shortcuts.open': 'Ctrl+K', 'terminal.new': 'Ctrl+Shift+N', 'terminal.plain': 'Ctrl+Alt+T' };
const stateOf = (extra = {}) => ({ keys: KEYS, actions: [], commands: [], ...extra });

async function dashboard({ settings = {}, projects = [project('a'), project('b'), project('c')], customize = stateOf() } = {}) {
  let next = 0;
  const fake = fakeHost({
    answer: (name, args) => {
      if (name === 'settings_get') return { root: '/w', ...settings };
      if (name === 'customize_state') return customize;
      if (name === 'discover') return discoveryOf(projects);
      if (name === 'term_create') return { id: `t${++next}`, backend: 'pty', cwd: args.projectPath, accounts: [] };
      if (name === 'term_activity') return { now: Date.now(), sessions: {} };
      return null;
    },
  });
  const dom = fakeDom(IDS, { inputs: ['broadcast', 'search', 'rowHeight', 'paletteInput', 'promptInput'] });
  for (const id of OVERLAYS) dom.byId(id).hidden = true;
  const log = recordingConsole();
  const { window, module } = await runPage([dashboardEntry], {
    host: fake.host, document: dom.document, timers: manualTimers(), console: log.console,
    globals: {
      ...fakeTerminalLibrary().globals,
      CustomEvent: function CustomEvent(type) { return fakeEvent(type); },
      requestAnimationFrame: nextFrame,
      getComputedStyle: () => ({ getPropertyValue: () => '', rowGap: '10px', columnGap: '10px' }),
      innerWidth: 1400,
      innerHeight: 900,
    },
  });
  for (let i = 0; i < 300 && dom.document.documentElement.dataset.ready !== 'true'; i++) await settle();
  const calls = (name) => fake.calls.filter((call) => call.name === name);
  const press = (key, mods = {}) => {
    const code = /^[A-Z]$/.test(key) ? `Key${key}` : key;
    const event = fakeEvent('keydown', { key, code, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods });
    dom.document.dispatchEvent(event);
    return event;
  };
  const palette = module('dashboard/palette.js');
  const shown = () => plain(palette.paletteShown());
  const type = (text) => {
    const input = dom.byId('paletteInput');
    input.value = text;
    input.dispatchEvent(fakeEvent('input'));
    return shown();
  };
  const tiles = () => dom.byId('gridHost').querySelectorAll('.tile');
  const menu = (className) => dom.document.body.children.find((node) => node.classList.contains(className)) || null;
  const rowsOf = (node) => node.querySelectorAll('.ctx-item').map((row) => ({
    label: row.querySelector('.ctx-label').textContent, off: row.classList.contains('disabled'), title: row.title,
    checked: row.classList.contains('checked'),
  }));
  const choose = (node, label) => node.querySelectorAll('.ctx-item')
    .find((row) => row.querySelector('.ctx-label').textContent === label).dispatchEvent(fakeEvent('mousedown'));
  const flush = async (rounds = 30) => { for (let i = 0; i < rounds; i++) await settle(); };
  const saved = (key) => calls('settings_set').map((call) => call.args.patch).filter((patch) => key in patch).pop();
  return { ...fake, ...dom, log: log.lines, window, module, calls, press, palette, shown, type, tiles, menu, rowsOf, choose, flush, saved };
}

test('the fuzzy score: runs, word starts and length', async () => {
  const page = await dashboard();
  const { fuzzyScore } = page.palette;
  const near = (a, b) => Math.abs(a - b) < 1e-9;
  for (const [text, query, want] of [
    ['New terminal', 'nt', 1 + 5 + 1 + 5 - 0.04 * 12],
    ['nt-tools', 'nt', 1 + 5 + (4 + 1) - 0.04 * 8],
    ['client', 'nt', 1 + (4 + 1) - 0.04 * 6],
    ['aaa', 'aaa', 1 + 5 + (4 + 1) + (4 + 2) - 0.04 * 3],
    ['x_y', 'y', 1 + 5 - 0.04 * 3],
    ['ABC', 'abc', 1 + 5 + 5 + 6 - 0.04 * 3],
    ['abcab', 'ab', 1 + 5 + 5 - 0.04 * 5],
    ['ba', 'ab', -1],
    ['terminal', 'tx', -1],
  ]) assert.ok(near(fuzzyScore(text, query), want), `${text} / ${query}: ${fuzzyScore(text, query)}, not ${want}`);
});

test('typing "nt" ranks New terminal by its score among the projects that match, a project first on a tie', async () => {
  const page = await dashboard({ projects: [project('client'), project('nt-tools'), project('New terminal'), project('zzz')] });
  page.press('P', { ctrlKey: true, shiftKey: true });
  const rows = page.type(' N t ');
  assert.deepEqual(rows.slice(0, 2).map((row) => [row.kind, row.name]), [['project', 'New terminal'], ['command', 'New terminal']]);
  const at = (name) => rows.findIndex((row) => row.name === name);
  assert.ok(at('New browser tile') < at('nt-tools') && at('nt-tools') < at('client'), 'a word start outranks a run');
  assert.ok(!rows.some((row) => row.name === 'zzz'), 'a name without the letters in order is left out');
  assert.equal(rows[1].hint, 'Ctrl+Shift+N');
  const scores = rows.map((row) => page.palette.fuzzyScore(row.name, 'nt'));
  assert.deepEqual(scores, scores.slice().sort((a, b) => b - a), 'highest first');
  assert.deepEqual(page.type('qqqq'), []);
  assert.equal(page.byId('paletteList').querySelector('.palette-none').hidden, false, 'Nothing matches');

  // Enter on a project opens it; Shift with it as a plain shell.
  page.type('nt-t');
  page.byId('paletteInput').dispatchEvent(fakeEvent('keydown', { key: 'Enter', shiftKey: true }));
  await page.flush();
  assert.equal(page.byId('palette').hidden, true);
  assert.deepEqual(page.calls('term_create').map((call) => call.args.projectPath), ['/w/nt-tools']);
  assert.equal(page.tiles().length, 1);
});

test('an empty query lists the palette actions, the recents, the commands and sixty more projects by name', async () => {
  const projects = Array.from({ length: 200 }, (_, i) => project(`p${String(199 - i).padStart(3, '0')}`));
  const action = { id: 'tools:deploy', label: 'Deploy', command: 'make deploy', where: ['palette'], pack: 'tools', packName: 'Tools' };
  const page = await dashboard({
    projects, settings: { recents: ['/w/p150', '/w/p007'] },
    customize: stateOf({ actions: [action], keys: { ...KEYS, 'action:tools:deploy': 'Ctrl+Alt+D' } }),
  });
  page.press('P', { ctrlKey: true, shiftKey: true });
  const rows = page.shown();
  assert.deepEqual(rows[0], { kind: 'action', name: 'Deploy', note: 'Tools', hint: 'Ctrl+Alt+D' });
  assert.deepEqual(rows.slice(1, 3).map((row) => row.name), ['p150', 'p007']);
  const commands = rows.filter((row) => row.kind === 'command');
  assert.equal(rows.indexOf(commands[0]), 3, 'the commands follow the recents');
  assert.equal(commands[0].name, 'Jump to a project');
  assert.ok(commands.every((row) => row.note === 'Corvanta'));
  assert.ok(!commands.some((row) => row.name === 'New plain shell'), 'a command that does not apply is not offered');
  const rest = rows.slice(3 + commands.length);
  assert.equal(rest.length, 60);
  assert.ok(rest.every((row) => row.kind === 'project'));
  assert.deepEqual([rest[0].name, rest[7].name, rest[59].name], ['p000', 'p008', 'p060'], 'by name, the recents not again');
  assert.equal(page.byId('paletteKeysHint').textContent, 'Ctrl+K shortcuts');
});

test('chords: the keymap decides, the event stops there, and nothing runs while a form is being typed into', async () => {
  const page = await dashboard({ settings: { workspaces: [{ id: 'ws1', name: 'Main', lastProject: '/w/b', terminals: [] }] } });
  const plain = page.press('T', { ctrlKey: true, altKey: true });
  assert.ok(plain.defaultPrevented && plain.stoppedAtOnce, 'a bound chord reaches nothing else');
  assert.equal(page.byId('palette').hidden, false, 'a plain shell with no start-up command set opens the palette instead');
  assert.equal(page.calls('term_create').length, 0);
  page.press('Escape');
  assert.equal(page.byId('palette').hidden, true);

  assert.equal(page.press('P', { shiftKey: true }).defaultPrevented, false, 'no Ctrl, Alt or Super: not a chord');
  assert.equal(page.press('J', { ctrlKey: true, shiftKey: true }).defaultPrevented, false, 'an unbound chord is left alone');

  page.byId('newProject').hidden = false;
  const held = page.press('P', { ctrlKey: true, shiftKey: true });
  assert.equal(held.defaultPrevented, false);
  assert.equal(page.byId('palette').hidden, true, 'the new-project form keeps its keys');
  page.byId('newProject').hidden = true;

  page.press('N', { ctrlKey: true, shiftKey: true });
  await page.flush();
  assert.deepEqual(page.calls('term_create').map((call) => call.args.projectPath), ['/w/b'], 'New terminal where the button would open one');

  // A new keymap moves the chord at once.
  page.emit('customize:changed', stateOf({ keys: { 'palette.open': 'Ctrl+Alt+J' } }));
  page.press('P', { ctrlKey: true, shiftKey: true });
  assert.equal(page.byId('palette').hidden, true);
  page.press('J', { ctrlKey: true, altKey: true });
  assert.equal(page.byId('palette').hidden, false);
});

test('custom actions type into the focused terminal: without submit there is no carriage return', async () => {
  const typesOnly = { id: 'tools:test', label: 'Test', command: 'make test', where: ['sidebar'], submit: false, packName: 'Tools' };
  const runs = { id: 'tools:lint', label: 'Lint', command: 'make lint', where: ['tile'], icon: 'nope', packName: 'Tools' };
  const page = await dashboard({
    settings: { workspaces: [{ id: 'ws1', name: 'Main', terminals: [{ path: '/w/a' }, { path: '/w/b' }] }] },
    customize: stateOf({ actions: [typesOnly, runs] }),
  });
  const [first, second] = page.tiles();
  second.dispatchEvent(fakeEvent('mousedown'));
  const button = page.byId('pluginDock').querySelector('.custom-action');
  assert.equal(button.textContent, 'Test');
  assert.equal(button.title, 'Test\nmake test\nTyped, not run — you press Enter');
  button.click();
  const inputs = () => page.calls('term_input').map((call) => [call.args.id, call.args.data]);
  assert.deepEqual(inputs(), [['t2', 'make test']]);
  assert.ok(second.classList.contains('attention'), 'marked as waiting for the user to press Enter');

  const onTile = first.querySelectorAll('.custom-action-btn');
  assert.equal(onTile.length, 1, 'each terminal tile shows the tile actions');
  onTile[0].click();
  assert.deepEqual(inputs(), [['t2', 'make test'], ['t1', 'make lint\r']]);

  page.emit('customize:changed', stateOf({ actions: [] }));
  assert.equal(first.querySelectorAll('.custom-action-btn').length, 0, 'redrawn on every new state');
  assert.equal(page.byId('pluginDock').querySelectorAll('.custom-action').length, 0);
});

test('the ＋ New menu words each kind for its project, a browser tile by the page the project serves', async () => {
  const page = await dashboard({
    settings: { startup: 'claude', projectUrls: { '/w/b': 'https://b.test/app' }, workspaces: [{ id: 'ws1', name: 'Main', lastProject: '/w/b', terminals: [] }] },
  });
  page.byId('newTermCaret').click();
  const menu = page.menu('new-menu');
  assert.deepEqual(page.rowsOf(menu).map((row) => [row.label, row.off]), [
    ['New terminal in b  ·  claude', false], ['Plain shell in b (no startup command)', false], ['New chat in b', false],
    ['Open a file…', false], ['New document in b…', false], ['Preview b.test/app', false], ['New plan…', false],
    ['Startup command (claude)…', false],
  ]);
  assert.equal(menu.querySelectorAll('.ctx-item')[0].querySelector('.ctx-item-note').textContent, 'Ctrl+Shift+N');
  page.choose(menu, 'Plain shell in b (no startup command)');
  await page.flush();
  assert.deepEqual(page.calls('term_create').map((call) => call.args.projectPath), ['/w/b']);
  assert.deepEqual(page.calls('term_input'), [], 'a plain shell types nothing');
});

test('the start-up command menu of a workspace sets, remembers and clears its command', async () => {
  const page = await dashboard({
    settings: { startup: 'claude', startupRecent: ['npm run dev'], workspaces: [{ id: 'ws1', name: 'Main', terminals: [] }] },
  });
  page.byId('wsTabs').querySelector('.ws-tab').dispatchEvent(fakeEvent('contextmenu', { clientX: 10, clientY: 10 }));
  page.choose(page.menu('ws-menu'), 'Startup command…');
  let menu = page.menu('startup-menu');
  assert.equal(menu.querySelector('.ctx-note').textContent, 'Following the default: claude');
  assert.deepEqual(page.rowsOf(menu).map((row) => [row.label, row.off]),
    [['claude', false], ['npm run dev', false], ['Plain shell', false], ['Custom…', false], ['Follow the default', true]]);
  page.choose(menu, 'Custom…');
  assert.equal(page.byId('prompt').hidden, false);
  page.byId('promptInput').value = '  codex --full-auto ';
  page.byId('promptInput').dispatchEvent(fakeEvent('keydown', { key: 'Enter' }));
  assert.equal(page.saved('workspaces').workspaces[0].startup, 'codex --full-auto');
  assert.deepEqual(page.saved('startupRecent').startupRecent, ['codex --full-auto', 'npm run dev']);
  assert.equal(page.byId('newTermBtn').title, 'New terminal · pick a project in the sidebar first');

  page.byId('wsTabs').querySelector('.ws-tab').dispatchEvent(fakeEvent('contextmenu', { clientX: 10, clientY: 10 }));
  page.choose(page.menu('ws-menu'), 'Startup command (codex --full-auto)…');
  menu = page.menu('startup-menu');
  assert.equal(menu.querySelector('.ctx-note').textContent, 'Set for this workspace: codex --full-auto');
  assert.ok(page.rowsOf(menu).find((row) => row.label === 'codex --full-auto').checked);
  page.choose(menu, 'Follow the default');
  assert.equal(page.saved('workspaces').workspaces[0].startup, null);
});

test('workspace presets: named after the workspace, and a launch preset only fills a workspace that came back empty', async () => {
  const page = await dashboard({ settings: { workspaces: [{ id: 'ws1', name: 'Main', columns: 3, terminals: [{ path: '/w/a' }, { path: '/w/a' }] }] } });
  const host = page.module('dashboard/customize.js').CorvantaCustomize.host();
  const one = host.layout.savePreset();
  const two = host.layout.savePreset();
  assert.deepEqual([one.name, two.name], ['Main', 'Main 2']);
  assert.deepEqual(plain(one.projects), ['/w/a'], 'each project once');
  assert.equal(one.columns, 3);
  assert.notEqual(one.id, two.id);
  assert.deepEqual(page.saved('layoutPresets').layoutPresets.map((preset) => preset.name), ['Main', 'Main 2']);
  host.layout.setLaunchPreset(two.id);
  host.layout.deletePreset(two.id);
  assert.deepEqual(plain(page.saved('launchPreset')), plain({ layoutPresets: [one], launchPreset: '' }), 'forgetting the launch preset clears it');

  const preset = { id: 'lp1', name: 'Two', columns: 2, tileHeight: 300, panels: { sidebar: true }, projects: ['/w/b', '/w/c'] };
  for (const [terminals, opened] of [
    [[{ path: '/w/a' }], ['/w/a']],
    // A saved tile that does not come back as a terminal still counts as what the user left there.
    [[{ kind: 'weird', path: '/w/a' }], []],
    [[], ['/w/b', '/w/c']],
  ]) {
    const again = await dashboard({
      settings: { layoutPresets: [preset], launchPreset: 'lp1', workspaces: [{ id: 'ws1', name: 'Main', terminals }] },
    });
    await again.flush();
    assert.deepEqual(again.calls('term_create').map((call) => call.args.projectPath), opened, JSON.stringify(terminals));
  }
});

test('the shortcuts sheet lists every group, the bound actions and the menu bar, and replaces the palette', async () => {
  const action = { id: 'tools:deploy', label: 'Deploy', command: 'make deploy', where: ['sidebar', 'palette'], packName: 'Tools' };
  const page = await dashboard({ customize: stateOf({ actions: [action], keys: { ...KEYS, 'action:tools:deploy': 'Ctrl+Alt+D' } }) });
  page.press('P', { ctrlKey: true, shiftKey: true });
  page.press('K', { ctrlKey: true });
  assert.equal(page.byId('palette').hidden, true);
  assert.equal(page.byId('shortcuts').hidden, false);
  const titles = page.byId('shortcutsList').querySelectorAll('.shortcuts-title').map((node) => node.textContent);
  assert.deepEqual(titles, ['Finding things', 'Opening a tile', 'The terminals that are open', 'Workspaces', 'Projects',
    'What the window shows', 'Corvanta itself', 'Yours', 'From the menu bar']);
  const rows = page.byId('shortcutsList').querySelectorAll('.shortcuts-row');
  assert.equal(rows.length, 38 + 1 + 7, 'every command, the action once, the menu bar');
  assert.equal(page.byId('shortcutsNote').textContent, `${4 + 1 + 7} bound`);
  const chat = rows.find((row) => row.querySelector('.shortcuts-label').textContent === 'New chat');
  assert.ok(chat.classList.contains('unbound'));
  assert.equal(chat.querySelector('.shortcuts-key').textContent, 'no key');
});
