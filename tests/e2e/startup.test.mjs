// The real executable: its two modes, the files it writes, the single instance.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync, mkdirSync, statSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { bin, freshEnv, start, instancesOf, screenshot } from './harness.mjs';
import { patience } from '../support/patience.mjs';

const pageLoaded = /page loaded in main: corvanta:\/\/localhost\/index\.html/;

test('the tool-server mode writes nothing and ends with its input', () => {
  const { env, appdata } = freshEnv();
  for (const args of [['--mcp-stdio'], ['--other', '--mcp-stdio']]) {
    const run = spawnSync(bin, args, { env, input: '', timeout: patience(20000) });
    assert.equal(run.status, 0, run.stderr.toString());
    assert.equal(run.stdout.length, 0);
  }
  assert.equal(existsSync(path.dirname(appdata)), false, 'no application-data folder, so no settings, token or crash log');
});

test('a first start opens the page, writes private files, and a second start only raises it', async () => {
  const { env, appdata, root } = freshEnv();
  const app = start(env);
  await app.waitFor(pageLoaded);

  assert.equal(statSync(appdata).mode & 0o777, 0o700);
  const token = readFileSync(path.join(appdata, 'studio-token'), 'utf8');
  assert.match(token, /^[0-9a-f]{48}$/);
  assert.equal(statSync(path.join(appdata, 'studio-token')).mode & 0o777, 0o600);

  const second = spawnSync(bin, [], { env, timeout: patience(20000) });
  assert.equal(second.status, 0, second.stderr.toString());
  assert.deepEqual(instancesOf(appdata), [app.child.pid], 'the second start leaves one dashboard');

  const shots = process.env.CORVANTA_E2E_ARTIFACTS || root;
  mkdirSync(shots, { recursive: true });
  assert.ok(screenshot(path.join(shots, 'dashboard.png')));

  const ended = await app.stop();
  assert.equal(ended.code, 0, app.stderr);
  const saved = JSON.parse(readFileSync(path.join(appdata, 'corvanta-settings.json'), 'utf8'));
  assert.equal(Object.keys(saved).filter((key) => key !== 'workspaces' && key !== 'activeWorkspace').length, 29, 'the host\'s keys; the page adds its workspaces');
  assert.deepEqual(Object.keys(saved).slice(0, 3), ['root', 'shell', 'pinned']);

  const again = start(env);
  await again.waitFor(pageLoaded);
  await again.stop();
  assert.equal(readFileSync(path.join(appdata, 'studio-token'), 'utf8'), token, 'the token is kept across runs');
});

test('the user\'s settings keep their order and the missing defaults follow them', async () => {
  const { env, appdata } = freshEnv();
  mkdirSync(appdata, { recursive: true });
  writeFileSync(path.join(appdata, 'corvanta-settings.json'), '{"zoom": 2, "tileHeight": 340, "window": {"x": 5}}');
  const app = start(env);
  await app.waitFor(pageLoaded);
  const ended = await app.stop();
  assert.equal(ended.code, 0, app.stderr);
  const text = readFileSync(path.join(appdata, 'corvanta-settings.json'), 'utf8');
  const saved = JSON.parse(text);
  const keys = Object.keys(saved);
  assert.deepEqual(keys.slice(0, 4), ['zoom', 'tileHeight', 'window', 'root']);
  assert.equal(keys.filter((key) => key !== 'workspaces' && key !== 'activeWorkspace').length, 30,
    'the host\'s keys; the page adds its workspaces when it is quick enough');
  assert.deepEqual(saved.window, { width: 1400, height: 900, x: 5 });
  assert.match(text, /^\{\n  "zoom": 2,\n  "tileHeight": 340,/);
  assert.ok(!text.endsWith('\n'));
});

test('an unreadable settings file is kept aside and the defaults are used', async () => {
  const { env, appdata } = freshEnv();
  mkdirSync(appdata, { recursive: true });
  const broken = '{"root": "/somewhere", oops';
  writeFileSync(path.join(appdata, 'corvanta-settings.json'), broken);
  const app = start(env);
  await app.waitFor(pageLoaded);
  await app.stop();
  const aside = readdirSync(appdata).filter((name) => name.startsWith('corvanta-settings.json.unreadable-'));
  assert.equal(aside.length, 1);
  assert.equal(readFileSync(path.join(appdata, aside[0]), 'utf8'), broken);
  const saved = JSON.parse(readFileSync(path.join(appdata, 'corvanta-settings.json'), 'utf8'));
  assert.equal(Object.keys(saved)[0], 'root');
  assert.equal(Object.keys(saved).filter((key) => key !== 'workspaces' && key !== 'activeWorkspace').length, 29, 'the host\'s keys; the page adds its workspaces');
});

test('an application-data folder that cannot be created still opens the dashboard', async () => {
  const { env, root } = freshEnv();
  const notAFolder = path.join(root, 'plain-file');
  writeFileSync(notAFolder, '');
  const app = start({ ...env, APPDATA: notAFolder, CORVANTA_LOG: 'garbage=,=' });
  await app.waitFor(pageLoaded);
  assert.match(app.stderr, /could not store the studio token/);
  await app.stop();
});

// The processes a dashboard started, by their parent links in /proc.
const descendants = (pid) => {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone meanwhile */ }
  }
  const found = [];
  const walk = (parent) => {
    for (const [child, of] of parents) if (of === parent) { found.push(child); walk(child); }
  };
  walk(pid);
  return found;
};

test('the web process sizes its script heap as for a small machine, unless the user chose a size', async () => {
  for (const [given, expected] of [[undefined, '1073741824'], ['2147483648', '2147483648']]) {
    const { env } = freshEnv(given ? { JSC_forceRAMSize: given } : {});
    if (!given) delete env.JSC_forceRAMSize;
    const app = start(env);
    await app.waitFor(pageLoaded);
    const sizes = descendants(app.child.pid)
      .filter((pid) => { try { return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces'); } catch { return false; } })
      .map((pid) => readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').find((line) => line.startsWith('JSC_forceRAMSize=')));
    await app.stop();
    assert.ok(sizes.length > 0, 'a web process runs');
    assert.deepEqual([...new Set(sizes)], [`JSC_forceRAMSize=${expected}`]);
  }
});
