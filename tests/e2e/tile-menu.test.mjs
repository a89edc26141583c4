// The tile header menu and the window settings in the real window, against the real host: a
// right-click on a terminal's header, the monitor picker over the monitors the host lists, and the
// Quick open and Transparency groups of the Settings screen, saving through the host.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { inPage, screenshot, tempDir } from './harness.mjs';

test('the header menu opens on a right-click, its picker lists the host\'s monitors, and Settings shows the window groups', async () => {
  const root = path.join(tempDir('corvanta-tile-menu-'), 'dev');
  const app = path.join(root, 'app');
  mkdirSync(app, { recursive: true });
  writeFileSync(path.join(app, 'package.json'), '{"name":"app"}\n');
  const settings = { root, workspaces: [{ id: 'ws1', name: 'Main', terminals: [{ path: app, title: 'build' }] }], activeWorkspace: 'ws1' };
  const { result, app: running, root: sandbox, appdata } = await inPage(`async (report) => {
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const wait = async (test, what) => {
      for (let i = 0; i < patience(300); i++) { if (await test()) return; await sleep(50); }
      throw new Error('timed out waiting for ' + what);
    };
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const lines = (menu) => [...menu.children].map((node) => node.classList.contains('ctx-sep') ? '—'
      : node.classList.contains('ctx-item') ? node.querySelector('.ctx-label').textContent : '# ' + node.textContent);
    const menus = () => [...document.querySelectorAll('body > .ctx-menu')];
    await wait(() => document.documentElement.dataset.ready === 'true', 'the page');
    await wait(() => document.querySelector('#gridHost .tile') && document.querySelector('#gridHost .tile').dataset.session, 'the terminal');
    const head = document.querySelector('#gridHost .tile .tile-head');
    const box = head.getBoundingClientRect();
    head.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 60, clientY: box.top + 10 }));
    await wait(() => menus().length === 1, 'the tile menu');
    const menu = menus()[0];
    const place = menu.getBoundingClientRect();
    const rows = lines(menu);
    const windowRow = [...menu.querySelectorAll('.ctx-item')].find((row) => row.querySelector('.ctx-label').textContent === 'Window');
    windowRow.dispatchEvent(new MouseEvent('mouseenter'));
    await wait(() => menus().length === 2, 'the Window flyout');
    const flyout = lines(menus()[1]);
    const home = [...menus()[1].querySelectorAll('.ctx-item')].find((row) => row.querySelector('.ctx-label').textContent.startsWith('Home monitor'));
    home.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    await wait(() => menus().length === 1 && menus()[0].classList.contains('studio-menu'), 'the picker');
    const picker = menus()[0];
    const pickerBox = picker.getBoundingClientRect();
    const monitors = await window.corvanta.displaysList();
    const pickerLines = lines(picker);
    await frame();
    const menuPart = { rows, flyout, pickerLines, monitors: monitors.length, menuAt: [Math.round(place.left - box.left), Math.round(place.top - box.top)],
      pickerAt: [Math.round(pickerBox.left - box.left), Math.round(pickerBox.top - box.bottom), Math.round(pickerBox.width)] };
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));

    const screen = await import(new URL('dashboard/settings-screen.js', document.baseURI).href);
    await screen.openSettings();
    const list = document.getElementById('settingsList');
    const group = (title) => [...list.querySelectorAll('.settings-group')].find((node) => node.querySelector('.settings-group-title').textContent === title);
    const labels = (node) => [...node.querySelectorAll('.settings-label')].map((label) => label.textContent);
    const slider = group('Transparency').querySelector('input[type=range]');
    const places = [...group('Quick open').querySelectorAll('select option')].map((option) => option.textContent);
    const fieldText = () => group('Quick open').querySelector('.set-hotkey-key').textContent;
    const before = fieldText();
    // A chord recorded in the field reaches the host, which registers it and answers its state.
    group('Quick open').querySelector('.set-hotkey-key').click();
    const press = (type, extra) => window.dispatchEvent(new KeyboardEvent(type, { bubbles: true, cancelable: true, ...extra }));
    press('keydown', { key: 'Control', code: 'ControlLeft', ctrlKey: true });
    press('keydown', { key: 'Alt', code: 'AltLeft', ctrlKey: true, altKey: true });
    const held = fieldText();
    press('keydown', { key: 'k', code: 'KeyK', ctrlKey: true, altKey: true });
    await wait(() => fieldText() === 'Ctrl+Alt+K' && !group('Quick open').querySelector('.recording'), 'the recorded chord');
    const quickState = await window.corvanta.quickOpenStatus();
    const level = group('Transparency').querySelector('input[type=range]');
    level.value = '40';
    level.dispatchEvent(new Event('input', { bubbles: true }));
    level.dispatchEvent(new Event('change', { bubbles: true }));
    await wait(async () => (await window.corvanta.opacityStatus()).level === 0.4, 'the new level');
    group('Quick open').scrollIntoView();
    await frame();
    report({ ...menuPart, quick: labels(group('Quick open')), fade: labels(group('Transparency')), places,
      slider: [slider.min, slider.max, slider.step], field: before, held,
      quickState: { hotkey: quickState.hotkey, saved: quickState.quickOpen.hotkey },
      note: document.getElementById('settingsNote').textContent });
  }`, { keep: true, settings });
  try {
    assert.equal(result.thrown, undefined, result.thrown);
    assert.deepEqual(result.rows, ['# build', 'Rename terminal…', 'Reset name to app', '—', 'Broadcast target', 'Target only this one', '—',
      'Clear screen', 'Restart shell', '—', 'Window', 'Project', 'Run this tile on another account…', '—', 'Close terminal']);
    assert.deepEqual(result.menuAt, [60, 10], 'at the mouse');
    assert.deepEqual(result.flyout.slice(-2), ['—', 'Home monitor…']);
    assert.equal(result.monitors, 1, 'Xvfb has one screen');
    assert.deepEqual(result.pickerLines, ['# Home monitor for this terminal', 'Only one display attached']);
    assert.deepEqual(result.pickerAt.slice(0, 2), [0, 4], 'under the header, at its left');
    assert.ok(result.pickerAt[2] >= 210, `at least 210 px wide, not ${result.pickerAt[2]}`);
    assert.deepEqual(result.quick, ['Shortcut', 'Where it opens', 'Press again to hide']);
    assert.deepEqual(result.fade, ['Shortcut', 'Faded windows', 'Fade this window']);
    assert.equal(result.places.slice(0, 2).join(' / '), 'Leave it where it is / The monitor the mouse is on');
    assert.equal(result.places.length, 3, 'the one monitor is offered too');
    assert.deepEqual(result.slider, ['20', '95', '5']);
    assert.equal(result.field, 'None');
    assert.equal(result.held, 'Ctrl+Alt+…');
    assert.deepEqual(result.quickState, { hotkey: 'Ctrl+Alt+K', saved: 'Ctrl+Alt+K' });
    assert.equal(result.note, 'Saved');
    const shots = process.env.CORVANTA_E2E_ARTIFACTS || sandbox;
    mkdirSync(shots, { recursive: true });
    assert.ok(screenshot(path.join(shots, 'tile-menu.png')));
    await running.stop();
    const saved = JSON.parse(readFileSync(path.join(appdata, 'corvanta-settings.json'), 'utf8'));
    assert.deepEqual([saved.quickOpen.hotkey, saved.opacity], ['Ctrl+Alt+K', 0.4]);
  } finally {
    await running.stop();
  }
});
