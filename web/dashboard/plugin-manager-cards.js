// One Marketplace card per plugin the host knows: its status, switch, what it may do, where its
// widget goes, its settings, its tiles, and the removal of a copy that was added by hand.
import { el } from '../shared/elements.js';
import { failureText, has, isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { describePermissions } from '../plugin-ui.js';
import { integrationEntries } from './integrations.js';
import {
  adoptList, answerError, closePluginManager, manager, managerButton, managerNote, redrawManager, settleManager,
} from './plugin-manager-state.js';
import { unlinkFolder } from './plugin-manager-links.js';
import { plugins } from './plugin-state.js';
import { PLUGIN_SLOT_NAMES } from './plugin-slots.js';
import { openPluginTile } from './plugin-tiles.js';

export const slotName = (slot) => (has(PLUGIN_SLOT_NAMES, slot) ? PLUGIN_SLOT_NAMES[slot] : textOf(slot));

const manifestOf = (record) => (isObject(record.manifest) ? record.manifest : {});
export const pluginName = (record) => textOf(manifestOf(record).name) || textOf(record.id);

// A manifest's author is free JSON; a person written as an object shows their name.
export const authorText = (author) => {
  if (isText(author)) return author;
  if (isObject(author) && isText(author.name)) return author.name;
  return '';
};

export const pluginStatus = (record) => {
  if (record.ok !== true) return { text: 'will not load', cls: 'is-bad' };
  if (record.enabled !== true) return { text: 'off', cls: '' };
  if (textOf(record.error)) return { text: 'failed', cls: 'is-bad' };
  if (record.loaded === true) return { text: 'running', cls: 'is-live' };
  return { text: 'idle', cls: '' };
};

// The manager's list: the integrations first, then every plugin in the host's order.
export const managerEntries = () => [
  ...integrationEntries(),
  ...plugins.records.map((record) => ({
    kind: 'plugin',
    id: record.id,
    category: textOf(manifestOf(record).category) || 'general',
    installed: true,
    draw: () => pluginCard(record),
  })),
];

export const permissionList = (permissions) => {
  const list = el('ul', 'pm-grants');
  for (const sentence of describePermissions(permissions)) list.append(el('li', '', sentence));
  return list;
};

// ---- the switch

const switchPlugin = async (record, on, input) => {
  input.disabled = true;
  managerNote(on ? 'Starting…' : 'Stopping…');
  try {
    const answer = await pageApi().pluginEnable(record.id, on);
    adoptList(answer);
    if (isObject(answer) && answer.ok === true) managerNote('');
    else managerNote(answerError(answer, 'could not change that'), true);
  } catch (error) {
    managerNote(failureText(error), true);
  }
  settleManager();
};

const pluginSwitch = (record) => {
  const input = el('input', 'pm-switch');
  input.type = 'checkbox';
  input.checked = record.enabled === true;
  input.disabled = record.ok !== true;
  input.title = record.enabled === true ? 'Switch off' : 'Switch on';
  input.setAttribute('aria-label', input.title);
  input.addEventListener('change', () => switchPlugin(record, input.checked, input));
  return input;
};

// ---- fields

const field = (label, control, help) => {
  const box = el('div', 'pm-field-box');
  const row = el('label', 'pm-field');
  row.append(el('span', 'pm-field-label', label), control);
  box.append(row);
  if (isText(help) && help) box.append(el('div', 'pm-help', help));
  return box;
};

const movePlugin = async (record, slot) => {
  managerNote('Moving…');
  try {
    const answer = await pageApi().pluginPlacement(record.id, slot);
    adoptList(answer);
    if (isObject(answer) && answer.ok === true) managerNote('Moved');
    else managerNote(answerError(answer, 'could not move it'), true);
  } catch (error) {
    managerNote(failureText(error), true);
  }
  redrawManager();
};

export const pluginPlacementField = (record) => {
  const slots = Array.isArray(record.slots) ? record.slots.filter(isText) : [];
  if (record.ok !== true || slots.length < 2) return null;
  const select = el('select', 'pm-select');
  for (const slot of slots) {
    const option = el('option', '', slotName(slot));
    option.value = slot;
    select.append(option);
  }
  select.value = slots.includes(record.slot) ? record.slot : slots[0];
  select.dataset.focus = `place:${record.id}`;
  select.addEventListener('change', () => movePlugin(record, select.value));
  return field('Where it appears', select, '');
};

// The saved value when the record holds the key at all (null included), else the default.
export const settingValue = (record, setting) => {
  const saved = isObject(record.settings) ? record.settings : null;
  return saved && has(saved, setting.key) ? saved[setting.key] : setting.default;
};

const asText = (value) => (value === null || value === undefined ? '' : String(value));

// A sealed password comes back as a marker, never as its text.
export const SAVED_PLACEHOLDER = 'saved';
const isSavedSecret = (value) => value !== null && value !== undefined && value !== '';

export const savePluginSetting = async (record, key, value) => {
  managerNote('Saving…');
  try {
    const answer = await pageApi().pluginSettings(record.id, { [key]: value });
    adoptList(answer);
    if (isObject(answer) && answer.ok === true) managerNote('Saved');
    else managerNote(answerError(answer, 'could not save'), true);
  } catch (error) {
    managerNote(failureText(error), true);
  }
  redrawManager();
};

const optionOf = (entry) => (isObject(entry)
  ? { value: asText(entry.value), label: asText(has(entry, 'label') ? entry.label : entry.value) }
  : { value: asText(entry), label: asText(entry) });

export const pluginField = (record, setting) => {
  const key = textOf(setting.key);
  const type = isText(setting.type) ? setting.type : 'string';
  const current = settingValue(record, setting);
  let control;
  let read;
  if (type === 'select') {
    control = el('select', 'pm-select');
    for (const entry of Array.isArray(setting.options) ? setting.options : []) {
      const { value, label } = optionOf(entry);
      const option = el('option', '', label);
      option.value = value;
      control.append(option);
    }
    control.value = asText(current);
    read = () => control.value;
  } else if (type === 'boolean') {
    control = el('input', 'pm-check');
    control.type = 'checkbox';
    control.checked = Boolean(current);
    read = () => control.checked;
  } else {
    control = el('input', 'pm-input');
    control.type = type === 'password' ? 'password' : type === 'number' ? 'number' : 'text';
    control.spellcheck = false;
    control.autocomplete = 'off';
    if (type === 'password') {
      control.value = '';
      control.placeholder = isSavedSecret(current) ? SAVED_PLACEHOLDER : textOf(setting.placeholder);
    } else {
      control.value = asText(current);
      if (isText(setting.placeholder)) control.placeholder = setting.placeholder;
    }
    read = type === 'number'
      ? () => (control.value === '' ? null : Number(control.value))
      : () => control.value;
  }
  control.dataset.focus = `setting:${record.id}\n${key}`;
  control.addEventListener('change', () => savePluginSetting(record, key, read()));
  const label = `${textOf(setting.label) || key}${setting.required === true ? ' *' : ''}`;
  return field(label, control, setting.help);
};

// ---- actions

export const removeDownload = async (id) => {
  if (manager.busy.has(id)) return;
  manager.busy.add(id);
  managerNote('Removing…');
  redrawManager();
  try {
    const answer = await pageApi().pluginUninstall(id);
    adoptList(answer);
    if (isObject(answer) && answer.ok === true) {
      managerNote(answer.revertedToBuiltin === true ? 'Removed — back to the bundled version' : 'Removed');
    } else managerNote(answerError(answer, 'could not remove it'), true);
  } catch (error) {
    managerNote(failureText(error), true);
  }
  manager.busy.delete(id);
  settleManager();
};

export const REMOVE_TITLE = 'Deletes the copy in your plugins folder. The version bundled with Corvanta comes back if there is one.';

export const pluginCardActions = (record) => {
  const buttons = [];
  const name = pluginName(record);
  const busy = manager.busy.has(record.id);
  if (record.enabled === true && !textOf(record.error)) {
    for (const tile of Array.isArray(record.tiles) ? record.tiles : []) {
      if (!isObject(tile) || !isText(tile.tile) || !tile.tile) continue;
      const title = textOf(tile.title) || tile.tile;
      buttons.push(managerButton('chip', `Open ${title}`,
        `Puts this in the grid, beside your terminals. The ${name} widget stays where it is.`, () => {
          closePluginManager();
          openPluginTile({ plugin: record.id, tile: tile.tile, reuse: true });
        }));
    }
  }
  if (record.origin === 'linked') {
    buttons.push(managerButton('chip', 'Unlink', `Stops running it from ${textOf(record.dir)}. Nothing there is deleted.`,
      () => unlinkFolder(textOf(record.dir), record.id), busy));
  }
  if (record.installed === true) {
    buttons.push(managerButton('chip', 'Remove', REMOVE_TITLE, () => removeDownload(record.id), busy));
  }
  return buttons;
};

// ---- the card

export const pluginCard = (record) => {
  const manifest = manifestOf(record);
  const status = pluginStatus(record);
  const card = el('div', 'pm-card pm-plugin');
  card.dataset.plugin = record.id;
  if (record.enabled !== true || record.ok !== true) card.classList.add('is-off');
  if (status.cls === 'is-bad') card.classList.add('is-bad');

  const head = el('div', 'pm-card-head');
  head.append(el('span', 'pm-card-name', pluginName(record)));
  if (textOf(manifest.version)) head.append(el('span', 'pm-card-version', `v${manifest.version}`));
  const author = authorText(manifest.author);
  if (author) head.append(el('span', 'pm-card-by', `by ${author}`));
  head.append(el('span', `pm-status ${status.cls}`.trim(), status.text), pluginSwitch(record));
  card.append(head);
  if (textOf(manifest.description)) card.append(el('div', 'pm-card-text', manifest.description));
  if (record.ok === true) card.append(permissionList(manifest.permissions));

  const fields = [];
  const placement = pluginPlacementField(record);
  if (placement) fields.push(placement);
  if (record.ok === true && Array.isArray(manifest.settings)) {
    for (const setting of manifest.settings) if (isObject(setting) && isText(setting.key)) fields.push(pluginField(record, setting));
  }
  if (fields.length) {
    const box = el('div', 'pm-fields');
    box.append(...fields);
    card.append(box);
  }
  const actions = pluginCardActions(record);
  if (actions.length) {
    const row = el('div', 'pm-actions');
    row.append(...actions);
    card.append(row);
  }
  if (textOf(record.error)) card.append(el('div', 'pm-error', record.error));
  return card;
};
