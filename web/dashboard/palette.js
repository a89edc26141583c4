// The command palette: one box over every custom action, command and project, ranked by a
// fuzzy score as the user types.
import { el, ICONS, svgIcon } from '../shared/elements.js';
import { has, isObject, isText, textOf } from '../shared/helpers.js';
import { runCustomAction } from './actions.js';
import { COMMAND_LIST, GROUP_ICONS, commandApplies, commandContext, commandWaits, runCommand } from './commands.js';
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
  const scored = [];
  for (const row of actions) {
    const score = scoreLower(row.key, query);
    if (score !== -1) scored.push({ row, score, project: false });
  }
  for (const row of commands) {
    const score = scoreLower(row.key, query);
    if (score !== -1) scored.push({ row, score, project: false });
  }
  for (const row of projects) {
    const own = scoreLower(row.key, query);
    const inGroup = scoreLower(row.groupKey, query);
    if (own === -1 && inGroup === -1) continue;
    const score = Math.max(own === -1 ? -Infinity : own, inGroup === -1 ? -Infinity : inGroup - 3);
    scored.push({ row, score, project: true });
  }
  scored.sort((a, b) => (b.score - a.score) || (b.project - a.project));
  const rows = [];
  for (let i = 0; i < scored.length && i < PALETTE_MAX_ROWS; i++) rows.push(scored[i].row);
  return rows;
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

const candidates = () => {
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
  const commands = COMMAND_LIST.filter((entry) => commandApplies(entry, ctx)).map((entry) => ({
    kind: 'command', id: entry.id, name: entry.label, note: 'Corvanta', icon: GROUP_ICONS[entry.group] || 'chevron',
    hint: CorvantaCustomize.accelFor(entry.id), waits: commandWaits(entry.id), key: entry.label.toLowerCase(),
  }));
  const projects = discoveredProjects(sidebarDiscovery()).map(projectRow);
  return { actions, recents, commands, projects };
};

// ---- the overlay

const view = { wired: false, items: null, rows: [], selected: 0, pool: [], empty: null };
const node = (id) => globalThis.document.getElementById(id);

export const isPaletteOpen = () => {
  const overlay = node('palette');
  return Boolean(overlay) && !overlay.hidden;
};

const paintRow = (element, row, selected) => {
  if (element.dataset.icon !== row.icon) {
    element.dataset.icon = row.icon;
    element.children[0].replaceChildren(svgIcon(row.icon));
  }
  element.children[1].textContent = row.name;
  element.children[2].textContent = row.note;
  element.children[3].textContent = row.hint;
  element.title = row.waits || '';
  element.classList.toggle('not-yet', Boolean(row.waits));
  element.classList.toggle('selected', selected);
  element.hidden = false;
};

const makeRow = (index) => {
  const row = el('div', 'palette-row');
  row.append(el('span', 'palette-icon'), el('span', 'palette-name'), el('span', 'palette-note'), el('span', 'palette-hint'));
  row.addEventListener('mousedown', (event) => {
    event.preventDefault();
    choose(index, event.shiftKey === true);
  });
  return row;
};

const paint = () => {
  const list = node('paletteList');
  if (!list) return;
  const { rows } = view;
  while (view.pool.length < rows.length) {
    const row = makeRow(view.pool.length);
    view.pool.push(row);
    list.append(row);
  }
  for (let i = 0; i < view.pool.length; i++) {
    if (i < rows.length) paintRow(view.pool[i], rows[i], i === view.selected);
    else if (!view.pool[i].hidden) view.pool[i].hidden = true;
  }
  if (!view.empty) {
    view.empty = el('div', 'palette-none', 'Nothing matches');
    list.append(view.empty);
  }
  view.empty.hidden = rows.length > 0;
};

const refilter = () => {
  const input = node('paletteInput');
  view.rows = paletteRows(paletteQuery(input ? input.value : ''), view.items);
  view.selected = 0;
  paint();
};

const move = (by) => {
  if (!view.rows.length) return;
  const before = view.pool[view.selected];
  view.selected = Math.max(0, Math.min(view.rows.length - 1, view.selected + by));
  if (before) before.classList.remove('selected');
  const now = view.pool[view.selected];
  now.classList.add('selected');
  if (typeof now.scrollIntoView === 'function') now.scrollIntoView({ block: 'nearest' });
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
  view.items = candidates();
  input.value = '';
  const hint = node('paletteKeysHint');
  const sheet = CorvantaCustomize.accelFor('shortcuts.open');
  if (hint) hint.textContent = sheet ? `${sheet} shortcuts` : '';
  overlay.hidden = false;
  refilter();
  input.focus();
};

export const closePalette = () => closeOverlay(node('palette'));

export const togglePalette = () => (isPaletteOpen() ? closePalette() : openPalette());

// What the palette lists now, for the tests and the benchmark.
export const paletteShown = () => view.rows.map((row) => ({ kind: row.kind, name: row.name, note: row.note, hint: row.hint }));
