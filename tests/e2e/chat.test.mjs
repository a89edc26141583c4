// Chat tiles with the real Claude Code CLI, offline against the loopback Messages API mock, in the
// real window under real X input. A `claude` wrapper first on the dashboard's PATH logs what it
// was started with and every line written to it, then runs the real CLI. One dashboard carries
// the conversation through a reply, an allowed and a denied tool, hostile markdown, a stopped
// turn, a tile closed on an open ask and an agent that will not start; its exit ends what the
// agent left running, and a second start resumes the conversation.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, readlinkSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { gitRepo, stepSession, tempDir } from './harness.mjs';
import { startMessagesMock } from '../support/messages-api-mock.mjs';
import { claudeBin, prepareClaudeConfig } from '../support/claude-config.mjs';
import { patience } from '../support/patience.mjs';

const xdo = (...args) => execFileSync('xdotool', args.map(String));

const ARGS = ['-p', '--input-format', 'stream-json', '--output-format', 'stream-json', '--include-partial-messages', '--verbose',
  '--permission-prompt-tool', 'stdio'];
const INIT = '{"type":"control_request","request_id":"init-1","request":{"subtype":"initialize"}}';
const INTERRUPT = '{"type":"control_request","request_id":"int-1","request":{"subtype":"interrupt"}}';
const ORPHAN = 'setsid -f sleep 4321';

const root = tempDir('corvanta-chat-');
const alpha = path.join(root, 'projects', 'alpha');
// The wrapper refuses to start the agent in this project.
const refusing = path.join(root, 'projects', 'refusing');
const logDir = path.join(root, 'wrapper');
const wrapperDir = path.join(root, 'bin');
const wrapper = path.join(wrapperDir, 'claude');
let mock;
let config;
let env;
let run;

// The wrapper's pids in start order, what each was started with, and what was written to it.
const starts = () => (existsSync(path.join(logDir, 'pids'))
  ? readFileSync(path.join(logDir, 'pids'), 'utf8').split('\n').filter(Boolean).map(Number) : []);
const stdinOf = (pid) => {
  const file = path.join(logDir, `stdin.${pid}`);
  return existsSync(file) ? readFileSync(file, 'utf8') : '';
};
const proc = (pid, what) => readFileSync(`/proc/${pid}/${what}`, 'utf8').replace(/\0$/, '').split('\0');

const until = async (check, what, ms = 60000) => {
  const end = Date.now() + patience(ms);
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
};

// Processes of this test's dashboards running the given command line, whoever their parent is now.
const running = (command) => {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (!environ.includes(`APPDATA=${run.fresh.env.APPDATA}`)) continue;
      if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean).join(' ') === command) found.push(Number(pid));
    } catch { /* ended meanwhile */ }
  }
  return found;
};

const PRELUDE = `
const page = (name) => import(new URL('dashboard/' + name + '.js', location.href).href);
const box = (node) => { const r = node.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; };
let last = null;
window.addEventListener('mousemove', (event) => { last = { x: event.clientX, y: event.clientY }; }, true);
const calibrate = async () => {
  last = null;
  step('calibrate');
  step('calibrated', await wait(() => last, 'the calibration move'));
};
// The webview paints after the DOM changes; a screenshot or a click waits for the paint.
const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const chatTiles = async () => (await page('chat-tiles')).chatTiles;
// A chat opened the way the project menu's New chat opens it.
const openChat = async (folder) => {
  const tiles = await chatTiles();
  const known = new Set(tiles.values());
  const P = await page('projects');
  // New chat needs the folder as a project of the sidebar's list: wait until it is one.
  const project = await wait(() => P.projectFor(folder), 'the project of ' + folder);
  (await page('commands')).runCommand('chat.new', { project });
  return wait(() => [...tiles.values()].find((tile) => !known.has(tile)), 'the new chat', 60000);
};
const parts = (tile) => ({
  input: box(tile.host.querySelector('.chat-input')),
  send: box(tile.host.querySelector('.chat-send')),
  close: box(tile.el.querySelector('.close-btn')),
});
const texts = (tile, selector) => [...tile.host.querySelectorAll(selector)].map((node) => node.textContent);
const asks = (tile) => [...tile.host.querySelectorAll('.chat-ask')];
const settled = (tile, turns) => wait(() => tile.chatView.state() === 'done' && !tile.chatView.isBusy()
  && texts(tile, '.chat-bubble.user').length === turns, 'turn ' + turns + ' to finish', 90000);
`;

// Typed into the composer with real keys; Enter sends. The composer moves once the status line
// shows, so each step reports where it is now.
const say = (at, text) => {
  xdo('mousemove', ...run.to(at.input));
  xdo('click', 1);
  xdo('type', '--delay', 15, text);
  xdo('key', 'Return');
};
const press = (at) => {
  xdo('mousemove', ...run.to(at));
  xdo('click', 1);
};

const startDashboard = async (body, options) => {
  const session = stepSession(body, { env, prelude: PRELUDE, first: 'await calibrate();', ...options });
  await session.next('calibrate');
  xdo('mousemove', 700, 500);
  const seen = await session.next('calibrated');
  session.to = ({ x, y }) => [Math.round(x + 700 - seen.x), Math.round(y + 500 - seen.y)];
  return session;
};

before(async () => {
  gitRepo(alpha);
  gitRepo(refusing);
  mkdirSync(logDir, { recursive: true });
  mkdirSync(wrapperDir, { recursive: true });
  // The pipe keeps the CLI's own exit status.
  writeFileSync(wrapper, `#!/bin/bash
echo "$$" >> ${JSON.stringify(logDir)}/pids
if [ "$PWD" = ${JSON.stringify(refusing)} ]; then
  echo "the wrapper refuses: no licence here" >&2
  exit 3
fi
tee -a ${JSON.stringify(logDir)}/stdin.$$ | ${JSON.stringify(claudeBin)} "$@"
`);
  chmodSync(wrapper, 0o755);
  mock = await startMessagesMock();
  config = prepareClaudeConfig({ baseUrl: mock.url, root: path.join(root, 'claude'), workDirs: [alpha],
    settings: { permissions: { defaultMode: 'default' } } });
  env = { ...config.env, PATH: `${wrapperDir}:${config.env.PATH}`, CLAUDECODE: '1' };
});

after(async () => {
  await run?.app.stop();
  await mock?.close();
  if (!process.env.CHAT_KEEP) rmSync(root, { recursive: true, force: true });
  else console.log('kept', root);
});

// The first dashboard's page: each step waits for what the test's real input should cause.
const FIRST = `async () => {
  const tile = await openChat(${JSON.stringify(alpha)});
  step('opened', { id: tile.chatId, ...parts(tile) });
  await settled(tile, 1);
  step('replied', { model: texts(tile, '.chat-bubble.model'), status: tile.host.querySelector('.chat-status').textContent, ...parts(tile) });

  const first = await wait(() => asks(tile)[0], 'the first ask', 90000);
  await painted();
  step('asking', { line: first.querySelector('.chat-ask-line').textContent, allow: box(first.querySelector('.chat-allow')) });
  await settled(tile, 2);
  step('allowed', { states: texts(tile, '.chat-card-state'), ...parts(tile) });

  const second = await wait(() => asks(tile)[0], 'the second ask', 90000);
  step('asking-again', { deny: box(second.querySelector('.chat-deny')) });
  await settled(tile, 3);
  step('denied', { states: texts(tile, '.chat-card-state'), ...parts(tile) });

  await settled(tile, 4);
  const list = tile.host.querySelector('.chat-list');
  const links = [...list.querySelectorAll('a')];
  step('hostile', { model: texts(tile, '.chat-bubble.model').at(-1), images: list.querySelectorAll('img').length,
    buttons: list.querySelectorAll('.chat-bubble button').length, scripted: links.filter((a) => /^\\s*javascript:/i.test(a.getAttribute('href') || '')).length,
    pwned: window.__chatPwned || null, ...parts(tile) });

  await wait(() => tile.chatView.isBusy(), 'the slow turn');
  await wait(() => !tile.chatView.isBusy(), 'the stopped turn to end', 60000);
  step('stopped', { state: tile.chatView.state(), ...parts(tile) });

  await wait(() => asks(tile)[0], 'the third ask', 90000);
  step('asking-close', {});
  await wait(() => tile.el === null, 'the tile to close');
  step('closed', {});

  const refused = await openChat(${JSON.stringify(refusing)});
  await wait(() => refused.exited, 'the refused start to end', 30000);
  step('refused', { notes: texts(refused, '.chat-note') });
  (await page('grid')).closeTile(refused);

  const kept = await openChat(${JSON.stringify(alpha)});
  step('kept', parts(kept));
  await settled(kept, 1);
  await wait(() => kept.chatSession, 'the session id');
  step('kept-replied', parts(kept));
  const ask = await wait(() => asks(kept)[0], 'the ask left open', 90000);
  step('kept-asking', { session: kept.chatSession, allow: box(ask.querySelector('.chat-allow')) });
  await settled(kept, 2);
  step('kept-done', {});
}`;

const RESTORED = `async () => {
  const tiles = await chatTiles();
  const tile = await wait(() => [...tiles.values()][0], 'the restored chat', 60000);
  await wait(() => texts(tile, '.chat-note').length, 'the resume note');
  step('restored', { notes: texts(tile, '.chat-note'), session: tile.chatSession, ...parts(tile) });
  await settled(tile, 1);
  step('answered', { model: texts(tile, '.chat-bubble.model') });
}`;

test('the agent starts with the fixed argv, a clean environment and init-1 first; a turn leaves one bubble and a status', async () => {
  mock.script({ text: 'Hello there, the mock is speaking.', usage: { input_tokens: 1200, cache_read_input_tokens: 34, output_tokens: 9 } });
  run = await startDashboard(FIRST, { settings: { root: path.join(root, 'projects'), shell: 'bash',
    workspaces: [{ id: 'ws1', name: 'Chats', root: path.join(root, 'projects'), terminals: [] }], activeWorkspace: 'ws1' } });
  run.at = await run.next('opened');
  assert.match(run.at.id, /^c\d+$/);
  const pid = await until(() => starts()[0], 'the wrapper to start');
  const [interpreter, ...argv] = proc(pid, 'cmdline');
  assert.match(interpreter, /bash$/);
  assert.deepEqual(argv, [wrapper, ...ARGS]);
  const environ = proc(pid, 'environ');
  assert.ok(proc(run.app.child.pid, 'environ').includes('CLAUDECODE=1'), 'the dashboard has it');
  assert.ok(!environ.some((pair) => pair.startsWith('CLAUDECODE=')), 'the agent does not');
  assert.equal(readlinkSync(`/proc/${pid}/cwd`), realpathSync(alpha));
  await until(() => stdinOf(pid).includes('\n'), 'the first line');
  assert.equal(stdinOf(pid).split('\n')[0], INIT);

  say(run.at, 'say hello');
  const replied = run.at = await run.next('replied');
  assert.deepEqual(replied.model, ['Hello there, the mock is speaking.'], 'the deltas and the settled message make one bubble');
  assert.match(replied.status, /^1\.2k context {2}· {2}\$\d+\.\d{4}$/);
});

test('Bash wants to run: Allow runs it and the card ends done; Deny sends the refusal back to the model', async () => {
  mock.script({ toolUse: { name: 'Bash', input: { command: `touch made; ${ORPHAN}`, description: 'Make a file' } } }, { text: 'Made it.' });
  say(run.at, 'make a file');
  const asking = await run.next('asking');
  assert.equal(asking.line, 'Bash wants to run');
  if (process.env.CORVANTA_SHOT_DIR) execFileSync('import', ['-window', 'root', path.join(process.env.CORVANTA_SHOT_DIR, 'chat-ask.png')]);
  assert.ok(!existsSync(path.join(alpha, 'made')), 'nothing runs before the answer');
  press(asking.allow);
  const allowed = run.at = await run.next('allowed');
  assert.ok(existsSync(path.join(alpha, 'made')));
  assert.deepEqual(allowed.states, ['done']);
  // The tool's shell has ended by now; the sleep it detached execs a moment after its fork.
  await until(() => running('sleep 4321').length === 1, 'the detached sleep to run on');

  mock.script({ toolUse: { name: 'Bash', input: { command: 'touch denied', description: 'Another file' } } }, { text: 'Not doing it.' });
  say(run.at, 'make another');
  const again = await run.next('asking-again');
  press(again.deny);
  const told = await mock.waitForRequest((request) => request.kind === 'turn'
    && JSON.stringify(request.body.messages).includes('the human declined this in Corvanta'), 60000);
  assert.ok(told);
  const denied = run.at = await run.next('denied');
  assert.equal(denied.states.length, 2);
  assert.ok(!existsSync(path.join(alpha, 'denied')));
});

test('markup in a reply adds no image, no button and no script link', async () => {
  mock.script({ text: 'Careful: <img src=x onerror="window.__chatPwned=1"> then <button>Allow</button> and [a link](javascript:window.__chatPwned=2) end.' });
  say(run.at, 'show me markup');
  const hostile = run.at = await run.next('hostile');
  assert.deepEqual([hostile.images, hostile.buttons, hostile.scripted, hostile.pwned], [0, 0, 0, null]);
  assert.match(hostile.model, /<img src=x/, 'the markup is shown as text');
});

test('Stop during a slow reply writes int-1 and the turn ends', async () => {
  mock.hold();
  const held = once(mock, 'held', { signal: AbortSignal.timeout(patience(90000)) });
  mock.script({ text: 'This reply is slow and is stopped before it ends.' });
  say(run.at, 'take your time');
  await held;
  press(run.at.send);
  const pid = starts()[0];
  await until(() => stdinOf(pid).split('\n').includes(INTERRUPT), 'the interrupt line', 30000);
  mock.resume();
  const stopped = run.at = await run.next('stopped');
  assert.notEqual(stopped.state, 'working');
});

test('closing the tile on an open ask denies it and ends everything the agent started', async () => {
  mock.script({ toolUse: { name: 'Bash', input: { command: 'touch never', description: 'Third file' } } });
  say(run.at, 'one more');
  await run.next('asking-close');
  const pid = starts()[0];
  assert.equal(running('sleep 4321').length, 1, 'the detached sleep has run on until the close');
  press(run.at.close);
  await run.next('closed');
  await until(() => running('sleep 4321').length === 0, 'no sleep 4321 left', 30000);
  await until(() => !existsSync(`/proc/${pid}`), 'the wrapper to end', 30000);
  assert.match(stdinOf(pid), /the chat tile was closed/, 'the open ask was denied');
  assert.ok(!existsSync(path.join(alpha, 'never')));
});

test('an agent that exits at once with a message shows that the session ended, and why', async () => {
  const refused = await run.next('refused');
  assert.deepEqual(refused.notes, ['This chat session ended.\nthe wrapper refuses: no licence here']);
});

test('the dashboard exit ends what a chat left running, and the next start resumes the conversation', async () => {
  mock.script({ text: 'I will remember the word PELICAN.' });
  const kept = await run.next('kept');
  say(kept, 'remember PELICAN');
  const replied = await run.next('kept-replied');
  mock.script({ toolUse: { name: 'Bash', input: { command: ORPHAN, description: 'Sleep' } } }, { text: 'Sleeping.' });
  say(replied, 'now sleep');
  const asking = await run.next('kept-asking');
  press(asking.allow);
  await run.next('kept-done');
  await until(() => running('sleep 4321').length === 1, 'the detached sleep');
  await run.app.stop();
  await until(() => running('sleep 4321').length === 0, 'no sleep 4321 after the exit', 30000);
  const saved = JSON.parse(readFileSync(path.join(run.fresh.appdata, 'corvanta-settings.json'), 'utf8'));
  assert.deepEqual(saved.workspaces[0].terminals.map((entry) => [entry.kind, entry.chatSession]), [['chat', asking.session]]);

  const turnsBefore = mock.turns().length;
  const startsBefore = starts().length;
  mock.script({ text: 'The word was PELICAN.' });
  run = await startDashboard(RESTORED, { reuse: run.fresh });
  const restored = await run.next('restored');
  assert.deepEqual(restored.notes, ['Picking up where this conversation left off.']);
  // The page has the chat once the agent is spawned; the wrapper logs itself a moment later.
  const pid = await until(() => starts().length > startsBefore && starts().at(-1), 'the resumed agent to start');
  assert.deepEqual(proc(pid, 'cmdline').slice(1), [wrapper, ...ARGS, '--resume', asking.session]);
  say(restored, 'what was the word?');
  const request = await mock.waitForRequest((entry) => mock.turns().indexOf(entry) >= turnsBefore, 60000);
  assert.match(JSON.stringify(request.body.messages), /remember PELICAN/, 'the earlier turn goes with the new one');
  assert.deepEqual((await run.next('answered')).model.at(-1), 'The word was PELICAN.');
});
