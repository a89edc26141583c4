// What the MCP servers screen reads off the host's answers: the scopes, row order, command lines,
// environment references, health chips and reports, and the entry a form builds. No DOM here.
import { isNumber, isObject, isText, textOf } from '../shared/helpers.js';

export const MCP_SCOPES = Object.freeze([
  { key: 'user', label: 'User', hint: 'Every project on this machine. Lives in ~/.claude.json.' },
  { key: 'local', label: 'This project only',
    hint: 'Private to this folder. Lives under it in ~/.claude.json — what `claude mcp add` writes by default.' },
  { key: 'project', label: 'Shared with the repo',
    hint: 'A .mcp.json at the repo root, meant to be committed so the team gets the same tools.' },
]);

export const CHECK_TIMEOUT_S = 30;
export const NOTE_CLEAR_MS = 2500;
export const SKIPPED_STATE = 'not checked — shared with the repo';

export const scopeOf = (key) => MCP_SCOPES.find((scope) => scope.key === key) || null;
export const scopeLabel = (key) => (scopeOf(key) ? scopeOf(key).label : textOf(key));

export const rowKey = (scope, name) => `${scope}:${name}`;
export const catalogKey = (id) => `catalog:${id}`;
export const keyKey = (variable) => `key:${variable}`;

// Corvanta's own entry: a configured row carries the flag; a parked one only its place and name.
export const isOwnRow = (row) => isObject(row)
  && (row.corvanta === true || (row.scope === 'user' && row.name === 'corvanta'));

const collator = typeof Intl === 'object' && Intl.Collator ? new Intl.Collator() : null;
const byName = (a, b) => (collator ? collator.compare(textOf(a.name), textOf(b.name)) : textOf(a.name).localeCompare(textOf(b.name)));

// Switched-on rows first, then by name in the locale's order.
export const sortRows = (rows) => (Array.isArray(rows) ? rows.filter(isObject) : [])
  .map((row, at) => ({ row, at }))
  .sort((a, b) => (Number(a.row.enabled === false) - Number(b.row.enabled === false)) || byName(a.row, b.row) || a.at - b.at)
  .map(({ row }) => row);

// The url, or the command and its arguments; "(nothing to run)" when there is neither.
export const commandLine = (entry) => {
  const e = isObject(entry) ? entry : {};
  if (isText(e.url) && e.url) return e.url;
  const args = Array.isArray(e.args) ? e.args : [];
  const line = [e.command, ...args].map((part) => (part === null || part === undefined ? '' : String(part)))
    .filter(Boolean).join(' ');
  return line || '(nothing to run)';
};

// A value that is, whole, ${NAME} or ${NAME:-default}: the NAME; anything else: null.
const REFERENCE = /^\$\{([A-Za-z_][A-Za-z0-9_]*)(?::-[^}]*)?\}$/;
export const envReference = (value) => {
  const found = isText(value) ? REFERENCE.exec(value) : null;
  return found ? found[1] : null;
};

// One environment row as drawn: a plain value, or a reference sealed or not held here.
export const envRow = (name, value, storedKeys) => {
  const ref = envReference(value);
  if (ref === null) return { name, text: value === null || value === undefined ? '' : String(value), kind: 'plain' };
  if (Array.isArray(storedKeys) && storedKeys.includes(ref)) {
    return {
      name, kind: 'sealed', text: 'held by Corvanta, sealed',
      title: "Kept in Corvanta's encrypted store and put into the environment of terminals Corvanta opens, rather than written into the config file.",
    };
  }
  return {
    name, kind: 'missing', text: `nothing stored for ${ref}`,
    title: `The entry expands ${value}, and nothing on this machine sets it — so the server gets the text as it stands.`,
  };
};

const reportState = (report) => {
  if (!isObject(report)) return 'failed';
  if (isText(report.state) && report.state) return report.state;
  return report.ok === true ? 'ok' : 'failed';
};

// The chip on a row: "checking" while a check runs, else from the report; none without either.
export const healthChip = (health) => {
  if (health === 'checking') return { text: 'starting it…', cls: '' };
  if (health === undefined || health === null) return null;
  const state = reportState(health);
  if (state === 'ok') {
    let text = 'answered';
    if (isNumber(health.tools)) text = health.tools === 1 ? '1 tool' : `${health.tools} tools`;
    else if (textOf(health.serverName)) text = `answered — ${health.serverName}`;
    return { text, cls: 'is-live' };
  }
  if (state === 'failed') return { text: 'will not start', cls: 'is-bad' };
  if (state === 'timeout') return { text: 'no answer', cls: 'is-bad' };
  return { text: state, cls: 'is-bad' };
};

export const reportOk = (report) => isObject(report) && reportState(report) === 'ok';

// The block under a checked row: its lines, the tools, and what it wrote on stderr.
export const reportBlock = (report) => {
  const r = isObject(report) ? report : {};
  const ok = reportOk(r);
  const block = { ok, lines: [], tools: null, stderr: null };
  if (ok) {
    const parts = [];
    const name = textOf(r.serverName);
    if (name) parts.push(textOf(r.serverVersion) ? `${name} ${r.serverVersion}` : name);
    if (isNumber(r.ms)) parts.push(`handshake in ${r.ms}ms`);
    block.lines.push(parts.length ? parts.join(' · ') : 'It answered.');
    const names = Array.isArray(r.toolNames) ? r.toolNames.filter(isText) : [];
    if (names.length) block.tools = { title: `${names.length} tools`, text: names.join(', ') };
  } else if (textOf(r.error)) {
    block.lines.push(r.error);
  }
  if (textOf(r.stderr)) {
    block.stderr = { head: ok ? 'It also wrote this to stderr:' : 'The last thing it printed:', text: r.stderr };
  }
  return block;
};

// The values a server form starts from.
export const formValues = (row) => {
  const r = isObject(row) ? row : {};
  const entry = isObject(r.entry) ? r.entry : {};
  const env = isObject(entry.env) ? entry.env : {};
  return {
    name: textOf(r.name),
    scope: textOf(r.scope) || 'user',
    command: textOf(entry.command),
    args: Array.isArray(entry.args) ? entry.args.map((arg) => String(arg)).join(' ') : '',
    env: Object.entries(env).map(([key, value]) => `${key}=${value === null || value === undefined ? '' : value}`).join('\n'),
  };
};

// A plain stdio entry from what was typed; nothing else of an edited entry is carried over.
export const entryFromForm = (values) => {
  const v = isObject(values) ? values : {};
  const entry = { type: 'stdio', command: textOf(v.command).trim() };
  const args = textOf(v.args).trim();
  if (args) entry.args = args.split(/\s+/);
  const env = {};
  for (const line of textOf(v.env).split('\n')) {
    const at = line.indexOf('=');
    if (at <= 0) continue;
    const name = line.slice(0, at).trim();
    if (name) env[name] = line.slice(at + 1).trim();
  }
  if (Object.keys(env).length) entry.env = env;
  return entry;
};

// The hint under "Where it goes".
export const scopeHint = ({ editing, project, scope }) => {
  if (editing) return 'Where this one lives. To move it somewhere else, remove it and add it there.';
  if (!project) return 'No project is open, so user scope is the only one with somewhere to write.';
  return scopeOf(scope) ? scopeOf(scope).hint : '';
};

// Where a catalogue entry lands once installed.
export const catalogTarget = (entry) => {
  const e = isObject(entry) ? entry : {};
  const scope = ['project', 'local'].includes(e.scope) ? e.scope : 'user';
  return { scope, name: isText(e.name) ? e.name : textOf(e.id) };
};

export const catalogAsks = (entry) => isObject(entry)
  && ((Array.isArray(entry.secrets) && entry.secrets.length > 0) || (Array.isArray(entry.fields) && entry.fields.length > 0));
