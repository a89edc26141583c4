// The plugin supervisor program, driven over its loopback HTTP surface the way the dashboard
// drives it, with the Lua plugins of tests/fixtures/plugins-lua.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { patience } from '../../support/patience.mjs';

const program = process.env.CORVANTA_PLUGINS;
if (!program) throw new Error('CORVANTA_PLUGINS names the corvanta-plugins executable under test');
const fixtures = path.resolve(import.meta.dirname, '../../fixtures/plugins-lua');

function source(name) {
  return readFileSync(path.join(fixtures, name, 'init.luau'), 'utf8');
}

class Supervisor {
  static async start() {
    const token = randomBytes(24).toString('hex');
    const child = spawn(program, ['run', fixtures, '0', '-'], {
      env: { ...process.env, CORVANTA_PLUGIN_TOKEN: token },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const supervisor = new Supervisor(child, token);
    supervisor.ready = await new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (chunk) => {
        out += chunk;
        const end = out.indexOf('\n');
        if (end >= 0) resolve(out.slice(0, end));
      });
      child.once('exit', (code) => reject(new Error(`exited with ${code} before it was ready: ${supervisor.stderr}`)));
    });
    supervisor.port = JSON.parse(supervisor.ready).port;
    return supervisor;
  }

  constructor(child, token) {
    this.child = child;
    this.token = token;
    this.stderr = '';
    this.outputEnded = new Promise((resolve) => child.stdout.on('end', resolve));
    child.stderr.on('data', (chunk) => { this.stderr += chunk; });
    this.agent = new http.Agent({ keepAlive: true });
  }

  request(method, target, { body, headers = {}, token = this.token } = {}) {
    return new Promise((resolve, reject) => {
      const sent = http.request({
        host: '127.0.0.1', port: this.port, method, path: target, agent: this.agent,
        headers: { ...(token === null ? {} : { 'x-corvanta-plugin-token': token }),
                   ...(body === undefined ? {} : { 'content-type': 'application/json' }), ...headers },
      }, (answer) => {
        let text = '';
        answer.setEncoding('utf8');
        answer.on('data', (chunk) => { text += chunk; });
        answer.on('end', () => resolve({ status: answer.statusCode, text }));
      });
      sent.on('error', reject);
      sent.end(body);
    });
  }

  async cmd(command) {
    const { status, text } = await this.request('POST', '/cmd', { body: JSON.stringify(command) });
    assert.equal(status, 200, text);
    return JSON.parse(text);
  }

  load(id, fixture, extra = {}) {
    return this.cmd({ cmd: 'load', pluginId: id, source: source(fixture), main: 'init.luau', apiVersion: 1,
                      permissions: {}, slot: 'topbar', tiles: [], settings: {}, tools: [], visible: true,
                      focused: true, ...extra });
  }

  async stop() {
    this.agent.destroy();
    if (this.child.exitCode === null) {
      const exited = new Promise((resolve) => this.child.once('exit', resolve));
      this.child.kill('SIGTERM');
      await exited;
    }
  }
}

describe('plugin supervisor', () => {
  let supervisor;
  before(async () => { supervisor = await Supervisor.start(); });
  after(async () => { await supervisor.stop(); });

  test('names its port on the first line, closes its output and answers only the token holder', async () => {
    assert.deepEqual(JSON.parse(supervisor.ready), { port: supervisor.port });
    await supervisor.outputEnded;

    const refusals = [
      ['no token', 'GET', '/events', { token: null }, 401],
      ['a wrong token', 'GET', '/events', { token: supervisor.token.replace(/.$/, (c) => (c === '0' ? '1' : '0')) }, 401],
      ['a token one character short', 'POST', '/cmd', { token: supervisor.token.slice(1), body: '{"cmd":"tick"}' }, 401],
      ['the right token from a page', 'GET', '/events', { headers: { origin: 'http://127.0.0.1' } }, 403],
      ['another path', 'GET', '/', {}, 404],
      ['a command fetched', 'GET', '/cmd', {}, 405],
    ];
    for (const [what, method, target, options, status] of refusals) {
      const answer = await supervisor.request(method, target, options);
      assert.equal(answer.status, status, what);
      const body = JSON.parse(answer.text);
      assert.equal(body.ok, false, what);
      assert.equal(body.events, undefined, `${what} must not be handed events`);
    }

    assert.deepEqual(JSON.parse((await supervisor.request('GET', '/events')).text), { events: [] });
    assert.deepEqual(await supervisor.cmd({ cmd: 'launch' }),
                     { events: [], ok: false, error: 'unknown command "launch"' });
    const unreadable = await supervisor.request('POST', '/cmd', { body: '{"cmd":' });
    assert.deepEqual(JSON.parse(unreadable.text), { events: [], ok: false, error: 'the command is not JSON' });
  });

  test('loading draws the tree with empty tables as arrays, then reports its timers', async () => {
    const answer = await supervisor.load('counter', 'counter');
    assert.deepEqual(answer, {
      events: [
        { type: 'render', pluginId: 'counter', tree: { children: [
          { id: 'count', kind: 'label', text: '0 clicks' },
          { id: 'bump', kind: 'button', text: 'click me' },
          { children: [], kind: 'stack' },
        ], kind: 'row' } },
        { type: 'timers', pluginId: 'counter', periods: [0.25] },
      ],
      ok: true,
      data: null,
    });
    assert.deepEqual(Object.keys(answer), ['events', 'ok', 'data']);
    assert.deepEqual(Object.keys(answer.events[0]), ['type', 'pluginId', 'tree']);
  });

  test("an action's patch comes in its own answer, ahead of the handler's result", async () => {
    assert.deepEqual(await supervisor.cmd({ cmd: 'action', pluginId: 'counter', action: { id: 'bump', value: null } }), {
      events: [{ type: 'patch', pluginId: 'counter', patches: { id: 'count', text: '1 click' } }],
      ok: true,
      data: { clicks: 1 },
    });
    const second = await supervisor.cmd({ cmd: 'action', pluginId: 'counter', action: { id: 'bump', value: null } });
    assert.deepEqual(second.events[0].patches, { id: 'count', text: '2 clicks' });
    assert.deepEqual(second.data, { clicks: 2 });

    assert.deepEqual(await supervisor.cmd({ cmd: 'action', pluginId: 'nobody', action: null }),
                     { events: [], ok: false, error: 'plugin "nobody" is not loaded' });
  });

  test('a capability call waits for its resume, with the value or the failure text', async () => {
    const asked = await supervisor.cmd({ cmd: 'action', pluginId: 'counter', action: { id: 'roll', value: null } });
    assert.equal(asked.ok, true);
    assert.equal(asked.events.length, 1);
    const [request] = asked.events;
    assert.deepEqual({ ...request, reqId: undefined },
                     { type: 'request', pluginId: 'counter', kind: 'randomBytes', payload: { count: 3 }, reqId: undefined });

    assert.deepEqual(await supervisor.cmd({ cmd: 'resume', reqId: request.reqId, ok: true, value: 'a1b2c3' }), {
      events: [{ type: 'patch', pluginId: 'counter', patches: { id: 'count', text: 'a1b2c3' } }],
      ok: true,
      data: null,
    });
    const again = await supervisor.cmd({ cmd: 'resume', reqId: request.reqId, ok: true, value: 'ffffff' });
    assert.equal(again.ok, false, 'a request is resumed once');
    assert.deepEqual(again.events, []);

    // A tool call's result goes out as a "tool" event once its handler has had its answer.
    const called = await supervisor.cmd({ cmd: 'mcpCall', pluginId: 'counter', callId: 7, tool: 'roll',
                                          arguments: { count: 2, seen: [1, null, 'x'] } });
    assert.equal(called.ok, true);
    const toolRequest = called.events.find((event) => event.type === 'request');
    assert.deepEqual(toolRequest.payload, { count: 2 });
    const failed = await supervisor.cmd({ cmd: 'resume', reqId: toolRequest.reqId, ok: false,
                                          value: 'randomBytes: no entropy' });
    assert.deepEqual(failed.events, [{ type: 'tool', pluginId: 'counter', callId: 7, ok: true,
                                       value: { hex: 'failed: randomBytes: no entropy', seen: [1, null, 'x'] } }]);

    const exploded = await supervisor.cmd({ cmd: 'mcpCall', pluginId: 'counter', callId: 9, tool: 'explode', arguments: {} });
    assert.equal(exploded.ok, true);
    assert.equal(exploded.events.length, 1);
    assert.deepEqual({ ...exploded.events[0], value: undefined },
                     { type: 'tool', pluginId: 'counter', callId: 9, ok: false, value: undefined });
    assert.match(exploded.events[0].value, /^init\.luau:\d+: no paint left$/);

    const unknown = await supervisor.cmd({ cmd: 'mcpCall', pluginId: 'counter', callId: 8, tool: 'paint', arguments: {} });
    assert.deepEqual(unknown, { events: [], ok: false, error: 'the plugin has no handler for the tool "paint"' });
  });

  test('a timer set while loading runs on each tick, and only then may timers be set', async () => {
    for (const n of [1, 2, 3]) {
      assert.deepEqual(await supervisor.cmd({ cmd: 'tick', pluginId: 'counter', index: 1 }), {
        events: [{ type: 'log', pluginId: 'counter', message: `tick ${n}` }], ok: true, data: null,
      });
    }
    const none = await supervisor.cmd({ cmd: 'tick', pluginId: 'counter', index: 2 });
    assert.deepEqual(none, { events: [], ok: false, error: 'the plugin has no timer 2' });

    const late = await supervisor.cmd({ cmd: 'action', pluginId: 'counter', action: { id: 'late-timer' } });
    assert.equal(late.ok, false);
    assert.match(late.error, /corvanta\.every: timers are set while the plugin loads/);
  });

  test('Luau-only syntax and a loop that swallows its time-out fail with their texts; others go on', { timeout: patience(30000) }, async () => {
    const luau = await supervisor.load('luau', 'luau-syntax');
    assert.equal(luau.ok, false);
    assert.match(luau.error, /^init\.luau:3: .*type annotations, compound assignment such as \+=, continue and interpolated strings are not supported/);
    assert.deepEqual(luau.events, []);

    const endless = await supervisor.load('endless', 'endless');
    assert.equal(endless.ok, true);
    const started = Date.now();
    const spun = await supervisor.cmd({ cmd: 'action', pluginId: 'endless', action: { id: 'spin', value: null } });
    const took = Date.now() - started;
    assert.ok(took >= 4900 && took < 5000 + patience(4000), `the loop ran ${took} ms`);
    assert.equal(spun.ok, false);
    assert.match(spun.error, /^init\.luau:\d+: ran for 5 seconds without returning, so the plugin was stopped/);
    assert.deepEqual(spun.events, [{ type: 'failed', pluginId: 'endless', error: spun.error }]);
    assert.match(supervisor.stderr, /plugin endless: the action handler failed: init\.luau:\d+: ran for 5 seconds/);
    assert.equal((await supervisor.cmd({ cmd: 'action', pluginId: 'endless', action: null })).error,
                 'plugin "endless" is not loaded');

    const bumped = await supervisor.cmd({ cmd: 'action', pluginId: 'counter', action: { id: 'bump', value: null } });
    assert.deepEqual(bumped.events, [{ type: 'patch', pluginId: 'counter', patches: { id: 'count', text: '3 clicks' } }]);
  });

  test('a plugin reaches no file, process, loader or finalizer', async () => {
    assert.equal((await supervisor.load('sandbox', 'sandbox')).ok, true);
    const answer = await supervisor.cmd({ cmd: 'action', pluginId: 'sandbox', action: null });
    assert.deepEqual(answer.data, {
      collectgarbage: 'nil', debug: 'nil', dofile: 'nil', gc: 'setmetatable: plugins cannot use __gc', io: 'nil',
      load: 'nil', loadfile: 'nil', osExecute: 'nil', osGetenv: 'nil', osTime: 'function', package: 'nil',
      print: 'nil', require: 'nil', stringDump: 'nil', utf8: 'table',
    });
  });

  test('memory is capped at 32 MiB per plugin', async () => {
    const cases = [[16, true], [48, false]];
    for (const [mib, loads] of cases) {
      const answer = await supervisor.load(`memory-${mib}`, 'memory', { settings: { mib } });
      assert.equal(answer.ok, loads, `${mib} MiB: ${answer.error}`);
      if (!loads) assert.equal(answer.error, 'the plugin needed more than 32 MiB of memory, so it was stopped');
    }
    // The cap is each plugin's own: the one near it leaves room for the rest.
    const bumped = await supervisor.cmd({ cmd: 'action', pluginId: 'counter', action: { id: 'bump', value: null } });
    assert.equal(bumped.ok, true);
  });

  test('dispose closes the plugin, and a load of a running id replaces it', async () => {
    assert.deepEqual(await supervisor.cmd({ cmd: 'dispose', pluginId: 'sandbox' }), { events: [], ok: true, data: null });
    assert.equal((await supervisor.cmd({ cmd: 'action', pluginId: 'sandbox', action: null })).error,
                 'plugin "sandbox" is not loaded');

    const reloaded = await supervisor.load('counter', 'counter');
    assert.equal(reloaded.ok, true);
    const bumped = await supervisor.cmd({ cmd: 'action', pluginId: 'counter', action: { id: 'bump', value: null } });
    assert.deepEqual(bumped.data, { clicks: 1 }, 'the new run starts from its own state');
  });
});

test('--version names a version of 1.0.0 or later', async () => {
  const child = spawn(program, ['--version'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (chunk) => { out += chunk; });
  const code = await new Promise((resolve) => child.once('exit', resolve));
  assert.equal(code, 0);
  const [major] = out.trim().match(/[0-9.]*\.[0-9.]*/)[0].split('.').map(Number);
  assert.ok(major >= 1, out);
});

test('a runtime path that is not there is refused before the ready line', async () => {
  const child = spawn(program, ['run', path.join(fixtures, 'no-such-folder'), '0', 'token'],
                      { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (chunk) => { out += chunk; });
  child.stderr.on('data', (chunk) => { err += chunk; });
  const code = await new Promise((resolve) => child.once('exit', resolve));
  assert.notEqual(code, 0);
  assert.equal(out, '');
  assert.match(err, /no-such-folder does not exist/);
});
