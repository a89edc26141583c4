#!/usr/bin/env node
// A scripted Discord desktop client on its local sockets, and a stand-in for the web API's token
// endpoint. Every frame in either direction, every connection and every token request is logged
// on standard output as one JSON line; standard input takes JSON lines that change the script.
//
//   node fake-discord.mjs --dir FOLDER --pipes 3[,4,...] [--token]
//
// Script keys (sent as {"set": {...}}):
//   user          the user name of the handshake answer ("tester"; null leaves it out)
//   handshake     "ready" | "refuse" | "silent"
//   authorize     "approve" | "refuse" | "silent" | "nocode" | "held" (approved on {"release": true})
//   authenticate  "ok" | "refuse"
//   mute          the microphone's state
//   ping          send a ping before each reply
//   reply         how GET_VOICE_SETTINGS is answered: "normal" | "exact" | "oversize" | "zero" |
//                 "nonjson" | "closemid" | "silent" | "othernonce" | "refuse"
//   refusalCode   the `code` of a refusal (any JSON)
//   token         "ok" | "401" | "html" | "noaccess" | "hang"
//   expiresIn     `expires_in` of a token reply (null leaves it out)
// {"close": true} closes every socket and connection and ends the process.
import net from 'node:net';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';

const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : undefined;
};
const dir = option('--dir');
const pipes = (option('--pipes') ?? '0').split(',').map(Number);

const script = {
  user: 'tester',
  handshake: 'ready',
  authorize: 'approve',
  authenticate: 'ok',
  mute: false,
  ping: false,
  reply: 'normal',
  refusalCode: 4006,
  token: 'ok',
  expiresIn: 604800,
};

const log = (event) => process.stdout.write(JSON.stringify(event) + '\n');

const frame = (op, body) => {
  const text = Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  const header = Buffer.alloc(8);
  header.writeUInt32LE(op, 0);
  header.writeUInt32LE(text.length, 4);
  return Buffer.concat([header, text]);
};

const sockets = new Set();
let heldApproval = null;
const servers = [];

function send(socket, pipe, op, body) {
  log({ ev: 'frame', dir: 'out', pipe, op, body: typeof body === 'string' ? body : body });
  socket.write(frame(op, body));
}

function answer(socket, pipe, request) {
  const { cmd, nonce } = request;
  const refuse = (message) => send(socket, pipe, 1, { cmd, evt: 'ERROR', nonce, data: { message, code: script.refusalCode } });
  const ok = (data) => send(socket, pipe, 1, { cmd, nonce, evt: null, data });
  if (script.ping) send(socket, pipe, 3, { ping: nonce });
  if (cmd === 'AUTHORIZE') {
    if (script.authorize === 'silent') return;
    if (script.authorize === 'held') {
      heldApproval = () => ok({ code: 'the-code' });
      return;
    }
    if (script.authorize === 'refuse') return refuse('User rejected the authorization');
    if (script.authorize === 'nocode') return ok({});
    return ok({ code: 'the-code' });
  }
  if (cmd === 'AUTHENTICATE') {
    if (script.authenticate === 'refuse') return refuse('Invalid access token');
    return ok({ user: { username: script.user ?? '' } });
  }
  if (cmd === 'SET_VOICE_SETTINGS') {
    if (typeof request.args?.mute === 'boolean') script.mute = request.args.mute;
    return ok({ mute: script.mute });
  }
  if (cmd === 'GET_VOICE_SETTINGS') {
    switch (script.reply) {
      case 'silent': return;
      case 'refuse': return refuse('Not allowed');
      case 'othernonce':
        ok({ mute: !script.mute });
        send(socket, pipe, 1, { cmd, nonce: 7, data: {} });
        send(socket, pipe, 1, { cmd, nonce: 'someone-else', data: {} });
        return;
      case 'oversize': {
        const header = Buffer.alloc(8);
        header.writeUInt32LE(1, 0);
        header.writeUInt32LE(4194305, 4);
        log({ ev: 'frame', dir: 'out', pipe, op: 1, announced: 4194305 });
        socket.write(header);
        return;
      }
      case 'exact': {
        const base = JSON.stringify({ cmd, nonce, data: { mute: script.mute }, pad: '' });
        const pad = 'x'.repeat(4194304 - Buffer.byteLength(base));
        const body = JSON.stringify({ cmd, nonce, data: { mute: script.mute }, pad });
        log({ ev: 'frame', dir: 'out', pipe, op: 1, length: Buffer.byteLength(body) });
        socket.write(frame(1, body));
        return;
      }
      case 'zero':
        log({ ev: 'frame', dir: 'out', pipe, op: 1, length: 0 });
        socket.write(frame(1, ''));
        return;
      case 'nonjson':
        log({ ev: 'frame', dir: 'out', pipe, op: 1, body: 'not json' });
        socket.write(frame(1, 'not json'));
        return;
      case 'closemid': {
        const whole = frame(1, { cmd, nonce, data: { mute: script.mute } });
        log({ ev: 'frame', dir: 'out', pipe, op: 1, cut: true });
        socket.end(whole.subarray(0, whole.length - 3));
        return;
      }
      default:
        return ok({ mute: script.mute, deaf: false });
    }
  }
  return refuse(`Unknown command ${cmd}`);
}

function serve(pipe) {
  const file = path.join(dir, `discord-ipc-${pipe}`);
  fs.rmSync(file, { force: true });
  const server = net.createServer((socket) => {
    sockets.add(socket);
    log({ ev: 'connect', pipe });
    let buffered = Buffer.alloc(0);
    socket.on('data', (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      while (buffered.length >= 8) {
        const op = buffered.readUInt32LE(0);
        const length = buffered.readUInt32LE(4);
        if (buffered.length < 8 + length) break;
        const text = buffered.subarray(8, 8 + length).toString('utf8');
        buffered = buffered.subarray(8 + length);
        let body;
        try { body = JSON.parse(text); } catch { body = text; }
        log({ ev: 'frame', dir: 'in', pipe, op, body, raw: text });
        if (op === 0) {
          if (script.handshake === 'silent') continue;
          if (script.handshake === 'refuse') {
            send(socket, pipe, 1, { cmd: 'DISPATCH', evt: 'ERROR', data: { message: 'Invalid Client ID', code: 4000 } });
            continue;
          }
          const user = script.user === null ? {} : { user: { username: script.user } };
          send(socket, pipe, 1, { cmd: 'DISPATCH', evt: 'READY', data: { v: 1, ...user } });
        } else if (op === 1) {
          answer(socket, pipe, body);
        }
      }
    });
    socket.on('close', () => { sockets.delete(socket); log({ ev: 'disconnect', pipe }); });
    socket.on('error', () => {});
  });
  servers.push(server);
  return new Promise((resolve) => server.listen(file, resolve));
}

function tokenEndpoint() {
  const server = http.createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => {
      const form = Object.fromEntries(new URLSearchParams(body));
      log({ ev: 'token', path: request.url, agent: request.headers['user-agent'], form });
      if (script.token === 'hang') return;
      if (script.token === '401') {
        response.writeHead(401, { 'content-type': 'application/json' });
        return response.end('{"error":"invalid_client"}');
      }
      if (script.token === 'html') {
        response.writeHead(200, { 'content-type': 'text/html' });
        return response.end('<html>maintenance</html>');
      }
      const reply = script.token === 'noaccess' ? { token_type: 'Bearer' } : {
        access_token: `access-${Date.now()}`,
        refresh_token: 'refresh-new',
        token_type: 'Bearer',
      };
      if (script.token !== 'noaccess' && script.expiresIn !== null) reply.expires_in = script.expiresIn;
      response.writeHead(200, { 'content-type': 'application/json' });
      response.end(JSON.stringify(reply));
    });
  });
  servers.push(server);
  server.on('connection', (socket) => sockets.add(socket));
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  let control;
  try { control = JSON.parse(line); } catch { return; }
  if (control.set) Object.assign(script, control.set);
  if (control.release && heldApproval) {
    heldApproval();
    heldApproval = null;
  }
  if (control.close) {
    for (const server of servers) server.close();
    for (const socket of sockets) socket.destroy();
    log({ ev: 'closed' });
    process.exit(0);
  }
  log({ ev: 'set', script, seq: control.seq });
});

for (const pipe of pipes) await serve(pipe);
const tokenPort = args.includes('--token') ? await tokenEndpoint() : null;
log({ ev: 'ready', pipes, tokenPort });
