// Scenario runs as an agent meets them: the real MCP client reaches the real dashboard, whose page
// runs a markdown checklist against the Studio stand-in running the installed plugin, and writes
// the outcome back into the file; captures are taken of a stand-in Studio window and compared with
// the last passing run's.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { agentClient, bin, freshEnv, start } from './harness.mjs';
import { StudioHarness, linkRangeFree, until } from '../support/studio-harness.mjs';
import { patience } from '../support/patience.mjs';

const FAKE_WINDOW = process.env.CORVANTA_FAKE_STUDIO_WINDOW || path.resolve(path.dirname(bin), '..', 'tests', 'fake-studio-window');


async function studioWindow(args) {
  const child = spawn(FAKE_WINDOW, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (chunk) => { out += chunk; });
  await until(() => /^ready \d+ \d+$/m.test(out), 'the stand-in window to come up', 10000);
  return child;
}

// The page installs the plugin once it has started; nothing else in the page is scripted.
const INSTALL = `(async () => {
  while (document.documentElement.dataset.ready !== 'true') await new Promise((resolve) => setTimeout(resolve, 40));
  await window.corvanta.studioPluginInstall();
})();`;

// The place the playtests copy: a shop to walk to, and coins the assertions read.
const PLACE = [
  'local shop = Instance.new("Part")', 'shop.Name = "Shop"', 'shop.Anchored = true',
  'shop.Position = Vector3.new(40, 0.5, 30)', 'shop.Parent = workspace',
  'local coins = Instance.new("IntValue")', 'coins.Name = "Coins"', 'coins.Value = 3', 'coins.Parent = workspace',
  'return true',
].join('\n');

const FAILING = [
  '# Coins',
  '',
  '- [ ] `multiplayer 2`',
  '  - [ ] wait 4s',
  '    - [ ] client-1 walks to `workspace.Shop`',
  '      - [x] client-1: `(p.Character:GetPivot().Position - workspace.Shop.Position).Magnitude < 3`',
  '    - [ ] client-2 presses `E`',
  '      - [x] server: `workspace.Coins.Value == 900`',
  '        - [x] capture',
  '- [ ] `stop`',
  '',
].join('\n');

const PASSING = [
  '- [ ] `play`',
  '  - [ ] wait 4s',
  '    - [ ] server: `workspace.Coins.Value == 3`',
  '    - [ ] capture',
  '- [ ] `stop`',
  '',
].join('\n');

test('a scenario runs against the Studio stand-in: failures written into the file, a pass made the baseline, captures compared', async () => {
  await linkRangeFree();
  const fresh = freshEnv();
  const projects = path.join(fresh.root, 'projects');
  const project = path.join(projects, 'car-steal');
  mkdirSync(project, { recursive: true });
  writeFileSync(path.join(project, 'default.project.json'), JSON.stringify({ name: 'Car Steal', tree: { $className: 'DataModel' } }));
  writeFileSync(path.join(project, 'coins.md'), FAILING);
  writeFileSync(path.join(project, 'pass.md'), PASSING);
  const plugins = path.join(fresh.root, 'Roblox', 'Plugins');
  const script = path.join(fresh.root, 'install.js');
  writeFileSync(script, INSTALL);
  const home = path.join(fresh.root, 'home');
  mkdirSync(home, { recursive: true });
  mkdirSync(fresh.appdata, { recursive: true, mode: 0o700 });
  writeFileSync(path.join(fresh.appdata, 'corvanta-settings.json'),
    JSON.stringify({ root: projects, shell: 'bash', studioLinks: { [project]: 'Car Steal' } }));
  const env = { ...fresh.env, HOME: home, CORVANTA_PLUGINS_DIR: plugins, CORVANTA_TEST_PAGE_SCRIPT: script };

  const window = await studioWindow(['--title', 'Car Steal - Roblox Studio', '--size', '320x240']);
  const app = start(env);
  let studio = null;
  let client = null;
  try {
    await until(() => existsSync(path.join(plugins, 'Corvanta.rbxmx')), 'the plugin to be installed', 30000);
    studio = StudioHarness.start(plugins, { place: 'Car Steal', 'place-id': 4242, scale: 0.1 });
    await studio.ready();
    client = await agentClient(env);
    const call = async (name, args = {}) => {
      const result = await client.callTool({ name, arguments: args }, undefined, { timeout: patience(240000) });
      const text = result.content.find((part) => part.type === 'text').text;
      return result.isError ? { error: text } : JSON.parse(text);
    };
    const opened = await call('corvanta_plan', { tiles: [{ project: 'car-steal' }] });
    assert.ok(opened.tiles, JSON.stringify(opened));
    const { tile } = opened.tiles[0];
    // The page learns of the window by its five-second poll and of the plugin by its session.
    await until(async () => !(await call('corvanta_roblox_capture', { tile, show: false })).error, 'the Studio window', 30000, 250);
    let made = null;
    await until(async () => {
      made = await call('corvanta_roblox_eval_edit', { tile, code: PLACE });
      return made.value === true;
    }, 'the edit session', 30000, 250).catch((error) => { throw new Error(`${error.message}: ${JSON.stringify(made)}`); });

    const failing = await call('corvanta_roblox_scenario', { tile, file: 'coins.md' });
    const reason = 'assertion did not hold: workspace.Coins.Value == 900 — it was false';
    assert.equal(readFileSync(path.join(project, 'coins.md'), 'utf8'), [
      '# Coins',
      '',
      '- [x] `multiplayer 2`',
      '  - [x] wait 4s',
      '    - [x] client-1 walks to `workspace.Shop`',
      '      - [x] client-1: `(p.Character:GetPivot().Position - workspace.Shop.Position).Magnitude < 3`',
      '    - [x] client-2 presses `E`',
      `      - [ ] server: \`workspace.Coins.Value == 900\` — ✗ ${reason}`,
      '        - [ ] capture',
      '- [x] `stop`',
      '',
    ].join('\n'), JSON.stringify(failing));
    assert.deepEqual([failing.passing, failing.passed, failing.failed, failing.skipped, failing.pending, failing.place],
      [false, 6, 1, 1, 0, 'Car Steal']);
    assert.deepEqual(failing.failures, [{ line: 8, step: 'server: `workspace.Coins.Value == 900`', why: reason }]);
    const captures = path.join(project, '.corvanta', 'captures');
    assert.equal(existsSync(path.join(captures, 'last-good.txt')), false, 'a failed run is no baseline');

    // A stopped playtest's sessions stay listed until the link sweeps them; a run before then would
    // address the server that has gone.
    const playtestGone = () => until(async () => /^no server peer is connected/.test(
      (await call('corvanta_roblox_eval_server', { tile, code: 'return 1' })).error || ''), 'the playtest\'s sessions to go', 60000, 500);
    await playtestGone();

    // A human edits the file while the run is under way: that edit stays, the run's later writes are refused.
    const passFile = path.join(project, 'pass.md');
    const running = call('corvanta_roblox_scenario', { tile, file: passFile });
    await until(() => readFileSync(passFile, 'utf8').startsWith('- [x] `play`'), 'the first step to be written', 60000, 50);
    const human = `${readFileSync(passFile, 'utf8')}\nA note the human wrote during the run.\n`;
    writeFileSync(passFile, human);
    const first = await running;
    assert.equal(first.passing, true, JSON.stringify(first));
    assert.equal(readFileSync(passFile, 'utf8'), human);
    assert.match(first.captures, /^run-\d{8}-\d{6}$/);
    assert.equal(first.comparedAgainst, null);
    assert.equal('changed' in first, false);
    assert.equal(readFileSync(path.join(captures, 'last-good.txt'), 'utf8'), `${first.captures}\n`);
    assert.ok(readdirSync(path.join(captures, first.captures)).includes('step-3.png'));

    await playtestGone();
    const second = await call('corvanta_roblox_scenario', { tile, file: 'pass.md' });
    assert.equal(second.passing, true, JSON.stringify(second));
    assert.equal(second.comparedAgainst, first.captures);
    assert.deepEqual(second.changed, [{
      step: 'capture', ratio: 0, changed: 0, capture: path.join(captures, second.captures, 'step-3.png'),
    }]);
    assert.equal(readFileSync(path.join(captures, 'last-good.txt'), 'utf8'), `${second.captures}\n`);
    assert.equal(readFileSync(passFile, 'utf8'), `${PASSING.replaceAll('[ ]', '[x]')}\nA note the human wrote during the run.\n`);

    const status = await call('corvanta_roblox_scenario', { action: 'status' });
    assert.deepEqual([status.running, status.passing, status.file], [false, true, passFile]);
  } finally {
    await client?.close();
    await studio?.quit();
    await app.stop();
    window.kill('SIGTERM');
  }
});
