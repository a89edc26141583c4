// Reading a terminal back as text: its rows with wrapped lines joined, within line and size limits.
import { isObject } from './helpers.js';

export const READ_LINES_DEFAULT = 80;
export const READ_LINES_MAX = 2000;
export const READ_CHARS_MAX = 60000;
const TRAILING_BLANKS = /[ \t\u00a0]+$/;

export const readTermText = (term, options) => {
  let wanted = Math.round(Number(isObject(options) ? options.lines : undefined));
  if (!(wanted > 0)) wanted = READ_LINES_DEFAULT;
  wanted = Math.min(wanted, READ_LINES_MAX);
  const buffer = term && term.buffer && term.buffer.active;
  if (!buffer) return { lines: 0, totalLines: 0, more: false, text: '' };
  const alternate = buffer.type === 'alternate';
  const rows = [];
  for (let index = 0; index < buffer.length; index++) {
    const line = buffer.getLine(index);
    if (!line) continue;
    // A row that wraps on keeps its last cells: a space at the wrap is inside the line, not after it.
    const next = alternate || index + 1 >= buffer.length ? null : buffer.getLine(index + 1);
    const text = line.translateToString(!(next && next.isWrapped));
    if (!alternate && line.isWrapped && rows.length > 0) rows[rows.length - 1] += text;
    else rows.push(text);
  }
  // Spaces a program wrote count as content to the terminal, but not to whoever reads the text.
  for (let index = 0; index < rows.length; index++) rows[index] = rows[index].replace(TRAILING_BLANKS, '');
  while (rows.length > 0 && rows[rows.length - 1] === '') rows.pop();
  const totalLines = rows.length;
  const kept = rows.slice(Math.max(0, rows.length - wanted));
  let more = kept.length < totalLines;
  let text = kept.join('\n');
  let lines = kept.length;
  if (text.length > READ_CHARS_MAX) {
    text = text.slice(text.length - READ_CHARS_MAX);
    const firstBreak = text.indexOf('\n');
    text = firstBreak < 0 ? '' : text.slice(firstBreak + 1);
    lines = text === '' ? 0 : text.split('\n').length;
    more = true;
  }
  const answer = { lines, totalLines, more, text };
  if (alternate) answer.screen = buffer.type;
  return answer;
};
