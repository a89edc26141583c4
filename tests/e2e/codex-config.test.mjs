// The real Codex CLI reads back the entry the dashboard writes into its TOML configuration, and
// taking the entry out again gives the user's file back byte for byte.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { bin, stepSession } from './harness.mjs';
import { patience } from '../support/patience.mjs';

const run = promisify(execFile);
const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const codexBin = path.join(repo, 'node_modules', '.bin', 'codex');

// Comments, a literal string, CRLF line endings and a server of the user's own.
const FIXTURE = [
  '# Codex settings, written by hand',
  "model = 'gpt-5'  # a literal string",
  '',
  '[mcp_servers.docs]',
  "command = '/usr/bin/env'",
  'args = ["docs-server", "--stdio"]',
  '',
  '# display',
  '[tui]',
  'notifications = true',
  '',
].join('\r\n');

// Codex reads its configuration without a network or a login.
async function codexServers(codexHome) {
  const { stdout } = await run(codexBin, ['mcp', 'list', '--json'], {
    env: { ...process.env, CODEX_HOME: codexHome }, timeout: patience(60000),
  });
  return Object.fromEntries(JSON.parse(stdout).map((server) => [server.name, server.transport]));
}

const PAGE = (action) => `async () => {
  step('before', await window.corvanta.codexStatus());
  step('done', await window.corvanta.${action}());
}`;

async function pageAction(action, options) {
  const session = stepSession(PAGE(action), options);
  try {
    return { before: await session.next('before'), done: await session.next('done'), fresh: session.fresh };
  } finally {
    await session.app.stop();
  }
}

test('Codex starts the entry the dashboard wrote, and its removal gives the file back', async () => {
  const root = mkdtempSync(path.join(tmpdir(), 'corvanta-codex-'));
  const codexHome = path.join(root, 'codex');
  const config = path.join(codexHome, 'config.toml');
  mkdirSync(codexHome);
  writeFileSync(config, FIXTURE);
  try {
    const exe = realpathSync(bin);
    const installed = await pageAction('codexInstall', { settings: { root }, env: { CODEX_HOME: codexHome } });
    assert.deepEqual(installed.before, {
      configFile: config, command: exe, installed: false, current: false, installedCommand: null,
    });
    assert.equal(installed.done.ok, true, JSON.stringify(installed.done));
    assert.equal(installed.done.status.current, true);
    assert.equal(readFileSync(`${config}.corvanta-backup`, 'utf8'), FIXTURE);

    const servers = await codexServers(codexHome);
    assert.equal(servers.corvanta.type, 'stdio');
    assert.equal(servers.corvanta.command, exe);
    assert.deepEqual(servers.corvanta.args, ['--mcp-stdio']);
    assert.equal(servers.docs.command, '/usr/bin/env');
    const withEntry = readFileSync(config, 'utf8');
    assert.ok(withEntry.startsWith(FIXTURE.slice(0, FIXTURE.indexOf('# display'))), withEntry);

    const removed = await pageAction('codexUninstall', { reuse: installed.fresh });
    assert.equal(removed.before.installed, true);
    assert.equal(removed.done.ok, true, JSON.stringify(removed.done));
    assert.equal(removed.done.status.installed, false);
    assert.ok(readFileSync(config).equals(Buffer.from(FIXTURE)), readFileSync(config, 'utf8'));
    assert.equal(readFileSync(`${config}.corvanta-backup`, 'utf8'), withEntry);
    assert.deepEqual(Object.keys(await codexServers(codexHome)), ['docs']);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('without a configuration the dashboard makes one that holds only its entry', async () => {
  const root = mkdtempSync(path.join(tmpdir(), 'corvanta-codex-'));
  const codexHome = path.join(root, 'new', 'codex');
  try {
    const { done } = await pageAction('codexInstall', { settings: { root }, env: { CODEX_HOME: codexHome } });
    assert.equal(done.ok, true, JSON.stringify(done));
    const exe = realpathSync(bin);
    assert.equal(readFileSync(path.join(codexHome, 'config.toml'), 'utf8'),
      `[mcp_servers.corvanta]\ncommand = ${JSON.stringify(exe)}\nargs = ["--mcp-stdio"]\n`);
    assert.equal(existsSync(path.join(codexHome, 'config.toml.corvanta-backup')), false);
    const servers = await codexServers(codexHome);
    assert.deepEqual(Object.keys(servers), ['corvanta']);
    assert.deepEqual([servers.corvanta.command, servers.corvanta.args], [exe, ['--mcp-stdio']]);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
