// The grid and workspaces against a recording host: saved tiles restored in order, kinds this page
// does not know left out, start-up commands typed, broadcast, view requests answered and exits shown.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  fakeHost, fakeDom, fakeEvent, fakeTerminalLibrary, manualTimers, recordingConsole, runPage, settle, dashboardEntry, nextFrame,
} from '../page-host.mjs';


const IDS = ['app', 'wsTabs', 'broadcast', 'targetInfo', 'targetMini', 'sendBtn', 'gridHost', 'empty', 'emptyKinds',
  'minTrays', 'rootBtn', 'rootPath', 'projectList', 'sidebarStatus', 'countBadge', 'newTermBtn', 'newTermCmd', 'rowHeight'];
const plain = (value) => JSON.parse(JSON.stringify(value));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const project = (name, type = 'node') => ({ name, path: `/w/${name}`, hasGit: false, type });
const discovery = { root: '/w', ok: true, total: 3, groups: [{ name: '(w)', path: '/w', isRoot: true, projects: [project('a'), project('b', 'rust'), project('c')] }] };

async function dashboard(settings, customize = null) {
  let next = 0;
  const fake = fakeHost({
    answer: (name, args) => {
      if (name === 'settings_get') return settings;
      if (name === 'customize_state') return customize;
      if (name === 'discover') return discovery;
      if (name === 'term_create') return { id: `t${++next}`, backend: 'pty', cwd: args.projectPath, accounts: [] };
      if (name === 'term_kill') return true;
      if (name === 'term_activity') return { now: Date.now(), sessions: {} };
      return null;
    },
  });
  const dom = fakeDom(IDS, { inputs: ['broadcast', 'rowHeight'] });
  const log = recordingConsole();
  const xterm = fakeTerminalLibrary();
  const { window } = await runPage([dashboardEntry], {
    host: fake.host, document: dom.document, timers: manualTimers(), console: log.console,
    globals: {
      ...xterm.globals,
      requestAnimationFrame: nextFrame,
      getComputedStyle: () => ({ getPropertyValue: () => '', rowGap: '10px', columnGap: '10px' }),
      innerWidth: 1400,
      innerHeight: 900,
    },
  });
  for (let i = 0; i < 300 && dom.document.documentElement.dataset.ready !== 'true'; i++) await settle();
  const tiles = () => dom.byId('gridHost').querySelectorAll('.tile').filter((tile) => tile.parentNode.classList.contains('active'));
  const calls = (name) => fake.calls.filter((call) => call.name === name);
  const lastSaved = () => calls('settings_set').map((call) => call.args.patch).filter((patch) => patch.workspaces).pop();
  return { ...fake, ...dom, log: log.lines, window, xterm, tiles, calls, lastSaved };
}

const savedSettings = () => ({
  root: '/w',
  startup: 'claude',
  workspaces: [
    {
      id: 'ws2', name: 'Main', autoNamed: false, columns: 3, terminals: [
        { path: '/w/a', title: 'api', checked: false, span: 16 },
        { kind: 'weird', path: '/w/a' },
        { kind: 'image', media: '/w/a/shot.png', path: '/w/a', line: 3 },
        { path: '/w/b', plain: true },
        { path: '/w/a', seed: { cmd: 'claude -p plan', prompt: 'plan' } },
      ],
    },
    { id: 'ws7', name: 'Later', terminals: [{ path: '/w/c' }] },
  ],
  activeWorkspace: 'ws2',
});

test('saved tiles come back in order, in the workspace in front only, and are saved back the same way', async () => {
  const page = await dashboard(savedSettings());
  assert.deepEqual(page.log.error, []);
  assert.deepEqual(page.calls('term_create').map((call) => call.args), [
    { projectPath: '/w/a', cols: 80, rows: 24, account: null, projectRoot: '/w/a' },
    { projectPath: '/w/b', cols: 80, rows: 24, account: null, projectRoot: '/w/b' },
    { projectPath: '/w/a', cols: 80, rows: 24, account: null, projectRoot: '/w/a' },
  ], 'no shell for the picture, the unknown kind or the workspace behind');
  const tiles = page.tiles();
  assert.deepEqual(tiles.map((tile) => tile.querySelector('.tile-name').textContent), ['api', 'shot.png', 'b', 'a  #2']);
  assert.deepEqual(tiles.map((tile) => tile.dataset.session || null), ['t1', null, 't2', 't3']);
  assert.equal(tiles[0].style.gridColumn, 'span 16');
  assert.equal(page.byId('targetInfo').textContent, '2 / 3 targeted', 'the first tile was saved unticked');
  assert.match(page.byId('sidebarStatus').textContent, /unknown kind “weird” was left out of Main/);

  const saved = page.lastSaved();
  assert.equal(saved.activeWorkspace, 'ws2');
  assert.deepEqual(saved.workspaces.map((ws) => [ws.id, ws.terminals.length]), [['ws2', 4], ['ws7', 1]]);
  const [api, picture, b, a2] = saved.workspaces[0].terminals;
  assert.deepEqual([api.path, api.title, api.checked, api.span], ['/w/a', 'api', false, 16]);
  assert.deepEqual([picture.kind, picture.media, picture.line, picture.path], ['image', '/w/a/shot.png', undefined, '/w/a'],
    'a picture is saved as its file');
  assert.equal(b.plain, true);
  assert.deepEqual(a2.seed, { cmd: 'claude -p plan', prompt: 'plan' });
  assert.deepEqual(saved.workspaces[1].terminals, [{ path: '/w/c', title: '', checked: true, height: null, offset: null,
    span: null, wide: false, tall: false, minimized: false, popped: false, plain: false }], 'the workspace behind keeps its entries');

  page.byId('wsTabs').querySelector('.ws-new').click();
  await settle();
  assert.equal(page.lastSaved().workspaces.pop().id, 'ws8', 'ids go on after the highest saved one');
});

test('start-up commands are typed at the first output: with Enter for the default, armed for a seed, none for plain', async () => {
  const page = await dashboard(savedSettings());
  page.emit('term:data', { id: 't1', data: '$ ' });
  page.emit('term:data', { id: 't2', data: '$ ' });
  page.emit('term:data', { id: 't3', data: '$ ' });
  page.emit('term:data', { id: 't99', data: 'nobody draws this' });
  await sleep(200);
  assert.deepEqual(page.calls('term_input').map((call) => call.args), [
    { id: 't1', data: 'claude\r' },
    { id: 't3', data: 'claude -p plan' },
  ]);
  assert.deepEqual(page.xterm.made.map((term) => term.written), ['$ ', '$ ', '$ ']);
  const seeded = page.tiles()[3];
  assert.equal(seeded.querySelector('.tile-status').textContent, 'needs you', 'an armed command waits for Enter');
});

test('broadcast reaches the ticked live terminals; view requests are answered; an exit leaves the targets', async () => {
  const page = await dashboard(savedSettings());
  const box = page.byId('broadcast');
  box.value = 'make test';
  box.dispatchEvent(fakeEvent('keydown', { key: 'Enter', shiftKey: false, altKey: false }));
  assert.deepEqual(page.calls('term_broadcast').map((call) => call.args), [{ ids: ['t2', 't3'], data: 'make test\r' }]);
  assert.equal(box.value, '');
  assert.deepEqual(page.calls('settings_set').map((call) => call.args.patch.history).filter(Boolean).pop(), ['make test']);

  page.emit('view:ask', { rid: 5, id: 't1', cmd: 'text', args: { lines: 10 } });
  page.emit('view:ask', { rid: 6, id: 't1', cmd: 'dance', args: null });
  page.emit('view:ask', { rid: 7, id: 't404', cmd: 'text', args: null });
  assert.deepEqual(page.calls('view_answer').map((call) => call.args.payload), [
    { rid: 5, data: { lines: 0, totalLines: 0, more: false, text: '' } },
    { rid: 6, data: null },
    { rid: 7, data: null },
  ]);
  page.emit('view:cmd', { id: 't2', cmd: 'clear', text: null });
  assert.equal(page.xterm.made[1].cleared, 1);

  page.emit('term:exit', { id: 't3', exitCode: 101 });
  const ended = page.tiles()[3];
  assert.ok(ended.classList.contains('exited'));
  assert.equal(ended.querySelector('.exit-text').textContent, 'process exited (101)');
  assert.equal(page.byId('targetInfo').textContent, '1 / 3 targeted');
  box.value = 'again';
  box.dispatchEvent(fakeEvent('keydown', { key: 'Enter' }));
  assert.deepEqual(page.calls('term_broadcast').pop().args, { ids: ['t2'], data: 'again\r' });

  page.tiles()[2].querySelector('.close-btn').click();
  await settle();
  assert.deepEqual(page.calls('term_kill').map((call) => call.args), [{ id: 't2' }]);
  assert.equal(page.tiles().length, 3);
  box.value = 'nobody';
  box.dispatchEvent(fakeEvent('keydown', { key: 'Enter' }));
  assert.equal(page.calls('term_broadcast').length, 2, 'no live target: nothing is sent');
  assert.equal(box.value, 'nobody', 'and the text stays');
  assert.equal(page.byId('targetInfo').textContent, 'no targets — check a terminal');
});

test('closing the only workspace leaves a fresh empty Workspace 1', async () => {
  const page = await dashboard({ root: '/w', workspaces: [{ id: 'ws4', name: 'Solo', terminals: [{ path: '/w/a' }] }] });
  page.byId('wsTabs').querySelector('.ws-close').click();
  for (let i = 0; i < 20; i++) await settle();
  assert.deepEqual(page.calls('term_kill').map((call) => call.args), [{ id: 't1' }]);
  const saved = page.lastSaved();
  assert.deepEqual(saved.workspaces.map((ws) => [ws.id, ws.name, ws.autoNamed, ws.terminals.length]), [['ws1', 'Workspace 1', true, 0]]);
  assert.equal(page.byId('empty').hidden, false);
});

test('the empty grid opens what it lists: a row click or its chord opens a terminal, the browser row a browser tile', async () => {
  const page = await dashboard({ root: '/w', workspaces: [{ id: 'ws1', name: 'Empty', lastProject: '/w/b', terminals: [] }] },
    { keys: { 'terminal.new': 'Ctrl+Shift+N' }, actions: [] });
  const rows = page.byId('emptyKinds').querySelectorAll('.empty-kind');
  const terminal = rows.find((row) => row.textContent.includes('New terminal'));
  assert.ok(terminal.textContent.includes('ctrl+shift+n'), 'the chord is shown beside it');
  terminal.click();
  for (let i = 0; i < 20; i++) await settle();
  assert.deepEqual(page.calls('term_create').map((call) => call.args.projectPath), ['/w/b']);

  const browser = rows.find((row) => row.textContent.includes('New browser tile'));
  assert.equal(browser.getAttribute('aria-disabled'), null);
  assert.ok(browser.textContent.includes('A page, in the grid — the localhost preview beside the terminal serving it, without leaving the window.'));
  browser.click();
  for (let i = 0; i < 20; i++) await settle();
  assert.deepEqual(page.calls('browser_open').map((call) => call.args.label), ['browser-inst2'], 'a browser tile on the workspace\'s project');

  const chord = fakeEvent('keydown', { key: 'N', code: 'KeyN', ctrlKey: true, shiftKey: true, altKey: false, metaKey: false });
  page.document.dispatchEvent(chord);
  for (let i = 0; i < 20; i++) await settle();
  assert.ok(chord.defaultPrevented, 'the chord is the page’s, not the shell’s');
  assert.equal(page.calls('term_create').length, 2);
});
