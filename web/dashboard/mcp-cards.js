// The Marketplace's "Claude Code" and "Codex" cards: Corvanta's own entries in the two agents'
// configs (its tool server, and for Claude Code the activity hooks), installed and removed here.
import { failureText, isObject } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { hooksStatus, refreshHooks } from './hooks-menu.js';
import { codexStatus, mcpStatus, refreshCodex, refreshMcp } from './mcp-button.js';
import { openMcpManager } from './mcp-screen.js';
import { closePluginManager } from './plugin-manager-state.js';
import { setStatus } from './state.js';

const hasError = (status) => isObject(status) && status.error !== undefined && status.error !== null;

// A part's state from an own-entry status; `words` names the current and the wrong case.
export const ownPartState = (status, words = { current: 'registered', stale: 'points elsewhere' }) => {
  if (hasError(status)) return { text: failureText(status.error), cls: 'is-bad', installed: true };
  if (!isObject(status) || status.installed !== true) return { text: 'not installed', cls: '', installed: false };
  if (status.current === true) return { text: words.current, cls: 'is-live', installed: true };
  return { text: words.stale, cls: 'is-bad', installed: true };
};

const HOOK_WORDS = Object.freeze({ current: 'reporting', stale: 'wrong port' });

// An install or uninstall: a rejection becomes a failure, and the status it carries is kept.
const ownCommand = (method, statusKey) => async () => {
  let reply;
  try {
    reply = await pageApi()[method]();
  } catch (error) {
    return { ok: false, error: failureText(error) };
  }
  if (!isObject(reply)) return { ok: false, error: 'the command did not answer' };
  if (isObject(reply.status)) setStatus(statusKey, reply.status);
  return reply;
};

const SESSION_OUTSIDE = 'A session running outside Corvanta sends no credentials and is ignored.';

export const claudeCodeIntegration = Object.freeze({
  id: 'claude-code',
  name: 'Claude Code',
  category: 'ai',
  author: 'Corvanta',
  description: 'Lets a Claude Code session open, list and drive terminals in Corvanta, and lets Corvanta know what each '
    + 'session is doing without guessing it from silence.',
  grants: [
    'Adds a corvanta entry to your Claude Code user config, and hooks to your Claude Code settings.',
    'Nothing else in either file is touched, and a backup is kept beside it.',
    SESSION_OUTSIDE,
  ],
  where: 'Status and repair live on the MCP button in the sidebar footer.',
  manage: {
    label: 'MCP servers…',
    title: 'Every MCP server Claude Code is configured with — including the ones Corvanta did not write — and whether each one actually starts',
    run: () => {
      closePluginManager();
      openMcpManager();
    },
  },
  supported: () => true,
  parts: [
    {
      key: 'mcp',
      label: 'MCP server',
      state: () => ownPartState(mcpStatus()),
      install: ownCommand('mcpInstall', 'mcp'),
      uninstall: ownCommand('mcpUninstall', 'mcp'),
    },
    {
      key: 'hooks',
      label: 'Activity hooks',
      state: () => ownPartState(hooksStatus(), HOOK_WORDS),
      install: ownCommand('hooksInstall', 'hooks'),
      uninstall: ownCommand('hooksUninstall', 'hooks'),
    },
  ],
  refresh: async () => {
    await refreshMcp();
    await refreshHooks();
  },
});

export const codexIntegration = Object.freeze({
  id: 'codex',
  name: 'Codex',
  category: 'ai',
  author: 'Corvanta',
  description: "The same server the Claude Code card installs, written into Codex's own config instead — so a Codex session "
    + 'can open, list and drive terminals in Corvanta rather than being a tile that cannot see the window it is in.',
  grants: [
    'Adds a corvanta entry to your Codex config.toml. Nothing else in the file is touched — comments and formatting included — '
      + 'and a backup is kept beside it.',
    'Codex reads that file as a session starts, so one already running picks it up when it next does.',
    SESSION_OUTSIDE,
  ],
  where: 'A tile running codex picks it up the next time it starts.',
  supported: () => true,
  parts: [{
    key: 'codexMcp',
    label: 'MCP server',
    state: () => ownPartState(codexStatus()),
    install: ownCommand('codexInstall', 'codex'),
    uninstall: ownCommand('codexUninstall', 'codex'),
  }],
  refresh: async () => { await refreshCodex(); },
});
