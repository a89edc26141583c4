// The Studio chip, the Rojo chip and the Studio menu on a terminal tile, in the whole dashboard
// against a host that plays Studio's and Rojo's parts.
import test from 'node:test';
import assert from 'node:assert/strict';
import { CAR_STEAL, drain, editSession, rojoServer, studioPage, studioWindow } from '../bridge/studio-page.mjs';
import { fakeEvent, menuLines, menus, pick } from './settings-page.mjs';

const CAR = studioWindow(7, 'Car Steal - Roblox Studio', 'Car Steal');
const HEIST = studioWindow(9, 'Heist - Roblox Studio', 'Heist');
const KNOWN = { name: 'Car Steal', placeId: 5, universeId: 0, seen: 1 };

// The chip as the user reads it.
const chipOf = (node) => ({
  shown: !node.hidden,
  classes: [...node.classList].filter((name) => name !== 'tile-studio' && name !== 'tile-rojo').sort(),
  text: node.children.filter((child) => child.tagName === 'SPAN').map((child) => child.textContent),
  title: node.title,
});
const studioChip = (tile) => chipOf(tile.studioEl);
const rojoChip = (tile) => chipOf(tile.rojoEl);
const lastMenu = (page) => menus(page).at(-1) || null;
const click = async (node, extra = {}) => {
  node.dispatchEvent(fakeEvent('click', extra));
  await drain();
};
const rightClick = async (node) => {
  node.dispatchEvent(fakeEvent('contextmenu'));
  await drain();
};
const showWindows = async (page, windows) => {
  page.host.windows = windows;
  await page.pollWindows();
};

test('the Studio chip shows the window its tile is matched or linked to, and nothing when there is nothing to say', async () => {
  const heistProject = { ...CAR_STEAL, name: 'heist', path: '/w/heist', placeName: '' };
  const page = await studioPage({
    projects: [CAR_STEAL, heistProject, { name: 'app', path: '/w/app', hasGit: false, type: 'node' }],
    settings: { studioLinks: { '/w/heist': '[TS] Heist' } },
  });
  const car = await page.open('/w/car-steal');
  const app = await page.open('/w/app');
  const heist = await page.open('/w/heist');
  const heistToo = await page.open('/w/heist');
  assert.equal(studioChip(car).shown, false, 'no window and no link: no chip');
  assert.equal(studioChip(heist).shown, true, 'a link with no window is a cold chip');

  await showWindows(page, [CAR, HEIST]);
  assert.deepEqual(studioChip(car), {
    shown: true, classes: ['live'], text: ['Car Steal'],
    title: 'Roblox Studio · Car Steal\nMatched to this project automatically\n\nClick to bring it to the front\nRight-click for options',
  });
  assert.equal(studioChip(app).shown, false, 'a project that is not Roblox, with no link');
  assert.deepEqual(studioChip(heist).text, ['Heist'], 'the tag is left out of the comparison');
  assert.ok(studioChip(heist).classes.includes('live'));

  // The tag on the window's side instead.
  await showWindows(page, [studioWindow(7, '[TS] Car Steal - Roblox Studio', '[TS] Car Steal'), HEIST]);
  page.module('dashboard/studio-chip.js').setStudioLink(car, 'Car Steal');
  assert.deepEqual(studioChip(car).text, ['[TS] Car Steal']);
  assert.equal(page.patches().some((patch) => 'studioLinks' in patch), false, 'a tile\'s own link is saved with the workspace');

  // The empty link is this tile's "no": the other tile of the project keeps the default.
  page.module('dashboard/studio-chip.js').setStudioLink(heist, '');
  assert.deepEqual(studioChip(heist), {
    shown: true, classes: ['unlinked'], text: ['Studio'],
    title: '2 Studio windows open\n\nClick to link one to this terminal',
  });
  assert.deepEqual(studioChip(heistToo).text, ['Heist']);

  // Two windows for one name are the user's to choose between.
  page.module('dashboard/studio-chip.js').setStudioLink(car, null);
  await showWindows(page, [CAR, studioWindow(8, 'Car Steal - Roblox Studio', 'Car Steal')]);
  assert.deepEqual(studioChip(car).classes, ['unlinked']);
  assert.match(studioChip(car).title, /^2 Studio windows open\n/);
  await showWindows(page, []);
  assert.equal(studioChip(car).shown, false);
});

test('during a playtest the chip keeps the edit session and shows its run; the test\'s server and clients do not make it ambiguous', async () => {
  const page = await studioPage();
  const tile = await page.open('/w/car-steal');
  await showWindows(page, [CAR]);
  page.emit('studio:sessions', [
    editSession('edit-1', 'Car Steal', { run: 'play' }),
    { id: 'server-1', place: 'Car Steal', peer: 'server', role: 'server', run: 'play' },
    { id: 'client-1', place: 'Car Steal', peer: 'client', role: 'client-1', run: 'play' },
  ]);
  const chip = studioChip(tile);
  assert.deepEqual([chip.classes, chip.text], [['live', 'running'], ['Car Steal', 'Playing']]);
  assert.match(chip.title, /\nPlugin connected · Playing\n/);

  page.emit('studio:sessions', [editSession('edit-1', 'Car Steal'), editSession('edit-2', '[TS] Car Steal')]);
  assert.deepEqual(studioChip(tile).classes, ['live'], 'two edit sessions of a place: no session');
  assert.doesNotMatch(studioChip(tile).title, /Plugin connected/);
});

test('a cold known place opens from the chip, says "Opening…" until its window comes, and says so when none came in time', async () => {
  let opened = 0;
  const page = await studioPage({
    datedByClock: true,
    settings: { studioLinks: { '/w/car-steal': 'Car Steal' } },
    host: { places: [KNOWN] },
    answers: { studio_open: ({ place }) => { opened += 1; return { ok: true, place, placeId: 5 }; } },
  });
  const tile = await page.open('/w/car-steal');
  assert.deepEqual(studioChip(tile), {
    shown: true, classes: ['can-open', 'cold'], text: ['Car Steal'],
    title: 'Roblox Studio · Car Steal\nNot running right now\n\nClick to open it in Studio\nRight-click for options',
  });

  await click(tile.studioEl);
  assert.deepEqual(page.calls('studio_open').map((call) => call.args.place), ['Car Steal']);
  assert.deepEqual([studioChip(tile).classes, studioChip(tile).text], [['cold', 'opening'], ['Car Steal', 'Opening…']]);

  // A second click is impatience: the menu, not a second launch.
  await click(tile.studioEl);
  assert.equal(opened, 1);
  const lines = menuLines(lastMenu(page));
  assert.deepEqual(lines.slice(0, 4), [
    '# Roblox Studio for car-steal',
    '# Opening Car Steal. Studio does not report progress while a place loads, so this clears when its window appears.',
    'Stop waiting [leaves Studio alone — it may still open]',
    'Forget how to open it [stop offering, until Studio connects again]',
  ]);

  // The launch poll looks every 1.5 s; after 150 s without a window the launch is given up.
  page.clock.advance(149000);
  page.timers.tick(1500);
  await drain();
  assert.ok(studioChip(tile).classes.includes('opening'), 'still within its time');
  page.clock.advance(1001);
  page.timers.tick(1500);
  await drain();
  assert.deepEqual(studioChip(tile).classes, ['can-open', 'cold']);
  assert.match(studioChip(tile).title, /\nAsked to open, but no window appeared — Studio may still be loading, or the place may have moved\n/);
  const polls = page.calls('studio_list').length;
  page.timers.tick(1500);
  await drain();
  assert.equal(page.calls('studio_list').length, polls, 'the launch poll stopped with the launch');

  await showWindows(page, [CAR]);
  assert.deepEqual(studioChip(tile).classes, ['live']);
  assert.equal(tile.studioOpenFailed, null, 'the window that came clears the failure');
});

test('a launch the system refuses ends at once and says why in the menu', async () => {
  const page = await studioPage({
    settings: { studioLinks: { '/w/car-steal': 'Car Steal' } },
    host: { places: [KNOWN] },
    answers: { studio_open: () => ({ ok: false, error: 'no program is registered for roblox-studio' }) },
  });
  const tile = await page.open('/w/car-steal');
  await click(tile.studioEl);
  assert.deepEqual(studioChip(tile).classes, ['can-open', 'cold']);
  const menu = lastMenu(page);
  assert.ok(menuLines(menu).includes('# no program is registered for roblox-studio'), JSON.stringify(menuLines(menu)));
  assert.ok(menu.children.some((node) => node.classList.contains('bad')), 'shown as a failure');
});

test('run controls go to the tile\'s edit session; a no-op is reported in the menu', async () => {
  const page = await studioPage({ host: { windows: [CAR] } });
  const tile = await page.open('/w/car-steal');
  page.emit('studio:sessions', [editSession('edit-1', 'Car Steal', { run: 'play', caps: {} })]);
  const sent = [];
  page.host.command = (payload) => {
    sent.push(JSON.parse(JSON.stringify(payload)));
    return payload.args.mode === 'play' ? { ok: true, value: { after: 'play', noop: true } } : { ok: true, value: { after: 'edit' } };
  };
  const { studioControl } = page.module('dashboard/studio-chip.js');
  await studioControl(tile, tile.studioEl, 'play');
  await drain();
  assert.deepEqual(sent, [{ session: 'edit-1', name: 'control', args: { mode: 'play' } }]);
  assert.ok(menuLines(lastMenu(page)).includes('# Studio was already playing.'));

  // With a test running the menu offers to end it; the answer's state is the chip's at once.
  await rightClick(tile.studioEl);
  const menu = lastMenu(page);
  assert.deepEqual(menuLines(menu).filter((line) => /^(# Plugin|Stop|Pause|Play|Run)/.test(line)),
    ['# Plugin · Playing', 'Stop [end the test]', 'Pause']);
  pick(menu, 'Stop');
  await drain();
  assert.deepEqual(sent.at(-1), { session: 'edit-1', name: 'control', args: { mode: 'stop' } });
  assert.deepEqual(studioChip(tile).classes, ['live']);

  // In the edit place: a capability the session reports as absent is not offered.
  page.emit('studio:sessions', [editSession('edit-1', 'Car Steal', { caps: { playModeFn: 'nil' } })]);
  await rightClick(tile.studioEl);
  assert.deepEqual(menuLines(lastMenu(page)).filter((line) => /^(Play|Run)/.test(line)),
    ['Run [simulate in the edit place]', 'Play with 2 clients [multi-client test]']);
  pick(lastMenu(page), 'Play with 2 clients');
  await drain();
  assert.deepEqual(sent.at(-1).args, { mode: 'multiplayer', players: 2 });

  page.host.command = () => { throw 'the link is down'; };
  await studioControl(tile, tile.studioEl, 'run');
  await drain();
  assert.ok(menuLines(lastMenu(page)).includes('# the link is down'));
});

test('the Studio menu: windows to link, a known place to open or forget, and a window with no place', async () => {
  const page = await studioPage({
    settings: { studioLinks: { '/w/car-steal': 'Car Steal' } },
    host: { places: [KNOWN] },
    answers: { studio_forget_place: () => ({ ok: true }) },
  });
  const tile = await page.open('/w/car-steal');
  await rightClick(tile.studioEl);
  assert.deepEqual(menuLines(lastMenu(page)), [
    '# Roblox Studio for car-steal',
    'Open in Studio [Car Steal · place 5]',
    'Forget how to open it [stop offering, until Studio connects again]',
    '—',
    'No Studio windows open',
    '—',
    'Home monitor… [where raising it sends it]',
    'Unlink',
  ]);

  page.host.places = [];
  pick(lastMenu(page), 'Forget how to open it');
  await drain();
  assert.deepEqual(page.calls('studio_forget_place').map((call) => call.args.place), ['Car Steal']);
  assert.deepEqual(studioChip(tile).classes, ['cold'], 'no longer offered to open');
  assert.match(studioChip(tile).title, /Corvanta has not seen this place open/);

  page.host.windows = [studioWindow(3, 'Roblox Studio', ''), HEIST, CAR];
  const sibling = await page.open('/w/car-steal');
  await rightClick(tile.studioEl);
  const menu = lastMenu(page);
  assert.deepEqual(menuLines(menu).slice(1, 4), [
    'Roblox Studio  (no place open) [pid 4003]',
    'Heist [pid 4009]',
    '✓ Car Steal [pid 4007]',
  ]);
  assert.ok(menu.children[1].classList.contains('disabled'), 'a window with no place is nothing to link to');
  assert.ok(menuLines(menu).includes('Use for every car-steal terminal [1 other is open]'));
  assert.ok(menuLines(menu).includes('Unlink [this terminal only]'));
  pick(menu, 'Heist');
  assert.equal(tile.studioLink, 'Heist');
  assert.deepEqual(studioChip(tile).text, ['Heist']);
  assert.deepEqual(studioChip(sibling).text, ['Car Steal'], 'the project\'s link is not changed by one tile');

  await rightClick(tile.studioEl);
  assert.ok(menuLines(lastMenu(page)).includes('✓ Heist [pid 4009 · this terminal]'));
  assert.ok(menuLines(lastMenu(page)).includes('Follow the project [back to Car Steal]'));
  pick(lastMenu(page), 'Use for every car-steal terminal');
  assert.deepEqual(page.patches().filter((patch) => 'studioLinks' in patch).at(-1), { studioLinks: { '/w/car-steal': 'Heist' } });
  assert.equal(tile.studioLink, null);
  assert.deepEqual(studioChip(sibling).text, ['Heist']);
});

test('the Rojo chip follows the project\'s server and its Studio, and a served project starts in a terminal of its own', async () => {
  const page = await studioPage({ datedByClock: true });
  const car = await page.open('/w/car-steal');
  const app = await page.open('/w/app');
  assert.equal(rojoChip(app).shown, false, 'no Rojo project and nothing serving it');
  assert.deepEqual(rojoChip(car), {
    shown: true, classes: ['cold'], text: ['Serve'],
    title: 'Rojo · default.project.json\nNothing is serving this project, so nothing you edit reaches Studio\n\nClick to open a terminal here running rojo serve',
  });

  await click(car.rojoEl);
  const served = page.grid.allTiles().at(-1);
  assert.notEqual(served, car, 'the clicked terminal is never typed into');
  assert.deepEqual([served.title, served.seed.cmd, served.projectPath], ['rojo serve', 'rojo serve', '/w/car-steal']);
  assert.deepEqual([rojoChip(car).classes, rojoChip(car).text], [['cold', 'starting'], ['Starting…']]);
  await click(car.rojoEl);
  assert.equal(page.grid.allTiles().length, 3, 'a second click while starting opens nothing more');

  const statuses = page.calls('rojo_status').length;
  page.host.rojo = { servers: [rojoServer('Car Steal', 34872)], settings: { autoReconnect: false }, chord: 'Ctrl+Alt+Shift+R' };
  page.timers.tick(1500);
  await drain();
  assert.ok(page.calls('rojo_status').length > statuses, 'read quickly while starting');
  assert.deepEqual(rojoChip(car), {
    shown: true, classes: ['adrift', 'idle'], text: ['Serving'],
    title: 'Rojo · Car Steal on :34872\nNo Studio window open for this place, so nothing is connected to it yet.',
  });
  const after = page.calls('rojo_status').length;
  page.timers.tick(1500);
  await drain();
  assert.equal(page.calls('rojo_status').length, after, 'the quick reading stops once nothing is starting');
  await click(car.rojoEl);
  assert.deepEqual(page.calls('rojo_toggle'), [], 'serving with no Studio: a click does nothing');

  await showWindows(page, [CAR]);
  assert.deepEqual(rojoChip(car), {
    shown: true, classes: ['adrift'], text: ['Not synced'],
    title: 'Rojo · Car Steal on :34872\nStudio is open but not connected — nothing you edit is reaching the place\n\n'
      + 'Click to send Ctrl+Alt+Shift+R to Studio and connect\n\nRojo\'s own Auto Reconnect is off. Turning it on in Rojo\'s settings reconnects this place on open.',
  });

  const cases = [
    [{ servers: [rojoServer('Car Steal', 34872, [CAR.pid])], chord: 'Ctrl+R' },
      ['synced'], 'Synced', 'Click to disconnect — sends Ctrl+R to Studio'],
    [{ servers: [rojoServer('Car Steal', 34872, [CAR.pid])], chord: '  ' },
      ['synced'], 'Synced', 'No Rojo shortcut is set in Corvanta settings, so this cannot disconnect it'],
    [{ servers: [rojoServer('Car Steal', 34872)], chord: '' },
      ['adrift'], 'Not synced', 'Click to bring Studio forward — no Rojo shortcut is set in Corvanta settings'],
    [{ servers: [rojoServer('Car Steal', 34872), rojoServer('car-steal', 34873)], chord: '' }, ['cold'], 'Serve', 'Click to open a terminal here running rojo serve'],
  ];
  for (const [status, classes, text, line] of cases) {
    page.host.rojo = { settings: null, ...status };
    await page.state.refreshRojo();
    assert.deepEqual([rojoChip(car).classes, rojoChip(car).text], [classes, [text]], JSON.stringify(status));
    assert.ok(rojoChip(car).title.split('\n').includes(line), rojoChip(car).title);
  }
});

test('a serve that finds no server goes back to "Serve" after its grace, and a named project file is passed quoted', async () => {
  const page = await studioPage({
    datedByClock: true,
    projects: [
      { ...CAR_STEAL, rojoProject: 'game.project.json' },
      { ...CAR_STEAL, name: 'odd', path: '/w/odd', placeName: 'Odd', rojoProject: "-it's.project.json" },
    ],
  });
  const car = await page.open('/w/car-steal');
  await click(car.rojoEl);
  const served = page.grid.allTiles().at(-1);
  assert.deepEqual([served.title, served.seed.cmd], ['rojo serve game.project.json', "rojo serve 'game.project.json'"]);
  assert.deepEqual(rojoChip(car).text, ['Starting…']);
  page.clock.advance(20001);
  page.timers.tick(1500);
  await drain();
  assert.deepEqual([rojoChip(car).classes, rojoChip(car).text], [['cold'], ['Serve']]);

  // The name comes from a cloned repository: quoted, and never read as an option.
  const odd = await page.open('/w/odd');
  await click(odd.rojoEl);
  assert.equal(page.grid.allTiles().at(-1).seed.cmd, "rojo serve './-it'\\''s.project.json'");
});

test('a Rojo toggle goes towards the state the chip shows, one at a time, and a failed one says why in the menu', async () => {
  let answer = null;
  const page = await studioPage({
    host: { windows: [CAR], rojo: { servers: [rojoServer('Car Steal', 34872)], settings: null, chord: 'Ctrl+Alt+Shift+R' } },
    answers: { rojo_toggle: () => new Promise((resolve) => { answer = resolve; }) },
  });
  const tile = await page.open('/w/car-steal');
  assert.deepEqual(rojoChip(tile).text, ['Not synced']);
  await click(tile.rojoEl);
  assert.ok(rojoChip(tile).classes.includes('busy'));
  // A repaint meanwhile keeps it busy, and a second click does nothing.
  page.emit('studio:sessions', []);
  assert.ok(rojoChip(tile).classes.includes('busy'));
  await click(tile.rojoEl);
  assert.deepEqual(page.calls('rojo_toggle').map((call) => call.args.payload), [{ hwnd: 7, pid: CAR.pid, port: 34872, want: 'connect' }]);

  answer({ ok: false, error: 'Studio has a dialog in front of the place — an autosave prompt, or a settings window. A plugin shortcut does not fire while one is open.' });
  await drain();
  assert.equal(rojoChip(tile).classes.includes('busy'), false);
  const menu = lastMenu(page);
  assert.ok(menuLines(menu).includes('# Studio has a dialog in front of the place — an autosave prompt, or a settings window. A plugin shortcut does not fire while one is open.'));

  page.host.rojo = { servers: [rojoServer('Car Steal', 34872, [CAR.pid])], settings: null, chord: 'Ctrl+Alt+Shift+R' };
  await page.state.refreshRojo();
  await click(tile.rojoEl);
  assert.equal(page.calls('rojo_toggle').at(-1).args.payload.want, 'disconnect');
  answer(null);
  await drain();
  assert.ok(menuLines(lastMenu(page)).includes('# Rojo did not answer'));
});
