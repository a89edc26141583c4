// The real Claude Code CLI against the loopback Messages API mock, offline: what it asks the API,
// what it writes to its transcript, and which of the hook entries the dashboard installs it
// really posts, with which fields and headers.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { once } from 'node:events';
import { spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { startMessagesMock } from '../support/messages-api-mock.mjs';
import { prepareClaudeConfig, hooksSection, claudeBin } from '../support/claude-config.mjs';
import { ClaudeTty } from '../support/claude-tty.mjs';
import { patience } from '../support/patience.mjs';

const made = [];
after(() => { for (const dir of made) rmSync(dir, { recursive: true, force: true }); });

function prepare(options) {
  const config = prepareClaudeConfig(options);
  made.push(config.root);
  return config;
}

async function readEvents(response, onEvent = () => {}) {
  const events = [];
  const decoder = new TextDecoder();
  let pending = '';
  for await (const chunk of response.body) {
    pending += decoder.decode(chunk, { stream: true });
    let end;
    while ((end = pending.indexOf('\n\n')) >= 0) {
      const block = pending.slice(0, end);
      pending = pending.slice(end + 2);
      const type = /^event: (.*)$/m.exec(block)[1];
      const data = JSON.parse(/^data: (.*)$/m.exec(block)[1]);
      assert.equal(data.type, type, 'each event names its own type in the data');
      events.push(data);
      onEvent(data);
    }
  }
  return events;
}

function post(mock, route, body) {
  return fetch(`${mock.url}${route}`, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
  });
}

test('the mock speaks the Messages API: stream events in order, a tool call, a held reply', async () => {
  const mock = await startMessagesMock();
  try {
    const turn = { model: 'm', max_tokens: 100, stream: true, tools: [{ name: 'Bash' }],
                   messages: [{ role: 'user', content: 'go' }] };
    mock.script({ text: 'one two three four five six seven', toolUse: { name: 'Bash', input: { command: 'ls -la "a b"' } } });
    const response = await post(mock, '/v1/messages', turn);
    assert.equal(response.headers.get('content-type'), 'text/event-stream');
    const events = await readEvents(response);
    const types = events.map((e) => e.type).filter((t) => t !== 'content_block_delta');
    assert.deepEqual(types, ['message_start', 'ping', 'content_block_start', 'content_block_stop',
                             'content_block_start', 'content_block_stop', 'message_delta', 'message_stop']);
    const deltas = events.filter((e) => e.type === 'content_block_delta');
    assert.ok(deltas.filter((e) => e.index === 0).length > 1, 'text arrives in several deltas');
    assert.equal(deltas.filter((e) => e.index === 0).map((e) => e.delta.text).join(''), 'one two three four five six seven');
    assert.deepEqual(JSON.parse(deltas.filter((e) => e.index === 1).map((e) => e.delta.partial_json).join('')),
                     { command: 'ls -la "a b"' });
    assert.equal(events[2].content_block.type, 'text');
    assert.equal(events.find((e) => e.type === 'content_block_start' && e.index === 1).content_block.name, 'Bash');
    const final = events.find((e) => e.type === 'message_delta');
    assert.equal(final.delta.stop_reason, 'tool_use');
    assert.ok(final.usage.output_tokens > 0);
    const logged = mock.turns()[0];
    assert.equal(response.headers.get('request-id'), logged.requestId);
    assert.equal(logged.stream, true);

    // Not streamed: one message, same shape; with nothing scripted the turn still answers.
    const plain = await post(mock, '/v1/messages', { ...turn, stream: false });
    const message = await plain.json();
    assert.equal(message.type, 'message');
    assert.equal(message.stop_reason, 'end_turn');
    assert.equal(message.content[0].type, 'text');
    assert.match(plain.headers.get('request-id'), /^req_mock_/);
    assert.notEqual(plain.headers.get('request-id'), logged.requestId);

    // A held reply stops after its first delta and goes on when released.
    mock.script({ text: 'slow words arrive one group at a time here' });
    mock.hold();
    const held = once(mock, 'held');
    const slow = await post(mock, '/v1/messages', turn);
    const seen = [];
    const reading = readEvents(slow, (e) => seen.push(e));
    await held;
    assert.ok(!seen.some((e) => e.type === 'message_stop'), 'nothing past the gate before resume');
    mock.resume();
    const all = await reading;
    assert.equal(all.at(-1).type, 'message_stop');
    assert.equal(all.filter((e) => e.type === 'content_block_delta').map((e) => e.delta.text).join(''),
                 'slow words arrive one group at a time here');

    const counted = await (await post(mock, '/v1/messages/count_tokens', turn)).json();
    assert.ok(Number.isInteger(counted.input_tokens) && counted.input_tokens > 0);
    const missing = await fetch(`${mock.url}/v1/nothing`);
    assert.equal(missing.status, 404);
    assert.equal((await missing.json()).error.type, 'not_found_error');
    assert.ok(missing.headers.get('request-id'));
    assert.deepEqual(mock.requests.map((r) => `${r.method} ${r.path} ${r.kind}`), [
      'POST /v1/messages turn', 'POST /v1/messages turn', 'POST /v1/messages turn',
      'POST /v1/messages/count_tokens other', 'GET /v1/nothing other',
    ]);
  } finally {
    await mock.close();
  }
});

test('print mode: the reply comes from the mock and the transcript carries its request id', async () => {
  const mock = await startMessagesMock();
  try {
    const config = prepare({ baseUrl: mock.url });
    mock.script({ text: 'Hello from the loopback.' });
    const child = spawn(claudeBin, ['-p', 'say hello'], { env: config.env, cwd: config.workDirs[0],
                                                         stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (chunk) => { out += chunk; });
    child.stderr.on('data', (chunk) => { err += chunk; });
    const [code] = await once(child, 'exit');
    assert.equal(code, 0, err);
    assert.equal(out.trim(), 'Hello from the loopback.');

    const [turn, ...others] = mock.turns();
    assert.equal(others.length, 0);
    assert.equal(turn.stream, true);
    assert.equal(turn.headers['x-api-key'], config.env.ANTHROPIC_API_KEY);
    // The CLI sends its environment notes as a message of role "system" after the prompt.
    assert.ok(turn.body.messages.some((m) => m.role === 'user' && JSON.stringify(m.content).includes('say hello')));

    const projects = path.join(config.configDir, 'projects');
    const [folder] = readdirSync(projects);
    const transcript = readdirSync(path.join(projects, folder)).find((name) => name.endsWith('.jsonl'));
    const lines = readFileSync(path.join(projects, folder, transcript), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    const assistant = lines.filter((l) => l.type === 'assistant');
    assert.equal(assistant.length, 1);
    assert.equal(assistant[0].requestId, turn.requestId);
    assert.equal(assistant[0].message.content[0].text, 'Hello from the loopback.');
    assert.ok(assistant[0].message.usage.output_tokens > 0);
  } finally {
    await mock.close();
  }
});

// Records every hook post, and lets a test wait for the first one that matches.
async function startHookCapture() {
  const posts = [];
  const waiters = new Set();
  const server = http.createServer(async (req, res) => {
    let body = '';
    for await (const chunk of req) body += chunk;
    const entry = { method: req.method, path: req.url, headers: req.headers, body: JSON.parse(body) };
    posts.push(entry);
    for (const waiter of waiters) waiter(entry);
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end('{}');
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {
    port: server.address().port,
    posts,
    events: () => posts.map((p) => p.body.hook_event_name),
    waitFor(match, timeoutMs = 30000) {
      const found = posts.find(match);
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          waiters.delete(check);
          reject(new Error(`no matching hook post within ${patience(timeoutMs)} ms; posted: ${posts.map((p) => p.body.hook_event_name)}`));
        }, patience(timeoutMs));
        const check = (entry) => {
          if (!match(entry)) return;
          clearTimeout(timer);
          waiters.delete(check);
          resolve(entry);
        };
        waiters.add(check);
      });
    },
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

const event = (name, extra = () => true) => (p) => p.body.hook_event_name === name && extra(p.body);

test('interactive CLI in a pty posts the installed hook entries with the tile and token', async () => {
  const mock = await startMessagesMock();
  const hooks = await startHookCapture();
  // Manual permissions, so the tool call below has to ask.
  const config = prepare({ baseUrl: mock.url,
                           settings: { permissions: { defaultMode: 'default' }, hooks: hooksSection(hooks.port) } });
  const work = config.workDirs[0];
  const token = 'f'.repeat(48);
  const tty = new ClaudeTty({ env: { ...config.env, CORVANTA_HOOK_TOKEN: token, CORVANTA_TILE: 't12' }, cwd: work });
  try {
    await tty.waitForScreen(/❯/);
    mock.script({ text: 'Hello from the mock.\n\nA second   paragraph.' });
    await tty.submit('say hi');
    const stop = await hooks.waitFor(event('Stop'));
    assert.equal(stop.body.last_assistant_message, 'Hello from the mock.\n\nA second   paragraph.');
    const prompt = hooks.posts.find(event('UserPromptSubmit'));
    assert.equal(prompt.body.prompt, 'say hi');
    assert.equal(prompt.body.session_id, stop.body.session_id);

    for (const p of hooks.posts) {
      assert.equal(p.method, 'POST');
      assert.equal(p.path, '/hook');
      assert.equal(p.headers['x-corvanta-token'], token);
      assert.equal(p.headers['x-corvanta-tile'], 't12');
      assert.equal(p.headers.host, `127.0.0.1:${hooks.port}`);
      assert.equal(p.headers.origin, undefined);
      assert.match(p.headers['content-type'], /^application\/json/);
    }

    // A tool call that needs permission: the request comes at once, the notification later.
    mock.script({ text: 'I will make it.', toolUse: { name: 'Bash', input: { command: 'touch made-by-claude', description: 'Make a file' } } },
                { text: 'The file is there.' });
    await tty.submit('make a file');
    const asked = await hooks.waitFor(event('PermissionRequest'));
    assert.equal(asked.body.tool_name, 'Bash');
    assert.equal(asked.body.tool_input.command, 'touch made-by-claude');
    const notified = await hooks.waitFor(event('Notification'));
    assert.equal(notified.body.notification_type, 'permission_prompt');
    assert.equal(typeof notified.body.message, 'string');
    assert.ok(!existsSync(path.join(work, 'made-by-claude')), 'nothing runs before the answer');
    await tty.waitForScreen(/Do you want to proceed\?/);
    tty.write('\r');
    const second = await hooks.waitFor(event('Stop', (b) => b.last_assistant_message === 'The file is there.'));
    assert.ok(existsSync(path.join(work, 'made-by-claude')));

    await tty.submit('/exit');
    const ended = await hooks.waitFor(event('SessionEnd'));
    assert.equal(ended.body.reason, 'prompt_input_exit');
    assert.equal(ended.body.session_id, second.body.session_id);
    assert.equal((await tty.exited).code, 0);

    // This CLI skips HTTP entries under SessionStart, so a tile's first report is its first prompt.
    assert.deepEqual(hooks.events(), ['UserPromptSubmit', 'Stop', 'UserPromptSubmit', 'PermissionRequest',
                                      'Notification', 'Stop', 'SessionEnd']);
    // The tool's result went back to the mock under the id the mock gave the call.
    const results = mock.turns()[2].body.messages.flatMap((m) => (Array.isArray(m.content) ? m.content : []))
      .filter((block) => block.type === 'tool_result');
    const call = mock.turns()[1].requestId.slice(-6);
    assert.deepEqual(results.map((block) => block.tool_use_id), [`toolu_mock_${call}`]);
  } finally {
    await tty.stop();
    await hooks.close();
    await mock.close();
  }
});
