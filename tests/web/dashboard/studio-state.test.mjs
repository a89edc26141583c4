// The page's Studio state in the whole dashboard: which place, window and Rojo server a tile
// belongs to, the lists the host's events and the start-up reading keep, and the two polls that
// run only while a tile has Studio to show.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { normName } from '../../../web/dashboard/studio-state.js';
import { CAR_STEAL, drain, editSession, rojoServer, studioPage, studioWindow } from '../bridge/studio-page.mjs';

const plain = (value) => JSON.parse(JSON.stringify(value));

test('place names compare without a leading tag, case or punctuation, as the host keys them', () => {
  // The host's place_key is held to the same table.
  const table = JSON.parse(readFileSync(new URL('../../fixtures/place-keys.json', import.meta.url), 'utf8'));
  const cases = [
    ...table.same,
    ...table.differ.map(([name, page]) => [name, page]),
    ['[Team Create] car-steal!', 'carsteal'],
    [null, ''],
    [undefined, ''],
    [42, '42'],
  ];
  for (const [name, key] of cases) assert.equal(normName(name), key, JSON.stringify(name));
});

test('a tile takes its own link, else its project\'s, else the one window its names match', async () => {
  const other = { ...CAR_STEAL, name: 'car-steal-2', path: '/w/car-steal-2' };
  const page = await studioPage({
    projects: [CAR_STEAL, other, { name: 'app', path: '/w/app', hasGit: false, type: 'node' }],
    settings: { studioLinks: { '/w/car-steal-2': '[TS] Heist' } },
  });
  const { studioFor, studioRelevant } = page.state;
  const auto = await page.open('/w/car-steal');
  const linked = await page.open('/w/car-steal-2');
  const sibling = await page.open('/w/car-steal-2');
  const app = await page.open('/w/app');
  const car = studioWindow(7, 'Car Steal - Roblox Studio', 'Car Steal');
  const heist = studioWindow(9, 'Heist - Roblox Studio', 'Heist');
  page.host.windows = [car, heist];
  await page.pollWindows();

  assert.deepEqual(plain(studioFor(auto)), { link: 'Car Steal', studio: car, auto: true, own: false });
  assert.deepEqual(plain(studioFor(linked)), { link: '[TS] Heist', studio: heist, auto: false, own: false }, 'the tag is not compared');
  assert.deepEqual(plain(studioFor(app)), { link: null, studio: null, auto: false, own: false });
  assert.equal(studioRelevant(app), false, 'a node project with no link has no Studio');

  linked.studioLink = '';
  assert.deepEqual(plain(studioFor(linked)), { link: '', studio: null, auto: false, own: true }, 'the tile\'s "no" hides the default');
  assert.equal(studioFor(sibling).studio, heist, 'a second tile of the project keeps the default');
  app.studioLink = 'car steal';
  assert.deepEqual(plain(studioFor(app)), { link: 'car steal', studio: car, auto: false, own: true });
  assert.equal(studioRelevant(app), true);

  page.host.windows = [car, heist, studioWindow(3, 'Car Steal - Roblox Studio', 'Car Steal')];
  await page.pollWindows();
  assert.deepEqual(plain(studioFor(auto)), { link: null, studio: null, auto: false, own: false }, 'two windows for one name: the user chooses');
  assert.equal(studioFor(app).studio.hwnd, 7, 'a link takes the first window of its place');
});

test('the window list is read every five seconds only while a tile has Studio to show, one reading at a time', async () => {
  let release = null;
  const page = await studioPage({ answers: { studio_list: () => new Promise((resolve) => { release = resolve; }) } });
  const lists = () => page.calls('studio_list').length;
  const statuses = () => page.calls('rojo_status').length;
  await page.open('/w/app');
  await page.pollWindows();
  page.timers.tick(8000);
  await drain();
  assert.deepEqual([lists(), statuses()], [0, 0], 'nothing Studio-relevant is open');

  await page.open('/w/car-steal');
  await page.pollWindows();
  await page.pollWindows();
  assert.equal(lists(), 1, 'a reading still out is not sent again');
  release([studioWindow(7, 'Car Steal - Roblox Studio', 'Car Steal')]);
  await drain();
  assert.equal(page.state.studioWindows().length, 1);
  const read = statuses();
  page.timers.tick(8000);
  await drain();
  assert.equal(statuses(), read + 1);

  await page.pollWindows();
  release('not a list');
  await drain();
  assert.deepEqual(plain(page.state.studioWindows()), [], 'an answer that is not a list is no windows');
});

test('the Rojo server of a tile is the one serving its project name, and it is connected when the tile\'s Studio is a client', async () => {
  const page = await studioPage();
  const tile = await page.open('/w/car-steal');
  const car = studioWindow(7, 'Car Steal - Roblox Studio', 'Car Steal');
  page.host.windows = [car];
  await page.pollWindows();
  const cases = [
    [[rojoServer('car steal', 34872, [car.pid])], { port: 34872, connected: true }],
    [[rojoServer('Car-Steal', 34873, [1, 2])], { port: 34873, connected: false }],
    [[rojoServer('Car Steal', 34872), rojoServer('CarSteal', 34873)], null],
    [[rojoServer('', 34872), rojoServer('Other', 34873, [car.pid])], null],
  ];
  for (const [servers, want] of cases) {
    page.host.rojo = { servers, ports: [], settings: { autoReconnect: false }, chord: ' Ctrl+R ' };
    await page.state.refreshRojo();
    const info = page.state.rojoFor(tile);
    assert.deepEqual(info && { port: info.server.port, connected: info.connected }, want, JSON.stringify(servers));
  }
  assert.equal(page.state.rojoState().chord, ' Ctrl+R ', 'the chord is kept as the host gave it');

  page.host.rojo = () => { throw 'rojo_status is gone'; };
  await page.state.refreshRojo();
  assert.deepEqual(plain(page.state.rojoState()), { servers: [], settings: null, chord: ' Ctrl+R ' },
    'a failed read is no servers, and the chord stays');
  assert.equal(page.state.rojoFor(tile), null);
});

test('sessions and places come from the start-up reading and then from every event, and an event beats a reading still out', async () => {
  const page = await studioPage({ host: { sessions: [editSession('s1', 'Car Steal')], places: [{ name: 'Car Steal', placeId: 1, universeId: 0, seen: 5 }] } });
  assert.deepEqual(plain(page.state.studioLive()).map((s) => s.id), ['s1']);
  assert.equal(page.state.knownPlace('[TS] car steal').placeId, 1);
  assert.equal(page.state.knownPlace(''), null);

  page.emit('studio:sessions', [editSession('s2', 'Heist')]);
  page.emit('studio:places', 'not a list');
  assert.deepEqual(plain(page.state.studioLive()).map((s) => s.id), ['s2']);
  assert.deepEqual(plain(page.state.studioPlaces()), []);
  page.emit('studio:sessions', { not: 'a list' });
  assert.deepEqual(plain(page.state.studioLive()), []);

  let answerSessions = null;
  const racing = await studioPage({ answers: { studio_sessions: () => new Promise((resolve) => { answerSessions = resolve; }) } });
  racing.emit('studio:sessions', [editSession('fresh', 'Car Steal')]);
  answerSessions([editSession('stale', 'Car Steal')]);
  await drain();
  assert.deepEqual(plain(racing.state.studioLive()).map((s) => s.id), ['fresh']);
});
