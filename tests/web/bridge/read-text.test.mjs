// Reading a terminal back as the read verb does, against a buffer that behaves as xterm's does:
// cells a program wrote (spaces included) survive a right trim, only never-written cells go.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readTermText } from '../../../web/shared/term-text.js';

const COLS = 12;
// Rows are [written text, wrapped]; an untrimmed row is padded to the width with blank cells.
const xtermLike = (rows, type = 'normal') => ({
  buffer: {
    active: {
      type,
      length: rows.length,
      getLine: (index) => (index < rows.length ? {
        isWrapped: rows[index][1] === true,
        translateToString: (trim) => (trim ? rows[index][0] : rows[index][0].padEnd(COLS, ' ')),
      } : undefined),
    },
  },
});

test('spaces a program wrote at the end of a row are not read back, and a space at a wrap stays inside its line', () => {
  const cases = [
    ['a prompt ends in its space', [['user@host:~$ ', false]], 'user@host:~$'],
    ['padding written by a table', [['name    ', false], ['value   ', false]], 'name\nvalue'],
    ['a row of spaces is blank and trailing blanks are dropped', [['x', false], ['      ', false], ['   ', false]], 'x'],
    ['a space where the line wraps', [['hello world ', false], ['again   ', true]], 'hello world again'],
    ['a wrap that ends on blank cells', [['abc', false], ['def  ', true]], `abc${' '.repeat(COLS - 3)}def`],
  ];
  for (const [what, rows, text] of cases) assert.equal(readTermText(xtermLike(rows), {}).text, text, what);
  const alternate = readTermText(xtermLike([['top   ', false], ['next  ', true]], 'alternate'), {});
  assert.equal(alternate.text, 'top\nnext', 'on the alternate screen each row is trimmed on its own');
  assert.equal(readTermText(xtermLike([['$ ', false], ['   ', false]]), {}).totalLines, 1);
});
