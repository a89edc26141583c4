// The Settings screen against a recording host: what each row shows for the stored settings, what
// a change writes, and the font-size stepper's field and held buttons.
import test from 'node:test';
import assert from 'node:assert/strict';
import { accountsAnswer, answerPrompt, dashboard, drain, fakeEvent, menuLines, menus } from './settings-page.mjs';
import { fakeDom, runPage } from '../page-host.mjs';

const groupTitles = (page) => page.byId('settingsList').querySelectorAll('.settings-group-title').map((node) => node.textContent);

const rowNamed = (page, label) => {
  const found = page.byId('settingsList').querySelectorAll('.settings-row')
    .find((node) => node.querySelector('.settings-label').textContent === label);
  if (!found) throw new Error(`no row ${label}`);
  return found;
};

const control = (page, label, selector) => rowNamed(page, label).querySelector(selector);

const openScreen = async (settings, answers) => {
  const page = await dashboard({ settings, answers });
  await page.screen.openSettings();
  await drain();
  return page;
};

test('the screen opens with its groups in order, the footer and the help lines; Escape with the prompt up keeps it', async () => {
  const page = await openScreen({});
  assert.equal(page.screen.isSettingsOpen(), true);
  assert.equal(page.byId('settings').hidden, false);
  assert.deepEqual(groupTitles(page), ['Terminal', 'New terminals', 'Quick open', 'Transparency', 'Projects', 'Browser tiles', 'Accounts'],
    'no Roblox group without the Studio plugin');
  assert.equal(page.byId('settingsWhere').textContent, '/data/corvanta-settings.json');
  assert.equal(page.byId('settingsBackend').textContent, 'PTY · bash');
  assert.equal(rowNamed(page, 'Font size').querySelector('.settings-help').textContent,
    'Ctrl+= and Ctrl+− do the same thing, Ctrl+0 returns to 13.');
  assert.equal(control(page, 'Default root', '.settings-path-text').textContent, '—');
  assert.equal(control(page, 'Startup command', 'input').placeholder, 'plain shell');
  assert.deepEqual(page.calls('shell_candidates').length, 1);

  control(page, 'Shell', 'select').value = '\u0000custom';
  control(page, 'Shell', 'select').dispatchEvent(fakeEvent('change'));
  assert.equal(page.byId('prompt').hidden, false);
  page.document.dispatchEvent(fakeEvent('keydown', { key: 'Escape' }));
  assert.equal(page.byId('prompt').hidden, true);
  assert.equal(page.byId('settings').hidden, false, 'only the prompt closed');
  page.document.dispatchEvent(fakeEvent('keydown', { key: 'Escape' }));
  assert.equal(page.screen.isSettingsOpen(), false);
  assert.deepEqual(page.log.error, []);
});

test('a hand-set shell is its own option and stays selected; choosing or typing one saves it', async () => {
  const page = await openScreen({ shell: '/opt/fish/bin/fish' });
  let select = control(page, 'Shell', 'select');
  assert.deepEqual(select.children.map((option) => option.textContent), ['Default  (bash)', 'bash', 'zsh', '/opt/fish/bin/fish', 'Custom…']);
  assert.equal(select.value, '/opt/fish/bin/fish');

  const backendAsks = page.calls('backend_info').length;
  select.value = 'zsh';
  select.dispatchEvent(fakeEvent('change'));
  await drain();
  assert.deepEqual(page.patches().at(-1), { shell: 'zsh' });
  assert.equal(page.byId('settingsNote').textContent, 'Saved');
  assert.equal(page.calls('backend_info').length, backendAsks + 1, 'the footer badge is read again');

  select = control(page, 'Shell', 'select');
  select.value = '';
  select.dispatchEvent(fakeEvent('change'));
  assert.deepEqual(page.patches().at(-1), { shell: null }, 'the default is stored as null');

  select = control(page, 'Shell', 'select');
  select.value = '\u0000custom';
  select.dispatchEvent(fakeEvent('change'));
  assert.equal(select.value, '', 'the choice goes back to what is stored');
  assert.deepEqual([page.byId('promptInput').placeholder, page.byId('promptNote').textContent], ['pwsh.exe', 'applies to new terminals']);
  answerPrompt(page, ' /usr/local/bin/nu ');
  await drain();
  assert.deepEqual(page.patches().at(-1), { shell: '/usr/local/bin/nu' });
  assert.equal(control(page, 'Shell', 'select').value, '/usr/local/bin/nu');
});

test('the font size field: a number in range applies as typed, an emptied field left alone restores the size', async () => {
  const page = await openScreen({ fontSize: 15 });
  const field = control(page, 'Font size', 'input');
  assert.equal(field.value, '15');
  const writes = () => page.patches().filter((patch) => 'fontSize' in patch);

  field.value = '';
  field.dispatchEvent(fakeEvent('input'));
  field.dispatchEvent(fakeEvent('change'));
  assert.equal(field.value, '15', 'back to the size in use, not the smallest');
  field.value = 'big';
  field.dispatchEvent(fakeEvent('input'));
  field.dispatchEvent(fakeEvent('blur'));
  assert.equal(field.value, '15');
  assert.deepEqual(writes(), []);

  field.value = '2';
  field.dispatchEvent(fakeEvent('input'));
  assert.deepEqual(writes(), [], 'on the way to 20');
  field.value = '20';
  field.dispatchEvent(fakeEvent('input'));
  assert.deepEqual(writes(), [{ fontSize: 20 }]);
  field.value = '40';
  field.dispatchEvent(fakeEvent('change'));
  assert.deepEqual(writes().at(-1), { fontSize: 28 });
  assert.equal(field.value, '28');
  assert.equal(control(page, 'Font size', '.stepper-plus').disabled, true);
});

test('an unknown search engine shows DuckDuckGo and writes nothing until changed; the other rows save', async () => {
  const page = await openScreen({ searchEngine: 'altavista', copyOnSelect: false, planMode: 'armed', startup: 'claude' });
  const engine = control(page, 'Search with', 'select');
  assert.equal(engine.value, 'duckduckgo');
  assert.deepEqual(engine.children.map((option) => [option.value, option.textContent]),
    [['duckduckgo', 'DuckDuckGo'], ['bing', 'Bing'], ['google', 'Google']]);
  assert.equal(rowNamed(page, 'Search with').querySelector('.settings-help').textContent,
    'What a browser tile searches when what you typed into it is not an address. DuckDuckGo is the default because a tile is a webview with no login and no cookies of its own, which is the request Google is most likely to answer with a consent page or a sign-in instead of results.');
  assert.equal(page.patches().some((patch) => 'searchEngine' in patch), false);
  engine.value = 'bing';
  engine.dispatchEvent(fakeEvent('change'));
  assert.deepEqual(page.patches().at(-1), { searchEngine: 'bing' });
  assert.equal(page.byId('settingsNote').textContent, 'Saved');

  const copy = control(page, 'Copy on select', 'input');
  assert.equal(copy.checked, false);
  assert.equal(control(page, 'Bell notifications', 'input').checked, true);
  assert.equal(control(page, 'Planned terminals', 'select').value, 'armed');
  const startup = control(page, 'Startup command', 'input');
  startup.value = '  codex  ';
  startup.dispatchEvent(fakeEvent('change'));
  assert.deepEqual(page.patches().at(-1), { startup: 'codex' });
  startup.dispatchEvent(fakeEvent('change'));
  assert.equal(page.patches().filter((patch) => 'startup' in patch).length, 1, 'an unchanged text saves nothing');
  control(page, 'Bell notifications', 'input').checked = false;
  control(page, 'Bell notifications', 'input').dispatchEvent(fakeEvent('change'));
  assert.deepEqual(page.patches().at(-1), { bellNotify: false });
  assert.equal(page.byId('bellBtn').getAttribute('aria-pressed'), 'false', 'the top bar\'s bell follows');
});

test('Browse… stores the chosen root; a cancelled choice stores nothing', async () => {
  let chosen = null;
  const page = await openScreen({ root: '/w' }, { root_choose: () => chosen });
  assert.equal(control(page, 'Default root', '.settings-path-text').textContent, '/w');
  control(page, 'Default root', 'button').click();
  await drain();
  assert.deepEqual(page.calls('root_choose').map((call) => call.args), [{ current: '/w' }]);
  assert.equal(page.patches().some((patch) => 'root' in patch), false);
  chosen = '/home/me/code';
  control(page, 'Default root', 'button').click();
  await drain();
  assert.deepEqual(page.patches().at(-1), { root: '/home/me/code' });
  assert.equal(control(page, 'Default root', '.settings-path-text').textContent, '/home/me/code');
});

test('the Roblox group shows only with the Studio plugin installed or failing', async () => {
  for (const [status, shown] of [
    [{ supported: false, installed: false }, false],
    [{ supported: true, installed: false, error: null }, false],
    [{ supported: true, installed: true }, true],
    [{ supported: true, installed: false, error: 'Studio plugins folder is read-only' }, true],
  ]) {
    const page = await openScreen({ rojoChord: 'Ctrl+Alt+R' },
      { studio_plugin_status: status, studio_sessions: [], studio_places: [], rojo_status: { running: false } });
    assert.equal(groupTitles(page).includes('Roblox'), shown, JSON.stringify(status));
    if (!shown) continue;
    assert.deepEqual(groupTitles(page).slice(-2), ['Roblox', 'Accounts']);
    const field = control(page, 'Rojo shortcut', 'input');
    assert.equal(field.placeholder, 'no shortcut — bring Studio forward instead');
    assert.equal(field.value, 'Ctrl+Alt+R');
    field.value = ' Ctrl+Shift+R ';
    field.dispatchEvent(fakeEvent('change'));
    await drain();
    assert.deepEqual(page.patches().at(-1), { rojoChord: 'Ctrl+Shift+R' });
    assert.equal(page.calls('rojo_status').length, 1, 'the Rojo status is read again');
  }
});

test('the accounts rows: a tool without named accounts says so; Add… asks for a name; a change redraws the rows', async () => {
  let list = accountsAnswer({ codex: [['codex:work', 'Work']] });
  const page = await openScreen({}, {
    accounts_list: () => list,
    accounts_add: (args) => {
      list = accountsAnswer({ claude: [['claude:personal', args.name]], codex: [['codex:work', 'Work']] });
      return { id: 'claude:personal', name: args.name, cli: 'claude', dir: '/d', loginCommand: 'claude', envVar: 'CLAUDE_CONFIG_DIR' };
    },
  });
  const claude = rowNamed(page, 'Claude Code');
  assert.equal(claude.querySelector('.settings-muted').textContent, 'Only the login already on this machine.');
  assert.equal(claude.querySelector('button').textContent, 'Add…');
  const work = rowNamed(page, 'Codex').querySelector('.settings-account');
  assert.deepEqual([work.textContent, work.title], ['Work', '/data/accounts/codex/work']);
  assert.match(page.byId('settingsList').textContent, /CLAUDE_CONFIG_DIR or CODEX_HOME/);

  claude.querySelector('button').click();
  assert.equal(page.byId('promptInput').placeholder, 'Personal');
  answerPrompt(page, 'Personal');
  await drain();
  assert.deepEqual(page.calls('accounts_add').map((call) => call.args), [{ cli: 'claude', name: 'Personal' }]);
  assert.equal(rowNamed(page, 'Claude Code').querySelector('.settings-account').textContent, 'Personal');
  assert.match(menuLines(menus(page)[0])[0], /^# Personal was created, but there is no project open to run claude in\./);
});

test('a held stepper button steps at once, again after 380 ms and then every 55 ms, until let go or at the end', async () => {
  const dom = fakeDom(['host']);
  const { module } = await runPage(['dashboard/settings-font.js'], { document: dom.document });
  const { fontStepper, HOLD_DELAY_MS, HOLD_REPEAT_MS } = module('dashboard/settings-font.js');
  assert.deepEqual([HOLD_DELAY_MS, HOLD_REPEAT_MS], [380, 55]);
  let now = 0;
  const pending = new Map();
  let next = 1;
  const timers = {
    setTimeout: (fn, ms) => { pending.set(next, { fn, at: now + ms }); return next++; },
    clearTimeout: (id) => pending.delete(id),
  };
  const advance = (ms) => {
    const end = now + ms;
    for (;;) {
      const due = [...pending.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      pending.delete(due[0]);
      now = due[1].at;
      due[1].fn();
    }
    now = end;
  };
  let size = 20;
  const applied = [];
  const stepper = fontStepper({ min: 8, max: 28, current: () => size, apply: (n) => { size = n; applied.push([now, n]); }, timers });
  dom.byId('host').append(stepper.node);
  const plus = stepper.node.querySelector('.stepper-plus');
  const minus = stepper.node.querySelector('.stepper-minus');

  plus.dispatchEvent(fakeEvent('pointerdown', { button: 0 }));
  advance(379);
  assert.deepEqual(applied, [[0, 21]]);
  advance(1 + 55 * 2);
  assert.deepEqual(applied, [[0, 21], [380, 22], [435, 23], [490, 24]]);
  dom.document.dispatchEvent(fakeEvent('pointerup'));
  advance(1000);
  assert.equal(size, 24, 'letting go anywhere stops it');

  plus.dispatchEvent(fakeEvent('pointerdown', { button: 0 }));
  advance(5000);
  assert.equal(size, 28, 'the repeat ends at the top');
  assert.equal(pending.size, 0);
  assert.equal(plus.disabled, true);

  minus.dispatchEvent(fakeEvent('pointerdown', { button: 0 }));
  advance(400);
  minus.dispatchEvent(fakeEvent('pointerleave'));
  advance(1000);
  assert.equal(size, 26, 'leaving the button stops it');
  minus.dispatchEvent(fakeEvent('pointerdown', { button: 0 }));
  stepper.stop();
  advance(1000);
  assert.equal(size, 25, 'a redraw stops it');
  minus.dispatchEvent(fakeEvent('click', { detail: 0 }));
  assert.equal(size, 24, 'a click from the keyboard steps once');
});
