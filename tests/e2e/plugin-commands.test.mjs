// Changing plugins from the page in the real dashboard: a slot the manifest does not offer, new
// setting values with a password that reaches the plugin but never the settings file, switching
// off and on again, and a reload when the plugin program cannot be found.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { freshEnv, inPage } from './harness.mjs';

function plugin(folder, id, slot, settings = []) {
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, 'plugin.json'), JSON.stringify({
    id, name: id, version: '1.0.0', main: 'init.luau', apiVersion: 1, slot, settings,
  }));
  writeFileSync(path.join(folder, 'init.luau'),
    'corvanta.render({ kind = "label", id = "shown", text = corvanta.slot .. " " .. ' +
    'tostring(corvanta.settings.a) .. " " .. tostring(corvanta.settings.token) })\n');
}

// Page helpers: every plugin event kept, and a wait for the first one that matches.
const prelude = `
  const api = window.corvanta;
  const events = [];
  api.onPluginEvent((event) => events.push(event));
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const eventWhere = async (wanted) => {
    for (let i = 0; i < patience(300); i++) {
      const found = events.find(wanted);
      if (found) return found;
      await sleep(50);
    }
    return null;
  };
  const drawnText = async (id, text) => {
    const found = await eventWhere((event) => event.type === 'render' && event.pluginId === id && event.tree.text === text);
    return found && found.tree.text;
  };
`;

test('the page moves, configures, switches and reloads plugins', async () => {
  const fresh = freshEnv();
  fresh.env.LOCALAPPDATA = path.join(fresh.root, 'local');
  const installed = path.join(fresh.appdata, 'plugins');
  plugin(path.join(installed, 'mover'), 'mover', ['topbar', 'sidebar.foot'],
         [{ key: 'a', type: 'number' }, { key: 'token', type: 'password' }]);
  plugin(path.join(installed, 'fixed'), 'fixed', 'topbar');

  const { result } = await inPage(`async (report) => {
    ${prelude}
    let list;
    for (let i = 0; i < patience(300); i++) {
      list = await api.pluginList();
      if (list.views.mover && list.views.mover.tree && list.views.fixed && list.views.fixed.tree) break;
      await sleep(50);
    }
    const first = list.views.mover.tree.text;
    const refused = await api.pluginPlacement('fixed', 'sidebar.foot');
    const settings = await api.pluginSettings('mover', { a: 1, token: 'hunter2' });
    const configured = await drawnText('mover', 'topbar 1 hunter2');
    const moved = await api.pluginPlacement('mover', 'sidebar.foot');
    const movedDrawn = await drawnText('mover', 'sidebar.foot 1 hunter2');
    const off = await api.pluginEnable('fixed', false);
    const unmounted = await eventWhere((event) => event.type === 'unmounted' && event.pluginId === 'fixed');
    const afterOff = await api.pluginList();
    const renders = () => events.filter((event) => event.type === 'render' && event.pluginId === 'mover').length;
    const before = renders();
    const moverOff = await api.pluginEnable('mover', false);
    const moverOn = await api.pluginEnable('mover', true);
    for (let i = 0; i < patience(100) && renders() === before; i++) await sleep(50);
    report({
      first, configured, movedDrawn,
      refused: [refused.ok, refused.error, refused.plugins.length],
      settings: [settings.ok, settings.plugins.find((item) => item.id === 'mover').settings],
      moved: [moved.ok, moved.plugins.find((item) => item.id === 'mover').slot],
      off: [off.ok, off.plugins.find((item) => item.id === 'fixed').enabled,
            off.plugins.find((item) => item.id === 'fixed').loaded],
      unmounted: Boolean(unmounted), fixedView: afterOff.views.fixed || null,
      again: [moverOff.ok, moverOn.ok, renders() - before],
    });
  }`, { reuse: fresh, settings: { plugins: { mover: { settings: { a: 0, b: 2 } } } }, timeoutMs: 60000 });

  assert.equal(result.first, 'topbar 0 nil');
  assert.deepEqual(result.refused,
                   [false, 'fixed does not offer the sidebar.foot slot — its manifest names topbar', 2]);
  assert.deepEqual(result.settings, [true, { a: 1, b: 2, token: { saved: true } }]);
  assert.equal(result.configured, 'topbar 1 hunter2');
  assert.deepEqual(result.moved, [true, 'sidebar.foot']);
  assert.equal(result.movedDrawn, 'sidebar.foot 1 hunter2');
  assert.deepEqual(result.off, [true, false, false]);
  assert.equal(result.unmounted, true);
  assert.equal(result.fixedView, null);
  assert.deepEqual(result.again, [true, true, 1]);

  const settingsText = readFileSync(path.join(fresh.appdata, 'corvanta-settings.json'), 'utf8');
  assert.equal(settingsText.includes('hunter2'), false, 'the password stays out of the settings file');
  const saved = JSON.parse(settingsText).plugins;
  assert.deepEqual(saved.fixed, { enabled: false });
  assert.deepEqual(saved.mover, { settings: { a: 1, b: 2, token: { saved: true } }, slot: 'sidebar.foot', enabled: true });

  // Without the plugin program, the reload says why on its answer and to every widget.
  const missing = path.join(fresh.root, 'no-such-program');
  const broken = { ...fresh, env: { ...fresh.env, CORVANTA_LUNE: missing } };
  const reload = await inPage(`async (report) => {
    ${prelude}
    const answer = await api.pluginReload();
    const told = await eventWhere((event) => event.type === 'supervisor' && event.alive === false &&
                                             event.why === answer.error);
    const list = await api.pluginList();
    report({
      answer: [answer.ok, answer.error], ids: answer.plugins.map((item) => item.id + ':' + item.loaded),
      told: Boolean(told), hostError: list.hostError, alive: list.alive,
    });
  }`, { reuse: broken, timeoutMs: 60000 });
  const why = `lune not found. Run "make build", or set CORVANTA_LUNE to its path (looked for "${missing}").`;
  assert.deepEqual(reload.result, {
    answer: [false, why], ids: ['fixed:false', 'mover:false'], told: true, hostError: why, alive: false,
  });
});
