// The Customize screen against a recording host: what each tab draws from a state, and the patch
// each control sends.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fakeDom, fakeEvent, fakeHost, manualClock as clock, recordingConsole, runPage, settle } from '../page-host.mjs';
import { readPress } from '../../../web/dashboard/customize-recorder.js';

const plain = (value) => JSON.parse(JSON.stringify(value));

const COMMANDS = [
  { id: 'palette.open', default: 'Ctrl+Shift+P', label: 'Jump to a project' },
  { id: 'shortcuts.open', default: 'Ctrl+K', label: 'Keyboard shortcuts' },
  { id: 'terminal.plain', default: '', label: 'New plain shell' },
  { id: 'font.reset', default: 'Ctrl+0', label: 'Terminal text back to 13' },
];
const DEFAULT_KEYS = { 'font.reset': 'Ctrl+0', 'palette.open': 'Ctrl+Shift+P', 'shortcuts.open': 'Ctrl+K' };

const stateOf = (extra = {}) => ({
  dir: '/home/u/.config/Corvanta/customize', packs: [], themeId: null, theme: {}, terminal: {}, actions: [],
  keys: { ...DEFAULT_KEYS }, userKeys: {}, conflicts: [], commands: COMMANDS,
  places: ['sidebar', 'tile', 'palette'], panels: ['sidebar', 'topbar', 'pluginBar', 'activityChip'], ...extra,
});

const packOf = (id, extra = {}) => ({
  id, name: id[0].toUpperCase() + id.slice(1), version: '1.0.0', description: `The ${id} pack`, author: null,
  installed: true, dir: `/packs/${id}`, error: null, enabled: true, themed: false,
  has: { theme: false, actions: false, keys: false, layout: false }, actions: [], layout: null, ...extra,
});
const brokenOf = (id, error) => ({
  id, name: id, installed: true, dir: `/packs/${id}`, error, enabled: false, themed: false,
  has: { theme: false, actions: false, keys: false, layout: false }, actions: [],
});


// The window's own listeners, with capture, so a key press reaches them before the document.
function windowEvents() {
  const list = [];
  return {
    addEventListener: (type, listener, capture) => list.push({ type, listener, capture: Boolean(capture) }),
    removeEventListener: (type, listener, capture) => {
      const at = list.findIndex((item) => item.type === type && item.listener === listener && item.capture === Boolean(capture));
      if (at >= 0) list.splice(at, 1);
    },
    fire: (event, capture) => {
      for (const item of list.filter((entry) => entry.type === event.type && entry.capture === capture)) item.listener(event);
    },
  };
}

const IDS = ['customize', 'customizeNote', 'customizeFolderBtn', 'customizeReloadBtn', 'customizeTabs', 'customizeList',
  'customizeWhere'];

// `reply(name, args)` answers the commands the test cares about; the rest answer as the host does.
async function openScreen({ state = stateOf(), reply = () => undefined, host } = {}) {
  const page = { state, time: clock(), events: windowEvents() };
  const answer = (name, args) => {
    const own = reply(name, args, page);
    if (own !== undefined) return own;
    if (name === 'customize_state') return page.state;
    if (name === 'customize_reload') return { ...page.state, ok: true, error: null };
    if (name === 'customize_set') return { ...page.state, ok: true };
    return null;
  };
  const fake = fakeHost({ answer });
  const dom = fakeDom(IDS);
  dom.byId('customize').hidden = true;
  const list = dom.byId('customizeList');
  dom.byId('customize').replaceChildren(list);
  const log = recordingConsole();
  const globals = {
    CustomEvent: class { constructor(type) { this.type = type; } },
    setTimeout: page.time.setTimeout,
    clearTimeout: page.time.clearTimeout,
    addEventListener: page.events.addEventListener,
    removeEventListener: page.events.removeEventListener,
  };
  const { module } = await runPage(['shared/page-api.js', 'dashboard/overlays.js', 'dashboard/customize.js'],
    { host: fake.host, document: dom.document, console: log.console, globals });
  module('shared/page-api.js').installPageApi();
  module('dashboard/overlays.js').wireOverlays();
  const C = module('dashboard/customize.js').CorvantaCustomize;
  await C.start(host);
  Object.assign(page, fake, dom, { C, log: log.lines, list, overlay: dom.byId('customize'), note: dom.byId('customizeNote') });
  page.open = async (tab) => {
    C.open(tab);
    for (let i = 0; i < 5; i++) await settle();
  };
  page.sets = () => fake.calls.filter((call) => call.name === 'customize_set').map((call) => call.args.patch);
  page.buttons = (text) => list.querySelectorAll('button').filter((node) => node.textContent === text);
  page.click = async (node) => {
    node.click();
    for (let i = 0; i < 5; i++) await settle();
  };
  page.row = (command) => list.querySelectorAll('div').find((node) => node.dataset.command === command);
  // A key press as the browser delivers it: the window's capture listeners, then the document's.
  page.press = (init) => {
    const event = fakeEvent('keydown', { ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, code: '', ...init });
    page.events.fire(event, true);
    if (!event.stopped) dom.document.dispatchEvent(event);
    return event;
  };
  return page;
}

test('with no packs the Theme tab holds the shipped colours in use and says there are no themes', async () => {
  const page = await openScreen();
  await page.open();
  assert.equal(page.C.isOpen(), true);
  assert.equal(page.overlay.hidden, false);
  assert.deepEqual(page.calls.map((call) => call.name), ['customize_state', 'customize_reload'], 'opening reloads');
  const cards = page.list.querySelectorAll('div.cz-card');
  assert.equal(cards.length, 1);
  assert.match(cards[0].textContent, /^CorvantaIn useThe colours the app ships with\. Picking this is the reset\./);
  assert.equal(page.list.querySelectorAll('button').length, 0, 'nothing to pick');
  assert.match(page.list.textContent, /No themes yet\./);
  assert.equal(page.byId('customizeWhere').textContent, '/home/u/.config/Corvanta/customize');
  assert.deepEqual(page.byId('customizeTabs').children.map((node) => node.textContent), ['Theme', 'Actions', 'Keys'],
    'no Layout tab without a layout host');
  assert.equal(page.note.textContent, 'Reloaded');
  page.time.advance(2599);
  assert.equal(page.note.textContent, 'Reloaded');
  page.time.advance(1);
  assert.equal(page.note.textContent, '');
  assert.deepEqual(page.log.error, []);
});

test('theme cards: built-in chip, the one in use, Use and Reset send the theme, broken packs are listed', async () => {
  const state = stateOf({
    themeId: 'dusk',
    theme: { accent: '#ff00aa' },
    packs: [
      packOf('default', { installed: false, has: { theme: true, actions: false, keys: false, layout: false } }),
      packOf('dusk', { themed: true, has: { theme: true, actions: false, keys: false, layout: false } }),
      packOf('paper', { installed: false, version: '2', has: { theme: true, actions: false, keys: false, layout: false } }),
      packOf('tools', { has: { theme: false, actions: true, keys: false, layout: false } }),
      brokenOf('oops', 'theme must be an object'),
    ],
  });
  const page = await openScreen({ state });
  await page.open();
  const warning = page.list.children[0];
  assert.equal(warning.textContent, 'One customization did not loadoops — theme must be an object');
  const names = page.list.querySelectorAll('span.cz-card-name').map((node) => node.textContent);
  assert.deepEqual(names, ['Corvanta', 'Dusk', 'Paper'], 'the default pack is the shipped card; packs without a theme stay out');
  const [shipped, dusk, paper] = page.list.querySelectorAll('div.cz-card');
  assert.match(dusk.textContent, /^Duskv1\.0\.0In use/);
  assert.equal(dusk.querySelectorAll('span').some((node) => node.textContent === 'Built in'), false);
  const builtIn = paper.querySelectorAll('span').find((node) => node.textContent === 'Built in');
  assert.equal(builtIn.title, 'Ships inside Corvanta. A folder of the same name in your customize folder replaces it.');
  const swatches = (card) => card.querySelectorAll('span.cz-swatch').map((node) => node.style.background);
  assert.deepEqual(swatches(dusk), ['#0e1116', '#151a21', '#ff00aa', '#3fb950', '#d29922', '#f85149']);
  assert.deepEqual(swatches(paper).length, 6);

  await page.click(paper.querySelectorAll('button').find((node) => node.textContent === 'Use'));
  await page.click(shipped.querySelectorAll('button').find((node) => node.textContent === 'Reset'));
  assert.deepEqual(page.sets(), [{ theme: 'paper' }, { theme: null }]);

  page.state = stateOf({ packs: [...state.packs.slice(0, 4), brokenOf('oops', 'x'), brokenOf('worse', 'y')] });
  page.emit('customize:changed', page.state);
  assert.equal(page.list.children[0].textContent, '2 customizations did not loadoops — xworse — y');
});

test('a recorder sets, unbinds and resets a chord through the user\'s keys', async () => {
  const state = stateOf({ userKeys: { 'palette.open': 'Ctrl+J', 'terminal.plain': 'Ctrl+Alt+T' },
    keys: { ...DEFAULT_KEYS, 'palette.open': 'Ctrl+J', 'terminal.plain': 'Ctrl+Alt+T' } });
  const page = await openScreen({ state });
  await page.open('keys');
  const recorder = (command) => page.row(command).querySelector('button');
  assert.deepEqual(['palette.open', 'shortcuts.open', 'terminal.plain'].map((command) => page.row(command).textContent),
    ['Jump to a projectCtrl+JReset', 'Keyboard shortcutsCtrl+Kdefault', 'New plain shellCtrl+Alt+TReset']);
  assert.equal(page.row('palette.open').querySelectorAll('button')[1].title, 'Back to Ctrl+Shift+P');
  assert.equal(page.row('terminal.plain').querySelectorAll('button')[1].title, 'Back to no shortcut');

  // Its own default is no binding of the user's.
  await page.click(recorder('palette.open'));
  assert.equal(recorder('palette.open').textContent, 'Press a shortcut…');
  const pressed = page.press({ key: 'P', code: 'KeyP', ctrlKey: true, shiftKey: true });
  assert.equal(pressed.defaultPrevented && pressed.stopped, true, 'the page never sees a recorded key');
  for (let i = 0; i < 5; i++) await settle();
  assert.deepEqual(page.sets().at(-1), { keys: { 'terminal.plain': 'Ctrl+Alt+T' } });

  // Backspace unbinds: the empty chord is stored, and the row then offers the way back.
  page.state = stateOf({ userKeys: { 'font.reset': '' }, keys: { 'palette.open': 'Ctrl+Shift+P', 'shortcuts.open': 'Ctrl+K' } });
  page.emit('customize:changed', page.state);
  await page.click(recorder('shortcuts.open'));
  page.press({ key: 'Backspace', code: 'Backspace' });
  for (let i = 0; i < 5; i++) await settle();
  assert.deepEqual(page.sets().at(-1), { keys: { 'font.reset': '', 'shortcuts.open': '' } });
  const reset = page.row('font.reset').querySelectorAll('button')[1];
  assert.equal(page.row('font.reset').textContent, 'Terminal text back to 13NoneReset');
  assert.equal(reset.title, 'Back to Ctrl+0');
  await page.click(reset);
  assert.deepEqual(page.sets().at(-1), { keys: {} });

  await page.click(page.buttons('Reset every key')[0]);
  assert.deepEqual(page.sets().at(-1), { keys: {} });
  assert.equal(page.C.isOpen(), true);
});

test('Shift with a letter records nothing and keeps recording; Escape and a lost focus stop without a change', async () => {
  const page = await openScreen();
  await page.open('keys');
  const recorder = () => page.row('terminal.plain').querySelector('button');
  await page.click(recorder());
  const shifted = page.press({ key: 'A', code: 'KeyA', shiftKey: true });
  assert.equal(shifted.defaultPrevented, true);
  assert.equal(recorder().textContent, 'Shift+…');
  page.press({ key: 'Control', code: 'ControlLeft', ctrlKey: true });
  assert.equal(recorder().textContent, 'Ctrl+…');
  page.press({ key: 'g', code: 'KeyG', ctrlKey: true, altKey: true });
  for (let i = 0; i < 5; i++) await settle();
  assert.deepEqual(page.sets(), [{ keys: { 'terminal.plain': 'Ctrl+Alt+G' } }]);

  // Escape belongs to the recorder while it records: the screen stays open.
  await page.click(recorder());
  page.press({ key: 'Escape', code: 'Escape' });
  assert.equal(page.C.isOpen(), true);
  assert.equal(recorder().textContent, 'None');
  await page.click(recorder());
  recorder().dispatchEvent(fakeEvent('blur'));
  assert.equal(recorder().textContent, 'None');
  const free = page.press({ key: 'k', code: 'KeyK', ctrlKey: true });
  assert.equal(free.defaultPrevented, false, 'keys reach the page again once recording stops');
  for (let i = 0; i < 5; i++) await settle();
  assert.equal(page.sets().length, 1);
});

test('a shared chord is named with both commands and the first by identifier wins; actions get rows', async () => {
  const deploy = { id: 'tools:deploy', label: 'Deploy', command: 'make deploy', where: ['tile', 'sidebar'], pack: 'tools', packName: 'Tools' };
  const state = stateOf({
    keys: { ...DEFAULT_KEYS, 'palette.open': 'Ctrl+K', 'action:tools:deploy': 'Alt+D' },
    userKeys: { 'palette.open': 'Ctrl+K', 'action:tools:deploy': 'Alt+D' },
    conflicts: [{ accel: 'Ctrl+K', commands: ['palette.open', 'shortcuts.open'] }],
    actions: [deploy],
  });
  const page = await openScreen({ state });
  await page.open('keys');
  assert.equal(page.list.children[0].textContent,
    'Two things want the same keyCtrl+K — Jump to a project, Keyboard shortcuts. Jump to a project is what happens.');
  assert.equal(page.C.commandFor('Ctrl+K'), 'palette.open');
  const rows = page.list.querySelectorAll('div.cz-row').map((node) => node.dataset.command);
  assert.deepEqual(rows, [...COMMANDS.map((command) => command.id), 'action:tools:deploy'], 'an action offered twice is one row');
  assert.equal(page.row('action:tools:deploy').textContent, 'DeployAlt+DReset');
});

test('switching one pack off sends every pack\'s switch; Run closes the screen and runs the action', async () => {
  const run = [];
  const deploy = { id: 'tools:deploy', label: 'Deploy', command: 'make deploy', where: ['sidebar', 'palette'],
    project: '/w/site', submit: false, pack: 'tools', packName: 'Tools' };
  const state = stateOf({
    keys: { ...DEFAULT_KEYS, 'action:tools:deploy': 'Alt+D' },
    actions: [deploy],
    packs: [
      packOf('keysonly', { enabled: false, has: { theme: false, actions: false, keys: true, layout: false } }),
      packOf('paper', { has: { theme: true, actions: false, keys: false, layout: false } }),
      packOf('tools', { has: { theme: false, actions: true, keys: false, layout: false }, actions: [deploy] }),
      brokenOf('oops', 'bad'),
    ],
  });
  const host = { run: (action) => run.push(action.id), projectName: (path) => `project ${path}` };
  const page = await openScreen({ state, host });
  await page.open('actions');
  const cards = page.list.querySelectorAll('div.cz-card');
  assert.deepEqual(cards.map((card) => card.querySelector('span').textContent), ['Keysonly', 'Tools']);
  assert.equal(page.list.querySelectorAll('div.cz-row').length, 1);
  const line = cards[1].querySelector('div.cz-row');
  assert.equal(line.classList.contains('cz-off'), false);
  assert.deepEqual(line.querySelectorAll('span.cz-chip').map((node) => node.textContent),
    ['sidebar', 'palette', 'project /w/site', 'types only', 'Alt+D']);

  const box = cards[1].querySelector('input');
  box.checked = false;
  box.dispatchEvent(fakeEvent('change'));
  for (let i = 0; i < 5; i++) await settle();
  assert.deepEqual(page.sets(), [{ enabled: { keysonly: false, paper: true, tools: false, oops: false } }]);

  await page.click(page.buttons('Run')[0]);
  assert.equal(page.C.isOpen(), false);
  assert.deepEqual(run, ['tools:deploy']);

  page.state = stateOf({ packs: [packOf('paper', { has: { theme: true, actions: false, keys: false, layout: false } })] });
  page.emit('customize:changed', page.state);
  await page.open('actions');
  assert.match(page.list.textContent, /^No custom actions yet\.$/);
});

test('a refused save keeps the state held and shows why in red; a good one is taken', async () => {
  const replies = [
    () => { throw 'Command customize_set not found'; },
    () => ({ ok: false, error: 'that is not a set of preferences' }),
    (page) => ({ ...page.state, themeId: 'paper', ok: true }),
  ];
  const page = await openScreen({
    reply: (name, args, page) => (name === 'customize_set' ? replies.shift()(page) : undefined),
  });
  await page.open('keys');
  const held = page.C.state();
  const changes = [];
  page.C.onChange((state) => changes.push(state.themeId));
  for (const expected of ['Command customize_set not found', 'that is not a set of preferences']) {
    await page.click(page.buttons('Reset every key')[0]);
    assert.equal(page.C.state(), held);
    assert.deepEqual(plain(page.C.keymap()), DEFAULT_KEYS);
    assert.equal(page.note.textContent, expected);
    assert.equal(page.note.classList.contains('cz-bad'), true);
  }
  assert.deepEqual(changes, []);
  await page.click(page.buttons('Reset every key')[0]);
  assert.equal(page.C.state().themeId, 'paper');
  assert.deepEqual(changes, ['paper']);
  assert.equal(page.note.textContent, 'Saved');
  assert.equal(page.note.classList.contains('cz-bad'), false);
});

test('reload and open folder: a reload error shows in red, the folder opens after the reload', async () => {
  let reloads = 0;
  const page = await openScreen({
    reply: (name, args, page) => {
      if (name === 'customize_reload') {
        reloads += 1;
        if (reloads === 1) throw 'Command customize_reload not found';
        return { ...page.state, dir: '/new/customize', ok: false, error: 'could not watch that folder: gone' };
      }
      return undefined;
    },
  });
  await page.open();
  assert.equal(page.note.textContent, 'Command customize_reload not found');
  assert.equal(page.C.state().dir, '/home/u/.config/Corvanta/customize');
  await page.click(page.byId('customizeFolderBtn'));
  const names = page.calls.map((call) => call.name);
  assert.deepEqual(names.slice(-2), ['customize_reload', 'open_folder']);
  assert.deepEqual(page.calls.at(-1).args, { path: '/new/customize' });
  assert.equal(page.note.textContent, 'could not watch that folder: gone');
  assert.equal(page.note.classList.contains('cz-bad'), true);
  assert.equal(page.byId('customizeWhere').textContent, '/new/customize');
});

test('Escape, a press outside and toggle close the screen, and it opens again on the tab asked for', async () => {
  const page = await openScreen({ host: { layout: layoutHost().layout } });
  await page.open('keys');
  const active = () => page.byId('customizeTabs').children.find((node) => node.classList.contains('active')).dataset.tab;
  assert.equal(active(), 'keys');
  page.press({ key: 'Escape', code: 'Escape' });
  assert.equal(page.C.isOpen(), false);
  assert.equal(page.overlay.hidden, true);
  await page.open('elsewhere');
  assert.equal(active(), 'keys', 'a tab that is none of the four keeps the last');
  page.list.dispatchEvent(fakeEvent('mousedown'));
  assert.equal(page.C.isOpen(), true, 'a press inside the panel keeps it');
  await page.click(page.row('shortcuts.open').querySelector('button'));
  page.overlay.dispatchEvent(fakeEvent('mousedown', { target: page.overlay }));
  assert.equal(page.C.isOpen(), false);
  assert.equal(page.press({ key: 'k', code: 'KeyK', ctrlKey: true }).defaultPrevented, false,
    'a recorder does not outlive the screen');
  page.C.toggle('layout');
  assert.equal(page.C.isOpen(), true);
  assert.equal(active(), 'layout');
  page.C.toggle();
  assert.equal(page.C.isOpen(), false);
});

// A stand-in for the dashboard's layout host that records every call.
function layoutHost({ columns, tileHeight, panels = {}, presets = [], launch = '', saves = [] } = {}) {
  const calls = [];
  const now = { columns, tileHeight, panels };
  const layout = {
    read: () => ({ ...now }),
    setColumns: (n) => { calls.push(['setColumns', n]); now.columns = n; },
    setTileHeight: (n) => { calls.push(['setTileHeight', n]); now.tileHeight = n; },
    setPanel: (name, shown) => { calls.push(['setPanel', name, shown]); now.panels = { ...now.panels, [name]: shown }; },
    presets: () => presets,
    savePreset: () => { calls.push(['savePreset']); return saves.shift() || null; },
    applyPreset: (id) => calls.push(['applyPreset', id]),
    deletePreset: (id) => { calls.push(['deletePreset', id]); presets = presets.filter((preset) => preset.id !== id); },
    launchPreset: () => launch,
    setLaunchPreset: (id) => { calls.push(['setLaunchPreset', id]); launch = id; },
    applyPack: (given) => calls.push(['applyPack', given]),
  };
  return { calls, layout };
}

test('the Layout tab steps the grid, switches panels and keeps the presets through the layout host', async () => {
  const presets = [
    { id: 'p1', name: 'Morning', columns: 1, tileHeight: 300, panels: {}, projects: ['/a', '/b'] },
    { id: 'p2', name: 'Review', columns: 3, tileHeight: 400, panels: {}, projects: ['/c'] },
  ];
  const host = layoutHost({ panels: { pluginBar: false }, presets, launch: 'gone', saves: [{ id: 'p3', name: 'Evening' }] });
  const pack = packOf('grid', { layout: { columns: 3 }, has: { theme: false, actions: false, keys: false, layout: true } });
  const page = await openScreen({ host: { layout: host.layout }, state: stateOf({ packs: [pack] }) });
  await page.open('layout');
  const stepper = (title) => page.list.querySelectorAll('div.cz-row').find((row) => row.children[0].textContent === title);
  const parts = (title) => {
    const [, minus, field, plus] = stepper(title).children;
    return { minus, field, plus };
  };
  assert.deepEqual([parts('Columns').field.value, parts('Tile height').field.value], ['2', '340'], 'unset shows the defaults');
  await page.click(parts('Columns').minus);
  assert.equal(parts('Columns').minus.disabled, true, 'no step below one column');
  for (const [typed, stored] of [['3.6', 4], ['abc', null], ['', null], ['9', null]]) {
    const { field } = parts('Columns');
    field.value = typed;
    field.dispatchEvent(fakeEvent('change'));
    await settle();
    if (stored === null) assert.equal(parts('Columns').field.value, '4', `${JSON.stringify(typed)} keeps the last value`);
    else assert.equal(parts('Columns').field.value, String(stored));
  }
  assert.equal(parts('Columns').plus.disabled, true);
  await page.click(parts('Tile height').plus);
  const heightField = parts('Tile height').field;
  heightField.value = '5000';
  heightField.dispatchEvent(fakeEvent('change'));
  await settle();
  assert.deepEqual(host.calls.splice(0), [['setColumns', 1], ['setColumns', 4], ['setTileHeight', 350], ['setTileHeight', 760]]);

  const boxes = page.list.querySelectorAll('input').filter((node) => node.type === 'checkbox');
  assert.deepEqual(boxes.map((node) => [node.dataset.panel, node.checked]),
    [['sidebar', true], ['topbar', true], ['pluginBar', false], ['activityChip', true]]);
  boxes[1].checked = false;
  boxes[1].dispatchEvent(fakeEvent('change'));
  await settle();
  assert.deepEqual(host.calls.splice(0), [['setPanel', 'topbar', false]]);

  assert.match(page.list.textContent, /Morning1 col · 2 projectsApplyDelete/);
  assert.match(page.list.textContent, /Review3 cols · 1 projectApplyDelete/);
  const choice = page.list.querySelector('select');
  assert.equal(choice.value, '', 'a launch preset that is gone is not shown');
  assert.deepEqual(choice.children.map((node) => node.textContent), ['Nothing — start where you left off', 'Morning', 'Review']);
  choice.value = 'p2';
  choice.dispatchEvent(fakeEvent('change'));
  await settle();
  assert.equal(page.list.querySelector('select').value, 'p2');

  await page.click(page.buttons('Save this workspace')[0]);
  assert.equal(page.note.textContent, 'Saved “Evening”');
  await page.click(page.buttons('Save this workspace')[0]);
  assert.equal(page.note.textContent, 'There is nothing open to save');
  assert.equal(page.note.classList.contains('cz-bad'), true);
  await page.click(page.buttons('Delete')[1]);
  assert.doesNotMatch(page.list.textContent, /Review/);
  await page.click(page.buttons('Apply layout')[0]);
  assert.equal(page.note.textContent, 'Applied');
  await page.click(page.buttons('Apply')[0]);
  assert.equal(page.C.isOpen(), false);
  assert.deepEqual(host.calls, [['setLaunchPreset', 'p2'], ['savePreset'], ['savePreset'], ['deletePreset', 'p2'],
    ['applyPack', { columns: 3 }], ['applyPreset', 'p1']]);
});

test('the recorder reads a press as the page reads chords', () => {
  const press = (key, code, mods = {}) => readPress({ key, code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });
  const cases = [
    [press('Escape', 'Escape'), { done: true, chord: null }],
    [press('Escape', 'Escape', { ctrlKey: true }), { done: true, chord: null }],
    [press('Delete', 'Delete'), { done: true, chord: '' }],
    [press('Backspace', 'Backspace', { shiftKey: true }), { done: false, text: 'Shift+…' }],
    [press('Backspace', 'Backspace', { ctrlKey: true }), { done: true, chord: 'Ctrl+Backspace' }],
    [press('a', 'KeyA'), { done: false, text: 'Press a shortcut…' }],
    [press('Shift', 'ShiftLeft', { shiftKey: true, ctrlKey: true, metaKey: true }), { done: false, text: 'Ctrl+Shift+Super+…' }],
    [press('K', 'KeyK', { shiftKey: true, ctrlKey: true }), { done: true, chord: 'Ctrl+Shift+K' }],
    [press('¡', 'Digit1', { altKey: true }), { done: true, chord: 'Alt+1' }],
    [press('=', 'Equal', { ctrlKey: true }), { done: true, chord: 'Ctrl+=' }],
    [press('F5', 'F5', { altKey: true }), { done: true, chord: 'Alt+F5' }],
  ];
  for (const [got, expected] of cases) assert.deepEqual(got, expected);
});
