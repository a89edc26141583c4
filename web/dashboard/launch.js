// Start-up commands: which command a new or restarted terminal types, the remembered commands,
// and typing it once the shell is listening.
import { has, isObject, isText } from '../shared/helpers.js';

export const STARTUP_RECENT_MAX = 6;
export const STARTUP_LAUNCH_MAX = 4;
// A shell that never prints still gets its command after this long.
export const STARTUP_FALLBACK_MS = 1500;
// The first output is often the prompt being drawn; typing into the middle of it garbles it.
export const STARTUP_TYPE_DELAY_MS = 120;

// The project's own entry wins (empty text is a plain shell), then the workspace's, then the default.
export const commandFor = (settings, workspace, path) => {
  const s = isObject(settings) ? settings : {};
  if (isObject(s.projectStartup) && has(s.projectStartup, path)) return isText(s.projectStartup[path]) ? s.projectStartup[path] : '';
  if (workspace && isText(workspace.startup)) return workspace.startup;
  return isText(s.startup) ? s.startup : '';
};

// {cmd, submit} for a tile's start or restart, from its own workspace, not the one on screen.
export const tileCommand = (settings, tile) => {
  if (tile.seed && isText(tile.seed.cmd)) return { cmd: tile.seed.cmd, submit: tile.seed.submit !== false };
  if (tile.plain) return { cmd: '', submit: true };
  return { cmd: commandFor(settings, tile.ws, tile.projectPath), submit: true };
};

export const startupChoices = (settings, workspace, path, accounts) => {
  const s = isObject(settings) ? settings : {};
  const seen = [];
  const add = (value) => {
    const text = isText(value) ? value.trim() : '';
    if (text && !seen.includes(text)) seen.push(text);
  };
  add(s.startup);
  if (workspace) add(workspace.startup);
  if (path && isObject(s.projectStartup) && has(s.projectStartup, path)) add(s.projectStartup[path]);
  for (const entry of Array.isArray(s.startupRecent) ? s.startupRecent : []) add(entry);
  const clis = isObject(accounts) && Array.isArray(accounts.clis) ? accounts.clis : [];
  for (const cli of clis) if (isObject(cli)) add(cli.startupCommand);
  return seen;
};

// The remembered list after choosing `command`, or the same list when there is nothing to remember.
export const rememberCommand = (recent, command) => {
  const list = Array.isArray(recent) ? recent.filter(isText) : [];
  const text = isText(command) ? command.trim() : '';
  if (!text) return list;
  return [text, ...list.filter((entry) => entry !== text)].slice(0, STARTUP_RECENT_MAX);
};

// The typing machinery, with the clock and the host write handed in.
// env: {setTimeout, clearTimeout, write(tile, data), arm(tile)}.
export const createTyper = (env) => {
  const flush = (tile) => {
    if (!tile || !isText(tile.startupPending)) return;
    const text = tile.startupPending;
    const submit = tile.startupSubmit !== false;
    tile.startupPending = null;
    if (tile.startupTimer) env.clearTimeout(tile.startupTimer);
    tile.startupTimer = null;
    env.setTimeout(() => {
      if (!tile.id || tile.exited) return;
      env.write(tile, submit ? `${text}\r` : text);
      if (!submit) env.arm(tile);
    }, STARTUP_TYPE_DELAY_MS);
  };

  const queue = (tile, cmd, submit = true) => {
    if (!isText(cmd) || cmd === '') return;
    tile.startupPending = cmd;
    tile.startupSubmit = submit !== false;
    if (tile.startupTimer) env.clearTimeout(tile.startupTimer);
    tile.startupTimer = env.setTimeout(() => {
      tile.startupTimer = null;
      flush(tile);
    }, STARTUP_FALLBACK_MS);
  };

  // Called with every piece of output before it is drawn.
  const sawOutput = (tile) => { if (tile && isText(tile.startupPending)) flush(tile); };

  const cancel = (tile) => {
    if (!tile) return;
    if (tile.startupTimer) env.clearTimeout(tile.startupTimer);
    tile.startupTimer = null;
    tile.startupPending = null;
  };

  return { queue, flush, sawOutput, cancel };
};
