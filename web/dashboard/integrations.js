// The Marketplace's integration cards: what another area of Corvanta sets up in someone else's
// program (Claude Code, Codex, Roblox Studio, Discord), drawn from one record per integration, with
// the buttons that install, finish, repair and remove its parts.
//
// A record, as every card author writes it:
//   { id, name, category, author, description,
//     grants: [text…],          what it writes or may do; shown before and after installing
//     where: text,              where it shows up once installed
//     manage?: { label, title, run() },
//     supported(): boolean,     false leaves the card out
//     parts: [ { key, label,
//                state(): { text, cls /* "is-live" | "is-bad" | "" */, installed },
//                install(): Promise<answer>, uninstall(): Promise<answer> } ],
//     refresh(): Promise<void>,
//     refreshesOnOpen?: false,  opening the Marketplace leaves this card's reading alone
//     verbs?: { install, remove, busy },
//     setup?: { note, steps: [text…], link: { label, url },
//               fields: [ { key, label, secret?, stored?(): boolean, value?(): text, placeholder, help } ],
//               save(values): Promise<answer> } }
// An answer is {ok, error?, status?}. A record's module imports the note line and the closing of the
// overlay from plugin-manager-state.js, never this module, which imports the records.
import { el } from '../shared/elements.js';
import { failureText, isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { paintMcp } from './hooks-menu.js';
import { claudeCodeIntegration, codexIntegration } from './mcp-cards.js';
import { discordIntegration } from './discord-card.js';
import { manager, managerNote, redrawManager } from './plugin-manager-state.js';
import { reading, setStatus } from './state.js';
import { paintPlugin, pluginLabel, pluginState, refreshPlugin } from './studio-plugin-button.js';
import { studioLive } from './studio-state.js';

// ---- the Roblox Studio card

const studioStatus = () => reading('status').studioPlugin;

export const studioPartState = (status, sessions) => {
  if (!isObject(status)) return { text: 'not installed', cls: '', installed: false };
  if (status.error !== undefined && status.error !== null) {
    return { text: failureText(status.error), cls: 'is-bad', installed: true };
  }
  const state = pluginState(status, sessions);
  switch (state) {
    case 'on': return { text: pluginLabel(state, sessions), cls: 'is-live', installed: true };
    case 'restart': return { text: pluginLabel(state, sessions), cls: '', installed: true };
    case 'stale': return { text: 'out of date', cls: 'is-bad', installed: true };
    case 'cold': return { text: 'installed — no Studio has connected yet', cls: '', installed: true };
    default: return { text: 'not installed', cls: '', installed: false };
  }
};

// The status after the command rides on its answer; it is what the footer button paints next.
const studioCommand = async (method) => {
  let reply;
  try {
    reply = await pageApi()[method]();
  } catch (error) {
    return { ok: false, error: failureText(error) };
  }
  if (!isObject(reply)) return { ok: false, error: 'the Studio plugin command did not answer' };
  if (isObject(reply.status)) setStatus('studioPlugin', reply.status);
  return reply;
};

export const STUDIO_CARD = Object.freeze({
  id: 'roblox-studio',
  name: 'Roblox Studio',
  category: 'roblox',
  author: 'Corvanta',
  description: 'Lets a tile drive the Roblox Studio place it belongs to: the Corvanta plugin inside Studio '
    + 'talks to this dashboard, and through it to the agents in your terminals.',
  grants: [
    'Writes one file, Corvanta.rbxmx, into your Roblox Studio plugins folder.',
    'It carries the key it needs to talk to this Corvanta, and talks to nothing but this computer.',
    'Studio reads that folder as it starts, so a Studio already open needs restarting.',
  ],
  where: 'Status and repair live on the Studio plugin button in the sidebar footer.',
  supported: () => !(isObject(studioStatus()) && studioStatus().supported === false),
  parts: [{
    key: 'studio',
    label: 'Studio plugin',
    state: () => studioPartState(studioStatus(), studioLive().filter(isObject)),
    install: () => studioCommand('studioPluginInstall'),
    uninstall: () => studioCommand('studioPluginUninstall'),
  }],
  refresh: () => refreshPlugin(),
});

// Every card the Marketplace knows, in the order they are drawn.
export const INTEGRATIONS = [
  STUDIO_CARD,
  claudeCodeIntegration,
  codexIntegration,
  discordIntegration,
];

// ---- a record's state

const safe = (fn, fallback) => {
  try {
    return fn();
  } catch (error) {
    console.debug('corvanta: an integration card could not be read', error);
    return fallback;
  }
};

const partState = (part) => {
  const state = safe(() => part.state(), null);
  if (!isObject(state)) return { text: 'unknown', cls: '', installed: false };
  return { text: textOf(state.text), cls: textOf(state.cls), installed: state.installed === true };
};

export const integrationSupported = (record) => safe(() => record.supported() !== false, false);

// {parts: [{part, state}], installed, complete, bad, text, cls}
export const integrationState = (record) => {
  const parts = (Array.isArray(record.parts) ? record.parts : []).map((part) => ({ part, state: partState(part) }));
  const installed = parts.some(({ state }) => state.installed);
  const complete = parts.length > 0 && parts.every(({ state }) => state.installed);
  const bad = parts.some(({ state }) => state.cls === 'is-bad');
  let text;
  let cls;
  if (parts.length === 1) ({ text, cls } = parts[0].state);
  else if (bad) [text, cls] = ['needs attention', 'is-bad'];
  else if (complete) [text, cls] = ['installed', 'is-live'];
  else if (installed) [text, cls] = ['partly installed', ''];
  else [text, cls] = ['not installed', ''];
  return { parts, installed, complete, bad, text, cls };
};

// ---- actions

const ACTIONS = Object.freeze({
  install: { done: 'Installed', verb: 'install', which: () => true },
  finish: { done: 'Finished setting up', verb: 'install', which: (state) => !state.installed },
  repair: { done: 'Rewritten', verb: 'install', which: (state) => state.cls === 'is-bad' },
  remove: { done: 'Removed', verb: 'uninstall', which: (state) => state.installed },
});

// The footer buttons are shown, hidden and coloured by the same readings the cards change.
const repaintFooter = () => {
  for (const paint of [paintMcp, paintPlugin]) safe(paint, null);
};

const answerOf = async (call) => {
  try {
    const answer = await call();
    return isObject(answer) ? answer : { ok: false };
  } catch (error) {
    return { ok: false, error: failureText(error) };
  }
};

// `kind`: "install", "finish", "repair" or "remove". A card with an action in flight ignores a second.
export const runIntegration = async (record, kind) => {
  const action = ACTIONS[kind];
  if (!action || manager.busy.has(record.id)) return;
  const concerned = integrationState(record).parts.filter(({ state }) => action.which(state)).map(({ part }) => part);
  if (!concerned.length) return;
  manager.busy.add(record.id);
  redrawManager();
  const failures = [];
  try {
    for (const part of concerned) {
      const answer = await answerOf(() => part[action.verb]());
      if (answer.ok !== true) failures.push(`${textOf(part.label)}: ${textOf(answer.error) || 'failed'}`);
    }
    await answerOf(() => record.refresh());
  } finally {
    manager.busy.delete(record.id);
  }
  if (failures.length) managerNote(failures.join(' · '), true);
  else managerNote(action.done);
  repaintFooter();
  redrawManager();
};

// ---- the setup block

// Text typed into a card's fields survives the redraws that other events bring.
const drafts = new Map();
const draftKey = (record, field) => `${record.id}\n${textOf(field.key)}`;

const fieldValue = (record, field) => {
  const key = draftKey(record, field);
  if (drafts.has(key)) return drafts.get(key);
  if (field.secret) return '';
  return textOf(safe(() => (typeof field.value === 'function' ? field.value() : ''), ''));
};

export const STORED_PLACEHOLDER = 'stored — leave blank to keep';

const secretPlaceholder = (field) => {
  const stored = safe(() => typeof field.stored === 'function' && field.stored() === true, false);
  return stored ? STORED_PLACEHOLDER : textOf(field.placeholder);
};

export const saveIntegrationSetup = async (record) => {
  const { setup } = record;
  if (!isObject(setup) || manager.busy.has(record.id)) return;
  const values = {};
  for (const field of Array.isArray(setup.fields) ? setup.fields : []) {
    const text = fieldValue(record, field).trim();
    values[field.key] = field.secret && !text ? null : text;
  }
  manager.busy.add(record.id);
  redrawManager();
  managerNote('Saving…');
  try {
    const answer = await setup.save(values);
    if (isObject(answer) && answer.ok === false) managerNote(textOf(answer.error) || 'could not save', true);
    else {
      managerNote('Saved');
      for (const field of setup.fields || []) drafts.delete(draftKey(record, field));
    }
  } catch (error) {
    managerNote(failureText(error), true);
  }
  manager.busy.delete(record.id);
  await answerOf(() => record.refresh());
  redrawManager();
};

const openLink = (url) => {
  Promise.resolve()
    .then(() => pageApi().openExternal(url))
    .catch((error) => managerNote(failureText(error), true));
};

const setupBlock = (record, busy) => {
  const { setup } = record;
  const box = el('div', 'pm-setup');
  if (isText(setup.note) && setup.note) box.append(el('div', 'pm-help', setup.note));
  if (Array.isArray(setup.steps) && setup.steps.length) {
    const list = el('ol', 'pm-steps');
    for (const step of setup.steps) list.append(el('li', '', textOf(step)));
    box.append(list);
  }
  if (isObject(setup.link) && isText(setup.link.url)) {
    box.append(button('chip', textOf(setup.link.label) || setup.link.url, '', () => openLink(setup.link.url)));
  }
  for (const field of Array.isArray(setup.fields) ? setup.fields : []) {
    const row = el('label', 'pm-field');
    row.append(el('span', 'pm-field-label', textOf(field.label) || textOf(field.key)));
    const input = el('input', 'pm-input');
    input.type = field.secret ? 'password' : 'text';
    input.spellcheck = false;
    input.autocomplete = 'off';
    input.value = fieldValue(record, field);
    input.placeholder = field.secret ? secretPlaceholder(field) : textOf(field.placeholder);
    input.dataset.focus = `setup:${draftKey(record, field)}`;
    input.disabled = busy;
    input.addEventListener('input', () => drafts.set(draftKey(record, field), input.value));
    row.append(input);
    box.append(row);
    if (isText(field.help) && field.help) box.append(el('div', 'pm-help', field.help));
  }
  box.append(button('chip', 'Save', '', () => saveIntegrationSetup(record), busy));
  return box;
};

// ---- the card

const button = (className, label, title, run, disabled = false) => {
  const node = el('button', className, label);
  node.type = 'button';
  if (title) node.title = title;
  node.disabled = disabled;
  node.addEventListener('click', () => run());
  return node;
};

export const integrationCard = (record) => {
  const state = integrationState(record);
  const busy = manager.busy.has(record.id);
  const verbs = isObject(record.verbs) ? record.verbs : {};
  const card = el('div', 'pm-card pm-integration');
  card.dataset.integration = record.id;
  if (state.bad) card.classList.add('is-bad');

  const head = el('div', 'pm-card-head');
  head.append(el('span', 'pm-card-name', textOf(record.name) || record.id));
  if (textOf(record.author)) head.append(el('span', 'pm-card-by', `by ${record.author}`));
  if (state.text) head.append(el('span', `pm-status ${state.cls}`.trim(), state.text));
  card.append(head);
  if (textOf(record.description)) card.append(el('div', 'pm-card-text', record.description));
  if (Array.isArray(record.grants) && record.grants.length) {
    const list = el('ul', 'pm-grants');
    for (const grant of record.grants) list.append(el('li', '', textOf(grant)));
    card.append(list);
  }
  if (state.installed && textOf(record.where)) card.append(el('div', 'pm-help', record.where));
  if (state.parts.length > 1) {
    const rows = el('div', 'pm-parts');
    for (const { part, state: one } of state.parts) {
      const row = el('div', 'pm-part');
      row.append(el('span', 'pm-part-label', textOf(part.label)), el('span', `pm-status ${one.cls}`.trim(), one.text));
      rows.append(row);
    }
    card.append(rows);
  }
  if (isObject(record.setup)) card.append(setupBlock(record, busy));

  const actions = el('div', 'pm-actions');
  if (!state.installed) {
    const label = busy && textOf(verbs.busy) ? verbs.busy : textOf(verbs.install) || 'Install';
    actions.append(button('chip pm-main', label, '', () => runIntegration(record, 'install'), busy));
  } else if (!state.complete) {
    actions.append(button('chip pm-main', 'Finish setting up', '', () => runIntegration(record, 'finish'), busy));
  }
  if (state.bad) actions.append(button('chip', 'Repair', '', () => runIntegration(record, 'repair'), busy));
  if (state.installed) actions.append(button('chip', textOf(verbs.remove) || 'Remove', '', () => runIntegration(record, 'remove'), busy));
  if (isObject(record.manage) && typeof record.manage.run === 'function') {
    actions.append(button('chip', textOf(record.manage.label), textOf(record.manage.title), () => record.manage.run()));
  }
  card.append(actions);
  return card;
};

// ---- what the Marketplace lists and reads

export const integrationEntries = () => INTEGRATIONS.filter(integrationSupported).map((record) => ({
  kind: 'integration',
  id: record.id,
  category: textOf(record.category) || 'general',
  installed: integrationState(record).installed,
  draw: () => integrationCard(record),
}));

// Opening the Marketplace reads every card's state again, together; a failed read keeps the last.
export const refreshIntegrations = () => Promise.all(INTEGRATIONS
  .filter((record) => record.refreshesOnOpen !== false && typeof record.refresh === 'function')
  .map((record) => answerOf(() => record.refresh())));
