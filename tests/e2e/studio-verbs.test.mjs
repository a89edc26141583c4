// The Studio window verbs as an agent meets them: the real MCP client of the SDK reaches the real
// dashboard, which finds a stand-in Studio window on the test's X display by the name of the
// terminal's Rojo project, photographs it into the project, compares the captures and closes it;
// and launches a known place through a stand-in scheme handler, waiting for its plugin to connect.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { agentClient, bin, freshEnv, start, studioHandler } from './harness.mjs';
import { FakeStudioPlugin } from '../support/fake-studio-plugin.mjs';
import { patience, patienceSeconds } from '../support/patience.mjs';

const FAKE_WINDOW = process.env.CORVANTA_FAKE_STUDIO_WINDOW || path.resolve(path.dirname(bin), '..', 'tests', 'fake-studio-window');
const PNG = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The stand-in window, once it is mapped and painted; `ended` settles when it exits.
async function studioWindow(args) {
  const child = spawn(FAKE_WINDOW, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (chunk) => { out += chunk; });
  const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  for (let i = 0; i < patience(200) && !/^ready \d+ \d+$/m.test(out); i++) await pause(25);
  assert.match(out, /^ready \d+ \d+$/m, 'the stand-in window came up');
  return { child, ended, output: () => out };
}

// A dashboard on the given settings with an agent's client; `call` answers a tool's JSON (with
// its picture part, if any) or {error}.
async function agentSession(fresh, settings) {
  const home = path.join(fresh.root, 'home');
  mkdirSync(home, { recursive: true });
  mkdirSync(fresh.appdata, { recursive: true, mode: 0o700 });
  writeFileSync(path.join(fresh.appdata, 'corvanta-settings.json'), JSON.stringify(settings));
  const env = { ...fresh.env, HOME: home };
  const app = start(env);
  const bridgeFile = path.join(fresh.appdata, 'bridge.json');
  for (let i = 0; i < patience(400) && !existsSync(bridgeFile); i++) await pause(50);
  const client = await agentClient(env);
  // The tool server hands a picture over as an image part beside the text.
  const call = async (name, args = {}) => {
    const result = await client.callTool({ name, arguments: args }, undefined, { timeout: patience(120000) });
    const text = result.content.find((part) => part.type === 'text').text;
    if (result.isError) return { error: text };
    const picture = result.content.find((part) => part.type === 'image');
    return picture ? { ...JSON.parse(text), picture } : JSON.parse(text);
  };
  const close = async () => {
    await client.close();
    await app.stop();
  };
  return { app, call, close };
}

test('an agent photographs the Studio window of its terminal\'s place into the project, compares and closes it', async () => {
  const fresh = freshEnv();
  const projects = path.join(fresh.root, 'projects');
  const project = path.join(projects, 'car-steal');
  mkdirSync(project, { recursive: true });
  writeFileSync(path.join(project, 'default.project.json'), JSON.stringify({ name: 'Car Steal', tree: { $className: 'DataModel' } }));

  const studio = await studioWindow(['--title', 'Car Steal - Roblox Studio', '--size', '640x480']);
  let session = null;
  try {
    session = await agentSession(fresh, { root: projects, shell: 'bash' });
    const { call } = session;
    const opened = await call('corvanta_plan', { tiles: [{ project: 'car-steal' }] });
    const tile = opened.tiles[0].tile;
    // The page reads the window list every five seconds while a Roblox terminal is open.
    let first = null;
    for (let i = 0; i < patience(60); i++) {
      first = await call('corvanta_roblox_capture', { tile, show: false, label: '../../x' });
      if (!first.error) break;
      assert.equal(first.error, 'that terminal has no Roblox Studio linked. corvanta_list reports which terminals do.');
      await pause(250);
    }
    const captures = path.join(project, '.corvanta', 'captures');
    assert.deepEqual([first.place, first.title, first.width, first.height, first.shown], ['Car Steal', 'Car Steal - Roblox Studio', 640, 480, false]);
    assert.equal(path.dirname(first.path), captures, 'the label cannot leave the captures folder');
    assert.match(path.basename(first.path), /^\d{8}-\d{6}-\.\.-\.\.-x\.png$/);
    assert.equal('picture' in first, false);
    const file = readFileSync(first.path);
    assert.deepEqual(file.subarray(0, 8), PNG);
    assert.equal(first.bytes, file.length);

    const shown = await call('corvanta_roblox_capture', { tile });
    assert.match(path.basename(shown.path), /^\d{8}-\d{6}-Car-Steal\.png$/);
    assert.equal(shown.shown, true);
    assert.deepEqual([shown.imageWidth, shown.imageHeight, shown.picture.mimeType], [640, 480, 'image/jpeg']);
    assert.deepEqual(Buffer.from(shown.picture.data, 'base64').subarray(0, 2), Buffer.from([0xff, 0xd8]));
    assert.deepEqual(readdirSync(captures).sort(), [path.basename(first.path), path.basename(shown.path)].sort());

    const same = await call('corvanta_roblox_compare', {
      tile, before: path.relative(project, first.path), after: shown.path,
    });
    assert.deepEqual(same, { comparable: true, width: 640, height: 480, changed: 0, total: 307200, ratio: 0 });

    const closed = await call('corvanta_roblox_close', { tile });
    assert.deepEqual(closed, { place: 'Car Steal', closed: true });
    assert.match(studio.output(), /^close-asked$/m);
    assert.equal((await studio.ended).code, 0);
  } finally {
    if (session) await session.close();
    if (studio.child.exitCode === null && studio.child.signalCode === null) studio.child.kill('SIGTERM');
  }
});


test('an agent launches a known place through the scheme handler and gets its plugin session; once connected, launch is a no-op', async () => {
  const fresh = freshEnv();
  const handler = studioHandler(fresh.root);
  Object.assign(fresh.env, handler.env);
  let session = null;
  let plugin = null;
  try {
    session = await agentSession(fresh, { studioPlaces: [{ name: 'Heist', placeId: 77, universeId: 5, seen: 1 }] });
    const { call, app } = session;
    assert.deepEqual(await call('corvanta_roblox_launch', {}), { error: 'launch needs a place name. Corvanta knows: Heist' });

    const launching = call('corvanta_roblox_launch', { place: '[TS] heist', timeout_s: patienceSeconds(60) });
    let address = '';
    for (let i = 0; i < patience(400) && !address; i++) {
      await pause(50);
      if (existsSync(handler.opened)) address = readFileSync(handler.opened, 'utf8');
    }
    assert.equal(address, 'roblox-studio:1+launchmode:edit+task:EditPlace+placeId:77+universeId:5');
    // The place "opens": its plugin finds the link and says hello.
    await app.waitFor(/studio link listening on http:\/\/127\.0\.0\.1:\d+/);
    const port = Number(/studio link listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(app.stderr)[1]);
    const token = readFileSync(path.join(fresh.appdata, 'studio-token'), 'utf8').trim();
    plugin = new FakeStudioPlugin({ port, token });
    const hello = JSON.parse((await plugin.hello({ place: 'Heist', placeId: 77, gameId: 5, build: 'e2e-1' })).text);
    plugin.start();
    const launched = await launching;
    assert.deepEqual(launched, { place: 'Heist', placeId: 77, launched: true, connected: true, session: hello.session });

    assert.deepEqual(await call('corvanta_roblox_launch', { place: 'heist' }),
      { place: 'Heist', session: hello.session, launched: false, connected: true, noop: true });
  } finally {
    if (plugin) plugin.close();
    if (session) await session.close();
  }
});
