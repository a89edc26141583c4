// The real executable keeps the user's settings and its single instance safe: a settings file it
// cannot read is left alone, one data folder runs one dashboard, and no shared folder can be squatted.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  chmodSync, chownSync, lstatSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import path from 'node:path';
import { bin, freshEnv, inPage, instancesOf, start } from './harness.mjs';
import { patience } from '../support/patience.mjs';

const pageLoaded = /page loaded in main: corvanta:\/\/localhost\/index\.html/;
const isRoot = process.getuid() === 0;

test('a settings file that cannot be read is never saved over, and the page says why', async (t) => {
  // Root reads a mode-000 file anyway: as root the dashboard runs without the two capabilities that let it.
  const through = isRoot ? ['setpriv', '--bounding-set=-dac_override,-dac_read_search', '--'] : [];
  if (isRoot && spawnSync('setpriv', ['--version']).status !== 0) {
    t.skip('running as root without setpriv, so no read of a mode-000 file can fail');
    return;
  }
  const fresh = freshEnv();
  mkdirSync(fresh.appdata, { recursive: true, mode: 0o700 });
  const file = path.join(fresh.appdata, 'corvanta-settings.json');
  const bytes = '{\n  "zoom": 2,\n  "tileHeight": 340\n}';
  writeFileSync(file, bytes);
  chmodSync(file, 0);

  const { result, app } = await inPage(`async (report) => {
    const status = document.getElementById('sidebarStatus');
    const end = Date.now() + patience(20000);
    while (!/will not save/.test(status.textContent) && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
    const shown = status.textContent;
    const changed = await window.corvanta.setSettings({ columns: 3 });
    report({ shown, columns: changed.columns });
  }`, { reuse: fresh, through, keep: true });
  assert.match(result.shown, /corvanta-settings\.json could not be read \(Permission denied \(os error 13\)\)/);
  assert.match(result.shown, /will not save over that file/);
  assert.equal(result.columns, 3, 'the change is taken for this run');

  const ended = await app.stop();
  assert.equal(ended.code, 0, app.stderr);
  assert.match(app.stderr, /could not be read: Permission denied \(os error 13\); running on the defaults without saving over it/);
  assert.equal(readFileSync(file, 'utf8'), bytes);
  assert.equal(statSync(file).mode & 0o777, 0);
  assert.deepEqual(readdirSync(fresh.appdata).filter((name) => name.includes('corvanta-settings')), ['corvanta-settings.json']);
});

// Whether a dashboard ended or came up with its page, whichever comes first.
async function outcome(app, timeoutMs = 30000) {
  const end = Date.now() + patience(timeoutMs);
  while (Date.now() < end) {
    if (app.child.exitCode !== null) return 'ended';
    if (pageLoaded.test(app.stderr)) return 'running';
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return 'undecided';
}

test('two starts at once on one data folder, or on one runtime folder, leave one dashboard', async () => {
  const cases = [
    {
      name: 'one data folder, two runtime folders',
      make() {
        const first = freshEnv();
        const runtime = path.join(first.root, 'runtime-two');
        mkdirSync(runtime, { mode: 0o700 });
        return [first, { ...first, env: { ...first.env, XDG_RUNTIME_DIR: runtime } }];
      },
      said: /Corvanta is already running on .* with another runtime folder, where this start cannot reach it; this start ends/,
    },
    {
      name: 'two data folders, one runtime folder',
      make() {
        const first = freshEnv();
        const second = freshEnv();
        return [first, { ...second, env: { ...second.env, XDG_RUNTIME_DIR: first.env.XDG_RUNTIME_DIR } }];
      },
      said: /Corvanta is already running; the dashboard was brought to the front/,
    },
  ];
  for (const { name, make, said } of cases) {
    const envs = make();
    const apps = envs.map(({ env }) => start(env));
    const outcomes = await Promise.all(apps.map((app) => outcome(app)));
    assert.deepEqual([...outcomes].sort(), ['ended', 'running'], `${name}: ${apps.map((app) => app.stderr).join('\n')}`);
    const loser = apps[outcomes.indexOf('ended')];
    const winner = apps[outcomes.indexOf('running')];
    assert.equal((await loser.exited).code, 0, `${name}: ${loser.stderr}`);
    assert.match(loser.stderr, said, name);
    const running = [...new Set(envs.map(({ appdata }) => appdata))].flatMap(instancesOf);
    assert.deepEqual(running, [winner.child.pid], name);
    const ended = await winner.stop();
    assert.equal(ended.code, 0, winner.stderr);
  }
});

test('without a session runtime folder, a squatted folder in /tmp keeps no dashboard from starting', async (t) => {
  const squat = `/tmp/corvanta-${process.getuid()}`;
  const cases = [
    { name: 'a file', make: () => writeFileSync(squat, 'taken') },
    // Only root can give a folder to somebody else.
    isRoot && { name: 'a folder of another user', make: () => { mkdirSync(squat, { mode: 0o777 }); chownSync(squat, 54321, 54321); } },
  ].filter(Boolean);
  for (const { name, make } of cases) {
    let taken = true;
    try { lstatSync(squat); } catch { taken = false; }
    if (taken) {
      t.diagnostic(`${squat} exists already, so "${name}" cannot be planted there; not tested`);
      continue;
    }
    make();
    try {
      const fresh = freshEnv();
      const home = path.join(fresh.root, 'home');
      mkdirSync(home);
      const env = { ...fresh.env, HOME: home };
      delete env.XDG_RUNTIME_DIR;
      delete env.XDG_CACHE_HOME;
      const app = start(env);
      await app.waitFor(pageLoaded);
      const runtime = path.join(home, '.cache', 'corvanta-runtime');
      assert.equal(statSync(runtime).mode & 0o777, 0o700, name);
      assert.ok(readdirSync(runtime).some((entry) => entry.endsWith('.sock')), name);

      const second = spawnSync(bin, [], { env, timeout: patience(20000) });
      assert.equal(second.status, 0, second.stderr.toString());
      assert.match(second.stderr.toString(), /brought to the front/, name);
      assert.deepEqual(instancesOf(fresh.appdata), [app.child.pid], name);
      const ended = await app.stop();
      assert.equal(ended.code, 0, app.stderr);
    } finally {
      rmSync(squat, { recursive: true, force: true });
    }
  }
});
