// The activity hooks on the page: the status words, the hooks menu for each status, where the menu
// opens, and the footer's MCP button against a recording host.
import test from 'node:test';
import assert from 'node:assert/strict';
import { dashboard, drain, menuLines, menus, pick } from './settings-page.mjs';
import { footMenuPlace, HOOKS_LABEL, hooksKind, hooksMenuModel } from '../../../web/dashboard/hooks-menu.js';

const plain = (value) => JSON.parse(JSON.stringify(value));

const current = { configFile: '/home/u/.claude/settings.json', port: 34995, events: 7, installed: true, current: true, installedPorts: [34995] };
const stale = { ...current, current: false, installedPorts: [34996, 34997] };
const absent = { ...current, installed: false, current: false, installedPorts: [] };
const noPort = { configFile: '/home/u/.claude/settings.json', port: null, events: 7, installed: false, current: false,
  error: 'Corvanta could not open a port for hooks — another program is using them.' };
const unreadable = { configFile: '/home/u/.claude/settings.json', port: 34995, events: 7, installed: false, current: false,
  error: 'hooks in /home/u/.claude/settings.json is not an object, so Corvanta will not rewrite it.' };

test('the hook status in one word', () => {
  for (const [status, kind] of [
    [undefined, 'off'], [null, 'off'], [{ error: 'command hooks_status not found' }, 'bad'], [unreadable, 'bad'],
    [absent, 'off'], [current, 'on'], [stale, 'stale'], [{ installed: true }, 'stale'],
  ]) {
    assert.equal(hooksKind(status), kind, JSON.stringify(status));
  }
  assert.deepEqual({ ...HOOKS_LABEL }, { on: 'reporting', off: 'not reporting', stale: 'wrong port', bad: 'unreadable' });
});

test('the hooks menu says what the status means and offers the one repair that fits', () => {
  const adds = ['Adds hooks to your Claude Code settings so sessions running in Corvanta report what they are doing. Nothing else in the file is touched, and a backup is kept beside it.',
    'A session outside Corvanta sends no credentials and is ignored, so this is installed once and only means anything in a tile.'];
  for (const [label, status, failure, notes, action] of [
    ['installed and current', current, '', [['Reporting. Claude sessions started from now on say when they finish a turn and when they are stuck on a permission prompt, instead of Corvanta guessing it from silence — already-running ones need a restart.']], 'Rewrite the hooks'],
    ['installed for other ports', stale, '', [['Claude Code is reporting to a port Corvanta no longer has:', '34996, 34997']], 'Point them at this Corvanta'],
    ['installed with no port in the entry', { ...stale, installedPorts: [] }, '', [['Claude Code is reporting to a port Corvanta no longer has:', '(no port in the entry)']], 'Point them at this Corvanta'],
    ['not installed', absent, '', adds.map((text) => [text]), 'Install for Claude Code'],
    ['no status yet', undefined, '', adds.map((text) => [text]), 'Install for Claude Code'],
    ['no port: an entry would point nowhere', noPort, '', [[noPort.error, 'bad']], 'Try again'],
    ['a rejected status read', { error: 'command hooks_status not found' }, '', [['command hooks_status not found', 'bad']], 'Try again'],
    ['the file cannot be read, the port is there', unreadable, '', [[unreadable.error, 'bad']], 'Install for Claude Code'],
    ['a failure brought by the caller wins', current, 'the settings file could not be written', [['the settings file could not be written', 'bad']], 'Rewrite the hooks'],
  ]) {
    const model = hooksMenuModel(status, failure);
    assert.deepEqual(plain(model.notes).map((note) => [note.text, ...(note.line ? [note.line] : []), ...(note.bad ? ['bad'] : [])]), notes, label);
    assert.equal(model.action.label, action, label);
  }
  assert.equal(hooksMenuModel(current).configFile, '/home/u/.claude/settings.json');
  assert.equal(hooksMenuModel({ error: 'x' }).configFile, '', 'no path, no copy row');
});

test('the footer menus open above the button, below it when there is no room, always 4 px inside the window', () => {
  const button = (left, top) => ({ left, top, bottom: top + 22 });
  for (const [label, anchor, size, spot] of [
    ['above, bottom 4 px over the button', button(12, 900), [300, 200], { left: 12, top: 696 }],
    ['no room above: below', button(12, 100), [300, 200], { left: 12, top: 126 }],
    ['below, but not past the bottom', button(12, 300), [300, 800], { left: 12, top: 196 }],
    ['crossing the right edge: ends 4 px inside', button(1300, 900), [300, 200], { left: 1096, top: 696 }],
    ['never nearer the left or top edge than 4 px', button(0, 10), [300, 996], { left: 4, top: 4 }],
  ]) {
    assert.deepEqual(plain(footMenuPlace(anchor, size[0], size[1], 1400, 1000)), spot, label);
  }
});

// A dashboard whose hook commands answer from `replies` (a value, or a function; a throw rejects);
// Corvanta's own MCP entry is registered, so the button's colour is the MCP half's and the hooks
// speak in its tooltip and their own menu.
const ownEntry = { configFile: '/home/u/.claude.json', command: '/opt/corvanta', script: '/opt/corvanta', viaElectron: false,
  scriptExists: true, installed: true, current: true, installedScript: '--mcp-stdio' };
const hooksLine = (page) => page.button.title.split('\n\n').at(-1);
const open = async (replies) => {
  const page = await dashboard({
    ids: ['pluginManager'],
    answers: {
      mcp_status: ownEntry,
      hooks_status: () => (typeof replies.status === 'function' ? replies.status() : replies.status),
      hooks_install: () => (typeof replies.install === 'function' ? replies.install() : replies.install),
    },
  });
  page.button = page.byId('mcpBtn');
  page.lastMenu = () => menus(page).at(-1);
  page.clickButton = async () => {
    page.button.click();
    await drain();
    return page.lastMenu();
  };
  return page;
};

test('the MCP button shows the hook status and leads to the hooks menu; an install lands back in it', async () => {
  const page = await open({ status: absent, install: () => ({ ok: true, status: current }) });
  assert.equal(page.button.hidden, false);
  assert.equal(hooksLine(page), 'Activity hooks: not reporting.');

  const reads = page.calls('hooks_status').length;
  let menu = await page.clickButton();
  assert.equal(page.calls('hooks_status').length, reads + 1, 'a click reads the status again');
  assert.deepEqual(menuLines(menu).slice(-2), ['Activity hooks — not reporting…', 'Manage in the Marketplace…']);

  pick(menu, 'Activity hooks — not reporting…');
  menu = page.lastMenu();
  assert.equal(menus(page).length, 1, 'the hooks menu takes the place of the MCP menu');
  assert.equal(menuLines(menu)[0], '# Claude Code activity');
  assert.deepEqual(menuLines(menu).slice(3), ['—', 'Install for Claude Code', 'Copy the settings path', 'Manage in the Marketplace…']);

  const activityReads = page.calls('term_activity').length;
  pick(menu, 'Install for Claude Code');
  await drain();
  assert.deepEqual(page.calls('hooks_install').map((call) => call.args), [{}], 'no arguments');
  assert.equal(page.calls('term_activity').length, activityReads + 1, 'the activity is read at once');
  assert.equal(page.button.classList.contains('busy'), false);
  assert.equal(hooksLine(page), 'Activity hooks: reporting.');
  menu = page.lastMenu();
  assert.deepEqual(menuLines(menu).slice(1), [
    '# Reporting. Claude sessions started from now on say when they finish a turn and when they are stuck on a permission prompt, instead of Corvanta guessing it from silence — already-running ones need a restart.',
    '—', 'Rewrite the hooks', 'Copy the settings path', 'Manage in the Marketplace…']);

  page.byId('pluginManager').hidden = true;
  pick(menu, 'Manage in the Marketplace…');
  await drain();
  assert.equal(page.byId('pluginManager').hidden, false, 'the Marketplace opens');
});

test('a failed install reopens the menu with its error; a rejected call reads as the error itself', async () => {
  let install = () => ({ ok: false, error: 'the settings file could not be written: permission denied', status: stale });
  const page = await open({ status: stale, install: () => install() });
  let menu = await page.clickButton();
  pick(menu, 'Activity hooks — wrong port…');
  pick(page.lastMenu(), 'Point them at this Corvanta');
  await drain();
  menu = page.lastMenu();
  const note = menu.children.find((node) => node.classList.contains('ctx-note'));
  assert.equal(note.textContent, 'the settings file could not be written: permission denied');
  assert.ok(note.classList.contains('bad'));
  assert.equal(hooksLine(page), 'Activity hooks: wrong port.', 'the status that came with the answer is kept');

  install = () => { throw 'command hooks_install not found'; };
  pick(menu, 'Point them at this Corvanta');
  await drain();
  menu = page.lastMenu();
  assert.equal(menu.children.find((node) => node.classList.contains('ctx-note')).textContent, 'command hooks_install not found');
});

test('a status read that is rejected shows as unreadable and offers only to try again', async () => {
  let status = () => { throw 'command hooks_status not found'; };
  const page = await open({ status: () => status(), install: null });
  assert.equal(hooksLine(page), 'Activity hooks: unreadable.');
  let menu = await page.clickButton();
  pick(menu, 'Activity hooks — unreadable…');
  menu = page.lastMenu();
  assert.deepEqual(menuLines(menu), ['# Claude Code activity', '# command hooks_status not found', '—', 'Try again', 'Manage in the Marketplace…']);

  status = () => current;
  pick(menu, 'Try again');
  await drain();
  assert.equal(page.calls('hooks_install').length, 0);
  assert.equal(menuLines(page.lastMenu())[3], 'Rewrite the hooks');
  assert.equal(hooksLine(page), 'Activity hooks: reporting.');
});
