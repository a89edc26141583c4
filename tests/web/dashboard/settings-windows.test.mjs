// The Settings screen's Quick open and Transparency groups against a recording host that keeps the
// two shortcuts' state the way the host does: the recorder, the monitor drop-down, the slider, and
// what the note line says after each save.
import test from 'node:test';
import assert from 'node:assert/strict';
import { dashboard, drain, fakeEvent, monitor } from './settings-page.mjs';

const TWO = [monitor('B', 'DELL', 1920, 0), monitor('A', '', 0, 0, { primary: true })];
const PALETTE_IDS = ['palette', 'paletteInput', 'paletteList', 'paletteKeysHint'];
const KEYMAP = { dir: '/data/customize', packs: [], themeId: null, theme: {}, terminal: {}, actions: [], userKeys: {}, conflicts: [],
  commands: [], keys: { 'palette.open': 'Ctrl+Shift+P' } };

const takenText = (hotkey) => `${hotkey} is already taken by another program.`;

// The host's state of both shortcuts; a chord in `taken` is kept but not registered, and the
// commands in `refuse` reject.
const openScreen = async ({ quick = {}, opacity = {}, monitors = TWO, refuse = [], taken = [] } = {}) => {
  const host = {
    quick: { hotkey: '', registered: false, error: '', quickOpen: { hotkey: '', place: 'stay', display: null, toggle: true, ...quick } },
    opacity: { level: 0.75, faded: false, hotkey: '', registered: false, error: '', min: 0.2, max: 1, ...opacity },
    preview: {},
  };
  host.quick.hotkey = host.quick.quickOpen.hotkey;
  const registered = (state) => ({ ...state, registered: Boolean(state.hotkey) && !taken.includes(state.hotkey),
    error: taken.includes(state.hotkey) ? takenText(state.hotkey) : state.error });
  const page = await dashboard({
    ids: PALETTE_IDS,
    inputs: ['paletteInput'],
    answers: {
      customize_state: KEYMAP,
      displays_list: () => monitors,
      quickopen_status: () => host.quick,
      opacity_status: () => host.opacity,
      quickopen_preview: () => host.preview,
      quickopen_set: ({ patch }) => {
        if (refuse.includes('quickopen_set')) throw 'no';
        const quickOpen = { ...host.quick.quickOpen, ...patch };
        host.quick = registered({ ...host.quick, hotkey: quickOpen.hotkey, error: '', quickOpen });
        return host.quick;
      },
      opacity_set: ({ patch }) => {
        if (refuse.includes('opacity_set')) throw 'no';
        host.opacity = 'hotkey' in patch ? registered({ ...host.opacity, ...patch, error: '' }) : { ...host.opacity, ...patch };
        return host.opacity;
      },
    },
  });
  page.byId('palette').hidden = true;
  page.host = host;
  await page.screen.openSettings();
  await drain();
  page.group = (title) => page.byId('settingsList').querySelectorAll('.settings-group')
    .find((node) => node.querySelector('.settings-group-title').textContent === title);
  page.row = (title, label) => page.group(title).querySelectorAll('.settings-row')
    .find((node) => node.querySelector('.settings-label').textContent === label);
  page.field = (title) => page.row(title, 'Shortcut').querySelector('.set-hotkey-key');
  page.clear = (title) => page.row(title, 'Shortcut').querySelector('.chip');
  // As a browser delivers a key: the window's capturing listeners first, then the document's.
  page.key = (type, key, mods = {}) => {
    const code = /^[A-Z]$/.test(key) ? `Key${key}` : key;
    const event = fakeEvent(type, { key, code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });
    for (const entry of page.window.listeners.filter((candidate) => candidate.type === type)) {
      entry.listener(event);
      if (event.stopped) return event;
    }
    page.document.dispatchEvent(event);
    return event;
  };
  page.note = () => [page.byId('settingsNote').textContent, page.byId('settingsNote').classList.contains('bad')];
  page.setCalls = (name) => page.calls(name).map((call) => call.args.patch);
  return page;
};

test('the recorder takes a chord ahead of the page\'s own keys, shows held modifiers, clears and cancels', async () => {
  const page = await openScreen({ quick: { hotkey: 'Ctrl+Alt+Q' } });
  const field = () => page.field('Quick open');
  assert.equal(field().textContent, 'Ctrl+Alt+Q');
  assert.equal(page.clear('Quick open').disabled, false);

  field().click();
  assert.deepEqual([field().textContent, field().classList.contains('recording'), page.clear('Quick open').disabled],
    ['Press a shortcut…', true, true]);
  page.key('keydown', 'Control', { ctrlKey: true, code: 'ControlLeft' });
  assert.equal(field().textContent, 'Ctrl+…');
  page.key('keydown', 'Alt', { ctrlKey: true, altKey: true, code: 'AltLeft' });
  assert.equal(field().textContent, 'Ctrl+Alt+…');
  page.key('keyup', 'Alt', { ctrlKey: true, code: 'AltLeft' });
  assert.equal(field().textContent, 'Ctrl+…');
  const chord = page.key('keydown', 'P', { ctrlKey: true, shiftKey: true });
  await drain();
  assert.equal(chord.defaultPrevented, true);
  assert.deepEqual(page.setCalls('quickopen_set'), [{ hotkey: 'Ctrl+Shift+P' }]);
  assert.equal(page.byId('palette').hidden, true, 'the palette never saw the chord');
  assert.deepEqual([field().textContent, field().classList.contains('recording')], ['Ctrl+Shift+P', false]);
  assert.deepEqual(page.note(), ['Saved', false]);

  page.key('keydown', 'P', { ctrlKey: true, shiftKey: true });
  await drain();
  assert.equal(page.byId('palette').hidden, false, 'once recording stopped the chord is the palette\'s again');
  page.byId('palette').hidden = true;

  field().click();
  page.key('keydown', 'Backspace', { shiftKey: true });
  await drain();
  field().click();
  page.key('keydown', 'Backspace');
  await drain();
  assert.deepEqual(page.setCalls('quickopen_set').slice(1), [{ hotkey: 'Shift+Backspace' }, { hotkey: '' }]);
  assert.deepEqual([field().textContent, field().classList.contains('unset'), page.clear('Quick open').disabled], ['None', true, true]);

  field().click();
  page.key('keydown', 'Escape');
  await drain();
  assert.equal(page.screen.isSettingsOpen(), true, 'Escape cancels the recording, not the screen');
  field().click();
  field().click();
  field().click();
  field().dispatchEvent(fakeEvent('blur'));
  page.key('keydown', 'K', { ctrlKey: true, altKey: true });
  await drain();
  assert.equal(page.calls('quickopen_set').length, 3, 'cancelled, clicked off and blurred: nothing saved');
  assert.equal(field().textContent, 'None');

  page.host.quick.quickOpen.hotkey = 'Ctrl+Alt+Q';
  page.host.quick.hotkey = 'Ctrl+Alt+Q';
  await page.screen.openSettings();
  await drain();
  page.clear('Quick open').click();
  await drain();
  assert.deepEqual(page.setCalls('quickopen_set').at(-1), { hotkey: '' });
});

test('a recording survives the screen being redrawn under it', async () => {
  const page = await openScreen();
  page.field('Transparency').click();
  page.key('keydown', 'Control', { ctrlKey: true, code: 'ControlLeft' });
  page.emit('opacity:changed', { ...page.host.opacity, level: 0.5 });
  assert.equal(page.row('Transparency', 'Faded windows').querySelector('.set-opacity-value').textContent, '50%', 'redrawn');
  assert.equal(page.field('Transparency').textContent, 'Ctrl+…');
  page.key('keydown', 'F', { ctrlKey: true, altKey: true });
  await drain();
  assert.deepEqual(page.setCalls('opacity_set'), [{ hotkey: 'Ctrl+Alt+F' }]);
  assert.equal(page.field('Transparency').textContent, 'Ctrl+Alt+F');
});

test('a shortcut the host could not register is shown under its field and on the note line; a failed save says so', async () => {
  const page = await openScreen({ taken: ['Ctrl+Alt+Space'] });
  page.field('Quick open').click();
  page.key('keydown', ' ', { ctrlKey: true, altKey: true, code: 'Space' });
  await drain();
  assert.deepEqual(page.setCalls('quickopen_set'), [{ hotkey: 'Ctrl+Alt+Space' }]);
  assert.deepEqual(page.note(), [takenText('Ctrl+Alt+Space'), true]);
  assert.equal(page.field('Quick open').textContent, 'Ctrl+Alt+Space', 'the host keeps the chord');
  assert.equal(page.group('Quick open').querySelector('.set-hotkey-bad').textContent, takenText('Ctrl+Alt+Space'));

  const failing = await openScreen({ quick: { hotkey: 'Ctrl+Alt+Q' }, refuse: ['quickopen_set', 'opacity_set'] });
  const hide = failing.row('Quick open', 'Press again to hide').querySelector('input');
  hide.checked = false;
  hide.dispatchEvent(fakeEvent('change'));
  await drain();
  assert.deepEqual(failing.note(), ['Could not save that shortcut.', true]);
  assert.equal(failing.group('Quick open').querySelector('.set-hotkey-bad'), null, 'no chord, no line of its own');
  assert.equal(failing.row('Quick open', 'Press again to hide').querySelector('input').checked, true, 'what was not saved is not shown');
  failing.field('Quick open').click();
  failing.key('keydown', 'J', { ctrlKey: true, altKey: true });
  await drain();
  assert.equal(failing.field('Quick open').textContent, 'Ctrl+Alt+Q');
  const fade = failing.row('Transparency', 'Fade this window').querySelector('input');
  fade.checked = true;
  fade.dispatchEvent(fakeEvent('change'));
  await drain();
  assert.deepEqual(failing.note(), ['Could not save that.', true]);
});

test('where quick open puts the window: the monitors by name, an unplugged one shown as staying, and Show me', async () => {
  const page = await openScreen({ quick: { place: 'display', display: { id: 'unplugged', x: 5120, y: 0 } } });
  let select = page.row('Quick open', 'Where it opens').querySelector('select');
  assert.deepEqual(select.children.map((option) => [option.value, option.textContent]), [
    ['stay', 'Leave it where it is'], ['cursor', 'The monitor the mouse is on'], ['d:A', 'Left'], ['d:B', 'DELL (Right)']]);
  assert.equal(select.value, 'stay');
  const show = () => page.row('Quick open', 'Where it opens').querySelector('.chip');
  assert.equal(show().textContent, 'Show me', 'the saved place is still a monitor');
  assert.equal(show().title, 'Move the window there now');
  page.host.preview = { ok: false, error: 'That monitor is not attached.' };
  show().click();
  await drain();
  assert.deepEqual(page.note(), ['That monitor is not attached.', true]);
  assert.deepEqual(page.setCalls('quickopen_set'), [], 'the saved place stays until the user chooses');

  select.value = 'd:B';
  select.dispatchEvent(fakeEvent('change'));
  await drain();
  assert.deepEqual(page.setCalls('quickopen_set'), [{ place: 'display', display: { id: 'B', x: 1920, y: 0 } }]);
  assert.equal(page.row('Quick open', 'Where it opens').querySelector('select').value, 'd:B');

  // The same screen under a new id after a reboot is found by its origin.
  page.host.quick.quickOpen.display = { id: 'before-reboot', x: 1920, y: 0 };
  await page.screen.openSettings();
  await drain();
  assert.equal(page.row('Quick open', 'Where it opens').querySelector('select').value, 'd:B');

  select = page.row('Quick open', 'Where it opens').querySelector('select');
  select.value = 'stay';
  select.dispatchEvent(fakeEvent('change'));
  await drain();
  assert.deepEqual(page.setCalls('quickopen_set').at(-1), { place: 'stay' });
  assert.equal(show(), null, 'no Show me where the window stays');

  const box = page.row('Quick open', 'Press again to hide').querySelector('input');
  assert.equal(box.checked, true);
  box.checked = false;
  box.dispatchEvent(fakeEvent('change'));
  await drain();
  assert.deepEqual(page.setCalls('quickopen_set').at(-1), { toggle: false });
});

test('the slider writes only when let go, in steps of 0.05 up to 0.95, and a stale error stays off the note line', async () => {
  const stale = 'Ctrl+Alt+F is already taken by another program.';
  const page = await openScreen({ opacity: { level: 0.6, hotkey: 'Ctrl+Alt+F', error: stale, min: 0.25 }, taken: ['Ctrl+Alt+G'] });
  const slider = () => page.row('Transparency', 'Faded windows').querySelector('input');
  const readout = () => page.row('Transparency', 'Faded windows').querySelector('.set-opacity-value').textContent;
  assert.deepEqual([slider().type, slider().min, slider().max, slider().step, slider().value, readout()],
    ['range', '25', '95', '5', '60', '60%']);
  assert.match(page.row('Transparency', 'Faded windows').querySelector('.settings-help').textContent, /^How solid a faded window is\. The floor is 25% on purpose/);
  assert.equal(page.group('Transparency').querySelector('.set-hotkey-bad').textContent, stale);

  slider().value = '35';
  slider().dispatchEvent(fakeEvent('input'));
  slider().value = '40';
  slider().dispatchEvent(fakeEvent('input'));
  assert.equal(readout(), '40%');
  assert.equal(page.calls('opacity_set').length, 0, 'moving writes nothing');
  slider().dispatchEvent(fakeEvent('change'));
  await drain();
  slider().value = '100';
  slider().dispatchEvent(fakeEvent('change'));
  await drain();
  assert.deepEqual(page.setCalls('opacity_set'), [{ level: 0.4 }, { level: 0.95 }]);
  assert.deepEqual(page.note(), ['Saved', false], 'the shortcut\'s old error is not the slider\'s outcome');
  assert.equal(page.group('Transparency').querySelector('.set-hotkey-bad').textContent, stale);

  const fade = page.row('Transparency', 'Fade this window').querySelector('input');
  assert.equal(fade.checked, false);
  fade.checked = true;
  fade.dispatchEvent(fakeEvent('change'));
  await drain();
  assert.deepEqual(page.setCalls('opacity_set').at(-1), { faded: true });
  assert.equal(page.row('Transparency', 'Fade this window').querySelector('input').checked, true);

  page.field('Transparency').click();
  page.key('keydown', 'G', { ctrlKey: true, altKey: true });
  await drain();
  assert.deepEqual(page.note(), [takenText('Ctrl+Alt+G'), true], 'a shortcut save reports the host\'s error');
});
