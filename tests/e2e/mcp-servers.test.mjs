// The real Claude Code CLI reads back what the dashboard writes into its files: Corvanta's own
// tool server in the user scope (and it connects), a local-scope server seen only from its
// project, a project-scope server in the shared file, parked and un-parked, and the CLI's own
// later writes keeping ours. Stored keys reach the terminals of their project only.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { bin, inPage, stepSession } from './harness.mjs';
import { startMessagesMock } from '../support/messages-api-mock.mjs';
import { claudeBin, prepareClaudeConfig } from '../support/claude-config.mjs';
import { patience } from '../support/patience.mjs';

const run = promisify(execFile);

const PAGE = (p) => `async () => {
  const api = window.corvanta;
  const P = ${JSON.stringify(p)};
  step('installed', await api.mcpInstall());
  const local = await api.mcpServerSave({ scope: 'local', project: P, name: 'loc',
                                          entry: { type: 'stdio', command: '/bin/cat', args: ['local-arg'] } });
  const shared = await api.mcpServerSave({ scope: 'project', project: P, name: 'shared',
                                           entry: { type: 'stdio', command: '/bin/cat', args: ['shared-arg'] } });
  step('saved', { local, shared });
  const named = (name) => async () => {
    const panel = await api.mcpServers(P);
    return panel.servers.some((row) => row.name === name && row.scope === 'user') && panel;
  };
  await wait(named('later'), 'the CLI to add a server', 60000);
  step('parked', await api.mcpServerEnable('project', P, 'shared', false));
  await wait(named('later2'), 'the CLI to add a second server', 60000);
  step('unparked', await api.mcpServerEnable('project', P, 'shared', true));
}`;

test('Claude Code reads every scope and our own entry as the dashboard wrote them', async () => {
  const root = mkdtempSync(path.join(tmpdir(), 'corvanta-mcp-'));
  const p = path.join(root, 'p');
  const q = path.join(root, 'q');
  mkdirSync(p);
  mkdirSync(q);
  const mock = await startMessagesMock();
  const config = prepareClaudeConfig({ baseUrl: mock.url, root: path.join(root, 'claude'), workDirs: [p] });
  const session = stepSession(PAGE(p), { settings: { root }, env: config.env });
  const claude = async (cwd, ...args) => {
    try {
      const { stdout } = await run(claudeBin, args, { cwd, env: { ...session.fresh.env, ...config.env }, timeout: patience(60000) });
      return stdout;
    } catch (error) {
      return `${error.stdout ?? ''}${error.stderr ?? ''}`;
    }
  };
  try {
    const exe = realpathSync(bin);
    const installed = await session.next('installed');
    assert.equal(installed.ok, true, JSON.stringify(installed));
    assert.equal(installed.status.command, exe);
    const own = await claude(p, 'mcp', 'get', 'corvanta');
    assert.match(own, /Scope: User config/);
    assert.match(own, new RegExp(`Command: ${exe.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
    assert.match(own, /Args: --mcp-stdio/);
    // In a trusted folder the CLI starts our server and talks to it.
    assert.match(await claude(p, 'mcp', 'list'), new RegExp(`corvanta: ${exe.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} --mcp-stdio - ✔ Connected`));

    const saved = await session.next('saved');
    assert.equal(saved.local.ok, true, JSON.stringify(saved.local));
    assert.equal(saved.shared.ok, true, JSON.stringify(saved.shared));
    assert.match(await claude(p, 'mcp', 'get', 'loc'), /Scope: Local config/);
    assert.doesNotMatch(await claude(q, 'mcp', 'get', 'loc'), /Scope: Local config/);
    const sharedBefore = await claude(p, 'mcp', 'get', 'shared');
    assert.match(sharedBefore, /Project config \(shared via \.mcp\.json\)/);
    assert.match(sharedBefore, /Args: shared-arg/);

    // The CLI's own write keeps our entry; it is also the page's cue to park the shared server.
    await claude(p, 'mcp', 'add-json', '-s', 'user', 'later', '{"type":"stdio","command":"/bin/cat"}');
    const parked = await session.next('parked');
    assert.equal(parked.ok, true, JSON.stringify(parked));
    assert.deepEqual(parked.status.servers.filter((row) => row.name === 'shared').map((row) => row.enabled), [false]);
    const written = JSON.parse(readFileSync(path.join(config.configDir, '.claude.json'), 'utf8'));
    assert.deepEqual(Object.keys(written.mcpServers), ['corvanta', 'later']);
    assert.doesNotMatch(await claude(p, 'mcp', 'list'), /^shared:/m);

    await claude(p, 'mcp', 'add-json', '-s', 'user', 'later2', '{"type":"stdio","command":"/bin/cat"}');
    const unparked = await session.next('unparked');
    assert.equal(unparked.ok, true, JSON.stringify(unparked));
    assert.equal(await claude(p, 'mcp', 'get', 'shared'), sharedBefore);
  } finally {
    await session.app.stop();
    await mock.close();
  }
});

test("a stored key reaches the terminals of its project only, a global one every terminal", async () => {
  const root = mkdtempSync(path.join(tmpdir(), 'corvanta-keys-'));
  const p = path.join(root, 'p');
  const q = path.join(root, 'q');
  mkdirSync(p);
  mkdirSync(q);
  const local = path.join(root, 'local');
  const { result, appdata } = await inPage(`async (report) => {
    const c = window.corvanta;
    const output = {};
    c.onTermData(({ id, data }) => { output[id] = (output[id] || '') + data; });
    await c.setSettings({ shell: 'bash' });
    const global = await c.mcpKeySet('SHARED_KEY', 'global-value-8c1f', null);
    const own = await c.mcpKeySet('P_ONLY_KEY', 'p-value-52d7', ${JSON.stringify(p)}, true);
    const shown = async (folder) => {
      const { id } = await c.createTerminal(folder, 80, 24, null, folder);
      c.writeTerminal(id, 'printenv SHARED_KEY; printenv P_ONLY_KEY || echo NO_P_KEY; echo DONE-$CORVANTA_TILE\\r');
      for (let i = 0; i < patience(200) && !new RegExp('DONE-' + id + '\\\\b').test(output[id] || ''); i++)
        await new Promise((r) => setTimeout(r, 50));
      await c.killTerminal(id);
      return output[id] || '';
    };
    report({ global, own, inP: await shown(${JSON.stringify(p)}), inQ: await shown(${JSON.stringify(q)}) });
  }`, { timeoutMs: 60000, env: { LOCALAPPDATA: local } });
  assert.equal(result.global.ok, true, JSON.stringify(result.global));
  assert.equal(result.own.ok, true, JSON.stringify(result.own));
  assert.deepEqual(result.own.status.storedKeys, ['P_ONLY_KEY', 'SHARED_KEY']);
  assert.ok(!JSON.stringify(result.own).includes('p-value-52d7'));
  assert.match(result.inP, /global-value-8c1f/);
  assert.match(result.inP, /p-value-52d7/);
  assert.match(result.inQ, /global-value-8c1f/);
  assert.doesNotMatch(result.inQ, /p-value-52d7/);
  assert.match(result.inQ, /NO_P_KEY/);
  // Nothing of either value is kept in the clear in the data folders.
  assert.ok(existsSync(path.join(appdata, 'mcp-secrets.dat')));
  const grep = spawnSync('grep', ['-rlF', '-e', 'p-value-52d7', '-e', 'global-value-8c1f', appdata, local],
    { encoding: 'utf8' });
  assert.equal(grep.status, 1, `grep: ${grep.stdout}${grep.stderr}`);
});
