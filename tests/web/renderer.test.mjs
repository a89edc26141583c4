// The dashboard script: its start-up order against a recording host, and its pure rules.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fakeHost, fakeDocument, manualTimers, recordingConsole, runPage, settle } from './page-host.mjs';

const pageIds = ['sidebar', 'grid', 'backendBadge'];

async function startDashboard(answer) {
  const fake = fakeHost({ answer });
  const page = fakeDocument(pageIds);
  page.elements.get('backendBadge').textContent = '● …';
  const timers = manualTimers();
  const log = recordingConsole();
  const window = runPage(['bridge-shim.js', 'paths.js', 'sidebar.js', 'renderer.js'],
    { host: fake.host, document: page.document, timers, console: log.console });
  for (let i = 0; i < 20 && page.document.documentElement.dataset.ready !== 'true'; i++) await settle();
  return { ...fake, ...page, timers, log: log.lines, window };
}

const startupOrder = ['settings_get', 'backend_info', 'accounts_list', 'discover', 'displays_list', 'mcp_status',
  'hooks_status', 'codex_status', 'discord_status', 'update_status', 'release_notes', 'studio_plugin_status',
  'plugins_list', 'term_activity'];

test('start-up finishes in order while every command is still missing', async () => {
  const page = await startDashboard((name) => { throw `Command ${name} not found`; });
  assert.equal(page.document.documentElement.dataset.ready, 'true');
  assert.deepEqual(page.calls.map((call) => call.name), startupOrder);
  assert.deepEqual(page.listens, ['studio:sessions', 'studio:places', 'studio:output']);
  assert.equal(page.elements.get('backendBadge').textContent, '● …');
  assert.deepEqual(page.log.error, []);
  assert.equal(page.log.debug.length, startupOrder.length - 1, 'the project list shows its own failure');
  assert.deepEqual(page.timers.periods().sort(), [5000, 5000], 'Studio windows and activity; no git without tiles');
});

test('the badge shows the backend, the root in front is scanned, focus re-reads the activity', async () => {
  const page = await startDashboard((name) => {
    if (name === 'settings_get') return { root: '/w', openProjects: ['/w/a', '/w/b'] };
    if (name === 'backend_info') return { backend: 'pty', shell: '/usr/bin/bash', platform: 'linux' };
    return null;
  });
  const badge = page.elements.get('backendBadge');
  assert.equal(badge.textContent, '● PTY · bash');
  assert.equal(badge.title, 'Full interactive terminals in a pseudo-terminal');
  assert.deepEqual(page.calls.find((call) => call.name === 'discover').args, { root: '/w' });
  assert.deepEqual(page.timers.periods().sort((a, b) => a - b), [5000, 5000],
    'saved projects are not open tiles: no forced git refresh');

  const reads = () => page.calls.filter((call) => call.name === 'term_activity').length;
  const before = reads();
  for (const { type, listener } of page.window.listeners) if (type === 'focus') listener();
  await settle();
  page.document.hidden = true;
  page.fire('visibilitychange');
  await settle();
  page.document.hidden = false;
  page.fire('visibilitychange');
  await settle();
  assert.equal(reads(), before + 2, 'focus and becoming visible read it; becoming hidden does not');
});

test('a reading still out is not sent again by the next tick', async () => {
  let release;
  const page = await startDashboard((name) => (name === 'studio_list' ? new Promise((r) => { release = r; }) : null));
  const count = () => page.calls.filter((call) => call.name === 'studio_list').length;
  page.timers.tick(5000);
  page.timers.tick(5000);
  await settle();
  assert.equal(count(), 1);
  release([]);
  await settle();
  page.timers.tick(5000);
  await settle();
  assert.equal(count(), 2);
});

test('badge text and title follow the backend and the shell\'s file name', () => {
  const { CorvantaStartup: { backendBadge } } = runPage(['renderer.js']);
  const pty = 'Full interactive terminals in a pseudo-terminal';
  for (const [info, text, title] of [
    [{ backend: 'pty', shell: '/bin/zsh' }, '● PTY · zsh', pty],
    [{ backend: 'pty', shell: 'C:\\Program Files\\PowerShell\\7\\pwsh.exe' }, '● PTY · pwsh.exe', pty],
    [{ backend: 'pty', shell: 'fish' }, '● PTY · fish', pty],
    [{ backend: 'piped', shell: '/bin/sh' }, '● Piped · sh', ''],
    [undefined, '● …', ''],
    [{ shell: '/bin/sh' }, '● …', ''],
  ]) {
    assert.deepEqual({ ...backendBadge(info) }, { text, title }, JSON.stringify(info));
  }
});

test('the timer plan runs git, Rojo and the fast activity poll only when they have something to watch', () => {
  const { CorvantaStartup: { timerPlan } } = runPage(['renderer.js']);
  const plan = (input) => Object.fromEntries(timerPlan(input).map(([name, period]) => [name, period]));
  assert.deepEqual(plan({}), { studioList: 5000, activity: 5000 });
  assert.deepEqual(plan({ tileFolders: ['/a'] }), { gitStatus: 12000, studioList: 5000, activity: 5000 });
  assert.deepEqual(plan({ studioTiles: 1 }), { studioList: 5000, rojoStatus: 8000, activity: 5000 });
  assert.deepEqual(plan({ hubTiles: 2 }), { studioList: 5000, activity: 1000 });
});

test('settings read at start get the lists the page relies on, and newProjectOpens unless it is a boolean', () => {
  const { CorvantaStartup: { normalizeSettings } } = runPage(['renderer.js']);
  const read = normalizeSettings({ pinned: '/a', hidden: null, recents: ['/r'], newProjectOpens: 'no', root: '/w' });
  assert.deepEqual(JSON.parse(JSON.stringify(read)), {
    pinned: [], hidden: [], recents: ['/r'], newProjectOpens: true, root: '/w',
    openProjects: [], collapsedGroups: [], history: [],
  });
  assert.equal(normalizeSettings({ newProjectOpens: false }).newProjectOpens, false);
  assert.deepEqual(Object.keys(normalizeSettings(undefined)).sort(),
    ['collapsedGroups', 'hidden', 'history', 'newProjectOpens', 'openProjects', 'pinned', 'recents']);
});
