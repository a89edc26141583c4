// Studio's windows through the real dashboard on displays of their own: the list with places,
// photographing a window into a project's captures folder, moving, raising and closing, and
// handles that are gone or not Studio's. The windows are fake-studio-window stand-ins and a real
// xterm.
import test, { after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, symlinkSync } from 'node:fs';
import path from 'node:path';
import { bin, stepSession, tempDir } from './harness.mjs';
import { sleep, until, windowManagerReady } from './managed-display.mjs';

const fakeWindow = path.resolve(path.dirname(bin), '..', 'tests', 'fake-studio-window');

const ended = [];
after(() => { for (const child of ended.reverse()) if (child.exitCode === null) child.kill('SIGKILL'); });

// An X display of the given size, with openbox on it when `manager` is set.
async function display(size, manager = false) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${size}x24`, '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  ended.push(xvfb);
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => { text += chunk; if (text.includes('\n')) resolve(text.trim()); });
    xvfb.on('exit', () => reject(new Error('Xvfb ended')));
  });
  const name = `:${number}`;
  const env = { ...process.env, DISPLAY: name };
  const x = (program, ...args) => execFileSync(program, args.map(String), { env, stdio: ['ignore', 'pipe', 'pipe'] }).toString();
  if (manager) {
    ended.push(spawn('openbox', [], { env: { ...env, HOME: tempDir('corvanta-openbox-') }, stdio: 'ignore' }));
    await windowManagerReady(env);
  }
  return { name, env, x };
}

// A stand-in Studio window; `ready` gives its X id and pid, `seen(pattern)` waits for a line.
function fake(screen, ...args) {
  const child = spawn(fakeWindow, args, { env: screen.env, stdio: ['ignore', 'pipe', 'inherit'] });
  ended.push(child);
  let out = '';
  child.stdout.on('data', (chunk) => { out += chunk; });
  const seen = (pattern) => until(() => pattern.exec(out), `${pattern} from ${args.join(' ')}`);
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const ready = seen(/^ready (\d+) (\d+)$/m).then((m) => ({ id: Number(m[1]), pid: Number(m[2]) }));
  return { child, seen, exited, ready, output: () => out };
}

function pixel(file, x, y) {
  return [...execFileSync('convert', [file, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'rgba:-'])];
}

// The frame header of a baseline JPEG: [height, width, sampling of the first component].
function baselineFrame(jpeg) {
  for (let at = 2; at + 4 < jpeg.length;) {
    assert.equal(jpeg[at], 0xff);
    const marker = jpeg[at + 1];
    const length = jpeg.readUInt16BE(at + 2);
    if (marker === 0xc0) return [jpeg.readUInt16BE(at + 5), jpeg.readUInt16BE(at + 7), jpeg[at + 11]];
    assert.notEqual(marker, 0xc2, 'progressive');
    at += 2 + length;
  }
  return null;
}

// The page's side: every call's answer, or its rejection's message.
const prelude = `
  const invoke = (name, args) => window.__CORVANTA__.invoke(name, args)
    .then((value) => ({ value }), (error) => ({ error: String(error && error.message || error) }));
  const listed = async () => (await invoke('studio_list', {})).value;
  const handleOf = async (title) => (await listed()).find((w) => w.title === title)?.hwnd;
`;

test('Studio windows on a bare display: listed with places, photographed, moved, raised and closed', async () => {
  const screen = await display('4096x2160');
  const project = tempDir('corvanta-capture-project-');
  const linked = tempDir('corvanta-capture-linked-');
  mkdirSync(path.join(project, 'linked'), { recursive: true });
  symlinkSync(linked, path.join(project, 'linked', '.corvanta'));

  const car = fake(screen, '--size', '1920x1080', '--position', '2100,0');
  const launcher = fake(screen, '--class', 'RobloxStudioLauncherBeta.exe', '--title', 'Roblox Studio',
    '--position', '0,1300', '--size', '300x200');
  const tiny = fake(screen, '--title', 'Tiny - Roblox Studio', '--size', '300x7', '--position', '400,1300');
  const closer = fake(screen, '--title', 'Closer - Roblox Studio', '--size', '200x200', '--position', '800,1300');
  const holder = fake(screen, '--title', 'Held \u2014 Roblox Studio', '--size', '200x200', '--position', '1100,1300', '--hold');
  const twins = [1, 2].map((n) => fake(screen, '--title', 'Client', '--size', '100x100', '--position', `${1400 + 150 * n},1300`));
  const legacy = fake(screen, '--title', 'Caf\u00e9 - Roblox Studio', '--legacy-title', '--size', '100x100', '--position', '1900,1300');
  const unowned = fake(screen, '--title', 'Nobody - Roblox Studio', '--no-pid', '--size', '100x100', '--position', '2100,1300');
  const xterm = spawn('xterm', ['-geometry', '40x10+2300+1300', '-T', 'Shell - Roblox Studio', '-e', 'sleep', '600'],
    { env: screen.env, stdio: 'ignore' });
  ended.push(xterm);
  const windows = await Promise.all([car, launcher, tiny, closer, holder, ...twins, legacy, unowned].map((w) => w.ready));
  const [carWindow, launcherWindow, , closerWindow, holderWindow] = windows;
  const xtermWindow = Number(await until(() => screen.x('xdotool', 'search', '--onlyvisible', '--class', 'XTerm').trim(), 'xterm'));

  const capturePath = path.join(project, '.corvanta', 'captures', '1-Car-Steal.png');
  const { next, app } = stepSession(`async () => {
    const first = await listed();
    step('listed', { first });
    const car = await handleOf('Car Steal - Roblox Studio');
    const tiny = await handleOf('Tiny - Roblox Studio');
    const capture = await invoke('studio_capture', { payload: { hwnd: car, path: ${JSON.stringify(capturePath)}, encode: true } });
    const bare = await invoke('studio_capture', { payload: { hwnd: car } });
    const minimised = await invoke('studio_capture', { payload: { hwnd: tiny } });
    const outside = await invoke('studio_capture', { payload: { hwnd: car, path: ${JSON.stringify(path.join(project, '.corvanta', 'captures', '..', '..', 'x.png'))} } });
    const throughLink = await invoke('studio_capture', { payload: { hwnd: car, path: ${JSON.stringify(path.join(project, 'linked', '.corvanta', 'captures', 'x.png'))} } });
    const noHandle = await invoke('studio_capture', { payload: { hwnd: 0 } });
    const screens = (await invoke('displays_list', {})).value;
    const home = { id: screens[0].id, x: screens[0].bounds.x, y: screens[0].bounds.y };
    const nowhere = await invoke('studio_move', { payload: { hwnd: car, display: { id: 1, x: 5, y: 5 } } });
    const moved = await invoke('studio_move', { payload: { hwnd: car, pid: 1, display: home, focus: true } });
    const focus = {
      car: await invoke('studio_focus', { target: { hwnd: car, pid: 1 } }),
      text: await invoke('studio_focus', { target: { hwnd: String(car) } }),
      fraction: await invoke('studio_focus', { target: { hwnd: car + 0.5 } }),
      bare: await invoke('studio_focus', { target: car }),
    };
    const launcherFocus = await invoke('studio_focus', { target: { hwnd: ${launcherWindow.id} } });
    const xtermClose = await invoke('studio_close', { hwnd: ${xtermWindow} });
    const held = await invoke('studio_close', { hwnd: await handleOf('Held \u2014 Roblox Studio') });
    const closerHandle = await handleOf('Closer - Roblox Studio');
    const closed = await invoke('studio_close', { hwnd: closerHandle });
    await wait(async () => !(await listed()).some((w) => w.hwnd === closerHandle), 'the closed window to go');
    const gone = {
      close: await invoke('studio_close', { hwnd: closerHandle }),
      focus: await invoke('studio_focus', { target: { hwnd: closerHandle } }),
      move: await invoke('studio_move', { payload: { hwnd: closerHandle, display: home } }),
      capture: await invoke('studio_capture', { payload: { hwnd: closerHandle } }),
    };
    const none = await invoke('studio_close', { hwnd: null });
    const zero = await invoke('studio_close', {});
    const textHandle = await invoke('studio_close', { hwnd: '12' });
    const signal = await wait(async () => (await listed()).find((w) => w.title.startsWith('signal ')), 'the signal window');
    const own = [];
    for (const id of signal.place.split(' ')[1].split(',').map(Number)) {
      own.push({ id, focus: await invoke('studio_focus', { target: { hwnd: id } }),
        capture: await invoke('studio_capture', { payload: { hwnd: id } }), close: await invoke('studio_close', { hwnd: id }) });
    }
    step('done', { capture, bare, minimised, outside, throughLink, noHandle, nowhere, moved, focus, launcherFocus,
      xtermClose, held, closed, gone, none, zero, textHandle, own, last: await listed() });
  }`, { env: { DISPLAY: screen.name }, prelude, settings: {} });

  const { first } = await next('listed');
  const entry = first.find((w) => w.hwnd === carWindow.id);
  assert.deepEqual(entry, { hwnd: carWindow.id, pid: carWindow.pid, title: 'Car Steal - Roblox Studio', place: 'Car Steal' });
  assert.deepEqual(Object.keys(entry), ['hwnd', 'pid', 'title', 'place']);
  assert.ok(!first.some((w) => w.hwnd === launcherWindow.id || w.hwnd === xtermWindow), JSON.stringify(first));
  assert.ok(!first.some((w) => w.title.startsWith('Nobody')), 'a window without a pid');
  const clients = first.filter((w) => w.title === 'Client');
  assert.equal(clients.length, 2);
  assert.notEqual(clients[0].hwnd, clients[1].hwnd);
  assert.deepEqual(clients.map((w) => w.place), ['Client', 'Client']);
  assert.equal(first.find((w) => w.title === 'Caf\u00e9 - Roblox Studio')?.place, 'Caf\u00e9');
  assert.equal(first.find((w) => w.title === 'Held \u2014 Roblox Studio')?.place, 'Held');
  assert.equal(first.find((w) => w.title === 'Tiny - Roblox Studio')?.place, 'Tiny');
  assert.ok(!first.some((w) => w.pid === app.child.pid), 'the dashboard itself');

  // The dashboard's own windows, named to the page through a stand-in's title.
  const own = screen.x('xdotool', 'search', '--pid', app.child.pid).trim().split('\n').filter(Boolean);
  assert.ok(own.length > 0);
  fake(screen, '--title', `signal ${own.join(',')}`, '--size', '50x50', '--position', '3000,1500');

  const done = await next('done');
  const capture = done.capture.value;
  assert.ok(capture, JSON.stringify(done.capture));
  assert.deepEqual(Object.keys(capture),
    ['width', 'height', 'bytes', 'path', 'image', 'imageMime', 'imageWidth', 'imageHeight', 'imageBytes']);
  assert.equal(capture.width, 1920);
  assert.equal(capture.height, 1080);
  assert.equal(capture.path, capturePath);
  const png = readFileSync(capturePath);
  assert.equal(capture.bytes, png.length);
  assert.equal(png.readUInt32BE(16), 1920);
  assert.equal(png.readUInt32BE(20), 1080);
  assert.deepEqual([png[24], png[25]], [8, 6]);
  // The stand-in's pattern: red x % 256, green y % 256, blue 16 × (x / 256) + y / 256.
  assert.deepEqual(pixel(capturePath, 10, 20), [10, 20, 0, 255]);
  assert.deepEqual(pixel(capturePath, 1000, 700), [232, 188, 50, 255]);
  assert.deepEqual(pixel(capturePath, 1919, 1079), [127, 55, 116, 255]);
  assert.equal(capture.imageMime, 'image/jpeg');
  assert.deepEqual([capture.imageWidth, capture.imageHeight], [1568, 882]);
  const jpeg = Buffer.from(capture.image, 'base64');
  assert.equal(capture.imageBytes, jpeg.length);
  assert.deepEqual(baselineFrame(jpeg), [882, 1568, 0x22]);
  assert.deepEqual(readdirSync(path.dirname(capturePath)), ['1-Car-Steal.png']);

  assert.deepEqual(Object.keys(done.bare.value), ['width', 'height', 'bytes']);
  assert.equal(done.minimised.error, 'that Studio window is 300x7 \u2014 it is minimised, so there is nothing to photograph');
  const refusal = "captures are written only inside a project's .corvanta/captures folder";
  assert.equal(done.outside.error, refusal);
  assert.equal(done.throughLink.error, refusal);
  assert.deepEqual(readdirSync(linked), []);
  assert.ok(!existsSync(path.join(project, 'x.png')));
  assert.equal(done.noHandle.error, 'no Studio window to photograph');

  // No window manager: the window takes the work area inset by 60 exactly.
  assert.equal(done.nowhere.value, false);
  assert.equal(done.moved.value, true);
  const info = screen.x('xwininfo', '-id', carWindow.id);
  const read = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  assert.deepEqual([read('Absolute upper-left X'), read('Absolute upper-left Y'), read('Width'), read('Height')],
    [60, 60, 4096 - 120, 2160 - 120]);

  assert.deepEqual(done.focus, { car: { value: true }, text: { value: false }, fraction: { value: false }, bare: { value: false } });
  assert.match(screen.x('xdotool', 'getwindowfocus'), new RegExp(`^${carWindow.id}\\b`));
  assert.deepEqual(done.launcherFocus, { value: false });
  assert.deepEqual(done.xtermClose, { value: { ok: false } });
  assert.equal(xterm.exitCode, null, 'the xterm was left alone');

  // A save prompt holds the window: asked, still there.
  assert.deepEqual(done.held, { value: { ok: true } });
  await holder.seen(/^close-asked$/m);
  assert.equal(holder.child.exitCode, null);
  assert.ok(done.last.some((w) => w.hwnd === holderWindow.id));

  assert.deepEqual(done.closed, { value: { ok: true } });
  assert.equal(await closer.exited, 0);
  assert.match(closer.output(), /^close-asked$/m);
  assert.ok(closerWindow.id > 0);
  assert.deepEqual(done.gone, {
    close: { value: { ok: false } }, focus: { value: false }, move: { value: false },
    capture: { error: 'that Studio window is gone' },
  });
  assert.deepEqual(done.none, { value: { ok: false, error: 'no window to close' } });
  assert.deepEqual(done.zero, { value: { ok: false, error: 'no window to close' } });
  assert.ok(done.textHandle.error && !('value' in done.textHandle), JSON.stringify(done.textHandle));
  for (const one of done.own) {
    assert.deepEqual(one, { id: one.id, focus: { value: false }, capture: { error: 'that Studio window is gone' }, close: { value: { ok: false } } });
  }
  await app.stop();
});

test('Under a window manager: raising activates, a minimised window is listed and restored, a maximised one stays so when moved', async () => {
  const screen = await display('1600x1000', true);
  const max = fake(screen, '--title', 'Max - Roblox Studio', '--size', '800x600', '--maximized');
  const other = fake(screen, '--title', 'Other - Roblox Studio', '--size', '300x300', '--position', '100,100');
  const [maxWindow, otherWindow] = await Promise.all([max.ready, other.ready]);
  const state = (id) => screen.x('xprop', '-id', id, '_NET_WM_STATE');
  const maximised = (id) => /MAXIMIZED_VERT/.test(state(id)) && /MAXIMIZED_HORZ/.test(state(id));
  const mapState = (id) => /Map State: (\w+)/.exec(screen.x('xwininfo', '-id', id))[1];
  await until(() => maximised(maxWindow.id), 'openbox to maximise the window');
  const active = () => Number(/window id # (0x[0-9a-f]+)/.exec(screen.x('xprop', '-root', '_NET_ACTIVE_WINDOW'))?.[1]);

  const { next, app } = stepSession(`async () => {
    const screens = (await invoke('displays_list', {})).value;
    const home = { id: screens[0].id, x: screens[0].bounds.x, y: screens[0].bounds.y };
    const otherHandle = await handleOf('Other - Roblox Studio');
    const other = await invoke('studio_focus', { target: { hwnd: otherHandle } });
    step('other', { other });
    await wait(async () => (await listed()).some((w) => w.title === 'go on'), 'the go-ahead');
    const listedMinimised = (await listed()).some((w) => w.hwnd === otherHandle);
    const capture = await invoke('studio_capture', { payload: { hwnd: otherHandle } });
    const restored = await invoke('studio_focus', { target: { hwnd: otherHandle } });
    step('restored', { listedMinimised, capture, restored });
    await wait(async () => (await listed()).some((w) => w.title === 'go again'), 'the second go-ahead');
    const moved = await invoke('studio_move', { payload: { hwnd: await handleOf('Max - Roblox Studio'), display: home } });
    step('moved', { moved });
  }`, { env: { DISPLAY: screen.name }, prelude, settings: {} });

  assert.deepEqual((await next('other')).other, { value: true });
  await until(() => active() === otherWindow.id, 'the other window to be active');
  screen.x('xdotool', 'windowminimize', '--sync', otherWindow.id);
  // --sync returns once the window manager is asked; the unmap follows when openbox gets to it.
  await until(() => mapState(otherWindow.id) === 'IsUnMapped', 'the other window to be minimised');
  fake(screen, '--title', 'go on', '--size', '20x20', '--position', '1500,900');
  const restored = await next('restored');
  assert.equal(restored.listedMinimised, true);
  assert.equal(restored.capture.error, 'that Studio window is 0x0 \u2014 it is minimised, so there is nothing to photograph');
  assert.deepEqual(restored.restored, { value: true });
  await until(() => mapState(otherWindow.id) === 'IsViewable' && active() === otherWindow.id, 'the minimised window to come back');

  fake(screen, '--title', 'go again', '--size', '20x20', '--position', '1500,800');
  assert.deepEqual((await next('moved')).moved, { value: true });
  // Focus defaults to true: the moved window becomes the active one, and is maximised again.
  await until(() => active() === maxWindow.id, 'the moved window to be active');
  await until(() => maximised(maxWindow.id), 'the window to be maximised after the move');
  await app.stop();
});
