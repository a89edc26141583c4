// Choosing the command new terminals type: the setters of the three layers (default, workspace,
// project) and the menu that offers the remembered and known commands for one of them.
import { el } from '../shared/elements.js';
import { has, isObject, isText, textOf } from '../shared/helpers.js';
import { rememberCommand, startupChoices } from './launch.js';
import { askText } from './prompt.js';
import { persist, reading, settings } from './state.js';
import { syncNewTermBtn } from './topbar.js';
import { ui } from './ui.js';
import { menuBox, menuItem, menuRule, openAt, renderTabs, saveWorkspaces } from './workspaces.js';

const MENU_GAP = 4;
const trimmed = (command) => (isText(command) ? command.trim() : '');

export const setDefaultStartup = (command) => {
  const text = trimmed(command);
  persist({ startup: text, startupRecent: rememberCommand(settings().startupRecent, text) });
  syncNewTermBtn();
};

// null: the workspace follows the default again.
export const setWorkspaceStartup = (ws, command) => {
  if (!ws) return;
  ws.startup = command === null ? null : trimmed(command);
  if (command !== null) persist({ startupRecent: rememberCommand(settings().startupRecent, ws.startup) });
  saveWorkspaces();
  renderTabs();
  syncNewTermBtn();
};

// null: the project follows its workspace or the default again; empty text is a plain shell there.
export const setProjectStartup = (path, command) => {
  if (!isText(path) || !path) return;
  const own = { ...(isObject(settings().projectStartup) ? settings().projectStartup : {}) };
  if (command === null) delete own[path];
  else own[path] = trimmed(command);
  persist({ projectStartup: own, startupRecent: rememberCommand(settings().startupRecent, command === null ? '' : own[path]) });
  syncNewTermBtn();
};

// The layer the menu sets, what it holds now (null: nothing of its own) and what it would
// follow without it.
export const startupLayer = (s, { project, ws }) => {
  const fallback = isText(s.startup) ? s.startup : '';
  if (project && isText(project.path)) {
    const own = isObject(s.projectStartup) && has(s.projectStartup, project.path) ? s.projectStartup[project.path] : null;
    return {
      layer: 'project', name: project.name || project.path, current: own === null ? null : textOf(own),
      follows: ws && isText(ws.startup) ? ws.startup : fallback,
      set: (command) => setProjectStartup(project.path, command),
    };
  }
  if (ws) {
    return {
      layer: 'workspace', name: ws.name, current: isText(ws.startup) ? ws.startup : null, follows: fallback,
      set: (command) => setWorkspaceStartup(ws, command),
    };
  }
  return { layer: 'default', name: '', current: fallback, follows: fallback, set: setDefaultStartup };
};

const layerNote = ({ layer, current, follows }) => {
  const shown = (command) => command || 'a plain shell';
  if (layer === 'default') return `Every workspace runs ${shown(current)} unless it says otherwise`;
  if (current === null) return `Following the default: ${shown(follows)}`;
  return `Set for this ${layer}: ${shown(current)}`;
};

export const showStartupMenu = (anchor, { project = null, ws = null } = {}) => {
  const layer = startupLayer(settings(), { project, ws });
  const menu = menuBox('startup-menu', layer.name ? `New terminals in ${layer.name} run` : 'New terminals run');
  menu.append(el('div', 'ctx-note', layerNote(layer)));
  const accounts = { clis: reading('accounts') };
  for (const choice of startupChoices(settings(), ws, project ? project.path : null, accounts)) {
    menuItem(menu, choice, () => layer.set(choice), { checked: layer.current === choice });
  }
  menuItem(menu, 'Plain shell', () => layer.set(''), { checked: layer.current === '' });
  menuRule(menu);
  menuItem(menu, 'Custom…', () => askText({
    value: layer.current || '',
    placeholder: 'A command, such as claude',
    hint: 'New terminals type this into their shell and press Enter. Leave it empty for a plain shell.',
    onSave: (text) => layer.set(text),
  }));
  if (layer.layer !== 'default') {
    menuItem(menu, 'Follow the default', () => layer.set(null), {
      enabled: layer.current !== null, note: layer.follows || 'plain shell',
    });
  }
  const target = anchor && typeof anchor.getBoundingClientRect === 'function' ? anchor : ui.newTermBtn;
  const box = target ? target.getBoundingClientRect() : { left: 8, bottom: 8 };
  openAt(menu, box.left, box.bottom + MENU_GAP);
  return menu;
};
