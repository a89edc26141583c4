// The Studio plugin exactly as the dashboard installs it, run by the Studio stand-in against the
// real dashboard: the installed bytes and their status, the commands its sessions answer in the
// edit place and in a playtest, the link's states as the dashboard goes and comes, and the output
// it forwards once the dashboard is there.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import http from 'node:http';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { freshEnv, start } from './harness.mjs';
import { pageCallLoop, pageCaller } from '../support/page-calls.mjs';
import { StudioHarness, linkRangeFree, until } from '../support/studio-harness.mjs';
import { patience } from '../support/patience.mjs';

const LISTENING = /studio link listening on http:\/\/127\.0\.0\.1:(\d+)/;
const PORTS_TEXT = '34990, 34991, 34992, 34993, 34994';
const CONNECTED = 'Connected to Corvanta';
const OFFLINE = 'Not connected';
// With nothing on any port the search keeps the last failure's message: the engine's text for a
// refused connection.
const NOTHING_THERE = 'HttpError: ConnectFail';

const tokenOf = (appdata) => readFileSync(path.join(appdata, 'studio-token'), 'utf8').trim();

// The page's half of a dashboard the test can call into at any moment: each call is a file the
// page reads with doc_read, each answer a file it writes with doc_write. Output events are kept
// from the start; a long line comes back as its length, its first character, the length of that
// character's leading run and the rest, so batches of 8,000-byte lines stay small.
const pageScript = (dir) => `(async () => {
  const api = window.corvanta;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const outputs = [];
  api.onStudioOutput((payload) => outputs.push(payload));
  const compact = ({ k, m }) => {
    if (m.length <= 200) return [k, m];
    let run = 0;
    while (run < m.length && m[run] === m[0]) run++;
    return [k, { length: m.length, first: m[0], run, rest: m.slice(run) }];
  };
  const helpers = {
    outputs: (from) => outputs.slice(from).map(({ key, place, lines }) => ({ key, place, lines: lines.map(compact) })),
  };
${pageCallLoop(dir)}
})();`;

class Dashboard {
  static async start(fresh) {
    const dir = mkdtempSync(path.join(fresh.root, 'calls-'));
    const script = path.join(dir, 'page-test.js');
    writeFileSync(script, pageScript(dir));
    const dashboard = new Dashboard(start({ ...fresh.env, CORVANTA_TEST_PAGE_SCRIPT: script }), dir);
    await dashboard.app.waitFor(LISTENING);
    dashboard.port = Number(LISTENING.exec(dashboard.app.stderr)[1]);
    return dashboard;
  }

  constructor(app, dir) {
    this.app = app;
    this.dir = dir;
    const ended = () => app.child.exitCode !== null || app.child.signalCode !== null;
    this.page = pageCaller(dir, () => (ended() ? app.stderr.slice(-3000) : null));
  }

  // What the page's `window.corvanta[fn]` (or one of its helpers) answers.
  call(fn, ...args) {
    return this.page(fn, ...args);
  }

  command(session, name, args) {
    return this.call('studioCommand', { session: session.id, name, args });
  }

  async session(check, what) {
    let last = [];
    try {
      return await until(async () => {
        last = await this.call('studioSessions');
        return last.find(check);
      }, what, 20000);
    } catch (error) {
      throw new Error(`${error.message}; the sessions were ${JSON.stringify(last)}`);
    }
  }

  stop() {
    return this.app.stop();
  }
}

// A loopback server on `port` that finds like the dashboard's link and refuses every hello with
// 409, as a dashboard speaking another protocol would.
async function conflictServer(port) {
  const server = http.createServer((request, response) => {
    request.resume();
    request.on('end', () => {
      const [status, body] = request.url === '/studio/ping' ? [200, { ok: true, protocol: 2 }]
        : request.url === '/studio/hello' ? [409, { error: 'protocol mismatch' }] : [404, { error: 'not found' }];
      response.writeHead(status, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(body));
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return () => new Promise((resolve) => {
    server.close(resolve);
    server.closeAllConnections();
  });
}


const urlOf = (port, route) => `http://127.0.0.1:${port}${route}`;
const range = (from, to, text) => Array.from({ length: to - from + 1 }, (_, at) => `${text} ${from + at}`);

// A plugin second lasts 50 ms here; on a slow machine longer, so the slack of the gaps below,
// in plugin seconds, covers the same delays in real time.
const SCALE = patience(50) / 1000;

// Plugin seconds between the first two requests of `list`, which must lie within [low, high].
function assertGap(list, low, high, what) {
  assert.ok(list.length >= 2, `${what}: two requests`);
  const gap = list[1].t - list[0].t;
  assert.ok(gap >= low && gap <= high, `${what}: ${gap} s apart, expected ${low} to ${high}`);
}

test('the installed plugin: its bytes and status, and in the stand-in a session that answers eval, tree and input commands', async () => {
  await linkRangeFree();
  const fresh = freshEnv();
  const plugins = path.join(fresh.root, 'Roblox', 'Plugins');
  fresh.env.CORVANTA_PLUGINS_DIR = plugins;
  const dashboard = await Dashboard.start(fresh);
  let studio = null;
  let stale = null;
  try {
    const token = tokenOf(fresh.appdata);
    const file = path.join(plugins, 'Corvanta.rbxmx');
    const install = await dashboard.call('studioPluginInstall');
    const stamp = install.status?.build;
    assert.match(stamp, /^\d+\.\d+\.\d+\+[0-9a-f]{8}$/, JSON.stringify(install));
    assert.deepEqual(install, { ok: true, status: { supported: true, dir: plugins, file, build: stamp, name: 'Corvanta',
      dirExists: true, installed: true, installedBuild: stamp, current: true } });

    const bytes = readFileSync(file);
    const text = bytes.toString('utf8');
    assert.ok(text.startsWith('<roblox version="4">'), `the file begins ${JSON.stringify(text.slice(0, 60))}`);
    assert.ok(text.endsWith('\r\n'));
    assert.doesNotMatch(text, /(^|[^\r])\n|\r(?!\n)/, 'every line ends with CR LF');
    for (const line of [`build = "${stamp}",`, `token = "${token}",`, `ports = { ${PORTS_TEXT} },`]) {
      assert.ok(text.includes(`\t${line}\r\n`), `Config holds ${line}`);
    }
    const template = text.replaceAll(stamp, '@@BUILD@@').replaceAll(PORTS_TEXT, '@@PORTS@@').replaceAll(token, '@@TOKEN@@');
    for (const mark of ['@@BUILD@@', '@@PORTS@@', '@@TOKEN@@']) assert.equal(template.split(mark).length, 2, `${mark} once`);
    assert.equal(stamp.split('+')[1], createHash('sha256').update(template, 'utf8').digest('hex').slice(0, 8),
      'the stamp is the SHA-256 of the file with the substitutions undone');

    const flipped = `${token.slice(0, -1)}${token.at(-1) === '0' ? '1' : '0'}`;
    writeFileSync(file, text.replace(`"${token}"`, `"${flipped}"`));
    const changed = await dashboard.call('studioPluginStatus');
    assert.deepEqual([changed.installed, changed.installedBuild, changed.current], [true, stamp, false]);
    const older = path.join(fresh.root, 'older-plugins');
    mkdirSync(older);
    copyFileSync(file, path.join(older, 'Corvanta.rbxmx'));
    assert.equal((await dashboard.call('studioPluginInstall')).status.current, true);
    assert.ok(readFileSync(file).equals(bytes), 'installing again writes the same bytes');

    // A copy whose key the dashboard turns away, running beside the good one with its waits shortened.
    stale = StudioHarness.start(older, { scale: SCALE });
    studio = StudioHarness.start(plugins);
    await studio.ready();
    const panel = await studio.panelUntil((shown) => shown.state === CONNECTED, 'the panel to show the connection');
    assert.deepEqual([panel.rows.endpoint.text, panel.rows.place.text, panel.rows.build.text, panel.button.active],
      [`Endpoint: 127.0.0.1:${dashboard.port}`, 'Place: Place1', `Build: ${stamp}`, true]);

    const edit = await dashboard.session((session) => session.peer === 'edit' && session.caps, 'the edit session');
    assert.deepEqual([edit.place, edit.build, edit.run], ['Place1', stamp, 'edit']);
    const { state, isEdit, isRunning, testService, playModeFn, editModeActive, loadstring, studioVersion } = edit.caps;
    assert.deepEqual({ state, isEdit, isRunning, testService, playModeFn, editModeActive, loadstring, studioVersion },
      { state: 'edit', isEdit: true, isRunning: false, testService: true, playModeFn: 'function',
        editModeActive: 'boolean', loadstring: 'function', studioVersion: '0.650.0.6500000' });

    const third = 'local a = 1\nlocal b = a + 1\nerror("three")';
    assert.deepEqual(await dashboard.command(edit, 'eval', { code: 'return 1+1', scope: 'plugin' }),
      { ok: true, value: { returned: 1, value: 2, scope: 'plugin' } });
    assert.deepEqual(await dashboard.command(edit, 'eval', { code: 'return 1+1' }),
      { ok: false, error: 'the game VM can only be reached while a playtest is running' });
    assert.deepEqual(await dashboard.command(edit, 'eval', { code: third, scope: 'plugin' }),
      { ok: false, error: 'corvanta:3: three' });
    assert.deepEqual(await dashboard.command(edit, 'key', { key: 'w' }),
      { ok: false, error: 'input needs a client — the edit place has no player to press anything' });

    assert.deepEqual(await dashboard.command(edit, 'treeCreate', { class: 'Part', name: 'Probe' }),
      { ok: true, value: { path: 'Workspace.Probe', class: 'Part', name: 'Probe', recorded: true } });
    const transparency = async () => {
      const got = await dashboard.command(edit, 'treeGet', { path: 'Workspace.Probe' });
      assert.equal(got.ok, true, JSON.stringify(got));
      return got.value.properties.Transparency;
    };
    const before = await transparency();
    assert.equal(typeof before, 'number');
    const set = await dashboard.command(edit, 'treeSet', { path: 'Workspace.Probe',
      properties: { Transparency: before + 0.5, NoSuchProperty: 1 } });
    assert.equal(set.ok, true, JSON.stringify(set));
    const { failed, ...landed } = set.value;
    assert.deepEqual(landed, { path: 'Workspace.Probe', written: ['Transparency'], recorded: true });
    assert.deepEqual(Object.keys(failed), ['NoSuchProperty']);
    assert.match(failed.NoSuchProperty, /NoSuchProperty/);
    assert.equal(await transparency(), before + 0.5);
    const { records } = await studio.do('history');
    assert.deepEqual(records.at(-1), { name: 'Corvanta: set Probe', state: 'committed' });
    assert.equal((await studio.do('undo')).name, 'Corvanta: set Probe');
    assert.equal(await transparency(), before, 'Ctrl+Z takes the write back');

    await studio.do('play');
    const server = await dashboard.session((session) => session.peer === 'server' && session.caps, 'the server session');
    const client = await dashboard.session((session) => session.peer === 'client' && session.caps, 'the client session');
    assert.deepEqual([server.place, server.build, server.caps.state, client.place, client.build, client.caps.state],
      ['Game', stamp, 'play', 'Game', stamp, 'play']);
    await dashboard.session((session) => session.id === edit.id && session.run === 'play', 'the edit session to see the playtest');

    const shared = "game:GetService('ReplicatedStorage').Shared";
    for (const created of [
      { class: 'ModuleScript', parent: 'ReplicatedStorage', name: 'Shared', properties: { Source: 'return {}' } },
      { class: 'Script', parent: 'ServerScriptService', name: 'SetsMarker',
        properties: { Source: `require(${shared}).marker = 'set by the game'` } },
    ]) {
      const answer = await dashboard.command(server, 'treeCreate', created);
      assert.deepEqual([answer.ok, answer.value?.recorded], [true, false], JSON.stringify(answer));
    }
    const read = `return require(${shared}).marker`;
    // The game's script runs once the scheduler gets to it; until then the singleton has no marker.
    const seen = await until(async () => {
      const answer = await dashboard.command(server, 'eval', { code: read });
      return (answer.ok !== true || answer.value.value !== undefined) && answer;
    }, 'the game script to set the marker');
    assert.deepEqual(seen, { ok: true, value: { returned: 1, value: 'set by the game', scope: 'game' } });
    assert.deepEqual(await dashboard.command(server, 'eval', { code: read, scope: 'plugin' }),
      { ok: true, value: { returned: 1, scope: 'plugin' } }, 'the plugin VM loads a fresh copy');
    assert.deepEqual(await dashboard.command(server, 'eval', { code: third }),
      { ok: false, error: 'ServerScriptService.__CorvantaBridge.Invoke.__CorvantaEvalPayload:3: three' });

    assert.deepEqual(await dashboard.command(client, 'key', { key: 'w' }),
      { ok: true, value: { key: 'W', action: 'tap', hold: 0.1 } });
    const keys = (await studio.peer('client1', { op: 'input' })).calls.filter((call) => call.call === 'SendKey');
    assert.deepEqual(keys.map((call) => call.args), [[true, 'W'], [false, 'W']], JSON.stringify(keys));
    assertGap(keys, 0.09, 0.3, 'W down and up');
    await studio.do('stop');

    const rejected = await stale.panelUntil((shown) => shown.state === 'Out of date', 'the turned-away copy');
    assert.equal(rejected.rows.message.text,
      "Corvanta is running but rejected this plugin's key. Reinstall it from Corvanta, then restart Studio.");
    // A request is listed as it goes out, its status only once its answer is in.
    const pings = await until(async () => {
      const list = (await stale.http()).filter((request) => request.url === urlOf(dashboard.port, '/studio/ping'));
      return list.length >= 2 && !list[1].pending && list;
    }, 'the turned-away copy to search again and be answered');
    assert.deepEqual(pings.slice(0, 2).map((request) => request.status), [401, 401]);
    assertGap(pings, 59.9, 63, 'searches after a refused key');
  } finally {
    await Promise.all([studio?.quit(), stale?.quit()]);
    await dashboard.stop();
  }
});

test('the link as the dashboard goes and comes: offline, a refused handshake, output kept meanwhile, a restart', async () => {
  await linkRangeFree();
  const fresh = freshEnv();
  const plugins = path.join(fresh.root, 'plugins');
  fresh.env.CORVANTA_PLUGINS_DIR = plugins;
  let dashboard = await Dashboard.start(fresh);
  let studio = null;
  let closeConflict = null;
  try {
    const install = await dashboard.call('studioPluginInstall');
    assert.equal(install.ok, true, JSON.stringify(install));
    const stamp = install.status.build;
    await dashboard.stop();

    studio = StudioHarness.start(plugins, { scale: SCALE });
    await studio.ready();
    await studio.panelUntil((shown) => shown.state === OFFLINE && shown.rows.message.text === NOTHING_THERE,
      'the panel to say that nothing answers');
    await studio.do('print', { text: 'early', count: 5000 });

    closeConflict = await conflictServer(34990);
    const refused = await studio.panelUntil((shown) => shown.rows.message.text === 'HTTP 409 Conflict', 'the refused hello');
    assert.equal(refused.state, OFFLINE);
    const hellos = await until(async () => {
      const list = (await studio.http()).filter((request) => request.url === urlOf(34990, '/studio/hello'));
      return list.length >= 2 && !list[1].pending && list;
    }, 'a second hello to be answered');
    assert.deepEqual(hellos.slice(0, 2).map(({ method, status }) => [method, status]), [['POST', 409], ['POST', 409]]);
    assertGap(hellos, 3.9, 5.5, 'hellos after a refused one');

    // The first port stays taken until the page listens, so no batch goes out before it does.
    dashboard = await Dashboard.start(fresh);
    assert.equal(dashboard.port, 34991);
    assert.deepEqual(await dashboard.call('outputs', 0), []);
    await closeConflict();
    closeConflict = null;
    const connected = await studio.panelUntil((shown) => shown.state === CONNECTED, 'the connection on the second port');
    assert.equal(connected.rows.endpoint.text, 'Endpoint: 127.0.0.1:34991');

    const lines = (events) => events.flatMap((event) => event.lines);
    const early = await until(async () => {
      const events = await dashboard.call('outputs', 0);
      return lines(events).length >= 4001 && events;
    }, 'the 4,000 lines kept while away', 20000);
    assert.deepEqual(early[0].lines.slice(0, 2), [['meta', '1000 lines lost while Corvanta was unreachable'], ['out', 'early 1001']]);
    assert.equal(early[0].lines.length, 251, 'the first batch carries 250 lines after the count of those lost');
    assert.deepEqual(early.map(({ key, place }) => [key, place]), early.map(() => ['place1', 'Place1']));
    assert.deepEqual(lines(early).slice(1), range(1001, 5000, 'early').map((text) => ['out', text]),
      'the newest 4,000 in order, the count of those lost only once');

    await studio.do('print', { text: 'x'.repeat(20000) });
    const long = await until(async () => lines(await dashboard.call('outputs', early.length))[0], 'the long line');
    assert.deepEqual(long, ['out', { length: 8025, first: 'x', run: 8000, rest: '… (12000 more characters)' }]);

    const sent = early.length + 1;
    const control = '\u0001'.repeat(8000);
    await Promise.all(Array.from({ length: 250 }, () => studio.do('print', { text: control })));
    const wide = await until(async () => {
      const got = lines(await dashboard.call('outputs', sent));
      return got.length >= 250 && got;
    }, '250 lines of 8,000 control characters', 30000);
    assert.deepEqual(wide, Array.from({ length: 250 }, () => ['out', { length: 8000, first: '\u0001', run: 8000, rest: '' }]));

    const said = (await studio.http()).filter((request) => request.method === 'POST' && request.url.endsWith('/studio/hello')).length;
    await dashboard.stop();
    await studio.panelUntil((shown) => shown.state === OFFLINE && shown.rows.message.text === NOTHING_THERE,
      'the panel to notice the dashboard gone');
    dashboard = await Dashboard.start(fresh);
    assert.equal(dashboard.port, 34990);
    await studio.panelUntil((shown) => shown.state === CONNECTED && shown.rows.endpoint.text === 'Endpoint: 127.0.0.1:34990',
      'the connection again');
    const again = await dashboard.session((session) => session.caps, 'the new session');
    assert.deepEqual([again.peer, again.place, again.build], ['edit', 'Place1', stamp]);
    const hellosNow = (await studio.http()).filter((request) => request.method === 'POST' && request.url.endsWith('/studio/hello'));
    assert.equal(hellosNow.length, said + 1, 'one new hello');
    assert.deepEqual([hellosNow.at(-1).url, hellosNow.at(-1).status], [urlOf(34990, '/studio/hello'), 200]);
  } finally {
    await closeConflict?.();
    await studio?.quit();
    await dashboard.stop();
  }
});
