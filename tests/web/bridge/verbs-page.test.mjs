// The verb table in the whole page against a recording host: every verb of the table answers in
// its own words, and a request that comes while the page is starting waits for the start-up.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  fakeHost, fakeDom, fakeTerminalLibrary, manualTimers, recordingConsole, runPage, settle, dashboardEntry, UI_IDS, nextFrame,
} from '../page-host.mjs';


const VERBS = ['projects', 'plan', 'doc', 'browse', 'plugin', 'list', 'send', 'read', 'studio', 'rojo', 'eval', 'key',
  'mouse', 'text', 'children', 'tree', 'search', 'setprop', 'create', 'destroy', 'scenario', 'source', 'sources',
  'codegrep', 'sourcewrite', 'launch', 'shut', 'logs', 'compare', 'capture', 'bridge', 'wait', 'workspace', 'close',
  'plans', 'run'];

test('a request during start-up waits for it, and every verb of the table answers in its own words', async () => {
  let release;
  const settingsRead = new Promise((resolve) => { release = resolve; });
  const fake = fakeHost({
    answer: (name) => {
      if (name === 'settings_get') return settingsRead.then(() => ({ root: '/w' }));
      if (name === 'discover') return { root: '/w', ok: true, groups: [], total: 0 };
      if (name === 'term_activity') return { now: Date.now(), sessions: {} };
      if (name === 'settings_set' || name === 'bridge_reply') return null;
      if (name === 'customize_state') return { keys: {}, actions: [] };
      if (name === 'plugins_list') return { plugins: [], views: {}, alive: false, hostError: null, userDir: null };
      throw `Command ${name} not found`;
    },
  });
  const dom = fakeDom(UI_IDS, { inputs: ['broadcast', 'search', 'rowHeight'] });
  const log = recordingConsole();
  const globals = {
    ...fakeTerminalLibrary().globals,
    requestAnimationFrame: nextFrame,
    getComputedStyle: () => ({ getPropertyValue: () => '', rowGap: '10px', columnGap: '10px' }),
    innerWidth: 1400,
    innerHeight: 900,
  };
  await runPage([dashboardEntry], { host: fake.host, document: dom.document, timers: manualTimers(), console: log.console, globals });
  const replies = () => fake.calls.filter((call) => call.name === 'bridge_reply').map((call) => call.args.payload);
  const answered = async (count) => {
    for (let i = 0; i < 400 && replies().length < count; i++) await settle();
    return replies();
  };

  fake.emit('bridge:request', { rid: 1, cmd: 'list', args: {} });
  for (let i = 0; i < 30; i++) await settle();
  assert.deepEqual(replies(), [], 'nothing is answered before the page has its settings and workspaces');
  release();
  const [first] = await answered(1);
  assert.equal(first.rid, 1);
  assert.equal(first.ok, true);
  assert.equal(first.data.count, 0);
  assert.deepEqual(first.data.workspaces.map((ws) => ws.name), ['Workspace 1']);

  VERBS.forEach((cmd, at) => fake.emit('bridge:request', { rid: 10 + at, cmd, args: {} }));
  fake.emit('bridge:request', { rid: 99, cmd: 'nope' });
  const byRid = new Map((await answered(VERBS.length + 2)).map((reply) => [reply.rid, reply]));
  const expected = {
    projects: { ok: true }, plans: { ok: true }, list: { ok: true },
    plan: 'the plan has no tiles', doc: 'no path given', browse: 'no address or search given',
    plugin: { ok: true }, send: 'no terminal with id null',
    read: 'no terminal with id null', wait: 'there are no terminals to wait on', close: 'no terminal with id null',
    workspace: 'action must be one of: switch, rename, close', run: 'action must be one of: start, status, stop',
    capture: 'no terminal with id null', compare: 'comparing needs two captures',
    launch: 'launch needs a place name. Corvanta knows: none yet', shut: 'close needs a place name or a tile id',
    rojo: 'no terminal with id null',
    studio: 'no terminal with id null', eval: 'no terminal with id null', bridge: 'no terminal with id null',
    key: 'no terminal with id null', mouse: 'no terminal with id null', text: 'no terminal with id null',
    children: 'a path is needed, such as game.Workspace.Baseplate', tree: 'a path is needed, such as game.Workspace.Baseplate',
    search: 'a search needs at least one of class, name or tag', setprop: 'a path is needed, such as game.Workspace.Baseplate',
    create: 'create needs a class, such as Part or Folder', destroy: 'a path is needed, such as game.Workspace.Baseplate',
    source: 'a path is needed, such as game.Workspace.Baseplate', sources: 'no terminal with id null',
    codegrep: 'no terminal with id null', sourcewrite: 'no terminal with id null', logs: 'no terminal with id null',
    scenario: 'no terminal with id null',
  };
  VERBS.forEach((cmd, at) => {
    const reply = byRid.get(10 + at);
    assert.ok(reply, `${cmd} was answered`);
    const want = expected[cmd];
    if (typeof want === 'string') assert.deepEqual([reply.ok, reply.error], [false, want], cmd);
    else assert.equal(reply.ok, true, `${cmd}: ${reply.error}`);
  });
  assert.deepEqual(byRid.get(99), { rid: 99, ok: false, error: 'unknown command: nope' });
  assert.deepEqual(byRid.get(10 + VERBS.indexOf('plans')).data, { folder: '', plans: [] }, 'a failed plan list counts as none');
  assert.deepEqual(log.lines.error, []);
});
