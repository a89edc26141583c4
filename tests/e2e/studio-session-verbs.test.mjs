// The Studio plugin as an agent and a person meet it, against the real dashboard and the Studio
// stand-in running the plugin the dashboard installs: the footer button through its states and
// its menu, and the agent's session tools through the real MCP client, from the edit place's tree
// to a key on one client of a two-player test and the output every peer reports.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { agentClient, bin, freshEnv, start } from './harness.mjs';
import { pageCallLoop, pageCaller } from '../support/page-calls.mjs';
import { StudioHarness, until } from '../support/studio-harness.mjs';
import { patience } from '../support/patience.mjs';

const FAKE_WINDOW = process.env.CORVANTA_FAKE_STUDIO_WINDOW || path.resolve(path.dirname(bin), '..', 'tests', 'fake-studio-window');
const ROJO = path.resolve('tests', 'support', 'rojo', 'rojo');
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page's half: each call is a file the page reads with doc_read, each answer one it writes
// with doc_write. The helpers read and click the footer button and its menu as a person would.
const pageScript = (dir) => `(async () => {
  const api = window.corvanta;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const menu = () => document.querySelector('.plugin-menu');
  const lines = (node) => [...node.children].map((row) => {
    if (row.classList.contains('ctx-sep')) return '—';
    if (row.classList.contains('ctx-item')) return row.querySelector('.ctx-label').textContent;
    return '# ' + row.textContent;
  });
  // The menu that replaces the one open now.
  const nextMenu = async (before) => {
    for (let i = 0; i < ${patience(500)}; i++) {
      const open = menu();
      if (open && open !== before) return lines(open);
      await sleep(20);
    }
    throw new Error('no menu opened');
  };
  const helpers = {
    plugin: () => {
      const button = document.getElementById('pluginBtn');
      return { hidden: button.hidden, label: document.getElementById('pluginLabel').textContent, title: button.title,
        classes: [...button.classList].filter((name) => name !== 'foot-btn'), icon: Boolean(button.querySelector('svg')) };
    },
    click: () => {
      const before = menu();
      document.getElementById('pluginBtn').dispatchEvent(new MouseEvent('click', { bubbles: true }));
      return nextMenu(before);
    },
    pick: (label) => {
      const before = menu();
      const row = [...before.querySelectorAll('.ctx-item')].find((item) => item.querySelector('.ctx-label').textContent === label);
      if (!row) throw new Error('no item ' + label + ' in ' + JSON.stringify(lines(before)));
      row.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
      return nextMenu(before);
    },
  };
${pageCallLoop(dir)}
})();`;

const session = {};

before(async () => {
  const fresh = freshEnv();
  const projects = path.join(fresh.root, 'projects');
  const places = [['car-steal', 'Car Steal'], ['heist', 'Heist'], ['derby', 'Derby']];
  for (const [folder, name] of places) {
    mkdirSync(path.join(projects, folder), { recursive: true });
    writeFileSync(path.join(projects, folder, 'default.project.json'), JSON.stringify({ name, tree: { $className: 'DataModel' } }));
  }
  const plugins = path.join(fresh.root, 'Roblox', 'Plugins');
  const home = path.join(fresh.root, 'home');
  mkdirSync(home, { recursive: true });
  mkdirSync(fresh.appdata, { recursive: true, mode: 0o700 });
  writeFileSync(path.join(fresh.appdata, 'corvanta-settings.json'), JSON.stringify({
    root: projects, shell: 'bash',
    studioLinks: Object.fromEntries(places.map(([folder, name]) => [path.join(projects, folder), name])),
  }));
  const calls = mkdtempSync(path.join(fresh.root, 'calls-'));
  writeFileSync(path.join(calls, 'page-test.js'), pageScript(calls));
  const env = { ...fresh.env, HOME: home, CORVANTA_PLUGINS_DIR: plugins, CORVANTA_TEST_PAGE_SCRIPT: path.join(calls, 'page-test.js') };
  const app = start(env);
  await app.waitFor(/studio link listening on http:\/\/127\.0\.0\.1:\d+/);
  const bridgeFile = path.join(fresh.appdata, 'bridge.json');
  await until(() => existsSync(bridgeFile), 'the bridge file', 20000, 50);
  const client = await agentClient(env);
  Object.assign(session, {
    app, client, projects, plugins, file: path.join(plugins, 'Corvanta.rbxmx'), root: fresh.root,
    // What the page's `window.corvanta[fn]` or one of its helpers answers.
    page: pageCaller(calls),
    // A tool's JSON answer, or {error}.
    call: async (name, args = {}) => {
      const result = await client.callTool({ name, arguments: args }, undefined, { timeout: patience(120000) });
      const text = result.content.find((part) => part.type === 'text').text;
      return result.isError ? { error: text } : JSON.parse(text);
    },
  });
});

after(async () => {
  await session.client?.close();
  await session.app?.stop();
});

// The button once `check` holds for it.
const buttonUntil = async (check, what) => {
  let last = null;
  try {
    return await until(async () => {
      last = await session.page('plugin');
      return check(last) && last;
    }, what, 30000, 50);
  } catch (error) {
    throw new Error(`${error.message}; the button last showed ${JSON.stringify(last)}`);
  }
};

test('the Studio plugin button: hidden until installed, then cold, off and reinstalled from its menu, on, and restart for an old copy', async () => {
  const { page, plugins, file } = session;
  const dir = plugins;
  let lobby = null;
  let older = null;
  try {
    const start = await page('plugin');
    assert.deepEqual([start.hidden, start.icon], [true, true], 'nothing installed on a machine that could have it: no button');

    const installed = await page('studioPluginInstall');
    assert.equal(installed.ok, true, JSON.stringify(installed));
    const stamp = installed.status.build;
    assert.deepEqual(await page('click'), ['# Roblox Studio plugin',
      '# Installed, and waiting. Studio only reads this folder as it starts — a Studio that was already open when the plugin was installed will not have it until it is restarted.',
      `# ${dir}`, '—', 'Reinstall', 'Open the plugins folder', 'Manage in the Marketplace…']);
    assert.deepEqual(await page('plugin'), { hidden: false, label: 'Studio plugin installed', classes: ['cold'], icon: true,
      title: 'The plugin is installed, but no Studio has connected. Open a place, or click for details.' });

    // Removed by hand: the click reads the folder again before its menu opens.
    rmSync(file);
    assert.deepEqual(await page('click'), ['# Roblox Studio plugin',
      '# Writes a plugin into your Roblox plugins folder, with the key it needs to talk to this Corvanta.',
      '# Studio reads this folder only as it starts, so any Studio already open needs restarting afterwards.',
      `# ${dir}`, '—', 'Install for Roblox Studio', 'Open the plugins folder', 'Manage in the Marketplace…']);
    assert.deepEqual(await page('pick', 'Install for Roblox Studio'), ['# Roblox Studio plugin',
      '# Installed. Studio reads its plugins folder as it starts, so the next place you open has it.',
      `# ${dir}`, '—', 'Reinstall', 'Open the plugins folder', 'Manage in the Marketplace…']);
    assert.ok(existsSync(file), 'the menu wrote the plugin');
    assert.deepEqual((await page('plugin')).classes, ['cold']);

    // A Studio connecting repaints the button on its own, without a click.
    lobby = StudioHarness.start(plugins, { place: 'Lobby', 'place-id': 501 });
    await buttonUntil((shown) => shown.label === 'Studio connected' && shown.classes.join() === 'on', 'the button to show the connection');

    // A Studio still running a copy of another build.
    const oldDir = path.join(session.root, 'old-plugins');
    mkdirSync(oldDir, { recursive: true });
    const text = readFileSync(file, 'utf8');
    assert.ok(text.includes(`build = "${stamp}"`));
    writeFileSync(path.join(oldDir, 'Corvanta.rbxmx'), text.replace(`build = "${stamp}"`, 'build = "0.0.1+00000000"'));
    older = StudioHarness.start(oldDir, { place: 'Old Copy', 'place-id': 502 });
    const restart = await buttonUntil((shown) => shown.classes.join() === 'restart', 'the restart state');
    assert.deepEqual(restart, { hidden: false, label: '2 Studios connected · restart to update', classes: ['restart'], icon: true,
      title: 'The plugin file is up to date. Studio is still running the copy it loaded at startup — restart it to pick the new one up.' });
    const menu = await page('click');
    assert.deepEqual(menu.slice(0, 1), ['# Roblox Studio plugin']);
    assert.deepEqual(menu.slice(1, 3).sort(), ['# Lobby — Edit', '# Old Copy — Edit']);
    assert.deepEqual(menu.slice(3), [
      '# The file on disk is the current one, and nothing here needs writing. The Studios open now are still running the copy they loaded at startup and will keep working — restarting Studio is what picks the new one up.',
      `# ${dir}`, '—', 'Reinstall', 'Open the plugins folder', 'Manage in the Marketplace…']);
  } finally {
    await Promise.all([lobby?.quit(), older?.quit()]);
  }
});

// The tile of a project, once the page has it.
const tileOf = async (project) => {
  const opened = await session.call('corvanta_plan', { tiles: [{ project }] });
  assert.ok(opened.tiles, JSON.stringify(opened));
  return opened.tiles[0].tile;
};

// Calls a tool until it stops failing for want of a session, and answers its answer.
const whenLive = (name, args, what) => until(async () => {
  const answer = await session.call(name, args);
  return !(answer.error && /session is live|peer is connected/.test(answer.error)) && answer;
}, what, 30000, 200);

test('an agent reads and changes the edit place, and a script write waits for consent while Rojo syncs it', async () => {
  const { call } = session;
  assert.equal((await session.page('studioPluginInstall')).ok, true);
  const studio = StudioHarness.start(session.plugins, { place: 'Car Steal', 'place-id': 42 });
  let rojo = null;
  let window = null;
  let socket = null;
  try {
    await studio.ready();
    await studio.do('command', { code: 'local p = Instance.new("Part") p.Name = "Baseplate" p.Parent = workspace return p:GetFullName()' });
    const tile = await tileOf('car-steal');
    const evaluated = await whenLive('corvanta_roblox_eval_edit', { tile, code: 'return game.Workspace.Baseplate' }, 'the edit session');
    assert.deepEqual(evaluated, { tile, place: 'Car Steal', peer: 'edit', scope: 'plugin', returned: 1,
      value: { __type: 'Instance', path: 'Workspace.Baseplate', class: 'Part', name: 'Baseplate' }, values: null });

    const set = await call('corvanta_roblox_set', { tile, path: 'game.Workspace.Baseplate', properties: { Transparency: 0.5 } });
    assert.deepEqual(set, { tile, place: 'Car Steal', peer: 'edit', path: 'Workspace.Baseplate', written: ['Transparency'], recorded: true });
    assert.equal((await studio.do('command', { code: 'return workspace.Baseplate.Transparency' })).value, 0.5);
    assert.deepEqual(await call('corvanta_roblox_create', { tile, class: 'Folder', name: 'Loot' }),
      { tile, place: 'Car Steal', peer: 'edit', path: 'Workspace.Loot', class: 'Folder', name: 'Loot', recorded: true });
    assert.deepEqual(await call('corvanta_roblox_delete', { tile, path: 'workspace.Loot' }),
      { tile, place: 'Car Steal', peer: 'edit', path: 'Workspace.Loot', deleted: true, recorded: true });
    assert.equal((await studio.do('command', { code: 'return workspace:FindFirstChild("Loot") == nil' })).value, true);
    assert.deepEqual(await call('corvanta_roblox_set', { tile, path: 'game.Workspace.Baseplate', properties: {} }),
      { error: 'set needs properties to write, as an object of name to value' });

    const script = 'game.ServerScriptService.Main';
    const made = await call('corvanta_roblox_create', { tile, class: 'Script', parent: 'ServerScriptService', name: 'Main', properties: { Source: 'print(1)' } });
    assert.equal(made.path, 'ServerScriptService.Main', JSON.stringify(made));
    const source = async () => (await studio.do('command', { code: 'return game.ServerScriptService.Main.Source' })).value;

    // Rojo serving the project, and a Studio window whose process holds a connection to it.
    rojo = spawn(process.execPath, [ROJO, 'serve', path.join(session.projects, 'car-steal')], { stdio: ['ignore', 'pipe', 'pipe'] });
    let served = '';
    rojo.stdout.on('data', (chunk) => { served += chunk; });
    const port = Number((await until(() => /listening on 127\.0\.0\.1:(\d+)/.exec(served), 'rojo to listen'))[1]);
    socket = net.connect(port, '127.0.0.1');
    await new Promise((resolve, reject) => { socket.once('connect', resolve); socket.once('error', reject); });
    window = spawn(FAKE_WINDOW, ['--title', 'Car Steal - Roblox Studio', '--pid', String(process.pid)], { stdio: ['ignore', 'pipe', 'pipe'] });
    const syncing = await until(async () => {
      const status = await call('corvanta_rojo', { tile });
      return status.connected === true && status;
    }, 'Rojo to see the Studio connected', 30000, 500);
    assert.equal(syncing.serving, true);

    const refused = await call('corvanta_roblox_script_write', { tile, path: script, source: 'print(2)' });
    assert.match(refused.error || '', /^Rojo is syncing this place right now/);
    assert.equal(await source(), 'print(1)', 'nothing was written');
    assert.deepEqual(await call('corvanta_roblox_script_write', { tile, path: script, source: 'print(2)', confirm: true }), {
      tile, place: 'Car Steal', peer: 'edit', path: 'ServerScriptService.Main', class: 'Script', wrote: 8, replaced: 8, target: 'studio',
      rojoSyncing: true, warning: 'written into Studio while Rojo is syncing — the next file change will revert it',
    });
    assert.equal(await source(), 'print(2)');
  } finally {
    socket?.destroy();
    window?.kill('SIGTERM');
    rojo?.kill('SIGTERM');
    await studio.quit();
  }
});

test('an error every peer of a solo test reports comes back once from the logs', async () => {
  const { call } = session;
  const solo = StudioHarness.start(session.plugins, { place: 'Heist', 'place-id': 44 });
  try {
    await solo.ready();
    const tile = await tileOf('heist');
    const started = await whenLive('corvanta_studio', { tile, mode: 'play' }, 'the Heist edit session');
    assert.deepEqual(started, { tile, place: 'Heist', mode: 'play', before: 'edit', after: 'play', noop: false });
    await whenLive('corvanta_roblox_eval_server', { tile, code: 'return 1', scope: 'plugin' }, 'the Heist server');
    await whenLive('corvanta_roblox_eval_client', { tile, code: 'return 1', scope: 'plugin' }, 'the Heist client');
    const text = 'kaboom: the wheel fell off';
    await Promise.all([
      solo.do('print', { text, kind: 'err' }),
      solo.peer('server', { op: 'print', text, kind: 'err' }),
      solo.peer('client1', { op: 'print', text, kind: 'err' }),
    ]);
    // Each peer's marker follows its own copy of the error, so three markers mean three copies.
    await Promise.all([
      solo.do('print', { text: 'marker edit' }),
      solo.peer('server', { op: 'print', text: 'marker server' }),
      solo.peer('client1', { op: 'print', text: 'marker client' }),
    ]);
    await until(async () => (await call('corvanta_roblox_logs', { tile, match: 'marker ' })).count === 3, 'every marker', 20000, 200);
    const logs = await call('corvanta_roblox_logs', { tile, level: 'error' });
    assert.equal(logs.attribution, 'unreliable');
    assert.deepEqual(logs.lines.map((line) => [line.level, line.text]), [['error', text]], JSON.stringify(logs));
    assert.equal(logs.count, 1);
    assert.equal((await call('corvanta_studio', { tile, mode: 'stop' })).after, 'edit');
  } finally {
    await solo.quit();
  }
});

test('a key goes to client 1 of a two-player test and to no other peer', async () => {
  const { call } = session;
  const studio = StudioHarness.start(session.plugins, { place: 'Derby', 'place-id': 45 });
  try {
    await studio.ready();
    const tile = await tileOf('derby');
    const started = await whenLive('corvanta_studio', { tile, mode: 'multiplayer', players: 2 }, 'the Derby edit session');
    assert.deepEqual(started, { tile, place: 'Derby', mode: 'multiplayer', before: 'edit', after: 'play', noop: false, players: 2 });
    // Both clients are there once the logs can tell who printed what.
    await until(async () => (await call('corvanta_roblox_logs', { tile })).attribution === 'reliable', 'two clients', 30000, 200);
    const who = await whenLive('corvanta_roblox_eval_client', { tile, index: 1, scope: 'plugin',
      code: 'return game:GetService("Players").LocalPlayer.Name' }, 'client 1');
    assert.match(String(who.value), /^Player[12]$/, JSON.stringify(who));
    const first = `client${who.value.slice(-1)}`;
    const second = first === 'client1' ? 'client2' : 'client1';

    assert.deepEqual(await call('corvanta_roblox_key', { tile, key: 'e' }),
      { tile, place: 'Derby', peer: 'client-1', key: 'E', action: 'tap', hold: 0.1 });
    const keys = async (peer) => (await studio.peer(peer, { op: 'input' })).calls.filter((entry) => entry.call === 'SendKey');
    assert.deepEqual((await keys(first)).map((entry) => entry.args), [[true, 'E'], [false, 'E']]);
    assert.deepEqual(await keys(second), [], 'the other client pressed nothing');
    assert.deepEqual(await call('corvanta_roblox_key', { tile, key: 'e', peer: 'edit', index: 2 }),
      { tile, place: 'Derby', peer: 'client-2', key: 'E', action: 'tap', hold: 0.1 }, 'input only ever means a client');
    assert.equal((await keys(second)).length, 2);
    assert.equal((await call('corvanta_studio', { tile, mode: 'stop' })).after, 'edit');
  } finally {
    await studio.quit();
  }
});
