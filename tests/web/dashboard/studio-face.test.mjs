// A terminal tile's Studio face in the whole dashboard, against a host that keeps Studio's output
// the way the real store does: the flip button and what it says, errors that arrive unseen, the
// backlog drawn on the first flip, relinking, clearing, and the readings the bridge verbs take.
import test from 'node:test';
import assert from 'node:assert/strict';
import { drain, editSession, studioPage } from '../bridge/studio-page.mjs';
import { project } from './settings-page.mjs';
import { fakeEvent } from '../page-host.mjs';

const ESC = '\x1b';
const linked = () => ({ studioLinks: { '/w/car-steal': 'Car Steal' } });

const facePage = async (options = {}) => {
  const page = await studioPage({ settings: linked(), ...options });
  page.face = page.module('dashboard/studio-face.js');
  return page;
};
const shown = (tile) => !tile.flipBtn.hidden;
// Objects made in the page's realm compared as data.
const plain = (value) => JSON.parse(JSON.stringify(value));
const classes = (node) => [...node.classList].sort();

test('a line is coloured by its kind, each line of a message again; plain output has no colour', async () => {
  const { face } = await facePage();
  const cases = [
    [{ k: 'err', m: 'boom\n  at Script:3\r\n  at Main:9' },
      `${ESC}[31mboom\r\n${ESC}[31m  at Script:3\r\n${ESC}[31m  at Main:9${ESC}[0m\r\n`],
    [{ k: 'info', m: 'hi' }, `${ESC}[38;5;39mhi${ESC}[0m\r\n`],
    [{ k: 'warn', m: 'careful' }, `${ESC}[33mcareful${ESC}[0m\r\n`],
    [{ k: 'meta', m: '3 lines lost' }, `${ESC}[90m3 lines lost${ESC}[0m\r\n`],
    [{ k: 'out', m: 'one\ntwo' }, 'one\r\ntwo\r\n'],
    [{ k: 'debug', m: null }, '\r\n'],
    [{ k: 'constructor', m: 'x' }, 'x\r\n'],
  ];
  for (const [rec, want] of cases) assert.equal(face.faceLine(rec), want, JSON.stringify(rec));
  assert.equal(face.faceText([{ k: 'out', m: 'a' }, { k: 'out', m: 'b' }]), 'a\r\nb\r\n');
});

test('output cannot drive the terminal: control characters other than tabs and line breaks show as marks', async () => {
  const { face } = await facePage();
  const cases = [
    ['\x1b[2J\x1b]0;owned\x07', '␛[2J␛]0;owned␇'],
    ['a\x9b31mb\x90c', 'a\ufffd31mb\ufffdc'],
    ['nul\x00del\x7f', 'nul␀del␡'],
    ['tab\tkept', 'tab\tkept'],
    ['back\rover', 'back\r\nover'],
  ];
  for (const [m, want] of cases) assert.equal(face.faceLine({ k: 'out', m }), `${want}\r\n`, JSON.stringify(m));
  // The only escape left in a coloured line is the colour and its reset.
  const line = face.faceLine({ k: 'err', m: `x${ESC}[0m${ESC}[32my` });
  assert.deepEqual(line.match(/\x1b/g).length, 2);
});

test('the flip button shows only with a session or stored output, and goes cold with " · closed" when Studio closes', async () => {
  const page = await facePage({ projects: [{ name: 'car-steal', path: '/w/car-steal', hasGit: false, type: 'roblox', placeName: 'Car Steal' }, project('app')] });
  const tile = await page.open('/w/car-steal');
  const plainTile = await page.open('/w/app');
  assert.equal(shown(tile), false, 'linked, but nothing from Studio yet');
  assert.equal(shown(plainTile), false);

  page.emit('studio:sessions', [editSession('s1', 'Car Steal')]);
  await drain();
  assert.equal(shown(tile), true);
  assert.deepEqual(classes(tile.flipBtn), ['tile-btn', 'tile-flip']);
  assert.equal(tile.flipBtn.getAttribute('aria-pressed'), 'false');
  assert.equal(tile.flipBtn.title, "Show Studio's output — the shell keeps running underneath\n\nStudio · Car Steal · Edit");

  await page.studioLog('Car Steal', ['ready']);
  page.emit('studio:sessions', []);
  await drain();
  assert.equal(shown(tile), true, 'the output outlives the Studio that wrote it');
  assert.ok(tile.flipBtn.classList.contains('cold'));
  assert.match(tile.flipBtn.title, / · closed$/);
  assert.equal(shown(plainTile), false);

  page.module('dashboard/state.js').settings().studioLinks = {};
  page.state.paintStudios();
  assert.equal(shown(tile), false, 'no link and no window: no face, as no chip');
});

test('errors arriving while the terminal shows badge the button and raise attention; the flip shows the backlog and answers both', async () => {
  let held = Promise.resolve();
  const page = await facePage({
    host: { sessions: [editSession('s1', 'Car Steal')] },
    // The host's snapshot is taken when the command arrives; its answer can come later.
    answers: {
      studio_face: (args, self) => {
        const snapshot = self.host.output.answers.studio_face(args);
        return held.then(() => snapshot);
      },
    },
  });
  const tile = await page.open('/w/car-steal');
  await page.studioLog('Car Steal', ['print one']);
  assert.equal(tile.attention, false, 'ordinary output raises nothing');
  await page.studioLog('Car Steal', [{ k: 'err', m: 'boom' }, { k: 'warn', m: 'hmm' }, { k: 'err', m: 'again' }]);
  assert.equal(tile.attention, true);
  assert.ok(tile.el.classList.contains('attention'));
  assert.ok(tile.flipBtn.classList.contains('badge'));
  assert.equal(tile.flipBtn.title.split('\n').at(-1), '2 errors since you last looked');
  assert.equal(page.face.studioErrorCount(tile), 2);

  // The backlog is held back by the host for a moment; a line meanwhile must follow it.
  let release = null;
  held = new Promise((resolve) => { release = resolve; });
  const replies = page.calls('studio_face').length;
  tile.flipBtn.click();
  await drain();
  assert.equal(tile.face, 'studio');
  assert.equal(tile.faceEl.hidden, false);
  assert.equal(tile.attention, false, 'looking at it answers it');
  assert.equal(tile.faceUnread, 0);
  assert.deepEqual(classes(tile.flipBtn), ['active', 'tile-btn', 'tile-flip']);
  assert.equal(tile.flipBtn.getAttribute('aria-pressed'), 'true');
  assert.match(tile.flipBtn.title, /^Back to the terminal\n/);
  assert.deepEqual(page.calls('studio_face').slice(replies).map((call) => call.args), [{ key: 'carsteal' }]);
  page.emit('studio:output', page.host.output.log('Car Steal', ['during']));
  release();
  await drain();
  const written = tile.faceTerm.written;
  assert.ok(written.startsWith(`${ESC}[?25l`), 'the cursor is hidden first');
  assert.equal(tile.faceTerm.options.disableStdin, true);
  const shellFocus = tile.term.focused || 0;
  page.grid.focusTile(tile);
  assert.equal(tile.faceTerm.focused, 1, 'a click on the tile gives the keys to the face');
  assert.equal(tile.term.focused || 0, shellFocus, 'not to the shell hidden under it');
  const order = ['print one', 'boom', 'again', 'during'].map((text) => written.indexOf(text));
  assert.ok(order.every((at, i) => at > 0 && (i === 0 || at > order[i - 1])), written);
  assert.equal(written.split('during').length, 2, 'a line is in the backlog or the event, never both');
  assert.equal(tile.faceName.textContent, 'Car Steal');
  assert.equal(tile.faceRun.textContent, 'Edit');
  assert.deepEqual(tile.faceBtns.children.map((node) => node.title), ['Play — with a character, as a player', 'Clear this face']);

  // Showing, the face takes new lines itself and nothing is unread.
  await page.studioLog('Car Steal', [{ k: 'err', m: 'live' }]);
  assert.ok(tile.faceTerm.written.endsWith(`${ESC}[31mlive${ESC}[0m\r\n`));
  assert.equal(tile.attention, false);

  tile.flipBtn.click();
  assert.equal(tile.face, 'term');
  assert.equal(tile.faceEl.hidden, true);
  assert.ok(tile.faceTerm, 'a built face is kept while hidden');
});

test('the first flip says when there is nothing yet, or that older output was trimmed; a playtest offers pause and stop', async () => {
  const page = await facePage({ host: { sessions: [editSession('s1', 'Car Steal', { run: 'play', caps: { playModeFn: 'missing' } })] } });
  const tile = await page.open('/w/car-steal');
  tile.flipBtn.click();
  await drain();
  assert.match(tile.faceTerm.written, /\x1b\[90mNothing from Studio yet\.\x1b\[0m/);
  assert.equal(tile.faceRun.textContent, 'Playing');
  assert.deepEqual(classes(tile.faceRun), ['running', 'tile-face-run']);
  assert.deepEqual(tile.faceBtns.children.map((node) => node.title), ['Pause', 'Stop the test', 'Clear this face']);

  const other = await page.open('/w/car-steal');
  await page.studioLog('Car Steal', Array.from({ length: 5001 }, (_, i) => `line ${i}`));
  other.flipBtn.click();
  await drain();
  assert.ok(other.faceTerm.written.startsWith(`${ESC}[?25l${ESC}[90m… earlier output trimmed${ESC}[0m\r\nline 1\r\n`));
  assert.doesNotMatch(other.faceTerm.written, /Nothing from Studio/);

  const noPlay = await facePage({ host: { sessions: [editSession('s1', 'Car Steal', { caps: { playModeFn: 'missing' } })] } });
  const edit = await noPlay.open('/w/car-steal');
  edit.flipBtn.click();
  await drain();
  assert.deepEqual(edit.faceBtns.children.map((node) => node.title), ['Clear this face'], 'no Play where Studio cannot start one');
});

test('relinking disposes a built face and the next flip builds one for the new place; closing the tile disposes it too', async () => {
  const page = await facePage({ host: { sessions: [editSession('s1', 'Car Steal'), editSession('s2', 'Heist')] } });
  const tile = await page.open('/w/car-steal');
  await page.studioLog('Car Steal', ['car']);
  await page.studioLog('Heist', ['heist']);
  tile.flipBtn.click();
  await drain();
  const first = tile.faceTerm;
  assert.match(first.written, /car/);

  tile.studioLink = 'Heist';
  page.state.paintStudios();
  assert.equal(first.disposed, true);
  assert.equal(tile.faceTerm, null);
  assert.equal(tile.face, 'term');
  assert.equal(tile.faceEl.hidden, true);
  assert.equal(tile.faceEl.children.length, 0);
  assert.equal(shown(tile), true, 'the new place has a session');

  tile.flipBtn.click();
  await drain();
  assert.notEqual(tile.faceTerm, first);
  assert.equal(tile.faceKey, 'heist');
  assert.match(tile.faceTerm.written, /heist/);
  assert.doesNotMatch(tile.faceTerm.written, /car/);

  const second = tile.faceTerm;
  await page.grid.closeTile(tile);
  assert.equal(second.disposed, true);
});

test('clearing one face clears the store, every built face on that place and their unread counts', async () => {
  const page = await facePage({ host: { sessions: [editSession('s1', 'Car Steal')] } });
  const [a, b] = [await page.open('/w/car-steal'), await page.open('/w/car-steal')];
  await page.studioLog('Car Steal', ['old']);
  for (const tile of [a, b]) {
    tile.flipBtn.click();
    await drain();
  }
  b.flipBtn.click();
  await page.studioLog('Car Steal', [{ k: 'err', m: 'unseen' }]);
  assert.equal(b.faceUnread, 1);
  assert.equal(page.face.studioErrorCount(a), 1);

  const clear = a.faceBtns.children.at(-1);
  assert.equal(clear.title, 'Clear this face');
  clear.dispatchEvent(fakeEvent('click'));
  await drain();
  assert.deepEqual(page.calls('studio_face_clear').map((call) => call.args), [{ key: 'carsteal' }]);
  assert.equal(page.host.output.faces.size, 0);
  assert.ok(a.faceTerm.written.endsWith(`${ESC}[H${ESC}[2J${ESC}[3J${ESC}[90mCleared.${ESC}[0m\r\n`));
  assert.ok(b.faceTerm.written.endsWith(`${ESC}[H${ESC}[2J${ESC}[3J`));
  assert.equal(b.faceUnread, 0);
  assert.equal(b.flipBtn.classList.contains('badge'), false);
  assert.equal(page.face.studioErrorCount(a), 0);
});

test('popping a tile out takes its face away and hides the button; the summaries come from the host at start-up', async () => {
  const page = await facePage({
    host: { sessions: [editSession('s1', 'Car Steal')] },
    answers: { popout_open: () => ({ token: 'popout-1' }), studio_faces: () => [{ key: 'carsteal', place: 'Car Steal', lines: 7, errors: 3, warnings: 0, since: 1, last: 2 }] },
  });
  const tile = await page.open('/w/car-steal');
  assert.equal(page.face.studioErrorCount(tile), 3);
  tile.flipBtn.click();
  await drain();
  assert.equal(await page.module('dashboard/popouts.js').popTile(tile), true);
  assert.equal(tile.face, 'term');
  assert.equal(tile.faceEl.hidden, true);
  assert.equal(shown(tile), false);
  page.face.flipTile(tile, 'studio');
  assert.equal(tile.face, 'term', 'a popped-out tile keeps its note in view');
});

test('readStudioFace reads the store with prefixes, within its line and character bounds', async () => {
  const page = await facePage();
  const tile = await page.open('/w/car-steal');
  const asked = () => page.calls('studio_face').at(-1).args.lines;
  const cases = [[undefined, 80], [0, 80], [-3, 80], ['12.6', 13], [5000, 2000]];
  for (const [lines, want] of cases) {
    await page.face.readStudioFace(tile, { lines });
    assert.equal(asked(), want, JSON.stringify(lines));
  }
  assert.deepEqual(plain(await page.face.readStudioFace(tile, {})),
    { face: 'studio', place: null, lines: 0, totalLines: 0, more: false, text: '' }, 'nothing stored');

  await page.studioLog('[TS] Car Steal', [{ k: 'warn', m: 'w' }, { k: 'err', m: 'e\nat x' }, { k: 'info', m: 'i' }, 'o']);
  page.host.output.faces.get('carsteal').lines.unshift({ t: 1, k: 'meta', m: '2 lines lost while Corvanta was unreachable', p: 'edit' });
  assert.deepEqual(plain(await page.face.readStudioFace(tile, { lines: 10 })), {
    face: 'studio', place: '[TS] Car Steal', lines: 6, totalLines: 5, more: false,
    text: '[corvanta] 2 lines lost while Corvanta was unreachable\n[warn] w\n[error] e\nat x\n[info] i\no',
  });

  // 1,000 lines of 89 characters and a line break: 90,000 characters.
  page.host.output.faces.clear();
  await page.studioLog('Car Steal', Array.from({ length: 1000 }, (_, i) => `${String(i).padStart(4, '0')}${'x'.repeat(85)}`));
  const big = await page.face.readStudioFace(tile, { lines: 2000 });
  assert.equal(big.more, true);
  assert.ok(big.text.length <= 60000);
  assert.ok(big.text.startsWith('0334x'), big.text.slice(0, 10));
  assert.ok(big.text.endsWith(`0999${'x'.repeat(85)}`));
  assert.equal(big.lines, 666);
  assert.equal(big.totalLines, 1000);

  const plainTile = await page.open('/w/app');
  await assert.rejects(page.face.readStudioFace(plainTile, {}),
    { message: 'that terminal has no Roblox Studio linked, so it has no Studio face to read. corvanta_list reports which terminals do.' });
  assert.equal(page.face.studioErrorCount(plainTile), null);
});

test('the Studio summary of a tile: nothing for a plain terminal, what is known for a Roblox one', async () => {
  const page = await facePage({ host: { sessions: [editSession('s1', 'Car Steal', { run: 'run' })] } });
  const tile = await page.open('/w/car-steal');
  const plainTile = await page.open('/w/app');
  assert.equal(page.face.studioSummaryFor(plainTile), null);
  await page.studioLog('Car Steal', ['a', { k: 'err', m: 'b' }]);
  assert.deepEqual(plain(page.face.studioSummaryFor(tile)), {
    place: 'Car Steal', plugin: true, rojo: { project_file: 'default.project.json', serving: false, connected: false },
    run: 'run', output_lines: 2, errors: 1, unread_errors: 1,
  });

  page.module('dashboard/state.js').settings().studioLinks = {};
  page.emit('studio:sessions', []);
  await drain();
  assert.deepEqual(plain(page.face.studioSummaryFor(tile)), {
    place: '', plugin: false, rojo: { project_file: 'default.project.json', serving: false, connected: false }, unread_errors: 1,
  }, 'a Rojo project says so even with no place linked');
});
