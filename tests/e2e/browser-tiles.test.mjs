// Browser tiles in the real window: a web view of a loopback server of the test's own drawn over
// the dashboard and taking only the clicks inside it, hidden and shown without a reload, its
// text read, every road to a refused address closed (links, redirects, the backslash form, the
// hook endpoint's port, new windows), no page API inside, cookies kept across a restart, a page
// stuck in a script, a web process that dies, and the terminal sink's address watch.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, statSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { stepSession, tempDir } from './harness.mjs';
import { patience } from '../support/patience.mjs';

const MAGENTA = [255, 0, 255];
const LONG = 'x'.repeat(50000);

let server;
let port;
const requests = [];

const pages = {
  '/magenta': () => '<!doctype html><title>magenta</title>'
    + '<body style="margin:0;height:100vh;background:#ff00ff" '
    + 'onmousedown="document.title = \'down \' + event.clientX + \',\' + event.clientY">magenta page</body>',
  // The page's top band and the height it is laid out for, in its title.
  '/bands': () => '<!doctype html><title>bands</title><body style="margin:0;height:100vh;background:#ff00ff">'
    + '<div style="height:40px;background:#00ff00"></div><script>const say = () => { document.title = "h " + innerHeight; };'
    + ' addEventListener("resize", say); say();</script></body>',
  '/long': () => `<!doctype html><body>${LONG}</body>`,
  '/probe': () => '<!doctype html><body><script>'
    + 'document.body.textContent = typeof window.webkit?.messageHandlers?.corvanta;</script></body>',
  '/link': () => `<!doctype html><body><a id="go" href="http://a.localhost:${port}/from-link">go</a>`
    + '<script>document.getElementById("go").click();</script></body>',
  '/popup': () => '<!doctype html><body style="margin:0;height:100vh;background:#00ff00" onclick="'
    + `window.open('http://a.localhost:${port}/popup-target'); window.open('http://127.0.0.1:${port}/popup-allowed');`
    + ' document.title = \'opened\'">popup page</body>',
  '/frames': () => `<!doctype html><title>frames</title><body><iframe src="http://a.localhost:${port}/from-frame"></iframe>`
    + '<iframe srcdoc="<p>inline</p>"></iframe><iframe src="data:text/html,<p>data</p>"></iframe></body>',
  // Stuck only once the load is over, so the tile reports the page before it stops answering.
  '/loop': () => '<!doctype html><body>busy<script>addEventListener("load", () => setTimeout(() => {'
    + ' document.title = "looping"; setTimeout(() => { for (;;) {} }, 100); }, 0));</script></body>',
  '/show-cookie': (request) => `<!doctype html><body>cookie ${request.headers.cookie || 'none'}</body>`,
};

before(async () => {
  server = http.createServer((request, response) => {
    requests.push({ path: request.url, cookie: request.headers.cookie || '' });
    if (request.url === '/redirect') {
      response.writeHead(302, { Location: `http://a.localhost:${port}/from-redirect` });
      response.end();
      return;
    }
    const headers = { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' };
    if (request.url === '/set-cookie') {
      headers['Set-Cookie'] = 'corvanta_e2e=kept; Max-Age=86400; Path=/';
      response.writeHead(200, headers);
      response.end('<!doctype html><body>set</body>');
      return;
    }
    const page = pages[request.url];
    response.writeHead(page ? 200 : 404, headers);
    response.end(page ? page(request) : 'not here');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = server.address().port;
});

after(() => server?.close());

const asked = (pathname) => requests.filter((entry) => entry.path === pathname).length;

// The screen as the X server holds it: the share of pixels of a region close to a colour.
function share(region, colour) {
  const raw = execFileSync('import', ['-window', 'root', '-crop', `${region.w}x${region.h}+${region.x}+${region.y}`,
    '-depth', '8', 'rgb:-']);
  let close = 0;
  for (let at = 0; at + 2 < raw.length; at += 3) {
    if (colour.every((value, index) => Math.abs(raw[at + index] - value) < 24)) close += 1;
  }
  return close / (raw.length / 3);
}

async function until(check, what, ms = 15000) {
  const end = Date.now() + patience(ms);
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const xdo = (...args) => execFileSync('xdotool', args.map(String)).toString();

function windowOrigin() {
  const id = xdo('search', '--sync', '--onlyvisible', '--name', '^Corvanta$').trim().split('\n')[0];
  const info = execFileSync('xwininfo', ['-id', id]).toString();
  const read = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  return { id, x: read('Absolute upper-left X'), y: read('Absolute upper-left Y') };
}

// Page helpers: every "browser:state" kept, the dashboard's own pointer events, and a signal the
// test gives by moving the pointer to a corner of the page.
const PRELUDE = `
  const states = [];
  const moves = [];
  const downs = [];
  window.addEventListener('mousemove', (event) => moves.push({ x: event.clientX, y: event.clientY }), true);
  window.addEventListener('mousedown', (event) => downs.push({ x: event.clientX, y: event.clientY }), true);
  const signal = (n) => wait(() => moves.some((move) => move.x === 4 && move.y === 4 + n), 'signal ' + n, 60000);
  const rejection = (promise) => promise.then((value) => ({ value }), (error) => ({ error: String(error) }));
  const stateWhere = (check, what, ms) => wait(() => states.find(check), what, ms);
  const loaded = (label, pathname) => stateWhere((s) => s.label === label && s.loading === false
    && typeof s.url === 'string' && s.url.endsWith(pathname), 'the load of ' + pathname);
  const blockedOf = (label, part) => stateWhere((s) => s.label === label && typeof s.blocked === 'string'
    && s.blocked.includes(part), 'the refusal of ' + part);
`;
const FIRST = 'window.corvanta.onBrowserState((s) => states.push(s));';

// Client coordinates of the page to screen coordinates, from one pointer move the page saw.
async function calibrate(next) {
  await next('calibrate');
  const origin = windowOrigin();
  xdo('mousemove', '--sync', origin.x + 120, origin.y + 700);
  const seen = await next('calibrated');
  const offset = { x: origin.x + 120 - seen.x, y: origin.y + 700 - seen.y };
  return {
    at: (client) => ({ x: offset.x + client.x, y: offset.y + client.y }),
    signal: (n) => xdo('mousemove', '--sync', offset.x + 4, offset.y + 4 + n),
    click: (client) => xdo('mousemove', '--sync', offset.x + client.x, offset.y + client.y, 'click', '1'),
  };
}

test('a tile draws over its rectangle, takes only its clicks, hides without a reload and reads its page', async () => {
  const local = tempDir('corvanta-local-');
  const R = { x: 300, y: 200, width: 400, height: 300 };
  const { app, next } = stepSession(`async () => {
    const c = window.corvanta;
    const L = 'browser-e2e';
    const R = ${JSON.stringify(R)};
    const invoke = (name, args) => rejection(window.__CORVANTA__.invoke(name, args));
    const bad = {
      label: await rejection(c.browserOpen('Browser-e2e', { ...R, visible: true })),
      short: await rejection(c.browserOpen('browser', { ...R, visible: true })),
      three: await rejection(c.browserOpen(L, [1, 2, 3])),
      six: await rejection(c.browserOpen(L, [1, 2, 3, 4, true, 6])),
      missing: await rejection(c.browserOpen(L, { x: 1, y: 2, width: 3 })),
      gone: await rejection(c.browserNavigate('browser-none', 'example.com')),
      textGone: await rejection(c.browserText('browser-none')),
      closeNone: await invoke('browser_close', { label: 'browser-none' }),
      history: await invoke('browser_history', { label: L, delta: 2 ** 31 }),
    };
    await c.browserOpen(L, { ...R, visible: true });
    bad.twice = await rejection(c.browserOpen(L, { x: 0, y: 0, width: 10, height: 10 }));
    bad.refusedText = await rejection(c.browserNavigate(L, 'file:///etc/passwd'));
    await c.browserNavigate(L, '127.0.0.1:${port}/magenta');
    await loaded(L, '/magenta');
    step('shown', bad);

    moves.length = 0;
    step('calibrate');
    step('calibrated', await wait(() => moves[0], 'the calibration move'));
    // One click inside the tile, one beside it.
    await stateWhere((s) => typeof s.title === 'string' && s.title.startsWith('down '), 'the click in the tile');
    await wait(() => downs.length > 0, 'the click beside the tile');
    step('clicked', { downs, title: states.filter((s) => typeof s.title === 'string').map((s) => s.title).at(-1) });

    c.browserPlace(L, { ...R, visible: false });
    step('hidden');
    await signal(1);
    c.browserPlace(L, { ...R, width: 0.5, visible: true });
    step('thin');
    await signal(2);
    c.browserPlace(L, { ...R, visible: true });
    step('back');
    await signal(3);
    // Over the whole window the view takes every click, so the test's signal is a click into it.
    const seenBefore = states.length;
    c.browserPlace(L, { x: -50, y: -50, width: 1e9, height: 1e9, visible: true });
    step('huge');
    const hugeClick = await wait(() => states.slice(seenBefore).find((s) => typeof s.title === 'string'
      && s.title.startsWith('down ')), 'the click into the huge view');
    c.browserPlace(L, [R.x, R.y, R.width, R.height, true]);

    await c.browserNavigate(L, '127.0.0.1:${port}/long');
    await loaded(L, '/long');
    const long = await c.browserText(L);
    await c.browserNavigate(L, 'http://127.0.0.1:${port}/probe');
    await loaded(L, '/probe');
    const probe = await c.browserText(L);
    // Any step back is one page back; any step forward one page forward.
    const mark = states.length;
    c.browserHistory(L, -3);
    await wait(() => states.slice(mark).find((s) => s.url && s.url.endsWith('/long') && s.loading === false), 'one page back');
    const back = (await c.browserText(L)).length;
    c.browserHistory(L, 7);
    await wait(() => states.slice(mark).find((s) => s.url && s.url.endsWith('/probe') && s.loading === false), 'one page forward');
    const forward = (await c.browserText(L)).text;
    c.browserDevtools(L);
    step('inspector');
    await signal(5);
    c.browserClose(L);
    const afterClose = await rejection(c.browserText(L));
    step('read', { long: { chars: long.text.length, length: long.length, keys: Object.keys(long) },
                   probe: probe.text, back, forward, afterClose, huge: hugeClick.title,
                   states: states.slice(0, mark).filter((s) => s.label === L) });
  }`, { settings: {}, prelude: PRELUDE, first: FIRST, env: { LOCALAPPDATA: local } });
  try {
    const bad = await next('shown');
    const argsOf = (command) => `invalid args \`bounds\` for command \`${command}\`: `;
    assert.deepEqual(bad, {
      label: { error: 'that is not a browser tile' },
      short: { error: 'that is not a browser tile' },
      three: { error: `${argsOf('browser_open')}invalid length 3, expected struct Bounds with 5 elements` },
      six: { error: `${argsOf('browser_open')}invalid length 6, expected fewer elements in array` },
      missing: { error: `${argsOf('browser_open')}missing field \`height\`` },
      gone: { error: 'that browser tile is gone' },
      textGone: { error: 'that browser tile is gone' },
      closeNone: { value: null },
      history: { error: 'invalid args `delta` for command `browser_history`: invalid value: integer `2147483648`, expected i32' },
      twice: { value: null },
      refusedText: { error: 'file:///etc/passwd is not somewhere this can go' },
    });
    assert.equal(asked('/magenta'), 1);
    const screen = await calibrate(next);
    const inside = screen.at({ x: R.x + 40, y: R.y + 40 });
    const insideRegion = { x: inside.x, y: inside.y, w: R.width - 80, h: R.height - 80 };
    await until(() => share(insideRegion, MAGENTA) > 0.95, 'magenta inside the rectangle');
    const left = screen.at({ x: R.x - 30, y: R.y + 40 });
    const below = screen.at({ x: R.x + 40, y: R.y + R.height + 10 });
    assert.equal(share({ x: left.x, y: left.y, w: 20, h: 200 }, MAGENTA), 0, 'nothing magenta left of it');
    assert.equal(share({ x: below.x, y: below.y, w: 300, h: 15 }, MAGENTA), 0, 'nothing magenta below it');

    screen.click({ x: R.x + 100, y: R.y + 50 });
    screen.click({ x: R.x + R.width + 30, y: R.y + 50 });
    const clicked = await next('clicked');
    assert.equal(clicked.title, 'down 100,50', 'the tile page got the click at its own coordinates');
    assert.deepEqual(clicked.downs, [{ x: R.x + R.width + 30, y: R.y + 50 }], 'the dashboard got only the other one');

    await next('hidden');
    await until(() => share(insideRegion, MAGENTA) === 0, 'the hidden view gone from the screen');
    screen.signal(1);
    await next('thin');
    await until(() => share(insideRegion, MAGENTA) === 0, 'a half-pixel-wide view stays hidden');
    screen.signal(2);
    await next('back');
    await until(() => share(insideRegion, MAGENTA) > 0.95, 'the view back');
    assert.equal(asked('/magenta'), 1, 'shown again without a second request');
    screen.signal(3);
    await next('huge');
    const corner = screen.at({ x: 60, y: 560 });
    await until(() => share({ x: corner.x, y: corner.y, w: 30, h: 30 }, MAGENTA) > 0.95, 'a huge view over the window');
    screen.click({ x: 75, y: 575 });

    await next('inspector');
    const inspectors = () => { try { return xdo('search', '--onlyvisible', '--name', 'Web Inspector').trim(); } catch { return ''; } };
    const inspector = await until(() => inspectors(), 'the inspector of the tile');
    // Out of the way of the pointer's signal.
    xdo('windowmove', '--sync', inspector.split('\n')[0], 1590, 990);
    screen.signal(5);
    const read = await next('read');
    await until(() => inspectors() === '', 'the inspector gone with its tile');
    assert.equal(read.huge, 'down 125,625', 'the huge view kept its place, cut to the window');
    assert.deepEqual(read.long, { chars: 20000, length: 50000, keys: ['text', 'length'] });
    assert.equal(read.probe, 'undefined', 'no page API inside a tile');
    assert.equal(read.back, 50000);
    assert.equal(read.forward, 'undefined');
    assert.deepEqual(read.afterClose, { error: 'that browser tile is gone' });
    const magenta = `http://127.0.0.1:${port}/magenta`;
    const label = 'browser-e2e';
    // browser_navigate announces the address; the load reports its start (after the blank start,
    // where the command's announcement stands for it) and its end.
    assert.deepEqual(read.states[0], { label, url: magenta, loading: true });
    assert.ok(read.states.some((s) => s.url === magenta && s.loading === false), JSON.stringify(read.states));
    const long = `http://127.0.0.1:${port}/long`;
    assert.deepEqual(read.states.filter((s) => s.url === long), [
      { label, url: long, loading: true }, { label, url: long, loading: true }, { label, url: long, loading: false }]);
    assert.ok(read.states.some((s) => s.title === 'magenta'));
    assert.ok(!read.states.some((s) => JSON.stringify(s).includes('about:blank')), 'about:blank is never reported');
    assert.ok(read.states.every((s) => Object.keys(s)[0] === 'label'));
    const storage = path.join(local, 'Corvanta', 'browser');
    assert.equal(statSync(storage).mode & 0o777, 0o700);
    assert.equal(statSync(path.join(storage, 'data')).mode & 0o777, 0o700);
  } finally {
    await app.stop();
  }
});

test('a strip of a tile shows the top of its page, cut to the strip, and is laid out for the strip once it rests', async () => {
  const R = { x: 300, y: 200, width: 400, height: 300 };
  const STRIP = 100;
  const { app, next } = stepSession(`async () => {
    const c = window.corvanta;
    const L = 'browser-strip';
    const R = ${JSON.stringify(R)};
    const titled = (text) => stateWhere((s) => s.label === L && s.title === text, 'the title ' + text);
    await c.browserOpen(L, { ...R, visible: true });
    await c.browserNavigate(L, '127.0.0.1:${port}/bands');
    await titled('h ${R.height}');
    moves.length = 0;
    step('calibrate');
    step('calibrated', await wait(() => moves[0], 'the calibration move'));
    // A scroll's frames: the strip narrows frame by frame, as the grid's edge passes over the tile.
    for (let height = R.height; height >= ${STRIP}; height -= 20) {
      c.browserPlace(L, { ...R, height, visible: true });
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    await titled('h ${STRIP}');
    step('strip', states.filter((s) => s.label === L && /^h /.test(s.title || '')).map((s) => s.title));
    await signal(1);
    c.browserClose(L);
    step('closed');
  }`, { settings: {}, prelude: PRELUDE, first: FIRST });
  try {
    const screen = await calibrate(next);
    const heights = await next('strip');
    // Eleven frames of narrowing; a frame slower than the rest period may lay it out once between.
    assert.equal(heights[0], 'h 300');
    assert.equal(heights.at(-1), 'h 100');
    assert.ok(heights.length <= 4, `laid out again at rest, not at every frame of the scroll: ${heights}`);
    const GREEN = [0, 255, 0];
    const top = screen.at({ x: R.x + 20, y: R.y + 5 });
    const rest = screen.at({ x: R.x + 20, y: R.y + 50 });
    const below = screen.at({ x: R.x + 20, y: R.y + STRIP + 10 });
    await until(() => share({ x: top.x, y: top.y, w: R.width - 40, h: 30 }, GREEN) > 0.95, 'the page\'s top band at the strip\'s top');
    await until(() => share({ x: rest.x, y: rest.y, w: R.width - 40, h: STRIP - 60 }, MAGENTA) > 0.95, 'the page under its band');
    const under = { x: below.x, y: below.y, w: R.width - 40, h: R.height - STRIP - 20 };
    await until(() => share(under, MAGENTA) === 0 && share(under, GREEN) === 0, 'nothing of the page below the strip');
    assert.equal(asked('/bands'), 1, 'the strip is the same page, not a reload');
    screen.signal(1);
    await next('closed');
  } finally {
    await app.stop();
  }
});

test('links, redirects, the backslash form, the hook port and new windows never reach a refused address', async () => {
  const { app, next } = stepSession(`async () => {
    const c = window.corvanta;
    const L = 'browser-refusals';
    await c.browserOpen(L, { x: 300, y: 200, width: 400, height: 300, visible: true });
    await c.browserNavigate(L, '127.0.0.1:${port}/link');
    const link = await blockedOf(L, '/from-link');
    await c.browserNavigate(L, '127.0.0.1:${port}/redirect');
    const redirect = await blockedOf(L, '/from-redirect');
    const typed = 'http://x.localhost\\\\@127.0.0.1:${port}/from-backslash';
    const backslash = await rejection(c.browserNavigate(L, typed));
    const normalised = await blockedOf(L, 'from-backslash');
    const hookPort = await wait(async () => (await c.hooksStatus()).port, 'the hook endpoint');
    const hookTyped = await rejection(c.browserNavigate(L, '127.0.0.1:' + hookPort + '/'));
    const hook = await blockedOf(L, '127.0.0.1:' + hookPort);
    const hookLocal = await rejection(c.browserNavigate(L, 'http://localhost:' + hookPort + '/x'));
    await blockedOf(L, 'localhost:' + hookPort + '/x');
    await c.browserNavigate(L, '127.0.0.1:${port}/frames');
    const frame = await blockedOf(L, '/from-frame');
    await loaded(L, '/frames');
    await c.browserNavigate(L, '127.0.0.1:${port}/popup');
    await loaded(L, '/popup');
    moves.length = 0;
    step('calibrate');
    step('calibrated', await wait(() => moves[0], 'the calibration move'));
    await stateWhere((s) => s.title === 'opened', 'the page that asked for windows');
    const popup = await blockedOf(L, '/popup-target');
    step('refused', { link, redirect, frame, typed, backslash, normalised, hookPort, hookTyped, hook, hookLocal, popup,
                      states: states.filter((s) => s.label === L) });
  }`, { settings: {}, prelude: PRELUDE, first: FIRST, env: { LOCALAPPDATA: tempDir('corvanta-local-') } });
  try {
    const screen = await calibrate(next);
    screen.click({ x: 500, y: 350 });
    const seen = await next('refused');
    const L = 'browser-refusals';
    assert.deepEqual(seen.link, { label: L, blocked: `http://a.localhost:${port}/from-link` });
    assert.deepEqual(seen.redirect, { label: L, blocked: `http://a.localhost:${port}/from-redirect` });
    // Sub-frames follow the same rule; documents that load nothing (srcdoc, data:) are left alone.
    assert.deepEqual(seen.frame, { label: L, blocked: `http://a.localhost:${port}/from-frame` });
    assert.equal(seen.states.filter((s) => 'blocked' in s).length, 7, JSON.stringify(seen.states));
    // The text rule lets the typed form through; what the engine made of it is refused.
    assert.deepEqual(seen.backslash, { value: null });
    assert.deepEqual(seen.normalised, { label: L, blocked: `http://x.localhost/@127.0.0.1:${port}/from-backslash` });
    assert.match(app.stderr, new RegExp(`hook endpoint listening on 127\\.0\\.0\\.1:${seen.hookPort}`));
    assert.deepEqual(seen.hookTyped, { value: null });
    assert.deepEqual(seen.hook, { label: L, blocked: `http://127.0.0.1:${seen.hookPort}/` });
    assert.deepEqual(seen.popup, { label: L, blocked: `http://a.localhost:${port}/popup-target` });
    for (const never of ['/from-link', '/from-redirect', '/from-frame', '/from-backslash', '/popup-target', '/popup-allowed']) {
      assert.equal(asked(never), 0, `${never} was never requested`);
    }
    assert.equal(asked('/redirect'), 1);
    // A refused address never becomes the tile's own: only the command's announcement of what was
    // typed carries one, and the page stays where it was.
    const urls = seen.states.filter((s) => typeof s.url === 'string' && /from-|popup-/.test(s.url));
    assert.deepEqual(urls, [{ label: L, url: `http://x.localhost\\@127.0.0.1:${port}/from-backslash`, loading: true }]);
    assert.ok(seen.states.some((s) => s.url === `http://127.0.0.1:${port}/link` && s.loading === false
      && seen.states.indexOf(s) > seen.states.findIndex((r) => r.blocked && r.blocked.includes('from-redirect'))),
    'after the refused redirect the tile is still at the page it was on');
  } finally {
    await app.stop();
  }
});

test('a page stuck in a script answers its read with a time-out while the dashboard answers at once', async () => {
  const { app, next } = stepSession(`async () => {
    const c = window.corvanta;
    const L = 'browser-stuck';
    await c.browserOpen(L, { x: 300, y: 200, width: 400, height: 300, visible: true });
    await c.browserNavigate(L, '127.0.0.1:${port}/loop');
    await stateWhere((s) => s.label === L && s.title === 'looping', 'the page to start its loop');
    await new Promise((r) => setTimeout(r, 300));
    const started = Date.now();
    const reading = rejection(c.browserText(L)).then((outcome) => ({ ...outcome, ms: Date.now() - started }));
    const asked = Date.now();
    const address = await c.browserAddress('example.com');
    const addressMs = Date.now() - asked;
    // A second read well inside its own time when the first gives up, and the tile closed then.
    await new Promise((r) => setTimeout(r, 2000));
    const pending = rejection(c.browserText(L));
    const read = await reading;
    const closeAsked = Date.now();
    await window.__CORVANTA__.invoke('browser_close', { label: L });
    const cut = await pending;
    const reopened = await rejection(c.browserOpen(L, { x: 0, y: 0, width: 50, height: 50 }));
    const closeMs = Date.now() - closeAsked;
    step('stuck', { address, addressMs, read, cut, closeMs, reopened });
  }`, { settings: {}, prelude: PRELUDE, first: FIRST, env: { LOCALAPPDATA: tempDir('corvanta-local-') } });
  try {
    const seen = await next('stuck', 90000);
    assert.equal(seen.address, 'https://example.com');
    assert.ok(seen.addressMs < patience(1000), `the address answered in ${seen.addressMs} ms`);
    assert.equal(seen.read.error, 'that page did not answer in time');
    assert.ok(seen.read.ms >= 9500 && seen.read.ms < 10000 + patience(2000), `the read gave up after ${seen.read.ms} ms`);
    assert.deepEqual(seen.cut, { error: 'that browser tile went away before it answered' });
    assert.ok(seen.closeMs < patience(3000), `closing the stuck tile took ${seen.closeMs} ms`);
    assert.deepEqual(seen.reopened, { value: null });
  } finally {
    await app.stop();
  }
});

// The web processes of the dashboard's process tree, by their command.
function webProcesses(root) {
  const found = [];
  const walk = (pid) => {
    let children = '';
    try { children = execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(pid)]).toString(); } catch { return; }
    for (const line of children.trim().split('\n').filter(Boolean)) {
      const [child, comm] = line.trim().split(/\s+/);
      if (/WebKitWebProces/.test(comm)) found.push(Number(child));
      walk(Number(child));
    }
  };
  walk(root);
  return found;
}

test('a tile whose web process died comes back on a reload; its cookies outlive a restart', async () => {
  const local = tempDir('corvanta-local-');
  const first = stepSession(`async () => {
    const c = window.corvanta;
    const L = 'browser-crash';
    moves.length = 0;
    step('calibrate');
    step('calibrated', await wait(() => moves[0], 'the calibration move'));
    step('before');
    await signal(1);
    await c.browserOpen(L, { x: 300, y: 200, width: 400, height: 300, visible: true });
    await c.browserNavigate(L, '127.0.0.1:${port}/set-cookie');
    await loaded(L, '/set-cookie');
    await c.browserNavigate(L, '127.0.0.1:${port}/magenta');
    await loaded(L, '/magenta');
    step('alive');
    const ended = await stateWhere((s) => s.label === L && s.loading === false && !('url' in s), 'the end of the page');
    c.browserReload(L);
    await stateWhere((s) => s.label === L && s.loading === false && typeof s.url === 'string'
      && s.url.endsWith('/magenta') && states.indexOf(ended) < states.indexOf(s), 'the reload');
    const text = await c.browserText(L);
    step('reloaded', { ended, text: text.text });
  }`, { settings: {}, prelude: PRELUDE, first: FIRST, env: { LOCALAPPDATA: local } });
  let dashboard = first.app;
  const magentaBefore = asked('/magenta');
  try {
    const screen = await calibrate(first.next);
    await first.next('before');
    const before = new Set(webProcesses(dashboard.child.pid));
    screen.signal(1);
    await first.next('alive');
    const tiles = webProcesses(dashboard.child.pid).filter((pid) => !before.has(pid));
    assert.ok(tiles.length > 0, 'the tile has a web process of its own');
    for (const pid of tiles) process.kill(pid, 'SIGKILL');
    const seen = await first.next('reloaded');
    assert.deepEqual(seen.ended, { label: 'browser-crash', loading: false });
    assert.equal(seen.text, 'magenta page');
    assert.equal(asked('/magenta') - magentaBefore, 2, 'the reload asked for the page again');
  } finally {
    await dashboard.stop();
  }

  const second = stepSession(`async () => {
    const c = window.corvanta;
    const L = 'browser-cookie';
    await c.browserOpen(L, { x: 300, y: 200, width: 400, height: 300, visible: true });
    await c.browserNavigate(L, '127.0.0.1:${port}/show-cookie');
    await loaded(L, '/show-cookie');
    step('cookie', (await c.browserText(L)).text);
  }`, { prelude: PRELUDE, first: FIRST, reuse: first.fresh });
  dashboard = second.app;
  try {
    assert.equal(await second.next('cookie'), 'cookie corvanta_e2e=kept');
  } finally {
    await dashboard.stop();
  }
});

test('a dev-server address in a terminal reaches the dashboard only while a browser tile is open', async () => {
  const project = tempDir('corvanta-project-');
  mkdirSync(project, { recursive: true });
  const { app, next } = stepSession(`async () => {
    const c = window.corvanta;
    const L = 'browser-sniff';
    const announced = [];
    c.onBrowserTerminal((payload) => announced.push(payload));
    await c.setSettings({ shell: 'bash' });
    let output = '';
    const term = await c.createTerminal(${JSON.stringify(project)}, 120, 24);
    c.onTermData(({ id, data }) => { if (id === term.id) output += data; });
    // The typed command holds the address too; the printed line ends with its marker.
    const say = async (marker) => {
      c.writeTerminal(term.id, "printf 'Local:   http://localhost:5173/ %s\\\\n' " + marker + '\\r');
      await wait(() => output.includes('5173/ ' + marker + '\\r\\n'), 'the line ' + marker);
    };
    await say('none1');
    await say('none2');
    const closed = announced.length;
    await c.browserOpen(L, { x: 300, y: 200, width: 400, height: 300 });
    await say('open1');
    const open = await wait(() => announced.find((p) => p.url), 'the announcement');
    c.browserClose(L);
    const before = announced.length;
    await say('closed1');
    await say('closed2');
    step('sniffed', { closed, open, id: term.id, afterClose: announced.length - before });
  }`, { settings: {}, prelude: PRELUDE, first: FIRST, env: { LOCALAPPDATA: tempDir('corvanta-local-') } });
  try {
    const seen = await next('sniffed');
    assert.equal(seen.closed, 0, 'nothing announced while no tile was open');
    assert.deepEqual(seen.open, { id: seen.id, url: 'http://localhost:5173/' });
    assert.equal(seen.afterClose, 0, 'nothing announced once the last tile closed');
  } finally {
    await app.stop();
  }
});
