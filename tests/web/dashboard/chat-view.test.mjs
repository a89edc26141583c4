// The chat transcript view on the page's element tree: frames drawn into bubbles and cards, the
// permission ask and its one answer, the composer's keys and buttons, the status line, and agent
// text that tries to be markup.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fakeDom, fakeEvent, recordingConsole, runPage, settle } from '../page-host.mjs';

const openView = async ({ md, console: pageConsole } = {}) => {
  const { document } = fakeDom(['host']);
  const globals = md ? { CorvantaMd: md } : {};
  const page = await runPage(['dashboard/chat-view.js'], { document, globals, console: pageConsole });
  const calls = [];
  // Kept as JSON: the page's arrays belong to its own realm.
  const record = (name) => (...args) => calls.push(JSON.parse(JSON.stringify([name, ...args])));
  const host = document.getElementById('host');
  const view = page.module('dashboard/chat-view.js').CorvantaChat.createChatView(host, {
    onSend: record('send'), onStop: record('stop'), onPermit: record('permit'), onReady: record('ready'),
  });
  const all = (cls) => view.root.querySelectorAll(`.${cls}`);
  const one = (cls) => view.root.querySelector(`.${cls}`);
  const tags = () => {
    const found = [];
    const walk = (node) => { for (const child of node.children) { found.push(child.tagName); walk(child); } };
    walk(view.root);
    return found;
  };
  const key = (extra) => {
    const event = fakeEvent('keydown', { key: 'Enter', shiftKey: false, ...extra });
    one('chat-input').dispatchEvent(event);
    return event;
  };
  return { document, page, view, calls, all, one, tags, key };
};

const bash = (id, command) => ({ id, name: 'Bash', input: { command } });
const ask = (extra = {}) => ({
  kind: 'permission', requestId: 'r1', toolUseId: 'tu1', toolName: 'Bash', displayName: '', summary: '', input: { command: 'ls' },
  blockedPath: null, choices: [{ label: 'Always allow ls', payload: { rule: 'ls' } }], ...extra,
});

test('streamed text paints one bubble and the settled message replaces it; a blank message with a tool leaves only the card', async () => {
  const v = await openView();
  v.view.frame({ kind: 'delta', text: 'Hel' });
  v.view.frame({ kind: 'delta', text: 'lo' });
  assert.equal(v.one('chat-bubble').textContent, 'Hello');
  v.view.frame({ kind: 'assistant', text: 'Hello', tools: [] });
  assert.deepEqual(v.all('chat-bubble').map((b) => b.textContent), ['Hello']);

  v.view.frame({ kind: 'delta', text: '\n  ' });
  v.view.frame({ kind: 'toolDelta', partialJson: '{"comm' });
  v.view.frame({ kind: 'toolDelta', partialJson: 'and"' });
  assert.deepEqual(v.all('pending').map((c) => c.textContent), ['preparing a tool call…'], 'one pending card, no arguments shown');
  v.view.frame({ kind: 'assistant', text: ' ', tools: [bash('tu1', 'ls -la')] });
  assert.equal(v.all('chat-bubble').length, 1, 'the blank bubble is gone');
  assert.equal(v.all('pending').length, 0);
  assert.deepEqual(v.all('chat-card-head').map((c) => c.textContent), ['›_Bashls -larunning']);

  // A repeat of the same tool id draws nothing more; the next turn opens a fresh bubble.
  v.view.frame({ kind: 'assistant', text: '', tools: [bash('tu1', 'ls -la')] });
  v.view.frame({ kind: 'delta', text: 'Next' });
  v.view.frame({ kind: 'assistant', text: 'Next', tools: [] });
  assert.equal(v.all('chat-card').length, 1);
  assert.deepEqual(v.all('chat-bubble').map((b) => b.textContent), ['Hello', 'Next']);

  const drawn = v.tags().length;
  for (const junk of [null, 'delta', 42, {}, { kind: 7 }, { kind: 'ignored' }, { kind: 'toolResult', toolUseId: 'nobody', content: 'x' }]) v.view.frame(junk);
  assert.equal(v.tags().length, drawn, 'frames without a known kind, and results for no card, draw nothing');
});

test('card headlines, icons and names come from the tool call', async () => {
  const v = await openView();
  const long = 'x'.repeat(100);
  const cases = [
    [{ name: 'Read', input: { file_path: 'C:\\src\\main.rs' } }, '¶', 'Read', 'main.rs'],
    [{ name: 'Edit', input: { path: '/w/app/lib/', notebook_path: '', command: 'no' } }, '✎', 'Edit', 'lib'],
    [{ name: 'Bash', input: { command: long } }, '›_', 'Bash', `${'x'.repeat(79)}…`],
    [{ name: 'Bash', input: { command: 'y'.repeat(80) } }, '›_', 'Bash', 'y'.repeat(80)],
    [{ name: 'Grep', input: { pattern: '   ', query: '  first line  \nsecond' } }, '⌕', 'Grep', 'first line'],
    [{ name: 'Task', input: { description: 7, prompt: 'do 😀 it' } }, '⚙', 'Task', 'do 😀 it'],
    [{ name: 'mcp__x__y', input: 'plain' }, '⚙', 'mcp__x__y', ''],
    [{ name: 'constructor', input: null }, '⚙', 'constructor', ''],
    [{ input: { url: 'https://a.example/p' } }, '⚙', 'Tool', 'https://a.example/p'],
  ];
  v.view.frame({ kind: 'assistant', text: '', tools: cases.map(([tool], at) => ({ id: `t${at}`, ...tool })) });
  const heads = v.all('chat-card').map((card) => ['chat-card-icon', 'chat-card-name', 'chat-card-headline']
    .map((cls) => card.querySelector(`.${cls}`).textContent));
  assert.deepEqual(heads, cases.map(([, ...want]) => want));

  // The body: strings as they are, other inputs as indented JSON, nothing for null; the head opens it.
  const [read, , , , , , plain, none] = v.all('chat-card');
  assert.equal(read.querySelector('.chat-card-input').textContent, '{\n  "file_path": "C:\\\\src\\\\main.rs"\n}');
  assert.equal(plain.querySelector('.chat-card-input').textContent, 'plain');
  assert.equal(none.querySelector('.chat-card-input'), null);
  const body = read.querySelector('.chat-card-body');
  assert.equal(body.hidden, true);
  read.querySelector('.chat-card-head').click();
  assert.deepEqual([body.hidden, read.classList.contains('open')], [false, true]);
  read.querySelector('.chat-card-head').click();
  assert.deepEqual([body.hidden, read.classList.contains('open')], [true, false]);
});

test('a result settles its card, a long one is cut at 4000 characters with the count of the rest', async () => {
  const v = await openView();
  v.view.frame({ kind: 'assistant', text: '', tools: [bash('a', 'ls'), bash('b', 'cat big'), bash('c', 'false')] });
  const [a, b, c] = v.all('chat-card');
  const result = (card) => card.querySelector('.chat-card-result');
  const stateOf = (card) => card.querySelector('.chat-card-state').textContent;
  assert.equal(result(a).hidden, true);

  v.view.frame({ kind: 'toolResult', toolUseId: 'a', isError: false });
  assert.deepEqual([result(a).hidden, result(a).textContent, stateOf(a)], [false, '', 'done']);

  v.view.frame({ kind: 'toolResult', toolUseId: 'b', content: 'y'.repeat(4000) + 'z'.repeat(500), isError: false });
  assert.equal(result(b).textContent, `${'y'.repeat(4000)}\n…500 more characters`);
  v.view.frame({ kind: 'toolResult', toolUseId: 'b', content: 'é'.repeat(4000), isError: false });
  assert.equal(result(b).textContent, 'é'.repeat(4000), 'exactly 4000 is shown whole');
  v.view.frame({ kind: 'toolResult', toolUseId: 'b', content: '😀'.repeat(4001), isError: false });
  assert.equal(result(b).textContent, `${'😀'.repeat(4000)}\n…1 more characters`, 'characters, not halves of pairs');

  v.view.frame({ kind: 'toolResult', toolUseId: 'c', content: 'exit 1', isError: true });
  assert.deepEqual([c.classList.contains('failed'), stateOf(c), result(c).textContent], [true, 'failed', 'exit 1']);
});

test('a permission ask: drawn on its card or a new one, one press answers it once and takes every button away', async () => {
  const v = await openView();
  v.view.frame(ask({ summary: 'Run ls in /w' }));
  const card = v.one('chat-card');
  assert.ok(card, 'no card before the ask: one is drawn from it');
  assert.equal(card.querySelector('.chat-card-headline').textContent, 'Run ls in /w');
  assert.equal(card.querySelector('.chat-card-state').textContent, 'needs you');
  assert.equal(v.one('chat-ask-line').textContent, 'Bash wants to run');
  assert.deepEqual(card.querySelectorAll('button').slice(1).map((b) => b.textContent), ['Allow', 'Deny', 'Always allow ls']);
  assert.ok(card.classList.contains('asking'));
  assert.equal(v.document.activeElement, v.one('chat-allow'), 'nothing was being typed: Allow takes the focus');
  assert.equal(v.view.state(), 'needs-you');

  // The tool call that follows the ask finds its card and draws no second one.
  v.view.frame({ kind: 'assistant', text: '', tools: [bash('tu1', 'ls')] });
  assert.equal(v.all('chat-card').length, 1);

  v.one('chat-deny').click();
  v.one('chat-card-head').click();
  assert.equal(card.querySelectorAll('.chat-ask').length, 0);
  assert.equal(card.querySelectorAll('button').length, 1, 'only the head is left');
  assert.deepEqual(v.calls, [['permit', 'r1', 'deny', null]]);
  assert.equal(card.querySelector('.chat-card-state').textContent, 'refused');
  assert.ok(!card.classList.contains('asking'));
  assert.equal(v.view.state(), 'idle');
  v.view.frame({ kind: 'toolResult', toolUseId: 'tu1', content: 'denied', isError: true });
  assert.equal(card.querySelector('.chat-card-state').textContent, 'failed');

  // Two asks on one card: each keeps its own box; an always answer carries its payload.
  v.view.frame({ kind: 'assistant', text: '', tools: [{ id: 'tu2', name: 'Edit', input: { file_path: '/w/a.txt' } }] });
  v.view.frame(ask({ requestId: 'r2', toolUseId: 'tu2', toolName: 'Edit', displayName: 'Edit file', blockedPath: '/w/a.txt', choices: [] }));
  v.view.frame(ask({ requestId: 'r3', toolUseId: 'tu2', toolName: 'Edit', displayName: '' }));
  const edit = v.all('chat-card')[1];
  assert.equal(edit.querySelector('.chat-card-headline').textContent, 'a.txt', 'no summary keeps the drawn headline');
  assert.deepEqual(edit.querySelectorAll('.chat-ask').map((box) => box.textContent),
    ['Edit file wants to run/w/a.txtAllowDeny', 'Edit wants to runAllowDenyAlways allow ls']);
  edit.querySelectorAll('.chat-choice')[0].click();
  assert.ok(edit.classList.contains('asking'), 'the other ask is still open');
  assert.equal(v.view.state(), 'needs-you');
  edit.querySelector('.chat-allow').click();
  assert.deepEqual(v.calls.slice(1), [['permit', 'r3', 'always', { rule: 'ls' }], ['permit', 'r2', 'allow', null]]);
  assert.equal(edit.querySelector('.chat-card-state').textContent, 'running');
  assert.ok(!edit.classList.contains('asking'));
  assert.equal(v.view.state(), 'idle');

  // An ask with no tool-use id still gets a card and its buttons, named by default.
  v.view.frame(ask({ requestId: 'r4', toolUseId: null, toolName: '', choices: [] }));
  assert.equal(v.all('chat-ask-line').at(-1).textContent, 'This tool wants to run');
  v.all('chat-allow').at(-1).click();
  v.all('chat-card').at(-1).querySelectorAll('button').forEach((b) => b.click());
  assert.deepEqual(v.calls.at(-1), ['permit', 'r4', 'allow', null]);
  assert.equal(v.calls.length, 4);
});

test('an ask never takes the focus from a message being typed, here or in another box of the page', async () => {
  const v = await openView();
  const input = v.one('chat-input');
  input.focus();
  input.value = 'please do not';
  v.view.frame(ask());
  assert.equal(v.document.activeElement, input);
  v.key();
  assert.deepEqual(v.calls, [['send', 'please do not', []]], 'Enter sent the message and answered nothing');
  assert.ok(v.one('chat-ask'), 'the ask is still open');

  const elsewhere = v.document.createElement('textarea');
  v.document.body.append(elsewhere);
  elsewhere.focus();
  v.view.frame(ask({ requestId: 'r2', toolUseId: 'tu2' }));
  assert.equal(v.document.activeElement, elsewhere);

  // Answering from the keyboard hands the focus back to the composer.
  input.value = '';
  input.focus();
  v.view.frame(ask({ requestId: 'r3', toolUseId: 'tu3' }));
  const allow = v.all('chat-allow').at(-1);
  assert.equal(v.document.activeElement, allow);
  allow.click();
  assert.equal(v.document.activeElement, input);
});

test('the composer: Enter sends trimmed text, Shift+Enter and a running turn do not; the button stops a turn', async () => {
  const v = await openView();
  const input = v.one('chat-input');
  const send = v.one('chat-send');
  assert.equal(input.placeholder, 'Ask about this project…');
  input.value = '   ';
  assert.equal(v.key().defaultPrevented, true);
  assert.deepEqual([v.calls, v.all('chat-bubble').length, v.view.state()], [[], 0, 'idle'], 'blank text sends nothing');

  input.value = 'line one';
  assert.equal(v.key({ shiftKey: true }).defaultPrevented, false, 'Shift+Enter is left to the box');
  assert.equal(v.key({ isComposing: true }).defaultPrevented, false, 'an input method owns Enter while composing');
  assert.deepEqual(v.calls, []);

  input.value = '  hi there \n';
  v.view.frame({ kind: 'delta', text: 'left open' });
  v.key();
  assert.deepEqual(v.calls, [['send', 'hi there', []]]);
  assert.equal(input.value, '');
  assert.deepEqual(v.all('chat-bubble').map((b) => [b.className, b.textContent]),
    [['chat-bubble model', 'left open'], ['chat-bubble user', 'hi there']]);
  assert.deepEqual([v.view.isBusy(), v.view.state(), send.textContent, send.classList.contains('stopping'), v.view.root.classList.contains('busy')],
    [true, 'working', 'Stop', true, true]);
  v.view.frame({ kind: 'delta', text: 'new' });
  assert.equal(v.all('chat-bubble').at(-1).textContent, 'new', 'sending closed the open bubble');

  input.value = 'second';
  v.key();
  assert.equal(input.value, 'second', 'Enter during a turn keeps the box');
  assert.equal(v.calls.length, 1);
  send.click();
  assert.deepEqual(v.calls.at(-1), ['stop']);

  v.view.frame({ kind: 'done', cost: null, stopReason: 'end_turn', isError: false });
  assert.deepEqual([v.view.isBusy(), v.view.state(), send.textContent, v.view.root.classList.contains('busy')], [false, 'done', 'Send', false]);
  send.click();
  assert.deepEqual(v.calls.at(-1), ['send', 'second', []]);

  v.view.frame({ kind: 'ready', sessionId: 's1', tools: [], permissionMode: null });
  assert.deepEqual(v.calls.at(-1), ['ready', 's1']);
});

test('images from a paste and a drop become chips, go with the message as thumbnails, and × takes one off', async () => {
  const v = await openView();
  class FileReader {
    readAsDataURL(file) { this.result = `data:${file.type || 'application/octet-stream'};base64,${file.bytes}`; setImmediate(() => this.onload()); }
  }
  v.page.window.FileReader = FileReader;
  const file = (name, type, bytes) => ({ name, type, bytes });
  const item = (f) => ({ kind: 'file', type: f.type, getAsFile: () => f });

  const paste = (items) => {
    const event = fakeEvent('paste', { clipboardData: { items } });
    v.one('chat-input').dispatchEvent(event);
    return event;
  };
  assert.equal(paste([{ kind: 'string', type: 'text/plain', getAsFile: () => null }]).defaultPrevented, false);
  await settle();
  assert.equal(v.one('chat-attached').hidden, true, 'a text paste adds nothing');

  assert.equal(paste([item(file('shot.png', 'image/png', 'AAAA')), item(file('notes.txt', 'text/plain', 'BBBB'))]).defaultPrevented, true);
  const drop = fakeEvent('drop', { dataTransfer: { types: ['Files'], files: [file('', 'image/jpeg', 'CCCC'), file('a.pdf', 'application/pdf', 'DDDD')] } });
  v.one('chat-list').dispatchEvent(drop);
  assert.equal(drop.stopped, true, 'the grid under the tile does not take the drop too');
  for (let i = 0; i < 4; i += 1) await settle();
  assert.equal(v.one('chat-attached').hidden, false);
  assert.deepEqual(v.all('chat-image').map((chip) => chip.textContent), ['shot.png×', 'image×']);

  paste([item(file('gone.gif', 'image/gif', 'EEEE'))]);
  await settle(); await settle();
  v.all('chat-image-x').at(-1).click();
  assert.deepEqual(v.all('chat-image').map((chip) => chip.textContent), ['shot.png×', 'image×']);

  v.key();
  assert.deepEqual(v.calls, [['send', '', [
    { name: 'shot.png', mediaType: 'image/png', base64: 'AAAA' },
    { name: '', mediaType: 'image/jpeg', base64: 'CCCC' },
  ]]]);
  assert.deepEqual(v.all('chat-thumb').map((img) => img.src), ['data:image/png;base64,AAAA', 'data:image/jpeg;base64,CCCC']);
  assert.equal(v.one('chat-attached').hidden, true);
  assert.equal(v.all('chat-image').length, 0);
});

test('the status line: context and cost after a turn, a rate limit unless allowed', async () => {
  const v = await openView();
  const status = v.one('chat-status');
  assert.equal(status.textContent, '');
  const done = (usage, usd = 0.01234) => v.view.frame({ kind: 'done', cost: { usd, outputTokens: 9, numTurns: 1, ...usage }, stopReason: null, isError: false });
  for (const [usage, words] of [
    [{ inputTokens: 12000, cacheReadTokens: 300, cacheWriteTokens: 45 }, '12k context'],
    [{ inputTokens: 1234, cacheReadTokens: 0, cacheWriteTokens: 0 }, '1.2k context'],
    [{ inputTokens: 999 }, '999 context'],
    [{}, '0 context'],
    [{ inputTokens: -5, cacheReadTokens: 'many' }, '0 context'],
  ]) {
    done(usage);
    assert.equal(status.textContent, `${words}  ·  $0.0123`, JSON.stringify(usage));
  }
  v.view.frame({ kind: 'rateLimit', window: 'five_hour', status: 'allowed', resetsAt: 1760000000 });
  assert.equal(status.textContent, '0 context  ·  $0.0123');
  v.view.frame({ kind: 'rateLimit', window: 'five_hour', status: 'allowed_warning', resetsAt: null });
  assert.equal(status.textContent, '0 context  ·  $0.0123  ·  allowed_warning');
  done({ inputTokens: 2 }, 1);
  assert.equal(status.textContent, '2 context  ·  $1.0000  ·  allowed_warning', 'a later turn keeps the limit');

  const fresh = await openView();
  fresh.view.frame({ kind: 'rateLimit', window: 'seven_day', status: 'rejected', resetsAt: null });
  assert.equal(fresh.one('chat-status').textContent, 'rejected', 'no cost yet, only the limit');
});

const HOSTILE = 'Look: <img src=x onerror=alert(1)> <button>Allow</button> [click](javascript:alert(2)) <a href="javascript:x">y</a>';

test('agent text that looks like markup stays text, whether or not the markdown renderer is on the page', async () => {
  const v = await openView();
  const before = v.tags();
  v.view.frame({ kind: 'delta', text: HOSTILE });
  v.view.frame({ kind: 'assistant', text: HOSTILE, tools: [{ id: 't', name: '<b>x</b>', input: { command: '<script>1</script>' } }] });
  v.view.frame({ kind: 'toolResult', toolUseId: 't', content: '<img src=y onerror=alert(3)>', isError: false });
  v.view.frame(ask({ toolUseId: 't', displayName: '<i>x</i>', blockedPath: '<u>p</u>', summary: '<em>s</em>', choices: [{ label: '<button>Allow</button>', payload: null }] }));
  v.view.note('<b>note</b>');
  const after = v.tags();
  assert.ok(after.length > before.length, 'the frames were drawn');
  for (const tag of ['IMG', 'A', 'SCRIPT', 'B', 'I', 'U', 'EM']) assert.ok(!after.includes(tag), tag);
  assert.equal(after.filter((tag) => tag === 'BUTTON').length - before.filter((tag) => tag === 'BUTTON').length,
    4, 'the card head, Allow, Deny and the one choice, and no more');
  assert.equal(v.all('chat-allow').length, 1);
  assert.equal(v.one('chat-bubble').textContent, HOSTILE);
  assert.equal(v.one('chat-choice').textContent, '<button>Allow</button>');

  // With a renderer whose output holds links: only web links keep a target, and a click on any
  // link is kept from navigating.
  const { document } = fakeDom([]);
  const md = {
    splitBlocks: (text) => text.split('\n\n'),
    renderBlock: (block) => {
      const p = document.createElement('p');
      for (const [, label, href] of block.matchAll(/\[([^\]]*)\]\(([^)]*)\)/g)) {
        const a = document.createElement('a');
        a.setAttribute('href', href);
        a.textContent = label;
        p.append(a);
      }
      return block.trim() ? p : null;
    },
  };
  const withMd = await openView({ md });
  withMd.view.frame({ kind: 'assistant', text: '[a](javascript:alert(1))\n\n\n\n[b]( JavaScript:x)\n\n[c](https://example.com/)', tools: [] });
  const links = withMd.view.root.querySelectorAll('a');
  assert.deepEqual(links.map((a) => a.getAttribute('href')), [null, null, 'https://example.com/']);
  assert.ok(withMd.one('chat-bubble').classList.contains('md'));
  const click = fakeEvent('click', { target: links[2] });
  links[2].dispatchEvent(click);
  assert.equal(click.defaultPrevented, true);
});

test('a renderer that throws is logged and the text shown plain', async () => {
  const recorded = recordingConsole();
  const v = await openView({
    console: recorded.console,
    md: { splitBlocks: () => ['x'], renderBlock: () => { throw new Error('bad fence'); } },
  });
  v.view.frame({ kind: 'assistant', text: '```\nhalf', tools: [] });
  assert.equal(v.one('chat-bubble').textContent, '```\nhalf');
  assert.ok(!v.one('chat-bubble').classList.contains('md'));
  assert.deepEqual(recorded.lines.error.map((line) => line[0]), ['corvanta: chat markdown failed']);
});

test('notes, following the bottom, and destroy', async () => {
  const v = await openView();
  const list = v.one('chat-list');
  // The element tree has no layout: give the list a height and a scroll position to judge by.
  let scrollHeight = 1000;
  Object.defineProperty(list, 'scrollHeight', { get: () => scrollHeight });
  Object.defineProperty(list, 'clientHeight', { get: () => 200 });
  list.scrollTop = 770;
  v.view.frame({ kind: 'delta', text: 'a' });
  assert.equal(list.scrollTop, 1000, 'within 40 pixels of the bottom: follows');
  list.scrollTop = 700;
  scrollHeight = 1200;
  v.view.frame({ kind: 'delta', text: 'b' });
  assert.equal(list.scrollTop, 700, 'scrolled up to read: stays');
  v.view.frame(ask());
  assert.equal(list.scrollTop, 1200, 'an ask always comes into view');
  list.scrollTop = 0;
  v.view.note('This chat session ended.', 'bad');
  assert.equal(list.scrollTop, 1200);
  assert.equal(v.all('chat-note').at(-1).className, 'chat-note bad');

  const host = v.view.root.parentNode;
  v.view.destroy();
  assert.equal(host.children.length, 0);
  v.view.frame({ kind: 'delta', text: 'late' });
  assert.equal(v.view.root.querySelectorAll('.chat-bubble').length, 1);
});
