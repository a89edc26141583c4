// A loopback stand-in for the Messages API, so the real agent CLI can run here offline. The test
// scripts the replies, can slow or hold a streamed reply while it runs, and reads every request.
import http from 'node:http';
import { EventEmitter } from 'node:events';
import { patience } from './patience.mjs';

const MODEL = 'claude-sonnet-4-5';

// What a reply may be, as the test writes it:
//   { text: 'Hello' }                                 a plain text turn
//   { toolUse: { name: 'Bash', input: {...} } }       a call the CLI runs (or asks permission for)
//   { text: 'First', toolUse: {...} }                 both, text first
//   { error: { status: 529, type: 'overloaded_error', message: '…' } }
//   { text: 'Hi', usage: { input_tokens: 12, cache_read_input_tokens: 3, ... } }
//                                                     these usage members in place of the estimates,
//                                                     reported whole in message_delta as well
// A reply is either queued with `script` (used by the agent's own turns, in order) or produced
// by `respond(request)` for every request.
export async function startMessagesMock(options = {}) {
  const mock = new MessagesMock(options);
  await mock.listen();
  return mock;
}

class MessagesMock extends EventEmitter {
  constructor({ chunkDelayMs = 0, respond = null } = {}) {
    super();
    this.chunkDelayMs = chunkDelayMs;
    this.respond = respond;
    this.queue = [];
    this.requests = [];
    this.refusedConnects = [];
    this.counter = 0;
    this.gate = null;
    this.sockets = new Set();
    this.server = http.createServer((req, res) => this.#handle(req, res));
    this.server.on('connection', (socket) => {
      this.sockets.add(socket);
      // A client that gives up mid-reply (the CLI on Ctrl-C) resets the connection.
      socket.on('error', () => {});
      socket.on('close', () => this.sockets.delete(socket));
    });
    // The CLI is run with this server as its proxy: anything it tries to reach beyond the
    // loopback shows up here and goes no further.
    this.server.on('connect', (req, socket) => {
      socket.on('error', () => {});
      this.refusedConnects.push(req.url);
      socket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
    });
  }

  listen() {
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(0, '127.0.0.1', () => {
        this.port = this.server.address().port;
        this.url = `http://127.0.0.1:${this.port}`;
        resolve();
      });
    });
  }

  async close() {
    this.resume();
    for (const socket of this.sockets) socket.destroy();
    await new Promise((resolve) => this.server.close(resolve));
  }

  // Queues replies for the agent's turns; side requests (titles, summaries) do not use them.
  script(...replies) {
    this.queue.push(...replies);
  }

  // Streamed replies wait this long between events; may change while a reply streams.
  setChunkDelay(ms) {
    this.chunkDelayMs = ms;
  }

  // Holds the streamed replies that `which` picks (by default the agent's turns, not its side
  // requests) after their first delta until `resume`; each one that reaches the gate emits
  // 'held' with its logged request.
  hold(which = (request) => request.kind === 'turn') {
    this.resume();
    let open;
    const promise = new Promise((resolve) => { open = resolve; });
    this.gate = { promise, open, which };
  }

  resume() {
    const gate = this.gate;
    this.gate = null;
    gate?.open();
  }

  // The requests to the messages route that carry the agent's own conversation.
  turns() {
    return this.requests.filter((r) => r.kind === 'turn');
  }

  // Resolves with the first logged request (earlier ones included) that `match` accepts.
  waitForRequest(match, timeoutMs = 30000) {
    const found = this.requests.find(match);
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.off('request', listener);
        const seen = this.requests.map((r) => `${r.method} ${r.path}`).join(', ');
        reject(new Error(`no matching request within ${patience(timeoutMs)} ms; seen: ${seen}`));
      }, patience(timeoutMs));
      const listener = (request) => {
        if (!match(request)) return;
        clearTimeout(timer);
        this.off('request', listener);
        resolve(request);
      };
      this.on('request', listener);
    });
  }

  async #handle(req, res) {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const raw = Buffer.concat(chunks).toString('utf8');
    let body = null;
    try { body = raw ? JSON.parse(raw) : null; } catch { body = raw; }
    const url = new URL(req.url, 'http://127.0.0.1');
    const requestId = `req_mock_${String(++this.counter).padStart(6, '0')}`;
    const entry = {
      method: req.method, path: url.pathname, query: url.search, headers: req.headers, body,
      requestId, kind: 'other', at: Date.now(),
    };
    res.setHeader('request-id', requestId);
    res.setHeader('anthropic-organization-id', 'mock-org');

    if (req.method === 'POST' && url.pathname === '/v1/messages') {
      entry.kind = isTurn(body) ? 'turn' : 'side';
      entry.stream = Boolean(body?.stream);
      this.#log(entry);
      const reply = this.#replyFor(entry);
      if (reply.error) return sendError(res, reply.error);
      const message = messageOf(reply, body, requestId);
      if (entry.stream) return this.#stream(res, message, entry);
      const { scriptedUsage, ...plain } = message;
      return sendJson(res, 200, plain);
    }
    if (req.method === 'POST' && url.pathname === '/v1/messages/count_tokens') {
      this.#log(entry);
      return sendJson(res, 200, { input_tokens: estimateTokens(raw) });
    }
    this.#log(entry);
    sendError(res, { status: 404, type: 'not_found_error', message: `no route ${req.method} ${url.pathname}` });
  }

  #log(entry) {
    this.requests.push(entry);
    this.emit('request', entry);
  }

  #replyFor(entry) {
    if (this.respond) {
      const made = this.respond(entry);
      if (made) return made;
    }
    if (entry.kind === 'turn' && this.queue.length) return this.queue.shift();
    if (entry.kind === 'turn') return { text: 'Nothing more is scripted.' };
    return sideReply(entry.body);
  }

  // Parks one streamed reply at the gate; 'held' tells the test the reply is now waiting.
  async #wait(entry) {
    const { promise } = this.gate;
    this.emit('held', entry);
    await promise;
    return true;
  }

  async #stream(res, message, entry) {
    res.writeHead(200, {
      'content-type': 'text/event-stream', 'cache-control': 'no-cache', connection: 'keep-alive',
    });
    let closed = false;
    res.on('close', () => { closed = true; });
    const send = async (type, data) => {
      if (closed) return;
      res.write(`event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`);
      if (this.chunkDelayMs > 0) await sleep(this.chunkDelayMs);
    };
    const { content, stop_reason, usage, scriptedUsage, ...head } = message;
    await send('message_start', {
      message: { ...head, content: [], stop_reason: null, stop_sequence: null,
                 usage: { ...usage, output_tokens: 1 } },
    });
    await send('ping', {});
    let held = false;
    for (const [index, block] of content.entries()) {
      if (block.type === 'text') {
        await send('content_block_start', { index, content_block: { type: 'text', text: '' } });
        for (const words of wordGroups(block.text)) {
          await send('content_block_delta', { index, delta: { type: 'text_delta', text: words } });
          if (!held && this.gate?.which(entry)) held = await this.#wait(entry);
        }
      } else {
        await send('content_block_start', {
          index, content_block: { type: 'tool_use', id: block.id, name: block.name, input: {} },
        });
        const json = JSON.stringify(block.input);
        for (let at = 0; at < json.length; at += 24) {
          await send('content_block_delta', {
            index, delta: { type: 'input_json_delta', partial_json: json.slice(at, at + 24) },
          });
        }
        if (!held && this.gate?.which(entry)) held = await this.#wait(entry);
      }
      await send('content_block_stop', { index });
    }
    // The service repeats the whole usage at the end of a reply; the CLI records what it last saw.
    await send('message_delta', {
      delta: { stop_reason, stop_sequence: null },
      usage: message.scriptedUsage ? usage : { output_tokens: usage.output_tokens },
    });
    await send('message_stop', {});
    if (!closed) res.end();
  }
}

// The agent's own turns carry its tools; the CLI's side requests (a title, a summary) do not.
function isTurn(body) {
  return Array.isArray(body?.tools) && body.tools.length > 0;
}

function sideReply(body) {
  // Title and topic requests ask for JSON; a short object satisfies both shapes seen.
  const system = JSON.stringify(body?.system ?? '');
  if (/json/i.test(system)) return { text: '{"title": "Mock session", "isNewTopic": false}' };
  return { text: 'Mock session' };
}

function messageOf(reply, body, requestId) {
  const content = [];
  if (reply.text !== undefined) content.push({ type: 'text', text: reply.text });
  if (reply.toolUse) {
    content.push({
      type: 'tool_use', id: reply.toolUse.id ?? `toolu_mock_${requestId.slice(-6)}`,
      name: reply.toolUse.name, input: reply.toolUse.input ?? {},
    });
  }
  const output = content.reduce((n, b) => n + estimateTokens(b.text ?? JSON.stringify(b.input)), 0);
  return {
    id: `msg_mock_${requestId.slice(-6)}`,
    type: 'message',
    role: 'assistant',
    model: body?.model ?? MODEL,
    content,
    stop_reason: reply.toolUse ? 'tool_use' : 'end_turn',
    stop_sequence: null,
    usage: {
      input_tokens: estimateTokens(JSON.stringify(body?.messages ?? [])),
      cache_creation_input_tokens: 0,
      cache_read_input_tokens: 0,
      output_tokens: Math.max(1, output),
      ...reply.usage,
    },
    // Not sent: marks a reply whose usage the test chose.
    scriptedUsage: Boolean(reply.usage),
  };
}

// Text goes out a few words at a time, as the real service streams it.
function wordGroups(text) {
  const words = text.match(/\S+\s*|\s+/g) ?? [''];
  const out = [];
  for (let i = 0; i < words.length; i += 3) out.push(words.slice(i, i + 3).join(''));
  return out;
}

function estimateTokens(text) {
  return Math.max(1, Math.ceil(String(text).length / 4));
}

function sendJson(res, status, value) {
  const bytes = Buffer.from(JSON.stringify(value));
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': bytes.length });
  res.end(bytes);
}

function sendError(res, { status = 500, type = 'api_error', message = 'mock failure' }) {
  sendJson(res, status, { type: 'error', error: { type, message } });
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
