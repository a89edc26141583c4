// The account chip, button and menu against a recording host: what they show for the host's list,
// what a choice writes or restarts, and adding and removing accounts.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  accountsAnswer, answerPrompt, confirmBox, dashboard, drain, menuLines, menus, openSub, pick,
} from './settings-page.mjs';
import * as A from '../../../web/dashboard/account-choices.js';
import { patience } from '../../support/patience.mjs';

const plain = (value) => JSON.parse(JSON.stringify(value));

const oneTile = (entry = {}) => ({
  root: '/w',
  workspaces: [{ id: 'ws1', name: 'Main', terminals: [{ path: '/w/app', ...entry }] }],
  activeWorkspace: 'ws1',
});

const views = (...list) => list.map(([cli, id, name, source]) => ({ cli, id, name, dir: '', isDefault: id === 'default', source }));

test('with no named account there is no button and no chip, and a tile\'s menu offers to add one per tool', async () => {
  const page = await dashboard({
    settings: oneTile(),
    answers: { term_create: () => ({ id: 't1', backend: 'pty', accounts: views(['claude', 'default', 'Default (Claude Code)', 'fallback'], ['codex', 'default', 'Default (Codex)', 'fallback']) }) },
  });
  assert.equal(page.byId('accountBtn').hidden, true);
  assert.equal(page.accounts.accountButtonShown(), false);
  const [tile] = page.tiles();
  const chip = tile.querySelector('.account-chip');
  assert.equal(chip.hidden, true);

  chip.click();
  const [menu] = menus(page);
  assert.deepEqual(menuLines(menu).slice(0, 4), ['# This terminal', 'Add a Claude Code account…', 'Add a Codex account…',
    '# Picking one restarts this shell — the account is chosen when the process starts, so a running session cannot be moved to another one.']);
  assert.deepEqual(menuLines(menu).slice(4), ['—', '# Every terminal in app', 'Claude Code [follows the default]', 'Codex [follows the default]',
    '—', '# Every new terminal', 'Claude Code [the login already on this machine]', 'Codex [the login already on this machine]']);
  assert.deepEqual(page.log.error, []);
});

test('a tile on a Codex account shows it on its chip and under Codex; picking another restarts the shell on it', async () => {
  let started = 0;
  const page = await dashboard({
    settings: oneTile({ account: 'codex:work' }),
    answers: {
      accounts_list: accountsAnswer({ claude: [['claude:personal', 'Personal']], codex: [['codex:work', 'Work']] }),
      term_create: (args) => {
        started += 1;
        const claude = args.account === 'claude:personal'
          ? ['claude', 'claude:personal', 'Personal', 'tile'] : ['claude', 'default', 'Default (Claude Code)', 'fallback'];
        const codex = args.account === 'codex:work' ? ['codex', 'codex:work', 'Work', 'tile'] : ['codex', 'codex:work', 'Work', 'global'];
        return { id: `t${started}`, backend: 'pty', accounts: views(claude, codex) };
      },
    },
  });
  const [tile] = page.tiles();
  const chip = tile.querySelector('.account-chip');
  assert.equal(chip.hidden, false);
  assert.equal(chip.textContent, 'Work');
  assert.equal(chip.title, 'Codex: Work  (set on this terminal)\nClick to change — the shell restarts on the new account.');
  assert.equal(chip.classList.contains('own'), true);
  assert.equal(page.byId('accountBtn').hidden, false);
  assert.equal(page.byId('accountBtn').textContent, 'Default account');

  chip.click();
  const [menu] = menus(page);
  assert.deepEqual(menuLines(menu).slice(0, 3), ['# This terminal', 'Claude Code [follows the default]', 'Codex [Work]']);
  const codex = openSub(page, menu, 'Codex');
  assert.deepEqual(menuLines(codex), ['Follow the project and global defaults', 'The login already on this machine', '✓ Work', '—', 'Add an account…']);
  const claude = openSub(page, menu, 'Claude Code');
  assert.deepEqual(menuLines(claude), ['✓ Follow the project and global defaults', 'The login already on this machine', 'Personal', '—', 'Add an account…']);

  pick(claude, 'Personal');
  await drain();
  assert.deepEqual(page.calls('term_kill').map((call) => call.args), [{ id: 't1' }]);
  assert.equal(page.calls('term_create').at(-1).args.account, 'claude:personal');
  assert.equal(chip.textContent, 'Personal · Work');
  assert.match(chip.title, /^Claude Code: Personal {2}\(set on this terminal\)\nCodex: Work {2}\(the default for every terminal\)\n/);
  const saved = page.patches().filter((patch) => patch.workspaces).at(-1);
  assert.equal(saved.workspaces[0].terminals[0].account, 'claude:personal');
  assert.equal(menus(page).length, 0, 'the menu closed with the choice');
});

test('project and global choices write their maps; a global one renames the button', async () => {
  const page = await dashboard({
    settings: { ...oneTile(), projectAccounts: { '/w/app': { claude: 'claude:gone' } }, accountDefault: { claude: 'codex:work' } },
    answers: { accounts_list: accountsAnswer({ codex: [['codex:work', 'Work']] }) },
  });
  const button = page.byId('accountBtn');
  assert.equal(button.textContent, 'Default account', 'a Claude Code default that names a Codex account is no choice');
  assert.equal(button.title, 'Claude Code: the login already on this machine\nCodex: the login already on this machine\nWhat every new terminal runs on — click to change.');

  page.accounts.showAccountMenu(button, { project: { path: '/w/app', name: 'app' } });
  let [menu] = menus(page);
  pick(openSub(page, menu, 'Codex'), 'Work');
  assert.deepEqual(page.patches().at(-1), { projectAccounts: { '/w/app': { claude: 'claude:gone', codex: 'codex:work' } } });

  page.accounts.showAccountMenu(button, { project: { path: '/w/app/', name: 'app' } });
  [menu] = menus(page);
  const lines = menuLines(menu);
  assert.deepEqual(lines.slice(0, 3), ['# Every terminal in app', 'Claude Code [follows the default]', 'Codex [Work]'],
    'an id of no account reads as no choice; the key matches without its trailing separator');
  pick(openSub(page, menu, 'Claude Code'), 'Follow the default');
  assert.deepEqual(page.patches().at(-1), { projectAccounts: { '/w/app': { codex: 'codex:work' } } });

  page.accounts.showAccountMenu(button, {});
  [menu] = menus(page);
  assert.equal(menuLines(menu)[0], '# Every terminal in app', 'the project of the New terminal button');
  const codex = openSub(page, menu, 'Codex', -1);
  assert.deepEqual(menuLines(codex), ['✓ The login already on this machine', 'Work', '—', 'Add an account…', 'Remove an account']);
  pick(codex, 'Work');
  assert.deepEqual(page.patches().at(-1), { accountDefault: { claude: 'codex:work', codex: 'codex:work' } });
  assert.equal(button.textContent, 'Work');
  assert.match(button.title, /^Claude Code: the login already on this machine\nCodex: Work\n/);
});

test('adding an account with no project open leaves it created and names the login command', async () => {
  let list = accountsAnswer();
  const page = await dashboard({
    answers: {
      accounts_list: () => list,
      accounts_add: (args) => {
        list = accountsAnswer({ codex: [['codex:work', args.name]] });
        return { id: 'codex:work', name: args.name, cli: 'codex', dir: '/data/accounts/codex/work', loginCommand: 'codex login', envVar: 'CODEX_HOME' };
      },
    },
  });
  const button = page.byId('accountBtn');
  page.accounts.showAccountMenu(button, {});
  pick(openSub(page, menus(page)[0], 'Codex', -1), 'Add an account…');
  assert.equal(page.byId('prompt').hidden, false);
  assert.equal(page.byId('promptInput').placeholder, 'Work');
  assert.match(page.byId('promptHint').textContent, /credentials folder.*codex login/);
  answerPrompt(page, '   ');
  await drain();
  assert.deepEqual(page.calls('accounts_add'), [], 'a blank name does nothing');

  page.accounts.showAccountMenu(button, {});
  pick(openSub(page, menus(page)[0], 'Codex', -1), 'Add an account…');
  answerPrompt(page, ' Work ');
  await drain();
  assert.deepEqual(page.calls('accounts_add').map((call) => call.args), [{ cli: 'codex', name: 'Work' }]);
  assert.equal(page.calls('term_create').length, 0);
  const [menu] = menus(page);
  assert.equal(menu.children[0].textContent,
    'Work was created, but there is no project open to run codex login in. Open a terminal anywhere and run it there.');
  assert.equal(menu.children[0].classList.contains('account-failure'), true);
  assert.equal(button.hidden, false, 'the list was read again');
});

test('adding an account opens a login terminal where a new one would go, typed but not run; a refusal shows in the menu', async () => {
  const page = await dashboard({
    settings: oneTile(),
    answers: {
      accounts_add: (args) => {
        if (args.name === 'Taken') throw 'there is already a Claude Code account called "Taken"';
        return { id: 'claude:personal', name: args.name, cli: 'claude', dir: '/d', loginCommand: 'claude', envVar: 'CLAUDE_CONFIG_DIR' };
      },
    },
  });
  const [tile] = page.tiles();
  tile.querySelector('.account-chip').click();
  pick(menus(page)[0], 'Add a Claude Code account…');
  assert.equal(page.byId('promptInput').placeholder, 'Personal');
  answerPrompt(page, 'Taken');
  await drain();
  assert.equal(menus(page)[0].children[0].textContent, 'there is already a Claude Code account called "Taken"');
  assert.equal(menuLines(menus(page)[0])[1], '# This terminal', 'the menu comes back for the same tile');

  pick(menus(page)[0], 'Add a Claude Code account…');
  answerPrompt(page, 'Personal');
  await drain();
  const opened = page.calls('term_create').at(-1).args;
  assert.deepEqual([opened.projectPath, opened.account], ['/w/app', 'claude:personal']);
  const login = page.tiles().at(-1);
  assert.equal(login.querySelector('.tile-name').textContent, 'Log in · Personal');
  page.emit('term:data', { id: 't2', data: '$ ' });
  for (let i = 0; i < patience(100) && !page.calls('term_input').length; i++) await new Promise((resolve) => setTimeout(resolve, 10));
  assert.deepEqual(page.calls('term_input').map((call) => call.args), [{ id: 't2', data: 'claude' }], 'no Enter after it');
});

test('removing asks first; cancelling changes nothing, agreeing removes and reads the list again', async () => {
  let list = accountsAnswer({ claude: [['claude:work', 'Work']] });
  const page = await dashboard({
    settings: { accountDefault: { claude: 'claude:work' }, projectAccounts: { '/w/app': { claude: 'claude:work' }, '/w/api': { claude: 'claude:work', codex: 'default' } } },
    answers: {
      accounts_list: () => list,
      accounts_remove: (args) => {
        list = accountsAnswer();
        return { id: args.id, removed: true, directoryDeleted: args.deleteDir, dir: '/data/accounts/claude/work' };
      },
    },
  });
  const button = page.byId('accountBtn');
  assert.equal(button.textContent, 'Work');
  const removeMenu = () => {
    page.accounts.showAccountMenu(button, {});
    return openSub(page, openSub(page, menus(page)[0], 'Claude Code', -1), 'Remove an account');
  };
  assert.deepEqual(menuLines(removeMenu()), ['# Forgetting one keeps its login on disk.', '—', '# Work', 'Remove from the list',
    'Remove and delete its login']);

  const before = page.allCalls.length;
  pick(removeMenu(), 'Remove from the list');
  let box = confirmBox(page);
  assert.equal(box.querySelector('.confirm-text').textContent,
    'Remove Work from the account list?\n\nThe login itself is kept, in /data/accounts/claude/work.');
  box.querySelector('.confirm-no').click();
  await drain();
  assert.equal(confirmBox(page), null);
  assert.deepEqual(page.allCalls.slice(before), [], 'nothing was sent');

  pick(removeMenu(), 'Remove and delete its login');
  box = confirmBox(page);
  assert.equal(box.querySelector('.confirm-text').textContent, 'Delete the Work login?\n\n/data/accounts/claude/work and everything in it goes, and you will have to log in again to use this account. The account is removed from the list too.');
  box.querySelector('.confirm-yes').click();
  await drain();
  assert.deepEqual(page.calls('accounts_remove').map((call) => call.args), [{ id: 'claude:work', deleteDir: true }]);
  assert.equal(button.hidden, true);
  const settings = page.module('dashboard/state.js').settings();
  assert.deepEqual(plain([settings.accountDefault, settings.projectAccounts]), [{}, { '/w/api': { codex: 'default' } }],
    'the page forgets the removed id as the host did');
});

test('with no tools in the list the menu says it could not read them', async () => {
  const page = await dashboard({ answers: { accounts_list: () => { throw 'Command accounts_list not found'; } } });
  page.accounts.showAccountMenu(page.byId('accountBtn'), { failure: '' });
  assert.deepEqual(menuLines(menus(page)[0]), ['# Accounts', '# Corvanta could not read the account list.']);
});

test('the chip lists only named accounts, with where each came from', () => {
  const clis = accountsAnswer().clis;
  const chips = A.tileAccountChips({ accounts: views(['claude', 'default', 'Default (Claude Code)', 'fallback'], ['codex', 'codex:w', 'W', 'project']) });
  assert.deepEqual(plain(chips.map((view) => view.id)), ['codex:w']);
  assert.equal(A.chipTitle(chips, clis), 'Codex: W  (the project\'s default)\nClick to change — the shell restarts on the new account.');
  assert.equal(A.chipSetOnTile(chips), false);
  assert.deepEqual(A.tileAccountChips({}), []);
});
