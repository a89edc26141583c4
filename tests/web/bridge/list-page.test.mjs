// The list verb in the whole page against a recording host: it answers from what the page holds,
// asking the host nothing and redrawing neither the sidebar nor the tab strip.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  fakeHost, fakeDom, fakeTerminalLibrary, manualTimers, recordingConsole, runPage, settle, dashboardEntry, nextFrame,
} from '../page-host.mjs';

const IDS = ['app', 'wsTabs', 'broadcast', 'targetInfo', 'targetMini', 'sendBtn', 'gridHost', 'empty', 'emptyKinds',
  'minTrays', 'rootBtn', 'rootPath', 'projectList', 'sidebarStatus', 'countBadge', 'newTermBtn', 'newTermCmd', 'rowHeight'];
const project = (name) => ({ name, path: `/w/${name}`, hasGit: false, type: 'node' });
const discovery = { root: '/w', ok: true, total: 2, groups: [{ name: '(w)', path: '/w', isRoot: true, projects: [project('a'), project('b')] }] };

test('list answers from the page: no host call but the reply, output seen since the reading counts, nothing redrawn', async () => {
  let next = 0;
  const readAt = Date.now() - 60000;
  const fake = fakeHost({
    answer: (name, args) => {
      if (name === 'settings_get') {
        return { root: '/w', workspaces: [{ id: 'ws1', name: 'Main', terminals: [{ path: '/w/a' }, { path: '/w/b' }] }], activeWorkspace: 'ws1' };
      }
      if (name === 'discover') return discovery;
      if (name === 'term_create') return { id: `t${++next}`, backend: 'pty', cwd: args.projectPath, accounts: [] };
      // Both sessions last printed a minute ago, as the page's last reading says.
      if (name === 'term_activity') return { now: readAt, sessions: { t1: { lastData: readAt - 1000 }, t2: { lastData: readAt - 1000 } } };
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
  fake.emit('term:data', { id: 't2', data: 'fresh output\r\n' });
  for (let i = 0; i < 20; i++) await settle();

  const sidebarRows = [...dom.byId('projectList').children];
  const tabs = [...dom.byId('wsTabs').children];
  assert.ok(sidebarRows.length > 0 && tabs.length > 0);
  const before = fake.calls.length;
  for (let rid = 1; rid <= 3; rid++) fake.emit('bridge:request', { rid, cmd: 'list', args: {} });
  for (let i = 0; i < 100 && fake.calls.filter((call) => call.name === 'bridge_reply').length < 3; i++) await settle();

  const asked = fake.calls.slice(before);
  assert.deepEqual(asked.map((call) => call.name), ['bridge_reply', 'bridge_reply', 'bridge_reply']);
  const { data } = asked[2].args.payload;
  const rows = new Map(data.tiles.map((row) => [row.project, row]));
  assert.equal(data.count, 2);
  assert.ok(rows.get('a').quiet_s >= 60, `a printed nothing since the reading (${rows.get('a').quiet_s} s)`);
  assert.ok(rows.get('b').quiet_s < 5, `b's output the page saw counts (${rows.get('b').quiet_s} s)`);
  assert.ok(sidebarRows.every((row, at) => dom.byId('projectList').children[at] === row), 'the sidebar is not redrawn');
  assert.ok(tabs.every((tab, at) => dom.byId('wsTabs').children[at] === tab), 'the tabs are not redrawn');
  assert.deepEqual(log.lines.error, []);
});
