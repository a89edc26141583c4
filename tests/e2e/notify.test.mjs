// Desktop notifications from the real dashboard to python-dbusmock's notification daemon on a
// private session bus: the body arrives escaped, and the played-back click reaches the page.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { inPage, notificationServer, privateBus } from './harness.mjs';
import { patience } from '../support/patience.mjs';

const mock = (env, method, ...args) => execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.Notifications',
  '--object-path', '/org/freedesktop/Notifications', '--method', `org.freedesktop.DBus.Mock.${method}`, ...args],
  { env }).toString();

test('a page\'s notification reaches the server escaped and its click comes back to that page', async () => {
  const address = await privateBus();
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address };
  notificationServer(env);

  const page = inPage(`async (report) => {
    const c = window.corvanta;
    const activated = new Promise((resolve) => c.onNotifyActivate(resolve));
    const shown = await c.notify({ title: 'Tile needs you', body: 'a <b>&</b> b', tag: 'tile-7' });
    const plain = await c.notify('only a string');
    report({ shown, plain, payload: await activated });
  }`, { env: { DBUS_SESSION_BUS_ADDRESS: address } });

  // Both notifications are up once the server has taken two Notify calls.
  let calls = '';
  for (let tries = 0; tries < patience(300); tries++) {
    calls = mock(env, 'GetCalls');
    if (calls.split("'Notify'").length > 2) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.match(calls, /<'Tile needs you'>, <'a &lt;b&gt;&amp;&lt;\/b&gt; b'>/);
  mock(env, 'EmitSignal', 'org.freedesktop.Notifications', 'ActionInvoked', 'us', '[<uint32 1>, <"default">]');

  const { result } = await page;
  assert.deepEqual(result, { shown: true, plain: true, payload: { tag: 'tile-7' } });
});
