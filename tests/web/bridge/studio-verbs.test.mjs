// The verbs on Studio windows, captures and Rojo, sent through the bridge to the whole dashboard
// against a host standing in for Studio: which window a verb picks, where a capture goes, what
// is shown, and how launch, shut and rojo wait and answer.
import test from 'node:test';
import assert from 'node:assert/strict';
import { captureName } from '../../../web/bridge/studio-verbs.js';
import { drain, editSession, rojoServer, studioPage, studioWindow } from './studio-page.mjs';

const CAR = studioWindow(7, 'Car Steal - Roblox Studio', 'Car Steal');
const STAMP = /^\d{8}-\d{6}$/;
const captured = (page) => page.calls('studio_capture').map((call) => call.args.payload);
const nameOf = (path) => path.split('/').pop();

// A page with the Car Steal terminal open and its window listed.
const carPage = async (options = {}) => {
  const page = await studioPage(options);
  page.tile = await page.open('/w/car-steal');
  page.host.windows = options.windows || [CAR];
  await page.pollWindows();
  return page;
};

test('a capture name is the local stamp and a label made safe for a file name', () => {
  const when = new Date(2025, 0, 2, 3, 4, 5);
  const cases = [
    ['Shop: before / after!', '20250102-030405-Shop-before-after.png'],
    ['?!: /', '20250102-030405-studio.png'],
    [undefined, '20250102-030405-studio.png'],
    ['../../x', '20250102-030405-..-..-x.png'],
    ['a'.repeat(45), `20250102-030405-${'a'.repeat(40)}.png`],
    ['ünï_code.v2', '20250102-030405-n-_code.v2.png'],
  ];
  for (const [label, name] of cases) assert.equal(captureName(label, when), name, JSON.stringify(label));
});

test('capture photographs the tile\'s window into its captures folder and shows it beside the tile', async () => {
  const page = await carPage();
  const shot = await page.ask('capture', { tile: page.tile.instId });
  const [payload] = captured(page);
  assert.equal(payload.hwnd, 7);
  assert.equal(payload.encode, true);
  assert.match(payload.path, /^\/w\/car-steal\/\.corvanta\/captures\/\d{8}-\d{6}-Car-Steal\.png$/);
  assert.deepEqual(shot, {
    tile: page.tile.instId, place: 'Car Steal', title: 'Car Steal - Roblox Studio', path: payload.path,
    width: 1920, height: 1080, bytes: 5120, shown: true,
    image: 'AAAA', imageMime: 'image/jpeg', imageWidth: 1568, imageHeight: 882,
  });
  const shown = page.grid.allTiles().find((tile) => tile.kind === 'image');
  assert.equal(shown.title, 'Studio: Car Steal');

  const quiet = await page.ask('capture', { tile: page.tile.instId, show: false, label: '../../x', dir: '../..' });
  assert.equal(captured(page)[1].encode, false);
  assert.match(nameOf(quiet.path), /^\d{8}-\d{6}-\.\.-\.\.-x\.png$/);
  assert.equal(quiet.path, `/w/car-steal/.corvanta/captures/${nameOf(quiet.path)}`, 'an agent\'s label and dir never leave the folder');
  assert.deepEqual(Object.keys(quiet), ['tile', 'place', 'title', 'path', 'width', 'height', 'bytes', 'shown']);
  assert.equal(quiet.shown, false);
  assert.equal(page.grid.allTiles().filter((tile) => tile.kind === 'image').length, 1, 'nothing more was opened');
});

test('the scenario runner\'s folder holds its captures by label, kept inside the captures folder', async () => {
  const page = await carPage();
  const verbs = page.module('bridge/studio-verbs.js');
  const cases = [
    [{ label: 'step-3' }, 'run-20250102-030405', '/w/car-steal/.corvanta/captures/run-20250102-030405/step-3.png'],
    [{}, 'run-1', '/w/car-steal/.corvanta/captures/run-1/capture.png'],
    [{ label: '../../etc/x' }, '..', '/w/car-steal/.corvanta/captures/run/..-..-etc-x.png'],
  ];
  for (const [args, dir, path] of cases) {
    const shot = await verbs.bridgeRobloxCapture({ tile: page.tile.instId, show: false, ...args }, { dir });
    assert.equal(shot.path, path);
  }
});

test('a window filter picks among windows titled alike by handle, and says so when it cannot', async () => {
  const clients = [studioWindow(30, 'Client - Car Steal', 'Client - Car Steal'), studioWindow(12, 'Client - Car Steal', 'Client - Car Steal')];
  const page = await carPage({ windows: [CAR, ...clients] });
  const id = page.tile.instId;
  const both = 'Client - Car Steal | Client - Car Steal';
  const cases = [
    [{ window: ' CLIENT ' }, `"client" matches 2 Studio windows (${both}). Pass index 1-2 to choose — in a multiplayer test every client is titled alike, and they are numbered in a stable order.`],
    [{ window: 'client', index: 3 }, 'index 3 is out of range — "client" matches 2 window(s).'],
    [{ window: 'client', index: -1 }, 'index -1 is out of range — "client" matches 2 window(s).'],
    [{ window: 'server' }, `no Studio window matches "server". Open windows: Car Steal - Roblox Studio | ${both}`],
  ];
  for (const [args, error] of cases) assert.deepEqual(await page.ask('capture', { tile: id, show: false, ...args }), { error }, JSON.stringify(args));
  assert.deepEqual(captured(page), [], 'nothing was photographed');

  const picks = [[{ index: 2 }, 30], [{ index: 1.4 }, 12], [{ index: '2' }, 30]];
  for (const [args, hwnd] of picks) {
    await page.ask('capture', { tile: id, show: false, window: 'client', ...args });
    assert.equal(captured(page).at(-1).hwnd, hwnd, JSON.stringify(args));
  }
  await page.ask('capture', { tile: id, show: false, window: 'roblox studio' });
  assert.equal(captured(page).at(-1).hwnd, 7, 'a single match needs no index');

  page.host.windows = [];
  await page.pollWindows();
  assert.deepEqual(await page.ask('capture', { tile: id, window: 'client' }), { error: 'no Studio window matches "client". Open windows: none' });
});

test('capture refuses a tile with no window, no link or no folder, and passes a failed capture on', async () => {
  const page = await carPage({ answers: {
    studio_capture: () => { throw 'that Studio window is 800x7 — it is minimised, so there is nothing to photograph'; },
  } });
  const app = await page.open('/w/app');
  assert.deepEqual(await page.ask('capture', { tile: 'nope' }), { error: 'no terminal with id nope' });
  assert.deepEqual(await page.ask('capture', { tile: app.instId }),
    { error: 'that terminal has no Roblox Studio linked. corvanta_list reports which terminals do.' });
  app.studioLink = 'Heist';
  assert.deepEqual(await page.ask('capture', { tile: app.instId }),
    { error: 'that terminal is linked to "Heist", but no Studio window for it is open.' });
  assert.deepEqual(await page.ask('capture', { tile: page.tile.instId }),
    { error: 'that Studio window is 800x7 — it is minimised, so there is nothing to photograph' });

  page.tile.projectPath = '';
  assert.deepEqual(await page.ask('capture', { tile: page.tile.instId }),
    { error: 'that terminal has no project directory, so there is nowhere to put .corvanta' });
  assert.equal(captured(page).length, 1, 'only the capture that was refused by the host was asked for');
});

test('a capture that cannot be shown is still a capture', async () => {
  const page = await carPage({ answers: {
    studio_capture: ({ payload }) => ({ width: 800, height: 600, bytes: 10, path: payload.path, imageError: 'could not encode the preview: no' }),
  } });
  const shot = await page.ask('capture', { tile: page.tile.instId, label: 'menu' });
  assert.equal(shot.shown, false, 'the stand-in never wrote the file, so it cannot be opened');
  assert.equal(shot.imageError, 'could not encode the preview: no');
  assert.match(nameOf(shot.path), /^\d{8}-\d{6}-menu\.png$/);
});

test('compare resolves relative captures against the named tile and passes the answer on unchanged', async () => {
  const answer = { comparable: true, width: 100, height: 100, changed: 1, total: 10000, ratio: 0.0001 };
  const page = await carPage({ answers: { studio_compare: () => answer } });
  const id = page.tile.instId;
  const sent = () => page.calls('studio_compare').at(-1).args.payload;
  const cases = [
    [{ before: ' C:\\proj\\.corvanta\\captures\\a.png ', after: '/tmp/b.png' }, { before: 'C:\\proj\\.corvanta\\captures\\a.png', after: '/tmp/b.png' }],
    [{ tile: id, before: '.corvanta/captures/a.png', after: 'D:/x/b.png' }, { before: '/w/car-steal/.corvanta/captures/a.png', after: 'D:/x/b.png' }],
    [{ tile: id, before: '\\\\share\\a.png', after: 'captures/../b.png' }, { before: '\\\\share\\a.png', after: '/w/car-steal/b.png' }],
  ];
  for (const [args, payload] of cases) {
    assert.deepEqual(await page.ask('compare', args), answer);
    assert.deepEqual(sent(), payload, JSON.stringify(args));
  }
  const calls = page.calls('studio_compare').length;
  const refusals = [
    [{ before: 'captures\\a.png', after: '/tmp/b.png' }, '"captures\\a.png" is relative and no terminal was named to resolve it against'],
    [{ tile: 'gone', before: '/a.png', after: 'b.png' }, '"b.png" is relative and no terminal was named to resolve it against'],
    [{ tile: id, before: '  ', after: '/b.png' }, 'comparing needs two captures'],
  ];
  for (const [args, error] of refusals) assert.deepEqual(await page.ask('compare', args), { error }, JSON.stringify(args));
  assert.equal(page.calls('studio_compare').length, calls);

  const failing = await carPage({ answers: { studio_compare: () => { throw 'could not read /b.png: No such file or directory'; } } });
  assert.deepEqual(await failing.ask('compare', { before: '/a.png', after: '/b.png' }), { error: 'could not read /b.png: No such file or directory' });
});

test('launch answers at once for a place already connected, and otherwise opens it and waits for its edit session', async () => {
  const page = await carPage({ host: { places: [{ name: 'Car Steal', placeId: 123, universeId: 0, seen: 1 }, { name: 'Heist', placeId: 9, universeId: 0, seen: 1 }] } });
  assert.deepEqual(await page.ask('launch', {}), { error: 'launch needs a place name. Corvanta knows: Car Steal, Heist' });

  page.emit('studio:sessions', [editSession('srv', 'Car Steal', { peer: 'server' }), { id: 'old', place: '[TS] car steal' }]);
  assert.deepEqual(await page.ask('launch', { place: 'Car Steal' }),
    { place: '[TS] car steal', session: 'old', launched: false, connected: true, noop: true }, 'a session with no peer is an edit session');
  assert.equal(page.calls('studio_open').length, 0);

  page.emit('studio:sessions', [editSession('srv', 'Heist', { peer: 'server' })]);
  const rid = page.send('launch', { place: ' heist ', timeout_s: 30 });
  for (let i = 0; i < 3; i++) {
    await drain();
    page.clock.advance(1000);
  }
  assert.deepEqual(page.calls('studio_open').map((call) => call.args.place), ['heist']);
  page.emit('studio:sessions', [editSession('srv', 'Heist', { peer: 'server' }), editSession('s9', 'Heist')]);
  const launched = await page.reply(rid, 1000);
  assert.deepEqual(launched, { place: 'heist', placeId: 123, launched: true, connected: true, session: 's9' });
  assert.ok(page.clock.now <= 5000, 'the session was seen at the next look');
});

test('launch gives up at its time limit, held between five and six hundred seconds, and passes a refusal to open on', async () => {
  const page = await carPage({ answers: { studio_open: ({ place }) => (place === 'Gone' ? { ok: false, error: 'Corvanta has not seen that place open before' } : { ok: true, placeId: 5 }) } });
  const warning = 'Studio was asked to open the place, but no Corvanta plugin session appeared before the timeout. Install the plugin from Corvanta and restart Studio, or raise timeout_s if the place is slow to open.';
  for (const [timeout, seconds] of [[1, 5], [3600, 600], [undefined, 90], [0, 90], [7.5, 7.5]]) {
    const started = page.clock.now;
    const answer = await page.ask('launch', { place: 'Car Steal', timeout_s: timeout }, { step: 500 });
    assert.deepEqual(answer, { place: 'Car Steal', placeId: 5, launched: true, connected: false, session: null, warning });
    assert.equal(page.clock.now - started >= seconds * 1000, true, `${timeout}: waited ${page.clock.now - started}`);
    assert.ok(page.clock.now - started < seconds * 1000 + 1000, `${timeout}: gave up at the limit`);
  }
  assert.deepEqual(await page.ask('launch', { place: 'Gone' }), { error: 'Corvanta has not seen that place open before' });
  const silent = await carPage({ answers: { studio_open: () => null } });
  assert.deepEqual(await silent.ask('launch', { place: 'Car Steal' }), { error: 'could not ask Studio to open Car Steal' });
});

test('shut asks the window of a place to close and looks again after a pause; a save prompt keeps it open', async () => {
  const heist = studioWindow(9, 'Heist - Roblox Studio', 'Heist');
  const page = await carPage({ windows: [CAR, heist, studioWindow(11, 'Heist - Roblox Studio', '[TS] Heist')] });
  assert.deepEqual(await page.ask('shut', { place: 'heist' }), { error: 'heist has 2 Studio windows open — close them by hand' });
  assert.deepEqual(await page.ask('shut', { place: 'Nowhere' }), { error: 'no Studio window is open on Nowhere' });
  assert.deepEqual(await page.ask('shut', {}), { error: 'close needs a place name or a tile id' });
  assert.deepEqual(page.calls('studio_close'), [], 'nothing was asked to close');

  // The window is still listed when the verb looks again: a save prompt holds it.
  const listed = page.calls('studio_list').length;
  const rid = page.send('shut', { tile: page.tile.instId });
  await drain();
  assert.deepEqual(page.calls('studio_close').map((call) => call.args.hwnd), [7]);
  page.clock.advance(2499);
  await drain();
  assert.equal(page.calls('studio_list').length, listed, 'not looked at again before the pause is over');
  const held = await page.reply(rid, 1);
  assert.deepEqual(held, { place: 'Car Steal', closed: false, warning: 'Studio has not closed. It is almost certainly showing a save prompt for unsaved changes, which only a person can answer — Corvanta asks the window to close rather than killing it, so the work is still there.' });

  page.host.windows = [heist];
  const gone = await page.ask('shut', { tile: page.tile.instId }, { step: 500 });
  assert.deepEqual(gone, { place: 'Car Steal', closed: true });
  assert.deepEqual(page.state.studioWindows().map((entry) => entry.hwnd), [9], 'the fresh list replaced the old one');
});

test('shut keeps the old list when the fresh one cannot be read, and refuses a close the window did not take', async () => {
  let listing = true;
  const page = await carPage({ answers: {
    studio_list: (args, self) => { if (listing) return self.host.windows; throw 'studio_list failed'; },
    studio_close: ({ hwnd }) => (hwnd === 7 ? { ok: true } : { ok: false }),
  } });
  listing = false;
  assert.deepEqual(await page.ask('shut', { place: 'Car Steal' }, { step: 500 }), {
    place: 'Car Steal', closed: false,
    warning: 'Studio has not closed. It is almost certainly showing a save prompt for unsaved changes, which only a person can answer — Corvanta asks the window to close rather than killing it, so the work is still there.',
  });
  page.state.setStudioWindows([studioWindow(8, 'Car Steal - Roblox Studio', 'Car Steal')]);
  assert.deepEqual(await page.ask('shut', { place: 'Car Steal' }), { error: 'that Studio window did not take the close request' });
});

test('rojo reports the project\'s server and its Studio, and toggles only towards the state asked for', async () => {
  const page = await carPage();
  const id = page.tile.instId;
  assert.deepEqual(await page.ask('rojo', { tile: id }), { tile: id, project_file: 'default.project.json', serving: false, connected: false });
  assert.deepEqual(await page.ask('rojo', { tile: id, action: 'connect' }), { error: 'nothing is serving that project. Rojo syncs from a `rojo serve` running in a terminal — open one in car-steal and try again. The human can also click the Rojo chip on that tile, which does the same thing.' });
  assert.deepEqual(await page.ask('rojo', { tile: id, action: 'sync' }), { error: 'action must be one of: status, connect, disconnect' });

  let connected = true;
  page.host.rojo = () => ({ servers: [rojoServer('Car Steal', 34873, connected ? [CAR.pid] : [])], ports: [], settings: null, chord: 'Ctrl+Alt+Shift+R' });
  const base = { serving: true, tile: id, project: 'Car Steal', port: 34873, server_version: '7.4.1', studio: 'Car Steal' };
  assert.deepEqual(await page.ask('rojo', { tile: id, action: ' STATUS ' }), { ...base, connected: true });
  assert.deepEqual(await page.ask('rojo', { tile: id, action: 'connect' }), { ...base, connected: true, noop: true });
  assert.deepEqual(page.calls('rojo_toggle'), [], 'typing the chord now would disconnect it');

  const toggled = await carPage({ answers: { rojo_toggle: ({ payload }) => {
    connected = false;
    return { ok: true, chord: 'Ctrl+Alt+Shift+R', port: payload.port, connected: false };
  } } });
  toggled.host.rojo = page.host.rojo;
  const tid = toggled.tile.instId;
  const statuses = toggled.calls('rojo_status').length;
  assert.deepEqual(await toggled.ask('rojo', { tile: tid, action: 'disconnect' }),
    { ...base, tile: tid, connected: false, chord: 'Ctrl+Alt+Shift+R' });
  assert.deepEqual(toggled.calls('rojo_toggle').map((call) => call.args.payload), [{ hwnd: 7, pid: CAR.pid, port: 34873, want: 'disconnect' }]);
  assert.equal(toggled.calls('rojo_status').length, statuses + 2, 'read before deciding and again after typing');
  assert.deepEqual(await toggled.ask('rojo', { tile: tid, action: 'disconnect' }), { ...base, tile: tid, connected: false, noop: true });
});

test('rojo refuses to connect without a Studio window, passes a failed toggle on, and needs a Rojo file to serve', async () => {
  const page = await carPage({ answers: { rojo_toggle: () => ({ ok: false, sent: true, chord: 'Ctrl+R', error: 'Sent Ctrl+R, but Studio has not connected.' }) } });
  const id = page.tile.instId;
  page.host.rojo = { servers: [rojoServer('Car Steal', 34872)], ports: [], settings: null, chord: 'Ctrl+R' };
  assert.deepEqual(await page.ask('rojo', { tile: id, action: 'connect' }), { error: 'Sent Ctrl+R, but Studio has not connected.' });
  page.host.windows = [];
  await page.pollWindows();
  assert.deepEqual(await page.ask('rojo', { tile: id, action: 'connect' }), { error: 'that project is being served, but no Studio window is open for it, so there is nothing to connect. corvanta_studio cannot open a place either — a human has to.' });
  assert.deepEqual(await page.ask('rojo', { tile: id }), {
    serving: true, tile: id, project: 'Car Steal', port: 34872, server_version: '7.4.1', studio: null, connected: false,
  });
  const plain = await page.open('/w/app');
  assert.deepEqual(await page.ask('rojo', { tile: plain.instId }), { tile: plain.instId, project_file: null, serving: false, connected: false });
  assert.deepEqual(await page.ask('rojo', { tile: plain.instId, action: 'disconnect' }),
    { error: 'that project has no Rojo project file, so there is nothing to serve or connect.' });
});
