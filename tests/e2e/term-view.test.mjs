// The shared terminal view in the real window: a view on a real bash, typing and reading it back,
// a flood that must not freeze the page, and the context menu, flyouts and renaming in place.
import test from 'node:test';
import assert from 'node:assert/strict';
import { inPage, tempDir } from './harness.mjs';
import { patience } from '../support/patience.mjs';

// The page's own shared modules, the instances its entry module loaded, reached by their addresses.
const helpers = `
  const shared = (name) => import(new URL('shared/' + name + '.js', location.href).href);
  const S = {};
  for (const name of ['term-view', 'theme', 'elements', 'menus', 'rename', 'term-text', 'keys']) Object.assign(S, await shared(name));
  S.themeReady = S.startTheme();
  const c = window.corvanta;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const waitFor = async (check, what, ms = 20000) => {
    for (const started = performance.now(); performance.now() - started < patience(ms);) {
      if (check()) return;
      await sleep(25);
    }
    throw new Error('timed out waiting for ' + what);
  };
  const box = (width, height) => {
    const host = document.createElement('div');
    host.style.cssText = 'position:fixed;left:0;top:0;z-index:9999;width:' + width + 'px;height:' + height + 'px';
    document.body.append(host);
    return host;
  };
  // A view on a fresh bash session, as a tile would hold it. Listening starts first, so that the
  // prompt is not lost; output is kept until the session's id is known.
  const early = [];
  const attach = async (host) => {
    const view = S.createTermView(host, 13);
    view.fit.fit();
    const tile = { id: null, term: view.term, exited: false };
    c.onTermData(({ id, data }) => {
      if (id === tile.id) view.write(data);
      else if (tile.id === null) early.push({ id, data });
    });
    await sleep(100);
    const created = await c.createTerminal('', view.term.cols, view.term.rows);
    tile.id = created.id;
    for (const entry of early.splice(0)) if (entry.id === tile.id) view.write(entry.data);
    view.term.onData((data) => c.writeTerminal(tile.id, data));
    view.term.attachCustomKeyEventHandler((event) => S.termKeyHandler(event, tile));
    return { view, tile };
  };
  const text = (term, lines = 200) => S.readTermText(term, { lines }).text;
`;

test('a view on a real shell echoes typing, reads back, marks its scrollback and survives a flood', async () => {
  const { result } = await inPage(`async (report) => {
    ${helpers}
    await c.setSettings({ shell: 'bash' });
    await S.themeReady;
    const { view, tile } = await attach(box(700, 300));
    const term = view.term;
    await waitFor(() => text(term).trim() !== '', 'the prompt');
    const theme = { background: term.options.theme.background, red: term.options.theme.red };
    const scrolledBefore = term.element.classList.contains('has-scrollback');

    term.input('echo typed-$((6*7))', true);
    term.input('\\r', true);
    await waitFor(() => text(term).includes('typed-42'), 'the echo and its result');

    // A NUL and a two-byte character reach the page as the program printed them.
    let raw = '';
    const off = c.onTermData(({ id, data }) => { if (id === tile.id) raw += data; });
    c.writeTerminal(tile.id, "printf 'nul[\\\\000]\\\\303\\\\251\\\\n'\\r");
    await waitFor(() => raw.includes('nul[\\u0000]\\u00e9'), 'the NUL and the two-byte character');
    off();

    // Shift+Enter through the key bindings reaches the program as ESC and a carriage return.
    c.writeTerminal(tile.id, 'cat -v\\r');
    await waitFor(() => text(term).includes('cat -v'), 'cat');
    await sleep(300);
    const textarea = term.element.querySelector('textarea');
    textarea.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', shiftKey: true, bubbles: true, cancelable: true }));
    await waitFor(() => /\\^\\[\\n/.test(text(term)), 'the escape shown by cat -v');
    c.writeTerminal(tile.id, '\\x03');
    // The interrupt flushes what is typed behind it, so the next command waits for the prompt.
    await waitFor(() => { const last = text(term, 1).trimEnd(); return /[#$]$/.test(last) && !last.includes('cat -v'); },
      'the prompt after the interrupt');

    // A flood: 48 MB as fast as the pty gives it. The page must keep its timers running.
    let worstGap = 0;
    let last = performance.now();
    const ticker = setInterval(() => {
      const now = performance.now();
      worstGap = Math.max(worstGap, now - last);
      last = now;
    }, 20);
    let peak = 0;
    const watch = setInterval(() => { peak = Math.max(peak, view.backlog()); }, 20);
    const started = performance.now();
    c.writeTerminal(tile.id, "yes 'a line of flood output, sixty four characters long, or so.' | head -n 750000; echo FLOOD_$((1+1))_END\\r");
    try {
      await waitFor(() => text(term, 5).includes('FLOOD_2_END'), 'the end of the flood', 120000);
    } catch (error) {
      // Whether the output stopped coming or stopped being drawn.
      report({ thrown: error.message, backlog: view.backlog(), tail: text(term, 3) });
      return;
    }
    const floodMs = performance.now() - started;
    clearInterval(ticker);
    clearInterval(watch);

    const afterFlood = text(term, 3);
    const lines = S.readTermText(term, { lines: 5000 });
    await c.killTerminal(tile.id);
    report({
      theme, scrolledBefore, scrolledAfter: term.element.classList.contains('has-scrollback'),
      afterFlood, lines: lines.lines, more: lines.more, worstGap, floodMs, peak, backlogAfter: view.backlog(),
    });
  }`, { timeoutMs: 180000, env: { HOME: tempDir('corvanta-home-') } });
  assert.equal(result.thrown, undefined, JSON.stringify(result));
  assert.deepEqual(result.theme, { background: '#0b0e13', red: '#f85149' });
  assert.equal(result.scrolledBefore, false);
  assert.equal(result.scrolledAfter, true);
  assert.match(result.afterFlood, /FLOOD_2_END/);
  assert.ok(result.lines > 900 && result.lines < 2000, `${result.lines} lines: a read stops at its character limit`);
  assert.equal(result.more, true);
  assert.equal(result.backlogAfter, 0);
  assert.ok(result.worstGap < patience(5000), `the page stalled for ${Math.round(result.worstGap)} ms during a flood of ${Math.round(result.floodMs)} ms`);
  console.log(`flood: ${Math.round(result.floodMs)} ms, worst timer gap ${Math.round(result.worstGap)} ms, peak backlog ${result.peak} characters`);
});

test('the terminal menu copies, selects and clears; flyouts open inside the window; renaming commits once', async () => {
  const { result } = await inPage(`async (report) => {
    ${helpers}
    const host = box(500, 200);
    const view = S.createTermView(host, 13);
    view.fit.fit();
    await new Promise((resolve) => view.write('menu test line\\r\\nsecond line\\r\\n', resolve));
    const tile = { id: null, term: view.term, exited: false };
    const out = {};
    let focused = 0;

    const menu = S.showTermMenu({ preventDefault() {}, clientX: innerWidth - 10, clientY: innerHeight - 10 }, tile,
      () => { focused++; }, [{ label: 'Extra', action: () => { out.extra = true; } }, { label: 'Off', enabled: false, action: () => { out.off = true; } }]);
    const rows = [...menu.children].map((row) => (row.className === 'ctx-sep' ? '—' : row.textContent + (row.classList.contains('disabled') ? ' (disabled)' : '')));
    out.rows = rows;
    const box1 = menu.getBoundingClientRect();
    out.inside = box1.right <= innerWidth - 4 + 0.5 && box1.bottom <= innerHeight - 4 + 0.5 && box1.left >= 4 && box1.top >= 4;
    out.focused = focused;
    const press = (row) => row.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    press([...menu.children].find((row) => row.textContent === 'Select all'));
    out.closedAfterAction = !document.body.contains(menu);
    out.selection = view.term.getSelection();

    // A flyout from a row near the right edge opens to the row's left.
    const parent = S.el('div', 'ctx-menu');
    const row = S.el('div', 'ctx-item', 'More');
    parent.append(row);
    S.openCtxMenu(parent, (width) => ({ left: innerWidth - width - 4, top: 40 }));
    await sleep(20);
    const sub = S.el('div', 'ctx-menu');
    sub.append(S.el('div', 'ctx-item', 'Inner'));
    S.openCtxSub(parent, row, sub);
    const rowBox = row.getBoundingClientRect();
    const subBox = sub.getBoundingClientRect();
    out.flyoutLeftOfRow = subBox.right <= rowBox.left + 3 + 0.5;
    out.rowOpen = row.classList.contains('open');
    out.sameAgain = S.openCtxSub(parent, row, S.el('div', 'ctx-menu')) === sub;
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    out.afterEscape = [document.body.contains(parent), document.body.contains(sub), row.classList.contains('open')];
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    out.afterOutside = document.body.contains(parent);

    const label = S.el('span', 'tile-name', 'Old');
    document.body.append(label);
    const commits = [];
    const field = S.inlineRename(label, 'Old', (value) => commits.push([value, document.body.contains(label)]), { className: 'tile-rename' });
    out.field = [field.className, document.activeElement === field, field.value];
    field.value = '  New name  ';
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    field.dispatchEvent(new FocusEvent('blur'));
    out.commits = commits;

    view.term.selectAll();
    const cleared = S.showTermMenu({ preventDefault() {}, clientX: 10, clientY: 10 }, tile);
    press([...cleared.children].find((row) => row.textContent === 'Clear'));
    await new Promise((resolve) => view.write('', resolve));
    out.afterClear = S.readTermText(view.term).text;
    report(out);
  }`);
  assert.equal(result.thrown, undefined);
  assert.deepEqual(result.rows, ['Copy (disabled)', 'Paste', '—', 'Select all', 'Clear', '—', 'Extra', 'Off (disabled)']);
  assert.equal(result.inside, true, 'a menu opened at the corner is moved inside the window');
  assert.equal(result.focused, 1);
  assert.equal(result.closedAfterAction, true);
  assert.match(result.selection, /menu test line/);
  assert.equal(result.flyoutLeftOfRow, true);
  assert.equal(result.rowOpen, true);
  assert.equal(result.sameAgain, true, 'a flyout already open for its row is kept');
  assert.deepEqual(result.afterEscape, [true, false, false], 'Escape closes the innermost flyout first');
  assert.equal(result.afterOutside, false);
  assert.deepEqual(result.field, ['inline-rename tile-rename', true, 'Old']);
  assert.deepEqual(result.commits, [['New name', true]], 'trimmed, once, with the label back first');
  assert.equal(result.afterClear, '', 'Clear empties the view');
});
