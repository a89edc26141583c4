// The plan composer: a form that writes the same plan document the plan files hold, saves, loads,
// deletes and fires it. It lives in a hub's Plans pane; its state is one for the whole page, so
// every hub shows the same plan being written. Opening the tiles is the plan verb's business.
import { el, textButton } from '../shared/elements.js';
import { failureText, isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { BRIDGE_MAX_TILES, planDefaultMode, planVerbs, projectRows } from '../bridge/plan.js';
import { resolveProjectRef } from '../bridge/refs.js';
import { accountsOf, cliLabel, isDefaultAccount } from './account-choices.js';
import { accountList } from './accounts.js';
import { gitFor, projectFor, sidebarDiscovery } from './projects.js';
import { settings } from './state.js';
import { newTermTarget } from './topbar.js';

export const PLAN_FIELDS = Object.freeze(['project', 'branch', 'prompt', 'title', 'command', 'account', 'mode', 'doc', 'url']);
export const PLAN_SAVED_NOTE_MS = 2000;
const PLACEHOLDER = /\{\{\s*([A-Za-z0-9_-]{1,40})\s*\}\}/g;
const PLACEHOLDER_KEYS = ['prompt', 'title', 'branch', 'url'];

export const planBlank = () => Object.fromEntries(PLAN_FIELDS.map((key) => [key, '']));

export const planView = {
  open: false,
  name: '',
  file: null,
  tiles: [],
  values: {},
  expanded: new Set(),
  saved: [],
  folder: '',
  picking: false,
  problem: '',
  note: '',
  firing: false,
  focusName: false,
  // Moves whenever the drawn composer no longer matches the state, so a hub redraws it then and
  // leaves it alone (caret and all) on the ticks in between.
  version: 0,
};

// Whoever draws the composer (the hubs) repaints through here.
const painters = new Set();
export const onPlansChange = (paint) => {
  painters.add(paint);
  return () => painters.delete(paint);
};
// `redraw: false` is for a change the drawn composer shows by itself (the folder under it).
const repaint = ({ redraw = true } = {}) => {
  if (redraw) planView.version += 1;
  for (const paint of [...painters]) {
    try {
      paint();
    } catch (error) {
      console.error('corvanta: a plan view failed to repaint', error);
    }
  }
};

// ---- the document

const blank = (value) => textOf(value).trim() === '';

export const planRowShows = (row) => {
  if (!blank(row.doc)) return 'doc';
  if (!blank(row.url)) return 'url';
  return '';
};

const rowDoc = (row) => {
  const shows = planRowShows(row);
  const keys = shows ? ['project', 'title', shows] : PLAN_FIELDS;
  const out = {};
  for (const key of PLAN_FIELDS) {
    const value = textOf(row[key]).trim();
    if (value && keys.includes(key)) out[key] = value;
  }
  return out;
};

export const planDoc = (view) => ({ name: textOf(view.name).trim(), tiles: view.tiles.map(rowDoc) });

// Which answer fields to draw; the host makes the real check when the plan fires.
export const planPlaceholders = (tiles) => {
  const names = [];
  for (const row of tiles) {
    for (const key of PLACEHOLDER_KEYS) {
      for (const match of textOf(row[key]).matchAll(PLACEHOLDER)) if (!names.includes(match[1])) names.push(match[1]);
    }
  }
  return names;
};

export const NO_PROJECT = 'no project yet';

// `projects`: the rows project references resolve against.
export const planRowProblem = (row, projects) => {
  const shows = planRowShows(row);
  if (!blank(row.doc) && !blank(row.url)) return 'a tile shows a file or a page, not both';
  if (blank(row.project)) {
    if (shows === 'url') return 'a browser still needs the project it belongs to';
    if (shows === 'doc') return 'a file still needs the project it belongs to';
    return NO_PROJECT;
  }
  const found = resolveProjectRef(row.project, projects);
  return found.error ? found.error : '';
};

// '' when the plan can fire, else why not.
export const planReady = (tiles, projects) => {
  if (!tiles.length) return 'a plan with no tiles would open nothing';
  for (const [at, row] of tiles.entries()) {
    const problem = planRowProblem(row, projects);
    if (problem) return `tile ${at + 1}: ${problem}`;
  }
  return '';
};

const knownProjects = () => projectRows(sidebarDiscovery(), gitFor);

const braces = (names) => names.map((name) => `{{${name}}}`).join(', ');

// ---- the saved plans

export const refreshPlans = async () => {
  let answer = null;
  try {
    answer = await pageApi().planList();
  } catch (error) {
    console.debug('corvanta: plan_list failed', error);
  }
  planView.saved = isObject(answer) && Array.isArray(answer.plans) ? answer.plans.filter(isObject) : [];
  planView.folder = isObject(answer) && isText(answer.folder) ? answer.folder : '';
  // Only the list of saved plans draws them; the rows being typed in stay as they are.
  if (!planView.picking) for (const m of liveMounts()) drawFoot(m);
  repaint({ redraw: planView.picking });
};

// ---- what the composer does

const edited = () => {
  planView.problem = '';
};

let savedNotes = 0;

export const savePlan = async () => {
  if (blank(planView.name)) {
    planView.problem = 'give the plan a name first — that is what the file is called';
    planView.focusName = true;
    repaint();
    return false;
  }
  const payload = { plan: planDoc(planView) };
  if (planView.file) payload.from = planView.file;
  let answer;
  try {
    answer = await pageApi().planSave(payload);
  } catch (error) {
    answer = { ok: false, error: failureText(error) };
  }
  if (!isObject(answer) || answer.ok !== true || !isText(answer.file)) {
    planView.problem = isObject(answer) && textOf(answer.error) ? answer.error : 'that plan could not be saved';
    repaint();
    return false;
  }
  planView.file = answer.file;
  planView.problem = '';
  planView.note = 'Saved';
  savedNotes += 1;
  const mine = savedNotes;
  setTimeout(() => {
    if (mine !== savedNotes || planView.note !== 'Saved') return;
    planView.note = '';
    repaint();
  }, PLAN_SAVED_NOTE_MS);
  await refreshPlans();
  return true;
};

const openPrepared = async (args) => {
  await planVerbs.plan(args);
};

export const firePlan = async () => {
  if (planView.firing) return false;
  const ready = planReady(planView.tiles, knownProjects());
  if (ready) {
    planView.problem = ready;
    repaint();
    return false;
  }
  let answer;
  try {
    answer = await pageApi().planPrepare({ plan: planDoc(planView), values: { ...planView.values } });
  } catch (error) {
    answer = { ok: false, error: failureText(error) };
  }
  if (!isObject(answer) || answer.ok !== true || !isObject(answer.args)) {
    if (isObject(answer) && Array.isArray(answer.missing) && answer.missing.length) {
      planView.problem = `nothing was opened — still to fill in: ${braces(answer.missing)}`;
    } else {
      planView.problem = isObject(answer) && textOf(answer.error) ? answer.error : 'that plan could not be read';
    }
    repaint();
    return false;
  }
  planView.firing = true;
  repaint();
  try {
    await openPrepared(answer.args);
    planView.open = false;
    return true;
  } catch (error) {
    planView.problem = failureText(error);
    return false;
  } finally {
    planView.firing = false;
    repaint();
  }
};

export const planLoad = (entry) => {
  const plan = isObject(entry) && isObject(entry.plan) ? entry.plan : {};
  planView.name = textOf(plan.name);
  planView.file = isObject(entry) && isText(entry.file) ? entry.file : null;
  planView.tiles = (Array.isArray(plan.tiles) ? plan.tiles : []).map((tile) => {
    const row = planBlank();
    if (isObject(tile)) for (const key of PLAN_FIELDS) row[key] = textOf(tile[key]);
    return row;
  });
  planView.values = {};
  planView.expanded = new Set();
  planView.picking = false;
  planView.problem = '';
  planView.note = '';
  repaint();
};

export const deletePlan = async (entry) => {
  const file = isObject(entry) ? textOf(entry.file) : '';
  let answer;
  try {
    answer = await pageApi().planDelete(file);
  } catch (error) {
    answer = { ok: false, error: failureText(error) };
  }
  if (!isObject(answer) || answer.ok !== true) {
    planView.problem = isObject(answer) && textOf(answer.error) ? answer.error : 'that plan could not be deleted';
    repaint();
    return false;
  }
  if (planView.file === file) planView.file = null;
  await refreshPlans();
  return true;
};

// A project as a row's reference: its name when that finds it again, else its path.
const projectRef = (project) => {
  if (!isObject(project) || !isText(project.path) || !project.path) return '';
  const name = textOf(project.name);
  if (name) {
    const found = resolveProjectRef(name, knownProjects());
    if (found.project && found.project.path === project.path) return name;
  }
  return project.path;
};

export const openPlan = (seed) => {
  planView.open = true;
  planView.picking = false;
  planView.problem = '';
  planView.note = '';
  if (!planView.tiles.length) {
    planView.tiles = [{ ...planBlank(), project: projectRef(seed) }];
    planView.expanded = new Set();
    planView.values = {};
  }
  repaint();
  refreshPlans();
};

export const closePlan = () => {
  planView.open = false;
  planView.picking = false;
  repaint();
};

const showPlansIn = (hub) => {
  if (!hub || !hub.hub) return;
  hub.hub.pane = 'plans';
  hub.focusName = true;
};

export const hubCompose = (hub, seed) => {
  showPlansIn(hub);
  let project = isObject(seed) ? seed : null;
  if (!project) {
    const path = newTermTarget();
    project = path ? projectFor(path) || { path, name: '' } : null;
  }
  openPlan(project);
};

export const hubOpenPlan = (hub, entry) => {
  showPlansIn(hub);
  openPlan(null);
  planLoad(entry);
};

// A plan with placeholders cannot be fired blind, so it opens in the composer to be filled in.
export const hubFirePlan = async (hub, entry) => {
  // A second press while the first is opening its tiles would open them twice.
  if (planView.firing) return false;
  const plan = isObject(entry) ? entry.plan : null;
  let answer;
  try {
    answer = await pageApi().planPrepare({ plan });
  } catch (error) {
    answer = { ok: false, error: failureText(error) };
  }
  if (!isObject(answer) || answer.ok !== true || !isObject(answer.args)) {
    let problem = isObject(answer) && textOf(answer.error) ? answer.error : 'that plan could not be read';
    if (isObject(answer) && Array.isArray(answer.missing) && answer.missing.length) {
      problem = `nothing was opened — this plan asks for ${braces(answer.missing)}`;
    }
    hubOpenPlan(hub, entry);
    planView.problem = problem;
    repaint();
    return false;
  }
  planView.firing = true;
  try {
    await openPrepared(answer.args);
    return true;
  } catch (error) {
    hubOpenPlan(hub, entry);
    planView.problem = failureText(error);
    return false;
  } finally {
    planView.firing = false;
    repaint();
  }
};

export const addPlanRow = () => {
  if (planView.picking || planView.tiles.length >= BRIDGE_MAX_TILES) return false;
  const last = planView.tiles[planView.tiles.length - 1];
  planView.tiles.push({ ...planBlank(), project: last ? last.project : '' });
  edited();
  repaint();
  return true;
};

export const removePlanRow = (at) => {
  if (at < 0 || at >= planView.tiles.length) return;
  planView.tiles.splice(at, 1);
  planView.expanded = new Set();
  edited();
  repaint();
};

const togglePicking = async () => {
  if (planView.picking) {
    planView.picking = false;
    repaint();
    return;
  }
  planView.picking = true;
  edited();
  await refreshPlans();
};

// ---- drawing


const option = (value, text) => {
  const node = el('option', null, text);
  node.value = value;
  return node;
};

const select = (className, options, value, onChange) => {
  const node = el('select', className);
  node.append(...options.map(([key, text]) => option(key, text)));
  node.value = value;
  node.addEventListener('change', () => onChange(node.value));
  return node;
};

export const planAccountChoices = (clis) => {
  const choices = [['', 'Account: as set']];
  for (const cli of Array.isArray(clis) ? clis : []) {
    for (const account of accountsOf(cli)) {
      const name = isDefaultAccount(account) ? 'The login on this machine' : textOf(account.name).trim() || textOf(account.id);
      choices.push([textOf(account.id), `${name} · ${cliLabel(cli)}`]);
    }
  }
  return choices;
};

export const planModeChoices = (defaultMode) => [
  ['', `Mode: as set (${defaultMode})`],
  ['fired', 'Fired — runs at once'],
  ['armed', 'Armed — typed, you press Enter'],
];

// The composers drawn (one per hub showing it), so that typing redraws only the parts of the one
// typed in.
const mounts = new Set();
const liveMounts = () => {
  for (const m of [...mounts]) if (!m.container.isConnected) mounts.delete(m);
  return [...mounts];
};
let listIds = 0;

const field = (tag, className, placeholder, value) => {
  const node = el(tag, className);
  if (tag === 'input') node.type = 'text';
  node.placeholder = placeholder;
  node.value = value;
  node.spellcheck = false;
  return node;
};

// Keys typed into the composer are the composer's, not the hub's or the grid's.
const keepKeys = (node) => node.addEventListener('keydown', (event) => event.stopPropagation());

const labelled = (label, node) => {
  const box = el('label', 'plan-extra');
  box.append(el('span', 'plan-extra-label', label), node);
  return box;
};

const drawRow = (m, row, at, projects, listId) => {
  const shows = planRowShows(row);
  const box = el('div', shows ? 'plan-row shellless' : 'plan-row');
  box.dataset.at = String(at);
  const line = el('div', 'plan-row-line');
  const input = (key, placeholder, tag = 'input') => {
    const node = field(tag, `plan-field plan-${key}`, placeholder, row[key]);
    node.dataset.key = key;
    keepKeys(node);
    node.addEventListener('input', () => {
      row[key] = node.value;
      edited();
      if (key === 'project' || key === 'doc' || key === 'url') redrawRows(m);
      else redrawAnswers(m);
    });
    return node;
  };
  const project = input('project', 'project');
  project.setAttribute('list', listId);
  line.append(el('span', 'plan-row-at', String(at + 1)), project);
  if (!shows) {
    const defaultMode = planDefaultMode(settings());
    line.append(
      input('branch', 'branch'),
      select('plan-account', planAccountChoices(accountList()), row.account, (value) => { row.account = value; edited(); redrawAnswers(m); }),
      select('plan-mode', planModeChoices(defaultMode), row.mode, (value) => { row.mode = value; edited(); redrawAnswers(m); }),
    );
  }
  line.append(
    textButton('plan-row-more', '⋯', 'Title, command, file and page', () => {
      if (planView.expanded.has(at)) planView.expanded.delete(at);
      else planView.expanded.add(at);
      redrawRows(m);
    }),
    textButton('plan-row-remove', '×', 'Take this tile out of the plan', () => removePlanRow(at)),
  );
  box.append(line);
  if (!shows) box.append(input('prompt', 'What this session is asked to do. {{placeholders}} are filled in when you fire.', 'textarea'));
  if (planView.expanded.has(at)) {
    const extras = el('div', 'plan-extras');
    extras.append(labelled('Title', input('title', 'what the tile is called')));
    if (!shows) extras.append(labelled('Command', input('command', 'claude')));
    extras.append(
      labelled('File', input('doc', 'a markdown file, image, video or pdf — instead of a shell')),
      labelled('Page', input('url', 'an address or a search — a browser tile instead of a shell')),
    );
    box.append(extras);
  }
  if (shows) {
    box.append(el('div', 'plan-row-note',
      `This tile shows ${shows === 'doc' ? 'a file' : 'a page'}, so it has no shell to run a prompt, a branch or an account on.`));
  }
  const problem = planRowProblem(row, projects);
  if (problem && problem !== NO_PROJECT) box.append(el('div', 'plan-row-problem', problem));
  return box;
};

const projectList = (id, projects) => {
  const list = el('datalist');
  list.id = id;
  for (const project of projects) {
    const node = el('option');
    node.value = project.name;
    node.label = `${project.group}/${project.name}`;
    list.append(node);
  }
  return list;
};

// Keeps the caret where it was when the rows are drawn again under it.
const focusedField = (container) => {
  const active = globalThis.document ? globalThis.document.activeElement : null;
  if (!active || !container.contains(active) || !active.dataset || !active.dataset.key) return null;
  const row = active.closest('.plan-row');
  return {
    at: row ? row.dataset.at : null, key: active.dataset.key,
    start: active.selectionStart, end: active.selectionEnd,
  };
};

const refocus = (container, where) => {
  if (!where) return;
  const row = Array.from(container.querySelectorAll('.plan-row')).find((node) => node.dataset.at === where.at);
  const node = row ? Array.from(row.querySelectorAll('.plan-field')).find((one) => one.dataset.key === where.key) : null;
  if (!node) return;
  node.focus();
  if (typeof node.setSelectionRange === 'function' && typeof where.start === 'number') node.setSelectionRange(where.start, where.end);
};

const drawRows = (m) => {
  const projects = knownProjects();
  const where = focusedField(m.rows);
  const listId = `plan-projects-${++listIds}`;
  const rows = planView.tiles.map((row, at) => drawRow(m, row, at, projects, listId));
  if (!rows.length) rows.push(el('div', 'plan-empty', 'An empty plan. Press + tile to add the first terminal.'));
  m.rows.replaceChildren(projectList(listId, projects), ...rows);
  refocus(m.rows, where);
};

const drawAnswers = (m) => {
  const names = planPlaceholders(planView.tiles);
  m.answers.hidden = names.length === 0 || planView.picking;
  if (!names.length) {
    m.answers.replaceChildren();
    return;
  }
  const where = (() => {
    const active = globalThis.document ? globalThis.document.activeElement : null;
    return active && m.answers.contains(active) ? active.dataset.name : null;
  })();
  const fields = names.map((name) => {
    const input = field('input', 'plan-answer', `value for ${name}`, textOf(planView.values[name]));
    input.dataset.name = name;
    keepKeys(input);
    input.addEventListener('input', () => {
      planView.values[name] = input.value;
      edited();
      drawFoot(m);
    });
    return labelled(`{{${name}}}`, input);
  });
  m.answers.replaceChildren(el('div', 'plan-answers-head', 'Filled in when this plan fires'), ...fields);
  if (where) {
    const again = Array.from(m.answers.querySelectorAll('.plan-answer')).find((node) => node.dataset.name === where);
    if (again) again.focus();
  }
};

const drawFoot = (m) => {
  const ready = planReady(planView.tiles, knownProjects());
  m.problem.textContent = planView.problem;
  m.problem.hidden = !planView.problem;
  m.fire.disabled = Boolean(ready) || planView.picking || planView.firing;
  m.fire.title = ready || 'Open every tile in this plan';
  m.save.disabled = planView.picking;
  m.add.disabled = planView.picking || planView.tiles.length >= BRIDGE_MAX_TILES;
  m.note.textContent = planView.note;
  m.note.hidden = !planView.note;
  m.folder.textContent = planView.folder;
  m.folder.title = planView.folder ? `Saved plans are files in ${planView.folder}` : '';
};

function redrawRows(m) {
  drawRows(m);
  drawAnswers(m);
  drawFoot(m);
}

function redrawAnswers(m) {
  drawAnswers(m);
  drawFoot(m);
}

export const savedEntryNote = (entry) => {
  const count = Number(entry.tiles) || 0;
  const parts = [count === 1 ? '1 tile' : `${count} tiles`];
  const fields = Array.isArray(entry.fields) ? entry.fields.filter(isText) : [];
  if (fields.length) parts.push(`asks for ${fields.join(', ')}`);
  return parts.join('  ·  ');
};

const drawSaved = () => {
  const list = el('div', 'plan-saved');
  if (!planView.saved.length) {
    list.append(el('div', 'plan-empty', 'No plans saved yet. Build one and press Save, and it becomes a file you can fire again.'));
    return list;
  }
  for (const entry of planView.saved) {
    const row = el('div', textOf(entry.error) ? 'plan-saved-row broken' : 'plan-saved-row');
    if (textOf(entry.error)) {
      row.append(el('span', 'plan-saved-name', textOf(entry.file)), el('span', 'plan-saved-error', entry.error));
    } else {
      row.append(
        el('span', 'plan-saved-name', textOf(entry.name) || textOf(entry.file)),
        el('span', 'plan-saved-note', savedEntryNote(entry)),
        textButton('plan-saved-open', 'Open', '', () => planLoad(entry)),
      );
    }
    row.append(textButton('plan-saved-delete', 'Delete', '', () => deletePlan(entry)));
    list.append(row);
  }
  return list;
};

export const mountComposer = (container, hub) => {
  const m = {};
  const active = globalThis.document ? globalThis.document.activeElement : null;
  // A redraw under the name being typed keeps the caret in it.
  const hadName = Boolean(active) && liveMounts().some((other) => other.hub === (hub || null) && active === other.name);
  const root = el('div', 'plan-composer');
  const head = el('div', 'plan-head');
  const name = field('input', 'plan-name', 'Name this plan', planView.name);
  keepKeys(name);
  name.addEventListener('input', () => {
    planView.name = name.value;
    edited();
    drawFoot(m);
  });
  const pick = textButton('plan-pick', planView.picking ? 'Back' : 'Open…', 'Open a plan you saved earlier', () => togglePicking());
  const save = textButton('plan-save', 'Save', 'Keep this plan as a file you can fire again', () => savePlan());
  const done = textButton('plan-done', 'Done', 'Put the composer away and go back to the saved plans', () => closePlan());
  const note = el('span', 'plan-note');
  head.append(name, pick, save, note, done);

  const rows = el('div', 'plan-rows');
  const add = textButton('plan-add', '+ tile', 'Another terminal in this plan', () => addPlanRow());
  const answers = el('div', 'plan-answers');
  const foot = el('div', 'plan-foot');
  const problem = el('div', 'plan-problem');
  const fire = textButton('plan-fire', 'Fire ▸', '', () => firePlan());
  const folder = el('div', 'plan-folder');
  foot.append(problem, fire);
  root.append(head);
  if (planView.picking) root.append(drawSaved());
  else root.append(rows, add, answers);
  root.append(foot, folder);
  container.replaceChildren(root);

  Object.assign(m, { hub: hub || null, container, name, rows, answers, problem, fire, save, add, note, folder });
  for (const other of [...mounts]) if (other.hub === m.hub) mounts.delete(other);
  mounts.add(m);
  if (!planView.picking) drawRows(m);
  drawAnswers(m);
  drawFoot(m);
  if (hadName || planView.focusName || (hub && hub.focusName)) {
    planView.focusName = false;
    if (hub) hub.focusName = false;
    name.focus();
  }
  return root;
};
