// The MCP servers screen in the real window: opened from the footer's MCP button, its rows from
// Claude Code's real files in the three scopes, the switch parking an entry on disk, a health check
// of the reference "everything" server, Check all one server at a time, and removing Corvanta's own
// row turning the footer to not installed.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, writeFileSync, existsSync, realpathSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { screenshot, stepSession, tempDir } from './harness.mjs';
import { patience } from '../support/patience.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const everything = path.join(repo, 'node_modules', '@modelcontextprotocol', 'server-everything', 'dist', 'index.js');

// A server that logs when it starts and when it gives its last answer, answering each request
// a little late so that two of them running at once could not both finish before the other began.
const STUB = `const fs = require('node:fs');
const readline = require('node:readline');
const [name, log] = process.argv.slice(2);
fs.appendFileSync(log, 'start ' + name + '\\n');
const send = (id, result) => process.stdout.write(JSON.stringify({ jsonrpc: '2.0', id, result }) + '\\n');
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  let message;
  try { message = JSON.parse(line); } catch { return; }
  setTimeout(() => {
    if (message.method === 'initialize') {
      send(message.id, { protocolVersion: '2025-06-18', capabilities: { tools: {} }, serverInfo: { name: 'stub-' + name, version: '1.0.0' } });
    } else if (message.method === 'tools/list') {
      // Logged first: the check ends the server as soon as this answer is in.
      fs.appendFileSync(log, 'end ' + name + '\\n');
      send(message.id, { tools: [{ name: name + '-tool', inputSchema: { type: 'object' } }] });
    }
  }, 250);
});
`;

const PAGE = `async () => {
  const $ = (selector) => document.querySelector(selector);
  const all = (selector) => [...document.querySelectorAll(selector)];
  const card = (key) => all('#mcpManager .mcp-card').find((node) => node.dataset.key === key);
  const chips = (node) => [...node.querySelectorAll('.mcp-chip')].map((chip) => chip.textContent);
  const button = (node, label) => [...node.querySelectorAll('button')].find((one) => one.textContent === label);
  const api = window.corvanta;
  step('installed', { mcp: await api.mcpInstall(), hooks: await api.hooksInstall() });

  // The footer button reads both halves when clicked, and its menu leads to the screen.
  const mcp = await import(new URL('dashboard/mcp-button.js', location.href).href);
  await mcp.refreshMcp();
  const foot = $('#mcpBtn');
  await wait(() => !foot.hidden, 'the footer button');
  foot.click();
  const row = await wait(() => all('.mcp-menu .ctx-item').find((node) => node.textContent === 'MCP servers…'), 'the MCP menu');
  row.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
  await wait(() => card('user:corvanta') && card('project:docs') && all('#mcpManager .mcp-offer').length, 'the rows and the catalogue');
  const cards = all('#mcpManager .mcp-list > .mcp-card:not(.mcp-offer)');
  // Painted before the test takes its picture.
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  step('drawn', {
    footer: $('#mcpLabel').textContent,
    keys: cards.map((node) => node.dataset.key),
    chips: Object.fromEntries(cards.map((node) => [node.dataset.key, chips(node)])),
    shadowed: [...card('user:docs').querySelectorAll('.mcp-card-note')].map((node) => node.textContent),
    where: $('#mcpManager .mcp-where').textContent,
    offers: all('#mcpManager .mcp-offer').map((node) => node.dataset.key),
  });
  // The test takes its picture, then adds a server to say so.
  await wait(async () => (await api.mcpServers($('#mcpManager .mcp-where').textContent)).servers.some((one) => one.name === 'go'), 'the picture', 60000);

  const toggle = card('user:stub-b').querySelector('.mcp-switch');
  toggle.click();
  await wait(() => $('#mcpManager .mcp-note').textContent === 'Switched off' && card('user:stub-b')
    && !card('user:stub-b').querySelector('.mcp-switch').checked, 'the switch');
  step('parked', { note: [...card('user:stub-b').querySelectorAll('.mcp-card-note')].map((node) => node.textContent).at(-1),
    last: all('#mcpManager .mcp-list > .mcp-card:not(.mcp-offer)').at(-1).dataset.key });

  button(card('user:everything'), 'Check').click();
  await wait(() => chips(card('user:everything')).includes('starting it…'), 'the check to start');
  await wait(() => !chips(card('user:everything')).includes('starting it…'), 'the everything server', 60000);
  step('checked', {
    chips: chips(card('user:everything')),
    report: [...card('user:everything').querySelectorAll('.mcp-report-line, .mcp-report-head, .mcp-stderr')].map((node) => node.textContent),
  });

  button(card('user:corvanta'), 'Remove').click();
  await wait(() => !card('user:corvanta'), 'the own row to go');
  await wait(() => $('#mcpLabel').textContent === 'Install MCP for Claude Code', 'the footer');
  step('removed', { footer: $('#mcpLabel').textContent, hidden: foot.hidden });

  const checkAll = [...document.querySelectorAll('#mcpManager .mcp-head button')].find((one) => one.textContent === 'Check all');
  checkAll.click();
  const wasDisabled = checkAll.disabled;
  await wait(() => !checkAll.disabled, 'Check all', 120000);
  step('all', {
    wasDisabled,
    chips: Object.fromEntries(all('#mcpManager .mcp-list > .mcp-card:not(.mcp-offer)').map((node) => [node.dataset.key, chips(node)])),
  });
}`;

const liveWith = (marker) => readdirSync('/proc').filter((name) => /^\d+$/.test(name)).filter((pid) => {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(marker);
  } catch {
    return false;
  }
});

test('the screen draws the three scopes, parks, checks one server at a time, and the footer follows', { timeout: patience(300000) }, async () => {
  assert.ok(existsSync(everything), 'the everything server is installed from the lock file');
  const root = realpathSync(tempDir('corvanta-mcp-screen-'));
  const project = path.join(root, 'app');
  const claudeDir = path.join(root, 'claude');
  mkdirSync(project, { recursive: true });
  mkdirSync(claudeDir, { recursive: true });
  const stub = path.join(root, 'stub-server.cjs');
  const log = path.join(root, 'stub.log');
  writeFileSync(stub, STUB);
  writeFileSync(log, '');
  const node = process.execPath;
  const stubEntry = (name) => ({ type: 'stdio', command: node, args: [stub, name, log], env: {} });
  const configFile = path.join(claudeDir, '.claude.json');
  writeFileSync(configFile, JSON.stringify({
    mcpServers: {
      docs: stubEntry('docs-user'), 'stub-a': stubEntry('a'), 'stub-b': stubEntry('b'),
      everything: { type: 'stdio', command: node, args: [everything, 'stdio'], env: {} },
    },
    projects: { [project]: { mcpServers: { loc: stubEntry('loc') } } },
  }, null, 2));
  writeFileSync(path.join(project, '.mcp.json'), JSON.stringify({ mcpServers: { docs: stubEntry('docs-shared') } }, null, 2));

  const session = stepSession(PAGE, {
    env: { CLAUDE_CONFIG_DIR: claudeDir },
    settings: {
      root, shell: 'bash',
      workspaces: [{ id: 'ws1', name: 'mcp', autoNamed: false, columns: 2, tileHeight: 300, root, startup: null, lastProject: project, terminals: [] }],
      activeWorkspace: 'ws1',
    },
  });
  try {
    const installed = await session.next('installed');
    assert.equal(installed.mcp.ok, true, JSON.stringify(installed.mcp));

    const drawn = await session.next('drawn', 90000);
    assert.equal(drawn.footer, 'MCP connected');
    assert.deepEqual(drawn.keys, ['user:corvanta', 'user:docs', 'project:docs', 'user:everything', 'local:loc', 'user:stub-a', 'user:stub-b']);
    assert.deepEqual(drawn.chips['user:corvanta'], ['User', "Corvanta's own"]);
    assert.deepEqual(drawn.chips['local:loc'], ['This project only']);
    assert.deepEqual(drawn.chips['project:docs'], ['Shared with the repo']);
    assert.deepEqual(drawn.shadowed, ['Not the one that runs — a server of the same name in shared with the repo scope takes precedence over this.']);
    assert.equal(drawn.where, project);
    assert.ok(drawn.offers.includes('catalog:playwright'), JSON.stringify(drawn.offers));
    const shot = path.join(process.env.CORVANTA_E2E_ARTIFACTS || root, 'mcp-screen.png');
    assert.ok(screenshot(shot));
    const config = JSON.parse(readFileSync(configFile, 'utf8'));
    config.mcpServers.go = stubEntry('go');
    writeFileSync(configFile, JSON.stringify(config, null, 2));

    const parked = await session.next('parked');
    assert.equal(parked.note, 'Switched off. Corvanta is holding the entry; Claude Code cannot see it.');
    assert.equal(parked.last, 'user:stub-b', 'a parked row sorts last');
    const after = JSON.parse(readFileSync(configFile, 'utf8'));
    assert.equal(after.mcpServers['stub-b'], undefined, 'out of the Claude Code config');
    assert.match(readFileSync(path.join(session.fresh.appdata, 'mcp-disabled.json'), 'utf8'), /stub-b/);

    const checked = await session.next('checked', 90000);
    assert.deepEqual(checked.chips, ['User', '13 tools'], JSON.stringify(checked.report));
    assert.match(checked.report[0], /^mcp-servers\/everything \S+ · handshake in \d+ms$/);

    const removed = await session.next('removed');
    assert.equal(removed.footer, 'Install MCP for Claude Code');
    assert.equal(removed.hidden, false, 'the hooks keep the button shown');

    const all = await session.next('all', 180000);
    assert.equal(all.wasDisabled, true);
    assert.deepEqual(all.chips['project:docs'], ['Shared with the repo', 'not checked — shared with the repo']);
    assert.deepEqual(all.chips['user:stub-a'], ['User', '1 tool']);
    assert.deepEqual(all.chips['user:stub-b'], ['User'], 'a parked row is not checked');
    // One server at a time: every start follows the previous server's last answer.
    const lines = readFileSync(log, 'utf8').trim().split('\n');
    const allLines = lines.slice(lines.indexOf('start docs-user'));
    assert.deepEqual(allLines, ['start docs-user', 'end docs-user', 'start go', 'end go', 'start loc', 'end loc', 'start a', 'end a'],
      lines.join('\n'));
    assert.deepEqual(liveWith(stub), [], 'no checked server is left running');
  } finally {
    await session.app.stop();
  }
});
