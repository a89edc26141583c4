// The Settings screen and the account menu in the real window, against the real host: the shells
// it finds, an account added through the menu with its login terminal, and the screen showing it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { inPage, tempDir, screenshot } from './harness.mjs';

test('an account added from the menu opens its login terminal and shows in Settings', async () => {
  const root = path.join(tempDir('corvanta-settings-'), 'dev');
  const app = path.join(root, 'app');
  mkdirSync(app, { recursive: true });
  writeFileSync(path.join(app, 'package.json'), '{"name":"app"}\n');
  const settings = {
    root,
    searchEngine: 'altavista',
    workspaces: [{ id: 'ws1', name: 'Main', terminals: [{ path: app }] }],
    activeWorkspace: 'ws1',
  };
  const { result, app: running, appdata, root: sandbox } = await inPage(`async (report) => {
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const wait = async (test, what) => {
      for (let i = 0; i < patience(300); i++) { if (test()) return; await sleep(50); }
      throw new Error('timed out waiting for ' + what);
    };
    await wait(() => document.documentElement.dataset.ready === 'true', 'the page');
    const accounts = await import(new URL('dashboard/accounts.js', document.baseURI).href);
    const screen = await import(new URL('dashboard/settings-screen.js', document.baseURI).href);
    const tiles = () => [...document.querySelectorAll('#gridHost .tile')];
    await wait(() => tiles().length === 1 && tiles()[0].dataset.session, 'the saved terminal');
    const buttonBefore = document.getElementById('accountBtn').hidden;

    accounts.showAccountMenu(document.getElementById('accountBtn'), {});
    const rows = [...document.querySelectorAll('.ctx-menu .ctx-item')];
    const codex = rows.filter((row) => row.querySelector('.ctx-label').textContent === 'Codex').pop();
    codex.dispatchEvent(new MouseEvent('mouseenter'));
    const sub = [...document.querySelectorAll('.ctx-menu')].pop();
    const add = [...sub.querySelectorAll('.ctx-item')].find((row) => row.textContent === 'Add an account…');
    add.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    const input = document.getElementById('promptInput');
    const placeholder = input.placeholder;
    input.value = 'Work';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    await wait(() => tiles().length === 2 && tiles()[1].dataset.session, 'the login terminal');
    const login = tiles()[1];
    await wait(() => !login.querySelector('.account-chip').hidden, 'the login terminal\\'s chip');
    const chip = login.querySelector('.account-chip');

    await screen.openSettings();
    const list = document.getElementById('settingsList');
    const groups = [...list.querySelectorAll('.settings-group-title')].map((node) => node.textContent);
    const rowNamed = (label) => [...list.querySelectorAll('.settings-row')]
      .find((node) => node.querySelector('.settings-label').textContent === label);
    const shells = [...rowNamed('Shell').querySelectorAll('option')].map((option) => option.textContent);
    // The screenshot that follows shows the accounts at the foot of the screen, painted.
    const panel = document.querySelector('#settings .overlay-panel');
    panel.scrollTop = panel.scrollHeight;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const listed = (await window.corvanta.accountsList()).clis.find((cli) => cli.cli === 'codex').accounts;
    report({
      listed,
      buttonBefore,
      placeholder,
      buttonAfter: [document.getElementById('accountBtn').hidden, document.getElementById('accountBtn').textContent],
      loginName: login.querySelector('.tile-name').textContent,
      chip: [chip.textContent, chip.title, chip.classList.contains('own')],
      groups,
      shells,
      engine: rowNamed('Search with').querySelector('select').value,
      codexRow: [...rowNamed('Codex').querySelectorAll('.settings-account')].map((node) => [node.textContent, node.title]),
      claudeRow: rowNamed('Claude Code').textContent,
      footer: [document.getElementById('settingsWhere').textContent, document.getElementById('settingsBackend').textContent],
    });
  }`, { keep: true, settings });
  try {
    assert.equal(result.thrown, undefined);
    assert.equal(result.buttonBefore, true, 'no account button before there is a named account');
    assert.equal(result.placeholder, 'Work');
    assert.deepEqual(result.buttonAfter, [false, 'Default account']);
    assert.equal(result.loginName, 'Log in · Work');
    const work = result.listed.find((account) => account.name === 'Work');
    const folder = work.dir;
    assert.equal(path.dirname(folder), path.join(appdata, 'accounts', 'codex'));
    assert.ok(existsSync(folder), 'the host made the account\'s folder');
    assert.deepEqual(result.chip, ['Work', 'Codex: Work  (set on this terminal)\nClick to change — the shell restarts on the new account.', true]);
    assert.deepEqual(result.groups, ['Terminal', 'New terminals', 'Quick open', 'Transparency', 'Projects', 'Browser tiles', 'Accounts']);
    assert.match(result.shells[0], /^Default {2}\(\S+\)$/);
    assert.ok(result.shells.includes('bash'), result.shells.join(', '));
    assert.equal(result.shells.at(-1), 'Custom…');
    assert.equal(result.engine, 'duckduckgo');
    assert.deepEqual(result.codexRow, [['Work', folder]]);
    assert.match(result.claudeRow, /Only the login already on this machine\.Add…/);
    assert.equal(result.footer[0], path.join(appdata, 'corvanta-settings.json'));
    assert.match(result.footer[1], /^PTY · \S+$/);
    const shots = process.env.CORVANTA_E2E_ARTIFACTS || sandbox;
    mkdirSync(shots, { recursive: true });
    assert.ok(screenshot(path.join(shots, 'settings.png')));
    await running.stop();
    const saved = JSON.parse(readFileSync(path.join(appdata, 'corvanta-settings.json'), 'utf8'));
    assert.equal(saved.searchEngine, 'altavista', 'showing DuckDuckGo wrote nothing');
    assert.deepEqual(saved.accounts.map((account) => [account.id, account.name]), [[work.id, 'Work']]);
  } finally {
    await running.stop();
  }
});
