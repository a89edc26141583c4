// Media tiles in the whole page against a host that keeps a few media files: the probe before any
// address, the address that changes with the write time, reusing a tile already showing the file,
// what the tile says when the file is missing, too big or undecodable, "Find it…", a change on
// disk, the rows the bridge reads, saving, and the tile's menu.
import test from 'node:test';
import assert from 'node:assert/strict';
import { dashboard, drain, fakeEvent, menuLines, menus, openSub, pick, project } from './settings-page.mjs';

const plain = (value) => JSON.parse(JSON.stringify(value));
const nameOf = (path) => path.split('/').pop();
const KINDS = { png: 'image', mp4: 'video', wav: 'audio', pdf: 'pdf' };

// `files`: path → {size, mtimeMs, real (the canonical path), code and error for a refusal}.
const mediaPage = async ({ files = {}, settings = {} } = {}) => {
  const disk = { files: new Map(Object.entries(files)), pick: null, held: null };
  const answer = (path) => {
    const file = disk.files.get(path);
    if (!file) return { ok: false, code: 'ENOENT', error: `${nameOf(path)} is not there` };
    if (file.code) return { ok: false, code: file.code, error: file.error };
    if (file.throws) throw file.throws;
    const real = file.real || path;
    return {
      ok: true,
      media: { path: real, name: nameOf(real), kind: KINDS[real.split('.').pop()], size: file.size, sizeText: `${file.size} bytes`, mtimeMs: file.mtimeMs },
    };
  };
  const page = await dashboard({
    settings,
    projects: [project('app'), project('api')],
    answers: {
      media_probe: ({ path }) => {
        if (!disk.hold) return answer(path);
        disk.hold = false;
        return new Promise((resolve) => { disk.held = () => resolve(answer(path)); });
      },
      media_pick: () => disk.pick,
      doc_watch: ({ path }) => ({ ok: true, path }),
      doc_unwatch: true,
      open_file: null,
      open_folder: null,
      git_status: () => ({}),
    },
  });
  page.disk = disk;
  page.media = page.module('dashboard/media-tiles.js');
  page.grid = page.module('dashboard/grid.js');
  page.workspaces = page.module('dashboard/workspaces.js');
  page.open = async (path, options) => {
    const tile = await page.media.openMedia(path, options);
    await drain();
    return tile;
  };
  page.picture = (tile) => tile.view.el.querySelector('img');
  page.loaded = (tile, width, height) => {
    const img = page.picture(tile);
    Object.assign(img, { naturalWidth: width, naturalHeight: height });
    img.dispatchEvent(fakeEvent('load'));
  };
  page.state = (tile) => [tile.stateEl.textContent, tile.stateEl.className, tile.stateEl.title];
  page.banner = (tile) => (tile.banner.hidden ? null : {
    text: tile.banner.querySelector('.doc-banner-text').textContent,
    buttons: Array.from(tile.banner.querySelectorAll('.doc-banner-btn'), (node) => node.textContent),
  });
  page.press = async (tile, label) => {
    tile.banner.querySelectorAll('.doc-banner-btn').find((node) => node.textContent === label).click();
    await drain();
  };
  page.paths = () => Array.from(page.grid.allTiles(), (tile) => `${tile.kind} ${tile.media ? tile.media.path : tile.projectPath}`);
  page.watched = () => plain(page.calls('doc_watch').map((call) => call.args.path));
  page.menu = async (tile) => {
    tile.head.dispatchEvent(fakeEvent('contextmenu', { clientX: 5, clientY: 5 }));
    await drain();
    return menus(page).at(-1);
  };
  return page;
};

const SHOT = '/w/app/shots/shot.png';

test('the view gets no address before the probe answers, then the canonical file\'s with its write time', async () => {
  const page = await mediaPage({ files: { [SHOT]: { size: 2048, mtimeMs: 1718000000123.6, real: '/w/app/shots/real shot.png' } } });
  page.disk.hold = true;
  const opening = page.media.openMedia(SHOT);
  await drain();
  const tile = page.grid.allTiles()[0];
  assert.equal(page.picture(tile).src, undefined, 'nothing to fetch while the probe is out');
  assert.deepEqual(page.state(tile), ['', 'tile-media-state', '']);
  page.disk.held();
  assert.equal(await opening, tile);
  await drain();
  assert.equal(page.picture(tile).src, `asset://localhost/${encodeURIComponent('/w/app/shots/real shot.png')}?v=1718000000124`);
  assert.deepEqual(plain(tile.media), {
    path: SHOT, name: 'shot.png', kind: 'image', size: 2048, sizeText: '2048 bytes', error: null, missing: false, about: null,
  });
  assert.deepEqual(page.watched(), [SHOT]);
  assert.equal(tile.subEl.textContent, 'app  ·  shots');
  assert.equal(page.grid.focusedTile(), tile);

  page.loaded(tile, 4000, 3000);
  assert.deepEqual(page.state(tile), ['100%', 'tile-media-state',
    '4000 × 3000 pixels\nScroll to zoom · drag to pan · double-click to switch between fit and 1:1\n2048 bytes']);
  assert.deepEqual(plain(tile.media.about), { width: 4000, height: 3000 });
  assert.equal(page.media.versionedUrl('http://127.0.0.1:9/m?k=1', 5.4), 'http://127.0.0.1:9/m?k=1&v=5', 'an address with a query gets &v=');
});

test('a file already in a tile of the workspace brings that tile forward; in a workspace behind it is answered without switching', async () => {
  const page = await mediaPage({ files: { [SHOT]: { size: 1, mtimeMs: 1 }, '/w/api/a.pdf': { size: 1, mtimeMs: 1 } } });
  const projects = page.module('dashboard/projects.js');
  const term = await projects.openProjectTerminal('/w/app');
  const tile = await page.open(SHOT);
  page.grid.focusTile(term);
  assert.equal(await page.open(SHOT), tile);
  assert.equal(page.grid.focusedTile(), tile, 'focused again');
  assert.equal(page.grid.allTiles().length, 2);
  const copy = await page.open(SHOT, { duplicate: true, focus: false, near: term });
  assert.notEqual(copy, tile);
  assert.deepEqual(page.paths(), ['term /w/app', `image ${SHOT}`, `image ${SHOT}`]);

  const front = page.workspaces.activeWs();
  const back = await page.workspaces.newWorkspace();
  const behind = await page.open('/w/api/a.pdf', { ws: back });
  await page.workspaces.activateWorkspace(front);
  await drain();
  assert.equal(await page.open('/w/api/a.pdf', { ws: back }), behind);
  assert.equal(page.workspaces.activeWs(), front, 'no switch');
  assert.equal(back.terms.size, 1);
  assert.equal(await page.media.openMedia('/w/app/notes.md'), null, 'not a media file');
});

test('a probe that fails: "Missing" for a file that is not there, "Cannot show" for any other refusal, each with the host\'s sentence', async () => {
  const page = await mediaPage({
    files: {
      '/w/app/big.mp4': { code: 'E2BIG', error: 'big.mp4 is 5.0 GB — too big to open here, where the limit for video is 4.0 GB' },
      '/w/app/odd.wav': { code: 'ESCOPE' },
      '/w/app/err.pdf': { throws: 'the host went away' },
    },
  });
  const gone = await page.open('/w/app/gone.png');
  assert.deepEqual(page.state(gone), ['Missing', 'tile-media-state error', 'gone.png is not there']);
  assert.deepEqual(page.banner(gone), { text: 'gone.png is not there', buttons: ['Find it…', 'Close'] });
  assert.equal(gone.view.el.querySelector('img').src, undefined);
  assert.equal(page.media.mediaListRow(gone, gone.ws).problem, 'gone.png is not there');

  const big = await page.open('/w/app/big.mp4');
  assert.deepEqual(page.state(big).slice(0, 2), ['Cannot show', 'tile-media-state error']);
  assert.equal(page.banner(big).text, 'big.mp4 is 5.0 GB — too big to open here, where the limit for video is 4.0 GB');
  assert.equal(page.banner(await page.open('/w/app/odd.wav')).text, 'could not be opened', 'a refusal without a sentence');
  assert.equal(page.banner(await page.open('/w/app/err.pdf')).text, 'the host went away');

  // The file comes back: the next load clears it all.
  page.disk.files.set('/w/app/gone.png', { size: 5, mtimeMs: 9 });
  assert.equal(await page.media.loadMedia(gone), true);
  assert.deepEqual([page.state(gone)[0], page.banner(gone), gone.media.missing, gone.media.error], ['', null, false, null]);
  await page.press(big, 'Close');
  assert.equal(big.ws, null);
  assert.deepEqual(plain(page.calls('doc_unwatch').map((call) => call.args.path)), ['/w/app/big.mp4']);
});

test('a picture the window cannot decode says so with "Open it anyway"; a destroyed view reports nothing', async () => {
  const page = await mediaPage({ files: { [SHOT]: { size: 3, mtimeMs: 3 } } });
  const tile = await page.open(SHOT);
  const img = page.picture(tile);
  img.dispatchEvent(fakeEvent('error'));
  const sentence = 'shot.png is there, but this window could not display it. It may be damaged, or in a format the webview has no decoder for.';
  assert.deepEqual(page.banner(tile), { text: sentence, buttons: ['Open it anyway', 'Close'] });
  assert.deepEqual(page.state(tile).slice(0, 2), ['Cannot show', 'tile-media-state error']);
  await page.press(tile, 'Open it anyway');
  assert.deepEqual(plain(page.calls('open_file').map((call) => call.args)), [{ path: SHOT }]);
  assert.match(page.media.mediaReadRow(tile).text, /, and failing to: shot\.png is there, but this window could not display it\./);
  await page.grid.closeTile(tile);
  img.dispatchEvent(fakeEvent('error'));
  assert.equal(tile.media.error, sentence);
});

test('"Find it…" starts in the project; the same kind repoints the tile and keeps its title, another kind takes a tile in its place', async () => {
  const page = await mediaPage({ files: { '/w/app/b.png': { size: 1, mtimeMs: 4 }, '/w/api/run.mp4': { size: 9, mtimeMs: 5 } } });
  const tile = await page.open('/w/app/a.png', { title: 'the diagram' });
  page.disk.pick = null;
  await page.press(tile, 'Find it…');
  assert.deepEqual(plain(page.calls('media_pick').map((call) => call.args)), [{ start: '/w/app' }]);
  assert.equal(page.banner(tile).text, 'a.png is not there', 'cancelled: nothing changes');

  page.disk.pick = '/w/app/b.png';
  const view = tile.view;
  await page.press(tile, 'Find it…');
  assert.deepEqual([tile.media.path, tile.title, tile.name, page.banner(tile)], ['/w/app/b.png', 'the diagram', 'b.png', null]);
  assert.notEqual(tile.view, view, 'a new file, a new view');
  assert.equal(page.picture(tile).src, `asset://localhost/${encodeURIComponent('/w/app/b.png')}?v=4`);
  assert.deepEqual(page.watched(), ['/w/app/a.png', '/w/app/b.png']);
  assert.deepEqual(plain(page.calls('doc_unwatch').map((call) => call.args.path)), ['/w/app/a.png']);
  page.loaded(tile, 100, 100);
  tile.head.querySelectorAll('.tile-btn').find((node) => node.title === 'Zoom in').click();
  assert.equal(tile.stateEl.textContent, '125%', 'the header buttons reach the new view');

  page.disk.files.delete('/w/app/b.png');
  await page.media.loadMedia(tile);
  page.disk.pick = '/w/api/run.mp4';
  const projects = page.module('dashboard/projects.js');
  const term = await projects.openProjectTerminal('/w/api');
  await drain();
  page.grid.focusTile(term);
  await page.press(tile, 'Find it…');
  assert.deepEqual(page.paths(), ['video /w/api/run.mp4', 'term /w/api'], 'the video stands where the picture stood');
  assert.equal(tile.ws, null);
  assert.equal(await page.media.setMediaPath(page.grid.allTiles()[0], '/w/app/c.png'), false, 'a tile keeps its kind');
});

test('a change on disk loads every media tile of that file again, under the new write time; other files are left alone', async () => {
  const page = await mediaPage({ files: { [SHOT]: { size: 1, mtimeMs: 100 }, '/w/app/b.png': { size: 1, mtimeMs: 1 } } });
  const one = await page.open(SHOT);
  const two = await page.open(SHOT, { duplicate: true });
  await page.open('/w/app/b.png');
  const probes = () => page.calls('media_probe').length;
  const before = probes();
  page.disk.files.set(SHOT, { size: 2, mtimeMs: 250.2 });
  page.emit('doc:changed', { watch: null, path: SHOT, mtimeMs: 250, size: 2, missing: false });
  await drain();
  assert.equal(probes(), before + 2);
  for (const tile of [one, two]) assert.equal(page.picture(tile).src, `asset://localhost/${encodeURIComponent(SHOT)}?v=250`);
  assert.equal(one.media.size, 2);
  page.emit('doc:changed', { watch: null, path: '/w/app/other.png', mtimeMs: 1, size: 1, missing: false });
  await drain();
  assert.equal(probes(), before + 2);

  page.disk.files.delete(SHOT);
  page.emit('doc:changed', { watch: null, path: SHOT, mtimeMs: 0, size: 0, missing: true });
  await drain();
  assert.deepEqual(page.state(one).slice(0, 2), ['Missing', 'tile-media-state error']);
});

test('the bridge\'s rows: the list row, and a read that has nothing to read out of the tile but says what it shows', async () => {
  const page = await mediaPage({ files: { [SHOT]: { size: 2048, mtimeMs: 1 }, '/w/app/note.wav': { size: 10, mtimeMs: 1 } } });
  const tile = await page.open(SHOT);
  page.loaded(tile, 640, 480);
  assert.deepEqual(plain(page.media.mediaListRow(tile, tile.ws)), {
    tile: tile.instId, kind: 'image', workspace: tile.ws.name, activeWorkspace: true, media: SHOT, path: '/w/app', title: null,
    size: '2048 bytes', minimized: false,
  });
  assert.deepEqual(plain(page.media.mediaReadRow(tile)), {
    tile: tile.instId, kind: 'image', media: SHOT, title: 'shot.png', size: '2048 bytes', pixels: '640 × 480',
    text: `This tile is an image, not a terminal or a document — there is nothing to read out of it. It is showing ${SHOT}.`,
  });
  const audio = await page.open('/w/app/note.wav');
  const player = audio.view.el.querySelector('audio');
  player.duration = 3725;
  player.dispatchEvent(fakeEvent('loadedmetadata'));
  const read = plain(page.media.mediaReadRow(audio));
  assert.deepEqual([read.duration, read.pixels, read.text.slice(0, 27)], ['1:02:05', undefined, 'This tile is an audio file,']);
  assert.equal(page.media.mediaListRow(await page.open('/w/app/x.pdf'), null).size, undefined, 'no size until it loads');
});

test('a media tile is saved as its kind and file, and comes back from the settings as a tile showing it', async () => {
  const page = await mediaPage({ files: { [SHOT]: { size: 1, mtimeMs: 1 } } });
  await page.open(SHOT, { title: 'mock-up' });
  const saved = page.patches().filter((patch) => patch.workspaces).at(-1).workspaces[0].terminals;
  assert.deepEqual(Object.keys(saved[0]).slice(0, 3), ['kind', 'media', 'path']);
  assert.deepEqual([saved[0].kind, saved[0].media, saved[0].title], ['image', SHOT, 'mock-up']);

  const again = await mediaPage({
    files: { [SHOT]: { size: 1, mtimeMs: 1 } },
    settings: { root: '/w', workspaces: [{ id: 'ws1', name: 'Main', terminals: saved }], activeWorkspace: 'ws1' },
  });
  for (let i = 0; i < 100 && again.grid.allTiles().length < 1; i++) await drain(1);
  await drain();
  const [tile] = again.grid.allTiles();
  assert.deepEqual([tile.kind, tile.media.path, tile.title], ['image', SHOT, 'mock-up']);
  assert.equal(again.picture(tile).src, `asset://localhost/${encodeURIComponent(SHOT)}?v=1`);
});

test('the tile menu: its rows in order, the file\'s own submenu, and a path copied for a prompt quoted for the shell', async () => {
  const page = await mediaPage({ files: { '/w/app/my shot.png': { size: 1, mtimeMs: 1 }, '/w/app/a.pdf': { size: 1, mtimeMs: 1 } } });
  const copied = [];
  page.host.clipboard.writeText = async (text) => { copied.push(text); };
  const tile = await page.open('/w/app/my shot.png', { title: 'shot' });
  let menu = await page.menu(tile);
  assert.deepEqual(plain(menuLines(menu)), ['# shot', 'Rename this tile…', 'Reset name to my shot.png', '—', 'Load it again from disk',
    'Open another file…', '—', 'This file', 'Project [app]', '—', 'Minimize to the bar below', 'Close image']);
  const file = openSub(page, menu, 'This file');
  assert.deepEqual(plain(menuLines(file)), ['Open in your default app', 'Show in folder', 'Copy path', 'Copy path for a prompt']);
  pick(file, 'Copy path for a prompt');
  await drain();
  pick(openSub(page, await page.menu(tile), 'This file'), 'Copy path');
  await drain();
  assert.deepEqual(copied, ["'/w/app/my shot.png'", '/w/app/my shot.png']);

  const probes = page.calls('media_probe').length;
  pick(await page.menu(tile), 'Load it again from disk');
  await drain();
  assert.equal(page.calls('media_probe').length, probes + 1);

  const pdf = await page.open('/w/app/a.pdf');
  menu = await page.menu(pdf);
  assert.deepEqual([plain(menuLines(menu)).at(-1), plain(menuLines(openSub(page, menu, 'This file')))[0]], ['Close PDF', 'Open in your PDF reader']);
  pick(menu, 'Close PDF');
  await drain();
  assert.equal(pdf.ws, null);
});
