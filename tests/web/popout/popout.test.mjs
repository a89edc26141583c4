// The popped-out terminal window's page against a recording host: its start, its names, the pin
// and fade buttons, its own font size, dropped files and restarting its shell.
import test from 'node:test';
import assert from 'node:assert/strict';
import { entryOf, fakeDom, fakeEvent, fakeHost, fakeTerminalLibrary, runPage, settle } from '../page-host.mjs';

const IDS = ['tile', 'chip', 'title', 'name', 'sub', 'clearBtn', 'restartBtn', 'pinBtn', 'fadeBtn', 'dockBtn', 'closeBtn', 'host',
  'exitMsg', 'exitRestart'];

const INFO = { token: 'popout-3', instId: 'inst4', sessionId: 't7', name: 'app', index: 1, customTitle: '', group: 'tools',
  projectPath: '/w/app', cwd: '/w/app-feat', type: 'node', account: null, fontSize: 13, pinned: false, opacity: 1 };

// answers: command → value or function(args); `info` is what popout_info answers.
async function popout({ info = INFO, settings = {}, answers = {} } = {}) {
  let next = 20;
  const fake = fakeHost({
    label: 'popout-3',
    answer: (name, args) => {
      if (Object.prototype.hasOwnProperty.call(answers, name)) {
        const entry = answers[name];
        return typeof entry === 'function' ? entry(args) : entry;
      }
      if (name === 'popout_info') return info === null ? null : { ...info };
      if (name === 'settings_get') return settings;
      if (name === 'term_attach') return { id: args.id, backlog: '', exited: false, exitCode: null, cols: 80, rows: 24 };
      if (name === 'term_create') return { id: `t${++next}`, backend: 'pty', cwd: args.projectPath, accounts: [] };
      if (name === 'popout_opacity') return args.level;
      if (name === 'popout_pin') return args.on;
      if (name === 'customize_state') return { terminal: {} };
      return null;
    },
  });
  const dom = fakeDom([...IDS, 'outside']);
  // The tile holds everything but the element beside it.
  for (const id of IDS.slice(1)) dom.byId('tile').append(dom.byId(id));
  const xterm = fakeTerminalLibrary();
  const { module } = await runPage([entryOf('popout.html')], { host: fake.host, document: dom.document, globals: xterm.globals });
  for (let i = 0; i < 200 && dom.document.documentElement.dataset.ready !== 'true'; i++) await settle();
  const calls = (name) => fake.calls.filter((call) => call.name === name);
  return { ...fake, ...dom, calls, term: () => xterm.made[0], state: () => module('popout/popout.js').popoutState() };
}

const drain = async () => { for (let i = 0; i < 10; i++) await settle(); };

test('a popout whose window the host no longer knows says so and does nothing else', async () => {
  const page = await popout({ info: null });
  const error = page.document.body.children.find((node) => node.classList.contains('pop-error'));
  assert.equal(error.textContent, 'This terminal is no longer available.');
  assert.deepEqual(page.calls('popout_info').map((call) => call.args), [{ token: 'popout-3' }]);
  assert.deepEqual(page.calls('term_attach'), []);
  assert.equal(page.term(), undefined);
});

test('the header names the tile as the grid does, and a custom title moves the label to the subline', async () => {
  const cases = [
    [{ index: 2 }, 'app  #2', 'tools', 'app  #2 — Corvanta'],
    [{ index: 1, group: '' }, 'app', '/w/app', 'app — Corvanta'],
    [{ index: 2, customTitle: 'builds' }, 'builds', 'app  #2', 'builds — Corvanta'],
  ];
  for (const [extra, name, sub, title] of cases) {
    const page = await popout({ info: { ...INFO, ...extra } });
    assert.deepEqual([page.byId('name').textContent, page.byId('sub').textContent, page.document.title], [name, sub, title], name);
    assert.equal(page.byId('sub').title, '/w/app');
  }

  const page = await popout({ info: { ...INFO, index: 2 } });
  assert.equal(page.byId('name').title, '/w/app\n\nDouble-click to rename');
  page.emit('popout:renamed', { token: 'popout-9', instId: 'inst1', title: 'not mine' });
  assert.equal(page.byId('name').textContent, 'app  #2');
  page.emit('popout:renamed', { token: 'popout-3', instId: 'inst4', title: 'deploy' });
  assert.deepEqual([page.byId('name').textContent, page.byId('sub').textContent], ['deploy', 'app  #2']);
  assert.equal(page.byId('name').title, 'app  #2  ·  /w/app\n\nDouble-click to rename');

  // Renaming asks the host and waits for its word before anything changes.
  page.byId('title').dispatchEvent(fakeEvent('dblclick'));
  const field = page.byId('tile').querySelector('input');
  assert.deepEqual([field.value, field.placeholder, field.classList.contains('tile-rename')], ['deploy', 'app  #2', true]);
  field.value = '  ship it ';
  field.dispatchEvent(fakeEvent('keydown', { key: 'Enter' }));
  await drain();
  assert.deepEqual(page.calls('popout_rename').map((call) => call.args), [{ token: 'popout-3', title: 'ship it' }]);
  assert.equal(page.byId('name').textContent, 'deploy');
});

test('the history is replayed at its own size before the view is fitted, and output that overtakes it waits', async () => {
  let answer;
  const page = await popout({
    answers: { term_attach: () => new Promise((resolve) => { answer = resolve; }) },
  });
  assert.deepEqual(page.calls('term_attach').map((call) => call.args), [{ id: 't7' }], 'no size: the history keeps its own');
  page.emit('term:data', { id: 't7', data: 'after ' });
  page.emit('term:data', { id: 't9', data: 'someone else' });
  answer({ id: 't7', backlog: 'before ', exited: false, exitCode: null, cols: 120, rows: 40 });
  await drain();
  const term = page.term();
  assert.equal(term.written, 'before after ');
  assert.deepEqual(term.resizes, [[120, 40]]);
  assert.equal(term.scrolledDown, 1);
  assert.deepEqual(page.calls('term_resize').map((call) => call.args), [{ id: 't7', cols: 120, rows: 40 }], 'fitted after the replay');
  assert.deepEqual(page.calls('term_ack').map((call) => call.args), [{ id: 't9', count: 12 }], 'output for another session is not waited for');
  assert.equal(page.state().ready, true);
  term.paste('ls\r');
  assert.deepEqual(page.calls('term_input').map((call) => call.args), [{ id: 't7', data: 'ls\r' }]);

  for (const [attached, note] of [[null, 'process exited'], [{ id: 't7', backlog: 'bye', exited: true, exitCode: 3 }, 'process exited (3)']]) {
    const ended = await popout({ answers: { term_attach: attached } });
    assert.equal(ended.byId('tile').classList.contains('exited'), true);
    assert.equal(ended.byId('exitMsg').textContent, note);
    ended.term().paste('x');
    assert.deepEqual(ended.calls('term_input'), [], 'an ended shell takes no input');
  }
});

test('the fade button: the wheel steps by 0.05 within 0.2 and 1 from the level the host applied', async () => {
  const page = await popout({ answers: { popout_opacity: ({ level }) => Math.max(0.3, level) } });
  const fade = page.byId('fadeBtn');
  const turn = async (deltaY) => {
    const event = fakeEvent('wheel', { deltaY });
    fade.dispatchEvent(event);
    await drain();
    assert.equal(event.defaultPrevented, true, 'the page does not scroll');
    return page.calls('popout_opacity').at(-1).args.level;
  };
  assert.equal(await turn(-100), 1, 'up from solid stays solid');
  assert.equal(fade.classList.contains('active'), false);
  const levels = [];
  for (let i = 0; i < 16; i++) levels.push(await turn(100));
  assert.deepEqual(levels.slice(0, 3), [0.95, 0.9, 0.85]);
  assert.deepEqual(levels.slice(-2), [0.25, 0.25], 'each step starts from the level the host answered');
  assert.equal(page.state().opacity, 0.3);
  assert.equal(fade.title, 'Faded to 30% — click to make it solid again\nScroll here to adjust this window only');
  assert.deepEqual([fade.classList.contains('active'), fade.getAttribute('aria-pressed')], [true, 'true']);

  const floor = await popout();
  for (let i = 0; i < 20; i++) floor.byId('fadeBtn').dispatchEvent(fakeEvent('wheel', { deltaY: 1 }));
  await drain();
  assert.equal(floor.calls('popout_opacity').at(-1).args.level, 0.2);
});

test('a click fades to the level the settings hold now, and the next one makes the window solid', async () => {
  const settings = { opacity: 0.8 };
  const page = await popout({ settings });
  const fade = page.byId('fadeBtn');
  assert.equal(fade.title, 'See through this window — click to fade it to 80%\nScroll here to adjust this window only');
  settings.opacity = 0.6;
  fade.click();
  await drain();
  fade.click();
  await drain();
  assert.deepEqual(page.calls('popout_opacity').map((call) => call.args.level), [0.6, 1]);
  assert.equal(fade.title, 'See through this window — click to fade it to 60%\nScroll here to adjust this window only');

  // The host's own word on this window's level wins, whoever changed it.
  page.emit('popout:opacity', { opacity: 0.45 });
  assert.equal(fade.title.split('\n')[0], 'Faded to 45% — click to make it solid again');

  const pin = page.byId('pinBtn');
  assert.equal(pin.title, 'Keep this terminal on top of other windows');
  pin.click();
  await drain();
  assert.deepEqual(page.calls('popout_pin').map((call) => call.args), [{ on: true }]);
  assert.deepEqual([pin.title, pin.getAttribute('aria-pressed')], ['Staying on top of other windows — click to let it fall behind', 'true']);
});

test('Ctrl with = - 0 sizes this window\'s font alone, within 8 to 28', async () => {
  const page = await popout({ info: { ...INFO, fontSize: 26 }, settings: { fontSize: 11 } });
  const term = page.term();
  const key = (key, mods = {}) => {
    const event = fakeEvent('keydown', { key, ctrlKey: true, ...mods });
    page.document.dispatchEvent(event);
    return [term.options.fontSize, event.defaultPrevented];
  };
  assert.equal(term.options.fontSize, 26, 'the size the dashboard had');
  assert.deepEqual([key('='), key('+'), key('+')], [[27, true], [28, true], [28, true]]);
  assert.deepEqual([key('0', { shiftKey: true }), key('0', { altKey: true })], [[28, false], [28, false]]);
  assert.deepEqual(key('0'), [13, true]);
  assert.deepEqual([key('-'), key('_')], [[12, true], [11, true]]);
  assert.deepEqual(page.calls('settings_set'), [], 'the dashboard\'s tiles keep theirs');
});

test('files dropped on the terminal are typed as quoted paths with a space, never run; beside it nothing happens', async () => {
  const page = await popout();
  const files = (target) => ({
    target,
    dataTransfer: { types: ['Files'], dropEffect: 'move', getData: (type) => (type === 'text/uri-list' ? 'file:///w/my%20notes.md\r\n# c\r\nfile:///w/a.png' : '') },
  });
  for (const [target, effect] of [[page.byId('outside'), 'none'], [page.byId('host'), 'copy']]) {
    const over = fakeEvent('dragover', files(target));
    page.document.dispatchEvent(over);
    assert.deepEqual([over.defaultPrevented, over.dataTransfer.dropEffect], [true, effect]);
    assert.equal(page.byId('tile').classList.contains('file-over'), effect === 'copy');
  }
  const beside = fakeEvent('drop', files(page.byId('outside')));
  page.document.dispatchEvent(beside);
  assert.equal(beside.defaultPrevented, true, 'the webview never opens the file');
  assert.deepEqual(page.calls('term_input'), []);
  page.document.dispatchEvent(fakeEvent('drop', files(page.byId('host'))));
  assert.deepEqual(page.calls('term_input').map((call) => call.args), [{ id: 't7', data: "'/w/my notes.md' /w/a.png " }]);
  assert.equal(page.byId('tile').classList.contains('file-over'), false);
});

test('a restart ends the shell, starts one in the tile\'s own folder and tells the dashboard which it is', async () => {
  const page = await popout({ info: { ...INFO, account: 'claude:work' } });
  page.emit('term:exit', { id: 't7', exitCode: 0 });
  assert.equal(page.byId('exitMsg').textContent, 'process exited (0)');
  page.byId('exitRestart').click();
  await drain();
  assert.deepEqual(page.calls('term_kill').map((call) => call.args), [{ id: 't7' }]);
  assert.deepEqual(page.calls('term_create').map((call) => call.args),
    [{ projectPath: '/w/app-feat', cols: 80, rows: 24, account: 'claude:work', projectRoot: '/w/app' }]);
  assert.deepEqual(page.calls('popout_session').map((call) => call.args), [{ sessionId: 't21' }]);
  assert.equal(page.byId('tile').classList.contains('exited'), false);
  page.emit('term:data', { id: 't7', data: 'late' });
  page.emit('term:data', { id: 't21', data: 'fresh' });
  page.term().paste('pwd\r');
  assert.equal(page.term().written, 'fresh');
  assert.deepEqual(page.calls('term_input').map((call) => call.args), [{ id: 't21', data: 'pwd\r' }]);

  page.emit('view:ask', { rid: 1, id: 't7', cmd: 'text', args: {} });
  page.emit('view:ask', { rid: 2, id: 't21', cmd: 'text', args: {} });
  assert.deepEqual(page.calls('view_answer').map((call) => [call.args.payload.rid, call.args.payload.data && call.args.payload.data.lines]),
    [[1, null], [2, 0]], 'every ask is answered; only the session shown has text');

  const failing = await popout({ answers: { term_create: () => { throw 'no shell here'; } } });
  failing.byId('restartBtn').click();
  await drain();
  assert.equal(failing.byId('exitMsg').textContent, 'The shell could not start: no shell here');
  assert.equal(failing.state().restarting, false, 'a failed restart can be tried again');
});

test('dock and close ask the host; the window marks itself with its token', async () => {
  const page = await popout();
  page.byId('dockBtn').click();
  page.byId('closeBtn').click();
  await drain();
  assert.deepEqual([page.calls('popout_dock').length, page.calls('popout_kill').length], [1, 1]);
  assert.equal(page.document.documentElement.dataset.popout, 'popout-3');
  assert.deepEqual(page.listens.slice(0, 1), ['customize:changed']);
});
