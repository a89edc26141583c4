// Pages reach the host only through window.corvanta: answers, exact rejections, events, grants.
import test from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { inPage } from './harness.mjs';
import { patience } from '../support/patience.mjs';

const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error: String(error) }));

test('commands answer and reject with the router\'s texts', async () => {
  const { result } = await inPage(`async (report) => {
    const c = window.corvanta;
    const shell = window.__CORVANTA__;
    const settle = ${settle.toString()};
    // The dashboard page adds its workspaces to the host's keys as it comes up.
    const hostKeys = (s) => Object.keys(s).filter((key) => key !== 'workspaces' && key !== 'activeWorkspace');
    const settings = await c.getSettings();
    const changed = await c.setSettings({ fontSize: 40, tileHeight: 340 });
    report({
      settingsKeys: hostKeys(settings).length,
      changedFont: changed.fontSize,
      backend: await c.backendInfo(),
      wrongCase: await settle(shell.invoke('Settings_get', {})),
      trailing: await settle(shell.invoke('settings_get ', {})),
      prefix: await settle(shell.invoke('term_', {})),
      patchArray: await settle(c.setSettings([])),
      patchMissing: await settle(shell.invoke('settings_set', {})),
      extraKeys: hostKeys(await shell.invoke('settings_get', { junk: 1, more: [1, 2] })).length,
      afterBadPatch: (await c.getSettings()).fontSize,
    });
  }`, { keep: true });
  assert.equal(result.settingsKeys, 29);
  assert.equal(result.changedFont, 40);
  assert.equal(result.backend.backend, 'pty');
  assert.equal(result.backend.platform, 'linux');
  assert.ok(result.backend.shell.length > 0);
  assert.match(result.backend.settingsPath, /corvanta-settings\.json$/);
  assert.equal(result.wrongCase.error, 'Command Settings_get not found');
  assert.equal(result.trailing.error, 'Command settings_get  not found');
  assert.equal(result.prefix.error, 'Command term_ not found');
  assert.equal(result.patchArray.error, 'invalid args `patch` for command `settings_set`: invalid type: sequence, expected a map');
  assert.equal(result.patchMissing.error, 'invalid args `patch` for command `settings_set`: command settings_set missing required key patch');
  assert.equal(result.extraKeys, 30);
  assert.equal(result.afterBadPatch, 40);
});

test('a settings change reaches the file after the quiet period, while the dashboard runs', async () => {
  const { app, appdata } = await inPage(`async (report) => {
    await window.corvanta.setSettings({ fontSize: 17 });
    report({ done: true });
  }`, { keep: true });
  const file = path.join(appdata, 'corvanta-settings.json');
  let saved;
  for (let i = 0; i < patience(100); i++) {
    try { saved = JSON.parse(readFileSync(file, 'utf8')); if (saved.fontSize === 17) break; } catch { /* not yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(saved.fontSize, 17);
  assert.equal(app.child.exitCode, null, 'written by the writer thread, not at exit');
  await app.stop();
});

test('built-in functions: granted ones work, the rest are refused by the grant table', async () => {
  const { result } = await inPage(`async (report) => {
    const shell = window.__CORVANTA__;
    const settle = ${settle.toString()};
    await shell.clipboard.writeText('from the page');
    report({
      read: await window.corvanta.clipboardRead(),
      html: await settle(shell.builtin('clipboard_write_html', { html: '<b>x</b>' })),
      afterHtml: await window.corvanta.clipboardRead(),
      close: await settle(shell.builtin('window_close')),
      dialog: await settle(shell.builtin('dialog_open')),
      name: await shell.builtin('app_name'),
      version: await shell.builtin('app_version'),
      image: await window.corvanta.clipboardReadImage(),
    });
  }`);
  assert.equal(result.read, 'from the page');
  assert.equal(result.html.error, 'Command clipboard_write_html not allowed by ACL');
  assert.equal(result.afterHtml, 'from the page');
  assert.equal(result.close.error, 'Command window_close not allowed by ACL');
  assert.equal(result.dialog.error, 'Command dialog_open not allowed by ACL');
  assert.equal(result.name, 'Corvanta');
  assert.equal(result.version, '0.7.4');
  assert.equal(result.image, null);
});

test('events reach only the window they are sent to', async () => {
  const { result } = await inPage(`async (report) => {
    const shell = window.__CORVANTA__;
    const seen = [];
    await shell.listen('test:ping', (event) => seen.push(event.payload));
    await shell.builtin('event_emit_to', { target: 'popout-9', event: 'test:ping', payload: 'elsewhere' });
    await shell.builtin('event_emit_to', { target: 'main', event: 'test:ping', payload: { n: 1 } });
    await shell.builtin('event_emit', { event: 'test:other', payload: 'nobody listens' });
    // The one event sent here is waited for; the pause after it gives a stray one time to arrive.
    for (const end = Date.now() + patience(10000); seen.length === 0 && Date.now() < end;) await new Promise((r) => setTimeout(r, 20));
    await new Promise((r) => setTimeout(r, 300));
    report({ seen });
  }`);
  assert.deepEqual(result.seen, [{ n: 1 }]);
});

test('the page policy blocks eval and network fetches from the page', async () => {
  let hits = 0;
  const server = http.createServer((req, res) => { hits += 1; res.end('reached'); });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  const { result } = await inPage(`async (report) => {
    let evaluated = 'blocked';
    try { eval('1'); evaluated = 'allowed'; } catch { /* refused by the policy */ }
    let fetched;
    try { await fetch('http://127.0.0.1:${port}/'); fetched = 'allowed'; } catch { fetched = 'blocked'; }
    report({ evaluated, fetched });
  }`);
  server.close();
  assert.equal(result.evaluated, 'blocked');
  assert.equal(result.fetched, 'blocked');
  assert.equal(hits, 0);
});

test('the dashboard page starts through window.corvanta', async () => {
  const { result } = await inPage(`async (report) => {
    for (let i = 0; i < patience(100) && document.documentElement.dataset.ready !== 'true'; i++)
      await new Promise((r) => setTimeout(r, 50));
    report({
      members: Object.keys(window.corvanta).length,
      frozen: Object.isFrozen(window.corvanta),
      popoutToken: window.corvanta.popoutToken,
      ready: document.documentElement.dataset.ready,
      badge: document.getElementById('backendBadge').textContent,
    });
  }`);
  assert.equal(result.members, 188);
  assert.equal(result.frozen, true);
  assert.equal(result.popoutToken, null);
  assert.equal(result.ready, 'true');
  assert.match(result.badge, /^● PTY · \S+$/);
});

test('bad input gets a clear rejection and the host keeps answering', async () => {
  const { result, app } = await inPage(`async (report) => {
    const shell = window.__CORVANTA__;
    const settle = ${settle.toString()};
    let deep = 1;
    for (let i = 0; i < 5000; i++) deep = [deep];
    const out = {
      nul: await settle(shell.invoke('settings_get\\u0000x', {})),
      huge: await settle(shell.invoke('settings_set', { patch: 'x'.repeat(10 * 1024 * 1024) })),
      deep: await settle(shell.invoke('settings_set', { patch: { deep } })),
      notObject: await settle(shell.invoke('settings_set', 'patch')),
    };
    for (let i = 0; i < 3000; i++) await window.corvanta.getSettings();
    out.after = Object.keys(await window.corvanta.getSettings()).filter((key) => key !== 'workspaces' && key !== 'activeWorkspace').length;
    report(out);
  }`, { keep: true, timeoutMs: 90000 });
  assert.equal(result.nul.error, 'Command settings_get\\u0000x not found');
  assert.match(result.huge.error, /^invalid args `patch` for command `settings_set`: invalid type: string "x{64}…", expected a map$/);
  assert.equal(result.deep.error, 'the arguments of settings_set are nested too deeply');
  assert.match(result.notObject.error, /missing required key patch/);
  assert.equal(result.after, 29);
  assert.equal(app.child.exitCode, null);
  await app.stop();
});
