// The Marketplace's integration cards against a recording host: a record's parts decide the card's
// state and buttons, an action tries every part concerned and reports them together, the setup
// block saves what was typed, and the Roblox Studio card follows the Studio plugin's status.
import test from 'node:test';
import assert from 'node:assert/strict';
import { buttonNamed, buttonsOf, drain, find, findAll, managerPage, texts } from './plugin-manager-page.mjs';

// A record whose parts keep their state here and answer from a queue the test fills.
const recordingRecord = (keys, extra = {}) => {
  const states = new Map(keys.map((key) => [key, { text: 'not installed', cls: '', installed: false }]));
  const calls = [];
  const replies = [];
  const waits = [];
  const reply = (what) => {
    calls.push(what);
    if (waits.length) return new Promise((resolve) => waits.shift()(resolve));
    const next = replies.shift();
    if (next instanceof Error) return Promise.reject(next);
    return Promise.resolve(next === undefined ? { ok: true } : next);
  };
  const record = {
    id: 'agent', name: 'Agent', category: 'ai', author: 'Corvanta', description: 'Drives terminals.',
    grants: ['Adds one entry.', 'Keeps a backup.'], where: 'Status lives in the footer.',
    supported: () => true,
    parts: keys.map((key) => ({
      key, label: key.toUpperCase(), state: () => states.get(key),
      install: () => reply(`install ${key}`), uninstall: () => reply(`uninstall ${key}`),
    })),
    refresh: async () => { calls.push('refresh'); },
    ...extra,
  };
  return { record, states, calls, replies, waits };
};

test('a card of two parts: its state, its buttons, and actions that try every part and report the failures together', async () => {
  const fake = recordingRecord(['mcp', 'hooks'], {
    manage: { label: 'Servers…', title: 'Every server', run: () => fake.calls.push('manage') },
  });
  const page = await managerPage({ integrations: [fake.record] });
  await page.open();
  assert.deepEqual(fake.calls, ['refresh'], 'opening reads every card again');
  fake.calls.length = 0;
  const card = () => page.card('agent');
  const status = () => find(find(card(), '.pm-card-head'), '.pm-status').textContent;
  assert.equal(status(), 'not installed');
  assert.deepEqual(texts(card(), 'li'), ['Adds one entry.', 'Keeps a backup.']);
  assert.equal(find(card(), '.pm-help'), null, 'where it shows up is said once it is installed');
  assert.deepEqual(buttonsOf(card()), ['Install', 'Servers…']);
  assert.equal(page.body().children.indexOf(card().parentNode) > page.body().children.findIndex((node) => node.textContent === 'Available'), true,
    'a card with nothing installed is on offer');

  fake.replies.push({ ok: false, error: 'wrong port' }, new Error('the config did not parse'));
  await page.click(buttonNamed(card(), 'Install'));
  assert.deepEqual(fake.calls, ['install mcp', 'install hooks', 'refresh']);
  assert.equal(page.note().textContent, 'MCP: wrong port · HOOKS: the config did not parse');
  assert.equal(page.note().classList.contains('bad'), true);

  fake.states.set('mcp', { text: 'registered', cls: 'is-live', installed: true });
  page.manager.repaintManager();
  assert.equal(status(), 'partly installed');
  assert.deepEqual(findAll(card(), '.pm-part').map((row) => row.textContent), ['MCPregistered', 'HOOKSnot installed']);
  assert.deepEqual(buttonsOf(card()), ['Finish setting up', 'Remove', 'Servers…']);
  assert.equal(find(card(), '.pm-help').textContent, 'Status lives in the footer.');
  fake.calls.length = 0;
  fake.replies.push({ ok: false });
  await page.click(buttonNamed(card(), 'Finish setting up'));
  assert.deepEqual(fake.calls, ['install hooks', 'refresh']);
  assert.equal(page.note().textContent, 'HOOKS: failed');

  fake.states.set('hooks', { text: 'wrong port', cls: 'is-bad', installed: true });
  page.manager.repaintManager();
  assert.equal(status(), 'needs attention');
  assert.equal(card().classList.contains('is-bad'), true);
  assert.deepEqual(buttonsOf(card()), ['Repair', 'Remove', 'Servers…']);
  fake.calls.length = 0;
  await page.click(buttonNamed(card(), 'Repair'));
  assert.deepEqual(fake.calls, ['install hooks', 'refresh']);
  assert.equal(page.note().textContent, 'Rewritten');

  // While an action is in flight the card's buttons are off and a second action is ignored.
  fake.calls.length = 0;
  let release;
  fake.waits.push((resolve) => { release = resolve; });
  buttonNamed(card(), 'Remove').click();
  await drain();
  assert.equal(buttonNamed(card(), 'Remove').disabled, true);
  await page.module('dashboard/integrations.js').runIntegration(fake.record, 'remove');
  release({ ok: true });
  await drain();
  assert.deepEqual(fake.calls, ['uninstall mcp', 'uninstall hooks', 'refresh']);
  assert.equal(page.note().textContent, 'Removed');
  await page.click(buttonNamed(card(), 'Servers…'));
  assert.equal(fake.calls.at(-1), 'manage');
});

test('the setup block: a secret is never shown, typed text outlives a redraw, and Save sends it trimmed', async () => {
  let stored = true;
  const saves = [];
  const answers = [];
  const fake = recordingRecord(['discord'], {
    verbs: { install: 'Authorise', remove: 'Disconnect', busy: 'Waiting…' },
    setup: {
      note: 'A one-time setup.', steps: ['Make an app.', 'Paste it below.'], link: { label: 'Open the portal', url: 'https://portal.example/apps' },
      fields: [
        { key: 'clientId', label: 'Client id', value: () => '1234', placeholder: 'digits', help: 'From the portal.' },
        { key: 'clientSecret', label: 'Client secret', secret: true, stored: () => stored, placeholder: 'paste it once' },
      ],
      save: async (values) => { saves.push(values); return answers.shift(); },
    },
  });
  const page = await managerPage({ integrations: [fake.record], answers: { open_external: () => null } });
  await page.open();
  const card = () => page.card('agent');
  const [id, secret] = findAll(card(), '.pm-input');
  assert.deepEqual([id.type, id.value, id.placeholder], ['text', '1234', 'digits']);
  assert.deepEqual([secret.type, secret.value, secret.placeholder], ['password', '', 'stored — leave blank to keep']);
  assert.deepEqual(texts(card(), 'li').slice(-2), ['Make an app.', 'Paste it below.']);
  assert.deepEqual(buttonsOf(card()), ['Open the portal', 'Save', 'Authorise']);
  await page.click(buttonNamed(card(), 'Open the portal'));
  assert.deepEqual(page.calls('open_external'), [{ url: 'https://portal.example/apps' }]);

  id.value = '  5678 ';
  id.dispatchEvent({ type: 'input' });
  secret.value = '   ';
  secret.dispatchEvent({ type: 'input' });
  page.manager.repaintManager();
  assert.equal(findAll(card(), '.pm-input')[0].value, '  5678 ', 'a redraw keeps what was typed');
  answers.push({ ok: true });
  await page.click(buttonNamed(card(), 'Save'));
  assert.deepEqual(JSON.parse(JSON.stringify(saves)), [{ clientId: '5678', clientSecret: null }]);
  assert.equal(page.note().textContent, 'Saved');
  assert.equal(fake.calls.at(-1), 'refresh');

  stored = false;
  page.manager.repaintManager();
  const again = findAll(card(), '.pm-input');
  assert.deepEqual([again[0].value, again[1].placeholder], ['1234', 'paste it once'], 'after a save the fields come from the record');
  answers.push({ ok: false, error: 'the port is taken' });
  await page.click(buttonNamed(card(), 'Save'));
  assert.equal(page.note().textContent, 'the port is taken');
  assert.equal(page.note().classList.contains('bad'), true);

  let release;
  fake.waits.push((resolve) => { release = resolve; });
  buttonNamed(card(), 'Authorise').click();
  await drain();
  assert.equal(find(card(), '.pm-main').textContent, 'Waiting…');
  release({ ok: true });
  await drain();
  fake.states.set('discord', { text: 'connected as ann', cls: 'is-live', installed: true });
  page.manager.repaintManager();
  assert.deepEqual(buttonsOf(card()).slice(-1), ['Disconnect']);
  assert.equal(find(find(card(), '.pm-card-head'), '.pm-status').textContent, 'connected as ann');
});

const STUDIO = (extra = {}) => ({
  supported: true, dir: '/studio/Plugins', file: '/studio/Plugins/Corvanta.rbxmx', build: '0.7.4+1a2b3c4d', name: 'Corvanta',
  dirExists: true, installed: false, current: false, installedBuild: null, ...extra,
});

test('the Roblox Studio card: its state from the plugin status, install and removal, and the footer button after them', async () => {
  let status = STUDIO();
  const sessions = [];
  const page = await managerPage({
    answers: {
      studio_plugin_status: () => status,
      studio_sessions: () => sessions,
      studio_places: () => [],
      studio_plugin_install: () => {
        status = STUDIO({ installed: true, current: true, installedBuild: '0.7.4+1a2b3c4d' });
        return { ok: true, status };
      },
      studio_plugin_uninstall: () => ({ ok: false, error: 'could not remove /studio/Plugins/Corvanta.rbxmx: denied', status }),
    },
  });
  const table = page.integrations;
  table.INTEGRATIONS.push(table.STUDIO_CARD, { ...recordingRecord(['x']).record, id: 'quiet', refreshesOnOpen: false,
    refresh: async () => { throw new Error('not on open'); } });
  const before = page.calls('studio_plugin_status').length;
  await page.open('roblox');
  assert.equal(page.calls('studio_plugin_status').length, before + 1, 'opening reads the Studio status again');
  const card = () => page.card('roblox-studio');
  const state = () => find(find(card(), '.pm-card-head'), '.pm-status');
  assert.equal(state().textContent, 'not installed');
  assert.equal(page.byId('pluginBtn').hidden, true);

  await page.click(buttonNamed(card(), 'Install'));
  assert.equal(page.calls('studio_plugin_install').length, 1);
  assert.equal(page.note().textContent, 'Installed');
  assert.equal(state().textContent, 'installed — no Studio has connected yet');
  assert.equal(page.byId('pluginBtn').hidden, false, 'the footer button shows what was installed');

  await page.click(buttonNamed(card(), 'Remove'));
  assert.equal(page.note().textContent, 'Studio plugin: could not remove /studio/Plugins/Corvanta.rbxmx: denied');

  const { studioPartState } = table;
  const live = [{ id: 's1', build: '0.7.4+1a2b3c4d' }];
  assert.deepEqual(
    [
      [STUDIO({ error: 'could not read /studio/Plugins/Corvanta.rbxmx: denied' }), []],
      [STUDIO({ installed: true, current: false, installedBuild: 'old' }), []],
      [STUDIO({ installed: true, current: true }), live],
      [STUDIO({ installed: true, current: true }), [...live, { id: 's2', build: '0.7.3+00000000' }]],
    ].map(([given, list]) => { const s = studioPartState(given, list); return [s.text, s.cls, s.installed]; }),
    [
      ['could not read /studio/Plugins/Corvanta.rbxmx: denied', 'is-bad', true],
      ['out of date', 'is-bad', true],
      ['Studio connected', 'is-live', true],
      ['2 Studios connected · restart to update', '', true],
    ]);

  status = STUDIO({ supported: false, installed: false, error: 'Roblox Studio does not run on this platform.' });
  page.manager.closePluginManager();
  await page.open();
  assert.equal(page.card('roblox-studio'), null, 'where Studio does not run there is no card');
});
