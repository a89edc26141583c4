// The services behind the real dashboard: the bridge and the background tasks, each started on its
// own, in order, whatever became of the others.
import test from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { freshEnv, start } from './harness.mjs';

const tasks = ['the Studio link', 'the hook endpoint', 'the Discord mute endpoint', 'the plugin start-up', 'the update loop'];

test('a bridge socket held elsewhere: the bridge is unavailable, its file untouched, and every task still starts in order', async (t) => {
  const fresh = freshEnv({ CORVANTA_LOG: 'info,Corvanta::services=debug' });
  const socketFolder = path.join(fresh.env.XDG_RUNTIME_DIR, 'corvanta');
  mkdirSync(socketFolder, { mode: 0o700 });
  const holder = net.createServer((connection) => connection.destroy());
  // Closed whatever the outcome, or the file's run would never end.
  t.after(() => holder.close());
  await new Promise((resolve) => holder.listen(path.join(socketFolder, 'corvanta-bridge'), resolve));
  mkdirSync(fresh.appdata, { recursive: true, mode: 0o700 });
  const bridgeFile = path.join(fresh.appdata, 'bridge.json');
  const theirs = '{\n  "protocol": 1,\n  "endpoint": "elsewhere",\n  "token": "theirs",\n  "pid": 1\n}';
  writeFileSync(bridgeFile, theirs);
  writeFileSync(path.join(fresh.appdata, 'corvanta-settings.json'),
    JSON.stringify({ pluginLinks: ['/linked/one', 3, '/linked/two'], plugins: { notes: {}, clock: {} } }));
  mkdirSync(path.join(fresh.appdata, 'plugins'), { mode: 0o700 });
  writeFileSync(path.join(fresh.appdata, 'plugins', 'plugin-storage.json'), '{"notes": {"count": 2}, "clock": 5}');

  const app = start(fresh.env);
  await app.waitFor(/background task 5, the update loop/);
  const lines = app.stderr.split('\n');
  const unavailable = lines.findIndex((line) => /ERROR.*Corvanta::services.*the bridge is unavailable: Address already in use/.test(line));
  assert.ok(unavailable >= 0, app.stderr);
  const order = tasks.map((name) => lines.findIndex((line) => line.includes(`background task ${tasks.indexOf(name) + 1}, ${name}:`)));
  assert.ok(order.every((at, i) => at > unavailable && (i === 0 || at > order[i - 1])), app.stderr);
  assert.match(lines[order[3]], /the plugin start-up: started/);
  await app.waitFor(/plugins scanned: 0 found; 2 saved plugin states, 1 plugins with stored data, 2 linked folders/);
  assert.doesNotMatch(app.stderr, /bridge listening on/);

  const ended = await app.stop();
  assert.equal(ended.code, 0, app.stderr);
  assert.equal(readFileSync(bridgeFile, 'utf8'), theirs, 'another dashboard\'s bridge file is neither replaced nor removed');
  assert.ok(existsSync(path.join(socketFolder, 'corvanta-bridge')), 'nor is its socket');
});
