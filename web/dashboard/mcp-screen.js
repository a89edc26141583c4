// The MCP servers screen: every server Claude Code is configured with for the project in hand, in
// its three scopes, with the switch, the edits, the catalogue and the stored keys, and health
// checks that really start a server. The host answers every change with the whole panel.
import { el } from '../shared/elements.js';
import { failureText, isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { askConfirm } from './confirm.js';
import { paintMcp, refreshMcp } from './mcp-button.js';
import {
  CHECK_TIMEOUT_S, NOTE_CLEAR_MS, SKIPPED_STATE, catalogKey, catalogTarget, commandLine, entryFromForm, keyKey, rowKey,
  scopeLabel, sortRows,
} from './mcp-screen-model.js';
import { catalogCard, editServerForm, keysSection, newServerForm, serverCard, serverForm } from './mcp-screen-cards.js';
import { closeOverlay } from './overlays.js';
import { newTermTarget } from './topbar.js';

const screen = {
  open: false,
  wired: false,
  parts: null,
  // mcpServers, mcpCatalog
  servers: null,
  catalog: null,
  // row key → "checking" or the last report; row key → the check in flight
  health: new Map(),
  checks: new Map(),
  busy: new Set(),
  form: null,
  checkingAll: false,
  // Shared entries the user agreed to start this run, by file, name and what they run.
  approved: new Set(),
  noteTimer: null,
};

export const isMcpManagerOpen = () => screen.open;

// The project the New terminal button would open into, asked afresh for every call.
const mcpProject = () => newTermTarget() || null;

const panelRows = () => (isObject(screen.servers) && Array.isArray(screen.servers.servers) ? screen.servers.servers : []);
const storedKeys = () => (isObject(screen.servers) && Array.isArray(screen.servers.storedKeys)
  ? screen.servers.storedKeys.filter(isText) : []);
const secretsAvailable = () => isObject(screen.servers) && screen.servers.secretsAvailable === true;
const findRow = (scope, name) => panelRows().find((row) => isObject(row) && row.scope === scope && row.name === name) || null;

// ---- the note line

const showNote = (text, bad = false) => {
  const note = screen.parts && screen.parts.note;
  if (!note) return;
  note.textContent = text;
  note.classList.toggle('bad', bad);
  if (screen.noteTimer !== null) clearTimeout(screen.noteTimer);
  screen.noteTimer = setTimeout(() => {
    screen.noteTimer = null;
    note.textContent = '';
    note.classList.remove('bad');
  }, NOTE_CLEAR_MS);
};

// ---- readings

const readPanel = async () => {
  try {
    screen.servers = await pageApi().mcpServers(mcpProject());
  } catch (error) {
    screen.servers = { servers: [], errors: [{ scope: 'user', error: failureText(error) }] };
  }
};

const readCatalog = async () => {
  try {
    screen.catalog = await pageApi().mcpCatalog(mcpProject());
  } catch (error) {
    screen.catalog = { servers: [], error: failureText(error) };
  }
};

// ---- writes: one path for every change

export const runMcpWrite = async (key, label, call) => {
  if (screen.busy.has(key)) return null;
  screen.busy.add(key);
  screen.health.delete(key);
  renderMcpManager();
  let answer;
  try {
    answer = await call();
  } catch (error) {
    answer = { ok: false, error: failureText(error) };
  }
  if (!isObject(answer)) answer = { ok: false };
  screen.busy.delete(key);
  if (isObject(answer.status)) screen.servers = answer.status;
  else await readPanel();
  if (answer.ok === true) showNote(label);
  else showNote(textOf(answer.error) || 'that did not work', true);
  await readCatalog();
  // Corvanta's own entry is one of the rows: the footer follows what happened here.
  await refreshMcp();
  paintMcp();
  renderMcpManager();
  return answer;
};

// ---- health checks

// What the user agreed to start: the file, the name and the whole entry, so that any change to
// what it runs asks again.
const approvalOf = (row) => JSON.stringify([isObject(screen.servers) ? textOf(screen.servers.projectFile) : '', row.name, row.entry]);
const needsApproval = (row) => isObject(row) && row.scope === 'project';
const isApproved = (row) => !needsApproval(row) || screen.approved.has(approvalOf(row));

// A server of the repository's shared file runs only after the user has seen what it runs.
const confirmShared = async (row) => {
  const file = textOf(screen.servers && screen.servers.projectFile) || '.mcp.json';
  const agreed = await askConfirm({
    text: `"${row.name}" comes from ${file}, shared with the repository. Checking it starts this on your machine:\n\n`
      + `${commandLine(row.entry)}\n\nStart it?`,
    yes: 'Start it',
    no: 'Cancel',
  });
  if (agreed) screen.approved.add(approvalOf(row));
  return agreed;
};

const runCheck = async (scope, name, approved) => {
  const key = rowKey(scope, name);
  screen.health.set(key, 'checking');
  renderMcpManager();
  let report;
  try {
    report = await pageApi().mcpCheck(scope, mcpProject(), name, CHECK_TIMEOUT_S, approved);
  } catch (error) {
    report = { state: 'failed', ok: false, error: failureText(error) };
  }
  screen.health.set(key, isObject(report) ? report : { state: 'failed', ok: false, error: 'the check did not answer' });
  renderMcpManager();
  return report;
};

// A second check of a row that is checking waits for the first instead of starting another.
export const checkMcpServer = async (scope, name, { ask = true } = {}) => {
  const key = rowKey(scope, name);
  if (screen.checks.has(key)) return screen.checks.get(key);
  const row = findRow(scope, name);
  let approved = false;
  if (needsApproval(row)) {
    if (!isApproved(row) && !(ask && await confirmShared(row))) return null;
    approved = true;
  }
  if (screen.checks.has(key)) return screen.checks.get(key);
  const check = runCheck(scope, name, approved).finally(() => screen.checks.delete(key));
  screen.checks.set(key, check);
  return check;
};

// One server after another: each starts a real process, possibly a first download.
export const checkAllMcp = async () => {
  if (screen.checkingAll) return;
  screen.checkingAll = true;
  renderMcpManager();
  try {
    for (const row of sortRows(panelRows()).filter((one) => one.enabled !== false)) {
      if (!screen.open) break;
      if (!isApproved(row)) {
        screen.health.set(rowKey(row.scope, row.name), { state: SKIPPED_STATE, ok: false, error: null, stderr: '' });
        renderMcpManager();
        continue;
      }
      await checkMcpServer(row.scope, row.name, { ask: false });
    }
  } finally {
    screen.checkingAll = false;
    renderMcpManager();
  }
};

// ---- the forms

const closeForm = () => {
  screen.form = null;
  renderMcpManager();
};

const saveServer = async (form) => {
  const values = form.values;
  const entry = entryFromForm(values);
  if (!entry.command) {
    showNote('it needs a command to run', true);
    return null;
  }
  const editing = form.from !== null && form.from !== undefined;
  if (editing) screen.health.delete(rowKey(form.scope, form.from));
  const scope = editing ? form.scope : values.scope;
  const name = textOf(values.name).trim();
  const answer = await runMcpWrite(rowKey(scope, name), 'Saved', () => pageApi().mcpServerSave({
    scope, project: mcpProject(), name, from: editing ? form.from : null, entry,
  }));
  if (isObject(answer) && answer.ok === true && screen.form === form) closeForm();
  return answer;
};

export const installFromMcpCatalog = async (entry, answers) => {
  const id = textOf(entry.id);
  const form = screen.form;
  const given = answers || (isObject(form) && form.kind === 'catalog' && form.catalog === id ? form.answers : {});
  const answer = await runMcpWrite(catalogKey(id), 'Installed', () => pageApi().mcpCatalogInstall({
    id, project: mcpProject(), answers: given,
  }));
  if (!isObject(answer) || answer.ok !== true) return answer;
  if (screen.form === form && isObject(form) && form.kind === 'catalog') closeForm();
  // The user picked this entry from Corvanta's own list, so starting it needs no second question.
  const target = catalogTarget(entry);
  const row = findRow(target.scope, target.name);
  if (needsApproval(row)) screen.approved.add(approvalOf(row));
  checkMcpServer(target.scope, target.name, { ask: false });
  return answer;
};

// ---- what the cards are drawn from and what their buttons do

const view = {
  project: () => (isObject(screen.servers) && isText(screen.servers.project) ? screen.servers.project : mcpProject()),
  health: (key) => screen.health.get(key),
  busy: (key) => screen.busy.has(key),
  form: () => screen.form,
  storedKeys,
  secretsAvailable,
  redraw: () => renderMcpManager(),
  check: (row) => { checkMcpServer(row.scope, row.name); },
  toggle: (row, on) => {
    runMcpWrite(rowKey(row.scope, row.name), on ? 'Switched on' : 'Switched off',
      () => pageApi().mcpServerEnable(row.scope, mcpProject(), row.name, on === true));
  },
  remove: (row) => {
    runMcpWrite(rowKey(row.scope, row.name), 'Removed', () => pageApi().mcpServerRemove(row.scope, mcpProject(), row.name));
  },
  edit: (row) => {
    const form = screen.form;
    const open = isObject(form) && form.kind === 'server' && form.from === row.name && form.scope === row.scope;
    screen.form = open ? null : editServerForm(row);
    renderMcpManager();
  },
  saveServer: (form) => { saveServer(form); },
  closeForm,
  openCatalogForm: (entry) => {
    screen.form = { kind: 'catalog', catalog: entry.id, answers: {} };
    renderMcpManager();
  },
  install: (entry, answers) => { installFromMcpCatalog(entry, answers); },
  openLink: (url) => {
    Promise.resolve().then(() => pageApi().openExternal(url)).catch((error) => showNote(failureText(error), true));
  },
  forget: (name) => {
    runMcpWrite(keyKey(name), 'Forgotten', () => pageApi().mcpKeySet(name, null, mcpProject()));
  },
};

// ---- drawing

const section = (title) => {
  const node = el('section', 'mcp-section');
  node.append(el('div', 'mcp-section-title', title));
  return node;
};

const catalogSection = () => {
  const node = section('Available');
  const catalog = isObject(screen.catalog) ? screen.catalog : {};
  const entries = Array.isArray(catalog.servers) ? catalog.servers.filter(isObject) : [];
  if (textOf(catalog.error)) node.append(el('div', 'mcp-error', catalog.error));
  const offers = entries.filter((entry) => entry.installed !== true);
  for (const entry of offers) node.append(catalogCard(entry, view));
  if (!offers.length && !textOf(catalog.error)) {
    node.append(el('div', 'mcp-empty', entries.length ? 'Everything in the catalog is installed.' : 'Reading the catalog…'));
  }
  return node;
};

const paintFoot = () => {
  const where = screen.parts.where;
  const panel = isObject(screen.servers) ? screen.servers : {};
  if (textOf(panel.project)) {
    where.textContent = panel.project;
    where.title = `Local and shared servers on this screen belong to ${panel.project}`;
  } else {
    where.textContent = textOf(panel.configFile);
    where.title = 'No project is open, so only user-scoped servers are shown.';
  }
};

export const renderMcpManager = () => {
  if (!screen.parts) return;
  const { list, checkAll } = screen.parts;
  checkAll.disabled = screen.checkingAll;
  const panel = isObject(screen.servers) ? screen.servers : {};
  const rows = sortRows(panelRows());
  const form = screen.form;
  // A form whose row has gone (removed here or elsewhere) goes with it.
  if (isObject(form) && form.kind === 'server' && form.from !== null && form.from !== undefined
    && !rows.some((row) => row.scope === form.scope && row.name === form.from)) screen.form = null;

  const nodes = [];
  for (const problem of Array.isArray(panel.errors) ? panel.errors.filter(isObject) : []) {
    nodes.push(el('div', 'mcp-error', `${scopeLabel(problem.scope) || textOf(problem.scope)} scope: ${textOf(problem.error)}`));
  }
  if (isObject(screen.form) && screen.form.kind === 'server' && (screen.form.from === null || screen.form.from === undefined)) {
    const card = el('div', 'mcp-card mcp-new');
    card.append(el('div', 'mcp-card-head', 'New server'));
    card.append(serverForm(screen.form, view));
    nodes.push(card);
  }
  if (rows.length) for (const row of rows) nodes.push(serverCard(row, view));
  else nodes.push(el('div', 'mcp-empty', 'Nothing is configured. Pick one from Available below, or add an entry by hand.'));
  nodes.push(catalogSection(), keysSection(view));
  list.replaceChildren(...nodes);
  paintFoot();
};

// ---- opening and closing

const makeParts = (overlay) => {
  const panel = overlay.querySelector('.overlay-panel') || overlay;
  panel.classList.add('mcp-panel');
  const title = panel.querySelector('.overlay-title') || el('div', 'overlay-title', 'MCP servers');
  const head = el('div', 'mcp-head');
  const note = el('span', 'overlay-note mcp-note');
  note.setAttribute('role', 'status');
  const checkAll = el('button', 'chip mcp-btn', 'Check all');
  checkAll.type = 'button';
  checkAll.title = 'Start every server and see which ones answer';
  checkAll.addEventListener('click', () => { checkAllMcp(); });
  const add = el('button', 'chip mcp-btn', 'Add');
  add.type = 'button';
  add.title = 'Write an entry by hand';
  add.addEventListener('click', () => {
    const form = screen.form;
    const adding = isObject(form) && form.kind === 'server' && (form.from === null || form.from === undefined);
    screen.form = adding ? null : newServerForm();
    renderMcpManager();
  });
  head.append(title, note, checkAll, add);
  const list = el('div', 'overlay-list mcp-list');
  const foot = el('div', 'overlay-foot mcp-foot');
  const where = el('span', 'mcp-where');
  foot.append(where, el('span', 'mcp-escape', 'Esc closes'));
  panel.replaceChildren(head, list, foot);
  return { note, checkAll, add, list, where };
};

const wire = (overlay) => {
  if (screen.wired) return;
  screen.wired = true;
  screen.parts = makeParts(overlay);
  overlay.addEventListener('overlay-closed', () => {
    screen.open = false;
    screen.form = null;
  });
};

export const openMcpManager = async () => {
  const overlay = document.getElementById('mcpManager');
  if (!overlay) return;
  wire(overlay);
  screen.open = true;
  screen.form = null;
  overlay.hidden = false;
  renderMcpManager();
  await readPanel();
  if (screen.open) renderMcpManager();
  await readCatalog();
  if (screen.open) renderMcpManager();
};

export const closeMcpManager = () => closeOverlay(document.getElementById('mcpManager'));

export const toggleMcpManager = () => (screen.open ? closeMcpManager() : openMcpManager());
