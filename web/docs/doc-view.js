// The document editor: a markdown text drawn block by block, one block at a time open as its own
// source, tables edited as grids, task boxes ticked by click. It owns a string and the elements
// over it; the tile that hosts it owns the file, the saving and the watching.
import { el } from '../shared/elements.js';
import { doc, isObject, isText } from '../shared/helpers.js';
import { CorvantaMd as bundledMd } from './doc-md.js';

export const IDLE_MS = 700;
export const UNDO_MAX = 40;

// Only web addresses and paths are worth handing to the tile: a javascript: or data: target in a
// file an agent wrote must do nothing when clicked. A drive letter is a path, not a scheme.
export const isFollowableLink = (target) => {
  const text = isText(target) ? target.trim() : '';
  if (!text) return false;
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(text);
  if (!scheme) return true;
  if (/^https?$/i.test(scheme[1])) return true;
  return scheme[1].length === 1 && /^[a-z]:[\\/]/i.test(text);
};

// The blank lines at a block's end, newline of its last line of text included: shown in a
// textarea they read as a stray empty line, and deleting it would weld the block to the next.
const trailOf = (src) => {
  const found = /(?:\n[ \t]*)+$/.exec(src);
  if (!found) return '';
  return found.index === 0 && !src.trim() ? src : found[0];
};
const isBlank = (text) => !/[^ \t\r\n]/.test(text);
const joinSources = (blocks) => {
  let text = '';
  for (const block of blocks) text += block.src;
  return text;
};
const lineStart = (text, at) => text.lastIndexOf('\n', at - 1) + 1;
// A data attribute as the renderer set it, through the dataset or as a plain attribute.
const dataOf = (node, name) => {
  const value = node.dataset ? node.dataset[name] : undefined;
  if (value !== undefined) return value;
  return typeof node.getAttribute === 'function' ? node.getAttribute(`data-${name}`) : null;
};

const TABLE_BUTTONS = [
  ['Row', '+', 'Add a row below this one — Enter on the last row does it too', 'addRow'],
  ['Row', '−', 'Delete this row', 'deleteRow'],
  ['Row', '↑', 'Move this row up (Alt+Up)', 'rowUp'],
  ['Row', '↓', 'Move this row down (Alt+Down)', 'rowDown'],
  ['Column', '+', 'Add a column to the right of this one', 'addCol'],
  ['Column', '−', 'Delete this column', 'deleteCol'],
  ['Column', '←', 'Move this column left (Alt+Left)', 'colLeft'],
  ['Column', '→', 'Move this column right (Alt+Right)', 'colRight'],
  ['Align', 'L', 'Align this column left', 'left'],
  ['Align', 'C', 'Centre this column', 'center'],
  ['Align', 'R', 'Align this column right', 'right'],
];
const UNDO_TITLE = 'Undo the last row or column change (Ctrl+Z in an untouched cell)';
const TIDY_TITLE = 'Line the pipes up, so the table reads as a table in the file too';
const SOURCE_TITLE = 'Edit the whole table as source instead — Escape brings the grid back';

const modKey = (event) => (event.ctrlKey || event.metaKey) && !event.altKey;
const letter = (event) => (isText(event.key) ? event.key.toLowerCase() : '');

export const createDocView = (host, options) => {
  const given = isObject(options) ? options : {};
  const md = () => globalThis.CorvantaMd || bundledMd;
  const call = (name, ...args) => (typeof given[name] === 'function' ? given[name](...args) : undefined);

  const page = el('div', 'doc-page');
  page.tabIndex = 0;
  const flow = el('div', 'doc-flow');
  const tail = el('div', 'doc-tail');
  tail.title = 'Click to add a paragraph';
  page.append(flow);
  host.append(page);

  let blocks = [];
  let wraps = [];
  let text = '';
  let dirty = false;
  let editing = null;
  let table = null;
  let cell = null;
  let readOnly = Boolean(given.readOnly);
  let undo = [];
  let idle = null;
  let gone = false;

  const stopIdle = () => {
    if (idle !== null) clearTimeout(idle);
    idle = null;
  };
  const startIdle = () => {
    stopIdle();
    idle = setTimeout(() => {
      idle = null;
      if (!gone) call('onIdle', peekText());
    }, IDLE_MS);
  };
  const announce = () => {
    text = joinSources(blocks);
    dirty = true;
    call('onChange', text);
    startIdle();
  };

  // ---- drawing

  const renderOptions = () => (typeof given.resolveUrl === 'function' ? { resolveUrl: given.resolveUrl } : {});
  const drawBlock = (block, index) => {
    const wrap = el('div', `doc-block doc-${block.type}`);
    wrap.dataset.index = String(index);
    if (block.type === 'blank') {
      wrap.classList.add('doc-gap');
      return wrap;
    }
    try {
      const node = md().renderBlock(block, renderOptions());
      if (node) wrap.append(node);
    } catch (error) {
      wrap.append(el('div', 'doc-broken', error && error.message ? error.message : String(error)));
    }
    return wrap;
  };
  const renderAll = () => {
    wraps = blocks.map(drawBlock);
    flow.replaceChildren(...wraps, tail);
  };
  const renumber = (from) => {
    for (let at = from; at < wraps.length; at += 1) wraps[at].dataset.index = String(at);
  };
  // The `count` blocks from `index` were replaced by `added` new ones: draw those, renumber the rest.
  const redrawRange = (index, count, added) => {
    const fresh = blocks.slice(index, index + added).map((block, at) => drawBlock(block, index + at));
    const anchor = wraps[index + count] || tail;
    for (const old of wraps.slice(index, index + count)) old.remove();
    for (const node of fresh) flow.insertBefore(node, anchor);
    wraps.splice(index, count, ...fresh);
    if (added !== count) renumber(index + added);
  };
  const repaint = (index) => {
    if (!blocks[index]) return;
    const node = drawBlock(blocks[index], index);
    if (wraps[index]) wraps[index].replaceWith(node);
    wraps[index] = node;
    if (table && table.index === index) paintGrid();
  };

  // ---- splicing sources

  // Two neighbouring sources that would not split apart again (a paragraph typed straight after
  // another, prose over a line of dashes) get a blank line between them, so the file reads back
  // as the blocks on screen.
  const solid = (src) => md().splitBlocks(src).filter((block) => block.type !== 'blank').length;
  const welds = (a, b) => Boolean(a) && Boolean(b) && a.endsWith('\n') && solid(a + b) < solid(a) + solid(b);
  const mended = (before, src, after) => {
    let head = before;
    let body = src;
    if (body && head !== null && welds(head, body)) head += '\n';
    if (body && after !== null && welds(body, after)) body += '\n';
    if (!body && head !== null && after !== null && welds(head, after)) head += '\n';
    return { head, body };
  };
  const neighbours = (index) => ({
    before: index > 0 ? blocks[index - 1].src : null,
    after: index + 1 < blocks.length ? blocks[index + 1].src : null,
  });

  // What the open block's textarea would make of its block: null when nothing changes.
  const openedSource = () => {
    const value = editing.textarea.value.replace(/\r\n/g, '\n');
    const src = value + editing.trail;
    if (src === editing.was) return null;
    return isBlank(value) ? '' : src;
  };

  function peekText() {
    if (!editing) return text;
    const next = openedSource();
    if (next === null) return text;
    const { before, after } = neighbours(editing.index);
    const { head, body } = mended(before, next, after);
    let out = '';
    for (let at = 0; at < blocks.length; at += 1) {
      if (at === editing.index) out += body;
      else if (at === editing.index - 1 && head !== null) out += head;
      else out += blocks[at].src;
    }
    return out;
  }

  // Replaces block `index` by what `src` splits into (nothing for ""), keeping neighbours apart.
  const spliceBlock = (index, src) => {
    const { before, after } = neighbours(index);
    const { head, body } = mended(before, src, after);
    const fresh = body ? md().splitBlocks(body) : [];
    if (head !== null && head !== before) {
      blocks[index - 1].src = head;
      repaint(index - 1);
    }
    blocks.splice(index, 1, ...fresh);
    redrawRange(index, 1, fresh.length);
    return fresh.length;
  };

  // ---- blocks open as source

  const grow = (area) => {
    area.style.height = 'auto';
    if (area.scrollHeight) area.style.height = `${area.scrollHeight}px`;
  };

  const commitBlock = ({ quiet = true } = {}) => {
    const open = editing;
    if (!open) return null;
    const next = openedSource();
    editing = null;
    if (next === null) {
      repaint(open.index);
      if (open.touched) announce();
      return { index: open.index, count: 1 };
    }
    const count = spliceBlock(open.index, next);
    announce();
    if (!quiet) page.focus();
    return { index: open.index, count };
  };

  // Opens a block as source; `where` is "end" or "start" for the caret. A block object, not an
  // index, names the target: committing the open one first may move the indices.
  // `from` says which side an arrow key arrived from ("above", "below"), for a table's first cell.
  const openBlock = (target, where = 'end', { source = false, from = null } = {}) => {
    if (readOnly || gone) return;
    let index = blocks.indexOf(target);
    if (index < 0) return;
    if (editing && editing.index === index) return;
    if (target.type === 'table' && !source) {
      enterGrid(target, { row: null, col: null, from });
      return;
    }
    leaveGrid();
    commitBlock();
    index = blocks.indexOf(target);
    if (index < 0) return;
    const trail = trailOf(target.src);
    const area = el('textarea', 'doc-edit');
    area.spellcheck = false;
    area.rows = 1;
    area.value = target.src.slice(0, target.src.length - trail.length);
    const wrap = wraps[index];
    wrap.classList.add('editing');
    wrap.replaceChildren(area);
    editing = { index, textarea: area, trail, was: target.src, touched: false, fromGrid: source };
    wireBlockArea(area);
    grow(area);
    area.focus();
    const at = where === 'start' ? 0 : area.value.length;
    area.setSelectionRange(at, at);
  };

  const openAt = (index, where, from = null) => {
    const target = blocks[index];
    if (target) openBlock(target, where, { from });
    else page.focus();
  };

  const insertParagraph = (index) => {
    blocks.splice(index, 0, { type: 'paragraph', src: '\n' });
    redrawRange(index, 0, 1);
    announce();
    openBlock(blocks[index], 'start');
  };

  const appendParagraph = () => {
    if (readOnly || gone) return;
    leaveGrid();
    commitBlock();
    const last = blocks[blocks.length - 1];
    if (last && !last.src.endsWith('\n')) {
      last.src += '\n';
      repaint(blocks.length - 1);
    }
    insertParagraph(blocks.length);
  };

  const wireBlockArea = (area) => {
    area.addEventListener('input', () => {
      if (!editing || editing.textarea !== area) return;
      editing.touched = true;
      grow(area);
      // Not a change of the blocks yet, but the buffer is ahead of the file: the tile shows it
      // edited and saves from a peek when typing stops.
      dirty = true;
      call('onChange', peekText());
      startIdle();
    });
    area.addEventListener('blur', () => {
      if (editing && editing.textarea === area) commitBlock();
    });
    area.addEventListener('mousedown', (event) => event.stopPropagation());
    area.addEventListener('keydown', (event) => blockKey(event, area));
  };

  const blockKey = (event, area) => {
    if (!editing || editing.textarea !== area || event.isComposing) return;
    const { key } = event;
    const value = area.value;
    const start = area.selectionStart;
    const end = area.selectionEnd;
    const collapsed = start === end;
    const done = () => { event.preventDefault(); event.stopPropagation(); };
    if (key === 'Escape' || (key === 'Enter' && modKey(event))) {
      done();
      const backToGrid = editing.fromGrid;
      const result = commitBlock({ quiet: false });
      const landed = result && blocks[result.index];
      if (backToGrid && result.count === 1 && landed && landed.type === 'table') enterGrid(landed, { row: null, col: null });
      else page.focus();
      return;
    }
    if (key === 'Enter' && !event.shiftKey && !event.altKey && collapsed && end === value.length && !isBlank(value)) {
      const lastLine = value.slice(lineStart(value, value.length));
      if (isBlank(lastLine)) {
        done();
        area.value = value.slice(0, Math.max(0, lineStart(value, value.length) - 1));
        const result = commitBlock();
        insertParagraph(result.index + result.count);
        return;
      }
    }
    if (key === 'ArrowUp' && !event.shiftKey && collapsed && value.lastIndexOf('\n', start - 1) < 0) {
      const index = editing.index;
      if (index === 0) return;
      done();
      const before = blocks[index - 1];
      commitBlock();
      openBlock(before, 'end', { from: 'below' });
      return;
    }
    if (key === 'ArrowDown' && !event.shiftKey && collapsed && value.indexOf('\n', end) < 0) {
      done();
      const result = commitBlock();
      openAt(result.index + result.count, 'start', 'above');
      return;
    }
    if (key === 'Backspace' && value === '' && start === 0 && end === 0) {
      done();
      const index = editing.index;
      editing = null;
      spliceBlock(index, '');
      announce();
      if (index > 0) openAt(index - 1, 'end');
      else page.focus();
      return;
    }
    if (key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) {
      done();
      area.setRangeText('  ', start, end, 'end');
      area.dispatchEvent(new (globalThis.Event || FallbackEvent)('input'));
    }
  };

  // ---- the table grid

  const bodyRows = (parsed) => parsed.rows.map((_, at) => at).filter((at) => at !== parsed.delim);
  const tableOf = (index) => md().parseTable(blocks[index].src);

  const closeCell = () => {
    const open = cell;
    cell = null;
    if (open && open.textarea.parentNode) open.textarea.remove();
    return open;
  };

  const leaveGrid = () => {
    if (!table) return;
    const { index } = table;
    closeCell();
    table = null;
    repaint(index);
  };

  const cellNode = (wrap, row, col) => wrap.querySelectorAll('.md-cell')
    .find((node) => dataOf(node, 'row') === String(row) && dataOf(node, 'col') === String(col)) || null;

  const whereText = (parsed, row, col) => {
    const rows = bodyRows(parsed);
    const place = row === rows[0] && parsed.delim >= 0 ? 'Header' : `Row ${rows.indexOf(row) + (parsed.delim >= 0 ? 0 : 1)}`;
    return `${place} · Column ${col + 1}`;
  };

  const toolBar = (parsed) => {
    const bar = el('div', 'doc-table-bar');
    bar.addEventListener('mousedown', (event) => event.preventDefault());
    bar.append(el('span', 'doc-table-where', whereText(parsed, table.row, table.col)));
    const align = parsed.align[table.col] || '';
    let group = null;
    let label = '';
    const button = (text, title, action) => {
      const node = el('button', 'doc-table-btn', text);
      node.type = 'button';
      node.tabIndex = -1;
      node.title = title;
      node.dataset.action = action;
      node.addEventListener('mousedown', (event) => {
        event.preventDefault();
        tableAction(action);
      });
      return node;
    };
    for (const [name, text, title, action] of TABLE_BUTTONS) {
      if (name !== label) {
        label = name;
        group = el('span', 'doc-table-group');
        group.append(el('span', 'doc-table-label', name));
        bar.append(group);
      }
      const node = button(text, title, action);
      if (name === 'Align' && action === align) node.classList.add('active');
      group.append(node);
    }
    if (undo.length) bar.append(button('Undo', UNDO_TITLE, 'undo'));
    bar.append(button('Tidy', TIDY_TITLE, 'tidy'), button('Markdown', SOURCE_TITLE, 'source'));
    return bar;
  };

  // Draws the table in the grid with its bar and opens the current cell; `caret` is "end",
  // "start" or "select".
  function paintGrid(caret = 'end') {
    if (!table) return;
    const wrap = wraps[table.index];
    const parsed = tableOf(table.index);
    wrap.classList.add('in-grid');
    wrap.insertBefore(toolBar(parsed), wrap.firstElementChild);
    openCell(wrap, caret);
  }

  const openCell = (wrap, caret) => {
    const node = cellNode(wrap, table.row, table.col);
    if (!node) return;
    node.classList.add('active');
    const area = el('textarea', 'doc-cell-edit');
    area.spellcheck = false;
    area.rows = 1;
    area.value = md().tableCell(blocks[table.index].src, table.row, table.col);
    node.replaceChildren(area);
    cell = { index: table.index, row: table.row, col: table.col, textarea: area, was: area.value };
    wireCellArea(area);
    grow(area);
    area.focus();
    if (caret === 'select') area.select();
    else {
      const at = caret === 'start' ? 0 : area.value.length;
      area.setSelectionRange(at, at);
    }
  };

  // Enters the grid of a table block at a cell, or where an arrow came from.
  function enterGrid(target, { row, col, from = null, caret } = {}) {
    if (readOnly || gone) return;
    if (editing) commitBlock();
    const index = blocks.indexOf(target);
    if (index < 0) return;
    const parsed = md().parseTable(target.src);
    const rows = bodyRows(parsed);
    if (parsed.cols < 1 || !rows.length) return;
    if (table && table.index !== index) leaveGrid();
    let at = { row, col };
    let how = caret || 'end';
    if (row === null || row === undefined || !rows.includes(row)) {
      at = from === 'below' ? { row: rows[rows.length - 1], col: 0 } : { row: rows[0], col: 0 };
      how = caret || 'select';
    }
    at.col = Math.max(0, Math.min(parsed.cols - 1, at.col || 0));
    closeCell();
    table = { index, row: at.row, col: at.col };
    repaintTable(how);
  }

  const repaintTable = (caret) => {
    const index = table.index;
    const node = drawBlock(blocks[index], index);
    wraps[index].replaceWith(node);
    wraps[index] = node;
    paintGrid(caret);
  };

  const moveTo = (row, col, caret = 'end') => {
    closeCell();
    table.row = row;
    table.col = col;
    repaintTable(caret);
  };

  // A row number that no longer exists lands on the first body row below it, else the last.
  const landing = (parsed, row, col) => {
    const rows = bodyRows(parsed);
    const found = rows.find((at) => at >= row);
    return { row: found === undefined ? rows[rows.length - 1] : found, col: Math.max(0, Math.min(parsed.cols - 1, col)) };
  };

  const restructure = (compute, land, { undoing = false, index = table.index } = {}) => {
    const block = blocks[index];
    const before = block.src;
    const from = { row: table.row, col: table.col };
    closeCell();
    const after = compute(before);
    if (after === before) {
      repaintTable('select');
      return;
    }
    if (!undoing) {
      undo.push({ block, index, src: before, row: from.row, col: from.col });
      if (undo.length > UNDO_MAX) undo.shift();
    }
    block.src = after;
    announce();
    const parsed = md().parseTable(after);
    if (!bodyRows(parsed).length) {
      table = null;
      repaint(index);
      return;
    }
    const spot = landing(parsed, land.row, land.col);
    table.row = spot.row;
    table.col = spot.col;
    repaintTable('select');
  };

  function tableAction(action, landCol) {
    if (!table || readOnly) return;
    const M = md();
    const { row, col } = table;
    const parsed = tableOf(table.index);
    const rows = bodyRows(parsed);
    switch (action) {
      case 'addRow': {
        const position = Math.max(row + 1, 1);
        const lands = Math.min(Math.max(position, parsed.delim + 1), parsed.rows.length);
        restructure((src) => M.tableInsertRow(src, position), { row: lands, col: landCol === undefined ? col : landCol });
        return;
      }
      case 'deleteRow':
        restructure((src) => M.tableDeleteRow(src, row), { row, col });
        return;
      case 'rowUp':
      case 'rowDown': {
        const step = action === 'rowUp' ? -1 : 1;
        restructure((src) => M.tableMoveRow(src, row, step), { row: row > parsed.delim && rows.includes(row + step) && row + step > parsed.delim ? row + step : row, col });
        return;
      }
      case 'addCol':
        restructure((src) => M.tableInsertCol(src, col + 1), { row, col: col + 1 });
        return;
      case 'deleteCol':
        restructure((src) => M.tableDeleteCol(src, col), { row, col });
        return;
      case 'colLeft':
      case 'colRight': {
        const step = action === 'colLeft' ? -1 : 1;
        const to = col + step;
        restructure((src) => M.tableMoveCol(src, col, step), { row, col: to >= 0 && to < parsed.cols ? to : col });
        return;
      }
      case 'left':
      case 'center':
      case 'right': {
        const wanted = (parsed.align[col] || '') === action ? '' : action;
        restructure((src) => M.tableSetAlign(src, col, wanted), { row, col });
        return;
      }
      case 'tidy':
        restructure((src) => M.tableTidy(src), { row, col });
        return;
      case 'undo':
        undoLast();
        return;
      case 'source': {
        const target = blocks[table.index];
        closeCell();
        const index = table.index;
        table = null;
        repaint(index);
        openBlock(target, 'end', { source: true });
        return;
      }
      default:
    }
  }

  const undoLast = () => {
    const entry = undo.pop();
    if (!entry) return;
    const index = blocks.indexOf(entry.block);
    if (index < 0) {
      if (table) repaintTable('select');
      return;
    }
    if (!table || table.index !== index) {
      leaveGrid();
      table = { index, row: entry.row, col: entry.col };
    }
    restructure(() => entry.src, { row: entry.row, col: entry.col }, { undoing: true, index });
  };

  const leaveTableTo = (direction) => {
    const index = table.index;
    leaveGrid();
    if (direction < 0) {
      if (index > 0) openAt(index - 1, 'end', 'below'); else page.focus();
    } else if (index + 1 < blocks.length) openAt(index + 1, 'start', 'above');
    else page.focus();
  };

  const wireCellArea = (area) => {
    area.addEventListener('input', () => {
      if (!cell || cell.textarea !== area) return;
      const block = blocks[cell.index];
      const next = md().tableSetCell(block.src, cell.row, cell.col, area.value);
      grow(area);
      if (next === block.src) return;
      block.src = next;
      announce();
    });
    area.addEventListener('blur', (event) => {
      if (!cell || cell.textarea !== area) return;
      const to = event && event.relatedTarget;
      if (to && wraps[cell.index] && wraps[cell.index].contains(to)) return;
      leaveGrid();
    });
    area.addEventListener('mousedown', (event) => event.stopPropagation());
    area.addEventListener('keydown', (event) => cellKey(event, area));
  };

  const cellKey = (event, area) => {
    if (!cell || cell.textarea !== area || event.isComposing) return;
    const { key } = event;
    const value = area.value;
    const start = area.selectionStart;
    const end = area.selectionEnd;
    const done = () => { event.preventDefault(); event.stopPropagation(); };
    const parsed = tableOf(table.index);
    const rows = bodyRows(parsed);
    const { row, col } = table;
    const rowAt = rows.indexOf(row);
    const last = rowAt === rows.length - 1;
    if (modKey(event) && letter(event) === 's') return;
    if (key === 'Escape' || (key === 'Enter' && modKey(event))) {
      done();
      leaveGrid();
      page.focus();
      return;
    }
    if (modKey(event) && letter(event) === 'z' && !event.shiftKey) {
      if (value === cell.was && undo.length) {
        done();
        undoLast();
      }
      return;
    }
    if (event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey && key.startsWith('Arrow')) {
      done();
      tableAction({ ArrowUp: 'rowUp', ArrowDown: 'rowDown', ArrowLeft: 'colLeft', ArrowRight: 'colRight' }[key]);
      return;
    }
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (key === 'Tab') {
      done();
      if (!event.shiftKey) {
        if (col + 1 < parsed.cols) moveTo(row, col + 1, 'select');
        else if (!last) moveTo(rows[rowAt + 1], 0, 'select');
        else tableAction('addRow', 0);
      } else if (col > 0) moveTo(row, col - 1, 'select');
      else if (rowAt > 0) moveTo(rows[rowAt - 1], parsed.cols - 1, 'select');
      return;
    }
    if (key === 'Enter' && event.shiftKey) {
      done();
      area.setRangeText('<br>', start, end, 'end');
      area.dispatchEvent(new (globalThis.Event || FallbackEvent)('input'));
      return;
    }
    if (key === 'Enter') {
      done();
      if (last) tableAction('addRow');
      else moveTo(rows[rowAt + 1], col, 'end');
      return;
    }
    if ((key === 'ArrowUp' || key === 'ArrowDown') && !event.shiftKey) {
      done();
      const to = rowAt + (key === 'ArrowUp' ? -1 : 1);
      if (to < 0) leaveTableTo(-1);
      else if (to >= rows.length) leaveTableTo(1);
      else moveTo(rows[to], col, 'end');
      return;
    }
    if (event.shiftKey) return;
    const collapsed = start === end;
    if ((key === 'ArrowLeft' && collapsed && start === 0) || (key === 'Backspace' && value === '' && start === 0)) {
      if (col > 0) { done(); moveTo(row, col - 1, 'end'); } else if (rowAt > 0) { done(); moveTo(rows[rowAt - 1], parsed.cols - 1, 'end'); }
      return;
    }
    if (key === 'ArrowRight' && collapsed && end === value.length) {
      if (col + 1 < parsed.cols) { done(); moveTo(row, col + 1, 'start'); } else if (!last) { done(); moveTo(rows[rowAt + 1], 0, 'start'); }
    }
  };

  // ---- the page

  const blockOf = (node) => {
    const wrap = node && typeof node.closest === 'function' ? node.closest('.doc-block') : null;
    if (!wrap || !flow.contains(wrap)) return null;
    const index = Number(wrap.dataset.index);
    return Number.isInteger(index) && blocks[index] ? { wrap, index } : null;
  };
  const selectingInPage = () => {
    const selection = typeof globalThis.getSelection === 'function' ? globalThis.getSelection() : null;
    if (!selection || selection.isCollapsed || !String(selection)) return false;
    return Boolean(selection.anchorNode) && page.contains(selection.anchorNode);
  };
  const cellSpot = (node) => {
    const found = node.closest('.md-cell');
    return found ? { row: Number(dataOf(found, 'row')), col: Number(dataOf(found, 'col')) } : null;
  };

  const toggleBox = (box) => {
    const found = blockOf(box);
    if (!found || readOnly) return;
    const block = blocks[found.index];
    // A box drawn where the block's source has no task line of its own (inside a quote) has no
    // number, and ticking it could only change some other line.
    const task = dataOf(box, 'task');
    if (task === null || task === undefined || task === '') return;
    const next = md().toggleTask(block.src, Number(task));
    if (next === block.src) return;
    block.src = next;
    announce();
    repaint(found.index);
  };

  page.addEventListener('mousedown', (event) => {
    const target = event.target;
    if (!table || !target || typeof target.closest !== 'function') return;
    const found = blockOf(target);
    if (!found || found.index !== table.index || target.closest('.doc-table-bar')) return;
    const spot = cellSpot(target);
    if (!spot) return;
    event.preventDefault();
    if (spot.row !== table.row || spot.col !== table.col) moveTo(spot.row, spot.col, 'end');
  });

  page.addEventListener('click', (event) => {
    const target = event.target;
    if (gone || !target || typeof target.closest !== 'function' || !page.contains(target)) return;
    const box = target.closest('.md-box');
    if (box) {
      event.preventDefault();
      toggleBox(box);
      return;
    }
    const link = target.closest('.md-link');
    if (link) {
      event.preventDefault();
      const href = dataOf(link, 'href');
      if (isFollowableLink(href)) call('onLink', href.trim(), event);
      return;
    }
    if (target.closest('summary')) return;
    if (target.closest('textarea') || target.closest('.doc-table-bar')) return;
    if (selectingInPage()) return;
    if (readOnly) return;
    if (target === tail || tail.contains(target)) {
      appendParagraph();
      return;
    }
    const found = blockOf(target);
    if (!found) return;
    const block = blocks[found.index];
    if (table && table.index === found.index) return;
    const spot = block.type === 'table' ? cellSpot(target) : null;
    if (spot) enterGrid(block, { row: spot.row, col: spot.col, caret: 'end' });
    else openBlock(block, 'end');
  });

  page.addEventListener('keydown', (event) => {
    if (gone) return;
    if (modKey(event) && letter(event) === 's') {
      event.preventDefault();
      call('onSaveKey');
      return;
    }
    if (event.target === page && event.key === 'Enter' && !readOnly && blocks.every((block) => isBlank(block.src))) {
      event.preventDefault();
      appendParagraph();
    }
  });

  // ---- the view's face

  const forgetOpen = () => {
    editing = null;
    cell = null;
    table = null;
  };

  const setText = (value, { keepScroll = false } = {}) => {
    const scroll = page.scrollTop;
    forgetOpen();
    stopIdle();
    blocks = md().splitBlocks(isText(value) ? value : '');
    text = joinSources(blocks);
    dirty = false;
    undo = [];
    renderAll();
    page.scrollTop = keepScroll ? scroll : 0;
  };

  const setReadOnly = (on) => {
    const next = Boolean(on);
    if (next) {
      commitBlock();
      leaveGrid();
    }
    readOnly = next;
    page.classList.toggle('read-only', readOnly);
  };

  const view = {
    page,
    setText,
    markSaved: () => { dirty = false; },
    getText: () => text,
    peekText,
    isDirty: () => dirty,
    isEditing: () => Boolean(editing || cell),
    commit: () => { commitBlock(); },
    focus: () => page.focus(),
    cancelIdle: stopIdle,
    setReadOnly,
    destroy: () => {
      gone = true;
      stopIdle();
      forgetOpen();
      host.replaceChildren();
    },
  };
  for (const [name, read] of Object.entries({
    host: () => host, blocks: () => blocks, text: () => text, dirty: () => dirty, editing: () => editing,
    table: () => table, cell: () => cell, readOnly: () => readOnly,
  })) Object.defineProperty(view, name, { get: read, enumerable: true });

  page.classList.toggle('read-only', readOnly);
  setText(given.text);
  return view;
};

// An input event for pages without the Event constructor (the tests' element tree).
class FallbackEvent {
  constructor(type) { this.type = type; }
  preventDefault() {}
  stopPropagation() {}
}

export const CorvantaDoc = Object.freeze({ createDocView, IDLE_MS, isFollowableLink });
if (doc()) globalThis.CorvantaDoc = CorvantaDoc;
