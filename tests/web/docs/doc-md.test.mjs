// The markdown splitter, inline tokens, rendering on the page's element stand-in and the table
// edits: blocks that give their text back byte for byte, agent-written markup that stays text,
// and cell writes that can never break the table they land in.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fakeDom, runPage } from '../page-host.mjs';
import { markdownTexts, renderFaults } from './md-fuzz.mjs';
import * as md from '../../../web/docs/doc-md.js';

const shape = (text) => md.splitBlocks(text).map((block) => [block.type, block.src]);

// The page's copy of the module, over an element stand-in: rendering needs a document.
const renderer = async (globals = {}) => {
  const { document } = fakeDom();
  const page = await runPage(['docs/doc-md.js'], { document, globals });
  return { window: page.window, M: page.module('docs/doc-md.js') };
};

// A rendered tree as compact markup: tag, classes, data attributes and the few properties that
// matter, so that an expectation reads like what the page shows.
const markup = (node) => {
  if (node.tagName === '#TEXT') return node.ownText;
  const tag = node.tagName.toLowerCase();
  const bits = [tag];
  if (node.className) bits.push(`.${node.className.replace(/ /g, '.')}`);
  for (const [key, value] of Object.entries(node.dataset)) bits.push(` data-${key}="${value}"`);
  for (const [key, value] of node.attributes) bits.push(` ${key}="${value}"`);
  for (const key of ['src', 'alt', 'start', 'open']) if (node[key] !== undefined) bits.push(` ${key}=${JSON.stringify(node[key])}`);
  if (node.title) bits.push(` title="${node.title}"`);
  if (node.style.textAlign) bits.push(` align=${node.style.textAlign}`);
  return `<${bits.join('')}>${node.ownText}${node.children.map(markup).join('')}</${tag}>`;
};

test('blocks are the slices the rules name, trailing blank lines included', () => {
  const cases = [
    ['# Title\n\n\nNext', [['heading', '# Title\n\n\n'], ['paragraph', 'Next']]],
    ['\n\n# A', [['blank', '\n\n'], ['heading', '# A']]],
    ['prose\n---\n', [['heading', 'prose\n---\n']]],
    ['prose\n\n---\n', [['paragraph', 'prose\n\n'], ['hr', '---\n']]],
    ['prose\n-\n', [['paragraph', 'prose\n'], ['list', '-\n']]],
    ['prose\n===\nmore\n', [['heading', 'prose\n===\n'], ['paragraph', 'more\n']]],
    ['one\ntwo\n* * *\n', [['paragraph', 'one\ntwo\n'], ['hr', '* * *\n']]],
    ['#hashtag\n', [['paragraph', '#hashtag\n']]],
    ['```js\nlet a;\n\n# not a heading\n', [['code', '```js\nlet a;\n\n# not a heading\n']]],
    ['~~~\n```\n~~~~\nafter\n', [['code', '~~~\n```\n~~~~\n'], ['paragraph', 'after\n']]],
    ['````\n```\n````\n', [['code', '````\n```\n````\n']]],
    ['<details open>\n<summary>More</summary>\n\ninside\n\n</details>\nafter\n',
      [['details', '<details open>\n<summary>More</summary>\n\ninside\n\n</details>\n'], ['paragraph', 'after\n']]],
    ['<details>\n\ninside\n', [['html', '<details>\n\n'], ['paragraph', 'inside\n']]],
    ['<div>\nx\n\ny\n', [['html', '<div>\nx\n\n'], ['paragraph', 'y\n']]],
    ['> quoted\nlazy line\n- item\n', [['quote', '> quoted\nlazy line\n'], ['list', '- item\n']]],
    ['> a\n\n> b\n', [['quote', '> a\n\n'], ['quote', '> b\n']]],
    ['a | b\n--|--\n1 | 2\n\nnext\n', [['table', 'a | b\n--|--\n1 | 2\n\n'], ['paragraph', 'next\n']]],
    ['a | b\nno delimiter\n', [['paragraph', 'a | b\nno delimiter\n']]],
    ['a | b\n---\n', [['heading', 'a | b\n---\n']]],
    ['- a\n\n  more of a\n- b\n\nafter\n', [['list', '- a\n\n  more of a\n- b\n\n'], ['paragraph', 'after\n']]],
    ['1. a\nlazy\n# h\n', [['list', '1. a\nlazy\n'], ['heading', '# h\n']]],
    ['---\ntitle: x\n---\nbody', [['frontmatter', '---\ntitle: x\n---\n'], ['paragraph', 'body']]],
    ['---\nno close\n', [['hr', '---\n'], ['paragraph', 'no close\n']]],
    ['text\n---\nkey: v\n---\n', [['heading', 'text\n---\n'], ['heading', 'key: v\n---\n']]],
    ['a\r\n\r\nb\r\n', [['paragraph', 'a\r\n\r\n'], ['paragraph', 'b\r\n']]],
  ];
  for (const [text, want] of cases) assert.deepEqual(shape(text), want, JSON.stringify(text));
});

test('blocks carry their fence info, heading level and whether it was underlined', () => {
  const [code, atx, setext, closed] = md.splitBlocks('``` js  \nx\n```\n### Three ###\nTwo\n---\n# C#\n');
  assert.equal(code.info, 'js');
  assert.deepEqual([atx.level, atx.setext, setext.level, setext.setext], [3, false, 2, true]);
  assert.deepEqual([md.headingText(atx.src), md.headingText(setext.src), md.headingText(closed.src)], ['Three', 'Two', 'C#']);
  assert.deepEqual(md.headings('# A\n\ntext\n\n  ## B ##\nC\n==='), [
    { level: 1, text: 'A', offset: 0 }, { level: 2, text: 'B', offset: 11 }, { level: 1, text: 'C', offset: 21 },
  ]);
  assert.equal(md.plainText('---\nk: v\n---\n# Head\n\n```\ncode\n```\n- item\n\n'), 'Head\n- item');
});

test('any text comes back exactly from its blocks, and only the first block can be blank', () => {
  const fixed = ['', 'no final newline', '\n\n\n', '  \n\t\n', 'a\r\nb\r\n\r\n', '\r', '```', '|', '- [ ]'];
  const next = markdownTexts(20261216);
  const texts = [...fixed];
  for (let i = 0; i < 10000; i++) texts.push(next());
  texts.forEach((text, index) => {
    const blocks = md.splitBlocks(text);
    const where = `text ${index} (seed 20261216): ${JSON.stringify(text)}`;
    assert.equal(blocks.map((block) => block.src).join(''), text, where);
    blocks.forEach((block, at) => {
      assert.ok(block.src.length > 0, where);
      if (at > 0) assert.notEqual(block.type, 'blank', where);
    });
  });
  assert.deepEqual(md.splitBlocks(null), []);
});

test('inline markup renders as elements, and markup it does not know stays text', async () => {
  const { M } = await renderer();
  const cases = [
    ['snake_case_name and 2 * 3 * 4', '<span>snake_case_name and 2 * 3 * 4</span>'],
    ['a **word** b', '<span>a <strong>word</strong> b</span>'],
    ['\\*not em\\* \\\\ \\q', '<span>*not em* \\ \\q</span>'],
    ['*a **b** c* and ** spaced**', '<span><em>a <strong>b</strong> c</em> and ** spaced**</span>'],
    ['_em_ __strong__ ~~gone~~ ~one~', '<span><em>em</em> <strong>strong</strong> <del>gone</del> ~one~</span>'],
    ['``a ` b`` `x` `open', '<span><code.md-code>a ` b</code> <code.md-code>x</code> `open</span>'],
    ['<kbd class="k" onclick="x()">K</kbd>', '<span><kbd.md-inline-tag>K</kbd></span>'],
    ['<script>alert(1)</script><a href="x">y</a>', '<span><script>alert(1)</script><a href="x">y</a></span>'],
    ['<b>bold <i>both</b> bold?</i> end</b>', '<span><b.md-inline-tag>bold <i.md-inline-tag>both</i> bold?</b> end</span>'],
    ['line<br>next<BR/>', '<span>line<br></br>next<br></br></span>'],
    ['<sup>open to the end', '<span><sup.md-inline-tag>open to the end</sup></span>'],
    ['[the *site*](https://a.test/x_(y) "Title")', '<span><a.md-link data-href="https://a.test/x_(y)" title="Title">the <em>site</em></a></span>'],
    ['[run](javascript:alert(1))', '<span><a.md-link data-href="javascript:alert(1)">run</a></span>'],
    ['see <https://a.test/p?q=1> or <mailto:me@a.test>', '<span>see <a.md-link data-href="https://a.test/p?q=1">https://a.test/p?q=1</a> or <a.md-link data-href="mailto:me@a.test">mailto:me@a.test</a></span>'],
    ['[no target] [x](unclosed', '<span>[no target] [x](unclosed</span>'],
  ];
  for (const [source, want] of cases) assert.equal(markup(M.renderInline(source)), want, source);
});

test('images show only from the asset protocol or inline data, whatever the resolver answers', async () => {
  const { M } = await renderer();
  const draw = (source, options) => markup(M.renderInline(source, null, options));
  assert.equal(draw('![shot](shot.png "T")'), '<span><span.md-img-missing>shot</span></span>');
  assert.equal(draw('![](https://remote.test/a.png)'), '<span><span.md-img-missing>https://remote.test/a.png</span></span>');
  assert.equal(draw('![d](data:image/png;base64,AA)'), '<span><img.md-img src="data:image/png;base64,AA" alt="d"></img></span>');
  const resolveUrl = (href) => ({ 'a.png': 'asset://localhost/%2Fp%2Fa.png', 'evil.png': 'javascript:alert(1)', 'far.png': 'https://remote.test/far.png' })[href];
  assert.equal(draw('![a](a.png "T")', { resolveUrl }), '<span><img.md-img src="asset://localhost/%2Fp%2Fa.png" alt="a" title="T"></img></span>');
  assert.equal(draw('![e](evil.png)', { resolveUrl }), '<span><span.md-img-missing>e</span></span>');
  assert.equal(draw('![f](far.png)', { resolveUrl }), '<span><span.md-img-missing>f</span></span>');
  assert.equal(draw('![t](boom.png)', { resolveUrl: () => { throw new Error('probe failed'); } }), '<span><span.md-img-missing>t</span></span>');

  // A probe answers later: the alt text holds the place, then the image replaces it.
  let answer;
  const host = M.renderInline('![late](late.png) ![bad](bad.png)', null, {
    resolveUrl: (href) => (href === 'late.png' ? new Promise((resolve) => { answer = resolve; }) : Promise.resolve('file:///etc/passwd')),
  });
  assert.equal(markup(host), '<span><span.md-img-missing>late</span> <span.md-img-missing>bad</span></span>');
  answer('asset://localhost/late');
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(markup(host), '<span><img.md-img src="asset://localhost/late" alt="late"></img> <span.md-img-missing>bad</span></span>');
});

test('blocks render as the page draws them', async () => {
  const { M } = await renderer();
  const draw = (source) => Array.from(M.splitBlocks(source), (block) => M.renderBlock(block)).filter(Boolean).map(markup);
  assert.deepEqual(draw('\n\n## Two *x*\n'), ['<h2.md-h.md-h2>Two <em>x</em></h2>']);
  assert.deepEqual(draw('Title\n===\n\ntext\nmore\n\n***\n'), ['<h1.md-h.md-h1>Title</h1>', '<p.md-p>text\nmore</p>', '<div.md-hr></div>']);
  assert.deepEqual(draw('```sh\necho <b>\n\n```\n\n~~~\nopen\n\n\n'), [
    '<div.md-code-block><span.md-code-lang>sh</span><pre.md-pre>echo <b>\n</pre></div>',
    '<div.md-code-block><pre.md-pre>open</pre></div>',
  ]);
  assert.deepEqual(draw('---\na: 1\n---\n'), ['<div.md-frontmatter><span.md-code-lang>front matter</span><pre.md-pre>---\na: 1\n---</pre></div>']);
  assert.deepEqual(draw('<div onclick="x()">\n<img src=x>\n'), ['<div.md-html><pre.md-pre><div onclick="x()">\n<img src=x></pre></div>']);
  const [list] = draw('3. three\n4. four\n   continued\n- [x] done\n  - [ ] sub **b**\n');
  assert.equal(list, '<ol.md-list start=3><li.md-item><span.md-item-text>three</span></li>'
    + '<li.md-item><span.md-item-text>four\ncontinued</span></li>'
    + '<li.md-item.md-task.done><span.md-box.on data-task="0" role="checkbox" aria-checked="true"></span><span.md-item-text>done</span>'
    + '<ul.md-list><li.md-item.md-task><span.md-box data-task="1" role="checkbox" aria-checked="false"></span><span.md-item-text>sub <strong>b</strong></span></li></ul></li></ol>');
});

test('tables render as a rectangular grid whose cells know their source row and column', async () => {
  const { M } = await renderer();
  const [wrap] = M.splitBlocks('| a | b \\| c | `d` |\n|:--|:-:|--:|\n| 1 |\n| x | y | z | extra |\n').map((block) => M.renderBlock(block));
  const cell = (tag, row, col, align, content) => `<${tag}.md-cell data-row="${row}" data-col="${col}"${align ? ` align=${align}` : ''}>${content}</${tag}>`;
  const row = (tag, at, texts) => `<tr>${texts.map((content, col) => cell(tag, at, col, ['left', 'center', 'right', ''][col], content)).join('')}</tr>`;
  assert.equal(markup(wrap), '<div.md-table-wrap><table.md-table>'
    + `<thead>${row('th', 0, ['a', 'b | c', '<code.md-code>d</code>', ''])}</thead>`
    + `<tbody>${row('td', 2, ['1', '', '', ''])}${row('td', 3, ['x', 'y', 'z', 'extra'])}</tbody></table></div>`);
});

test('details hold their inside as blocks and quotes can be callouts', async () => {
  const { M } = await renderer();
  const one = (source) => markup(M.renderBlock(M.splitBlocks(source)[0]));
  assert.equal(one('<details open class="x">\n<summary>More <b>here</b></summary>\n\n# In\n\n</details>\n'),
    '<details.md-details open=true><summary.md-summary>More here</summary><div.md-details-body><h1.md-h.md-h1>In</h1></div></details>');
  assert.equal(one('<details>\ntext\n</details>\n'),
    '<details.md-details><summary.md-summary>Details</summary><div.md-details-body><p.md-p>text</p></div></details>');
  assert.equal(one('> [!WARNING] Mind the gap\n> between *trains*\n'),
    '<blockquote.md-quote.md-callout.md-callout-warning><div.md-callout-title data-icon="warning"><span.md-callout-name>Warning</span></div>'
    + '<p.md-p>Mind the gap\nbetween <em>trains</em></p></blockquote>');
  assert.equal(one('> [!note]\n> body\n'),
    '<blockquote.md-quote.md-callout.md-callout-note><div.md-callout-title data-icon="note"><span.md-callout-name>Note</span></div><p.md-p>body</p></blockquote>');
  assert.equal(one('> [!FOO] odd\n>\n> # h\n'), '<blockquote.md-quote><p.md-p>[!FOO] odd</p><h1.md-h.md-h1>h</h1></blockquote>');
});

test('every task box toggles the very line it was drawn from, nested or inside details', async () => {
  const { M } = await renderer();
  const sources = [
    '- a\n  - [ ] one [ ] not a box\n  - [x] two\n- [ ] three\n  text - [ ] inline\n- [X] four\n',
    '<details>\n<summary>S</summary>\n\n```\n- [ ] in code, counted by the source, never drawn\n```\n\n- [ ] first\n- plain\n  1. [x] second\n\n</details>\n',
  ];
  for (const source of sources) {
    const block = M.splitBlocks(source)[0];
    const boxes = M.renderBlock(block).querySelectorAll('.md-box');
    assert.ok(boxes.length >= 2);
    for (const box of boxes) {
      const text = box.parentNode.querySelector('.md-item-text').textContent.split('\n')[0];
      const after = M.toggleTask(block.src, Number(box.dataset.task));
      const changed = [...after].flatMap((ch, at) => (ch === block.src[at] ? [] : [at]));
      assert.equal(changed.length, 1, text);
      const line = after.slice(after.lastIndexOf('\n', changed[0]) + 1).split('\n')[0];
      assert.ok(line.endsWith(text), `${text} toggled ${line}`);
    }
  }
  // The wanted state: setting what is already set changes nothing; a missing task is no change.
  assert.equal(M.toggleTask('- [X] a\n', 0, true), '- [X] a\n');
  assert.equal(M.toggleTask('- [X] a\n', 0, false), '- [ ] a\n');
  assert.equal(M.toggleTask('- [ ] a\n', 1), '- [ ] a\n');
  assert.equal(M.toggleTask('- [ ] a\n', '0'), '- [x] a\n', 'an index read from a data attribute');
  assert.deepEqual(md.taskLines('- [ ] a\n- b\n  * [x] c\n'), [{ line: 0, checked: false }, { line: 2, checked: true }]);
  // Boxes inside a quote only show: the quote's source has no task lines to toggle.
  const quoted = M.renderBlock(M.splitBlocks('> - [ ] q\n')[0]).querySelector('.md-box');
  assert.equal(quoted.dataset.task, undefined);
});

test('lists parse into nested items with their markers, tasks and looseness', () => {
  assert.deepEqual(md.parseList('5) five\n\n   - [x]  sub\n     more\n* [ ]\n'), [
    { ordered: true, start: 5, checked: null, taskIndex: null, text: 'five', loose: true, children: [
      { ordered: false, start: null, checked: true, taskIndex: 0, text: ' sub\n more', loose: false, children: [] },
    ] },
    { ordered: false, start: null, checked: false, taskIndex: 1, text: '', loose: false, children: [] },
  ]);
});

test('rendered random documents hold only the allowed elements, no handlers, no href, no outside src', async () => {
  const { M } = await renderer();
  const answers = ['asset://localhost/a', 'javascript:alert(1)', 'https://remote.test/x.png', 'data:image/gif;base64,R0', 'file:///etc/passwd', undefined];
  let turn = 0;
  const resolveUrl = () => answers[turn++ % answers.length];
  const next = markdownTexts(7);
  for (let i = 0; i < 2000; i++) {
    const text = next();
    const host = M.renderInline('');
    for (const block of M.splitBlocks(text)) {
      const node = M.renderBlock(block, { resolveUrl });
      if (node) host.append(node);
    }
    assert.deepEqual(renderFaults(host), [], `text ${i} (seed 7): ${JSON.stringify(text)}`);
  }
});

test('a hostile nesting depth draws without exhausting the stack', async () => {
  const { M } = await renderer();
  const deep = `${'> '.repeat(5000)}x\n`;
  assert.ok(M.renderBlock(M.splitBlocks(deep)[0]));
  assert.ok(M.renderInline('['.repeat(20000) + '*_'.repeat(20000)));
  assert.equal(M.inlineTokens(`${'**'.repeat(200)}x${'**'.repeat(200)}`).length > 0, true);
});

test('the page gets the global and node gets the same members as exports', async () => {
  const { window, M } = await renderer();
  assert.equal(window.CorvantaMd, M.CorvantaMd);
  assert.deepEqual(Object.keys(window.CorvantaMd).sort(), Object.keys(md).filter((name) => name !== 'CorvantaMd').sort());
  assert.equal(globalThis.CorvantaMd, undefined);
  assert.ok(md.INLINE_TAGS.has('kbd') && !md.INLINE_TAGS.has('script') && !md.INLINE_TAGS.has('a'));
});

test('a table parses into rows and cells that know their spans, escaped pipes included', () => {
  const table = md.parseTable('  | a | b \\| c |\n|:--|--:|\n\n');
  assert.deepEqual(table.rows, [
    { line: 0, start: 0, end: 16, cells: [{ start: 3, end: 6, text: 'a' }, { start: 7, end: 15, text: 'b \\| c' }] },
    { line: 1, start: 17, end: 26, cells: [{ start: 18, end: 21, text: ':--' }, { start: 22, end: 25, text: '--:' }] },
  ]);
  assert.deepEqual([table.delim, table.cols, table.align], [1, 2, ['left', 'right']]);
  assert.deepEqual(md.parseTable('a | b\nc').rows.map((row) => row.cells.map((cell) => cell.text)), [['a', 'b']]);
  assert.deepEqual(md.parseTable('| x\n|').rows.map((row) => row.cells.length), [1, 0]);
  assert.equal(md.tableCell('| a | b \\| c |', 0, 1), 'b \\| c');
  assert.equal(md.tableCell('| a |', 0, 3), '');
});

test('table edits splice the source and leave every other byte as it was', () => {
  const padded = '| a | b |\n|---|---|\n| 1 | 2 |\n';
  const cases = [
    // Cell writes: escaped, padded as the table is, never ending a cell or a row.
    ['tableSetCell', [2, 0, 'a|b'], padded, '| a | b |\n|---|---|\n| a\\|b | 2 |\n'],
    ['tableSetCell', [2, 0, 'a\\|b'], padded, '| a | b |\n|---|---|\n| a\\|b | 2 |\n'],
    ['tableSetCell', [2, 0, 'x\\\\|y'], padded, '| a | b |\n|---|---|\n| x\\\\\\|y | 2 |\n'],
    ['tableSetCell', [2, 1, ' x  \n  y\r\n\r\nz '], padded, '| a | b |\n|---|---|\n| 1 | x <br> y <br><br> z |\n'],
    ['tableSetCell', [2, 1, 'tail\\'], '|a|b|\n|-|-|\n|1|2|', '|a|b|\n|-|-|\n|1|tail\\\\|'],
    ['tableSetCell', [2, 1, 'q'], '|a|b|\n|-|-|\n|1|2|', '|a|b|\n|-|-|\n|1|q|'],
    ['tableSetCell', [0, 0, 'head'], 'a|b\n-|-\n', 'head|b\n-|-\n'],
    ['tableSetCell', [2, 0, ''], 'a|b\n-|-\nx|y', 'a|b\n-|-\n||y'],
    ['tableSetCell', [2, 3, 'v'], '| a | b | c | d |\n|---|---|---|---|\n| 1 | 2 |\n', '| a | b | c | d |\n|---|---|---|---|\n| 1 | 2 |  | v |\n'],
    ['tableSetCell', [2, 2, 'v'], 'a | b | c\n--|--|--\n1 | 2', 'a | b | c\n--|--|--\n1 | 2| v |'],
    ['tableSetCell', [0, 0, '# x'], 'h|i\n-|-\n', '|# x|i\n-|-\n'],
    ['tableSetCell', [1, 0, 'x'], padded, padded],
    ['tableSetCell', [2, -1, 'x'], padded, padded],
    ['tableSetCell', [5, 0, 'x'], padded, padded],
    // Rows: new ones after the delimiter, as wide as the widest span; the delimiter and header stay.
    ['tableInsertRow', [0], padded, '| a | b |\n|---|---|\n|   |   |\n| 1 | 2 |\n'],
    ['tableInsertRow', [1], padded, '| a | b |\n|---|---|\n|   |   |\n| 1 | 2 |\n'],
    ['tableInsertRow', [99], padded, '| a | b |\n|---|---|\n| 1 | 2 |\n|   |   |\n'],
    ['tableInsertRow', [2], '| name | v |\n|:-|-:|\n| long text | 1 |', '| name | v |\n|:-|-:|\n|           |   |\n| long text | 1 |'],
    ['tableInsertRow', [2], 'a | b\n--|--\n', 'a | b\n--|--\n   |   \n'],
    ['tableInsertRow', [0], 'no pipes here', 'no pipes here'],
    ['tableDeleteRow', [3], '| a |\n|---|\n| 1 |\n| 2 |', '| a |\n|---|\n| 1 |'],
    ['tableDeleteRow', [2], '| a |\n|---|\n| 1 |\n| 2 |', '| a |\n|---|\n| 2 |'],
    ['tableDeleteRow', [1], padded, padded],
    ['tableDeleteRow', [0], padded, padded],
    ['tableMoveRow', [2, 1], '| h |\n|---|\n| 1 |\n| 2 |\n', '| h |\n|---|\n| 2 |\n| 1 |\n'],
    ['tableMoveRow', [3, -1], '| h |\n|---|\n| 1 |\n| 2 |\n', '| h |\n|---|\n| 2 |\n| 1 |\n'],
    ['tableMoveRow', [3, 1], '| h |\n|---|\n| 1 |\n| 2 |\n', '| h |\n|---|\n| 1 |\n| 2 |\n'],
    ['tableMoveRow', [2, -1], '| h |\n|---|\n| 1 |\n| 2 |\n', '| h |\n|---|\n| 1 |\n| 2 |\n'],
    // Columns: short rows gain the cell at their end, a row never loses its last pipe.
    ['tableInsertCol', [1], '| a | b |\n|---|---|\n| 1 |\n', '| a |   | b |\n|---| --- |---|\n| 1 |   |\n'],
    ['tableInsertCol', [0], 'a | b\n--|--', '|   |a | b\n| --- |--|--'],
    ['tableInsertCol', [9], 'a | b\n--|--', 'a | b|   |\n--|--| --- |'],
    ['tableDeleteCol', [0], '| a |\n|---|\n| 1 |', '| a |\n|---|\n| 1 |'],
    ['tableDeleteCol', [0], 'a | b\n--|--\n1 | 2', '| b\n|--\n| 2'],
    ['tableDeleteCol', [1], 'a | b\n--|--\n1 | 2', 'a |\n--|\n1 |'],
    ['tableDeleteCol', [0], 'a | # b | c\n--|--|--', ' |# b | c\n--|--'],
    ['tableDeleteCol', [1], '| a | b |\n|---|---|\n| 1 |', '| a |\n|---|\n| 1 |'],
    ['tableMoveCol', [0, 1], '| a | bb |\n|:--|---|\n| 1 | 2 |', '| bb | a |\n|---|:--|\n| 2 | 1 |'],
    ['tableMoveCol', [1, -1], '|a|  b |\n|-|-|\n|x||', '|b|  a |\n|-|-|\n||x|'],
    ['tableMoveCol', [1, -1], 'a|b|c\n-|-|-\nx|  |z', 'b|a|c\n-|-|-\n||  x|z'],
    ['tableMoveCol', [1, 1], padded, padded],
    ['tableMoveCol', [0, -1], padded, padded],
    // Alignment keeps the dash run, so taking it off again gives the source back.
    ['tableSetAlign', [0, 'center'], '| a |\n|---|\n', '| a |\n|:---:|\n'],
    ['tableSetAlign', [0, ''], '| a |\n|:---:|\n', '| a |\n|---|\n'],
    ['tableSetAlign', [1, 'right'], '| a | b |\n| --- | ----- |', '| a | b |\n| --- | -----: |'],
    ['tableSetAlign', [0, 'left'], '|a|\n|-|', '|a|\n|:---|'],
    ['tableSetAlign', [2, 'left'], padded, padded],
    ['tableSetAlign', [0, 'left'], '| a |\n| b |', '| a |\n| b |'],
    // Tidy: the one edit that rewrites the rows, padded by alignment; trailing blank lines stay.
    ['tableTidy', [], '| a | bb |\n|---|--:|\n| 1 | 2 |\n\n', '| a   |   bb |\n| --- | ---: |\n| 1   |    2 |\n\n'],
    ['tableTidy', [], '|x|y|\n|:-:|-|\n|hello|z|', '|   x   | y   |\n| :---: | --- |\n| hello | z   |'],
    ['tableTidy', [], '| a | b |\n|---|---|\n| 1 |', '| a   | b   |\n| --- | --- |\n| 1   |     |'],
    ['tableTidy', [], '| a |\n| b |', '| a |\n| b |'],
  ];
  for (const [name, args, source, want] of cases) {
    assert.equal(md[name](source, ...args), want, `${name}(${JSON.stringify(source)}, ${args.map((arg) => JSON.stringify(arg)).join(', ')})`);
  }
});

test('whatever is typed into a cell, the table stays one table and only that cell changes', () => {
  const fragments = ['a', '|', '\\', '\\|', '\n', '\r', '\r\n', ' ', '\t', '<br>', '`', '*', ':', '-', 'é', '😀'];
  let state = 99;
  const random = () => { state = (state * 1103515245 + 12345) % 2147483648; return state / 2147483648; };
  const sources = ['| h | i | j |\n|---|:-:|---|\n| 1 | 2 | 3 |\n| 4 |\n', 'h|i|j\n-|-|-\n1|2|3\n4|5\n'];
  for (let round = 0; round < 2000; round++) {
    const source = sources[round % 2];
    let value = '';
    for (let n = Math.floor(random() * 6); n > 0; n--) value += fragments[Math.floor(random() * fragments.length)];
    const row = [0, 2, 3][Math.floor(random() * 3)];
    const col = Math.floor(random() * 4);
    const written = md.tableSetCell(source, row, col, value);
    const where = `row ${row} col ${col} value ${JSON.stringify(value)} in ${JSON.stringify(source)} → ${JSON.stringify(written)}`;
    assert.deepEqual(md.splitBlocks(written).map((block) => block.type), ['table'], where);
    const before = md.parseTable(source).rows;
    const after = md.parseTable(written).rows;
    assert.equal(after.length, before.length, where);
    after.forEach((entry, at) => {
      const texts = entry.cells.map((cell) => cell.text);
      const was = before[at].cells.map((cell) => cell.text);
      if (at !== row) assert.deepEqual(texts, was, where);
      else was.forEach((text, j) => { if (j !== col) assert.equal(texts[j], text, where); });
    });
    // An emptied last cell of a row without a closing pipe reads as absent: the format's own limit.
    if (/\S/.test(value)) assert.ok(after[row].cells.length > col, where);
    const again = md.tableSetCell(written, row, col, value);
    assert.equal(md.tableCell(again, row, col), md.tableCell(written, row, col), where);
  }
});
