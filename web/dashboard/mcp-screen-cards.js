// The MCP servers screen's pieces as elements: a server card, the server form, a catalogue card
// and its form, and the keys section. Each takes the screen's `view` (what is held, and what the
// buttons do) and draws from it; the screen owns the state.
import { el } from '../shared/elements.js';
import { isObject, isText, textOf } from '../shared/helpers.js';
import {
  MCP_SCOPES, catalogAsks, catalogKey, commandLine, envRow, formValues, healthChip, isOwnRow, keyKey, reportBlock, reportOk,
  rowKey, scopeHint, scopeLabel, scopeOf,
} from './mcp-screen-model.js';

const OWN_TITLE = 'The entry that lets a Claude Code session drive the terminals in this window. '
  + 'The MCP button in the footer is the other half of it.';
const OWN_EDIT_TITLE = 'Corvanta writes this one. Rewrite or repoint it from the MCP button in the sidebar footer.';
const REMOVE_TITLE = 'Takes the entry out of the file it is in. Nothing else in that file is touched.';
const CHECK_TITLE = 'Start it and do the MCP handshake, the way Claude Code would';
const SWITCH_OFF_TITLE = 'Switch off — the entry is kept, and taken out of the Claude Code config until you switch it back on';
const SWITCH_ON_TITLE = 'Switch on — puts the entry back where it came from';
const OFF_NOTE = 'Switched off. Corvanta is holding the entry; Claude Code cannot see it.';
const ENV_HINT = 'One NAME=value per line. ${VAR} is expanded by Claude Code — use it for anything secret, and store the value '
  + 'under Keys below rather than typing it here.';

const button = (label, onClick, { accent = false, disabled = false, title = '' } = {}) => {
  const node = el('button', accent ? 'chip mcp-btn accent' : 'chip mcp-btn', label);
  node.type = 'button';
  node.disabled = disabled;
  if (title) node.title = title;
  node.addEventListener('click', () => { if (!node.disabled) onClick(node); });
  return node;
};

const chip = (text, cls = '', title = '') => {
  const node = el('span', cls ? `mcp-chip ${cls}` : 'mcp-chip', text);
  if (title) node.title = title;
  return node;
};

const commandNode = (entry) => {
  const line = commandLine(entry);
  const node = el('div', 'mcp-cmd', line);
  node.title = line;
  return node;
};

// ---- a configured or parked server

const reportNode = (report) => {
  const block = reportBlock(report);
  const node = el('div', block.ok ? 'mcp-report' : 'mcp-report is-bad');
  for (const line of block.lines) node.append(el('div', 'mcp-report-line', line));
  if (block.tools) {
    const tools = el('div', 'mcp-report-tools', block.tools.text);
    tools.title = block.tools.title;
    node.append(tools);
  }
  if (block.stderr) node.append(el('div', 'mcp-report-head', block.stderr.head), el('pre', 'mcp-stderr', block.stderr.text));
  return node;
};

const envNodes = (entry, storedKeys) => {
  const env = isObject(entry) && isObject(entry.env) ? entry.env : null;
  if (!env || !Object.keys(env).length) return [];
  const box = el('div', 'mcp-env');
  for (const [name, value] of Object.entries(env)) {
    const shown = envRow(name, value, storedKeys);
    const cls = { plain: 'mcp-env-value', sealed: 'mcp-env-value is-live', missing: 'mcp-env-value is-bad' }[shown.kind];
    const valueNode = el('span', cls, shown.text);
    if (shown.title) valueNode.title = shown.title;
    const row = el('div', 'mcp-env-row');
    row.append(el('span', 'mcp-env-name', name), valueNode);
    box.append(row);
  }
  return [box];
};

export const serverCard = (row, view) => {
  const key = rowKey(row.scope, row.name);
  const health = view.health(key);
  const busy = view.busy(key);
  const own = isOwnRow(row);
  const enabled = row.enabled !== false;
  const report = health !== undefined && health !== 'checking' ? health : null;
  const form = view.form();
  const editing = isObject(form) && form.kind === 'server' && form.from === row.name && form.scope === row.scope;

  const card = el('div', 'mcp-card');
  card.dataset.key = key;
  if (!enabled) card.classList.add('is-off');
  if (report && !reportOk(report)) card.classList.add('is-bad');

  const head = el('div', 'mcp-card-head');
  head.append(el('span', 'mcp-name', row.name));
  const scope = scopeOf(row.scope);
  head.append(chip(scopeLabel(row.scope), 'mcp-scope', scope ? scope.hint : ''));
  if (own) head.append(chip("Corvanta's own", 'mcp-own', OWN_TITLE));
  const shown = healthChip(health);
  if (shown) head.append(chip(shown.text, `mcp-health ${shown.cls}`.trim()));
  const toggle = el('input', 'mcp-switch');
  toggle.type = 'checkbox';
  toggle.checked = enabled;
  toggle.disabled = busy;
  toggle.title = enabled ? SWITCH_OFF_TITLE : SWITCH_ON_TITLE;
  toggle.addEventListener('change', () => view.toggle(row, toggle.checked));
  head.append(toggle);
  card.append(head, commandNode(row.entry), ...envNodes(row.entry, view.storedKeys()));

  if (row.shadowed === true) {
    const winner = scopeOf(row.shadowedBy) ? scopeOf(row.shadowedBy).label.toLowerCase() : textOf(row.shadowedBy);
    card.append(el('div', 'mcp-card-note is-bad',
      `Not the one that runs — a server of the same name in ${winner} scope takes precedence over this.`));
  }
  if (!enabled) card.append(el('div', 'mcp-card-note', OFF_NOTE));
  if (report) card.append(reportNode(report));
  if (editing) card.append(serverForm(form, view));

  const buttons = el('div', 'mcp-card-buttons');
  buttons.append(button('Check', () => view.check(row), { accent: true, disabled: health === 'checking', title: CHECK_TITLE }));
  buttons.append(button(editing ? 'Close' : 'Edit', () => view.edit(row), {
    disabled: busy || own, title: own ? OWN_EDIT_TITLE : '',
  }));
  buttons.append(button('Remove', () => view.remove(row), { disabled: busy, title: REMOVE_TITLE }));
  card.append(buttons);
  return card;
};

// ---- the server form

const field = (label, hint, control) => {
  const node = el('label', 'mcp-field');
  const name = el('span', 'mcp-field-label', label);
  name.title = hint;
  node.append(name, control, el('div', 'mcp-help', hint));
  return node;
};

const textInput = (value, placeholder, onInput, type = 'text') => {
  const input = el('input', 'mcp-input');
  input.type = type;
  input.spellcheck = false;
  input.autocomplete = 'off';
  input.placeholder = placeholder;
  input.value = value;
  input.addEventListener('input', () => onInput(input.value));
  return input;
};

// The values live on the form record, so a redraw keeps what was typed.
export const newServerForm = () => ({ kind: 'server', scope: 'user', from: null, name: '', entry: null, values: formValues(null) });
export const editServerForm = (row) => ({
  kind: 'server', scope: row.scope, from: row.name, name: row.name, entry: row.entry, values: formValues(row),
});

export const serverForm = (form, view) => {
  const values = form.values;
  const editing = form.from !== null && form.from !== undefined;
  const project = view.project();
  const box = el('div', 'mcp-form');

  box.append(field('Name', 'What Claude Code calls it. Letters, digits, hyphens and underscores.',
    textInput(values.name, 'playwright', (text) => { values.name = text; })));

  const select = el('select', 'mcp-select');
  for (const scope of MCP_SCOPES) {
    const option = el('option', '', scope.label);
    option.value = scope.key;
    option.title = scope.hint;
    option.disabled = scope.key !== 'user' && !project;
    select.append(option);
  }
  select.value = values.scope;
  select.disabled = editing;
  const hint = scopeHint({ editing, project, scope: values.scope });
  select.addEventListener('change', () => {
    values.scope = select.value;
    view.redraw();
  });
  box.append(field('Where it goes', hint, select));

  box.append(field('Command', 'The program to run. `npx`, `uvx`, or the path to something.',
    textInput(values.command, 'npx', (text) => { values.command = text; })));
  box.append(field('Arguments', 'Split on spaces. Quote nothing — this is a list, not a shell line.',
    textInput(values.args, '-y @playwright/mcp@latest', (text) => { values.args = text; })));

  const env = el('textarea', 'mcp-textarea');
  env.rows = 3;
  env.spellcheck = false;
  env.placeholder = 'KEY=value\nAPI_KEY=${API_KEY}';
  env.value = values.env;
  env.addEventListener('input', () => { values.env = env.value; });
  box.append(field('Environment', ENV_HINT, env));

  const buttons = el('div', 'mcp-card-buttons');
  buttons.append(button(editing ? 'Save' : 'Add it', () => view.saveServer(form), { accent: true }));
  buttons.append(button('Cancel', () => view.closeForm()));
  box.append(buttons);
  return box;
};

// ---- the catalogue

export const catalogForm = (entry, form, view) => {
  const answers = form.answers;
  const box = el('div', 'mcp-form');
  for (const item of Array.isArray(entry.fields) ? entry.fields.filter(isObject) : []) {
    const variable = textOf(item.var);
    if (!variable) continue;
    if (!isText(answers[variable])) answers[variable] = textOf(item.default);
    const help = textOf(item.help);
    box.append(field(textOf(item.label) || variable, help,
      textInput(answers[variable], '', (text) => { answers[variable] = text; })));
  }
  const stored = Array.isArray(entry.storedKeys) ? entry.storedKeys : [];
  const sealing = view.secretsAvailable()
    ? null
    : 'This machine cannot store a secret securely, so Corvanta will not store one at all.';
  for (const item of Array.isArray(entry.secrets) ? entry.secrets.filter(isObject) : []) {
    const variable = textOf(item.var);
    if (!variable) continue;
    const label = `${textOf(item.label) || variable}${item.required === true ? '' : ' (optional)'}`;
    const input = textInput(textOf(answers[variable]), stored.includes(variable) ? 'stored — leave blank to keep it' : '',
      (text) => { answers[variable] = text; }, 'password');
    const node = field(label, textOf(item.help), input);
    node.append(el('div', 'mcp-help', sealing || "Kept in Corvanta's encrypted store, not in your Claude Code config — the entry gets ${"
      + `${variable}} and Corvanta puts the value into the terminals it opens. A claude started outside Corvanta will not have it.`));
    box.append(node);
  }
  const buttons = el('div', 'mcp-card-buttons');
  buttons.append(button('Install', () => view.install(entry), { accent: true, disabled: view.busy(catalogKey(entry.id)) }));
  buttons.append(button('Cancel', () => view.closeForm()));
  box.append(buttons);
  return box;
};

export const catalogCard = (entry, view) => {
  const form = view.form();
  const open = isObject(form) && form.kind === 'catalog' && form.catalog === entry.id;
  const busy = view.busy(catalogKey(entry.id));
  const card = el('div', 'mcp-card mcp-offer');
  card.dataset.key = catalogKey(entry.id);
  const head = el('div', 'mcp-card-head');
  head.append(el('span', 'mcp-name', textOf(entry.title) || textOf(entry.name) || textOf(entry.id)));
  if (textOf(entry.author)) head.append(el('span', 'mcp-by', `by ${entry.author}`));
  card.append(head);
  if (textOf(entry.description)) card.append(el('div', 'mcp-desc', entry.description));
  card.append(commandNode(entry.entry));
  if (textOf(entry.needs)) card.append(el('div', 'mcp-needs', `Needs: ${entry.needs}`));
  if (open) card.append(catalogForm(entry, form, view));
  const buttons = el('div', 'mcp-card-buttons');
  buttons.append(button(open ? 'Close' : 'Install', () => {
    if (open) view.closeForm();
    else if (catalogAsks(entry)) view.openCatalogForm(entry);
    else view.install(entry, {});
  }, { accent: true, disabled: busy }));
  if (textOf(entry.homepage)) buttons.append(button('Read about it', () => view.openLink(entry.homepage)));
  card.append(buttons);
  return card;
};

// ---- stored keys

export const keysSection = (view) => {
  const section = el('section', 'mcp-section');
  section.append(el('div', 'mcp-section-title', 'Keys'));
  section.append(el('div', 'mcp-help', view.secretsAvailable()
    ? 'Credentials Corvanta is holding, encrypted to this account on this machine. An entry referring to ${NAME} gets '
      + 'the value from here, through the environment of the terminals Corvanta opens.'
    : 'This machine cannot store a secret securely, so Corvanta will not store one at all. Anything a server needs has to go '
      + 'into its entry, or into your own environment.'));
  const names = view.storedKeys();
  if (!names.length) section.append(el('div', 'mcp-empty', 'Nothing stored.'));
  for (const name of names) {
    const row = el('div', 'mcp-key-row');
    row.dataset.key = keyKey(name);
    row.append(el('span', 'mcp-key-name', name), el('span', 'mcp-key-state', 'stored'),
      button('Forget', () => view.forget(name), {
        disabled: view.busy(keyKey(name)),
        title: `Deletes the stored value. Any entry referring to \${${name}} keeps the reference and stops resolving.`,
      }));
    section.append(row);
  }
  return section;
};
