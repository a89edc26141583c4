// Linked working folders in the Marketplace: linking a folder that was read, unlinking one, and the
// rows of links whose folder has gone, which have no plugin card of their own.
import { el } from '../shared/elements.js';
import { failureText, isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import {
  adoptList, answerError, manager, managerButton, managerNote, redrawManager, settleManager,
} from './plugin-manager-state.js';

export const refreshLinks = async () => {
  try {
    const answer = await pageApi().pluginLinks();
    manager.linkState = isObject(answer) ? answer : { ok: false, links: [] };
  } catch {
    manager.linkState = { ok: false, links: [] };
  }
};

export const linkFolder = async (source, id) => {
  if (manager.addBusy) return;
  manager.addBusy = true;
  if (id) manager.busy.add(id);
  managerNote('Linking…');
  redrawManager();
  try {
    const answer = await pageApi().pluginLink(source);
    adoptList(answer);
    if (isObject(answer) && answer.ok === true) {
      managerNote(`Linked ${textOf(answer.id)} — saving a file in that folder reloads it`);
      manager.addPreview = null;
      manager.addSource = '';
    } else managerNote(answerError(answer, 'could not link it'), true);
  } catch (error) {
    managerNote(failureText(error), true);
  }
  manager.addBusy = false;
  if (id) manager.busy.delete(id);
  await refreshLinks();
  settleManager();
};

export const unlinkFolder = async (source, id) => {
  const key = id || source;
  if (manager.busy.has(key)) return;
  manager.busy.add(key);
  managerNote('Unlinking…');
  redrawManager();
  try {
    const answer = await pageApi().pluginUnlink(source);
    adoptList(answer);
    if (isObject(answer) && answer.ok === true) managerNote('Unlinked — nothing in that folder was touched');
    else managerNote(answerError(answer, 'could not unlink it'), true);
  } catch (error) {
    managerNote(failureText(error), true);
  }
  manager.busy.delete(key);
  await refreshLinks();
  settleManager();
};

const staleLinks = () => {
  const state = manager.linkState;
  const links = isObject(state) && Array.isArray(state.links) ? state.links : [];
  return links.filter((link) => isObject(link) && isText(link.path) && link.there === false);
};

export const staleLinkRows = () => staleLinks().map((link) => {
  const id = textOf(link.id);
  const card = el('div', 'pm-card pm-stale is-off');
  const head = el('div', 'pm-card-head');
  head.append(el('span', 'pm-card-name', id || 'A linked plugin'), el('span', 'pm-status is-bad', 'folder not found'));
  card.append(head, el('div', 'pm-error', link.path));
  const actions = el('div', 'pm-actions');
  actions.append(managerButton('chip', 'Forget', '', () => unlinkFolder(link.path, id), manager.busy.has(id || link.path)));
  card.append(actions);
  return card;
});
