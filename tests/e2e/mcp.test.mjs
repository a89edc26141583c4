// The tool server as agents start it, driven by the official MCP client over stdio, against the
// real executable and a real dashboard under Xvfb; the bridge socket driven raw.
import test from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { InitializeResultSchema } from '@modelcontextprotocol/sdk/types.js';
import { bin, freshEnv, inPage, start } from './harness.mjs';
import { patience } from '../support/patience.mjs';

const TOOLS = [
  'corvanta_projects', 'corvanta_plan', 'corvanta_doc', 'corvanta_browse', 'corvanta_plugin', 'corvanta_list',
  'corvanta_send', 'corvanta_read', 'corvanta_studio', 'corvanta_rojo', 'corvanta_roblox_eval_edit',
  'corvanta_roblox_eval_server', 'corvanta_roblox_eval_client', 'corvanta_roblox_key', 'corvanta_roblox_mouse',
  'corvanta_roblox_text', 'corvanta_roblox_children', 'corvanta_roblox_get', 'corvanta_roblox_find',
  'corvanta_roblox_set', 'corvanta_roblox_create', 'corvanta_roblox_delete', 'corvanta_roblox_scenario',
  'corvanta_roblox_script_read', 'corvanta_roblox_script_list', 'corvanta_roblox_script_grep',
  'corvanta_roblox_script_write', 'corvanta_roblox_launch', 'corvanta_roblox_close', 'corvanta_roblox_logs',
  'corvanta_roblox_compare', 'corvanta_roblox_capture', 'corvanta_roblox_bridge', 'corvanta_wait',
  'corvanta_workspace', 'corvanta_close', 'corvanta_plans', 'corvanta_run',
];
const NOT_RUNNING = 'Corvanta error: Corvanta is not running (no bridge handshake found). Start Corvanta and try again.';

// An agent's view: the SDK client starts `corvanta --mcp-stdio` with the dashboard's folders.
async function agent(env) {
  const transport = new StdioClientTransport({
    command: bin,
    args: ['--mcp-stdio'],
    env: { APPDATA: env.APPDATA, XDG_RUNTIME_DIR: env.XDG_RUNTIME_DIR, ...(env.CORVANTA_BRIDGE_FILE ? { CORVANTA_BRIDGE_FILE: env.CORVANTA_BRIDGE_FILE } : {}) },
    stderr: 'pipe',
  });
  const client = new Client({ name: 'corvanta-e2e', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

const textOf = (result) => result.content.map((item) => item.text).join('');

// A dashboard whose page logs every bridge request it hears, after the page's own intake.
async function dashboard(extra = '') {
  const running = await inPage(`async (report) => {
    window.corvanta.onBridgeRequest((request) => console.log('E2E-BRIDGE ' + JSON.stringify(request)));
    ${extra}
    await new Promise((resolve) => setTimeout(resolve, 300));
    report({ ready: true });
  }`, { keep: true });
  await running.app.waitFor(/bridge listening on /);
  let heard = '';
  running.app.child.stdout.on('data', (chunk) => { heard += chunk; });
  running.app.child.stderr.on('data', (chunk) => { heard += chunk; });
  running.heard = () => heard.split('\n').filter((line) => line.includes('E2E-BRIDGE '))
    .map((line) => JSON.parse(line.slice(line.indexOf('E2E-BRIDGE ') + 'E2E-BRIDGE '.length)));
  return running;
}

// Bytes to the socket; resolved once `lines` answer lines came (0: only when the dashboard closes it).
function rawExchange(endpoint, bytes, { lines = 1, timeoutMs = 5000 } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.createConnection(endpoint);
    let got = '';
    let closed = false;
    const timer = setTimeout(() => { socket.destroy(); resolve({ got, closed }); }, patience(timeoutMs));
    socket.on('connect', () => socket.write(bytes));
    socket.on('data', (chunk) => {
      got += chunk;
      if (lines > 0 && got.split('\n').length - 1 >= lines) {
        clearTimeout(timer);
        socket.end();
        resolve({ got, closed });
      }
    });
    socket.on('error', (error) => { if (!['EPIPE', 'ECONNRESET'].includes(error.code)) reject(error); });
    socket.on('close', () => { closed = true; clearTimeout(timer); resolve({ got, closed }); });
  });
}

test('without a dashboard the SDK client initializes, lists the 38 tools and gets the not-running text', async () => {
  const fresh = freshEnv();
  const started = Date.now();
  const client = await agent(fresh.env);
  const connectMs = Date.now() - started;
  assert.deepEqual(client.getServerVersion(), { name: 'corvanta', version: '0.7.4' });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  const init = await client.request({ method: 'initialize', params: {
    protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'corvanta-e2e', version: '1.0.0' },
  } }, InitializeResultSchema);
  assert.equal(init.protocolVersion, '2025-06-18');
  await client.ping();

  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((tool) => tool.name), TOOLS);
  for (const tool of tools) assert.deepEqual(Object.keys(tool), ['name', 'description', 'inputSchema']);

  const listed = await client.callTool({ name: 'corvanta_list', arguments: {} });
  assert.equal(listed.isError, true);
  assert.equal(textOf(listed), NOT_RUNNING);
  const plugin = await client.callTool({ name: 'some_plugin_tool', arguments: { x: 1 } });
  assert.equal(textOf(plugin), NOT_RUNNING);
  await client.close();
  assert.ok(connectMs < patience(10000), `connect took ${connectMs} ms`);
  assert.equal(existsSync(path.dirname(fresh.appdata)), false, 'the tool server writes no file');
});

test('a tool call crosses the bridge to the page and back; stopping the dashboard leaves no bridge behind', async () => {
  const running = await dashboard();
  const file = path.join(running.appdata, 'bridge.json');
  const published = JSON.parse(readFileSync(file, 'utf8'));
  assert.deepEqual(Object.keys(published), ['protocol', 'endpoint', 'token', 'pid']);
  assert.equal(published.pid, running.app.child.pid);
  assert.equal(published.endpoint, path.join(running.env.XDG_RUNTIME_DIR, 'corvanta', 'corvanta-bridge'));
  assert.equal(statSync(file).mode & 0o777, 0o600);
  assert.ok(statSync(published.endpoint).isSocket());
  assert.equal(statSync(published.endpoint).mode & 0o777, 0o600);
  assert.equal(statSync(path.dirname(published.endpoint)).mode & 0o777, 0o700);

  const client = await agent(running.env);
  const sent = await client.callTool({ name: 'corvanta_send', arguments: { submit: 'yes', text: 'ls\n', tile: 'inst1', junk: 1 } });
  assert.equal(sent.isError, true);
  assert.equal(textOf(sent), 'no terminal with id inst1', 'the page\'s verb answered');
  const [heard] = running.heard();
  assert.equal(heard.cmd, 'send');
  assert.ok(Number.isInteger(heard.rid) && heard.rid >= 1);
  assert.equal(JSON.stringify(heard.args), '{"tile":"inst1","text":"ls\\n","submit":false}');

  const { tools } = await client.listTools();
  assert.equal(tools.length, 38, 'no plugin installed: no plugin tools, no error');
  const plugin = await client.callTool({ name: 'notes_add', arguments: {} });
  assert.equal(textOf(plugin), 'no plugin publishes a tool called notes_add');
  assert.equal(plugin.isError, true);

  const ended = await running.app.stop();
  assert.equal(ended.code, 0);
  assert.equal(existsSync(file), false, 'bridge.json is removed at exit');
  assert.equal(existsSync(published.endpoint), false, 'so is the socket');
  const after = await client.callTool({ name: 'corvanta_list', arguments: {} });
  assert.equal(textOf(after), NOT_RUNNING);
  await client.close();
});

test('after kill -9 the bridge file names a socket nobody serves: could not reach', async () => {
  const running = await dashboard();
  running.app.child.kill('SIGKILL');
  await running.app.exited;
  const client = await agent(running.env);
  const result = await client.callTool({ name: 'corvanta_list', arguments: {} });
  assert.equal(result.isError, true);
  assert.equal(textOf(result), 'Corvanta error: could not reach Corvanta: Connection refused (os error 111)');
  await client.close();

  // The next dashboard replaces the stale socket and the file.
  const old = JSON.parse(readFileSync(path.join(running.appdata, 'bridge.json'), 'utf8'));
  const next = start(running.env);
  await next.waitFor(/bridge listening on /);
  const fresh = JSON.parse(readFileSync(path.join(running.appdata, 'bridge.json'), 'utf8'));
  assert.notEqual(fresh.token, old.token);
  assert.equal(fresh.pid, next.child.pid);
  await next.stop();
});

test('on the raw socket a wrong token is refused and the connection closed; garbage gets its answer', async () => {
  const running = await dashboard();
  const { endpoint, token } = JSON.parse(readFileSync(path.join(running.appdata, 'bridge.json'), 'utf8'));

  const refused = await rawExchange(endpoint, `{"id":3,"token":"bad","cmd":"list","args":{}}\n{"id":4,"token":"${token}","cmd":"list"}\n`, { lines: 0 });
  assert.equal(refused.got, '{"id":3,"ok":false,"error":"bad token"}\n');
  assert.equal(refused.closed, true);

  // Before the token, garbage gets its answer and the connection ends; after it, the connection goes on.
  const early = await rawExchange(endpoint, `   \nnot json\n{"id":4,"token":"${token}","cmd":"list"}\n`, { lines: 0 });
  assert.equal(early.got, '{"id":0,"ok":false,"error":"malformed JSON"}\n');
  assert.equal(early.closed, true);
  const mixed = await rawExchange(endpoint, `   \n{"id":"x","token":"${token}"}\nnot json\n`, { lines: 2 });
  assert.equal(mixed.got, '{"ok":false,"data":null,"error":"unknown command: ","id":0}\n'
    + '{"id":0,"ok":false,"error":"malformed JSON"}\n');

  const huge = await rawExchange(endpoint, `{"id":5,"token":"${token}","cmd":"list","args":{"x":"${'y'.repeat(10 * 1024 * 1024)}"}}\n`, { lines: 0 });
  assert.equal(huge.got, '');
  assert.equal(huge.closed, true);

  const invalid = await rawExchange(endpoint, Buffer.from([0x7b, 0xff, 0xfe, 0x7d, 0x0a]), { lines: 0 });
  assert.equal(invalid.closed, true);

  // The dashboard is still serving agents.
  const client = await agent(running.env);
  assert.equal(textOf(await client.callTool({ name: 'corvanta_close', arguments: { tile: 'inst1' } })), 'no terminal with id inst1');
  await client.close();
  await running.app.stop();
});

test('a page that never answers gives the time-out text within the dashboard\'s wait', async () => {
  // The page stops hearing bridge requests, as while it reloads.
  const running = await dashboard(`await window.__CORVANTA__.builtin('event_unlisten', { event: 'bridge:request' });`);
  const client = await agent(running.env);
  const started = Date.now();
  const result = await client.callTool({ name: 'corvanta_wait', arguments: { timeout_s: 2 } }, undefined, { timeout: patience(60000) });
  const took = Date.now() - started;
  assert.equal(result.isError, true);
  assert.equal(textOf(result), 'Corvanta did not answer in time');
  assert.ok(took >= 6500 && took < 12000, `answered after ${took} ms; the page is given 2 + 5 s, the agent 2 + 10 s`);
  await client.close();
  await running.app.stop();
});

test('stdio framing of the real executable: one answer per line, in order, and bad lines do not end the session', () => {
  const { env } = freshEnv();
  const run = (input) => {
    const out = spawnSync(bin, ['--mcp-stdio'], { env, input, timeout: patience(20000), maxBuffer: 64 * 1024 * 1024 });
    assert.equal(out.status, 0, out.stderr.toString());
    return out.stdout.toString().split('\n').filter(Boolean).map((line) => JSON.parse(line));
  };
  const failure = (code, message) => ({ jsonrpc: '2.0', id: null, error: { code, message } });
  const answers = run([
    '', '   \t', '{', '{"jsonrpc":"2.0","id":1,"method":"ping"}\r', '[{"jsonrpc":"2.0","id":9,"method":"ping"}]',
    '5', '{"jsonrpc":"2.0","method":"ping"}', '{"jsonrpc":"2.0","id":"two","method":"nope"}',
    '{"jsonrpc":"2.0","id":[3],"method":"ping"}', `{"jsonrpc":"2.0","id":4,"method":"ping","params":"${'p'.repeat(7 * 1024 * 1024)}"}`,
    'x'.repeat(10 * 1024 * 1024), '{"jsonrpc":"2.0","id":5,"method":"ping"}',
  ].join('\n'));
  assert.deepEqual(answers, [
    failure(-32700, 'parse error'),
    { jsonrpc: '2.0', id: 1, result: {} },
    failure(-32600, 'invalid request: batches are not accepted'),
    failure(-32600, 'invalid request: a message is a JSON object'),
    { jsonrpc: '2.0', id: 'two', error: { code: -32601, message: 'unknown method: nope' } },
    failure(-32600, 'invalid request: the id must be a string or an integer'),
    { jsonrpc: '2.0', id: 4, result: {} },
    failure(-32700, 'parse error: the line is longer than 8388608 bytes'),
    { jsonrpc: '2.0', id: 5, result: {} },
  ]);
  // A line that is not UTF-8 is answered, and the next one still is.
  const broken = spawnSync(bin, ['--mcp-stdio'], {
    env, input: Buffer.concat([Buffer.from('{"id":1,"method":"ping"}\n'), Buffer.from([0xc3, 0x28, 0x0a]), Buffer.from('{"id":2,"method":"ping"}\n')]),
  });
  assert.equal(broken.status, 0);
  assert.deepEqual(broken.stdout.toString().trim().split('\n').map((line) => JSON.parse(line)), [
    { jsonrpc: '2.0', id: 1, result: {} },
    failure(-32700, 'parse error: the line is not valid UTF-8'),
    { jsonrpc: '2.0', id: 2, result: {} },
  ]);
});

// A bridge of the test's own that holds every request until the test answers it.
async function slowBridge(root) {
  const endpoint = path.join(root, 'bridge.sock');
  const waiting = [];
  const arrived = [];
  const server = net.createServer((socket) => {
    let buffer = '';
    socket.on('data', (chunk) => {
      buffer += chunk;
      const at = buffer.indexOf('\n');
      if (at < 0) return;
      const peer = { socket, request: JSON.parse(buffer.slice(0, at)), closed: new Promise((resolve) => socket.on('close', resolve)) };
      buffer = '';
      const next = waiting.shift();
      if (next) next(peer); else arrived.push(peer);
    });
    socket.on('error', () => {});
  });
  await new Promise((resolve) => server.listen(endpoint, resolve));
  const file = path.join(root, 'bridge.json');
  writeFileSync(file, JSON.stringify({ protocol: 1, endpoint, token: 't', pid: process.pid }));
  return {
    file,
    next: () => (arrived.length ? Promise.resolve(arrived.shift()) : new Promise((resolve) => waiting.push(resolve))),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

test('the SDK client pings while a tool call waits, and cancelling the call abandons its bridge exchange', { timeout: patience(30000) }, async () => {
  const fresh = freshEnv();
  const bridge = await slowBridge(fresh.root);
  const client = await agent({ ...fresh.env, CORVANTA_BRIDGE_FILE: bridge.file });

  const stop = new AbortController();
  const cancelled = client.callTool({ name: 'corvanta_list', arguments: {} }, undefined, { signal: stop.signal });
  const held = await bridge.next();
  assert.equal(held.request.cmd, 'list');
  const started = Date.now();
  await client.ping();
  assert.ok(Date.now() - started < patience(2000), 'the ping waited for the tool call');
  stop.abort('the agent changed its mind');
  await assert.rejects(cancelled);
  await held.closed;

  const answered = client.callTool({ name: 'corvanta_list', arguments: {} });
  const peer = await bridge.next();
  peer.socket.write('{"ok":true,"data":{"tiles":[]},"error":null,"id":1}\n');
  assert.equal(textOf(await answered), '{\n  "tiles": []\n}');
  await client.close();
  await bridge.close();
});
