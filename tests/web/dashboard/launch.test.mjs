// Start-up commands: which command a terminal types, the remembered list, and the typing at the
// shell's first output or after 1,500 ms.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as C from '../../../web/dashboard/launch.js';
import { manualClock as clock } from '../page-host.mjs';
const plain = (value) => JSON.parse(JSON.stringify(value));

test('the project\'s own command wins, even empty; then the workspace\'s; then the default', () => {
  const settings = { startup: 'claude', projectStartup: { '/plain': '', '/own': 'codex' } };
  const ws = { startup: 'aider' };
  assert.equal(C.commandFor(settings, ws, '/plain'), '');
  assert.equal(C.commandFor(settings, ws, '/own'), 'codex');
  assert.equal(C.commandFor(settings, ws, '/other'), 'aider');
  assert.equal(C.commandFor(settings, { startup: '' }, '/other'), '', 'a plain shell in this workspace');
  assert.equal(C.commandFor(settings, { startup: null }, '/other'), 'claude');
  assert.equal(C.commandFor({}, null, '/x'), '');
});

test('a tile restarts with its seed, plain, or its own workspace\'s command', () => {
  const settings = { startup: 'claude', projectStartup: {} };
  const background = { startup: 'codex' };
  assert.deepEqual(plain(C.tileCommand(settings, { seed: { cmd: 'claude -p "fix"', submit: false }, ws: background })),
    { cmd: 'claude -p "fix"', submit: false });
  assert.deepEqual(plain(C.tileCommand(settings, { plain: true, ws: background })), { cmd: '', submit: true });
  assert.deepEqual(plain(C.tileCommand(settings, { projectPath: '/p', ws: background })), { cmd: 'codex', submit: true });
});

test('remembered commands: newest first, no repeats, at most six', () => {
  let list = [];
  for (const cmd of ['a', 'b', 'c', 'd', 'e', 'f']) list = C.rememberCommand(list, cmd);
  assert.deepEqual(plain(list), ['f', 'e', 'd', 'c', 'b', 'a']);
  list = C.rememberCommand(list, ' g ');
  assert.deepEqual(plain(list), ['g', 'f', 'e', 'd', 'c', 'b']);
  assert.deepEqual(plain(C.rememberCommand(list, 'd')), ['d', 'g', 'f', 'e', 'c', 'b']);
  assert.deepEqual(plain(C.rememberCommand(list, '  ')), plain(list));
  assert.deepEqual(plain(C.startupChoices(
    { startup: 'claude', projectStartup: { '/p': ' codex ' }, startupRecent: ['claude', 'aider'] }, { startup: '' }, '/p',
    { clis: [{ startupCommand: 'claude' }, { startupCommand: 'codex' }, { startupCommand: 'gemini' }] },
  )), ['claude', 'codex', 'aider', 'gemini']);
});


function typer() {
  const time = clock();
  const written = [];
  const armed = [];
  const t = C.createTyper({
    setTimeout: time.setTimeout, clearTimeout: time.clearTimeout,
    write: (tile, data) => written.push([time.now, tile.id, data]),
    arm: (tile) => armed.push(tile.id),
  });
  return { time, written, armed, t };
}

test('the command is typed 120 ms after the first output, or at 1,620 ms when the shell stays silent', () => {
  const a = typer();
  const talking = { id: 't1' };
  a.t.queue(talking, 'claude');
  a.time.advance(300);
  a.t.sawOutput(talking);
  a.t.sawOutput(talking);
  a.time.advance(5000);
  assert.deepEqual(a.written, [[420, 't1', 'claude\r']], 'once, with Enter');

  const b = typer();
  const silent = { id: 't2' };
  b.t.queue(silent, 'codex');
  b.time.advance(1619);
  assert.deepEqual(b.written, []);
  b.time.advance(1);
  assert.deepEqual(b.written, [[1620, 't2', 'codex\r']]);
});

test('a shell that ended gets nothing; a command without Enter arms the tile', () => {
  const a = typer();
  const gone = { id: 't1' };
  a.t.queue(gone, 'claude');
  a.t.sawOutput(gone);
  gone.exited = true;
  a.time.advance(2000);
  assert.deepEqual(a.written, []);

  const b = typer();
  const seeded = { id: 't2' };
  b.t.queue(seeded, 'claude "plan"', false);
  b.time.advance(2000);
  assert.deepEqual(b.written, [[1620, 't2', 'claude "plan"']]);
  assert.deepEqual(b.armed, ['t2']);

  const c = typer();
  const nothing = { id: 't3' };
  c.t.queue(nothing, '');
  c.time.advance(2000);
  assert.deepEqual(c.written, []);
});
