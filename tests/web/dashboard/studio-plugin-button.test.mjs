// The sidebar's Studio plugin button: its state from the status and the live sessions, its label,
// when it shows at all, the menu's notes and items, and what an install reports back.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  pluginDone, pluginLabel, pluginMenuModel, pluginMenuPlace, pluginState, studioWired,
} from '../../../web/dashboard/studio-plugin-button.js';
import { drain, editSession, studioPage } from '../bridge/studio-page.mjs';
import { fakeEvent, menuLines, menus, pick } from './settings-page.mjs';

const BUILD = '0.7.4+1a2b3c4d';
const OLD = '0.7.4+99999999';
const status = (extra = {}) => ({
  supported: true, dir: '/studio/Plugins', file: '/studio/Plugins/Corvanta.rbxmx', build: BUILD, name: 'Corvanta', dirExists: true,
  installed: true, installedBuild: BUILD, current: true, ...extra,
});
const OFF = status({ installed: false, current: false, installedBuild: null });
const STALE = status({ current: false, installedBuild: OLD });
const live = (id, place, build = BUILD, extra = {}) => editSession(id, place, { build, ...extra });

test('the state is decided in order, and the label counts the live sessions', () => {
  const one = [live('s1', 'Car Steal')];
  const two = [live('s1', 'Car Steal'), live('s2', 'Heist', OLD)];
  const cases = [
    [undefined, one, 'off', 'Install the Studio plugin'],
    [{ error: 'could not read /studio/Plugins/Corvanta.rbxmx: Permission denied', installed: false }, one, 'bad', 'Studio plugins folder unreadable'],
    [OFF, one, 'off', 'Install the Studio plugin'],
    [status({ current: false }), two, 'stale', '2 Studios connected · update ready'],
    [STALE, one, 'stale', 'Studio connected · update ready'],
    [STALE, [], 'stale', 'Studio plugin out of date'],
    [status(), two, 'restart', '2 Studios connected · restart to update'],
    [status(), [live('s1', 'Car Steal', '')], 'on', 'Studio connected'],
    [status({ build: '' }), two, 'on', '2 Studios connected'],
    [status(), one, 'on', 'Studio connected'],
    [status(), [], 'cold', 'Studio plugin installed'],
  ];
  for (const [given, sessions, state, label] of cases) {
    assert.equal(pluginState(given, sessions), state, `${JSON.stringify(given)} ${sessions.length}`);
    assert.equal(pluginLabel(state, sessions), label, state);
  }
});

test('the button shows only where Studio is wired up: installed, or a folder that could not be read', () => {
  const cases = [
    [undefined, false], [OFF, false], [status(), true], [status({ supported: false }), false],
    [{ error: 'could not read it' }, true], [status({ supported: false, installed: false, error: 'Roblox Studio does not run on this platform.' }), false],
  ];
  for (const [given, shown] of cases) assert.equal(studioWired(given), shown, JSON.stringify(given));
});

test('the menu\'s notes follow the state, and a notice of its own leaves out what it makes redundant', () => {
  const notes = (given, sessions, notice) => pluginMenuModel(given, sessions, notice).notes.map((note) => note.text);
  const car = [live('s1', 'Car Steal', OLD, { run: 'play' }), live('s2', '', BUILD)];
  assert.deepEqual(notes(status(), car), [
    'Car Steal — Playing', 'a place with no name — Edit',
    'The file on disk is the current one, and nothing here needs writing. The Studios open now are still running the copy they loaded at startup and will keep working — restarting Studio is what picks the new one up.',
  ]);
  assert.deepEqual(notes(STALE, car.slice(0, 1)), ['Car Steal — Playing',
    'The Studio open now is still running the copy it loaded at startup and will keep working. The file on disk has since changed — rewriting it and restarting Studio picks the change up.']);
  assert.deepEqual(notes(OFF, [], { text: 'Installed.', bad: false }), ['Installed.',
    'Writes a plugin into your Roblox plugins folder, with the key it needs to talk to this Corvanta.']);
  assert.deepEqual(notes(status({ installed: false, current: false, dirExists: false }), []), [
    'Writes a plugin into your Roblox plugins folder, with the key it needs to talk to this Corvanta.',
    'Studio reads this folder only as it starts, so any Studio already open needs restarting afterwards.',
    'The plugins folder does not exist yet — installing creates it.',
  ]);
  assert.deepEqual(notes(status(), [], { text: 'Plugin updated.', bad: false }), ['Plugin updated.'], 'the waiting note is the notice\'s to replace');
  const items = [[OFF, 'Install for Roblox Studio', 'installed'], [STALE, 'Update the installed plugin', 'updated'], [status(), 'Reinstall', 'updated'],
    [{ error: 'x' }, 'Reinstall', 'updated']];
  for (const [given, label, done] of items) assert.deepEqual(pluginMenuModel(given, [], null).install, { label, done });
});

test('done texts say whether a running Studio still has the old copy', () => {
  const cases = [
    ['installed', 0, 'Installed. Studio reads its plugins folder as it starts, so the next place you open has it.'],
    ['updated', 1, 'Plugin updated. The Studio open now is still running the copy it loaded at startup — restart Studio to pick this up.'],
    ['updated', 3, 'Plugin updated. The Studios open now are still running the copy they loaded at startup — restart Studio to pick this up.'],
    ['removed', 0, 'Removed from your plugins folder.'],
    ['removed', 2, 'Removed. Studio keeps running the copy it already loaded, and will go on working until it is closed.'],
  ];
  for (const [kind, count, text] of cases) assert.equal(pluginDone(kind, count), text, `${kind} ${count}`);
});

test('the menu is placed at least 260 pixels wide above the button, and below it when there is no room', () => {
  const button = { left: 1300, top: 600, bottom: 622 };
  assert.deepEqual(pluginMenuPlace(button, 200, 150, 1400, 900), { left: 1136, top: 446 }, 'kept inside as if 260 wide');
  assert.deepEqual(pluginMenuPlace({ left: 10, top: 40, bottom: 62 }, 300, 150, 1400, 900), { left: 10, top: 66 });
  assert.deepEqual(pluginMenuPlace({ left: 10, top: 40, bottom: 62 }, 300, 880, 1400, 900), { left: 10, top: 16 });
});

// The whole page with the footer button, the host answering the plugin commands from `host`.
const buttonPage = async ({ plugin, sessions = [], install } = {}) => {
  const disk = { plugin };
  const page = await studioPage({
    ids: ['pluginBtn', 'pluginLabel'],
    host: { sessions },
    answers: {
      studio_plugin_status: () => {
        if (disk.plugin instanceof Error) throw disk.plugin.message;
        return disk.plugin;
      },
      studio_plugin_install: () => install(),
      open_folder: () => null,
    },
  });
  page.disk = disk;
  page.button = page.byId('pluginBtn');
  page.label = () => page.byId('pluginLabel').textContent;
  page.click = async () => {
    page.button.dispatchEvent(fakeEvent('click'));
    await drain();
    return menus(page).at(-1);
  };
  await drain();
  return page;
};

test('sessions coming and going repaint the button without reading the status again', async () => {
  const page = await buttonPage({ plugin: status(), sessions: [live('s1', 'Car Steal'), live('s2', 'Heist', OLD)] });
  assert.equal(page.button.hidden, false);
  assert.equal(page.label(), '2 Studios connected · restart to update');
  assert.deepEqual([...page.button.classList].filter((name) => name !== 'foot-btn'), ['restart']);
  assert.equal(page.button.title, 'The plugin file is up to date. Studio is still running the copy it loaded at startup — restart it to pick the new one up.');
  assert.ok(page.button.querySelector('svg'), 'the Studio icon leads the label');
  const reads = page.calls('studio_plugin_status').length;

  page.emit('studio:sessions', [live('s1', 'Car Steal')]);
  await drain();
  assert.equal(page.label(), 'Studio connected');
  assert.ok(page.button.classList.contains('on') && !page.button.classList.contains('restart'));
  page.emit('studio:sessions', []);
  await drain();
  assert.equal(page.label(), 'Studio plugin installed');
  assert.equal(page.calls('studio_plugin_status').length, reads);

  page.disk.plugin = status({ supported: false });
  await page.click();
  assert.equal(page.button.hidden, true, 'supported false hides it whatever else it says');
});

test('a status that cannot be read shows bad, with the reason in the menu as text', async () => {
  const reason = '<img src=x onerror=alert(1)> could not list the folder';
  const page = await buttonPage({ plugin: new Error(reason) });
  assert.equal(page.button.hidden, false);
  assert.equal(page.label(), 'Studio plugins folder unreadable');
  assert.ok(page.button.classList.contains('bad'));
  const menu = await page.click();
  assert.deepEqual(menuLines(menu), ['# Roblox Studio plugin', `# ${reason}`, '—', 'Reinstall', 'Manage in the Marketplace…']);
  assert.ok(menu.children[1].classList.contains('bad'));
  assert.equal(menu.children[1].children.length, 0, 'set as text, never as markup');
});

test('a failed install reopens the menu with the error alone above the folder and the items; a good one says what follows', async () => {
  const replies = [
    { ok: false, error: 'could not write /studio/Plugins/Corvanta.rbxmx: Permission denied', status: STALE },
    { ok: true, status: status() },
  ];
  const page = await buttonPage({ plugin: STALE, sessions: [live('s1', 'Car Steal', OLD)], install: () => replies.shift() });
  assert.equal(page.label(), 'Studio connected · update ready');
  const menu = await page.click();
  assert.deepEqual(menuLines(menu), ['# Roblox Studio plugin', '# Car Steal — Edit',
    '# The Studio open now is still running the copy it loaded at startup and will keep working. The file on disk has since changed — rewriting it and restarting Studio picks the change up.',
    '# /studio/Plugins', '—', 'Update the installed plugin', 'Open the plugins folder', 'Manage in the Marketplace…']);

  pick(menu, 'Update the installed plugin');
  assert.ok(page.button.classList.contains('busy'), 'busy while the command runs');
  await drain();
  const failed = menus(page).at(-1);
  assert.deepEqual(menuLines(failed), ['# Roblox Studio plugin', '# could not write /studio/Plugins/Corvanta.rbxmx: Permission denied',
    '# /studio/Plugins', '—', 'Update the installed plugin', 'Open the plugins folder', 'Manage in the Marketplace…']);
  assert.ok(failed.children[1].classList.contains('bad'));
  assert.equal(menus(page).length, 1, 'the old menu closed first');
  assert.ok(!page.button.classList.contains('busy'));

  pick(failed, 'Update the installed plugin');
  await drain();
  const done = menus(page).at(-1);
  assert.deepEqual(menuLines(done).slice(0, 3), ['# Roblox Studio plugin',
    '# Plugin updated. The Studio open now is still running the copy it loaded at startup — restart Studio to pick this up.', '# Car Steal — Edit']);
  assert.equal(page.label(), 'Studio connected · restart to update', 'the reply\'s status is taken');

  pick(done, 'Open the plugins folder');
  await drain();
  assert.deepEqual(page.calls('open_folder').map((call) => call.args), [{ path: '/studio/Plugins' }]);
});
