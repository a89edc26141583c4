// The footer's MCP button and menu, and the Marketplace's Claude Code and Codex records: kinds,
// labels, what the menu offers for each state, and repairs that land back where they were made.
import test from 'node:test';
import assert from 'node:assert/strict';
import { dashboard, drain, menuLines, menus, pick } from './dashboard/settings-page.mjs';
import { mcpButtonLook, mcpMenuModel } from '../../web/dashboard/mcp-button.js';
import { ownPartState } from '../../web/dashboard/mcp-cards.js';

const plain = (value) => JSON.parse(JSON.stringify(value));

const own = { configFile: '/home/u/.claude.json', command: '/opt/corvanta', script: '/opt/corvanta', viaElectron: false,
  scriptExists: true, installed: true, current: true, installedScript: '--mcp-stdio' };
const stale = { ...own, current: false, installedScript: '/old/build/mcp-server.js' };
const absent = { ...own, installed: false, current: false, installedScript: null };
const parseError = '/home/u/.claude.json is not valid JSON, so Corvanta will not rewrite it. Fix or move it and try again.';
const unreadable = { configFile: own.configFile, command: own.command, script: own.script, viaElectron: false, scriptExists: true,
  installed: false, current: false, error: parseError };
const hooksOn = { installed: true, current: true };
const hooksOff = { installed: false, current: false };

test('the button takes its kind from the own entry, and shows only while either half exists', () => {
  for (const [mcp, hooks, kind, label, shown, hookWord] of [
    [undefined, undefined, 'off', 'Install MCP for Claude Code', false, 'not reporting'],
    [absent, hooksOff, 'off', 'Install MCP for Claude Code', false, 'not reporting'],
    [absent, hooksOn, 'off', 'Install MCP for Claude Code', true, 'reporting'],
    [absent, { error: 'command hooks_status not found' }, 'off', 'Install MCP for Claude Code', true, 'unreadable'],
    [own, hooksOff, 'on', 'MCP connected', true, 'not reporting'],
    [stale, { installed: true, current: false }, 'stale', 'MCP points elsewhere', true, 'wrong port'],
    [unreadable, hooksOff, 'bad', 'MCP config unreadable', true, 'not reporting'],
    [{ error: 'command mcp_status not found' }, undefined, 'bad', 'MCP config unreadable', true, 'not reporting'],
  ]) {
    const look = mcpButtonLook(mcp, hooks);
    const why = JSON.stringify({ mcp, hooks });
    assert.deepEqual([look.kind, look.label, look.shown], [kind, label, shown], why);
    assert.equal(look.title.split('\n\n').at(-1), `Activity hooks: ${hookWord}.`, why);
  }
  assert.equal(mcpButtonLook(stale, hooksOff).title.split('\n\n')[0],
    'Claude Code has a corvanta entry, but it spawns a different copy of the server. Click to repoint it at this build.');
});

test('the menu says what the own entry means and offers the one repair that fits', () => {
  const offNote = 'Adds a corvanta entry to your user config so Claude Code can open, list and drive terminals here. Nothing else in the file is touched, and a backup is kept beside it.';
  for (const [label, status, failure, note, repair] of [
    ['registered', own, '', { text: 'Registered. Claude Code sessions started from now on can open, list and drive terminals in Corvanta — already-running ones need a restart to see it.' }, 'Rewrite the entry'],
    ['an older build that ran a script', stale, '', { text: 'Claude Code spawns a corvanta server from another location:', line: '/old/build/mcp-server.js' }, 'Point it at this build'],
    ['a first argument that is not a path', { ...stale, installedScript: '--serve' }, '', { text: 'Claude Code spawns a corvanta server from another location:', line: '--serve' }, 'Point it at this build'],
    ['no path in the entry', { ...stale, installedScript: null }, '', { text: 'Claude Code spawns a corvanta server from another location:', line: '(no path in the entry)' }, 'Point it at this build'],
    ['not installed', absent, '', { text: offNote }, 'Install for Claude Code'],
    ['no status yet', undefined, '', { text: offNote }, 'Install for Claude Code'],
    ['a config that does not parse', unreadable, '', { text: parseError, bad: true }, 'Install for Claude Code'],
    ['a failure brought by the caller wins', own, 'could not write it', { text: 'could not write it', bad: true }, 'Rewrite the entry'],
  ]) {
    const model = mcpMenuModel(status, hooksOff, failure);
    assert.deepEqual(plain(model.note), note, label);
    assert.equal(model.repair, repair, label);
  }
  assert.deepEqual(plain(mcpMenuModel(own, hooksOn).copies), [
    { label: 'Copy the server path', text: '/opt/corvanta' }, { label: 'Copy the config path', text: '/home/u/.claude.json' }]);
  assert.deepEqual(plain(mcpMenuModel({ error: 'x' }).copies), [], 'nothing to copy without paths');
});

const open = async (answers) => {
  const page = await dashboard({ answers, ids: ['mcpManager'] });
  page.button = page.byId('mcpBtn');
  page.clickButton = async () => {
    page.button.click();
    await drain();
    return menus(page).at(-1);
  };
  return page;
};

test('an unreadable config shows amber, its message in the menu, and a repair that answers with the same message', async () => {
  const page = await open({
    mcp_status: unreadable,
    mcp_install: { ok: false, error: parseError, status: unreadable },
    hooks_status: { ...hooksOff, configFile: '/home/u/.claude/settings.json' },
  });
  assert.equal(page.button.hidden, false);
  assert.equal(page.byId('mcpLabel').textContent, 'MCP config unreadable');
  assert.ok(page.button.classList.contains('bad'));

  let menu = await page.clickButton();
  assert.deepEqual(menuLines(menu), ['# Claude Code MCP', `# ${parseError}`, '—', 'Install for Claude Code', 'Copy the server path',
    'Copy the config path', '—', 'MCP servers…', '—', 'Activity hooks — not reporting…', 'Manage in the Marketplace…']);
  pick(menu, 'Install for Claude Code');
  assert.ok(page.button.classList.contains('busy'), 'deaf while the repair runs');
  await drain();
  assert.equal(page.calls('mcp_install').length, 1);
  assert.equal(page.button.classList.contains('busy'), false);
  menu = menus(page).at(-1);
  assert.equal(menuLines(menu)[1], `# ${parseError}`, 'the answer reopens the menu on the button');
});

test('a repair takes the status from its answer; a rejected one reopens with the rejection', async () => {
  let install = () => ({ ok: true, status: own });
  let copied = null;
  const page = await open({ mcp_status: stale, mcp_install: () => install(), hooks_status: hooksOn });
  page.window.__CORVANTA__.clipboard.writeText = async (text) => { copied = text; };
  assert.equal(page.byId('mcpLabel').textContent, 'MCP points elsewhere');
  let menu = await page.clickButton();
  pick(menu, 'Point it at this build');
  await drain();
  assert.equal(page.byId('mcpLabel').textContent, 'MCP connected');
  assert.ok(page.button.classList.contains('on'));
  menu = menus(page).at(-1);
  assert.equal(menuLines(menu)[3], 'Rewrite the entry');

  install = () => { throw 'command mcp_install not found'; };
  pick(menu, 'Rewrite the entry');
  await drain();
  menu = menus(page).at(-1);
  assert.equal(menuLines(menu)[1], '# command mcp_install not found');

  pick(menu, 'Copy the config path');
  await drain();
  assert.equal(copied, '/home/u/.claude.json');
});

test('the button stays hidden until either half is installed, then follows the Claude Code card', async () => {
  let status = absent;
  const page = await open({
    mcp_status: () => status,
    mcp_install: () => { status = own; return { ok: true, status: own }; },
    mcp_uninstall: () => { status = absent; return { ok: true, status: absent }; },
    hooks_status: hooksOff,
  });
  assert.equal(page.button.hidden, true);
  const { claudeCodeIntegration: card } = page.module('dashboard/mcp-cards.js');
  const { paintMcp } = page.module('dashboard/hooks-menu.js');
  assert.deepEqual(plain(card.parts.map((part) => part.state())), [
    { text: 'not installed', cls: '', installed: false }, { text: 'not installed', cls: '', installed: false }]);
  assert.deepEqual(plain(await card.parts[0].install()), { ok: true, status: own });
  paintMcp();
  assert.equal(page.button.hidden, false);
  assert.equal(page.byId('mcpLabel').textContent, 'MCP connected');
  assert.deepEqual(plain(card.parts[0].state()), { text: 'registered', cls: 'is-live', installed: true });
  await card.parts[0].uninstall();
  paintMcp();
  assert.equal(page.button.hidden, true);
});

test('the records read their parts by the own-entry rule and turn rejections into failures', async () => {
  for (const [status, words, state] of [
    [undefined, undefined, { text: 'not installed', cls: '', installed: false }],
    [absent, undefined, { text: 'not installed', cls: '', installed: false }],
    [own, undefined, { text: 'registered', cls: 'is-live', installed: true }],
    [stale, undefined, { text: 'points elsewhere', cls: 'is-bad', installed: true }],
    [{ error: 'config.toml does not parse' }, undefined, { text: 'config.toml does not parse', cls: 'is-bad', installed: true }],
    [{ installed: true, current: true }, { current: 'reporting', stale: 'wrong port' }, { text: 'reporting', cls: 'is-live', installed: true }],
    [{ installed: true, current: false }, { current: 'reporting', stale: 'wrong port' }, { text: 'wrong port', cls: 'is-bad', installed: true }],
  ]) {
    assert.deepEqual(plain(ownPartState(status, words)), state, JSON.stringify(status));
  }

  const codexError = '/home/u/.codex/config.toml is not valid TOML, so Corvanta will not rewrite it.';
  const page = await open({
    mcp_status: own,
    hooks_status: hooksOff,
    codex_status: { configFile: '/home/u/.codex/config.toml', installed: false, current: false, error: codexError },
    codex_install: () => { throw codexError; },
    codex_uninstall: { ok: false, error: codexError, status: { installed: false, current: false, error: codexError } },
  });
  const { codexIntegration: codex, claudeCodeIntegration: claude } = page.module('dashboard/mcp-cards.js');
  assert.deepEqual([codex.category, codex.author, claude.category, claude.author], ['ai', 'Corvanta', 'ai', 'Corvanta']);
  assert.deepEqual(plain(codex.parts[0].state()), { text: codexError, cls: 'is-bad', installed: true });
  assert.deepEqual(plain(await codex.parts[0].install()), { ok: false, error: codexError });
  assert.equal((await codex.parts[0].uninstall()).error, codexError);

  const { integrationEntries, integrationState } = page.module('dashboard/integrations.js');
  const shelf = integrationEntries().filter((entry) => entry.category === 'ai').map((entry) => entry.id);
  assert.deepEqual(plain(shelf), ['claude-code', 'codex'], 'both cards are on the Marketplace\'s AI shelf');
  assert.equal(integrationState(claude).text, 'partly installed', 'the hooks are not installed');

  claude.manage.run();
  await drain();
  assert.equal(page.byId('mcpManager').hidden, false, 'the manage link opens the MCP servers screen');
});
