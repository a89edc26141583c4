// Markdown for the page: text split into blocks that are exact slices of it, blocks drawn as
// elements built one at a time, and the span-based table edits the grid editor needs. It imports
// nothing, so node loads it as a plain module and the page gets it as `window.CorvantaMd`.
//
// A block is {type, src} plus, by type, `info` (code), `level` and `setext` (heading). Joining the
// `src` of every block `splitBlocks` returns gives back its text exactly, whatever the text.

export const INLINE_TAGS = Object.freeze(new Set([
  'b', 'strong', 'i', 'em', 'u', 'code', 'kbd', 'sub', 'sup', 'mark', 'small', 'del', 'ins', 's', 'br',
]));
// Rendering consults its own copy: the published set is frozen in name only.
const INLINE = new Set(INLINE_TAGS);
const ESCAPABLE = new Set('\\`*_{}[]()#+-.!<>|~');
const CALLOUTS = new Set(['note', 'tip', 'important', 'warning', 'caution']);
const ALIGNS = new Set(['left', 'right', 'center']);

const LINE_BLANK = /^[ \t]*$/;
const LINE_FENCE = /^ {0,3}(`{3,}|~{3,})(.*)$/;
const LINE_FENCE_CLOSE = /^ {0,3}(`{3,}|~{3,})[ \t]*$/;
const LINE_ATX = /^ {0,3}(#{1,6})(?:[ \t]|$)/;
const LINE_SETEXT = /^ {0,3}(?:=+|-+)[ \t]*$/;
const LINE_RULE = /^ {0,3}([*_-])[ \t]*(?:\1[ \t]*){2,}$/;
const LINE_QUOTE = /^ {0,3}>/;
const LINE_ITEM = /^([ \t]*)([-*+]|\d{1,9}[.)])([ \t]+|$)/;
const LINE_DELIM = /^ {0,3}\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/;
const LINE_HTML = /^ {0,3}<[A-Za-z!/?]/;
const LINE_FRONT = /^(?:---|\+\+\+)\s*$/;
const LINE_TASK = /^([ \t]*(?:[-*+]|\d{1,9}[.)])[ \t]+)\[([ xX])\]/;
const LINE_DETAILS = /^ {0,3}<details(?:\s|>|$)/i;
const DETAILS_CLOSE = /<\/details>/i;
const QUOTE_MARK = /^ {0,3}> ?/;

// Deeper nesting than this is drawn as source: a hostile document must not exhaust the stack.
const MAX_DEPTH = 24;

const text = (value) => (value === null || value === undefined ? '' : String(value));
// A line as classified: a CRLF file's "\r" is part of the line break, not of the line.
const bare = (line) => (line.endsWith('\r') ? line.slice(0, -1) : line);
const indentOf = (line) => {
  let width = 0;
  for (const ch of line) {
    if (ch === ' ') width += 1;
    else if (ch === '\t') width += 4;
    else break;
  }
  return width;
};
const isTableDelimiter = (line) => line.includes('|') && LINE_DELIM.test(line);

// ---------------------------------------------------------------------------------------------
// Blocks

export function splitBlocks(input) {
  const source = text(input);
  const starts = [];
  const lines = [];
  for (let at = 0; at < source.length;) {
    const nl = source.indexOf('\n', at);
    const end = nl < 0 ? source.length : nl;
    starts.push(at);
    lines.push(bare(source.slice(at, end)));
    at = nl < 0 ? source.length : nl + 1;
  }
  const n = lines.length;
  starts.push(source.length);

  const blank = (i) => LINE_BLANK.test(lines[i]);
  const item = (i) => LINE_ITEM.test(lines[i]);
  const memo = new Int8Array(n);
  const beginsBlock = (i) => {
    if (memo[i] === 0) {
      const line = lines[i];
      const yes = LINE_BLANK.test(line) || LINE_FENCE.test(line) || LINE_ATX.test(line) || LINE_RULE.test(line)
        || LINE_QUOTE.test(line) || LINE_ITEM.test(line) || LINE_HTML.test(line)
        || (line.includes('|') && i + 1 < n && isTableDelimiter(lines[i + 1]));
      memo[i] = yes ? 1 : 2;
    }
    return memo[i] === 1;
  };
  // For each line, the first line at or after it holding "</details>": found once, from the end.
  let closeAt = null;
  const detailsClose = (i) => {
    if (!closeAt) {
      closeAt = new Int32Array(n + 1).fill(-1);
      for (let k = n - 1; k >= 0; k -= 1) closeAt[k] = DETAILS_CLOSE.test(lines[k]) ? k : closeAt[k + 1];
    }
    return closeAt[i];
  };

  const blocks = [];
  const push = (type, from, to, extra) => {
    let end = to;
    if (type !== 'blank') while (end < n && blank(end)) end += 1;
    blocks.push({ type, src: source.slice(starts[from], starts[end]), ...extra });
    return end;
  };

  let i = 0;
  while (i < n) {
    const line = lines[i];
    if (LINE_BLANK.test(line)) {
      let j = i + 1;
      while (j < n && blank(j)) j += 1;
      i = push('blank', i, j);
      continue;
    }
    if (i === 0 && LINE_FRONT.test(line)) {
      const mark = line.trim();
      let j = 1;
      while (j < n && lines[j].trim() !== mark) j += 1;
      if (j < n) {
        i = push('frontmatter', 0, j + 1);
        continue;
      }
    }
    const fence = LINE_FENCE.exec(line);
    if (fence) {
      const run = fence[1];
      let j = i + 1;
      while (j < n && !closesFence(lines[j], run)) j += 1;
      i = push('code', i, j < n ? j + 1 : n, { info: fence[2].trim() });
      continue;
    }
    const atx = LINE_ATX.exec(line);
    if (atx) {
      i = push('heading', i, i + 1, { level: atx[1].length, setext: false });
      continue;
    }
    if (LINE_RULE.test(line)) {
      i = push('hr', i, i + 1);
      continue;
    }
    if (LINE_DETAILS.test(line)) {
      const close = detailsClose(i);
      if (close >= 0) {
        i = push('details', i, close + 1);
        continue;
      }
    }
    if (LINE_HTML.test(line)) {
      let j = i + 1;
      while (j < n && !blank(j)) j += 1;
      i = push('html', i, j);
      continue;
    }
    if (LINE_QUOTE.test(line)) {
      let j = i + 1;
      while (j < n && !blank(j) && (LINE_QUOTE.test(lines[j]) || !beginsBlock(j))) j += 1;
      i = push('quote', i, j);
      continue;
    }
    if (LINE_ITEM.test(line)) {
      let j = i + 1;
      while (j < n) {
        if (blank(j)) {
          let k = j + 1;
          while (k < n && blank(k)) k += 1;
          if (k < n && (item(k) || indentOf(lines[k]) >= 2)) {
            j = k;
            continue;
          }
          break;
        }
        if (item(j) || indentOf(lines[j]) >= 2 || !beginsBlock(j)) j += 1;
        else break;
      }
      i = push('list', i, j);
      continue;
    }
    if (line.includes('|') && i + 1 < n && isTableDelimiter(lines[i + 1])) {
      let j = i + 2;
      while (j < n && !blank(j) && lines[j].includes('|')) j += 1;
      i = push('table', i, j);
      continue;
    }
    let j = i + 1;
    let heading = 0;
    while (j < n) {
      const next = lines[j];
      if (LINE_SETEXT.test(next) && !LINE_ITEM.test(next)) {
        heading = next.trim()[0] === '=' ? 1 : 2;
        j += 1;
        break;
      }
      if (beginsBlock(j)) break;
      j += 1;
    }
    i = heading ? push('heading', i, j, { level: heading, setext: true }) : push('paragraph', i, j);
  }
  return blocks;
}

function closesFence(line, run) {
  const m = LINE_FENCE_CLOSE.exec(line);
  return Boolean(m) && m[1][0] === run[0] && m[1].length >= run.length;
}

// The lines of a source without the empty remainder after a final newline, "\r" taken off each.
const linesOf = (source) => {
  const parts = text(source).split('\n');
  if (parts.length > 1 && parts[parts.length - 1] === '') parts.pop();
  return parts.map(bare);
};

export function headingText(source) {
  const first = linesOf(source)[0] || '';
  if (!LINE_ATX.test(first)) return first.trim();
  let rest = first.replace(/^ {0,3}#{1,6}/, '').replace(/^[ \t]+/, '');
  // A closing run counts only when white space sets it apart: "# C#" keeps its sharp.
  rest = /^#+[ \t]*$/.test(rest) ? '' : rest.replace(/[ \t]+#+[ \t]*$/, '');
  return rest.trimEnd();
}

export function headings(input) {
  const found = [];
  let offset = 0;
  for (const block of splitBlocks(input)) {
    if (block.type === 'heading') found.push({ level: block.level, text: headingText(block.src), offset });
    offset += block.src.length;
  }
  return found;
}

export function plainText(input) {
  const parts = [];
  for (const block of splitBlocks(input)) {
    if (block.type === 'blank' || block.type === 'code' || block.type === 'frontmatter') continue;
    parts.push(block.type === 'heading' ? headingText(block.src) : block.src.trimEnd());
  }
  return parts.join('\n');
}

// ---------------------------------------------------------------------------------------------
// Lists and tasks

// Calls `visit(match, lineStart)` for every task line, in order; stops when it answers true.
const eachTask = (source, visit) => {
  let start = 0;
  for (;;) {
    const nl = source.indexOf('\n', start);
    const m = LINE_TASK.exec(source.slice(start, nl < 0 ? source.length : nl));
    if (m && visit(m, start)) return;
    if (nl < 0) return;
    start = nl + 1;
  }
};

export function taskLines(input) {
  const source = text(input);
  const found = [];
  source.split('\n').forEach((row, line) => {
    const m = LINE_TASK.exec(row);
    if (m) found.push({ line, checked: m[2] !== ' ' });
  });
  return found;
}

export function toggleTask(input, index, wanted) {
  const source = text(input);
  // The index may come straight from a box's data attribute.
  const taskAt = Number(index);
  let result = source;
  let count = 0;
  eachTask(source, (m, start) => {
    if (count++ !== taskAt) return false;
    const at = start + m[1].length + 1;
    const was = source[at] !== ' ';
    const now = wanted === undefined || wanted === null ? !was : Boolean(wanted);
    if (now !== was) result = source.slice(0, at) + (now ? 'x' : ' ') + source.slice(at + 1);
    return true;
  });
  return result;
}

export function parseList(input) {
  const root = [];
  const open = [];
  let tasks = 0;
  for (const line of linesOf(text(input).trimEnd())) {
    if (LINE_BLANK.test(line)) {
      if (open.length) open[open.length - 1].item.loose = true;
      continue;
    }
    const m = LINE_ITEM.exec(line);
    if (!m) {
      const more = line.replace(/^ {1,4}/, '');
      if (open.length) open[open.length - 1].item.text += '\n' + more;
      else root.push(listItem(false, null, null, null, more));
      continue;
    }
    const indent = indentOf(line);
    while (open.length && open[open.length - 1].indent >= indent) open.pop();
    const marker = m[2];
    const ordered = /\d/.test(marker);
    let body = line.slice(m[0].length);
    let checked = null;
    let taskIndex = null;
    const task = m[3] ? /^\[([ xX])\]/.exec(body) : null;
    if (task) {
      checked = task[1] !== ' ';
      taskIndex = tasks++;
      body = body.slice(3).replace(/^\s/, '');
    }
    const made = listItem(ordered, ordered ? parseInt(marker, 10) : null, checked, taskIndex, body);
    (open.length ? open[open.length - 1].item.children : root).push(made);
    open.push({ indent, item: made });
  }
  return root;
}

const listItem = (ordered, start, checked, taskIndex, body) => ({
  ordered, start, checked, taskIndex, text: body, children: [], loose: false,
});

// ---------------------------------------------------------------------------------------------
// Inline tokens

const MARKUP_START = new Uint8Array(128);
for (const ch of '\\`![<~*_') MARKUP_START[ch.charCodeAt(0)] = 1;
const WORDISH = /[\p{L}\p{N}_]/u;
const SPACE = /\s/;
const AUTOLINK = /<((?:https?|mailto):[^>\s]*)>/iy;
const TAG_OPEN = /<(\/?)([A-Za-z][A-Za-z0-9]*)/y;
const LINK_TITLE = /^(\S+)\s+(?:"([^"]*)"|'([^']*)'|\(([^)]*)\))$/s;

export function inlineTokens(input) {
  return tokenize(text(input), 0);
}

// Where each "[" and "(" closes, nested pairs counted and backslash escapes skipped: found in one
// pass, so a line full of unclosed brackets stays linear.
function pairsOf(s) {
  const pairs = new Int32Array(s.length).fill(-1);
  const squares = [];
  const rounds = [];
  for (let k = 0; k < s.length; k += 1) {
    const ch = s[k];
    if (ch === '\\') k += 1;
    else if (ch === '[') squares.push(k);
    else if (ch === ']') { if (squares.length) pairs[squares.pop()] = k; }
    else if (ch === '(') rounds.push(k);
    else if (ch === ')') { if (rounds.length) pairs[rounds.pop()] = k; }
  }
  return pairs;
}

function tokenize(s, depth) {
  const out = [];
  const addText = (v) => {
    if (!v) return;
    const last = out[out.length - 1];
    if (last && last.type === 'text') last.v += v;
    else out.push({ type: 'text', v });
  };
  if (depth > MAX_DEPTH) {
    addText(s);
    return out;
  }
  const n = s.length;
  let pairs = null;
  // Markers known to have no close after a position: the search is not repeated for each opener.
  const unclosed = new Map();
  let gtFrom = -1;
  let gtAt = -1;
  const nextGt = (from) => {
    if (gtFrom < 0 || from > gtAt || from < gtFrom) {
      gtFrom = from;
      gtAt = s.indexOf('>', from);
      if (gtAt < 0) gtAt = n;
    }
    return gtAt < n ? gtAt : -1;
  };
  const search = (key, from, find) => {
    const known = unclosed.get(key);
    if (known !== undefined && known <= from) return -1;
    const at = find();
    if (at < 0) unclosed.set(key, from);
    return at;
  };
  const link = (at) => {
    if (!pairs) pairs = pairsOf(s);
    const labelEnd = pairs[at];
    if (labelEnd < 0 || s[labelEnd + 1] !== '(') return null;
    const targetEnd = pairs[labelEnd + 1];
    if (targetEnd < 0) return null;
    const target = s.slice(labelEnd + 2, targetEnd).trim();
    const titled = LINK_TITLE.exec(target);
    return {
      label: s.slice(at + 1, labelEnd),
      href: titled ? titled[1] : target,
      title: titled ? (titled[2] ?? titled[3] ?? titled[4]) : '',
      end: targetEnd + 1,
    };
  };

  let i = 0;
  while (i < n) {
    let k = i;
    while (k < n) {
      const code = s.charCodeAt(k);
      if (code < 128 && MARKUP_START[code]) break;
      k += 1;
    }
    if (k > i) {
      addText(s.slice(i, k));
      i = k;
      if (i >= n) break;
    }
    const ch = s[i];
    if (ch === '\\') {
      if (i + 1 < n && ESCAPABLE.has(s[i + 1])) {
        addText(s[i + 1]);
        i += 2;
      } else {
        addText('\\');
        i += 1;
      }
      continue;
    }
    if (ch === '`') {
      let run = 1;
      while (s[i + run] === '`') run += 1;
      const fence = '`'.repeat(run);
      const close = search(fence, i, () => s.indexOf(fence, i + run));
      if (close < 0) {
        addText(fence);
        i += run;
        continue;
      }
      let v = s.slice(i + run, close);
      if (v.length >= 2 && v[0] === ' ' && v[v.length - 1] === ' ') v = v.slice(1, -1);
      out.push({ type: 'code', v });
      i = close + run;
      continue;
    }
    if (ch === '!' || ch === '[') {
      const at = ch === '!' ? i + 1 : i;
      const found = s[at] === '[' ? link(at) : null;
      if (!found) {
        addText(ch);
        i += 1;
        continue;
      }
      if (ch === '!') out.push({ type: 'image', alt: plainOf(tokenize(found.label, depth + 1)), href: found.href, title: found.title });
      else out.push({ type: 'link', children: tokenize(found.label, depth + 1), href: found.href, title: found.title });
      i = found.end;
      continue;
    }
    if (ch === '<') {
      AUTOLINK.lastIndex = i;
      const auto = AUTOLINK.exec(s);
      if (auto) {
        out.push({ type: 'link', children: [{ type: 'text', v: auto[1] }], href: auto[1], title: '' });
        i = AUTOLINK.lastIndex;
        continue;
      }
      TAG_OPEN.lastIndex = i;
      const tag = TAG_OPEN.exec(s);
      const name = tag ? tag[2].toLowerCase() : '';
      const gt = tag && INLINE.has(name) ? nextGt(i) : -1;
      if (gt >= 0) {
        out.push({ type: 'tag', name, close: tag[1] === '/' });
        i = gt + 1;
        continue;
      }
      addText('<');
      i += 1;
      continue;
    }
    if (ch === '~') {
      const close = s[i + 1] === '~' ? search('~~', i, () => s.indexOf('~~', i + 2)) : -1;
      if (close > i + 2) {
        out.push({ type: 'del', children: tokenize(s.slice(i + 2, close), depth + 1) });
        i = close + 2;
      } else {
        const step = s[i + 1] === '~' ? 2 : 1;
        addText(s.slice(i, i + step));
        i += step;
      }
      continue;
    }
    // "*" or "_"
    const doubled = s[i + 1] === ch;
    const size = doubled ? 2 : 1;
    const after = s[i + size];
    const opens = after !== undefined && !SPACE.test(after) && (ch === '*' || i === 0 || !WORDISH.test(s[i - 1]));
    const close = opens ? search(ch + size, i, () => emphasisClose(s, i + size, ch, doubled)) : -1;
    if (close >= 0) {
      out.push({ type: doubled ? 'strong' : 'em', children: tokenize(s.slice(i + size, close), depth + 1) });
      i = close + size;
    } else {
      addText(s.slice(i, i + size));
      i += size;
    }
  }
  return out;
}

function emphasisClose(s, from, ch, doubled) {
  for (let j = from; j < s.length;) {
    const c = s[j];
    if (c === '\\') {
      j += 2;
      continue;
    }
    if (c !== ch) {
      j += 1;
      continue;
    }
    const pair = s[j + 1] === ch;
    if (doubled !== pair) {
      j += pair ? 2 : 1;
      continue;
    }
    if (j > from && !SPACE.test(s[j - 1])) return j;
    j += pair ? 2 : 1;
  }
  return -1;
}

const plainOf = (tokens) => tokens.map((t) => {
  if (t.type === 'text' || t.type === 'code') return t.v;
  if (t.type === 'image') return t.alt;
  if (t.children) return plainOf(t.children);
  return '';
}).join('');

// ---------------------------------------------------------------------------------------------
// Rendering

const make = (tag, cls, content) => {
  const node = globalThis.document.createElement(tag);
  if (cls) node.className = cls;
  if (content !== undefined) node.textContent = content;
  return node;
};

// Only the application's asset protocol (a file the caller probed) and inline image data.
const DATA_IMAGE = /^data:image\//i;
const allowedSrc = (src) => typeof src === 'string' && (/^asset:\/\//i.test(src) || DATA_IMAGE.test(src));

function renderImage(token, options) {
  const resolve = options && typeof options.resolveUrl === 'function' ? options.resolveUrl : null;
  const missing = () => make('span', 'md-img-missing', token.alt || token.href);
  const image = (src) => {
    const img = make('img', 'md-img');
    img.alt = token.alt;
    img.src = src;
    if (token.title) img.title = token.title;
    return img;
  };
  let answer = null;
  if (resolve) {
    try { answer = resolve(token.href); } catch { answer = null; }
  } else if (DATA_IMAGE.test(token.href)) {
    answer = token.href;
  }
  if (answer && typeof answer.then === 'function') {
    // A probe answers later: the alt text holds the place until then.
    const slot = missing();
    answer.then((src) => { if (allowedSrc(src) && slot.parentNode) slot.replaceWith(image(src)); }, () => {});
    return slot;
  }
  return allowedSrc(answer) ? image(answer) : missing();
}

function renderTokens(tokens, into, options) {
  const open = [into];
  for (const token of tokens) {
    const at = open[open.length - 1];
    switch (token.type) {
      case 'text': at.append(token.v); break;
      case 'code': at.append(make('code', 'md-code', token.v)); break;
      case 'strong': case 'em': case 'del': {
        const node = make(token.type);
        renderTokens(token.children, node, options);
        at.append(node);
        break;
      }
      case 'link': {
        // No href: a real address would let a click take the whole page away.
        const node = make('a', 'md-link');
        node.dataset.href = token.href;
        if (token.title) node.title = token.title;
        renderTokens(token.children, node, options);
        at.append(node);
        break;
      }
      case 'image': at.append(renderImage(token, options)); break;
      case 'tag':
        if (token.name === 'br') at.append(make('br'));
        else if (token.close) { if (open.length > 1) open.pop(); }
        else if (INLINE.has(token.name)) {
          const node = make(token.name, 'md-inline-tag');
          at.append(node);
          open.push(node);
        }
        break;
      default: break;
    }
  }
  return into;
}

export function renderInline(input, element, options) {
  const into = element || make('span');
  return renderTokens(inlineTokens(input), into, options || {});
}

export function renderBlock(block, options) {
  return renderAt(block, options || {}, 0, 0);
}

// `taskBase` numbers the boxes of nested lists as the enclosing block's source counts its tasks;
// null where that source has no task lines of its own (inside a quote), so the boxes only show.
function renderAt(block, options, taskBase, depth) {
  if (!block || block.type === 'blank') return null;
  const src = text(block.src);
  if (depth > MAX_DEPTH) return sourceBox(src);
  switch (block.type) {
    case 'heading': {
      const level = Math.min(6, Math.max(1, Math.trunc(Number(block.level)) || 1));
      return renderInline(headingText(src), make(`h${level}`, `md-h md-h${level}`), options);
    }
    case 'paragraph': return renderInline(src.trimEnd().replace(/\r\n/g, '\n'), make('p', 'md-p'), options);
    case 'hr': return make('div', 'md-hr');
    case 'code': return codeBox(src);
    case 'frontmatter': {
      const box = make('div', 'md-frontmatter');
      box.append(make('span', 'md-code-lang', 'front matter'), make('pre', 'md-pre', linesOf(src.trimEnd()).join('\n')));
      return box;
    }
    case 'list': return renderList(parseList(src), options, taskBase);
    case 'table': return renderTable(src, options);
    case 'details': return renderDetails(src, options, taskBase, depth);
    case 'quote': return renderQuote(src, options, depth);
    default: return sourceBox(src);
  }
}

function sourceBox(src) {
  const box = make('div', 'md-html');
  box.append(make('pre', 'md-pre', linesOf(src.trimEnd()).join('\n')));
  return box;
}

function codeBox(src) {
  const lines = linesOf(src);
  const open = LINE_FENCE.exec(lines[0] || '');
  let body = lines.slice(1);
  let close = -1;
  if (open) close = body.findIndex((line) => closesFence(line, open[1]));
  if (close >= 0) body = body.slice(0, close);
  else while (body.length && LINE_BLANK.test(body[body.length - 1])) body.pop();
  const box = make('div', 'md-code-block');
  const info = open ? open[2].trim() : '';
  if (info) box.append(make('span', 'md-code-lang', info));
  box.append(make('pre', 'md-pre', body.join('\n')));
  return box;
}

function checkIcon() {
  const shared = globalThis.CorvantaShared;
  if (!shared || typeof shared.svgIcon !== 'function') return null;
  try { return shared.svgIcon('check'); } catch { return null; }
}

function renderList(items, options, taskBase) {
  const first = items[0];
  const ordered = Boolean(first && first.ordered);
  const list = make(ordered ? 'ol' : 'ul', 'md-list');
  if (ordered && first.start > 1) list.start = first.start;
  for (const entry of items) {
    const li = make('li', 'md-item');
    if (entry.checked !== null) {
      li.classList.add('md-task');
      const box = make('span', entry.checked ? 'md-box on' : 'md-box');
      if (taskBase !== null) box.dataset.task = String(taskBase + entry.taskIndex);
      box.setAttribute('role', 'checkbox');
      box.setAttribute('aria-checked', entry.checked ? 'true' : 'false');
      if (entry.checked) {
        li.classList.add('done');
        const icon = checkIcon();
        if (icon) box.append(icon);
      }
      li.append(box);
    }
    li.append(renderInline(entry.text, make('span', 'md-item-text'), options));
    if (entry.children.length) li.append(renderList(entry.children, options, taskBase));
    list.append(li);
  }
  return list;
}

function renderTable(src, options) {
  const table = parseTable(src);
  const wrap = make('div', 'md-table-wrap');
  const grid = make('table', 'md-table');
  wrap.append(grid);
  if (!table.rows.length) return wrap;
  const fill = (tr, row, tag) => {
    const cells = table.rows[row].cells;
    for (let col = 0; col < table.cols; col += 1) {
      const cell = make(tag, 'md-cell');
      cell.dataset.row = String(row);
      cell.dataset.col = String(col);
      const align = table.align[col];
      if (align) cell.style.textAlign = align;
      renderInline(cells[col] ? cells[col].text : '', cell, options);
      tr.append(cell);
    }
    return tr;
  };
  const head = make('thead');
  head.append(fill(make('tr'), 0, 'th'));
  grid.append(head);
  const body = make('tbody');
  for (let row = table.delim >= 0 ? table.delim + 1 : 1; row < table.rows.length; row += 1) body.append(fill(make('tr'), row, 'td'));
  if (body.children.length) grid.append(body);
  return wrap;
}

function renderChildren(into, inner, options, taskBase, depth) {
  let base = taskBase;
  for (const block of splitBlocks(inner)) {
    const node = renderAt(block, options, base, depth + 1);
    if (node) into.append(node);
    if (base !== null) base += taskLines(block.src).length;
  }
}

function renderDetails(src, options, taskBase, depth) {
  const lines = linesOf(src.trimEnd());
  const close = lines.findIndex((line) => DETAILS_CLOSE.test(line));
  const inner = close > 0 ? lines.slice(1, close) : close < 0 ? lines.slice(1) : [];
  const at = inner.findIndex((line) => /<summary\b/i.test(line));
  const named = at >= 0 ? inner[at].replace(/<[^>]*>/g, '').trim() : '';
  if (at >= 0) inner.splice(at, 1);
  const details = make('details', 'md-details');
  const opening = lines[0] || '';
  const tagEnd = opening.indexOf('>');
  if (/\bopen\b/i.test(opening.slice(0, tagEnd < 0 ? opening.length : tagEnd).replace(/^ {0,3}<details/i, ''))) details.open = true;
  const summary = renderInline(named || 'Details', make('summary', 'md-summary'), options);
  const body = make('div', 'md-details-body');
  renderChildren(body, inner.length ? inner.join('\n') + '\n' : '', options, taskBase, depth);
  details.append(summary, body);
  return details;
}

function renderQuote(src, options, depth) {
  const lines = linesOf(src.trimEnd()).map((line) => {
    const m = QUOTE_MARK.exec(line);
    return m ? line.slice(m[0].length) : line;
  });
  const quote = make('blockquote', 'md-quote');
  const callout = /^\[!(\w+)\][ \t]*(.*)$/.exec(lines[0] || '');
  const kind = callout ? callout[1].toLowerCase() : '';
  if (!CALLOUTS.has(kind)) {
    renderChildren(quote, lines.join('\n') + '\n', options, null, depth);
    return quote;
  }
  quote.classList.add('md-callout', `md-callout-${kind}`);
  const title = make('div', 'md-callout-title');
  title.dataset.icon = kind;
  title.append(make('span', 'md-callout-name', kind[0].toUpperCase() + kind.slice(1)));
  quote.append(title);
  const rest = callout[2].trimEnd();
  const following = lines.slice(1).join('\n').trimEnd();
  renderChildren(quote, (rest ? `${rest}\n` : '') + (following ? `${following}\n` : ''), options, null, depth);
  return quote;
}

// ---------------------------------------------------------------------------------------------
// Tables: every cell knows its span in the source, so each edit is a splice.

const splice = (s, from, to, insert) => s.slice(0, from) + insert + s.slice(to);
const isIndex = (value) => Number.isInteger(value) && value >= 0;

function cellsOf(s, start, end) {
  let k = start;
  while (k < end && (s[k] === ' ' || s[k] === '\t')) k += 1;
  if (k < end && s[k] === '|') k += 1;
  const cells = [];
  let from = k;
  while (k < end) {
    const ch = s[k];
    if (ch === '\\') {
      k += 2;
      continue;
    }
    if (ch === '|') {
      cells.push({ start: from, end: k, text: s.slice(from, k).trim() });
      from = k + 1;
    }
    k += 1;
  }
  if (s.slice(from, end).trim()) cells.push({ start: from, end, text: s.slice(from, end).trim() });
  return cells;
}

const alignOf = (mark) => {
  const starts = mark.startsWith(':');
  const ends = mark.endsWith(':');
  if (starts && ends) return 'center';
  if (ends) return 'right';
  return starts ? 'left' : '';
};

export function parseTable(input) {
  const source = text(input);
  const rows = [];
  let delim = -1;
  let cols = 0;
  let line = 0;
  for (let start = 0; ; line += 1) {
    const nl = source.indexOf('\n', start);
    const end = nl < 0 ? source.length : nl;
    const row = source.slice(start, end);
    if (row.includes('|')) {
      const cells = cellsOf(source, start, end);
      if (delim < 0 && LINE_DELIM.test(bare(row))) delim = rows.length;
      rows.push({ line, start, end, cells });
      cols = Math.max(cols, cells.length);
    }
    if (nl < 0) break;
    start = nl + 1;
  }
  const align = delim >= 0 ? rows[delim].cells.map((cell) => alignOf(cell.text)) : [];
  return { text: source, rows, delim, cols, align };
}

export function tableCell(source, row, col) {
  const r = isIndex(row) ? parseTable(source).rows[row] : null;
  const cell = r && isIndex(col) ? r.cells[col] : null;
  return cell ? cell.text : '';
}

// Nothing typed may end the cell or the row: bare pipes are escaped, line breaks become "<br>",
// and a backslash left at the end is doubled, since it would swallow the pipe after it.
function escapeCell(value) {
  const v = text(value).replace(/\r\n?/g, '\n');
  let out = '';
  for (let k = 0; k < v.length; k += 1) {
    const ch = v[k];
    if (ch === '\\' && k + 1 < v.length && v[k + 1] !== '\n') {
      out += ch + v[k + 1];
      k += 1;
    } else if (ch === '\\') out += '\\\\';
    else if (ch === '|') out += '\\|';
    else if (ch === '\n') out += '<br>';
    else out += ch;
  }
  out = out.replace(/[ \t]*(<br>(?:[ \t]*<br>)*)[ \t]*/g, (_, run) => ` ${run.replace(/[ \t]+/g, '')} `).trim();
  const slashes = /\\*$/.exec(out)[0].length;
  return slashes % 2 ? `${out}\\` : out;
}

const padLike = (old, value) => {
  const before = old === '' || /^[ \t]/.test(old) ? ' ' : '';
  const after = old === '' || /[ \t]$/.test(old) ? ' ' : '';
  return before + value + after;
};

// A blank first cell of a row without an opening pipe gets one: otherwise the pipe after it reads
// as the row's opening and every cell moves one column left.
const opensRow = (source, cell) => source[cell.start - 1] !== '|';
const guardFirst = (source, cell, written) => (!written.trim() && opensRow(source, cell) ? `|${written}` : written);

// A first row without an opening pipe that now begins with what starts another block ("# x",
// "<br>", "1. step") would stop being the table's head: it gets an opening pipe.
const LEADS_BLOCK = [LINE_FENCE, LINE_ATX, LINE_RULE, LINE_QUOTE, LINE_ITEM, LINE_HTML];
const keepHead = (source, start) => {
  const nl = source.indexOf('\n', start);
  const line = bare(source.slice(start, nl < 0 ? source.length : nl));
  if (/^[ \t]*\|/.test(line) || !LEADS_BLOCK.some((rule) => rule.test(line))) return source;
  const at = start + /^[ \t]*/.exec(line)[0].length;
  return splice(source, at, at, '|');
};

// Where a row ends for appending cells: after its last cell (whose pipe, if any, then closes the
// row), or right after the opening pipe of a row that has no cells.
const tailOf = (source, row) => {
  const last = row.cells[row.cells.length - 1];
  if (last) return { at: last.end, lead: true, closed: source[last.end] === '|' };
  return { at: source.indexOf('|', row.start) + 1, lead: false, closed: false };
};

export function tableSetCell(input, row, col, value) {
  const table = parseTable(input);
  const source = table.text;
  const r = isIndex(row) ? table.rows[row] : null;
  if (!r || row === table.delim || !isIndex(col)) return source;
  const v = escapeCell(value);
  let out;
  if (col < r.cells.length) {
    const cell = r.cells[col];
    out = splice(source, cell.start, cell.end, guardFirst(source, cell, padLike(source.slice(cell.start, cell.end), v)));
  } else {
    const tail = tailOf(source, r);
    const parts = new Array(col - r.cells.length).fill('  ');
    parts.push(` ${v} `);
    out = splice(source, tail.at, tail.at, (tail.lead ? '|' : '') + parts.join('|') + (tail.closed ? '' : '|'));
  }
  return row === 0 ? keepHead(out, r.start) : out;
}

const widthsOf = (table) => {
  const widths = new Array(table.cols).fill(3);
  for (const row of table.rows) {
    row.cells.forEach((cell, j) => { widths[j] = Math.max(widths[j], cell.end - cell.start); });
  }
  return widths;
};

export function tableInsertRow(input, position) {
  const table = parseTable(input);
  const { text: source, rows } = table;
  if (!rows.length) return source;
  const model = rows[table.delim >= 0 ? table.delim : 0];
  const opening = /^[ \t]*\|/.exec(source.slice(model.start, model.end));
  const closing = model.cells.length && tailOf(source, model).closed ? '|' : '';
  const line = (opening ? opening[0] : '') + widthsOf(table).map((w) => ' '.repeat(w)).join('|') + closing;
  const lowest = Math.max(table.delim + 1, 1);
  const at = Math.min(Math.max(Number.isInteger(position) ? position : rows.length, lowest), rows.length);
  if (at < rows.length) return splice(source, rows[at].start, rows[at].start, `${line}\n`);
  const last = rows[rows.length - 1];
  return splice(source, last.end, last.end, `\n${line}`);
}

export function tableDeleteRow(input, row) {
  const table = parseTable(input);
  const source = table.text;
  const r = isIndex(row) ? table.rows[row] : null;
  if (!r || (table.delim >= 0 && row <= table.delim)) return source;
  if (source[r.end] === '\n') return splice(source, r.start, r.end + 1, '');
  return splice(source, Math.max(0, r.start - 1), r.end, '');
}

export function tableMoveRow(input, row, direction) {
  const table = parseTable(input);
  const source = table.text;
  const other = row + (direction < 0 ? -1 : 1);
  const lowest = table.delim >= 0 ? table.delim + 1 : 1;
  if (!isIndex(row) || row < lowest || other < lowest || !table.rows[row] || !table.rows[other]) return source;
  const a = table.rows[Math.min(row, other)];
  const b = table.rows[Math.max(row, other)];
  return source.slice(0, a.start) + source.slice(b.start, b.end) + source.slice(a.end, b.start)
    + source.slice(a.start, a.end) + source.slice(b.end);
}

export function tableInsertCol(input, position) {
  const table = parseTable(input);
  let out = table.text;
  for (let k = table.rows.length - 1; k >= 0; k -= 1) {
    const r = table.rows[k];
    const filler = k === table.delim ? ' --- ' : '   ';
    const count = r.cells.length;
    const at = Math.min(Math.max(Number.isInteger(position) ? position : count, 0), count);
    if (at < count) {
      const cell = r.cells[at];
      out = splice(out, cell.start, cell.start, `${at === 0 && opensRow(table.text, cell) ? '|' : ''}${filler}|`);
    } else {
      const tail = tailOf(table.text, r);
      out = splice(out, tail.at, tail.at, (tail.lead ? '|' : '') + filler + (tail.closed ? '' : '|'));
    }
  }
  return out;
}

export function tableDeleteCol(input, col) {
  const table = parseTable(input);
  let out = table.text;
  if (table.cols <= 1 || !isIndex(col) || col >= table.cols) return out;
  for (let k = table.rows.length - 1; k >= 0; k -= 1) {
    const { cells, start, end } = table.rows[k];
    const cell = cells[col];
    if (!cell) continue;
    let from = cell.start;
    let to = cell.end;
    if (col + 1 < cells.length) to = cells[col + 1].start;
    else if (col > 0) from = cells[col - 1].end;
    // A line without a pipe is prose, no longer a row of this table.
    const left = out.slice(start, from) + out.slice(to, end);
    out = splice(out, from, to, left.includes('|') ? '' : '|');
  }
  return keepHead(out, table.rows[0].start);
}

const slotFill = (old, value) => {
  if (!old.trim()) return old + value;
  return old.slice(0, old.length - old.trimStart().length) + value + old.slice(old.trimEnd().length);
};

export function tableMoveCol(input, col, direction) {
  const table = parseTable(input);
  let out = table.text;
  const other = col + (direction < 0 ? -1 : 1);
  if (!isIndex(col) || col >= table.cols || other < 0 || other >= table.cols) return out;
  const lo = Math.min(col, other);
  const hi = Math.max(col, other);
  for (let k = table.rows.length - 1; k >= 0; k -= 1) {
    const { cells } = table.rows[k];
    if (cells.length <= hi) continue;
    const a = cells[lo];
    const b = cells[hi];
    out = splice(out, b.start, b.end, slotFill(out.slice(b.start, b.end), a.text));
    out = splice(out, a.start, a.end, guardFirst(out, a, slotFill(out.slice(a.start, a.end), b.text)));
  }
  return keepHead(out, table.rows[0].start);
}

const colonsOf = (align) => (align === 'center' ? 2 : align === 'left' || align === 'right' ? 1 : 0);
const markOf = (align, width) => {
  const dashes = '-'.repeat(Math.max(3, width - colonsOf(align)));
  if (align === 'center') return `:${dashes}:`;
  if (align === 'right') return `${dashes}:`;
  return align === 'left' ? `:${dashes}` : dashes;
};

export function tableSetAlign(input, col, align) {
  const table = parseTable(input);
  const source = table.text;
  const cell = table.delim >= 0 && isIndex(col) ? table.rows[table.delim].cells[col] : null;
  if (!cell) return source;
  const want = ALIGNS.has(align) ? align : '';
  const run = /-+/.exec(cell.text);
  const mark = markOf(want, Math.max(3, run ? run[0].length : 0) + colonsOf(want));
  return splice(source, cell.start, cell.end, padLike(source.slice(cell.start, cell.end), mark));
}

export function tableTidy(input) {
  const table = parseTable(input);
  const { text: source, rows, delim, cols, align } = table;
  if (delim < 0 || cols === 0) return source;
  const widths = [];
  for (let j = 0; j < cols; j += 1) {
    let width = Math.max(3, 3 + colonsOf(align[j]));
    rows.forEach((row, k) => { if (k !== delim && row.cells[j]) width = Math.max(width, row.cells[j].text.length); });
    widths.push(width);
  }
  const pad = (value, width, how) => {
    const gap = width - value.length;
    if (how === 'right') return ' '.repeat(gap) + value;
    if (how === 'center') return ' '.repeat(Math.floor(gap / 2)) + value + ' '.repeat(gap - Math.floor(gap / 2));
    return value + ' '.repeat(gap);
  };
  const lines = rows.map((row, k) => {
    const cells = widths.map((width, j) => (k === delim
      ? markOf(align[j] || '', width)
      : pad(row.cells[j] ? row.cells[j].text : '', width, align[j])));
    return `| ${cells.join(' | ')} |`;
  });
  return splice(source, rows[0].start, rows[rows.length - 1].end, lines.join('\n'));
}

export const CorvantaMd = Object.freeze({
  splitBlocks, renderBlock, renderInline, inlineTokens, parseList, taskLines, toggleTask, headingText, headings,
  plainText, parseTable, tableCell, tableSetCell, tableInsertRow, tableDeleteRow, tableMoveRow, tableInsertCol,
  tableDeleteCol, tableMoveCol, tableSetAlign, tableTidy, INLINE_TAGS,
});

if (typeof window === 'object' && window) window.CorvantaMd = CorvantaMd;
