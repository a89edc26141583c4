// The shared terminal modules: palette and theme, chords, the key bindings, path quoting, dropped
// files, reading a terminal back, menu geometry, and the flow-controlled writer against a terminal
// whose write callbacks the test releases. Rules that need no page are imported as they are.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fakeHost, runPage, settle } from '../page-host.mjs';
import * as keys from '../../../web/shared/keys.js';
import * as elements from '../../../web/shared/elements.js';
import * as clipboard from '../../../web/shared/clipboard.js';
import * as termText from '../../../web/shared/term-text.js';
import * as menus from '../../../web/shared/menus.js';
import * as termView from '../../../web/shared/term-view.js';

const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const same = (actual, expected, message) => assert.deepEqual(plain(actual), expected, message);

// A page with a recording host; customize_state answers `theme` at load.
async function sharedPage({ answer = () => null, clipboard, theme = null } = {}) {
  const fake = fakeHost({
    answer: (name, args) => (name === 'customize_state' ? theme : answer(name, args)),
    clipboard,
  });
  const { window, S } = await sharedModules({ host: fake.host });
  return { ...fake, window, S };
}

// The shared modules as one page loads them; with a host the page API is installed and the theme
// asked for, as a page's entry module does.
const SHARED = ['shared/theme.js', 'shared/keys.js', 'shared/elements.js', 'shared/clipboard.js', 'shared/flow.js',
  'shared/term-view.js'];
async function sharedModules(options) {
  const page = await runPage(['shared/page-api.js', ...SHARED], options);
  const S = Object.assign({}, ...SHARED.map((name) => page.module(name)));
  if (options.host) {
    page.module('shared/page-api.js').installPageApi();
    S.themeReady = S.startTheme();
  }
  return { window: page.window, S };
}

const bare = { ...keys, ...elements, ...clipboard, ...termText, ...menus, ...termView };

// The part of a document the theme touches: the root element's custom properties.
function styledDocument() {
  const properties = new Map();
  return {
    properties,
    documentElement: {
      style: {
        setProperty: (name, value) => properties.set(name, value),
        removeProperty: (name) => properties.delete(name),
      },
    },
  };
}

test('a theme that names only the background leaves every other colour at the shipped value', async () => {
  const document = styledDocument();
  const { S } = await sharedModules({ document });
  const defaults = plain(S.XTERM_DEFAULTS);
  assert.equal(Object.keys(defaults).length, 24);
  assert.equal(defaults.background, '#0b0e13');
  assert.equal(defaults.scrollbarSliderActiveBackground, 'rgba(200, 216, 234, 0.68)');

  S.applyTheme({ theme: { accent: '#ff0000', panel: '#111', blank: '', bad: 7 }, terminal: { red: '#123456', blue: '#654321' } });
  assert.equal(S.XTERM_THEME.red, '#123456');
  assert.equal(document.properties.get('--accent'), '#ff0000');
  assert.equal(document.properties.has('--blank'), false);
  assert.equal(document.properties.has('--bad'), false);

  S.applyTheme({ theme: { panel: '#222' }, terminal: { background: '#000000', green: '' } });
  same(S.XTERM_THEME, { ...defaults, background: '#000000' }, 'the colours of the earlier theme are undone');
  assert.equal(document.properties.has('--accent'), false, 'a property the new theme does not name is removed');
  assert.equal(document.properties.get('--panel'), '#222');
  assert.equal(document.properties.get('--term-bg'), '#000000');

  S.applyTheme(null);
  same(S.XTERM_THEME, defaults);
  assert.equal(document.properties.get('--term-bg'), '#0b0e13');
  assert.equal(document.properties.has('--panel'), false);
});

test('the state asked for at load is applied and published; a failed ask leaves the shipped colours', async () => {
  const themed = await sharedPage({ theme: { terminal: { cursor: '#abcdef' } } });
  same(await themed.S.themeReady, { terminal: { cursor: '#abcdef' } });
  assert.equal(themed.S.XTERM_THEME.cursor, '#abcdef');
  assert.deepEqual(themed.calls.map((call) => call.name), ['customize_state']);
  assert.ok(themed.listens.includes('customize:changed'));
  themed.emit('customize:changed', { terminal: { cursor: '#000001' } });
  assert.equal(themed.S.XTERM_THEME.cursor, '#000001');

  const fake = fakeHost({ answer: () => { throw 'Command customize_state not found'; } });
  const { S } = await sharedModules({ host: fake.host, console: { debug() {}, error() {} } });
  assert.equal(await S.themeReady, null);
  assert.equal(S.XTERM_THEME.cursor, '#4a9eff');
});

const key = (spec) => ({ type: 'keydown', key: '', code: '', ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...spec });

test('chords take letters and digits by position, named keys by their chord names, and need a modifier besides Shift', () => {
  for (const [event, chord] of [
    [key({ code: 'KeyK', key: 'K', ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+K'],
    [key({ code: 'KeyQ', key: 'a', ctrlKey: true }), 'Ctrl+Q'],
    [key({ code: 'Digit1', key: '!', altKey: true, shiftKey: true }), 'Alt+Shift+1'],
    [key({ code: 'F12', key: 'F12', metaKey: true }), 'Super+F12'],
    [key({ code: 'F24', key: 'F24', ctrlKey: true }), 'Ctrl+F24'],
    [key({ code: 'ArrowUp', key: 'ArrowUp', ctrlKey: true, altKey: true, shiftKey: true, metaKey: true }), 'Ctrl+Alt+Shift+Super+Up'],
    [key({ code: 'Space', key: ' ', ctrlKey: true }), 'Ctrl+Space'],
    [key({ code: 'Enter', key: 'Enter', altKey: true }), 'Alt+Return'],
    [key({ code: 'Backspace', key: 'Backspace', ctrlKey: true }), 'Ctrl+Backspace'],
    [key({ code: 'Slash', key: '/', ctrlKey: true }), 'Ctrl+/'],
    [key({ code: 'KeyA', key: 'A', shiftKey: true }), null],
    [key({ code: 'KeyA', key: 'a' }), null],
    [key({ code: 'ControlLeft', key: 'Control', ctrlKey: true }), null],
    [key({ code: 'IntlRo', key: 'ü', ctrlKey: true }), null],
    [key({ code: 'Numpad5', key: '5', ctrlKey: true }), null],
  ]) {
    assert.equal(bare.chordOf(event), chord, JSON.stringify(event));
  }
  same(bare.accelMods(key({ metaKey: true, shiftKey: true, ctrlKey: true })), ['Ctrl', 'Shift', 'Super']);
  assert.equal(bare.accelKey(key({ code: 'Tab', key: 'Tab' })), 'Tab');
});

// A terminal with just what the key handler and the menu look at.
function fakeTerm({ selection = '', screen = 'normal' } = {}) {
  const did = [];
  return {
    did,
    buffer: { active: { type: screen } },
    hasSelection: () => selection !== '',
    getSelection: () => selection,
    clearSelection: () => { selection = ''; did.push('clearSelection'); },
    scrollPages: (n) => did.push(`scrollPages ${n}`),
    scrollToTop: () => did.push('scrollToTop'),
    scrollToBottom: () => did.push('scrollToBottom'),
    paste: (text) => did.push(`paste ${text}`),
  };
}

test('the key bindings write their sequences, scroll, copy and paste, and pass every other key to the terminal', async () => {
  const page = await sharedPage();
  const S = page.S;
  const rows = [
    // event, selection, screen, passed on, input written, what the terminal did
    [key({ key: 'Enter', shiftKey: true }), '', 'normal', false, '\x1b\r', []],
    [key({ key: 'Enter', ctrlKey: true }), '', 'normal', false, '\n', []],
    [key({ key: 'Enter', ctrlKey: true, altKey: true }), '', 'normal', true, null, []],
    [key({ key: 'ArrowLeft', altKey: true }), '', 'normal', false, '\x1bb', []],
    [key({ key: 'ArrowRight', altKey: true }), '', 'normal', false, '\x1bf', []],
    [key({ key: 'ArrowRight', altKey: true, shiftKey: true }), '', 'normal', true, null, []],
    [key({ key: 'Backspace', ctrlKey: true }), '', 'normal', false, '\x17', []],
    [key({ key: 'Delete', ctrlKey: true }), '', 'normal', false, '\x1bd', []],
    [key({ key: 'Delete', ctrlKey: true, shiftKey: true }), '', 'normal', true, null, []],
    [key({ key: 'PageUp', shiftKey: true }), '', 'normal', false, null, ['scrollPages -1']],
    [key({ key: 'PageDown', shiftKey: true }), '', 'normal', false, null, ['scrollPages 1']],
    [key({ key: 'PageUp', shiftKey: true }), '', 'alternate', true, null, []],
    [key({ key: 'Home', ctrlKey: true }), '', 'normal', false, null, ['scrollToTop']],
    [key({ key: 'End', ctrlKey: true }), '', 'normal', false, null, ['scrollToBottom']],
    [key({ key: 'End', ctrlKey: true }), '', 'alternate', true, null, []],
    [key({ key: 'c', code: 'KeyC', ctrlKey: true }), '', 'normal', true, null, []],
    [key({ key: 'c', code: 'KeyC', ctrlKey: true }), 'picked', 'normal', false, null, ['clearSelection']],
    [key({ key: 'C', code: 'KeyC', ctrlKey: true, shiftKey: true }), 'picked', 'normal', false, null, []],
    [key({ key: 'x', code: 'KeyX', ctrlKey: true }), 'picked', 'normal', true, null, []],
  ];
  for (const [event, selection, screen, passed, input, did] of rows) {
    const term = fakeTerm({ selection, screen });
    let prevented = false;
    event.preventDefault = () => { prevented = true; };
    const before = page.calls.length;
    const answer = S.termKeyHandler(event, { id: 't1', term, exited: false });
    const label = `${JSON.stringify(event)} ${selection} ${screen}`;
    assert.equal(answer, passed, label);
    assert.equal(prevented, !passed, label);
    const written = page.calls.slice(before).filter((call) => call.name === 'term_input');
    same(written.map((call) => call.args), input === null ? [] : [{ id: 't1', data: input }], label);
    same(term.did, did, label);
  }
  const copied = page.calls.filter((call) => call.name === 'clipboard_write_text' || call.name === 'clipboard_write');
  assert.equal(copied.length, 0, 'the clipboard is the shell\'s own, not a command');

  const exited = fakeTerm();
  assert.equal(S.termKeyHandler(key({ key: 'Enter', shiftKey: true }), { id: 't2', term: exited, exited: true }), false);
  assert.equal(S.termKeyHandler(key({ key: 'Enter', shiftKey: true }), { id: null, term: exited, exited: false }), false);
  assert.equal(page.calls.filter((call) => call.args && call.args.id === 't2').length, 0, 'an ended session gets nothing');
  assert.equal(S.termKeyHandler({ ...key({ key: 'Enter', shiftKey: true }), type: 'keyup' }, { id: 't1', term: exited }), true);
  const taken = { ...key({ key: 'B', code: 'KeyB', ctrlKey: true, shiftKey: true }), defaultPrevented: true };
  const callsBefore = page.calls.length;
  assert.equal(S.termKeyHandler(taken, { id: 't1', term: fakeTerm() }), false, 'a chord the page took never reaches the shell');
  assert.equal(page.calls.length, callsBefore);
  await settle();
});

test('copy puts the selection on the clipboard; paste takes text before an image, and nothing when both are missing', async () => {
  const written = [];
  let text = 'echo hi';
  let imageAsked = 0;
  const page = await sharedPage({
    clipboard: {
      readText: async () => text,
      writeText: async (value) => { written.push(value); },
      readImage: async () => { imageAsked++; throw 'the clipboard holds no image'; },
    },
  });
  const S = page.S;
  assert.equal(S.copySelection(fakeTerm({ selection: 'line one' })), true);
  assert.equal(S.copySelection(fakeTerm()), false);
  await settle();
  same(written, ['line one']);

  const term = fakeTerm();
  assert.equal(await S.pasteInto(term), true);
  same(term.did, ['paste echo hi']);
  assert.equal(imageAsked, 0, 'text on the clipboard wins, the image is never read');

  text = '';
  const empty = fakeTerm();
  assert.equal(await S.pasteInto(empty), false);
  same(empty.did, []);
  assert.equal(imageAsked, 1);
  assert.equal(page.calls.filter((call) => call.name === 'media_stash').length, 0);
});

// A screenshot on the clipboard: drawn to a canvas that encodes it, stored by the host, and its
// path pasted; a store that refuses pastes nothing.
test('paste with only an image on the clipboard stores it as pasted.png and pastes its path, quoted; a refusal pastes nothing', async () => {
  const drawn = [];
  const document = {
    createElement: (tag) => {
      assert.equal(tag, 'canvas');
      const canvas = {
        getContext: () => ({ putImageData: (image) => drawn.push([canvas.width, canvas.height, Array.from(image.data)]) }),
        toBlob: (done, type) => done(type === 'image/png' ? { arrayBuffer: async () => Uint8Array.from([137, 80, 78, 71]).buffer } : null),
      };
      return canvas;
    },
  };
  const stashed = [];
  let answer = { ok: true, media: { path: '/data/Corvanta/pasted/my paste-1.png', name: 'my paste-1.png', kind: 'image', size: 4 } };
  const fake = fakeHost({
    answer: (name, args) => {
      if (name === 'media_stash') {
        stashed.push(args);
        return answer;
      }
      return null;
    },
    clipboard: {
      readText: async () => '',
      writeText: async () => null,
      readImage: async () => ({ width: 1, height: 1, rgba: Uint8Array.from([1, 2, 3, 255]) }),
    },
  });
  class ImageData {
    constructor(data, width, height) { Object.assign(this, { data, width, height }); }
  }
  // The clipboard's bytes are made here; the page takes them as its own typed arrays.
  const { S } = await sharedModules({ host: fake.host, document, globals: { ImageData, btoa, Uint8Array } });
  const term = fakeTerm();
  assert.equal(await S.pasteInto(term), true);
  same(drawn, [[1, 1, [1, 2, 3, 255]]]);
  same(stashed, [{ name: 'pasted.png', data: 'iVBORw==' }]);
  same(term.did, ["paste '/data/Corvanta/pasted/my paste-1.png'"]);

  answer = { ok: false, code: 'EWRITE', error: 'could not save that: No space left on device' };
  const refused = fakeTerm();
  assert.equal(await S.pasteInto(refused), false);
  same(refused.did, []);
});

test('base64 of bytes matches the standard encoding across its chunk boundary', () => {
  const bytes = new Uint8Array(0x8000 * 2 + 5);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7919) & 0xff;
  assert.equal(bare.base64OfBytes(bytes), Buffer.from(bytes).toString('base64'));
  assert.equal(bare.base64OfBytes(new Uint8Array(0)), '');
});

test('paths are quoted for a POSIX shell unless they are plain, and a page can hand in its own quoting', () => {
  const S = bare;
  for (const [path, quoted] of [
    ['/home/u/shot.png', '/home/u/shot.png'],
    ['C:/x/a-b_c.1:2', 'C:/x/a-b_c.1:2'],
    ['C:\\My Files\\a.png', "'C:\\My Files\\a.png'"],
    ['C:\\x\\a.png', "'C:\\x\\a.png'"],
    ["/home/u/O'Brien.png", "'/home/u/O'\\''Brien.png'"],
    ['/tmp/$(rm -rf ~)', "'/tmp/$(rm -rf ~)'"],
    ['', "''"],
  ]) {
    assert.equal(S.quoteForShell(path), quoted, path);
  }
  S.setPathQuoter((path) => `"${path}"`);
  assert.equal(S.quoteForShell('/a b'), '"/a b"');
  S.setPathQuoter(null);
  assert.equal(S.quoteForShell('/a b'), "'/a b'");
});

test('dropped files become paths: local file URLs, Windows forms as Windows paths, everything else dropped', () => {
  for (const [text, path] of [
    ['file:///home/u/a%20b.png', '/home/u/a b.png'],
    ['file://localhost/home/u/x.txt', '/home/u/x.txt'],
    ['file:///C:/x/a%20b.png', 'C:\\x\\a b.png'],
    ['file://server/share/x', '\\\\server\\share\\x'],
    ['file:///home/u/100%.txt', '/home/u/100%.txt'],
    ['C:/Users/me/a.png', 'C:\\Users\\me\\a.png'],
    ['\\\\server\\share/y', '\\\\server\\share\\y'],
    ['/home/u/plain', ''],
    ['https://example.com/a.png', ''],
    ['file://', ''],
    ['', ''],
  ]) {
    assert.equal(bare.fileUrlToPath(text), path, text);
  }
  const drop = (types, list) => ({ dataTransfer: { types, getData: (type) => (type === 'text/uri-list' ? list : '') } });
  assert.equal(bare.dragHasFiles(drop(['text/uri-list', 'Files'], '')), true);
  assert.equal(bare.dragHasFiles(drop(['text/plain'], '')), false);
  assert.equal(bare.dragHasFiles({}), false);
  same(bare.droppedPaths(drop(['Files'], '# a comment\r\nfile:///tmp/a.png\r\n\r\nhttp://x/y\r\nfile:///tmp/b%20c.png')),
    ['/tmp/a.png', '/tmp/b c.png']);
  same(bare.droppedPaths({}), []);
});

// A terminal buffer: rows are [text, wrapped].
const bufferOf = (rows, type = 'normal') => ({
  buffer: {
    active: {
      type,
      length: rows.length,
      getLine: (index) => ({ isWrapped: rows[index][1] === true, translateToString: (trim) => (trim ? rows[index][0].replace(/ +$/, '') : rows[index][0]) }),
    },
  },
});

test('reading a terminal joins wrapped rows, drops trailing blanks, and keeps within its line and character limits', () => {
  const rows = [['$ echo   ', false], ['a very long li', false], ['ne wrapped', true], ['', false], ['last', false], ['   ', false], ['', false]];
  same(bare.readTermText(bufferOf(rows), { lines: 3 }), { lines: 3, totalLines: 4, more: true, text: 'a very long line wrapped\n\nlast' });
  same(bare.readTermText(bufferOf(rows), {}), { lines: 4, totalLines: 4, more: false, text: '$ echo\na very long line wrapped\n\nlast' });
  same(bare.readTermText(bufferOf(rows, 'alternate'), { lines: 'x' }),
    { lines: 5, totalLines: 5, more: false, text: '$ echo\na very long li\nne wrapped\n\nlast', screen: 'alternate' },
    'on the alternate screen every row is its own line');
  same(bare.readTermText(bufferOf([]), { lines: 10 }), { lines: 0, totalLines: 0, more: false, text: '' });
  same(bare.readTermText(null), { lines: 0, totalLines: 0, more: false, text: '' });

  const many = Array.from({ length: 3000 }, (_, i) => [`row ${i}`, false]);
  for (const [lines, expected] of [['many', 80], [0, 80], [-4, 80], [2.6, 3], [5000, 2000], [undefined, 80]]) {
    assert.equal(bare.readTermText(bufferOf(many), { lines }).lines, expected, String(lines));
  }

  const wide = Array.from({ length: 1000 }, (_, i) => [`${String(i).padStart(4, '0')} ${'x'.repeat(95)}`, false]);
  const read = bare.readTermText(bufferOf(wide), { lines: 1000 });
  assert.ok(read.text.length < 60000, String(read.text.length));
  assert.ok(read.text.startsWith('0406 x'), read.text.slice(0, 10));
  assert.equal(read.more, true);
  assert.equal(read.lines, read.text.split('\n').length);
  assert.ok(read.text.endsWith(`0999 ${'x'.repeat(95)}`));
});

test('menus stay four pixels inside the window and a flyout near the right edge opens to the left of its row', () => {
  same(bare.menuPlace(100, 100, 200, 150, 1000, 800), { left: 100, top: 100 });
  same(bare.menuPlace(900, 700, 200, 150, 1000, 800), { left: 796, top: 646 });
  same(bare.menuPlace(10, 10, 2000, 2000, 1000, 800), { left: 4, top: 4 });
  const row = { left: 500, right: 700, top: 300 };
  same(bare.flyoutPlace(row, 180, 100, 1000, 800), { left: 697, top: 295 });
  same(bare.flyoutPlace({ left: 700, right: 900, top: 300 }, 180, 100, 1000, 800), { left: 523, top: 295 });
  same(bare.flyoutPlace({ left: 100, right: 300, top: 760 }, 180, 100, 1000, 800), { left: 297, top: 696 });
  same(bare.flyoutPlace({ left: 50, right: 990, top: 1 }, 180, 100, 1000, 800), { left: 4, top: 4 });
});

test('icons follow the drawing rules, the two fixed ones exactly, and every project kind has a chip', () => {
  const names = Object.keys(bare.ICONS);
  for (const name of ['clear', 'restart', 'expand', 'restore', 'minimize', 'close', 'popout', 'dock', 'pin', 'pinOff',
    'fade', 'fadeOff', 'search', 'folder', 'external', 'clock', 'eye', 'eyeOff', 'bell', 'bellOff', 'star', 'studio',
    'terminal', 'plug', 'gear', 'keyboard', 'plus', 'minus', 'chevron', 'check', 'pulse', 'stop', 'doc', 'image',
    'video', 'audio', 'pdf', 'chat', 'save', 'promptCaret', 'panelLeft', 'panelTop', 'play', 'pause', 'prev', 'next',
    'back', 'forward', 'globe', 'volume']) {
    assert.ok(names.includes(name), name);
  }
  same(bare.ICONS.close, [['path', { d: 'M4.6 4.6 11.4 11.4M11.4 4.6 4.6 11.4' }]]);
  same(bare.ICONS.minimize, [['path', { d: 'M3.6 11.2H12.4' }]]);
  for (const [name, parts] of Object.entries(bare.ICONS)) {
    for (const [tag, attributes] of parts) {
      assert.ok(['path', 'rect', 'circle'].includes(tag), name);
      assert.ok(!('fill' in attributes) && !('stroke' in attributes), `${name} sets no colour`);
    }
  }
  same(Object.entries(bare.TYPE_META).map(([kind, meta]) => [kind, meta.label, meta.color, meta.chip]), [
    ['roblox', 'Roblox', '#5b9dff', 'RB'], ['node', 'Node', '#43b581', 'JS'], ['web', 'Web', '#e0a13a', '</>'],
    ['rust', 'Rust', '#e0894b', 'RS'], ['python', 'Python', '#6ea8dc', 'PY'], ['go', 'Go', '#4fd0e0', 'GO'],
    ['folder', 'Folder', '#8792a1', null],
  ]);
  for (const [path, name] of [['/a/b/', 'b'], ['C:\\x\\y.txt', 'y.txt'], ['/', '/'], ['', ''], ['plain', 'plain']]) {
    assert.equal(bare.basename(path), name, path);
  }
  for (const [value, size] of [[13, 13], [7, 8], [40, 28], [12.6, 13], ['14', 14], ['x', 13], [null, 13], [0, 13]]) {
    assert.equal(bare.clampFontSize(value), size, String(value));
  }
});

// ---- the terminal view and its writer, with a stand-in for xterm.js

async function termPage({ answer } = {}) {
  const fake = fakeHost({ answer: (name, args) => (answer ? answer(name, args) : null) });
  const { window, S } = await sharedModules({ host: fake.host, document: { documentElement: {} } });
  const made = [];
  class Terminal {
    constructor(options) {
      this.options = { ...options };
      this.writes = [];
      this.addons = [];
      this.handlers = {};
      this.buffer = { active: { type: 'normal', baseY: 0 } };
      const classes = new Set(['terminal', 'xterm']);
      this.element = { classList: { toggle: (name, on) => (on ? classes.add(name) : classes.delete(name)), contains: (name) => classes.has(name) } };
      made.push(this);
    }
    loadAddon(addon) { this.addons.push(addon); }
    open(host) { this.host = host; }
    onRender(handler) { this.handlers.render = handler; }
    onResize(handler) { this.handlers.resize = handler; }
    onData(handler) { this.handlers.data = handler; }
    write(data, callback) {
      if (this.disposed) throw new Error('disposed');
      this.writes.push({ data, callback });
    }
    // Parses the oldest write the terminal holds.
    parse() {
      const next = this.writes.find((write) => !write.parsed);
      next.parsed = true;
      if (next.callback) next.callback();
      return next.data;
    }
    held() { return this.writes.filter((write) => !write.parsed).reduce((sum, write) => sum + write.data.length, 0); }
    dispose() { this.disposed = true; }
  }
  window.Terminal = Terminal;
  window.FitAddon = { FitAddon: class { constructor() { this.kind = 'fit'; } } };
  window.WebLinksAddon = { WebLinksAddon: class { constructor(handler) { this.kind = 'links'; this.handler = handler; } } };
  window.getComputedStyle = () => ({ getPropertyValue: (name) => (name === '--mono' ? '  "JetBrains Mono",\n   monospace ' : '') });
  return { ...fake, window, S, made };
}


test('a terminal view has the page font flattened, the palette, its add-ons, links opened outside and a scrollback mark', async () => {
  const page = await termPage();
  const view = page.S.createTermView({ id: 'host' });
  const term = view.term;
  assert.equal(view.term, page.made[0]);
  same({ ...term.options, theme: undefined, linkHandler: undefined }, { fontFamily: '"JetBrains Mono", monospace', fontSize: 13, cursorBlink: true, scrollback: 5000, allowProposedApi: true });
  same(term.options.theme, plain(page.S.XTERM_THEME));
  assert.notEqual(term.options.theme, page.S.XTERM_THEME, 'each view gets its own copy');
  assert.equal(page.S.createTermView({}, 17).term.options.fontSize, 17);
  same(term.addons.map((addon) => addon.kind), ['fit', 'links']);
  assert.equal(view.fit.kind, 'fit');
  assert.equal(term.host.id, 'host');

  // A link found in the text and one the program marked (OSC 8) take the same way out.
  term.addons[1].handler({ preventDefault() {} }, 'https://example.com/x');
  assert.equal(term.options.linkHandler.activate, term.addons[1].handler);
  assert.equal(term.options.linkHandler.allowNonHttpProtocols, undefined, 'marked links stay http and https');
  term.options.linkHandler.activate({ preventDefault() {} }, 'https://example.com/marked');
  await settle();
  same(page.calls.filter((call) => call.name === 'open_external').map((call) => call.args),
    [{ url: 'https://example.com/x' }, { url: 'https://example.com/marked' }]);

  term.handlers.render();
  assert.equal(term.element.classList.contains('has-scrollback'), false);
  term.buffer.active.baseY = 4;
  term.handlers.render();
  assert.equal(term.element.classList.contains('has-scrollback'), true);
  term.buffer.active = { type: 'alternate', baseY: 0 };
  term.handlers.resize();
  assert.equal(term.element.classList.contains('has-scrollback'), false);

  page.S.applyTheme({ terminal: { foreground: '#010203' } });
  assert.equal(term.options.theme.foreground, '#010203', 'live views follow the theme');
  term.dispose();
  page.S.applyTheme({ terminal: { foreground: '#040506' } });
  assert.equal(term.options.theme.foreground, '#010203', 'a disposed view is no longer themed');
});

test('the writer keeps a high watermark inside the terminal, queues the rest in order and runs callbacks once parsed', async () => {
  const { S, made } = await termPage();
  const view = S.createTermView({});
  const term = made[0];
  const piece = 'x'.repeat(S.FLOW_CHUNK);
  const finished = [];
  for (let i = 0; i < 10; i++) view.write(piece.slice(0, -1) + String(i), () => finished.push(i));
  assert.equal(term.held(), S.FLOW_HIGH, 'the terminal holds no more than the watermark');
  assert.equal(view.backlog(), 10 * S.FLOW_CHUNK);
  let drawn = '';
  while (term.writes.some((write) => !write.parsed)) drawn += term.parse();
  assert.equal(drawn, Array.from({ length: 10 }, (_, i) => piece.slice(0, -1) + String(i)).join(''), 'in order, whole');
  same(finished, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
  assert.equal(view.backlog(), 0);
  assert.ok(term.writes.every((write) => write.data.length <= S.FLOW_CHUNK));

  // A small write to an idle view goes in at once, in one piece.
  view.write('echo');
  assert.equal(term.writes.at(-1).data, 'echo');
  assert.equal(term.held(), 4);
});

test('after input the writer hands small pieces and refills busy views in turns from a shared task', async () => {
  const { S, made, window } = await termPage();
  // The page's timers, run when the test says so.
  const timers = [];
  window.setTimeout = (fn, ms) => { timers.push({ fn, ms }); return timers.length; };
  window.clearTimeout = () => {};
  const runTimer = () => timers.shift().fn();
  const views = [S.createTermView({}), S.createTermView({}), S.createTermView({})];
  const [a, b, c] = made;
  a.handlers.data('x');
  const flood = 'y'.repeat(S.FLOW_TYPING_HIGH * 4);
  for (const view of views) view.write(flood);
  assert.equal(a.held(), S.FLOW_TYPING_HIGH);
  assert.ok(a.writes.every((write) => write.data.length <= S.FLOW_TYPING_CHUNK));
  a.parse();
  b.parse();
  c.parse();
  assert.equal(a.held(), S.FLOW_TYPING_HIGH - S.FLOW_TYPING_CHUNK, 'no refill from inside the callback');
  assert.equal(timers.length, 1, 'one shared task');
  assert.equal(timers[0].ms, S.FLOW_TYPING_GAP_MS);
  const refilled = () => [a, b, c].map((term) => term.held() === S.FLOW_TYPING_HIGH);
  runTimer();
  assert.deepEqual(refilled(), [true, true, false], 'a task refills FLOW_TYPING_TURN views');
  runTimer();
  assert.deepEqual(refilled(), [true, true, true], 'the third gets the next turn');
  assert.equal(timers.length, 0);

  // While a refill is pending, new output waits behind the queue instead of jumping it.
  a.parse();
  views[0].write('tail');
  assert.equal(a.writes.filter((write) => write.data.includes('tail')).length, 0);
  let drawn = '';
  for (let i = 0; i < 100 && !drawn.endsWith('tail'); i++) {
    while (a.writes.some((write) => !write.parsed)) drawn += a.parse();
    while (timers.length > 0) runTimer();
  }
  assert.equal(drawn.length, flood.length - 2 * S.FLOW_TYPING_CHUNK + 4, "all of it, once, after the two pieces parsed above");
  assert.ok(drawn.endsWith('tail'));
});

test('the writer never splits a surrogate pair, tells its pause hook about a flood and stops at a disposed terminal', async () => {
  const { S, made, window } = await termPage();
  window.console = { debug() {}, error() {} };
  const view = S.createTermView({});
  const term = made[0];
  const emoji = '😀';
  view.write('a'.repeat(S.FLOW_CHUNK - 1) + emoji + 'b');
  assert.equal(term.writes[0].data.length, S.FLOW_CHUNK - 1, 'the pair moves to the next piece whole');
  assert.equal(term.writes[1].data.slice(0, 2), emoji);

  const changes = [];
  S.termOnPause(term, (paused) => changes.push(paused));
  view.write('z'.repeat(S.FLOW_PAUSE));
  same(changes, [true]);
  while (view.backlog() > S.FLOW_RESUME + S.FLOW_CHUNK) term.parse();
  same(changes, [true]);
  while (view.backlog() > 0) term.parse();
  same(changes, [true, false]);

  const other = await termPage();
  other.window.console = { debug() {}, error() {} };
  const gone = other.S.createTermView({});
  other.made[0].disposed = true;
  gone.write('lost');
  gone.write('also lost');
  assert.equal(other.made[0].writes.length, 0);
  assert.equal(gone.backlog(), 0);

  let discarded = false;
  const reset = S.createTermView({});
  reset.write('q'.repeat(S.FLOW_HIGH * 2), () => { discarded = true; });
  S.termDiscard(reset.term);
  assert.equal(discarded, true, 'a dropped write still reports back');
  assert.equal(reset.backlog(), S.FLOW_HIGH);
});

test('the writer reports every character once as drawn: in steps while parsing, at once for what is dropped', async () => {
  const { S, made } = await termPage();
  const view = S.createTermView({});
  const term = made[0];
  const reports = [];
  let given = 0;
  const write = (text) => { given += text.length; view.write(text); };
  const parseAll = () => { while (term.writes.some((piece) => !piece.parsed)) term.parse(); };
  const keptBack = () => given - reports.reduce((sum, count) => sum + count, 0);

  // Counted before anyone listens, reported with the first step after the hook comes.
  write('a'.repeat(100));
  term.parse();
  view.onDrawn((count) => reports.push(count));
  same(reports, [], 'less than a step is kept back');
  write('b'.repeat(S.FLOW_ACK_STEP * 3));
  parseAll();
  assert.ok(reports.length >= 2 && reports.every((count) => count >= S.FLOW_ACK_STEP), 'never a report under the step');
  assert.ok(keptBack() >= 0 && keptBack() < S.FLOW_ACK_STEP, `kept back ${keptBack()}`);

  // A reset drops the queue: those characters count as drawn, since they never will be.
  write('c'.repeat(S.FLOW_HIGH * 3));
  S.termDiscard(term);
  parseAll();
  assert.ok(keptBack() >= 0 && keptBack() < S.FLOW_ACK_STEP, `kept back ${keptBack()} after a reset`);

  // A disposed view reports all it had, kept back, queued and in flight, and nothing after.
  write('d'.repeat(S.FLOW_HIGH * 2));
  term.parse();
  term.dispose();
  assert.equal(keptBack(), 0);
  const reported = reports.length;
  view.write('late');
  parseAll();
  assert.equal(reports.length, reported, 'parse callbacks after the end count nothing');
});
