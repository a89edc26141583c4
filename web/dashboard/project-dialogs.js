// The new-project dialog: a name checked by the host as it is typed, the extras to make with it,
// and the host's create call. The folder is made by the host, which also saves the settings it
// touched.
import { failureText, isObject, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { pathNameText } from '../shared/paths.js';
import { hideCtxMenu } from '../shared/menus.js';
import { closeOverlay } from './overlays.js';
import { adoptSettings } from './project-folders.js';
import { openProjectTerminal, rescanProjects } from './projects.js';
import { persist, settings } from './state.js';
import { activeRoot } from './workspaces.js';

const state = { open: false, parent: '', label: '', template: '', name: '', busy: false };
export const newProjectState = () => ({ ...state });

const byId = (id) => document.getElementById(id);

const trimSep = (path) => textOf(path).replace(/[\\/]+$/, '');
export const joinPath = (parent, name) => {
  const base = trimSep(parent);
  return `${base}${base.includes('\\') || /^[A-Za-z]:$/.test(base) ? '\\' : '/'}${name}`;
};

const showWhere = (text, bad) => {
  const where = byId('npWhere');
  where.textContent = text;
  where.classList.toggle('bad', bad);
};

const showNote = (text) => { byId('npNote').textContent = text; };

// Only the answer for the text still in the field is shown.
const paint = async () => {
  const input = byId('npName');
  showWhere(joinPath(state.parent, '…'), false);
  const typed = input.value;
  if (!typed.trim()) {
    state.name = '';
    return;
  }
  let reply;
  try {
    reply = await pageApi().projectNameCheck(typed);
  } catch (error) {
    reply = { ok: false, error: failureText(error) };
  }
  if (!state.open || input.value !== typed) return;
  if (isObject(reply) && reply.ok === true && textOf(reply.name)) {
    state.name = reply.name;
    showWhere(joinPath(state.parent, reply.name), false);
  } else {
    state.name = '';
    showWhere(isObject(reply) && textOf(reply.error) ? reply.error : 'that name cannot be a folder', true);
  }
};

const showTemplate = () => {
  const shown = byId('npTemplate');
  const button = byId('npTemplateBtn');
  shown.textContent = state.template ? pathNameText(state.template) || state.template : '';
  shown.title = state.template ? `${state.template}\n\nClick to copy nothing after all` : '';
  button.textContent = state.template ? 'Change…' : 'Copy a folder…';
};

const pickTemplate = async () => {
  let picked = null;
  try {
    picked = await pageApi().projectTemplatePick(state.parent);
  } catch (error) {
    console.debug('corvanta: the template folder was not picked', error);
  }
  if (state.open && typeof picked === 'string' && picked) {
    state.template = picked;
    showTemplate();
  }
  byId('npName').focus();
};

const submit = async () => {
  const input = byId('npName');
  if (state.busy || !input.value.trim()) return;
  state.busy = true;
  showNote('making it…');
  const payload = {
    root: activeRoot(),
    parent: state.parent,
    name: input.value,
    git: byId('npGit').checked,
    readme: byId('npReadme').checked,
    claudeMd: byId('npClaudeMd').checked,
    kind: byId('npKind').value,
    template: state.template,
  };
  let reply;
  try {
    reply = await pageApi().projectCreate(payload);
  } catch (error) {
    reply = { ok: false, error: failureText(error) };
  }
  state.busy = false;
  if (!isObject(reply) || reply.ok !== true) {
    showNote(`in ${state.label}`);
    showWhere(isObject(reply) && textOf(reply.error) ? reply.error : 'the project could not be created', true);
    input.focus();
    input.select();
    return;
  }
  adoptSettings(reply.settings);
  const openIt = byId('npOpen').checked;
  if (openIt !== (settings().newProjectOpens !== false)) persist({ newProjectOpens: openIt });
  closeOverlay(byId('newProject'));
  await rescanProjects();
  if (Array.isArray(reply.warnings) && reply.warnings.length) console.warn(`corvanta: ${reply.warnings.join(' · ')}`);
  if (openIt && textOf(reply.path)) await openProjectTerminal(reply.path);
};

let wired = false;
const wire = () => {
  if (wired) return;
  wired = true;
  const overlay = byId('newProject');
  byId('npName').addEventListener('input', () => { paint(); });
  byId('npTemplateBtn').addEventListener('click', () => { pickTemplate(); });
  byId('npTemplate').addEventListener('click', () => {
    state.template = '';
    showTemplate();
    byId('npName').focus();
  });
  overlay.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || (event.target && event.target.tagName === 'BUTTON')) return;
    event.preventDefault();
    submit();
  });
  overlay.addEventListener('overlay-closed', () => { state.open = false; });
};

export const showNewProject = (parent, label) => {
  hideCtxMenu();
  const root = activeRoot();
  if (!root) return;
  wire();
  Object.assign(state, { open: true, template: '', name: '', busy: false });
  state.parent = textOf(parent) || root;
  state.label = textOf(label) || pathNameText(state.parent) || state.parent;
  byId('npName').value = '';
  for (const id of ['npGit', 'npReadme', 'npClaudeMd']) byId(id).checked = false;
  byId('npKind').value = '';
  byId('npOpen').checked = settings().newProjectOpens !== false;
  showTemplate();
  showNote(`in ${state.label}`);
  byId('newProject').hidden = false;
  paint();
  byId('npName').focus();
};
