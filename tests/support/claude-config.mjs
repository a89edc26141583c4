// A throw-away Claude Code configuration folder in which the real CLI starts straight into its
// prompt (onboarding done, the working folder trusted, the key approved) and talks only to a
// loopback Messages API mock. Returns the environment to run the CLI with.
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, realpathSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const binDir = path.join(repo, 'node_modules', '.bin');
export const claudeBin = path.join(binDir, 'claude');
export const claudeVersion = JSON.parse(
  readFileSync(path.join(repo, 'node_modules', '@anthropic-ai', 'claude-code', 'package.json'), 'utf8'),
).version;

// The order in which the dashboard writes its entries.
export const HOOK_EVENTS = [
  'SessionStart', 'SessionEnd', 'UserPromptSubmit', 'Stop', 'StopFailure', 'Notification', 'PermissionRequest',
];

// The entry the dashboard installs for its hook endpoint on `port`, member for member.
export function hookEntry(port, hookPath = '/hook') {
  return {
    type: 'http',
    url: `http://127.0.0.1:${port}${hookPath}`,
    timeout: 5,
    async: true,
    headers: { 'X-Corvanta-Token': '$CORVANTA_HOOK_TOKEN', 'X-Corvanta-Tile': '$CORVANTA_TILE' },
    allowedEnvVars: ['CORVANTA_HOOK_TOKEN', 'CORVANTA_TILE'],
  };
}

export function hooksSection(port, hookPath) {
  return Object.fromEntries(HOOK_EVENTS.map((event) => [event, [{ hooks: [hookEntry(port, hookPath)] }]]));
}

// options:
//   baseUrl     the mock's URL (required): the API base and the proxy for everything else
//   workDirs    folders the CLI is started in; each is marked trusted (one is made when none is given)
//   apiKey      any invented key; only its last 20 characters are recorded as approved
//   settings    the object written as settings.json (omitted: none is written)
//   root        a folder to build in (default: a new temporary one)
export function prepareClaudeConfig({ baseUrl, workDirs, apiKey = 'sk-ant-mock-corvanta-0123456789abcdefghij',
                                      settings, root } = {}) {
  if (!baseUrl) throw new Error('prepareClaudeConfig needs the mock base URL');
  root ??= mkdtempSync(path.join(tmpdir(), 'corvanta-claude-'));
  const home = path.join(root, 'home');
  const configDir = path.join(root, 'claude-config');
  mkdirSync(home, { recursive: true });
  mkdirSync(configDir, { recursive: true, mode: 0o700 });
  if (!workDirs?.length) {
    const work = path.join(root, 'work');
    mkdirSync(work, { recursive: true });
    workDirs = [work];
  }
  const projects = {};
  for (const dir of workDirs) {
    // The CLI keys projects by the folder it finds itself in, symlinks resolved.
    const real = existsSync(dir) ? realpathSync(dir) : dir;
    for (const key of new Set([dir, real])) {
      projects[key] = {
        allowedTools: [], hasTrustDialogAccepted: true, hasCompletedProjectOnboarding: true,
        projectOnboardingSeenCount: 1,
      };
    }
  }
  const state = {
    hasCompletedOnboarding: true,
    lastOnboardingVersion: claudeVersion,
    lastReleaseNotesSeen: claudeVersion,
    theme: 'dark',
    // The offer to make auto mode the default opens over the prompt at random starts.
    autoModeOptInDismissed: true,
    customApiKeyResponses: { approved: [apiKey.slice(-20)], rejected: [] },
    projects,
  };
  writeFileSync(path.join(configDir, '.claude.json'), JSON.stringify(state, null, 2));
  const settingsPath = path.join(configDir, 'settings.json');
  if (settings) writeFileSync(settingsPath, JSON.stringify(settings, null, 2));

  const env = {
    PATH: `${binDir}:${process.env.PATH ?? '/usr/bin:/bin'}`,
    HOME: home,
    CLAUDE_CONFIG_DIR: configDir,
    ANTHROPIC_BASE_URL: baseUrl,
    ANTHROPIC_API_KEY: apiKey,
    DISABLE_AUTOUPDATER: '1',
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
    DISABLE_TELEMETRY: '1',
    DISABLE_ERROR_REPORTING: '1',
    // Every other host the CLI tries (plugin lists, release notes) goes to the mock as a proxy,
    // which refuses the tunnel: nothing leaves the machine.
    HTTPS_PROXY: baseUrl,
    HTTP_PROXY: baseUrl,
    https_proxy: baseUrl,
    http_proxy: baseUrl,
    NO_PROXY: '127.0.0.1,localhost',
    no_proxy: '127.0.0.1,localhost',
    TERM: 'xterm-256color',
    LANG: 'C.UTF-8',
  };
  return { root, home, configDir, settingsPath, workDirs, env,
           writeSettings: (value) => writeFileSync(settingsPath, JSON.stringify(value, null, 2)) };
}
