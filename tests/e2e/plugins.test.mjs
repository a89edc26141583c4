// Plugins in the real dashboard: a plugin installed in the application-data folder runs in the
// supervisor, its widget and patches reach the page, its tool answers an agent's MCP client, and
// a plugin without the permission sends no desktop notification while one with it does.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { cpSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { agentClient, freshEnv, inPage, notificationServer, privateBus, supervisors } from './harness.mjs';
import { patience } from '../support/patience.mjs';

const fixtures = path.resolve(import.meta.dirname, '../fixtures/plugins/capabilities');
const children = [];
test.after(() => { for (const child of children) child.kill('SIGTERM'); });

function notifier(folder, id, notifications) {
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, 'plugin.json'), JSON.stringify({
    id, name: id, version: '1.0.0', main: 'init.luau', apiVersion: 1, slot: 'sidebar.foot',
    permissions: notifications ? { notifications: true } : {},
  }));
  writeFileSync(path.join(folder, 'init.luau'),
    `corvanta.render({ kind = "label", text = "${id}" })\ncorvanta.notify("${id} says", "hello from ${id}")\n`);
}


test('a plugin draws in the page, answers its widget and an agent, and notifies only with leave', async () => {
  const address = await privateBus();
  const busEnv = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address };
  notificationServer(busEnv);
  const monitor = spawn('dbus-monitor', ['--session', "interface='org.freedesktop.Notifications',member='Notify'"],
                        { env: busEnv, stdio: ['ignore', 'pipe', 'ignore'] });
  children.push(monitor);
  let monitored = '';
  monitor.stdout.on('data', (chunk) => { monitored += chunk; });

  const fresh = freshEnv({ DBUS_SESSION_BUS_ADDRESS: address });
  const installed = path.join(fresh.appdata, 'plugins');
  cpSync(path.join(fixtures, 'my-clock'), path.join(installed, 'my-clock'), { recursive: true });
  notifier(path.join(installed, 'loud'), 'loud', true);
  notifier(path.join(installed, 'quiet'), 'quiet', false);

  const { result, app } = await inPage(`async (report) => {
    const api = window.corvanta;
    const events = [];
    api.onPluginEvent((event) => events.push(event));
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    let list;
    for (let i = 0; i < patience(300); i++) {
      list = await api.pluginList();
      if (list.views['my-clock'] && list.views['my-clock'].tree && list.views.quiet && list.views.quiet.tree) break;
      await sleep(50);
    }
    const action = await api.pluginAction('my-clock', { id: 'roll', value: null });
    let rolled;
    for (let i = 0; i < patience(100) && !rolled; i++) {
      rolled = events.find((event) => event.type === 'patch' && /^[0-9a-f]{6}$/.test(event.patches.text));
      if (!rolled) await sleep(50);
    }
    const ticked = () => events.some((event) => event.type === 'log' && /^tick \d+$/.test(event.message));
    for (let i = 0; i < patience(100) && !ticked(); i++) await sleep(50);
    const folded = await api.pluginCollapsed('my-clock', true);
    const unknown = await api.pluginCollapsed('nobody', false);
    report({
      alive: list.alive, hostError: list.hostError, userDir: list.userDir,
      ids: list.plugins.map((plugin) => plugin.id + ':' + plugin.loaded + (plugin.error ? ':' + plugin.error : '')),
      clock: list.views['my-clock'], action, rolled: rolled && rolled.patches.text,
      folded: folded.ok && folded.plugins.find((plugin) => plugin.id === 'my-clock').collapsed,
      unknown: [unknown.ok, unknown.error],
      ticked: events.some((event) => event.type === 'log' && /^tick \\d+$/.test(event.message)),
    });
  }`, { reuse: fresh, keep: true, timeoutMs: 60000 });

  assert.equal(result.alive, true);
  assert.equal(result.hostError, null);
  assert.equal(result.userDir, installed);
  assert.deepEqual(result.ids, ['loud:true', 'my-clock:true', 'quiet:true']);
  assert.deepEqual(result.clock, { slot: 'topbar', order: null, tree: { kind: 'label', id: 'time', text: 'ready' },
                                   failed: null, tiles: {} });
  assert.deepEqual(result.action, { ok: true, data: null });
  assert.match(result.rolled, /^[0-9a-f]{6}$/);
  assert.equal(result.folded, true);
  assert.deepEqual(result.unknown, [false, 'no such plugin: nobody']);
  assert.equal(result.ticked, true);

  // An agent sees the plugin's tool beside Corvanta's own and gets its value.
  const client = await agentClient(fresh.env);
  const { tools } = await client.listTools();
  const ping = tools.find((tool) => tool.name === 'my_clock_ping');
  assert.equal(ping.description, 'Answers pong, with how often the clock ticked');
  const answered = await client.callTool({ name: 'my_clock_ping', arguments: { say: 'hi' } });
  assert.equal(answered.isError, false);
  assert.equal(JSON.parse(answered.content[0].text).pong, 'hi');
  const failed = await client.callTool({ name: 'my_clock_explode', arguments: {} });
  assert.equal(failed.isError, true);
  assert.match(failed.content[0].text, /no paint left/);
  await client.close();

  // The plugin with leave to notify reached the bus; the one without never did.
  for (let i = 0; i < patience(100) && !monitored.includes('loud says'); i++) await new Promise((r) => setTimeout(r, 50));
  assert.match(monitored, /loud says/);
  assert.doesNotMatch(monitored, /quiet says/);

  // The fold was stored; the exit takes the supervisor with it.
  await app.stop();
  const settings = JSON.parse(readFileSync(path.join(fresh.appdata, 'corvanta-settings.json'), 'utf8'));
  assert.equal(settings.plugins['my-clock'].collapsed, true);
  assert.deepEqual(supervisors(fresh.appdata), []);
});
