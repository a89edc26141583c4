// The dashboard against a recording host that keeps an MCP server panel of its own: the manager
// commands change it and answer with it, as the host does, and Corvanta's own entry is a row of it,
// so the footer's status follows what the screen does.
import { dashboard, drain } from './dashboard/settings-page.mjs';

export const CONFIG = '/home/u/.claude.json';

export const row = (name, scope, entry, extra = {}) => ({
  name, scope, entry, enabled: true, corvanta: scope === 'user' && name === 'corvanta', ...extra,
});

export const ownRow = () => row('corvanta', 'user', { type: 'stdio', command: '/opt/corvanta', args: ['--mcp-stdio'], env: {} });

const ownStatus = (rows) => {
  const own = rows.find((one) => one.scope === 'user' && one.name === 'corvanta' && one.enabled !== false);
  return {
    configFile: CONFIG, command: '/opt/corvanta', script: '/opt/corvanta', viaElectron: false, scriptExists: true,
    installed: Boolean(own), current: Boolean(own), installedScript: own ? '--mcp-stdio' : null,
  };
};

// `rows`: the panel's servers; `check(args)`: mcp_check's answer (a value or a promise);
// `catalog`: the catalogue entries; `answers`: further host answers, as `dashboard` takes them.
export async function mcpDashboard({
  rows = [], errors = [], storedKeys = [], secretsAvailable = true, catalog = [], check = null, answers = {}, project = null,
} = {}) {
  const host = { rows: rows.map((one) => ({ ...one })), storedKeys: [...storedKeys], checks: [], running: 0, overlaps: 0 };
  const panel = (wanted) => ({
    servers: host.rows.map((one) => ({ ...one })),
    errors,
    project: wanted || null,
    configFile: CONFIG,
    projectFile: wanted ? `${wanted}/.mcp.json` : null,
    secretsAvailable,
    storedKeys: [...host.storedKeys],
  });
  const result = (ok, args, error) => (ok ? { ok: true, status: panel(args.project) } : { ok: false, error, status: panel(args.project) });
  const find = (scope, name) => host.rows.find((one) => one.scope === scope && one.name === name);
  host.fail = {};
  const page = await dashboard({
    ids: ['mcpManager'],
    answers: {
      mcp_status: () => ownStatus(host.rows),
      codex_status: { configFile: '/home/u/.codex/config.toml', installed: false, current: false },
      hooks_status: { configFile: '/home/u/.claude/settings.json', port: 34995, installed: false, current: false, installedPorts: [] },
      mcp_servers: (args) => panel(args.project),
      mcp_server_enable: (args) => {
        if (host.fail.enable) return result(false, args, host.fail.enable);
        const found = find(args.scope, args.name);
        if (found) Object.assign(found, { enabled: args.on }, args.on ? {} : { corvanta: undefined });
        return result(true, args);
      },
      mcp_server_remove: (args) => {
        host.rows = host.rows.filter((one) => !(one.scope === args.scope && one.name === args.name));
        return result(true, args);
      },
      mcp_server_save: ({ payload }) => {
        if (host.fail.save) return result(false, payload, host.fail.save);
        if (payload.from) host.rows = host.rows.filter((one) => !(one.scope === payload.scope && one.name === payload.from));
        const found = find(payload.scope, payload.name);
        if (found) found.entry = payload.entry;
        else host.rows.push(row(payload.name, payload.scope, payload.entry));
        return result(true, payload);
      },
      mcp_check: async (args) => {
        host.checks.push(args);
        host.running += 1;
        if (host.running > 1) host.overlaps += 1;
        try {
          return check ? await check(args) : { state: 'ok', ok: true, tools: 1, toolNames: ['echo'], name: args.name, scope: args.scope };
        } finally {
          host.running -= 1;
        }
      },
      mcp_catalog: () => ({
        servers: catalog.map((entry) => ({
          ...entry, installed: host.rows.some((one) => one.name === (entry.name || entry.id) && one.scope === (entry.scope || 'user')),
          enabled: false, storedKeys: (entry.secrets || []).map((secret) => secret.var).filter((name) => host.storedKeys.includes(name)),
        })),
        source: 'built in', error: null, secretsAvailable,
      }),
      mcp_catalog_install: ({ payload }) => {
        const entry = catalog.find((one) => one.id === payload.id);
        host.rows.push(row(entry.name || entry.id, entry.scope || 'user', entry.entry));
        for (const secret of entry.secrets || []) if (payload.answers[secret.var]) host.storedKeys.push(secret.var);
        return result(true, payload);
      },
      mcp_key_set: (args) => {
        host.storedKeys = host.storedKeys.filter((name) => name !== args.variable);
        return result(true, args);
      },
      ...answers,
    },
  });
  const overlay = page.byId('mcpManager');
  overlay.hidden = true;
  const shell = page.document.createElement('div');
  shell.className = 'overlay-panel';
  const title = page.document.createElement('div');
  title.className = 'overlay-title';
  title.textContent = 'MCP servers';
  shell.append(title);
  overlay.append(shell);
  if (project) page.module('dashboard/workspaces.js').activeWs().lastProject = project;

  const screen = page.module('dashboard/mcp-screen.js');
  const list = () => overlay.querySelector('.mcp-list');
  Object.assign(page, {
    host,
    overlay,
    screen,
    open: async () => { await screen.openMcpManager(); await drain(); },
    list,
    cards: () => list().children.filter((node) => node.classList.contains('mcp-card') && !node.classList.contains('mcp-offer')
      && !node.classList.contains('mcp-new')),
    card: (key) => list().querySelectorAll('.mcp-card').find((node) => node.dataset.key === key),
    note: () => overlay.querySelectorAll('.mcp-note')[0],
    headButton: (label) => overlay.querySelectorAll('.mcp-btn').find((node) => node.textContent === label),
  });
  return page;
}

export const buttonOf = (card, label) => card.querySelectorAll('button').find((node) => node.textContent === label);
export const chipsOf = (card) => card.querySelectorAll('.mcp-chip').map((node) => node.textContent);
export const textsOf = (card, cls) => card.querySelectorAll(`.${cls}`).map((node) => node.textContent);
