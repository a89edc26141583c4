// The Studio link of the real dashboard, driven by a scripted plugin over real HTTP: what the
// server refuses, its port choice, the handshake and the long poll, commands from the page, places
// learned into the settings and opened through the desktop's handler, output, and the watchdog.
import test from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { freshEnv, inPage, start, stepSession, studioHandler } from './harness.mjs';
import { FakeStudioPlugin, LINK_PORTS, findLink, linkRequest, rawRequest } from '../support/fake-studio-plugin.mjs';
import { patience } from '../support/patience.mjs';

const LISTENING = /studio link listening on http:\/\/127\.0\.0\.1:(\d+)/;

async function boundPort(app) {
  await app.waitFor(LISTENING);
  return Number(LISTENING.exec(app.stderr)[1]);
}

const tokenOf = (appdata) => readFileSync(path.join(appdata, 'studio-token'), 'utf8').trim();

// Listeners on the given ports that never speak HTTP; the ports something else holds already are
// held all the same.
async function holdPorts(ports) {
  const servers = [];
  for (const port of ports) {
    const server = net.createServer((socket) => socket.destroy());
    await new Promise((resolve) => {
      server.once('error', resolve);
      server.listen(port, '127.0.0.1', resolve);
    });
    servers.push(server);
  }
  return () => Promise.all(servers.map((server) => new Promise((resolve) => server.close(resolve))));
}

async function until(check, what, ms = 10000) {
  const end = Date.now() + patience(ms);
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

test('the link refuses a browser, a wrong token and bad requests, the HTTP ones before the token', async () => {
  const fresh = freshEnv();
  const app = start(fresh.env);
  try {
    const port = await boundPort(app);
    const token = tokenOf(fresh.appdata);
    assert.match(token, /^[0-9a-f]{48}$/);
    assert.doesNotMatch(app.stderr, new RegExp(token), 'the token never reaches the log');
    const raw = (method, target, headers = [], body = '') => rawRequest(port,
      Buffer.concat([Buffer.from(`${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n`),
        ...headers.map((line) => Buffer.concat([Buffer.isBuffer(line) ? line : Buffer.from(line), Buffer.from('\r\n')])),
        Buffer.from(body ? `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}` : '\r\n')]));
    const withToken = `X-Corvanta-Token: ${token}`;
    const bad = '{"error":"bad token"}';

    const ping = await raw('GET', '/studio/ping', [withToken]);
    assert.deepEqual([ping.status, ping.body], [200, '{"ok":true,"protocol":2}']);
    for (const origin of ['Origin: http://127.0.0.1', 'Origin: null', 'Origin:']) {
      const answer = await raw('GET', '/studio/ping', [withToken, origin]);
      assert.deepEqual([answer.status, answer.body], [401, bad], origin);
    }
    const last = token.at(-1) === '0' ? '1' : '0';
    const wrongLast = await raw('POST', '/studio/ping', [`X-Corvanta-Token: ${token.slice(0, -1)}${last}`]);
    assert.deepEqual([wrongLast.status, wrongLast.body], [401, bad]);
    const highByte = await raw('GET', '/studio/ping',
      [Buffer.concat([Buffer.from(`X-Corvanta-Token: ${token.slice(0, -1)}`), Buffer.from([0xE9])])]);
    assert.deepEqual([highByte.status, highByte.body], [401, bad]);
    const rebound = await rawRequest(port, `GET /studio/ping HTTP/1.1\r\nHost: corvanta.example:${port}\r\n${withToken}\r\nConnection: close\r\n\r\n`);
    assert.deepEqual([rebound.status, rebound.body], [401, bad]);

    const json = 'Content-Type: application/json';
    assert.equal((await raw('GET', '/studio/hello', [withToken])).status, 405);
    assert.equal((await raw('GET', '/studio/event', [withToken])).status, 405);
    assert.equal((await raw('POST', '/studio/hello/', [withToken, json], '{"protocol":2}')).status, 404);
    assert.equal((await raw('GET', '/studio', [withToken])).status, 404);
    assert.equal((await raw('POST', '/studio/hello', ['X-Corvanta-Token: wrong', 'Content-Type: text/plain'], '{}')).status, 415);
    assert.equal((await raw('POST', '/studio/event', ['X-Corvanta-Token: wrong', json], '{"session":')).status, 400);
    assert.equal((await raw('GET', '/studio/poll?session=s1&session=s1', ['X-Corvanta-Token: wrong'])).status, 400);
    const oversize = `{"m":"${'x'.repeat(2 * 1024 * 1024 - 7)}"}`;
    assert.equal(Buffer.byteLength(oversize), 2 * 1024 * 1024 + 1);
    assert.equal((await raw('POST', '/studio/event', ['X-Corvanta-Token: wrong', json], oversize)).status, 413);

    const mismatch = await linkRequest({ port, token, method: 'POST', path: '/studio/hello', body: { protocol: '2' } });
    assert.deepEqual([mismatch.status, mismatch.json], [409, { error: 'protocol mismatch — reinstall the plugin from Corvanta' }]);
    assert.doesNotMatch(app.stderr, new RegExp(token), 'nor do refused requests bring it there');
  } finally {
    await app.stop();
  }
});

test('a held first port moves the link to the next, and all five held leave it off for the run', async () => {
  let release = await holdPorts([LINK_PORTS[0]]);
  try {
    const fresh = freshEnv();
    const app = start(fresh.env);
    try {
      assert.equal(await boundPort(app), 34991, app.stderr);
      assert.match(app.stderr, /INFO\s+corvanta_host::studio::link.*studio link listening on http:\/\/127\.0\.0\.1:34991\n/);
      assert.equal(await findLink({ token: tokenOf(fresh.appdata) }), 34991, 'a plugin scanning in order finds it');
    } finally {
      await app.stop();
    }
  } finally {
    await release();
  }

  release = await holdPorts(LINK_PORTS);
  try {
    const settings = { studioPlaces: [{ name: '[TS] Solo', placeId: 9, universeId: 0, seen: 5 }, { name: 'Broken', placeId: 1.5 }] };
    const { result, app } = await inPage(`async (report) => {
      const api = window.corvanta;
      // The hook endpoint starts after the Studio link, so once it has a port the link has tried.
      const end = Date.now() + patience(10000);
      while (Date.now() < end && typeof (await api.hooksStatus()).port !== 'number') await new Promise((r) => setTimeout(r, 50));
      report({
        link: await api.studioLinkStatus(),
        sessions: await api.studioSessions(),
        command: await api.studioCommand({ session: 's1', name: 'run' }),
        places: await api.studioPlaces(),
        open: await api.studioOpen('Solo'),
      });
    }`, { settings, keep: true });
    try {
      await app.waitFor(/studio link could not bind any port in \[34990, 34991, 34992, 34993, 34994\]/);
      assert.match(app.stderr, /ERROR\s+corvanta_host::studio::link/);
      assert.doesNotMatch(app.stderr, LISTENING);
      assert.deepEqual(result.link, { running: false, host: '127.0.0.1', port: null, ports: LINK_PORTS, sessions: 0 });
      assert.deepEqual(result.sessions, []);
      assert.deepEqual(result.command, { ok: false, error: 'the Studio link is not running' });
      assert.deepEqual(result.places, [{ name: '[TS] Solo', placeId: 9, universeId: 0, seen: 5 }],
        'the known places load without a link, the malformed one dropped');
      assert.deepEqual(result.open, { ok: false, error: 'no program is registered for roblox-studio addresses' });
    } finally {
      await app.stop();
    }
  } finally {
    await release();
  }
});


// Run once the page is ready, when window.corvanta exists; the steps below see these names.
const PREAMBLE = `
  const api = window.corvanta;
  const events = { sessions: [], places: [], output: [] };
  api.onStudioSessions((payload) => events.sessions.push(payload));
  api.onStudioPlaces((payload) => events.places.push(payload));
  api.onStudioOutput((payload) => events.output.push(payload));
  const linked = async () => {
    const list = await api.studioSessions();
    return list.length === 1 && list[0].caps !== null && list;
  };
`;

const ROUND_TRIPS = `async () => {
  step('link', await wait(async () => { const link = await api.studioLinkStatus(); return link.running && link; }, 'the link'));
  const connected = await wait(linked, 'a session with capabilities');
  step('connected', { sessions: connected, places: await api.studioPlaces(), link: await api.studioLinkStatus() });
  const session = connected[0].id;

  const times = [];
  const answers = [];
  for (let n = 0; n < 9; n++) {
    const started = performance.now();
    answers.push(await api.studioCommand({ session, name: 'echo', args: { n } }));
    times.push(performance.now() - started);
  }
  step('echoes', { times, answers });

  const held = await api.studioCommand({ session, name: 'hold' });
  const one = await api.studioCommand({ session, name: 'one', args: [1], timeout: 0 });
  const two = await api.studioCommand({ session, name: 'two', timeout: 0 });
  step('queued', { held, one, two });
  // The plugin says when it has taken both, so nothing sent after them joins their poll.
  await wait(() => events.sessions.some((list) => list[0] && list[0].run === 'taken'), 'the plugin to take both');

  step('odd', {
    noArgs: await api.studioCommand({ session, name: 'echo', timeout: patience(2500) + 0.5 }),
    unknown: await api.studioCommand({ session: 's999', name: 'echo' }),
    notObject: await api.studioCommand(session),
    missing: await api.studioCommand().then(() => 'resolved', (error) => String(error)),
  });

  await wait(() => events.sessions.some((list) => list[0] && list[0].run === 'play'), 'the run state');
  await api.setSettings({ e2eMarker: 1 });
  step('marked', { places: await api.studioPlaces() });

  step('opened', {
    open: await api.studioOpen('[TS] Car Steal'),
    unknown: await api.studioOpen('Nowhere'),
    forgetUnknown: await api.studioForgetPlace('Nowhere'),
  });

  await wait(() => events.output.length > 0, 'output');
  step('output', {
    event: events.output[0],
    faces: await api.studioFaces(),
    newest: await api.studioFace('[TS] Car Steal', 1),
    all: await api.studioFace('carsteal', 0),
    fraction: await api.studioFace('carsteal', 1.5).then(() => 'resolved', (error) => String(error)),
    cleared: await api.studioFaceClear('Car Steal'),
    again: await api.studioFaceClear('Car Steal'),
    gone: await api.studioFace('carsteal'),
    placeEvents: events.places,
    forget: await api.studioForgetPlace('car steal'),
    after: await api.studioPlaces(),
  });
}`;

test('a scripted plugin: handshake, parked polls, queued commands, places learned and opened, output', async () => {
  const fresh = freshEnv();
  const handler = studioHandler(fresh.root);
  Object.assign(fresh.env, handler.env);
  const session = stepSession(ROUND_TRIPS, { reuse: fresh, settings: {}, first: PREAMBLE });
  let plugin = null;
  try {
    const link = await session.next('link');
    const port = await boundPort(session.app);
    assert.deepEqual(link, { running: true, host: '127.0.0.1', port, ports: LINK_PORTS, sessions: 0 });
    const token = tokenOf(fresh.appdata);
    assert.equal(await findLink({ token, ports: [port] }), port);

    let release;
    const released = new Promise((resolve) => { release = resolve; });
    plugin = new FakeStudioPlugin({ port, token, handlers: {
      echo: (args) => ({ ok: true, value: args }),
      hold: () => ({ ok: true, value: 'held', hold: released }),
    } });
    const hello = await plugin.hello({ place: 'Car Steal', placeId: 123, gameId: 45, build: 'e2e-1' });
    assert.equal(hello.text, '{"session":"s1","protocol":2,"pollWait":25}');
    const asked = Date.now();
    const first = await plugin.poll();
    assert.deepEqual(first, { commands: [{ id: 'c2', name: 'capabilities', args: {} }] });
    assert.ok(Date.now() - asked < patience(5000), 'the first poll finds the command waiting, it does not wait out its time');
    await plugin.result('c2', { ok: true, value: { protocol: 2, commands: ['echo'] } });
    plugin.start();

    const connected = await session.next('connected');
    assert.deepEqual(connected.sessions.map(({ id, place, peer, role, placeId, gameId, build, run, caps }) =>
      ({ id, place, peer, role, placeId, gameId, build, run, caps })),
    [{ id: 's1', place: 'Car Steal', peer: 'edit', role: 'edit', placeId: 123, gameId: 45, build: 'e2e-1', run: 'edit',
       caps: { protocol: 2, commands: ['echo'] } }]);
    assert.equal(connected.link.sessions, 1);
    assert.deepEqual(connected.places.map(({ name, placeId, universeId }) => ({ name, placeId, universeId })),
      [{ name: 'Car Steal', placeId: 123, universeId: 45 }]);

    // The learned place reaches the settings file through its debounced writer.
    const settingsFile = path.join(fresh.appdata, 'corvanta-settings.json');
    const saved = await until(() => {
      const text = existsSync(settingsFile) ? readFileSync(settingsFile, 'utf8') : '';
      return text.includes('studioPlaces') && JSON.parse(text);
    }, 'studioPlaces in the settings file');
    // Seen again by the capabilities' snapshot since, so only its "seen" may have moved on.
    const { seen: firstSeen, ...learned } = saved.studioPlaces[0];
    assert.deepEqual(learned, { name: 'Car Steal', placeId: 123, universeId: 45 });
    assert.ok(connected.places[0].seen >= firstSeen);

    const echoes = await session.next('echoes');
    assert.deepEqual(echoes.answers, echoes.times.map((_, n) => ({ ok: true, value: { n } })));
    const sorted = [...echoes.times].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    assert.ok(median < patience(50), `a parked poll carries a command there and its answer back in ${median} ms`);

    const queued = await session.next('queued');
    assert.deepEqual(queued.held, { ok: true, value: 'held' });
    assert.deepEqual([queued.one, queued.two], [{ ok: false, error: 'Studio did not answer in time' },
                                                { ok: false, error: 'Studio did not answer in time' }]);
    const together = plugin.commandsWith('one');
    release();
    const delivered = await together;
    assert.deepEqual(delivered.map(({ name, args }) => ({ name, args })),
      [{ name: 'one', args: [1] }, { name: 'two', args: {} }], 'both come in one poll answer, in the order sent');
    await plugin.run('taken');

    const odd = await session.next('odd');
    assert.deepEqual(odd.noArgs, { ok: true, value: {} });
    assert.deepEqual(odd.unknown, { ok: false, error: 'no such Studio session' });
    assert.deepEqual(odd.notObject, { ok: false, error: 'no such Studio session' });
    assert.match(odd.missing, /payload/);

    await plugin.run('play');
    const marked = await session.next('marked');
    const rewritten = await until(() => {
      const value = JSON.parse(readFileSync(settingsFile, 'utf8'));
      return value.e2eMarker === 1 && value;
    }, 'the marker in the settings file');
    assert.ok(marked.places[0].seen > firstSeen, 'the place was seen again in memory');
    assert.deepEqual(rewritten.studioPlaces, saved.studioPlaces,
      'the same place again did not save the table: the file still has its first "seen"');

    await plugin.log([{ t: 1700000000000, k: 'warn', m: 'careful' }, { k: 'err', m: 'boom' }], 1);
    const opened = await session.next('opened');
    assert.deepEqual(opened.open, { ok: true, place: 'Car Steal', placeId: 123 });
    assert.deepEqual(opened.unknown, { ok: false, error: 'Corvanta has not seen that place open before' });
    assert.deepEqual(opened.forgetUnknown, { ok: false });
    const address = await until(() => existsSync(handler.opened) && readFileSync(handler.opened, 'utf8'), 'the handler');
    assert.equal(address, 'roblox-studio:1+launchmode:edit+task:EditPlace+placeId:123+universeId:45');

    const output = await session.next('output');
    assert.deepEqual({ ...output.event, lines: output.event.lines.map(({ k, m, p }) => ({ k, m, p })) }, {
      key: 'carsteal', place: 'Car Steal', errors: 1,
      lines: [{ k: 'meta', m: '1 line lost while Corvanta was unreachable', p: 'edit' },
              { k: 'warn', m: 'careful', p: 'edit' }, { k: 'err', m: 'boom', p: 'edit' }],
    });
    assert.equal(output.event.lines[1].t, 1700000000000);
    assert.deepEqual(output.faces.map(({ key, place, lines, errors, warnings }) => ({ key, place, lines, errors, warnings })),
      [{ key: 'carsteal', place: 'Car Steal', lines: 3, errors: 1, warnings: 1 }]);
    assert.deepEqual([output.newest.lines.map((line) => line.m), output.newest.more, output.newest.total], [['boom'], true, 3]);
    assert.deepEqual([output.all.lines.length, output.all.more], [3, false]);
    assert.match(output.fraction, /invalid args `lines` for command `studio_face`/);
    assert.deepEqual([output.cleared, output.again, output.gone], [true, false, null]);
    assert.deepEqual(output.placeEvents[0].map(({ name }) => name), ['Car Steal']);
    assert.deepEqual([output.forget, output.after], [{ ok: true }, []]);
  } finally {
    plugin?.close();
    await session.app.stop();
  }
});

const HANG_UP = `async () => {
  const session = (await wait(linked, 'a session with capabilities'))[0].id;
  step('connected', { session });
  await wait(() => events.sessions.some((list) => list[0] && list[0].run === 'leaving'), 'the plugin leaving');
  const answer = await api.studioCommand({ session, name: 'slow', timeout: patience(60000) });
  step('answered', { answer, sessions: await api.studioSessions(), last: events.sessions.at(-1) });
}`;

test('a plugin that hangs up mid-poll is removed within 23 s and its waiting command fails', async () => {
  const session = stepSession(HANG_UP, { settings: {}, first: PREAMBLE });
  let plugin = null;
  try {
    const port = await boundPort(session.app);
    plugin = new FakeStudioPlugin({ port, token: tokenOf(session.fresh.appdata) });
    await plugin.hello({ place: 'Leaving Place' });
    plugin.start();
    await session.next('connected');
    // Told before it goes: an event after the hang-up would count as a sign of life.
    plugin.silence();
    await plugin.run('leaving');
    const gone = Date.now();
    await plugin.hangUpMidPoll();
    const answered = await session.next('answered', 40000);
    const took = Date.now() - gone;
    assert.deepEqual(answered.answer, { ok: false, error: 'the Studio plugin stopped answering' });
    assert.ok(took < 23000 + patience(1000), `removed ${took} ms after the hang-up`);
    assert.deepEqual(answered.sessions, []);
    assert.deepEqual(answered.last, []);
  } finally {
    plugin?.close();
    await session.app.stop();
  }
});

test('a poll parked when the dashboard is sent SIGTERM is answered {"stale":true} before it ends', async () => {
  const fresh = freshEnv({ CORVANTA_LOG: 'info,corvanta_host::studio::link=debug' });
  const app = start(fresh.env);
  let plugin = null;
  try {
    const port = await boundPort(app);
    plugin = new FakeStudioPlugin({ port, token: tokenOf(fresh.appdata) });
    await plugin.hello({ place: 'Closing Place' });
    const first = await plugin.poll();
    assert.deepEqual(first.commands.map(({ name }) => name), ['capabilities']);
    await plugin.result(first.commands[0].id, { ok: true, value: { protocol: 2, commands: [] } });

    const parked = plugin.poll(20);
    await app.waitFor(new RegExp(`poll of ${plugin.session} waits up to 20 s`));
    app.child.kill('SIGTERM');
    // A dropped connection rejects here instead; a poll that ran out would bring {"commands":[]}.
    assert.deepEqual(await parked, { stale: true });
    const ended = await app.exited;
    assert.equal(ended.code, 0, app.stderr);
  } finally {
    plugin?.close();
    await app.stop();
  }
});
