// The command palette: one box over every custom action, command and project, ranked by a
// fuzzy score as the user types.
import { el, ICONS, svgIcon } from '../shared/elements.js';
import { has, isObject, isText, textOf } from '../shared/helpers.js';
import { runCustomAction } from './actions.js';
import { COMMAND_LIST, GROUP_ICONS, commandApplies, commandContext, commandWaits, pluginTileCommands, runCommand } from './commands.js';
import { CorvantaCustomize } from './customize.js';
import { focusedTile, focusTile } from './grid.js';
import { closeOverlay } from './overlays.js';
import { openProjectTerminal, projectFor, sidebarDiscovery } from './projects.js';
import { settings } from './state.js';

export const PALETTE_MAX_ROWS = 60;

const WORD_CHAR = /[a-z0-9]/;

// The score of an already lower-cased text; -1 when the query's characters are not all in it,
// in order.
export const scoreLower = (text, query) => {
  let sum = 0;
  let run = 0;
  let at = -1;
  for (let i = 0; i < query.length; i++) {
    const found = text.indexOf(query[i], at + 1);
    if (found < 0) return -1;
    if (i > 0 && found === at + 1) {
      run += 1;
      sum += 4 + run;
    } else {
      sum += 1;
      run = 0;
    }
    if (found === 0 || !WORD_CHAR.test(text[found - 1])) sum += 5;
    at = found;
  }
  return sum - 0.04 * text.length;
};

export const fuzzyScore = (text, query) => scoreLower(textOf(text).toLowerCase(), textOf(query));

export const paletteQuery = (text) => textOf(text).toLowerCase().replace(/\s+/g, '');

const byName = (a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0);

// The rows for a query over prepared candidates: {actions, recents, commands, projects}, each row
// carrying `key` (its lower-cased name) and projects also `groupKey` (group, "/", name).
export const paletteRows = (query, { actions = [], recents = [], commands = [], projects = [] }) => {
  if (!query) {
    const recent = new Set(recents.map((row) => row.path));
    const others = projects.filter((row) => !recent.has(row.path)).sort(byName).slice(0, PALETTE_MAX_ROWS);
    return [...actions, ...recents, ...commands, ...others];
  }
  // Only the best rows are kept, in order, as they come: most of 5,000 projects never get past
  // the last kept one, and ties keep the order they came in unless a project breaks them.
  const best = [];
  const offer = (row, score, project) => {
    const last = best[best.length - 1];
    if (best.length === PALETTE_MAX_ROWS && !(score > last.score || (score === last.score && project && !last.project))) return;
    let at = best.length;
    while (at > 0 && (score > best[at - 1].score || (score === best[at - 1].score && project && !best[at - 1].project))) at--;
    best.splice(at, 0, { row, score, project });
    if (best.length > PALETTE_MAX_ROWS) best.pop();
  };
  for (const row of actions) {
    const score = scoreLower(row.key, query);
    if (score !== -1) offer(row, score, false);
  }
  for (const row of commands) {
    const score = scoreLower(row.key, query);
    if (score !== -1) offer(row, score, false);
  }
  for (const row of projects) {
    const own = scoreLower(row.key, query);
    const inGroup = scoreLower(row.groupKey, query);
    if (own === -1 && inGroup === -1) continue;
    offer(row, Math.max(own === -1 ? -Infinity : own, inGroup === -1 ? -Infinity : inGroup - 3), true);
  }
  return best.map((entry) => entry.row);
};

// ---- candidates from the page

const projectRow = (project) => {
  const name = textOf(project.name) || project.path;
  const group = textOf(project.group);
  return {
    kind: 'project', path: project.path, name, note: group || project.path, icon: 'folder', hint: '',
    key: name.toLowerCase(), groupKey: `${group}/${name}`.toLowerCase(),
  };
};

export const discoveredProjects = (discovery) => {
  const out = [];
  const seen = new Set();
  const groups = isObject(discovery) && Array.isArray(discovery.groups) ? discovery.groups : [];
  for (const group of groups) {
    if (!isObject(group) || !Array.isArray(group.projects)) continue;
    const groupName = group.isSelf ? '' : textOf(group.name);
    for (const project of group.projects) {
      if (!isObject(project) || !isText(project.path) || seen.has(project.path)) continue;
      seen.add(project.path);
      out.push({ ...project, group: groupName });
    }
  }
  return out;
};

export const paletteCandidates = () => {
  const actions = CorvantaCustomize.actions('palette').map((action) => {
    const chord = CorvantaCustomize.accelFor(`action:${action.id}`);
    return {
      kind: 'action', action, name: textOf(action.label), note: textOf(action.packName),
      icon: isText(action.icon) && has(ICONS, action.icon) ? action.icon : 'play', hint: chord || textOf(action.command),
      key: textOf(action.label).toLowerCase(),
    };
  });
  const recents = (Array.isArray(settings().recents) ? settings().recents : []).filter(isText)
    .map((path) => projectRow(projectFor(path)));
  const ctx = commandContext();
  const commands = [...COMMAND_LIST, ...pluginTileCommands()].filter((entry) => commandApplies(entry, ctx)).map((entry) => ({
    kind: 'command', id: entry.id, name: entry.label, note: entry.note || 'Corvanta', icon: GROUP_ICONS[entry.group] || 'chevron',
    hint: entry.plugin ? '' : CorvantaCustomize.accelFor(entry.id), waits: commandWaits(entry.id), key: entry.label.toLowerCase(),
  }));
  const projects = discoveredProjects(sidebarDiscovery()).map(projectRow);
  return { actions, recents, commands, projects };
};

// ---- the overlay

// Only the rows in sight are drawn, each at its place in a spacer as tall as the whole list, so a
// keystroke costs a screenful of rows however many match.
export const PALETTE_ROW_HEIGHT = 26;
const OVERSCAN = 1;
// The list's height and scroll position are kept here: reading them from the element would lay
// out the page a second time on every keystroke.
const view = { wired: false, items: null, rows: [], selected: 0, pool: [], spacer: null, empty: null, height: 0, scroll: 0 };
const node = (id) => globalThis.document.getElementById(id);

export const isPaletteOpen = () => {
  const overlay = node('palette');
  return Boolean(overlay) && !overlay.hidden;
};

const setText = (element, text) => { if (element.textContent !== text) element.textContent = text; };

const paintRow = (element, index) => {
  const row = view.rows[index];
  element.rowIndex = index;
  element.style.transform = `translateY(${index * PALETTE_ROW_HEIGHT}px)`;
  if (element.dataset.icon !== row.icon) {
    element.dataset.icon = row.icon;
    element.children[0].replaceChildren(svgIcon(row.icon));
  }
  setText(element.children[1], row.name);
  setText(element.children[2], row.note);
  setText(element.children[3], row.hint);
  const title = row.waits || '';
  if (element.title !== title) element.title = title;
  if (element.classList.contains('not-yet') !== Boolean(row.waits)) element.classList.toggle('not-yet', Boolean(row.waits));
  if (element.classList.contains('selected') !== (index === view.selected)) element.classList.toggle('selected', index === view.selected);
  if (element.hidden) element.hidden = false;
};

const makeRow = () => {
  const row = el('div', 'palette-row');
  row.append(el('span', 'palette-icon'), el('span', 'palette-name'), el('span', 'palette-note'), el('span', 'palette-hint'));
  row.addEventListener('mousedown', (event) => {
    event.preventDefault();
    choose(row.rowIndex, event.shiftKey === true);
  });
  return row;
};

const paint = () => {
  const list = node('paletteList');
  if (!list) return;
  if (!view.spacer) {
    view.spacer = el('div', 'palette-spacer');
    view.empty = el('div', 'palette-none', 'Nothing matches');
    list.replaceChildren(view.spacer, view.empty);
  }
  const { rows } = view;
  const height = view.height || PALETTE_ROW_HEIGHT * PALETTE_MAX_ROWS;
  const scrolled = view.scroll;
  const first = Math.max(0, Math.floor(scrolled / PALETTE_ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(rows.length, Math.ceil((scrolled + height) / PALETTE_ROW_HEIGHT) + OVERSCAN);
  const wanted = Math.max(0, last - first);
  while (view.pool.length < wanted) {
    const row = makeRow();
    view.pool.push(row);
    view.spacer.append(row);
  }
  for (let i = 0; i < view.pool.length; i++) {
    if (i < wanted) paintRow(view.pool[i], first + i);
    else if (!view.pool[i].hidden) view.pool[i].hidden = true;
  }
  view.spacer.style.height = `${rows.length * PALETTE_ROW_HEIGHT}px`;
  if (view.empty.hidden !== rows.length > 0) view.empty.hidden = rows.length > 0;
};

const refilter = () => {
  const input = node('paletteInput');
  view.rows = paletteRows(paletteQuery(input ? input.value : ''), view.items);
  view.selected = 0;
  const list = node('paletteList');
  if (list && view.scroll) {
    list.scrollTop = 0;
    view.scroll = 0;
  }
  paint();
};

// Keeps the selected row in sight.
const move = (by) => {
  if (!view.rows.length) return;
  view.selected = Math.max(0, Math.min(view.rows.length - 1, view.selected + by));
  const list = node('paletteList');
  if (list && view.height) {
    const top = view.selected * PALETTE_ROW_HEIGHT;
    if (top < view.scroll) view.scroll = top;
    else if (top + PALETTE_ROW_HEIGHT > view.scroll + view.height) view.scroll = top + PALETTE_ROW_HEIGHT - view.height;
    if (list.scrollTop !== view.scroll) list.scrollTop = view.scroll;
  }
  paint();
};

let chosen = false;

const choose = (index, shift) => {
  const row = view.rows[index];
  if (!row) return;
  chosen = true;
  closePalette();
  if (row.kind === 'project') openProjectTerminal(row.path, { plain: shift });
  else if (row.kind === 'action') runCustomAction(row.action);
  else runCommand(row.id);
};

const wire = () => {
  if (view.wired) return;
  const input = node('paletteInput');
  const overlay = node('palette');
  if (!input || !overlay) return;
  view.wired = true;
  input.addEventListener('input', refilter);
  const list = node('paletteList');
  if (list) {
    list.addEventListener('scroll', () => {
      view.scroll = list.scrollTop;
      paint();
    });
  }
  input.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      move(event.key === 'ArrowDown' ? 1 : -1);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      choose(view.selected, event.shiftKey === true);
    }
  });
  overlay.addEventListener('overlay-closed', () => {
    view.items = null;
    // Closed without a choice: the keys go back to the terminal they came from.
    if (!chosen && focusedTile()) focusTile(focusedTile());
    chosen = false;
  });
};

export const openPalette = () => {
  const overlay = node('palette');
  const input = node('paletteInput');
  if (!overlay || !input) return;
  wire();
  closeOverlay(node('shortcuts'));
  chosen = false;
  view.items = paletteCandidates();
  input.value = '';
  const hint = node('paletteKeysHint');
  const sheet = CorvantaCustomize.accelFor('shortcuts.open');
  if (hint) hint.textContent = sheet ? `${sheet} shortcuts` : '';
  overlay.hidden = false;
  const list = node('paletteList');
  view.height = list ? list.clientHeight : 0;
  view.scroll = 0;
  refilter();
  input.focus();
};

export const closePalette = () => closeOverlay(node('palette'));

export const togglePalette = () => (isPaletteOpen() ? closePalette() : openPalette());

// What the palette lists now, for the tests and the benchmark.
export const paletteShown = () => view.rows.map((row) => ({ kind: row.kind, name: row.name, note: row.note, hint: row.hint }));
