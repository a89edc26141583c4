// Whether Claude Code sessions report their state to Corvanta: the hook status the page keeps,
// the menu that installs and repairs the hook entries, and the footer menus' placement. The footer
// button the hooks share with Corvanta's own MCP entry is drawn by mcp-button.js.
import { el, svgIcon } from '../shared/elements.js';
import { failureText, isNumber, isObject, textOf } from '../shared/helpers.js';
import { MENU_EDGE, openCtxMenu } from '../shared/menus.js';
import { pageApi } from '../shared/page-api.js';
import { refreshActivity } from './activity.js';
import { openMarketplace, paintMcp, wireMcpButton } from './mcp-button.js';
import { reading, setStatus } from './state.js';
import { ui } from './ui.js';
import { menuBox, menuItem, menuRule } from './workspaces.js';

export { paintMcp };

export const HOOKS_LABEL = Object.freeze({ on: 'reporting', off: 'not reporting', stale: 'wrong port', bad: 'unreadable' });

const REPORTING_NOTE = 'Reporting. Claude sessions started from now on say when they finish a turn and when they are stuck on '
  + 'a permission prompt, instead of Corvanta guessing it from silence — already-running ones need a restart.';
const STALE_NOTE = 'Claude Code is reporting to a port Corvanta no longer has:';
const ADDS_NOTE = 'Adds hooks to your Claude Code settings so sessions running in Corvanta report what they are doing. '
  + 'Nothing else in the file is touched, and a backup is kept beside it.';
const OUTSIDE_NOTE = 'A session outside Corvanta sends no credentials and is ignored, so this is installed once and only '
  + 'means anything in a tile.';

const hasError = (status) => isObject(status) && status.error !== undefined && status.error !== null;

export const hooksKind = (status) => {
  if (!isObject(status)) return 'off';
  if (hasError(status)) return 'bad';
  if (status.installed !== true) return 'off';
  return status.current === true ? 'on' : 'stale';
};

export const hooksStatus = () => reading('status').hooks;
export const hooksReady = () => hooksKind(hooksStatus()) === 'on';

const mcpButton = () => ui.mcpBtn || null;

export const refreshHooks = async () => {
  let status;
  try {
    status = await pageApi().hooksStatus();
  } catch (error) {
    status = { error: failureText(error) };
  }
  setStatus('hooks', status);
  paintMcp();
  return status;
};

// ---- menus on the button

// Above the anchor, or below it when there is no room above; always inside the window.
export const footMenuPlace = (anchor, width, height, viewWidth, viewHeight) => {
  let left = anchor.left;
  let top = anchor.top - MENU_EDGE - height;
  if (top < MENU_EDGE) top = Math.min(anchor.bottom + MENU_EDGE, viewHeight - MENU_EDGE - height);
  if (left + width > viewWidth) left = viewWidth - width - MENU_EDGE;
  return { left: Math.max(MENU_EDGE, left), top: Math.max(MENU_EDGE, top) };
};

export const openFootMenu = (menu, anchor) => openCtxMenu(menu, (width, height) => {
  const box = anchor && typeof anchor.getBoundingClientRect === 'function'
    ? anchor.getBoundingClientRect()
    : { left: MENU_EDGE, top: MENU_EDGE, bottom: MENU_EDGE };
  return footMenuPlace(box, width, height, globalThis.innerWidth, globalThis.innerHeight);
});

// What the hooks menu says and offers for a status, and a failure the caller brings.
export const hooksMenuModel = (status, failure) => {
  const s = isObject(status) ? status : {};
  const problem = textOf(failure) || (hasError(s) ? failureText(s.error) : '');
  let notes;
  if (problem) notes = [{ text: problem, bad: true }];
  else if (s.installed === true && s.current === true) notes = [{ text: REPORTING_NOTE }];
  else if (s.installed === true) {
    const ports = Array.isArray(s.installedPorts) ? s.installedPorts.filter(isNumber) : [];
    notes = [{ text: STALE_NOTE, line: ports.length ? ports.join(', ') : '(no port in the entry)' }];
  } else notes = [{ text: ADDS_NOTE }, { text: OUTSIDE_NOTE }];

  // An entry written while there is no port would point at a port nobody listens on.
  let action;
  if (hasError(s) && !isNumber(s.port)) action = { label: 'Try again', run: 'retry' };
  else if (s.installed === true && s.current === true) action = { label: 'Rewrite the hooks', run: 'hooksInstall' };
  else if (s.installed === true) action = { label: 'Point them at this Corvanta', run: 'hooksInstall' };
  else action = { label: 'Install for Claude Code', run: 'hooksInstall' };
  return { notes, action, configFile: textOf(s.configFile) };
};

export const showHooksMenu = (anchor, failure) => {
  const model = hooksMenuModel(hooksStatus(), failure);
  const menu = menuBox('hooks-menu', 'Claude Code activity');
  for (const note of model.notes) {
    const node = el('div', note.bad ? 'ctx-note bad' : 'ctx-note', note.text);
    if (note.line) node.append(el('div', 'ctx-note-line', note.line));
    menu.append(node);
  }
  menuRule(menu);
  const { action } = model;
  menuItem(menu, action.label, () => {
    if (action.run === 'retry') refreshHooks().then(() => showHooksMenu(anchor));
    else runHooks(action.run);
  });
  if (model.configFile) {
    menuItem(menu, 'Copy the settings path', () => {
      pageApi().clipboardWrite(model.configFile).catch((error) => console.debug('corvanta: the path was not copied', error));
    });
  }
  menuItem(menu, 'Manage in the Marketplace…', () => openMarketplace());
  return openFootMenu(menu, anchor);
};

// `method` is the page API's hooksInstall or hooksUninstall. The outcome opens where the click was.
export const runHooks = async (method) => {
  const button = mcpButton();
  if (button) button.classList.add('busy');
  let reply;
  try {
    reply = await pageApi()[method]();
  } catch (error) {
    reply = { ok: false, error: failureText(error) };
  }
  if (button) button.classList.remove('busy');
  if (isObject(reply) && isObject(reply.status)) setStatus('hooks', reply.status);
  else await refreshHooks();
  paintMcp();
  showHooksMenu(mcpButton(), isObject(reply) && reply.ok === false ? textOf(reply.error) : '');
  // A repaired installation counts for the running sessions at once.
  refreshActivity();
  return reply;
};

// A footer button reads its state afresh before its menu opens: what it shows may have changed
// by hand, or in another program, since the last look.
export const wireFootButton = (button, icon, { paint, refresh, show }) => {
  if (!button) return;
  if (!button.querySelector('svg')) button.insertBefore(svgIcon(icon), button.firstElementChild);
  paint();
  button.addEventListener('click', async () => {
    if (button.classList.contains('busy')) return;
    await refresh();
    show(button);
  });
};

// The button is the MCP button's; the start-up wires it under the hooks' name.
export const wireHooksButton = () => wireMcpButton();
