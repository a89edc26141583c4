// The document editor on the page's element tree with the real markdown renderer: blocks opened
// as source and spliced back as exact slices, the block keys, task boxes, tables as grids with
// their tool bar and undo, links, the idle callback and the caret across the tile's own save.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fakeDom, fakeEvent, manualClock, runPage } from '../page-host.mjs';

const TEXT_OF = (node) => node.textContent;

// The element tree keeps no caret: give its textareas one, and the edits a browser makes at it.
const withCaret = (document) => {
  const proto = Object.getPrototypeOf(document.createElement('textarea'));
  if (proto.caretKept) return;
  proto.caretKept = true;
  proto.selectionStart = 0;
  proto.selectionEnd = 0;
  proto.setSelectionRange = function setSelectionRange(start, end) { this.selectionStart = start; this.selectionEnd = end; };
  proto.select = function select() { this.selectionStart = 0; this.selectionEnd = this.value.length; };
  proto.setRangeText = function setRangeText(text, start, end) {
    this.value = this.value.slice(0, start) + text + this.value.slice(end);
    this.selectionStart = start + text.length;
    this.selectionEnd = this.selectionStart;
  };
  if (!document.createTextNode) document.createTextNode = (text) => Object.assign(document.createElement('#text'), { ownText: String(text) });
};

const openView = async (text, options = {}) => {
  const { document } = fakeDom(['host']);
  withCaret(document);
  const clock = manualClock();
  const page = await runPage(['docs/doc-md.js', 'docs/doc-view.js'], {
    document, globals: { setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout, ...(options.globals || {}) },
  });
  if (options.md) page.window.CorvantaMd = options.md(page.window.CorvantaMd);
  const changes = [];
  const idles = [];
  const links = [];
  let saves = 0;
  const host = document.getElementById('host');
  const { CorvantaDoc } = page.module('docs/doc-view.js');
  const view = CorvantaDoc.createDocView(host, {
    text,
    readOnly: options.readOnly,
    onChange: (value) => changes.push(value),
    onIdle: (value) => idles.push(value),
    onSaveKey: () => { saves += 1; },
    onLink: (target, event) => links.push([target, event.type]),
  });
  const all = (cls) => view.page.querySelectorAll(`.${cls}`);
  const one = (cls) => view.page.querySelector(`.${cls}`);
  const wrap = (index) => all('doc-block')[index];
  const click = (node, extra = {}) => {
    const event = fakeEvent('click', { target: node, ...extra });
    node.dispatchEvent(event);
    return event;
  };
  const press = (node, target = node) => {
    const event = fakeEvent('mousedown', { target });
    node.dispatchEvent(event);
    return event;
  };
  const key = (node, name, extra = {}) => {
    const event = fakeEvent('keydown', { key: name, shiftKey: false, ctrlKey: false, altKey: false, metaKey: false, ...extra });
    node.dispatchEvent(event);
    return event;
  };
  const type = (area, value) => {
    area.value = value;
    area.selectionStart = value.length;
    area.selectionEnd = value.length;
    area.dispatchEvent(fakeEvent('input'));
  };
  const area = () => one('doc-edit');
  const cellArea = () => one('doc-cell-edit');
  const sources = () => Array.from(view.blocks, (block) => block.src);
  const types = () => Array.from(view.blocks, (block) => block.type);
  // The page's arrays belong to its own realm.
  const split = (text) => Array.from(page.window.CorvantaMd.splitBlocks(text), (block) => [block.type, block.src]);
  return {
    document, page, view, clock, changes, idles, links, saves: () => saves, all, one, wrap, click, press, key, type,
    area, cellArea, sources, types, split, md: page.window.CorvantaMd,
  };
};

const DOC = '# Plan\n\nFirst paragraph  \nstill first.\n\n- [ ] one\n- [x] two\n\nLast words';

test('a block opens as its own source and splices back as its exact slice, the rest byte for byte', async () => {
  const v = await openView(DOC);
  assert.equal(v.view.getText(), DOC);
  assert.deepEqual(v.types(), ['heading', 'paragraph', 'list', 'paragraph']);
  const untouched = [0, 2, 3].map((at) => v.wrap(at));

  v.click(v.wrap(1).firstElementChild);
  assert.equal(v.area().value, 'First paragraph  \nstill first.', 'the blank line after it is kept aside, trailing spaces kept');
  assert.ok(v.wrap(1).classList.contains('editing'));
  assert.equal(v.view.isEditing(), true);

  v.area().dispatchEvent(fakeEvent('blur'));
  assert.deepEqual(v.changes, [], 'left as it was: nothing announced');
  assert.equal(v.view.isEditing(), false);
  assert.deepEqual([0, 2, 3].map((at) => v.wrap(at)), untouched, 'and nothing else repainted');

  v.click(v.wrap(1).firstElementChild);
  v.type(v.area(), 'First paragraph  \nstill first, now edited.');
  assert.equal(v.view.getText(), DOC, 'getText holds what was committed');
  const edited = DOC.replace('still first.', 'still first, now edited.');
  assert.equal(v.view.peekText(), edited, 'peekText already holds the typing');
  v.area().dispatchEvent(fakeEvent('blur'));
  assert.equal(v.view.getText(), edited);
  assert.equal(v.view.text, edited);
  assert.equal(v.changes.at(-1), edited);
  assert.equal(v.view.isDirty(), true);
  assert.deepEqual([0, 2, 3].map((at) => v.wrap(at)), untouched);

  // Typing and then undoing back to the opened text still announces: a peek may have been saved.
  v.view.markSaved();
  const before = v.changes.length;
  v.click(v.wrap(3).firstElementChild);
  assert.equal(v.area().value, 'Last words', 'the last block has no newline to keep aside');
  v.type(v.area(), 'Last word');
  v.type(v.area(), 'Last words');
  v.area().dispatchEvent(fakeEvent('blur'));
  assert.equal(v.changes.length - before, 3, 'announced while typing and again on leaving');
  assert.equal(v.view.getText(), edited);
  assert.equal(v.view.isDirty(), true);
});

test('what a commit splits into: new blocks, removed blocks, and neighbours kept apart', async () => {
  const cases = [
    // [document, block opened, typed, document after, block types after]
    ['a\n\nb\n', 0, 'a1\n\na2', 'a1\n\na2\n\nb\n', ['paragraph', 'paragraph', 'paragraph']],
    ['a\n\nb\n\nc\n', 1, '', 'a\n\nc\n', ['paragraph', 'paragraph']],
    ['a\n\nb\n\nc\n', 1, ' \n\t ', 'a\n\nc\n', ['paragraph', 'paragraph']],
    ['a\n\nb', 1, '', 'a\n\n', ['paragraph']],
    ['# T\n\nx\n', 1, '- one\n- two', '# T\n\n- one\n- two\n', ['heading', 'list']],
    // Prose typed straight above a paragraph or a line of dashes would weld to it on the next read.
    ['a\n# H\n', 1, 'c', 'a\n\nc\n', ['paragraph', 'paragraph']],
    ['# H\nb\n', 0, 'c', 'c\n\nb\n', ['paragraph', 'paragraph']],
    ['# H\n---\n', 0, 'plain', 'plain\n\n---\n', ['paragraph', 'hr']],
  ];
  for (const [text, index, typed, after, kinds] of cases) {
    const v = await openView(text);
    v.click(v.wrap(index));
    v.type(v.area(), typed);
    assert.equal(v.view.peekText(), after, `peek ${JSON.stringify([text, typed])}`);
    v.view.commit();
    assert.equal(v.view.getText(), after, JSON.stringify([text, typed]));
    assert.deepEqual(v.types(), kinds, JSON.stringify([text, typed]));
    assert.equal(v.sources().join(''), after);
    assert.deepEqual(v.all('doc-block').map((node) => node.dataset.index), kinds.map((_, at) => String(at)), 'renumbered');
  }
});

test('keys in a block: Enter on an empty last line, arrows across blocks, Backspace, Tab, Escape', async () => {
  // Enter on an empty last line after two paragraphs typed into one block: the new paragraph goes
  // after the second, and typing there stays a paragraph of its own.
  const v = await openView('# T\n\nold\n\nend\n');
  v.click(v.wrap(1));
  v.type(v.area(), 'one\n\ntwo\n');
  assert.equal(v.key(v.area(), 'Enter').defaultPrevented, true);
  assert.deepEqual(v.sources(), ['# T\n\n', 'one\n\n', 'two\n\n', '\n', 'end\n']);
  assert.equal(v.view.editing.index, 3);
  assert.equal(v.area().selectionStart, 0);
  v.type(v.area(), 'three');
  v.view.commit();
  assert.equal(v.view.getText(), '# T\n\none\n\ntwo\n\nthree\n\nend\n');
  assert.deepEqual(v.split(v.view.getText()).map(([, src]) => src), v.sources(), 'the file reads back as the blocks on screen');

  // Enter elsewhere is the textarea's own.
  v.click(v.wrap(1));
  v.area().selectionStart = 1;
  v.area().selectionEnd = 1;
  assert.equal(v.key(v.area(), 'Enter').defaultPrevented, false, 'caret not at the end');
  v.area().selectionStart = 3;
  v.area().selectionEnd = 3;
  assert.equal(v.key(v.area(), 'Enter', { shiftKey: true }).defaultPrevented, false);

  // Arrows run off the first and last lines into the neighbours.
  v.type(v.area(), 'one\nline two');
  v.area().setSelectionRange(2, 2);
  assert.equal(v.key(v.area(), 'ArrowDown').defaultPrevented, false, 'not on the last line');
  assert.equal(v.key(v.area(), 'ArrowUp').defaultPrevented, true);
  assert.equal(v.view.editing.index, 0);
  assert.equal(v.area().selectionStart, v.area().value.length, 'the block above opens at its end');
  assert.equal(v.view.getText(), '# T\n\none\nline two\n\ntwo\n\nthree\n\nend\n', 'the one left was committed');
  assert.equal(v.key(v.area(), 'ArrowUp').defaultPrevented, false, 'nothing above the first block');
  assert.equal(v.key(v.area(), 'ArrowDown').defaultPrevented, true);
  assert.deepEqual([v.view.editing.index, v.area().selectionStart], [1, 0], 'the block below opens at its start');

  // Backspace in an emptied block removes it and opens the one before at its end.
  v.area().setSelectionRange(v.area().value.length, v.area().value.length);
  v.key(v.area(), 'ArrowDown');
  assert.equal(v.area().value, 'two');
  v.type(v.area(), '');
  v.key(v.area(), 'Backspace');
  assert.equal(v.view.getText(), '# T\n\none\nline two\n\nthree\n\nend\n');
  assert.deepEqual([v.view.editing.index, v.area().value], [1, 'one\nline two']);

  // Tab puts two spaces over the selection; Escape commits and gives the page the focus.
  v.area().setSelectionRange(0, 3);
  assert.equal(v.key(v.area(), 'Tab').defaultPrevented, true);
  assert.equal(v.area().value, '  \nline two');
  assert.equal(v.key(v.area(), 'Escape').defaultPrevented, true);
  assert.equal(v.view.isEditing(), false);
  assert.equal(v.document.activeElement, v.view.page);
  assert.equal(v.view.getText(), '# T\n\n  \nline two\n\nthree\n\nend\n');

  // Ctrl+S anywhere in the view saves.
  v.click(v.wrap(0));
  v.key(v.area(), 's', { ctrlKey: true });
  v.key(v.view.page, 'S', { metaKey: true });
  assert.equal(v.saves(), 2);
});

test('appending a paragraph: the tail, a missing final newline, Enter on an empty page', async () => {
  const v = await openView('no newline');
  v.click(v.one('doc-tail'));
  assert.equal(v.one('doc-tail').title, 'Click to add a paragraph');
  assert.equal(v.view.getText(), 'no newline\n\n', 'a newline first, then the new paragraph');
  assert.equal(v.view.editing.index, 1);
  v.type(v.area(), 'more');
  v.view.commit();
  assert.equal(v.view.getText(), 'no newline\n\nmore\n');
  assert.deepEqual(v.split(v.view.getText()).map(([type]) => type), ['paragraph', 'paragraph']);

  const empty = await openView('');
  assert.equal(empty.all('doc-block').length, 0);
  empty.key(empty.view.page, 'Enter');
  assert.equal(empty.view.getText(), '\n');
  assert.equal(empty.view.editing.index, 0);
  empty.type(empty.area(), 'first');
  empty.view.commit();
  assert.equal(empty.view.getText(), 'first\n');
  const other = await openView('text\n');
  assert.equal(other.key(other.view.page, 'Enter').defaultPrevented, false, 'a document with text: Enter does nothing');
});

test('a task box toggles one character and repaints only its block; read-only blocks it', async () => {
  const text = '<details open>\n<summary>More</summary>\n\n- [ ] inner\n</details>\n\n- [ ] a\n- b\n  - [ ] c\n- [x] d\n';
  const v = await openView(text);
  const details = v.one('md-details');
  const boxes = v.wrap(1).querySelectorAll('.md-box');
  assert.equal(boxes.length, 3);
  const before = v.wrap(0);
  v.click(boxes[1]);
  assert.equal(v.view.getText(), text.replace('  - [ ] c', '  - [x] c'));
  assert.equal(v.wrap(0), before, 'the details block was not repainted');
  assert.equal(details.isConnected, true);
  assert.equal(v.view.isEditing(), false, 'ticking does not open the block');
  v.click(v.wrap(1).querySelectorAll('.md-box')[2]);
  assert.equal(v.view.getText(), text.replace('  - [ ] c', '  - [x] c').replace('- [x] d', '- [ ] d'));
  assert.equal(v.changes.length, 2);

  // Boxes inside a details body are numbered per inner list; the click still ticks its own line.
  const nested = await openView('<details>\n<summary>S</summary>\n\n- [ ] p\n\nprose\n\n- [ ] q\n</details>\n');
  nested.click(nested.all('md-box')[1]);
  assert.equal(nested.view.getText(), '<details>\n<summary>S</summary>\n\n- [ ] p\n\nprose\n\n- [x] q\n</details>\n');
  const quoted = await openView('> - [ ] inside a quote\n');
  quoted.click(quoted.one('md-box'));
  assert.deepEqual([quoted.view.getText(), quoted.changes], ['> - [ ] inside a quote\n', []], 'a box with no task line of its own does nothing');

  const locked = await openView(text, { readOnly: true });
  locked.click(locked.wrap(1).querySelector('.md-box'));
  locked.click(locked.wrap(1).firstElementChild);
  locked.click(locked.one('doc-tail'));
  assert.deepEqual([locked.view.getText(), locked.changes, locked.view.isEditing()], [text, [], false]);
  assert.ok(locked.view.page.classList.contains('read-only'));
});

test('clicks that do not edit: links, summaries, selected text', async () => {
  const text = 'See [site](https://example.com), [doc](../notes/b.md), [bad](javascript:alert(1)), [data](data:text/html,x), [top](#top).\n\n<details>\n<summary>Open me</summary>\nx\n</details>\n';
  let selection = null;
  const v = await openView(text, { globals: { getSelection: () => selection } });
  for (const link of v.all('md-link')) assert.equal(v.click(link).defaultPrevented, true, link.textContent);
  assert.deepEqual(v.links, [['https://example.com', 'click'], ['../notes/b.md', 'click'], ['#top', 'click']]);
  assert.equal(v.view.isEditing(), false);
  v.click(v.one('md-summary'));
  assert.equal(v.view.isEditing(), false, 'a summary only opens its details');

  const paragraph = v.wrap(0).firstElementChild;
  selection = { isCollapsed: false, toString: () => 'See', anchorNode: paragraph };
  v.click(paragraph);
  assert.equal(v.view.isEditing(), false, 'selecting is not editing');
  selection = null;
  v.click(paragraph);
  assert.equal(v.view.isEditing(), true);

  const { isFollowableLink } = v.page.module('docs/doc-view.js');
  for (const [target, follows] of [
    ['https://a.example/x', true], [' HTTP://A', true], ['notes/a.md', true], ['/abs/path.png', true], ['C:\\w\\plan.md', true],
    ['#anchor', true], ['javascript:alert(1)', false], [' JavaScript:x', false], ['data:image/png;base64,AA', false],
    ['file:///etc/passwd', false], ['mailto:a@b', false], ['vbscript:x', false], ['', false], ['   ', false], [null, false],
  ]) assert.equal(isFollowableLink(target), follows, JSON.stringify(target));
});

const TABLE = 'Intro\n\n| Name | Qty |\n|:-----|----:|\n| pear | 2 |\n| fig | 10 |\n\nOutro\n';

test('a table cell writes through on every keystroke, escaping what would end the cell', async () => {
  const v = await openView(TABLE);
  const cell = (row, col) => v.wrap(1).querySelectorAll('.md-cell').find((node) => node.dataset.row === String(row) && node.dataset.col === String(col));
  v.click(cell(2, 1));
  assert.ok(v.wrap(1).classList.contains('in-grid'));
  assert.deepEqual({ ...v.view.table }, { index: 1, row: 2, col: 1 });
  assert.equal(v.cellArea().value, '2');
  assert.equal(v.cellArea().selectionStart, 1, 'clicked cell: caret at the end');
  assert.ok(cell(2, 1).classList.contains('active'));
  assert.equal(v.one('doc-table-where').textContent, 'Row 1 · Column 2');

  v.type(v.cellArea(), '25');
  assert.equal(v.view.getText(), TABLE.replace('| pear | 2 |', '| pear | 25 |'), 'in the buffer at once');
  assert.equal(v.changes.at(-1), v.view.getText());
  v.type(v.cellArea(), 'a|b');
  assert.equal(v.view.getText(), TABLE.replace('| pear | 2 |', '| pear | a\\|b |'));
  v.cellArea().setSelectionRange(1, 1);
  v.key(v.cellArea(), 'Enter', { shiftKey: true });
  assert.equal(v.cellArea().value, 'a<br>|b');
  assert.equal(v.view.getText(), TABLE.replace('| pear | 2 |', '| pear | a <br> \\|b |'));
  assert.deepEqual(v.split(v.view.getText()).map(([type]) => type), ['paragraph', 'table', 'paragraph'], 'still one table');
  assert.equal(v.view.isEditing(), true);

  // Leaving: the cell shows its text rendered, the grid is gone, the rest is untouched.
  v.cellArea().dispatchEvent(fakeEvent('blur', { relatedTarget: null }));
  assert.equal(v.view.table, null);
  assert.equal(v.one('doc-table-bar'), null);
  assert.equal(cell(2, 1).textContent, 'a  |b', 'drawn as text, the escape gone');
  assert.equal(cell(2, 1).querySelectorAll('br').length, 1, 'and the line break a break');
  assert.ok(v.view.getText().startsWith('Intro\n\n| Name | Qty |\n|:-----|----:|\n') && v.view.getText().endsWith('| fig | 10 |\n\nOutro\n'));

  // A cell the row does not reach is drawn, and typing into it gives the row that cell.
  const short = await openView('| a | b | c |\n|---|---|---|\n| 1 |\n');
  short.click(short.wrap(0).querySelectorAll('.md-cell').find((node) => node.dataset.row === '2' && node.dataset.col === '2'));
  short.type(short.cellArea(), 'z');
  assert.equal(short.view.getText(), '| a | b | c |\n|---|---|---|\n| 1 |  | z |\n');
});

test('moving in the grid: Tab and Shift+Tab wrap, Enter goes down, arrows leave at the edges', async () => {
  const v = await openView(TABLE);
  const at = () => [v.view.table.row, v.view.table.col];
  v.click(v.wrap(1).querySelector('.md-cell'));
  const moves = [
    ['Tab', {}, [0, 1]], ['Tab', {}, [2, 0]], ['Tab', { shiftKey: true }, [0, 1]], ['Enter', {}, [2, 1]],
    ['ArrowDown', {}, [3, 1]], ['ArrowUp', {}, [2, 1]], ['ArrowUp', {}, [0, 1]],
  ];
  for (const [name, extra, want] of moves) {
    assert.equal(v.key(v.cellArea(), name, extra).defaultPrevented, true, name);
    assert.deepEqual(at(), want, `${name} ${JSON.stringify(extra)}`);
  }
  assert.equal(v.one('doc-table-where').textContent, 'Header · Column 2');
  // Left at the start and Right at the end of a cell's text; Backspace in an empty cell.
  v.cellArea().setSelectionRange(0, 0);
  v.key(v.cellArea(), 'ArrowLeft');
  assert.deepEqual([...at(), v.cellArea().selectionStart], [0, 0, 4]);
  v.key(v.cellArea(), 'ArrowRight');
  assert.deepEqual([...at(), v.cellArea().selectionStart], [0, 1, 0]);
  v.cellArea().setSelectionRange(1, 1);
  assert.equal(v.key(v.cellArea(), 'ArrowLeft').defaultPrevented, false, 'inside the text the caret moves');
  v.key(v.cellArea(), 'Tab');
  v.type(v.cellArea(), '');
  v.key(v.cellArea(), 'Backspace');
  assert.deepEqual(at(), [0, 1]);
  assert.equal(v.view.getText(), TABLE.replace('| pear | 2 |', '|  | 2 |'));

  // Off the top: the block above opens at its end; arriving from below enters the last row.
  v.key(v.cellArea(), 'ArrowUp');
  assert.equal(v.view.table, null);
  assert.equal(v.view.editing.index, 0);
  v.key(v.area(), 'ArrowDown');
  assert.deepEqual(at(), [0, 0], 'from above: the header first');
  assert.deepEqual([v.cellArea().selectionStart, v.cellArea().selectionEnd], [0, 4], 'its text selected');
  v.key(v.cellArea(), 'Escape');
  assert.equal(v.view.isEditing(), false);
  v.click(v.wrap(2));
  v.key(v.area(), 'ArrowUp');
  assert.deepEqual(at(), [3, 0], 'from below: the last row');
  v.key(v.cellArea(), 'ArrowDown');
  assert.deepEqual([v.view.table, v.view.editing.index], [null, 2]);

  // A press on another cell of the grid moves there before the click.
  v.key(v.area(), 'ArrowUp');
  const target = v.wrap(1).querySelectorAll('.md-cell').find((node) => node.dataset.row === '2' && node.dataset.col === '1');
  assert.equal(v.press(v.view.page, target).defaultPrevented, true);
  assert.deepEqual(at(), [2, 1]);
  v.click(target);
  assert.deepEqual(at(), [2, 1], 'the click that follows changes nothing');
});

test('structural changes from the tool bar and keys land on the right cell and undo in order', async () => {
  const v = await openView(TABLE);
  const at = () => [v.view.table.row, v.view.table.col];
  const bar = () => v.one('doc-table-bar');
  const button = (action) => bar().querySelectorAll('.doc-table-btn').find((node) => node.dataset.action === action);
  v.click(v.wrap(1).querySelectorAll('.md-cell')[3]);
  assert.deepEqual(at(), [2, 1]);
  assert.equal(bar(), v.wrap(1).firstElementChild, 'the bar comes first in the wrapper');
  assert.deepEqual(bar().querySelectorAll('.doc-table-label').map(TEXT_OF), ['Row', 'Column', 'Align']);
  assert.deepEqual(bar().querySelectorAll('.doc-table-btn').map(TEXT_OF), ['+', '−', '↑', '↓', '+', '−', '←', '→', 'L', 'C', 'R', 'Tidy', 'Markdown']);
  assert.equal(button('right').classList.contains('active'), true, 'the column is right-aligned');
  assert.equal(button('addRow').title, 'Add a row below this one — Enter on the last row does it too');
  assert.equal(button('addRow').tabIndex, -1);
  assert.equal(v.press(bar(), bar()).defaultPrevented, true, 'a press on the bar keeps the focus');

  const steps = [
    [() => v.press(button('addRow')), [3, 1], '| Name | Qty |\n|:-----|----:|\n| pear | 2 |\n|      |     |\n| fig | 10 |\n'],
    [() => v.key(v.cellArea(), 'ArrowDown', { altKey: true }), [4, 1], '| Name | Qty |\n|:-----|----:|\n| pear | 2 |\n| fig | 10 |\n|      |     |\n'],
    [() => v.press(button('deleteRow')), [3, 1], '| Name | Qty |\n|:-----|----:|\n| pear | 2 |\n| fig | 10 |\n'],
    [() => v.key(v.cellArea(), 'ArrowLeft', { altKey: true }), [3, 0], '| Qty | Name |\n|----:|:-----|\n| 2 | pear |\n| 10 | fig |\n'],
    [() => v.press(button('right')), [3, 0], '| Qty | Name |\n|----|:-----|\n| 2 | pear |\n| 10 | fig |\n'],
    [() => v.press(button('addCol')), [3, 1], '| Qty |   | Name |\n|----| --- |:-----|\n| 2 |   | pear |\n| 10 |   | fig |\n'],
    [() => v.press(button('deleteCol')), [3, 1], '| Qty | Name |\n|----|:-----|\n| 2 | pear |\n| 10 | fig |\n'],
  ];
  const seen = [v.view.getText()];
  for (const [act, land, table] of steps) {
    act();
    assert.equal(v.view.getText(), `Intro\n\n${table}\nOutro\n`, String(act));
    assert.deepEqual(at(), land, String(act));
    assert.deepEqual([v.cellArea().selectionStart, v.cellArea().selectionEnd], [0, v.cellArea().value.length], 'landed with its text selected');
    seen.push(v.view.getText());
  }
  assert.ok(button('undo'), 'Undo shows once there is something to undo');
  assert.equal(button('undo').title, 'Undo the last row or column change (Ctrl+Z in an untouched cell)');

  // Ctrl+Z in a touched cell is the textarea's own; in an untouched one it walks the stack back.
  v.type(v.cellArea(), 'typed');
  assert.equal(v.key(v.cellArea(), 'z', { ctrlKey: true }).defaultPrevented, false);
  v.key(v.cellArea(), 'Tab', { shiftKey: true });
  for (let step = steps.length - 1; step >= 0; step -= 1) {
    assert.equal(v.key(v.cellArea(), 'z', { ctrlKey: true }).defaultPrevented, true);
    assert.equal(v.view.getText(), seen[step], `undo ${step}`);
  }
  assert.equal(button('undo'), undefined);
  assert.equal(v.key(v.cellArea(), 'z', { ctrlKey: true }).defaultPrevented, false, 'nothing left to undo');
});

test('Tab on the last cell adds a row that Ctrl+Z takes away; only the last 40 changes undo', async () => {
  const v = await openView(TABLE);
  v.click(v.wrap(1).querySelectorAll('.md-cell').at(-1));
  assert.deepEqual([v.view.table.row, v.view.table.col], [3, 1]);
  v.key(v.cellArea(), 'Tab');
  assert.deepEqual([v.view.table.row, v.view.table.col], [4, 0], 'the new row, first column');
  assert.equal(v.md.parseTable(v.view.blocks[1].src).rows.length, 5);
  v.key(v.cellArea(), 'z', { ctrlKey: true });
  assert.equal(v.view.getText(), TABLE);
  assert.deepEqual([v.view.table.row, v.view.table.col], [3, 1], 'back on the cell it was recorded at');

  for (let i = 0; i < 41; i += 1) v.key(v.cellArea(), 'Enter');
  assert.equal(v.md.parseTable(v.view.blocks[1].src).rows.length, 45);
  for (let i = 0; i < 45; i += 1) v.key(v.cellArea(), 'z', { ctrlKey: true });
  assert.equal(v.md.parseTable(v.view.blocks[1].src).rows.length, 5, 'the first row added stays');

  // Setting the text empties the stack.
  v.view.setText(TABLE);
  v.click(v.wrap(1).querySelector('.md-cell'));
  assert.equal(v.key(v.cellArea(), 'z', { ctrlKey: true }).defaultPrevented, false);
});

test('the Markdown button opens the table as source and Escape brings the grid back', async () => {
  const v = await openView(TABLE);
  v.click(v.wrap(1).querySelector('.md-cell'));
  v.press(v.one('doc-table-bar').querySelectorAll('.doc-table-btn').find((node) => node.textContent === 'Markdown'));
  assert.equal(v.view.table, null);
  assert.equal(v.area().value, '| Name | Qty |\n|:-----|----:|\n| pear | 2 |\n| fig | 10 |');
  v.type(v.area(), v.area().value.replace('fig', 'plum'));
  v.key(v.area(), 'Escape');
  assert.deepEqual({ ...v.view.table }, { index: 1, row: 0, col: 0 });
  assert.equal(v.view.getText(), TABLE.replace('fig', 'plum'));
});

test('the idle callback fires 700 ms after the last edit, and the tile\'s own save keeps the caret', async () => {
  const v = await openView('alpha\n\n| a | b |\n|---|---|\n| 1 | 2 |\n');
  v.click(v.wrap(0));
  v.type(v.area(), 'alph');
  v.clock.advance(699);
  v.type(v.area(), 'alpha beta');
  v.clock.advance(699);
  assert.deepEqual(v.idles, []);
  v.clock.advance(1);
  assert.deepEqual(v.idles, ['alpha beta\n\n| a | b |\n|---|---|\n| 1 | 2 |\n'], 'a peek: the block is still open');
  assert.equal(v.view.isDirty(), true);

  // What the tile does with a save that comes back: mark it saved, leave the open block alone.
  const open = v.area();
  open.setSelectionRange(2, 5);
  v.view.markSaved();
  assert.equal(v.view.isDirty(), false);
  assert.equal(v.area(), open);
  assert.deepEqual([open.selectionStart, open.selectionEnd, v.view.editing.index], [2, 5, 0]);
  v.type(open, 'alpha beta!');
  assert.equal(v.view.isDirty(), true, 'typing after the save is an edit again');

  // The same in a cell: the write-through save leaves the cell open where the caret was.
  v.view.cancelIdle();
  v.view.commit();
  v.click(v.wrap(1).querySelectorAll('.md-cell').at(-1));
  v.type(v.cellArea(), '22');
  const cell = v.cellArea();
  v.clock.advance(700);
  assert.equal(v.idles.at(-1), 'alpha beta!\n\n| a | b |\n|---|---|\n| 1 | 22 |\n');
  v.view.markSaved();
  assert.deepEqual([v.cellArea(), cell.selectionStart, v.view.isEditing()], [cell, 2, true]);

  v.view.cancelIdle();
  v.type(cell, '222');
  v.view.cancelIdle();
  v.clock.advance(5000);
  assert.equal(v.idles.length, 2, 'a cancelled idle never fires');
});

test('setText, read-only, a block that fails to render, destroy', async () => {
  const v = await openView('one\n\ntwo\n', {
    md: (real) => ({ ...real, renderBlock: (block, options) => { if (block.src.startsWith('BOOM')) throw new Error('bad block'); return real.renderBlock(block, options); } }),
  });
  v.click(v.wrap(0));
  v.type(v.area(), 'one!');
  v.view.page.scrollTop = 120;
  v.view.setText('BOOM\n\nthree\n', { keepScroll: true });
  assert.deepEqual([v.view.isEditing(), v.view.isDirty(), v.view.getText(), v.view.page.scrollTop], [false, false, 'BOOM\n\nthree\n', 120]);
  v.clock.advance(1000);
  assert.deepEqual(v.idles, [], 'the idle that was pending went with the old text');
  assert.equal(v.one('doc-broken').textContent, 'bad block');
  v.click(v.one('doc-broken'));
  assert.equal(v.area().value, 'BOOM', 'a broken block stays editable');
  v.type(v.area(), 'fixed');
  v.view.setReadOnly(true);
  assert.deepEqual([v.view.getText(), v.view.isEditing(), v.view.readOnly], ['fixed\n\nthree\n', false, true], 'read-only commits the open block');
  v.click(v.wrap(1));
  assert.equal(v.view.isEditing(), false);
  v.view.setReadOnly(false);
  v.view.setText('x\n');
  assert.equal(v.view.page.scrollTop, 0, 'without keepScroll the page starts at the top');

  v.click(v.wrap(0));
  v.type(v.area(), 'y');
  const host = v.view.host;
  v.view.destroy();
  assert.equal(host.children.length, 0);
  v.clock.advance(1000);
  assert.deepEqual(v.idles, []);
});
