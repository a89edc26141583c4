// Adding a plugin by hand in the Marketplace: a folder, a .zip or a repository is read first and
// shown with what it asks for; only the reviewed plugin is installed or linked. A new plugin is
// written into an empty folder and linked at once.
import { el } from '../shared/elements.js';
import { failureText, isNumber, isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { authorText, permissionList } from './plugin-manager-cards.js';
import { linkFolder, refreshLinks } from './plugin-manager-links.js';
import {
  adoptList, answerError, manager, managerButton, managerNote, redrawManager, settleManager,
} from './plugin-manager-state.js';

export const SLOW_READ_MS = 500;
export const ADD_PLACEHOLDER = 'A folder, a .zip, or a GitHub repository';
export const ADD_HINT = 'A folder or a .zip on this machine, or owner/repo — a GitHub link to the folder works too. '
  + 'Nothing is written until you have read what it asks for.';
export const NEW_TITLE = 'Writes a working plugin into an empty folder and runs it from there.';
export const LINK_TITLE = 'Runs it from where it is, and reloads when you save. Nothing is copied.';

// "2 files, 1 KB": under 1,024 bytes in bytes, else in whole kilobytes, rounded.
export const sizeLine = (files, bytes) => {
  const count = isNumber(files) ? files : 0;
  const size = isNumber(bytes) ? bytes : 0;
  const sized = size < 1024 ? `${size} bytes` : `${Math.round(size / 1024)} KB`;
  return `${count} ${count === 1 ? 'file' : 'files'}, ${sized}`;
};

// ---- reading a source

let slowTimer = null;
// The text that was read for the sheet on show: what is installed or linked is what was reviewed.
let reviewedSource = '';

const stopSlowTimer = () => {
  if (slowTimer !== null) globalThis.clearTimeout(slowTimer);
  slowTimer = null;
  manager.addSlow = false;
};

export const inspectSource = async (text) => {
  const source = textOf(text);
  if (manager.addBusy || !source) return;
  manager.addBusy = true;
  stopSlowTimer();
  slowTimer = globalThis.setTimeout(() => {
    slowTimer = null;
    manager.addSlow = true;
    redrawManager();
  }, SLOW_READ_MS);
  manager.addSource = source;
  manager.addError = '';
  manager.addPreview = null;
  redrawManager();
  try {
    const answer = await pageApi().pluginInspect(source);
    if (isObject(answer) && answer.ok === true && isObject(answer.plugin)) {
      manager.addPreview = answer.plugin;
      reviewedSource = source;
    }
    else manager.addError = answerError(answer, 'that could not be read as a plugin');
  } catch (error) {
    manager.addError = failureText(error);
  }
  manager.addBusy = false;
  stopSlowTimer();
  redrawManager();
};

const pickAndRead = async (kind) => {
  let chosen;
  try {
    chosen = await pageApi().pluginPick(kind);
  } catch (error) {
    managerNote(failureText(error), true);
    return;
  }
  if (isText(chosen) && chosen) await inspectSource(chosen);
};

// ---- installing what was reviewed

export const addReviewed = async () => {
  const preview = manager.addPreview;
  if (manager.addBusy || !isObject(preview)) return;
  const id = textOf(preview.id);
  manager.addBusy = true;
  manager.busy.add(id);
  managerNote('Installing…');
  redrawManager();
  try {
    const answer = await pageApi().pluginAdd(reviewedSource, id, textOf(preview.digest));
    adoptList(answer);
    if (isObject(answer) && answer.ok === true) {
      const version = isText(answer.version) && answer.version ? ` v${answer.version}` : '';
      managerNote(`${answer.replaced === true ? 'Replaced' : 'Installed'} ${textOf(answer.id) || id}${version}`);
      manager.addPreview = null;
      manager.addSource = '';
    } else managerNote(answerError(answer, 'could not install it'), true);
  } catch (error) {
    managerNote(failureText(error), true);
  }
  manager.addBusy = false;
  manager.busy.delete(id);
  settleManager();
};

// ---- a new plugin

export const newPlugin = async () => {
  if (manager.addBusy) return;
  let folder;
  try {
    folder = await pageApi().pluginPick('folder');
  } catch (error) {
    manager.addError = failureText(error);
    redrawManager();
    return;
  }
  if (!isText(folder) || !folder) return;
  manager.addBusy = true;
  manager.addError = '';
  managerNote('Writing it…');
  redrawManager();
  try {
    const answer = await pageApi().pluginNew(folder);
    adoptList(answer);
    if (isObject(answer) && answer.ok === true) {
      managerNote(`Made ${textOf(answer.id)} and linked it — open ${folder} and save to reload`);
      manager.addSource = '';
    } else {
      manager.addError = answerError(answer, 'could not make a plugin there');
      managerNote('');
    }
  } catch (error) {
    manager.addError = failureText(error);
    managerNote('');
  }
  manager.addBusy = false;
  await refreshLinks();
  settleManager();
};

// ---- drawing

export const replaceLine = (preview) => {
  if (preview.replacesInstalled === true) {
    return `Replaces the ${textOf(preview.id)} already in your plugins folder. What is there now is gone, not kept.`;
  }
  if (preview.shadowsBundled === true) {
    return `Takes over from the ${textOf(preview.id)} that ships inside Corvanta. Removing it later brings the built-in one back.`;
  }
  return '';
};

export const pluginReviewCard = (preview) => {
  const manifest = isObject(preview.manifest) ? preview.manifest : {};
  const busy = manager.addBusy;
  const card = el('div', 'pm-card pm-review');
  const head = el('div', 'pm-card-head');
  head.append(el('span', 'pm-card-name', textOf(preview.name) || textOf(preview.id)));
  if (isText(preview.version) && preview.version) head.append(el('span', 'pm-card-version', `v${preview.version}`));
  const author = authorText(manifest.author);
  if (author) head.append(el('span', 'pm-card-by', `by ${author}`));
  card.append(head);
  if (isText(preview.description) && preview.description) card.append(el('div', 'pm-card-text', preview.description));
  card.append(permissionList(manifest.permissions));
  const replaces = replaceLine(preview);
  if (replaces) card.append(el('div', 'pm-warn', replaces));
  card.append(el('div', 'pm-help pm-size',
    `${sizeLine(preview.files, preview.bytes)} — from ${textOf(preview.from) || reviewedSource}`));
  const actions = el('div', 'pm-actions');
  actions.append(managerButton('chip pm-main', preview.replacesInstalled === true ? 'Replace' : 'Install', '',
    () => addReviewed(), busy));
  if (preview.linkable === true) {
    actions.append(managerButton('chip', 'Link', LINK_TITLE, () => linkFolder(reviewedSource, textOf(preview.id)), busy));
  }
  actions.append(managerButton('chip', 'Cancel', '', () => {
    manager.addPreview = null;
    manager.addError = '';
    redrawManager();
  }, busy));
  card.append(actions);
  return card;
};

const addHint = () => {
  if (manager.addError) return el('div', 'pm-help pm-add-note bad', manager.addError);
  if (manager.addBusy) return el('div', 'pm-help pm-add-note', manager.addSlow ? 'Still fetching it…' : 'Reading it…');
  return el('div', 'pm-help pm-add-note', ADD_HINT);
};

export const pluginAddSection = () => {
  const section = el('div', 'pm-add');
  section.append(el('div', 'pm-section', 'Add a plugin'));
  if (isObject(manager.addPreview)) {
    section.append(pluginReviewCard(manager.addPreview));
    return section;
  }
  const busy = manager.addBusy;
  const row = el('div', 'pm-add-row');
  const input = el('input', 'pm-input pm-source');
  input.type = 'text';
  input.value = manager.addSource;
  input.placeholder = ADD_PLACEHOLDER;
  input.spellcheck = false;
  input.autocomplete = 'off';
  input.disabled = busy;
  input.dataset.focus = 'add-source';
  input.addEventListener('input', () => { manager.addSource = input.value; });
  input.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    inspectSource(input.value.trim());
  });
  row.append(input,
    managerButton('chip', 'Folder…', '', () => pickAndRead('folder'), busy),
    managerButton('chip', 'Zip…', '', () => pickAndRead('zip'), busy),
    managerButton('chip', 'New…', NEW_TITLE, () => newPlugin(), busy));
  section.append(row, addHint());
  return section;
};
