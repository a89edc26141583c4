// The sidebar footer's MCP button: Corvanta's own entry in Claude Code's config as a live readout,
// the menu that repairs it and leads to the MCP servers screen. The activity hooks share the button.
import { el } from '../shared/elements.js';
import { failureText, isObject, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { HOOKS_LABEL, hooksKind, hooksStatus, openFootMenu, refreshHooks, showHooksMenu, wireFootButton } from './hooks-menu.js';
import { openPluginManager } from './plugin-state.js';
import { openMcpManager } from './mcp-screen.js';
import { reading, setStatus } from './state.js';
import { ui } from './ui.js';
import { menuBox, menuItem, menuRule } from './workspaces.js';

export const MCP_LABEL = Object.freeze({
  on: 'MCP connected',
  off: 'Install MCP for Claude Code',
  stale: 'MCP points elsewhere',
  bad: 'MCP config unreadable',
});

export const MCP_TIP = Object.freeze({
  on: 'Claude Code can drive Corvanta. Click for options.',
  off: 'Register the corvanta MCP server with Claude Code so a session can open and manage terminals here.',
  stale: 'Claude Code has a corvanta entry, but it spawns a different copy of the server. Click to repoint it at this build.',
  bad: 'Corvanta could not read the Claude Code config. Click for details.',
});

const ON_NOTE = 'Registered. Claude Code sessions started from now on can open, list and drive terminals in Corvanta — '
  + 'already-running ones need a restart to see it.';
const STALE_NOTE = 'Claude Code spawns a corvanta server from another location:';
const OFF_NOTE = 'Adds a corvanta entry to your user config so Claude Code can open, list and drive terminals here. '
  + 'Nothing else in the file is touched, and a backup is kept beside it.';
const REPAIR = Object.freeze({ on: 'Rewrite the entry', stale: 'Point it at this build', off: 'Install for Claude Code', bad: 'Install for Claude Code' });
const BUTTON_KINDS = ['on', 'off', 'stale', 'bad', 'busy'];

// The Marketplace on its "ai" chip, where the Claude Code and Codex cards are.
export const openMarketplace = () => openPluginManager('ai');

const hasError = (status) => isObject(status) && status.error !== undefined && status.error !== null;

export const mcpStatus = () => reading('status').mcp;
export const codexStatus = () => reading('status').codex;

// The own entry's state in one word, by the same rule as the hooks'.
export const mcpKind = (status) => hooksKind(status);

// Shown only while either half of the Claude Code wiring exists or cannot be read.
export const mcpButtonShown = (mcp, hooks) => [mcp, hooks].some((status) => isObject(status)
  && (status.installed === true || hasError(status)));

export const mcpButtonLook = (mcp, hooks) => {
  const kind = mcpKind(mcp);
  return {
    kind,
    shown: mcpButtonShown(mcp, hooks),
    label: MCP_LABEL[kind],
    title: `${MCP_TIP[kind]}\n\nActivity hooks: ${HOOKS_LABEL[hooksKind(hooks)]}.`,
  };
};

const mcpButton = () => ui.mcpBtn || null;

export const paintMcp = () => {
  const button = mcpButton();
  if (!button) return;
  const look = mcpButtonLook(mcpStatus(), hooksStatus());
  const busy = button.classList.contains('busy');
  for (const kind of BUTTON_KINDS) button.classList.remove(kind);
  button.classList.add(look.kind);
  if (busy) button.classList.add('busy');
  button.title = look.title;
  if (ui.mcpLabel) ui.mcpLabel.textContent = look.label;
  button.hidden = !look.shown;
};

const readStatus = async (method) => {
  try {
    return await pageApi()[method]();
  } catch (error) {
    return { error: failureText(error) };
  }
};

export const refreshMcp = async () => {
  const status = await readStatus('mcpStatus');
  setStatus('mcp', status);
  paintMcp();
  return status;
};

// Only the Codex card reads it; there is no button to paint.
export const refreshCodex = async () => {
  const status = await readStatus('codexStatus');
  setStatus('codex', status);
  return status;
};

// ---- the menu

// What the menu says and offers for a status, and a failure the caller brings.
export const mcpMenuModel = (status, hooks, failure) => {
  const s = isObject(status) ? status : {};
  const kind = mcpKind(status);
  const problem = textOf(failure) || (hasError(s) ? failureText(s.error) : '');
  let note;
  if (problem) note = { text: problem, bad: true };
  else if (kind === 'on') note = { text: ON_NOTE };
  else if (kind === 'stale') note = { text: STALE_NOTE, line: textOf(s.installedScript) || '(no path in the entry)' };
  else note = { text: OFF_NOTE };
  const copies = [];
  if (textOf(s.script)) copies.push({ label: 'Copy the server path', text: s.script });
  if (textOf(s.configFile)) copies.push({ label: 'Copy the config path', text: s.configFile });
  return { note, repair: REPAIR[kind], copies, hooks: `Activity hooks — ${HOOKS_LABEL[hooksKind(hooks)]}…` };
};

export const showMcpMenu = (anchor, failure) => {
  const model = mcpMenuModel(mcpStatus(), hooksStatus(), failure);
  const menu = menuBox('mcp-menu', 'Claude Code MCP');
  const note = el('div', model.note.bad ? 'ctx-note bad' : 'ctx-note', model.note.text);
  if (model.note.line) note.append(el('div', 'ctx-note-line', model.note.line));
  menu.append(note);
  menuRule(menu);
  menuItem(menu, model.repair, () => { runMcp(); });
  for (const copy of model.copies) {
    menuItem(menu, copy.label, () => {
      pageApi().clipboardWrite(copy.text).catch((error) => console.debug('corvanta: the path was not copied', error));
    });
  }
  menuRule(menu);
  menuItem(menu, 'MCP servers…', () => { openMcpManager(); });
  menuRule(menu);
  menuItem(menu, model.hooks, () => showHooksMenu(anchor));
  menuItem(menu, 'Manage in the Marketplace…', () => openMarketplace());
  return openFootMenu(menu, anchor);
};

// A repair from the menu; its outcome reopens the menu where the click was made.
export const runMcp = async () => {
  const button = mcpButton();
  if (button) button.classList.add('busy');
  let reply;
  try {
    reply = await pageApi().mcpInstall();
  } catch (error) {
    reply = { ok: false, error: failureText(error) };
  }
  if (isObject(reply) && isObject(reply.status)) setStatus('mcp', reply.status);
  else await readStatus('mcpStatus').then((status) => setStatus('mcp', status));
  if (button) button.classList.remove('busy');
  paintMcp();
  showMcpMenu(mcpButton(), isObject(reply) && reply.ok === false ? textOf(reply.error) || 'failed' : '');
  return reply;
};

// A click reads both halves afresh; the hooks' read is not waited for.
export const wireMcpButton = () => wireFootButton(mcpButton(), 'plug', {
  paint: paintMcp,
  refresh: () => {
    refreshHooks();
    return refreshMcp();
  },
  show: (button) => showMcpMenu(button),
});
