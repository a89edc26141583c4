// Chat tiles against a recording host: restoring with and without the agent's session id, a
// reset asked first, the end of a chat that was just closed, the tile list's row and the bridge's
// refusals, the menu, and the failures shown in the transcript.
import test from 'node:test';
import assert from 'node:assert/strict';
import { confirmBox, dashboard, drain, fakeEvent, menuLines, menus, project, rowOf } from './settings-page.mjs';

const SAVED = (terminals) => ({
  root: '/w', workspaces: [{ id: 'ws1', name: 'Main', autoNamed: false, terminals }], activeWorkspace: 'ws1',
});

// chat_create answers c1, c2, … unless `failCreate` says why it cannot.
const chatPage = async ({ terminals = [], answers = {} } = {}) => {
  let next = 0;
  // The restore asks for chats before `dashboard` answers the page.
  const host = { failCreate: null, accounts: [] };
  const page = await dashboard({
    settings: SAVED(terminals),
    projects: [{ ...project('app'), hasGit: false }],
    answers: {
      chat_create: () => {
        if (host.failCreate) throw host.failCreate;
        next += 1;
        return { id: `c${next}`, accounts: host.accounts };
      },
      chat_close: null, chat_send: null, chat_interrupt: null, chat_permit: null,
      git_status: () => ({}),
      bridge_reply: null,
      ...answers,
    },
  });
  page.host = host;
  page.chats = page.module('dashboard/chat-tiles.js');
  // The restore goes a tile per frame.
  const tiles = terminals.length;
  for (let i = 0; i < 100 && page.module('dashboard/grid.js').allTiles().length < tiles; i++) await drain(1);
  await drain();
  page.notes = (tile) => tile.host.querySelectorAll('.chat-note').map((node) => node.textContent);
  page.saved = () => page.patches().filter((patch) => patch.workspaces).at(-1).workspaces[0].terminals;
  page.bridge = async (cmd, args) => {
    const rid = 100 + page.calls('bridge_reply').length;
    page.emit('bridge:request', { rid, cmd, args });
    for (let i = 0; i < 200; i++) {
      const reply = page.calls('bridge_reply').map((call) => call.args.payload).find((payload) => payload.rid === rid);
      if (reply) return reply;
      await drain(1);
    }
    throw new Error(`no answer to ${cmd}`);
  };
  return page;
};

const tileOf = (page, id) => page.chats.chatTiles.get(id);

test('a restored chat resumes its saved session with a note; one without a session starts fresh and silent', async () => {
  const page = await chatPage({
    terminals: [{ kind: 'chat', path: '/w/app', chatSession: 'sess-1', title: 'questions' }, { kind: 'chat', path: '', chatSession: null }],
  });
  assert.deepEqual(page.log.error, []);
  assert.deepEqual(page.calls('chat_create').map((call) => call.args), [
    { projectPath: '/w/app', resume: 'sess-1', model: null, permissionMode: null, account: null, projectRoot: '/w/app' },
    { projectPath: '', resume: null, model: null, permissionMode: null, account: null, projectRoot: null },
  ]);
  const [resumed, fresh] = [tileOf(page, 'c1'), tileOf(page, 'c2')];
  assert.deepEqual([resumed.name, resumed.title, fresh.name], ['app', 'questions', 'Chat']);
  assert.deepEqual(page.notes(resumed), ['Picking up where this conversation left off.']);
  assert.deepEqual(page.notes(fresh), []);
  assert.ok(!resumed.el.querySelector('.tile-check'), 'a chat is never a broadcast target');

  // The agent names a session of its own for the fresh one, which is saved at once.
  page.emit('chat:frame', { id: 'c2', frame: { kind: 'ready', sessionId: 'sess-2' } });
  await drain();
  assert.deepEqual(page.saved().map((entry) => [entry.kind, entry.chatSession, entry.path]),
    [['chat', 'sess-1', '/w/app'], ['chat', 'sess-2', '']]);
});

test('New chat without a project opens an empty-path chat named Chat, after the focused tile', async () => {
  const page = await chatPage({ terminals: [{ path: '/w/app' }, { path: '/w/app' }] });
  const grid = page.module('dashboard/grid.js');
  grid.focusTile(grid.allTiles()[0]);
  page.module('dashboard/commands.js').runCommand('chat.new', { project: null });
  await drain();
  const tile = tileOf(page, 'c1');
  assert.deepEqual([tile.projectPath, tile.name], ['', 'Chat']);
  assert.deepEqual(page.calls('chat_create').map((call) => [call.args.projectPath, call.args.resume]), [['', null]]);
  assert.equal(page.tiles().indexOf(tile.el), 1, 'placed right after the focused tile');
  assert.deepEqual(page.saved().map((entry) => entry.kind || 'term'), ['term', 'chat', 'term']);
});

test('a reset asks first: declining keeps the chat, agreeing starts a new one with no resume and forgets the session', async () => {
  const page = await chatPage({ terminals: [{ kind: 'chat', path: '/w/app', chatSession: 'sess-1' }] });
  const tile = tileOf(page, 'c1');
  const oldView = tile.chatView;
  const press = async (answer) => {
    const button = tile.btns.querySelectorAll('.tile-btn').find((node) => node.title === 'Start the conversation again from nothing');
    button.dispatchEvent(fakeEvent('click'));
    await drain();
    const box = confirmBox(page);
    assert.equal(box.querySelector('.confirm-text').textContent, 'Start this chat again? The conversation so far is lost.');
    box.querySelector(answer ? '.confirm-yes' : '.confirm-no').dispatchEvent(fakeEvent('click'));
    await drain();
  };
  await press(false);
  assert.deepEqual([tile.chatId, tile.chatSession, tile.chatView], ['c1', 'sess-1', oldView]);
  assert.deepEqual(page.calls('chat_close'), []);

  await press(true);
  assert.deepEqual(page.calls('chat_close').map((call) => call.args.id), ['c1']);
  assert.deepEqual(page.calls('chat_create').at(-1).args.resume, null);
  assert.deepEqual([tile.chatId, tile.chatSession], ['c2', null]);
  assert.notEqual(tile.chatView, oldView, 'a fresh transcript');
  assert.deepEqual(page.notes(tile), [], 'a new conversation is not a resumed one');
  assert.equal(page.saved()[0].chatSession, null);
  // The old chat's frames have no tile any more.
  page.emit('chat:frame', { id: 'c1', frame: { kind: 'permission', requestId: 'r1', toolName: 'Bash', toolUseId: 'tu1', input: {} } });
  await drain();
  assert.equal(tile.chatView.state(), 'idle');
});

test('the end of a live chat is noted with its trimmed stderr; the end of one just closed changes nothing', async () => {
  const page = await chatPage({ terminals: [{ kind: 'chat', path: '/w/app' }, { kind: 'chat', path: '/w/app' }] });
  const [live, closing] = [tileOf(page, 'c1'), tileOf(page, 'c2')];
  live.chatView.setBusy(true);
  page.emit('chat:exit', { id: 'c1', exitCode: 3, stderr: '\n  the CLI is too old  \n' });
  await drain();
  assert.deepEqual(page.notes(live), ['This chat session ended.\nthe CLI is too old']);
  assert.deepEqual([live.exited, live.chatView.isBusy()], [true, false]);

  page.module('dashboard/grid.js').closeTile(closing);
  await drain();
  assert.deepEqual(page.calls('chat_close').map((call) => call.args.id), ['c2']);
  const before = page.allCalls.length;
  page.emit('chat:exit', { id: 'c2', exitCode: 0, stderr: null });
  page.emit('chat:frame', { id: 'c2', frame: { kind: 'done' } });
  await drain();
  assert.deepEqual(page.log.error, []);
  assert.equal(page.allCalls.length, before, 'nothing asked of the host');
  assert.deepEqual(page.notes(live), ['This chat session ended.\nthe CLI is too old'], 'no other tile took it');
  assert.equal(page.tiles().length, 1);
});

test('the tile list observes a chat waiting on an ask and one that ended; read and send are refused in fixed words', async () => {
  const page = await chatPage({ terminals: [{ kind: 'chat', path: '/w/app', title: 'asks' }, { kind: 'chat', path: '/w/app' }] });
  page.emit('chat:frame', {
    id: 'c1', frame: { kind: 'permission', requestId: 'r1', toolName: 'Bash', toolUseId: 'tu1', input: { command: 'ls' } },
  });
  page.emit('chat:exit', { id: 'c2', exitCode: 1, stderr: '' });
  await drain();
  const listed = await page.bridge('list', {});
  assert.equal(listed.ok, true, JSON.stringify(listed));
  const [asking, ended] = listed.data.tiles;
  assert.deepEqual(asking, {
    tile: tileOf(page, 'c1').instId, kind: 'chat', workspace: 'Main', activeWorkspace: true, path: '/w/app', title: 'asks',
    status: 'needs-you', basis: 'observed', busy: false, ended: false, minimized: false,
  });
  assert.deepEqual([ended.status, ended.basis, ended.ended], ['exited', 'observed', true]);

  const read = await page.bridge('read', { tile: asking.tile });
  assert.equal(read.error, 'that tile is a chat, not a terminal. There is no screen to read back off it.');
  const sent = await page.bridge('send', { tile: asking.tile, text: 'hi' });
  assert.equal(sent.error, 'that tile is a chat, not a terminal. It has no shell to type into — the human types into it.');
  assert.deepEqual(page.calls('chat_send'), [], 'nothing reaches the agent');
});

test('the menu offers Stop only while a turn runs, and names the accounts the host reported on the chip', async () => {
  const page = await chatPage({});
  page.host.accounts = [
    { cli: 'claude', id: 'claude:work', name: 'work', isDefault: false, source: 'project' },
    { cli: 'codex', id: 'default', name: 'Default', isDefault: true, source: 'fallback' },
  ];
  const tile = await page.chats.openChat({ path: '/w/app', name: 'app' }, {});
  await drain();
  assert.deepEqual([tile.accountEl.hidden, tile.accountEl.textContent], [false, 'work']);
  const open = async () => {
    await page.module('dashboard/tile-menu.js').showTileMenu(fakeEvent('contextmenu', { clientX: 10, clientY: 10 }), tile);
    await drain();
    return menus(page).at(-1);
  };
  let menu = await open();
  assert.deepEqual(menuLines(menu), ['# app', 'Rename this tile…', '—', 'Start this chat again', 'Stop the current turn',
    'Project [app]', '—', 'Minimize to the bar below', 'Close chat']);
  assert.ok(rowOf(menu, 'Stop the current turn').classList.contains('disabled'));

  tile.chatView.setBusy(true);
  tile.title = 'mine';
  menu = await open();
  assert.deepEqual(menuLines(menu).slice(1, 3), ['Rename this tile…', 'Reset name to app']);
  assert.ok(!rowOf(menu, 'Stop the current turn').classList.contains('disabled'));
  rowOf(menu, 'Stop the current turn').dispatchEvent(fakeEvent('mousedown', { button: 0 }));
  await drain();
  assert.deepEqual(page.calls('chat_interrupt').map((call) => call.args.id), ['c1']);
  const listed = await page.bridge('list', {});
  assert.deepEqual(listed.data.tiles[0].accounts, [
    { cli: 'claude', account: 'claude:work', name: 'work', from: 'project' },
    { cli: 'codex', account: 'default', name: 'Default', from: 'fallback' },
  ]);
});

test('failures land in the transcript: a chat that cannot start ignores sends, a lost answer and a failed stop are told', async () => {
  const page = await chatPage({
    answers: {
      chat_permit: () => { throw 'no pending ask r9'; },
      chat_interrupt: () => { throw 'this chat has ended'; },
      chat_send: () => { throw 'this chat has ended'; },
    },
  });
  page.host.failCreate = 'no `claude` found — looked for claude in 3 PATH entries';
  const dead = await page.chats.openChat(null, {});
  await drain();
  assert.deepEqual(page.notes(dead), ['no `claude` found — looked for claude in 3 PATH entries']);
  assert.equal(dead.chatId, null);
  dead.chatView.setBusy(true);
  await page.chats.sendChat(dead, 'hello', []);
  assert.deepEqual([page.calls('chat_send'), dead.chatView.isBusy()], [[], false]);

  page.host.failCreate = null;
  const tile = await page.chats.openChat(null, {});
  await drain();
  tile.chatView.setBusy(true);
  await page.chats.sendChat(tile, 'hello', undefined);
  assert.deepEqual(page.calls('chat_send').map((call) => call.args), [{ id: 'c1', text: 'hello', images: [] }]);
  assert.equal(tile.chatView.isBusy(), false);
  page.emit('chat:frame', { id: 'c1', frame: { kind: 'permission', requestId: 'r9', toolName: 'Bash', toolUseId: 'tu9', input: {} } });
  await drain();
  tile.host.querySelectorAll('button').find((node) => node.textContent === 'Allow').dispatchEvent(fakeEvent('click'));
  await page.chats.stopChat(tile);
  await drain();
  assert.deepEqual(page.calls('chat_permit').map((call) => call.args),
    [{ id: 'c1', requestId: 'r9', decision: 'allow', suggestion: null, message: null }]);
  assert.deepEqual(page.notes(tile), ['this chat has ended', 'That answer did not reach the session: no pending ask r9',
    'Could not stop that turn: this chat has ended']);
});

test('an agent that ends before its chat_create answer arrives still leaves its note on the tile', async () => {
  let answer;
  const page = await chatPage({ answers: { chat_create: () => new Promise((resolve) => { answer = resolve; }) } });
  const opening = page.chats.openChat({ path: '/w/app', name: 'app' }, {});
  await drain();
  page.emit('chat:frame', { id: 'c7', frame: { kind: 'ready', sessionId: 'sess-7' } });
  page.emit('chat:exit', { id: 'c7', exitCode: 3, stderr: 'wrapper says no' });
  page.emit('chat:exit', { id: 'c6', exitCode: 0, stderr: null });
  answer({ id: 'c7', accounts: [] });
  const tile = await opening;
  assert.deepEqual(page.notes(tile), ['This chat session ended.\nwrapper says no']);
  assert.deepEqual([tile.exited, tile.chatSession], [true, 'sess-7']);
});
