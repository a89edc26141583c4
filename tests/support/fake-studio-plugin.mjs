// A scripted Studio plugin over real HTTP, for tests against the real link: it finds the link by
// pinging its ports in order, says hello with the Studio token, long-polls and answers commands
// with scripted handlers, posts the four events, and can hang up mid-poll or fall silent.
import { EventEmitter, once } from 'node:events';
import http from 'node:http';
import net from 'node:net';
import { patience } from './patience.mjs';

export const LINK_PORTS = [34990, 34991, 34992, 34993, 34994];

// One request; the answer's status, text and JSON (null when it is none). `body` is sent as JSON
// with its content type unless `type` says otherwise; `type: null` sends none. Limits here are
// stretched by `patience`.
export function linkRequest({ port, token, method = 'GET', path, body, type = 'application/json', headers = {},
                              agent = false, timeoutMs = 30000, signal }) {
  return new Promise((resolve, reject) => {
    const sent = body === undefined ? undefined : (typeof body === 'string' ? body : JSON.stringify(body));
    const all = { ...(token === undefined ? {} : { 'X-Corvanta-Token': token }), ...headers };
    if (sent !== undefined) {
      if (type !== null) all['Content-Type'] = type;
      all['Content-Length'] = Buffer.byteLength(sent);
    }
    const request = http.request({ host: '127.0.0.1', port, method, path, headers: all, agent, signal,
                                   timeout: patience(timeoutMs) }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json = null;
        try { json = JSON.parse(text); } catch { /* not JSON */ }
        resolve({ status: response.statusCode, text, json });
      });
      response.on('error', reject);
    });
    request.on('timeout', () => request.destroy(new Error(`no answer from port ${port} in ${patience(timeoutMs)} ms`)));
    request.on('error', reject);
    request.end(sent);
  });
}

// Bytes exactly as given, for what an HTTP client would refuse to send; whatever comes back until
// the server closes, with its status.
export function rawRequest(port, bytes, timeoutMs = 15000) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    const timer = setTimeout(() => socket.destroy(new Error('the link did not close the connection')), patience(timeoutMs));
    socket.on('connect', () => socket.end(Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes, 'latin1')));
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', (error) => { clearTimeout(timer); reject(error); });
    socket.on('close', () => {
      clearTimeout(timer);
      const text = Buffer.concat(chunks).toString('utf8');
      const status = Number(/^HTTP\/1\.1 (\d{3})/.exec(text)?.[1] ?? 0);
      resolve({ status, text, body: text.slice(text.indexOf('\r\n\r\n') + 4) });
    });
  });
}

// The first port of `ports` that answers a ping with the link's protocol, as the plugin scans
// them; null when none does.
export async function findLink({ token, ports = LINK_PORTS, timeoutMs = 1500 }) {
  for (const port of ports) {
    try {
      const answer = await linkRequest({ port, token, path: '/studio/ping', timeoutMs });
      if (answer.status === 200 && answer.json?.ok === true && answer.json.protocol === 2) return port;
    } catch { /* nothing there, or something else */ }
  }
  return null;
}

// Handlers take the command's args and return {ok, value}; a missing one refuses.
const defaultHandlers = {
  capabilities: () => ({ ok: true, value: { protocol: 2, commands: ['run', 'echo'] } }),
};

// Emits 'commands' (the list, the receipt time) for every poll answer, 'stale' when the link no
// longer knows the session, and 'result' after each result posted.
export class FakeStudioPlugin extends EventEmitter {
  constructor({ port, token, handlers = {}, wait = 20 }) {
    super();
    this.port = port;
    this.token = token;
    this.handlers = { ...defaultHandlers, ...handlers };
    this.wait = wait;
    this.session = null;
    this.received = [];  // every poll answer's commands, in order
    this.polling = false;
    this.held = null;    // a promise the loop waits on before polling again
    this.agent = new http.Agent({ keepAlive: true, maxSockets: 4 });
    this.inFlight = null;
    this.deaf = false;
  }

  request(options) {
    return linkRequest({ port: this.port, token: this.token, agent: this.agent, ...options });
  }

  async hello(fields = {}) {
    const answer = await this.request({ method: 'POST', path: '/studio/hello', body: { protocol: 2, ...fields } });
    if (answer.status === 200) this.session = answer.json.session;
    return answer;
  }

  // One poll; the answer's JSON.
  async poll(wait = this.wait) {
    const controller = new AbortController();
    this.inFlight = controller;
    try {
      const answer = await this.request({ path: `/studio/poll?session=${encodeURIComponent(this.session)}&wait=${wait}`,
                                          signal: controller.signal, timeoutMs: (wait + 10) * 1000 });
      return answer.json;
    } finally {
      if (this.inFlight === controller) this.inFlight = null;
    }
  }

  event(kind, fields = {}) {
    return this.request({ method: 'POST', path: '/studio/event', body: { session: this.session, kind, ...fields } });
  }
  place(name) { return this.event('place', { place: name }); }
  run(state) { return this.event('run', state === undefined ? {} : { run: state }); }
  log(lines, dropped = 0) { return this.event('log', { lines, dropped }); }
  async result(id, answer) {
    const posted = await this.event('result', { id, ...answer });
    this.emit('result', id, answer);
    return posted;
  }

  // Polls again at once after every answer, as the plugin does, running each command's handler
  // beside the loop. A handler may return `{hold: promise}` beside its answer: the loop then makes
  // no poll until the promise settles, like a plugin that is busy.
  start() {
    if (this.polling) return;
    this.polling = true;
    this.loop = (async () => {
      while (this.polling) {
        if (this.held) await this.held;
        let answer;
        try {
          answer = await this.poll();
        } catch (error) {
          if (!this.polling) break;
          this.emit('failure', error);
          break;
        }
        if (!answer || answer.stale) {
          this.emit('stale');
          break;
        }
        const commands = answer.commands ?? [];
        this.received.push(commands);
        this.emit('commands', commands, performance.now());
        for (const command of commands) this.#run(command);
      }
      this.polling = false;
    })();
  }

  #run(command) {
    if (this.deaf) return;
    const handler = this.handlers[command.name];
    const outcome = handler ? handler(command.args, command) : { ok: false, value: `no command ${command.name}` };
    if (outcome?.hold) this.held = outcome.hold.then(() => { this.held = null; });
    Promise.resolve(outcome).then((answer) => this.result(command.id, { ok: answer.ok, value: answer.value }))
      .catch((error) => this.emit('failure', error));
  }

  // The next poll answer that holds a command named `name`.
  async commandsWith(name) {
    for (;;) {
      const [commands] = await once(this, 'commands');
      if (commands.some((command) => command.name === name)) return commands;
    }
  }

  // Stops polling and answering; the poll in flight is left to finish on its own, and whatever
  // it brings is not run.
  silence() {
    this.polling = false;
    this.deaf = true;
  }

  // Stops the loop and drops the connection of the poll it is waiting on, as a closing Studio does.
  async hangUpMidPoll() {
    this.silence();
    this.inFlight?.abort();
    this.agent.destroy();
    // A poll of its own on a connection of its own, dropped once its request is on the wire.
    const socket = net.connect(this.port, '127.0.0.1');
    await once(socket, 'connect');
    const request = `GET /studio/poll?session=${encodeURIComponent(this.session)}&wait=24 HTTP/1.1\r\n` +
      `Host: 127.0.0.1:${this.port}\r\nX-Corvanta-Token: ${this.token}\r\n\r\n`;
    await new Promise((resolve) => socket.write(request, resolve));
    socket.destroy();
  }

  // Not waiting for the loop: one held by a handler ends when its hold does, or never.
  close() {
    this.silence();
    this.inFlight?.abort();
    this.agent.destroy();
  }
}
