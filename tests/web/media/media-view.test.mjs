// The media views: the extension table and the clock on plain values, the picture's geometry as
// numbers, then each view in a page of its own over a small element tree whose picture, player and
// frame report what a webview would (sizes, metadata, errors).
import test from 'node:test';
import assert from 'node:assert/strict';
import * as M from '../../../web/media/media-view.js';
import { fakeDom, fakeEvent, runPage } from '../page-host.mjs';

test('the extension is the run of letters and digits after the last dot at the end, in lower case; its kind follows the table', () => {
  const cases = [
    ['/w/shot.PNG', 'png', 'image'],
    ['  C:\\Users\\me\\clip.WebM  ', 'webm', 'video'],
    ['/w/a.b.flac', 'flac', 'audio'],
    ['/w/report.pdf', 'pdf', 'pdf'],
    ['/w/photo.jpeg', 'jpeg', 'image'],
    ['/w/notes.md', 'md', null],
    ['/w/archive.tar.gz', 'gz', null],
    ['/w/shot.p-ng', '', null],
    ['/w/shot.png/', '', null],
    ['/w/shot.', '', null],
    ['/w/png', '', null],
    ['/w/folder.png/readme', '', null],
    ['', '', null],
    [null, '', null],
  ];
  for (const [path, extension, kind] of cases) {
    assert.equal(M.extensionOf(path), extension, String(path));
    assert.equal(M.kindForPath(path), kind, String(path));
    assert.equal(M.isMediaPath(path), kind !== null, String(path));
  }
  assert.deepEqual(Object.keys(M.EXT), ['image', 'video', 'audio', 'pdf']);
  assert.deepEqual([...M.EXT.image], ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'avif']);
});

test('the clock: whole seconds, hours only from the first hour on, minutes and seconds padded after them', () => {
  const cases = [[0, '0:00'], [59.4, '0:59'], [59.6, '1:00'], [61, '1:01'], [600, '10:00'], [3599.4, '59:59'], [3599.5, '1:00:00'],
    [3725, '1:02:05'], [36000, '10:00:00'], [-4, '0:00'], [Number.NaN, '0:00']];
  for (const [seconds, want] of cases) assert.equal(M.clock(seconds), want, String(seconds));
});

test('fit never goes above 1:1 and is 1 while a size is unknown; the clamp centres what fits and keeps edges out of the box', () => {
  const box = { width: 600, height: 400 };
  assert.equal(M.fitScale(box, { width: 4000, height: 3000 }), 400 / 3000);
  assert.equal(M.fitScale(box, { width: 16, height: 16 }), 1);
  assert.equal(M.fitScale(box, { width: 0, height: 0 }), 1);
  assert.equal(M.fitScale({ width: 0, height: 0 }, { width: 4000, height: 3000 }), 1);

  assert.deepEqual(M.clampPlace(box, { width: 16, height: 16 }, { scale: 1, x: -500, y: 900 }), { scale: 1, x: 292, y: 192 });
  // 4000 × 3000 at 1:1 in a 600 × 400 box: each offset between (box − picture) and 0.
  const big = { width: 4000, height: 3000 };
  assert.deepEqual(M.clampPlace(box, big, { scale: 1, x: 50, y: 10 }), { scale: 1, x: 0, y: 0 });
  assert.deepEqual(M.clampPlace(box, big, { scale: 1, x: -9000, y: -9000 }), { scale: 1, x: -3400, y: -2600 });
  assert.deepEqual(M.clampPlace(box, big, { scale: 1, x: -100, y: -200 }), { scale: 1, x: -100, y: -200 });
  // Wider than the box but not as tall: one axis clamped, the other centred.
  assert.deepEqual(M.clampPlace(box, { width: 1200, height: 100 }, { scale: 1, x: 30, y: 0 }), { scale: 1, x: 0, y: 150 });
});

test('zooming around a point keeps the picture\'s point under it, stays within 5% and 3200%, and does nothing at the same scale', () => {
  const place = { scale: 0.5, x: 40, y: 20 };
  const point = { x: 140, y: 70 };
  const under = (p) => ({ x: (point.x - p.x) / p.scale, y: (point.y - p.y) / p.scale });
  const zoomed = M.zoomAround(place, 2, point);
  assert.equal(zoomed.scale, 2);
  assert.deepEqual(under(zoomed), under(place));
  assert.equal(M.zoomAround(place, 100, point).scale, M.ZOOM_MAX);
  assert.equal(M.zoomAround(place, 0.001, point).scale, M.ZOOM_MIN);
  assert.equal(M.zoomAround({ scale: 32, x: 0, y: 0 }, 40, point), null);
  assert.equal(M.zoomAround(place, 0.5, point), null);
  assert.deepEqual([M.percentText(400 / 3000), M.percentText(1), M.percentText(1.25 ** 3)], ['13%', '100%', '195%']);
});

// ---- the views in a page

// Elements that behave as the webview's do where the views look: `src` is the attribute, a
// player pauses and loads, and a box has the size the test gives it.
const mediaPage = async () => {
  const dom = fakeDom(['host']);
  const make = dom.document.createElement;
  dom.document.createElement = (tag) => {
    const node = make(tag);
    if (['img', 'audio', 'video', 'iframe'].includes(tag)) {
      Object.defineProperty(node, 'src', {
        get() { return this.getAttribute('src') || ''; },
        set(value) { this.setAttribute('src', value); },
      });
    }
    if (tag === 'audio' || tag === 'video') {
      Object.assign(node, { paused: 0, loads: 0, duration: Number.NaN, videoWidth: 0, videoHeight: 0 });
      node.pause = () => { node.paused += 1; };
      node.load = () => { node.loads += 1; };
    }
    return node;
  };
  const listeners = new Map();
  const { window } = await runPage(['media/media-view.js'], {
    document: dom.document,
    globals: {
      addEventListener: (type, fn) => { listeners.set(type, [...(listeners.get(type) || []), fn]); },
      removeEventListener: (type, fn) => { listeners.set(type, (listeners.get(type) || []).filter((one) => one !== fn)); },
    },
  });
  const lib = window.CorvantaMedia;
  const host = dom.byId('host');
  const seen = { changes: 0, ready: [], errors: 0 };
  const open = (kind, name = 'shot.png', box = { width: 600, height: 400 }) => {
    const view = lib.createMediaView(host, {
      kind, name,
      onChange: () => { seen.changes += 1; },
      onReady: (about) => { seen.ready.push(JSON.parse(JSON.stringify(about))); },
      onError: () => { seen.errors += 1; },
    });
    Object.defineProperty(view.el, 'clientWidth', { get: () => box.width });
    Object.defineProperty(view.el, 'clientHeight', { get: () => box.height });
    return view;
  };
  const fire = (node, type, extra = {}) => {
    const event = fakeEvent(type, extra);
    node.dispatchEvent(event);
    return event;
  };
  const windowFire = (type, extra) => { for (const fn of listeners.get(type) || []) fn(fakeEvent(type, extra)); };
  return { dom, lib, host, seen, open, fire, windowFire, listeners };
};

const picture = (view) => view.el.querySelector('img');
const loadPicture = (page, view, width, height) => {
  const img = picture(view);
  Object.assign(img, { naturalWidth: width, naturalHeight: height });
  page.fire(img, 'load');
  return img;
};

test('a 4000 × 3000 screenshot fits a 600-pixel box; a double-click goes to 1:1 around the pointer and the next one fits again', async () => {
  const page = await mediaPage();
  const view = page.open('image');
  assert.deepEqual([view.status(), view.statusTitle(), Array.from(view.actions, (action) => `${action.icon} ${action.title}`)],
    ['', '', ['minus Zoom out', 'plus Zoom in', 'expand Fit to the tile']], 'nothing before the picture loads');
  view.setSource('asset://localhost/shot.png?v=1');
  const img = loadPicture(page, view, 4000, 3000);
  assert.equal(img.src, 'asset://localhost/shot.png?v=1');
  assert.deepEqual(page.seen.ready, [{ width: 4000, height: 3000 }]);
  assert.equal(view.status(), '13%');
  assert.equal(view.statusTitle(), '4000 × 3000 pixels\nScroll to zoom · drag to pan · double-click to switch between fit and 1:1');
  assert.equal(img.style.transform, 'translate(33px, 0px) scale(0.13333333333333333)', 'fitted to the height, centred across');
  assert.equal(img.classList.contains('pixelated'), false);
  assert.equal(view.el.classList.contains('pannable'), false);
  const changes = page.seen.changes;

  const before = view.place;
  const point = { x: 250, y: 100 };
  page.fire(view.el, 'dblclick', { clientX: point.x, clientY: point.y });
  const after = view.place;
  assert.equal(view.status(), '100%');
  assert.deepEqual([(point.x - after.x) / after.scale, (point.y - after.y) / after.scale].map(Math.round),
    [(point.x - before.x) / before.scale, (point.y - before.y) / before.scale].map(Math.round), 'the point under the pointer stays');
  assert.equal(view.fitted, false);
  assert.equal(view.el.classList.contains('pannable'), true);
  assert.equal(page.seen.changes, changes + 1);
  page.fire(view.el, 'dblclick', { clientX: 10, clientY: 10 });
  assert.deepEqual([view.status(), view.fitted], ['13%', true]);
  assert.equal(page.seen.changes, changes + 2);
});

test('the wheel zooms by 1.25 around the pointer without scrolling the page; a zoomed picture pans by dragging, never past its edges', async () => {
  const page = await mediaPage();
  const view = page.open('image');
  view.setSource('asset://localhost/a.png?v=1');
  const img = loadPicture(page, view, 800, 800);
  assert.equal(view.status(), '50%');
  const wheel = page.fire(view.el, 'wheel', { deltaY: -100, clientX: 300, clientY: 200 });
  assert.equal(wheel.defaultPrevented, true);
  assert.equal(view.status(), '63%');
  page.fire(view.el, 'wheel', { deltaY: 100, clientX: 300, clientY: 200 });
  assert.equal(view.status(), '50%');
  assert.equal(view.fitted, false, 'a zoom leaves fit, even back at its scale');
  page.fire(view.el, 'wheel', { deltaY: 0, clientX: 300, clientY: 200 });
  assert.equal(view.status(), '50%', 'a sideways wheel does not zoom');

  view.actions[1].run();
  view.actions[1].run();
  view.actions[1].run();
  assert.equal(view.status(), '98%', 'zoom in from the header, around the box centre');
  assert.equal(img.classList.contains('pixelated'), false);
  view.actions[1].run();
  assert.equal(view.status(), '122%');
  assert.equal(img.classList.contains('pixelated'), true, 'squares above 1:1');

  const start = view.place;
  const down = page.fire(view.el, 'mousedown', { button: 0, clientX: 300, clientY: 200 });
  assert.equal(down.defaultPrevented, true);
  assert.equal(view.el.classList.contains('grabbing'), true);
  page.windowFire('mousemove', { clientX: 290, clientY: 230 });
  assert.deepEqual([view.place.x, view.place.y], [start.x - 10, Math.min(0, start.y + 30)]);
  page.windowFire('mousemove', { clientX: 5000, clientY: -5000 });
  const width = 800 * view.place.scale;
  const height = 800 * view.place.scale;
  assert.deepEqual([view.place.x, view.place.y], [0, 400 - height], 'no edge comes inside the box');
  assert.ok(width > 600);
  page.windowFire('mouseup', {});
  assert.equal(view.el.classList.contains('grabbing'), false);
  assert.deepEqual([page.listeners.get('mousemove'), page.listeners.get('mouseup')].map((list) => list.length), [0, 0],
    'the window is followed only while dragging');
  page.windowFire('mousemove', { clientX: 0, clientY: 0 });
  assert.deepEqual([view.place.x, view.place.y], [0, 400 - height]);

  for (let i = 0; i < 40; i++) view.actions[0].run();
  assert.equal(view.status(), '5%', 'never below 5%');
  view.actions[2].run();
  assert.deepEqual([view.status(), view.fitted], ['50%', true]);
});

test('a 16 × 16 icon opens at 100%, centred and not stretched; it cannot be panned, and double-clicking it changes nothing', async () => {
  const page = await mediaPage();
  const view = page.open('image', 'icon.png');
  view.setSource('asset://localhost/icon.png?v=3');
  const img = loadPicture(page, view, 16, 16);
  assert.equal(view.status(), '100%');
  assert.equal(img.style.transform, 'translate(292px, 192px) scale(1)');
  assert.deepEqual([img.style.width, img.style.height], ['16px', '16px']);
  const down = page.fire(view.el, 'mousedown', { button: 0, clientX: 300, clientY: 200 });
  assert.equal(down.defaultPrevented, false);
  assert.equal((page.listeners.get('mousemove') || []).length, 0);
  page.fire(view.el, 'dblclick', { clientX: 300, clientY: 200 });
  assert.deepEqual([view.status(), view.fitted], ['100%', true]);
  assert.equal(img.draggable, false);
});

test('a picture without a size of its own takes the box\'s', async () => {
  const page = await mediaPage();
  const view = page.open('image', 'logo.svg');
  view.setSource('asset://localhost/logo.svg?v=1');
  loadPicture(page, view, 0, 0);
  assert.deepEqual(page.seen.ready, [{ width: 600, height: 400 }]);
  assert.equal(view.status(), '100%');
  assert.ok(view.statusTitle().startsWith('600 × 400 pixels\n'));
});

test('a picture that fails calls onError, and again only for a new try; a destroyed view reports nothing and lets its file go', async () => {
  const page = await mediaPage();
  const view = page.open('image');
  view.setSource('asset://localhost/bad.png?v=1');
  const img = picture(view);
  page.fire(img, 'error');
  assert.equal(page.seen.errors, 1);
  assert.equal(view.status(), '');
  img.removeAttribute('src');
  view.setSource('asset://localhost/bad.png?v=1');
  assert.equal(img.src, 'asset://localhost/bad.png?v=1', 'after a failure the same address is tried again');
  loadPicture(page, view, 10, 10);
  img.setAttribute('src', 'kept');
  view.setSource('asset://localhost/bad.png?v=1');
  assert.equal(img.src, 'kept', 'a loaded address is not fetched again');

  page.fire(view.el, 'dblclick', { clientX: 1, clientY: 1 });
  view.destroy();
  page.fire(img, 'error');
  assert.equal(page.seen.errors, 1);
  assert.equal(img.getAttribute('src'), null);
  assert.equal(page.host.children.length, 0);
  view.setSource('asset://localhost/other.png?v=1');
  assert.equal(img.getAttribute('src'), null, 'a dead view takes no address');
});

test('the player: metadata first, then the header; audio shows its name, video its size; destroying it pauses and lets go', async () => {
  const page = await mediaPage();
  const audio = page.open('audio', 'note.wav');
  const player = audio.el.querySelector('audio');
  assert.deepEqual([player.controls, player.preload], [true, 'metadata']);
  assert.equal(audio.el.querySelector('.media-audio-name').textContent, 'note.wav');
  assert.deepEqual([audio.status(), audio.statusTitle(), audio.actions.length], ['', '', 0]);
  audio.setSource('http://127.0.0.1:4000/m/note.wav?v=9');
  audio.setSource('http://127.0.0.1:4000/m/note.wav?v=9');
  player.duration = 125.4;
  page.fire(player, 'loadedmetadata');
  assert.deepEqual(page.seen.ready, [{ duration: 125.4, width: 0, height: 0 }]);
  assert.equal(page.seen.changes, 1);
  assert.deepEqual([audio.status(), audio.statusTitle()], ['2:05', '']);
  page.fire(player, 'error');
  assert.equal(page.seen.errors, 1);
  audio.destroy();
  page.fire(player, 'error');
  assert.deepEqual([page.seen.errors, player.paused, player.loads, player.getAttribute('src')], [1, 1, 1, null]);
  assert.equal(page.host.children.length, 0);

  const video = page.open('video', 'run.webm');
  const element = video.el.querySelector('video');
  assert.equal(video.el.querySelector('.media-audio-name'), null);
  Object.assign(element, { duration: Number.POSITIVE_INFINITY, videoWidth: 1920, videoHeight: 1080 });
  page.fire(element, 'loadedmetadata');
  assert.deepEqual([video.status(), video.statusTitle()], ['', '1920 × 1080 pixels'], 'a stream has no length to show');
});

test('the PDF view: the reader in a frame titled with the name, no referrer, no sandbox, nothing in the header', async () => {
  const page = await mediaPage();
  const pdf = page.open('pdf', 'spec.pdf');
  const frame = pdf.el.querySelector('iframe');
  assert.deepEqual([frame.title, frame.getAttribute('referrerpolicy'), frame.getAttribute('sandbox')], ['spec.pdf', 'no-referrer', null]);
  pdf.setSource('asset://localhost/spec.pdf?v=2');
  assert.equal(frame.src, 'asset://localhost/spec.pdf?v=2');
  assert.deepEqual([pdf.status(), pdf.statusTitle(), pdf.actions.length], ['', '', 0]);
  pdf.destroy();
  assert.deepEqual([frame.getAttribute('src'), page.host.children.length], [null, 0]);
  assert.equal(page.open('pdf', '').el.querySelector('iframe').title, 'PDF');
  assert.throws(() => page.lib.createMediaView(page.host, { kind: 'doc' }), /no view shows doc/);
});
