// The dashboard script: its start-up order against a recording host, and its pure rules.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  fakeHost, fakeDom, fakeEvent, fakeTerminalLibrary, manualTimers, recordingConsole, runPage, settle, dashboardEntry, UI_IDS, nextFrame,
} from '../page-host.mjs';
import { backendBadge, timerPlan } from '../../../web/dashboard/readings.js';
import { normalizeSettings } from '../../../web/dashboard/page-settings.js';
import { TILE_HEIGHT_DEFAULT, TILE_HEIGHT_MAX, TILE_HEIGHT_MIN } from '../../../web/dashboard/limits.js';

async function startDashboard(answer, { until = (page) => page.document.documentElement.dataset.ready === 'true' } = {}) {
  const fake = fakeHost({ answer });
  const dom = fakeDom(UI_IDS, { inputs: ['broadcast', 'search', 'rowHeight'] });
  dom.byId('backendBadge').textContent = '● …';
  const timers = manualTimers();
  const log = recordingConsole();
  const xterm = fakeTerminalLibrary();
  const globals = {
    ...xterm.globals,
    requestAnimationFrame: nextFrame,
    getComputedStyle: () => ({ getPropertyValue: () => '', rowGap: '10px', columnGap: '10px' }),
    innerWidth: 1400,
    innerHeight: 900,
  };
  const { window } = await runPage([dashboardEntry], { host: fake.host, document: dom.document, timers, console: log.console, globals });
  const page = { ...fake, ...dom, timers, log: log.lines, window, xterm };
  for (let i = 0; i < 200 && !until(page); i++) await settle();
  return page;
}

// Every page command answers as the host does today for areas not built yet; settings_set exists.
const missing = (name) => {
  if (name === 'settings_set') return null;
  throw `Command ${name} not found`;
};

// The theme is asked for as the page's entry module starts, and the customization once more before
// the workspaces come back when that first answer failed; the workspace is saved when it comes to
// the front and again once its (here: no) saved tiles are restored, after its root is scanned. The
// hook status, the update status and the release notes are read once the workspaces are up.
const startupOrder = ['settings_get', 'customize_state', 'backend_info', 'accounts_list', 'customize_state', 'settings_set', 'discover',
  'displays_list', 'mcp_status', 'codex_status', 'discord_status',
  'studio_plugin_status', 'plugins_list', 'studio_sessions', 'studio_places', 'studio_faces', 'term_activity', 'settings_set', 'studio_plugin_status',
  'hooks_status', 'update_status', 'release_notes'];

test('start-up finishes in order while every command is still missing', async () => {
  const page = await startDashboard(missing);
  assert.equal(page.document.documentElement.dataset.ready, 'true');
  assert.deepEqual(page.calls.map((call) => call.name), startupOrder);
  assert.deepEqual(page.listens, ['customize:changed', 'bridge:request', 'term:data', 'term:exit', 'view:cmd', 'view:ask', 'chat:frame',
    'chat:exit', 'menu:copy', 'menu:paste', 'menu:settings', 'menu:support', 'menu:plugin-bar', 'menu:activity-chip',
    'notify:activate', 'opacity:changed', 'browser:state', 'browser:terminal', 'popout:closed', 'popout:bounds', 'popout:pinned', 'popout:opacity', 'popout:renamed',
    'popout:session', 'plugins:event', 'studio:sessions', 'studio:places', 'studio:output', 'claude:changed',
    'update:status', 'menu:update']);
  assert.equal(page.byId('backendBadge').textContent, '● …');
  assert.deepEqual(page.log.error, [['[customize] could not read the customizations:', 'Command customize_state not found'],
    ['[plugins] could not read the plugin list:', 'Command plugins_list not found']],
    'a customization or plugin list that cannot be read is said once; the page goes on with no keymap and no widgets');
  assert.deepEqual(page.calls[5].args.patch.activeWorkspace, 'ws1', 'the workspace in front is saved as it comes up');
  assert.deepEqual(page.timers.periods().sort(), [5000, 5000, 8000], 'Studio windows, activity and Rojo; no git without tiles');
  assert.equal(page.byId('empty').hidden, false, 'an empty workspace says so');
  const slider = page.byId('rowHeight');
  assert.deepEqual([slider.min, slider.max, slider.value], [TILE_HEIGHT_MIN, TILE_HEIGHT_MAX, TILE_HEIGHT_DEFAULT].map(String),
    'the height slider holds the range the settings are held to');
});

test('every event the page listens to is taken without an error', async () => {
  const page = await startDashboard(() => null);
  for (const event of page.listens) page.emit(event, {});
  for (let i = 0; i < 20; i++) await settle();
  assert.deepEqual(page.log.error, []);
});

test('the badge shows the backend, the root in front is scanned, focus re-reads the activity', async () => {
  const page = await startDashboard((name) => {
    if (name === 'settings_get') return { root: '/w' };
    if (name === 'backend_info') return { backend: 'pty', shell: '/usr/bin/bash', platform: 'linux' };
    return null;
  });
  const badge = page.byId('backendBadge');
  assert.equal(badge.textContent, '● PTY · bash');
  assert.equal(badge.title, 'Full interactive terminals in a pseudo-terminal');
  assert.deepEqual(page.calls.find((call) => call.name === 'discover').args, { root: '/w' });
  assert.deepEqual(page.timers.periods().sort((a, b) => a - b), [5000, 5000, 8000], 'no open tiles: no forced git refresh');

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
test('badge text and title follow the backend and the shell\'s file name', () => {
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

test('the timer plan runs git only when it has something to watch', () => {
  const plan = (input) => Object.fromEntries(timerPlan(input).map(([name, period]) => [name, period]));
  assert.deepEqual(plan({}), {});
  assert.deepEqual(plan({ tileFolders: ['/a'] }), { gitStatus: 12000 });
});

test('settings read at start get the lists the page relies on, and newProjectOpens unless it is a boolean', () => {
  const read = normalizeSettings({ pinned: '/a', hidden: null, recents: ['/r'], newProjectOpens: 'no', root: '/w' });
  assert.deepEqual([read.pinned, read.hidden, read.recents, read.newProjectOpens].map((v) => JSON.parse(JSON.stringify(v))),
    [[], [], ['/r'], true]);
  assert.equal(normalizeSettings({ newProjectOpens: false }).newProjectOpens, false);
});
