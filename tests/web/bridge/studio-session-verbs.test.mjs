// The verbs on Studio plugin sessions, sent through the bridge to the whole dashboard against a
// host standing in for Studio: which session a verb addresses, what it refuses before sending,
// what goes out to the plugin and how its answer comes back, and how logs are read.
import test from 'node:test';
import assert from 'node:assert/strict';
import { drain, editSession, rojoServer, studioPage, studioWindow } from './studio-page.mjs';

const CAR = studioWindow(7, 'Car Steal - Roblox Studio', 'Car Steal');
const LINKED = { studioLinks: { '/w/car-steal': 'Car Steal' } };
const NOT_LINKED = 'that terminal has no Roblox Studio linked. corvanta_list reports which terminals do.';
const NO_PATH = 'a path is needed, such as game.Workspace.Baseplate';

const peer = (id, role, since, extra = {}) => editSession(id, 'Car Steal', {
  peer: role.startsWith('client') ? 'client' : role, role, since, ...extra,
});
// A playtest of Car Steal: the edit place, its server and three clients (client-3 said hello first).
const PLAYTEST = [peer('s5', 'client-2', 50), peer('s1', 'edit', 10), peer('s2', 'server', 20), peer('s3', 'client-1', 30),
  peer('s4', 'client-3', 5)];

// The plugin answers every command with {ok, value: {echo: name}} unless a test says otherwise.
const echo = ({ name }) => ({ ok: true, value: { echo: name } });
const sent = (page) => page.calls('studio_command').map((call) => call.args.payload);

const carPage = async ({ sessions = PLAYTEST, command = echo, ...options } = {}) => {
  const page = await studioPage({ settings: LINKED, ...options, host: { sessions, command, ...options.host } });
  page.tile = await page.open('/w/car-steal');
  page.id = page.tile.instId;
  await drain();
  return page;
};

test('a verb reaches exactly the peer asked for, a client by its number held between 1 and 8', async () => {
  const page = await carPage({ sessions: [...PLAYTEST, ...[4, 5, 6, 7, 8].map((n) => peer(`c${n}`, `client-${n}`, 60 + n))] });
  const cases = [
    [{ peer: 'client', index: 12 }, 'c8', 'client-8'],
    [{ peer: 'client', index: 0 }, 's3', 'client-1'],
    [{ peer: 'client' }, 's3', 'client-1'],
    [{ peer: 'client', index: 2.4 }, 's5', 'client-2'],
    [{ peer: ' Server ' }, 's2', 'server'],
    [{}, 's1', 'edit'],
  ];
  for (const [args, session, role] of cases) {
    const answer = await page.ask('eval', { tile: page.id, code: 'return 1', ...args });
    assert.equal(sent(page).at(-1).session, session, JSON.stringify(args));
    assert.equal(answer.peer, role, JSON.stringify(args));
  }
  assert.deepEqual(sent(page).at(-1), { session: 's1', name: 'eval', args: { code: 'return 1', scope: 'game' } },
    'no time-out of its own: the command\'s default applies');
});

test('a peer that is not there is named with what the place has; no sessions and no link are told apart', async () => {
  const page = await carPage({ sessions: [peer('s1', 'edit', 10), editSession('x', 'Heist', { peer: 'server', role: 'server' })] });
  const playtest = ' A server or client peer only exists while a playtest is running.';
  assert.deepEqual(await page.ask('eval', { tile: page.id, code: 'return 1', peer: 'server' }),
    { error: `no server peer is connected — that place has: edit.${playtest}` });
  assert.deepEqual(await page.ask('key', { tile: page.id, key: 'W' }), { error: `no client-1 peer is connected — that place has: edit.${playtest}` });
  assert.deepEqual(await page.ask('children', { tile: page.id, path: 'game', peer: 'plugin' }),
    { error: 'no plugin peer is connected — that place has: edit.' });

  page.emit('studio:sessions', []);
  const closed = 'that terminal is linked to a Roblox place, but no Studio plugin session is live for it — Studio is closed, or the Corvanta plugin is not installed in it.';
  assert.deepEqual(await page.ask('eval', { tile: page.id, code: 'return 1' }), { error: closed });
  assert.deepEqual(await page.ask('studio', { tile: page.id, mode: 'play' }), { error: closed });

  const plain = await page.open('/w/app');
  assert.deepEqual(await page.ask('eval', { tile: plain.instId, code: 'return 1' }), { error: NOT_LINKED });
  assert.deepEqual(await page.ask('logs', { tile: plain.instId }), { error: NOT_LINKED });
  assert.deepEqual(await page.ask('eval', { tile: 'inst404', code: 'x' }), { error: 'no terminal with id inst404' });
  assert.deepEqual(sent(page), [], 'nothing was sent');
});

test('eval shapes the plugin\'s answer and refuses plugin scope only where loadstring is known to be missing', async () => {
  const page = await carPage({
    sessions: [peer('s1', 'edit', 10, { caps: { loadstring: 'nil' } }), peer('s2', 'server', 20, { caps: null })],
    command: ({ name }) => ({ ok: true, value: name === 'eval' ? { returned: 1, value: { __type: 'Instance', path: 'Workspace.Baseplate' } } : {} }),
  });
  assert.deepEqual(await page.ask('eval', { tile: page.id, code: '   ' }), { error: 'eval needs code to run' });
  assert.deepEqual(await page.ask('eval', { tile: page.id, code: 'return 1', scope: 'PLUGIN' }),
    { error: 'this Studio does not expose loadstring to plugins, so plugin-scope eval is not available in it.' });
  assert.deepEqual(sent(page), []);
  assert.deepEqual(await page.ask('eval', { tile: page.id, code: 'return 1', scope: ' Plugin ', peer: 'server' }), {
    tile: page.id, place: 'Car Steal', peer: 'server', scope: 'plugin', returned: 1,
    value: { __type: 'Instance', path: 'Workspace.Baseplate' }, values: null,
  }, 'capabilities not in yet are tried');
  assert.deepEqual(sent(page)[0].args, { code: 'return 1', scope: 'plugin' });
});

test('the plugin\'s refusal comes back in its own words, an empty one as "Studio did not answer"', async () => {
  const answers = [{ ok: false, error: 'the game VM can only be reached while a playtest is running' }, { ok: false }, null];
  const page = await carPage({ command: () => answers.shift() });
  for (const error of ['the game VM can only be reached while a playtest is running', 'Studio did not answer', 'Studio did not answer']) {
    assert.deepEqual(await page.ask('eval', { tile: page.id, code: 'return 1' }), { error });
  }
  const rejecting = await carPage({ answers: { studio_command: () => { throw 'the Studio link is not running'; } } });
  assert.deepEqual(await rejecting.ask('children', { tile: rejecting.id, path: 'game' }), { error: 'the Studio link is not running' });
});

test('bridge goes to the server unless told otherwise and checks its action', async () => {
  const page = await carPage({ command: () => ({ ok: true, value: { installed: 'yes', parent: 'ServerScriptService' } }) });
  assert.deepEqual(await page.ask('bridge', { tile: page.id }), {
    tile: page.id, place: 'Car Steal', peer: 'server', action: 'status', installed: false, parent: 'ServerScriptService', reason: null,
  });
  assert.deepEqual(sent(page).map((payload) => [payload.session, payload.args]), [['s2', { action: 'status' }]]);
  await page.ask('bridge', { tile: page.id, peer: 'client', index: 3, action: ' INSTALL ' });
  assert.deepEqual(sent(page).map((payload) => [payload.session, payload.args]).at(-1), ['s4', { action: 'install' }]);
  assert.deepEqual(await page.ask('bridge', { tile: page.id, action: 'wipe' }), { error: 'action must be one of: status, install, remove' });
});

test('the tree and script verbs check their arguments, before the tile where the table says so, and send only what they name', async () => {
  const page = await carPage();
  const refusals = [
    ['children', { path: '  ' }, NO_PATH],
    ['tree', {}, NO_PATH],
    ['destroy', { path: null }, NO_PATH],
    ['source', {}, NO_PATH],
    ['setprop', { properties: { Anchored: true } }, NO_PATH],
    ['setprop', { path: 'game.Workspace.Part', properties: [] }, 'set needs properties to write, as an object of name to value'],
    ['setprop', { path: 'game.Workspace.Part', properties: {} }, 'set needs properties to write, as an object of name to value'],
    ['setprop', { path: 'game.Workspace.Part', properties: 'Anchored=true' }, 'set needs properties to write, as an object of name to value'],
    ['create', { class: '  ' }, 'create needs a class, such as Part or Folder'],
    ['search', { path: 'game.Workspace', name: ' ' }, 'a search needs at least one of class, name or tag'],
  ];
  for (const [verb, args, error] of refusals) {
    assert.deepEqual(await page.ask(verb, { tile: 'inst404', ...args }), { error }, `${verb} ${JSON.stringify(args)}`);
  }
  assert.deepEqual(await page.ask('codegrep', { tile: page.id, text: '' }), { error: 'grep needs something to look for' });
  assert.deepEqual(await page.ask('codegrep', { tile: 'inst404', text: '' }), { error: 'no terminal with id inst404' });
  assert.deepEqual(sent(page), []);

  const id = page.id;
  const calls = [
    ['children', { path: ' game.Workspace ', peer: 'server' }, 's2', 'treeChildren', { path: 'game.Workspace' }],
    ['tree', { path: 'workspace.Part', properties: ['Color', 7], extra: 1 }, 's1', 'treeGet', { path: 'workspace.Part', properties: ['Color', '7'] }],
    ['tree', { path: 'workspace.Part', properties: 'Color' }, 's1', 'treeGet', { path: 'workspace.Part' }],
    ['search', { class: 'BasePart', name: '', tag: 'Coin' }, 's1', 'treeFind', { class: 'BasePart', tag: 'Coin' }],
    ['setprop', { path: 'workspace.Part', properties: { Anchored: true } }, 's1', 'treeSet', { path: 'workspace.Part', properties: { Anchored: true } }],
    ['create', { class: ' Part ', parent: 'workspace', properties: [1] }, 's1', 'treeCreate', { class: 'Part', parent: 'workspace' }],
    ['destroy', { path: 'workspace.Part' }, 's1', 'treeDelete', { path: 'workspace.Part' }],
    ['source', { path: 'game.ServerScriptService.Main', from: 5, lines: '20' }, 's1', 'scriptRead', { path: 'game.ServerScriptService.Main', from: 5, lines: '20' }],
    ['sources', {}, 's1', 'scriptList', {}],
    ['codegrep', { text: ' Foo(', caseSensitive: 'true' }, 's1', 'scriptGrep', { text: ' Foo(', caseSensitive: false }],
    ['codegrep', { text: 'Foo', caseSensitive: true, path: 'game.ReplicatedStorage' }, 's1', 'scriptGrep', { text: 'Foo', path: 'game.ReplicatedStorage', caseSensitive: true }],
  ];
  for (const [verb, args, session, name, commandArgs] of calls) {
    const answer = await page.ask(verb, { tile: id, ...args });
    assert.deepEqual(sent(page).at(-1), { session, name, args: commandArgs }, `${verb} ${JSON.stringify(args)}`);
    assert.deepEqual(answer, { tile: id, place: 'Car Steal', peer: session === 's2' ? 'server' : 'edit', echo: name });
  }
});

test('a plugin answer cannot claim another tile, place or peer', async () => {
  const page = await carPage({ command: () => ({ ok: true, value: { tile: 'inst1', peer: 'server', place: 'Elsewhere', path: 'game' } }) });
  assert.deepEqual(await page.ask('children', { tile: page.id, path: 'game' }), { tile: page.id, place: 'Car Steal', peer: 'edit', path: 'game' });
});

test('sourcewrite waits for consent while Rojo syncs the place, and goes ahead when Rojo cannot be asked', async () => {
  const write = { path: 'game.ServerScriptService.Main', source: 'print(1)' };
  const page = await carPage({ command: () => ({ ok: true, value: { path: write.path, class: 'Script', wrote: 8, replaced: 3, target: 'studio' } }) });
  page.host.windows = [CAR];
  await page.pollWindows();
  page.host.rojo = { servers: [rojoServer('car-steal', 34872, [CAR.pid])], ports: [34872], settings: null, chord: 'Ctrl+R' };

  assert.deepEqual(await page.ask('sourcewrite', { tile: page.id, path: write.path, source: 7 }), { error: 'a script write needs source to write' });
  const refused = await page.ask('sourcewrite', { tile: page.id, ...write, confirm: 'true' });
  assert.match(refused.error, /^Rojo is syncing this place right now, .* call again with confirm:true\.$/);
  assert.deepEqual(sent(page), [], 'nothing was written');

  const written = { tile: page.id, place: 'Car Steal', peer: 'edit', path: write.path, class: 'Script', wrote: 8, replaced: 3, target: 'studio' };
  assert.deepEqual(await page.ask('sourcewrite', { tile: page.id, ...write, confirm: true }),
    { ...written, rojoSyncing: true, warning: 'written into Studio while Rojo is syncing — the next file change will revert it' });
  assert.deepEqual(sent(page).map((payload) => payload.args), [write]);

  page.host.rojo = () => { throw 'rojo status is not answering'; };
  assert.deepEqual(await page.ask('sourcewrite', { tile: page.id, ...write }), { ...written, rojoSyncing: false });
  page.host.rojo = { servers: [rojoServer('car-steal', 34872, [])], ports: [34872], settings: null, chord: 'Ctrl+R' };
  assert.deepEqual(await page.ask('sourcewrite', { tile: page.id, ...write }), { ...written, rojoSyncing: false }, 'served but not connected');
  assert.deepEqual(await page.ask('sourcewrite', { tile: page.id, source: 'x' }), { error: NO_PATH });
});

test('input goes to a client; a mouse event takes digits as numbers and refuses a missing coordinate', async () => {
  const page = await carPage();
  const id = page.id;
  const refusals = [
    ['key', { key: ' ' }, 'a key needs a name, such as W, Space or E'],
    ['key', { key: 'W', action: 'hold' }, 'action must be one of: tap, press, release'],
    ['mouse', { x: 10 }, 'a mouse event needs x and y, in pixels from the top-left of the viewport'],
    ['mouse', { x: 10, y: '' }, 'a mouse event needs x and y, in pixels from the top-left of the viewport'],
    ['mouse', { x: 10, y: null }, 'a mouse event needs x and y, in pixels from the top-left of the viewport'],
    ['mouse', { x: 'ten', y: 4 }, 'a mouse event needs x and y, in pixels from the top-left of the viewport'],
    ['mouse', { x: 1, y: 2, action: 'move' }, 'action must be one of: click, down, up'],
    ['text', { text: '' }, 'text input needs something to type'],
  ];
  for (const [verb, args, error] of refusals) assert.deepEqual(await page.ask(verb, { tile: id, ...args }), { error }, `${verb} ${JSON.stringify(args)}`);
  assert.deepEqual(sent(page), []);

  assert.deepEqual(await page.ask('mouse', { tile: id, x: '10', y: '20' }), { tile: id, place: 'Car Steal', peer: 'client-1', echo: 'mouse' });
  assert.deepEqual(sent(page).at(-1), { session: 's3', name: 'mouse', args: { x: 10, y: 20, action: 'click' }, timeout: 15000 });
  await page.ask('key', { tile: id, key: ' w ', action: 'PRESS', index: 2, hold: 5 });
  assert.deepEqual(sent(page).at(-1), { session: 's5', name: 'key', args: { key: 'w', action: 'press', hold: 5 }, timeout: 20000 });
  await page.ask('text', { tile: id, text: ' hi ', index: 3 });
  assert.deepEqual(sent(page).at(-1), { session: 's4', name: 'text', args: { text: ' hi ' } });
});

test('a key or a click waits for its hold, at most the plugin\'s thirty seconds; a caller\'s own wait wins', async () => {
  const page = await carPage();
  const verbs = page.module('bridge/studio-session-verbs.js');
  const cases = [
    [() => verbs.bridgeRobloxKey({ tile: page.id, key: 'E', hold: 100 }), 45000],
    [() => verbs.bridgeRobloxKey({ tile: page.id, key: 'E', hold: -4 }), 15000],
    [() => verbs.bridgeRobloxMouse({ tile: page.id, x: 1, y: 2, hold: 'long' }), 15000],
    [() => verbs.bridgeRobloxMouse({ tile: page.id, x: 1, y: 2, hold: 2.5 }), 17500],
    [() => verbs.bridgeRobloxKey({ tile: page.id, key: 'E', hold: 20 }, { timeout: 40000 }), 40000],
    [() => verbs.bridgeRobloxEval({ tile: page.id, code: 'task.wait(40)' }, { timeout: 60000 }), 60000],
    [() => verbs.bridgeRobloxEval({ tile: page.id, code: 'return 1' }, { timeout: 0 }), undefined],
    [() => verbs.bridgeStudio({ tile: page.id, mode: 'stop' }, { timeout: 2500.4 }), 2500],
  ];
  for (const [run, timeout] of cases) {
    await run();
    assert.equal(sent(page).at(-1).timeout, timeout, run.toString());
  }
});

test('studio starts and stops tests on the edit session, refuses what Studio lacks, and keeps the state reached', async () => {
  let answer = { before: 'edit', after: 'play', mode: 'multiplayer' };
  const page = await carPage({
    sessions: [peer('s1', 'edit', 10, { caps: { playModeFn: 'nil', multiplayerFn: 'function' } })],
    command: () => ({ ok: true, value: answer }),
  });
  const id = page.id;
  assert.deepEqual(await page.ask('studio', { tile: id, mode: 'test' }), { error: 'mode must be one of: play, run, stop, pause, multiplayer' });
  assert.deepEqual(await page.ask('studio', { tile: id, mode: 'play' }),
    { error: 'this Studio does not expose StudioTestService.ExecutePlayModeAsync, so Play cannot be started from a plugin. Use mode \'run\', which simulates in the edit place.' });
  for (const [players, asked] of [[0, 2], [20, 8], [undefined, 2], ['3', 3], [-1, 1]]) {
    const reply = await page.ask('studio', { tile: id, mode: ' Multiplayer ', players });
    assert.deepEqual(sent(page).at(-1).args, { mode: 'multiplayer', players: asked }, String(players));
    assert.deepEqual(reply, { tile: id, place: 'Car Steal', mode: 'multiplayer', before: 'edit', after: 'play', noop: false, players: asked });
  }
  assert.equal(page.state.studioLive()[0].run, 'play', 'the state reached is the session\'s until the next event');

  answer = { before: 'play', after: 'play', mode: 'run', noop: true };
  assert.deepEqual(await page.ask('studio', { tile: id, mode: 'run', players: 4 }),
    { tile: id, place: 'Car Steal', mode: 'run', before: 'play', after: 'play', noop: true });
  assert.deepEqual(sent(page).at(-1).args, { mode: 'run' });

  page.emit('studio:sessions', [peer('s1', 'edit', 10, { caps: { multiplayerFn: 'missing' } })]);
  assert.deepEqual(await page.ask('studio', { tile: id, mode: 'multiplayer' }),
    { error: 'this Studio does not expose StudioTestService.ExecuteMultiplayerTestAsync, so a multi-client test cannot be started.' });
});

const line = (t, k, m, p) => ({ t, k, m, p });

test('logs collapse the echoes every peer reports outside a multiplayer test, and filter by peer, level and text', async () => {
  const stored = [
    line(1000, 'err', 'boom', 'edit'), line(1400, 'err', 'boom', 'server'), line(1900, 'err', 'boom', 'client-1'),
    line(1500, 'out', 'boom', 'edit'), line(4500, 'err', 'boom', 'edit'), line(5000, 'warn', 'Slow', 'server'),
    line(5100, 'meta', '3 lines lost while Corvanta was unreachable'), line(5200, 'info', 'hello', 'client-1'),
  ];
  const faces = [];
  const page = await carPage({
    sessions: [peer('s1', 'edit', 10), peer('s2', 'server', 20), peer('s3', 'client-1', 30)],
    answers: { studio_face: ({ key, lines }) => { faces.push([key, lines]); return { key, place: 'Car Steal', lines: stored.slice(-lines) }; } },
  });
  const id = page.id;
  const all = await page.ask('logs', { tile: id });
  assert.equal(all.attribution, 'unreliable');
  assert.match(all.note, /^Outside a multiplayer test LogService reflects output across peers/);
  assert.deepEqual(all.lines, [
    { at: 1000, level: 'error', peer: 'edit', text: 'boom' },
    { at: 1500, level: 'out', peer: 'edit', text: 'boom' },
    { at: 4500, level: 'error', peer: 'edit', text: 'boom' },
    { at: 5000, level: 'warn', peer: 'server', text: 'Slow' },
    { at: 5100, level: 'meta', peer: null, text: '3 lines lost while Corvanta was unreachable' },
    { at: 5200, level: 'out', peer: 'client-1', text: 'hello' },
  ]);
  assert.equal(all.count, 6);

  const filters = [
    [{ level: 'error' }, [1000, 4500]],
    [{ level: 'WARN' }, [1000, 4500, 5000]],
    [{ peer: 'client' }, [5200]],
    [{ peer: 'Server' }, [5000]],
    [{ peer: 'all', match: 'Slo' }, [5000]],
    [{ match: 'slow' }, []],
  ];
  for (const [args, times] of filters) {
    assert.deepEqual((await page.ask('logs', { tile: id, ...args })).lines.map((entry) => entry.at), times, JSON.stringify(args));
  }
  for (const lines of [0, 10000, 'x', 12.6]) await page.ask('logs', { tile: id, lines });
  assert.deepEqual(faces.map(([, lines]) => lines), [200, 200, 200, 200, 200, 200, 200, 200, 5000, 200, 13]);
  assert.deepEqual([...new Set(faces.map(([key]) => key))], ['carsteal']);

  page.emit('studio:sessions', [peer('s1', 'edit', 10), peer('s2', 'server', 20), peer('s3', 'client-1', 30), peer('s4', 'client-2', 40)]);
  const multi = await page.ask('logs', { tile: id });
  assert.equal(multi.attribution, 'reliable');
  assert.equal(multi.note, 'A multiplayer test is running, so each line is attributed to the peer that printed it.');
  assert.equal(multi.count, stored.length, 'nothing is collapsed when each line is the peer\'s own');

  const none = await carPage({ sessions: [peer('s1', 'edit', 10)], answers: { studio_face: () => null } });
  assert.deepEqual(await none.ask('logs', { tile: none.id }), {
    tile: none.id, place: null, attribution: 'unreliable', note: all.note, count: 0, lines: [],
  });
});
