// The Studio parts of the verbs list, read and wait, sent through the bridge to the whole
// dashboard against a host that keeps Studio's output: the summary on a terminal's row, the Studio
// face read as text, and a wait that wakes on a new Studio error and starts over after a clear.
import test from 'node:test';
import assert from 'node:assert/strict';
import { drain, editSession, studioPage } from './studio-page.mjs';

const facePage = async () => {
  const page = await studioPage({
    settings: { studioLinks: { '/w/car-steal': 'Car Steal' } },
    host: { sessions: [editSession('s1', 'Car Steal')] },
  });
  page.car = await page.open('/w/car-steal');
  page.app = await page.open('/w/app');
  return page;
};
const replied = (page, rid) => page.calls('bridge_reply').some((call) => call.args.payload.rid === rid);

test('list rows carry the Studio summary of a tile that has one, and only those', async () => {
  const page = await facePage();
  await page.studioLog('Car Steal', ['hello', { k: 'err', m: 'boom' }]);
  const { tiles } = await page.ask('list', {});
  const car = tiles.find((row) => row.tile === page.car.instId);
  const app = tiles.find((row) => row.tile === page.app.instId);
  assert.equal(Object.keys(car).at(-1), 'studio', 'the summary closes the row');
  assert.deepEqual(car.studio, {
    place: 'Car Steal', plugin: true, rojo: { project_file: 'default.project.json', serving: false, connected: false },
    run: 'edit', output_lines: 2, errors: 1, unread_errors: 1,
  });
  assert.equal('studio' in app, false);
});

test('read with face "Studio" answers the store as text after the terminal\'s head; a plain terminal has no such face', async () => {
  const page = await facePage();
  await page.studioLog('Car Steal', [{ k: 'warn', m: 'slow' }, 'done']);
  const read = await page.ask('read', { tile: page.car.instId, face: ' Studio ', lines: 1 });
  assert.deepEqual(Object.keys(read), ['tile', 'project', 'path', 'title', 'armed', 'attention', 'exited', 'studio',
    'face', 'place', 'lines', 'totalLines', 'more', 'text']);
  assert.deepEqual([read.tile, read.face, read.place, read.lines, read.totalLines, read.more, read.text],
    [page.car.instId, 'studio', 'Car Steal', 1, 2, true, 'done']);
  assert.equal(page.calls('studio_face').at(-1).args.lines, 1);
  const whole = await page.ask('read', { tile: page.car.instId, face: 'studio' });
  assert.equal(whole.text, '[warn] slow\ndone');

  assert.deepEqual(await page.ask('read', { tile: page.app.instId, face: 'studio' }),
    { error: 'that terminal has no Roblox Studio linked, so it has no Studio face to read. corvanta_list reports which terminals do.' });
  const terminal = await page.ask('read', { tile: page.app.instId });
  assert.equal('studio' in terminal, false);
});

test('a wait on "studio" ignores the errors already there, wakes on the next, and after a clear counts from the new, lower figure', async () => {
  const page = await facePage();
  await page.studioLog('Car Steal', [{ k: 'err', m: 'old one' }, { k: 'err', m: 'old two' }]);
  const rid = page.send('wait', { until: 'studio', tiles: [page.car.instId, page.app.instId], lines: 5, timeout_s: 600 });
  for (let i = 0; i < 3; i++) {
    await drain();
    page.clock.advance(400);
  }
  assert.equal(replied(page, rid), false, 'the errors before the wait do not wake it');

  // Cleared from the face: the count drops to 0 and a single new error is a rise again.
  page.car.flipBtn.click();
  await drain();
  page.car.faceBtns.children.at(-1).click();
  for (let i = 0; i < 3; i++) {
    await drain();
    page.clock.advance(400);
  }
  assert.equal(replied(page, rid), false, 'a clear is no error');
  await page.studioLog('Car Steal', ['fine', { k: 'err', m: 'new one' }]);
  const woke = await page.reply(rid, 400);
  assert.equal(woke.woke, true);
  assert.equal(woke.reason, 'studio_error');
  assert.deepEqual(woke.tiles.map((row) => [row.tile, row.why]), [[page.car.instId, 'studio_error']]);
  const [row] = woke.tiles;
  assert.equal(row.text, 'fine\n[error] new one', 'the tail is Studio\'s output');
  assert.equal(row.face, 'studio');
  assert.deepEqual(row.studio.errors, 1);
});

test('a wait on "studio" is refused when none of its terminals has a Studio linked', async () => {
  const page = await facePage();
  assert.deepEqual(await page.ask('wait', { until: 'studio', tiles: [page.app.instId] }),
    { error: "none of those terminals has a Roblox Studio linked, so nothing can wake a wait on 'studio'. corvanta_list reports which do." });
});
