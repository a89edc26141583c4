// The Discord card's record: the part's state from the status in the order its conditions are
// tested, when the card is offered at all, what Save sends, and how the actions' answers come back.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  discordIntegration, discordPartState, discordStatus, refreshDiscord,
} from '../../web/dashboard/discord-card.js';
import { recordingApi } from './page-host.mjs';

let answers = {};
const { api, calls } = recordingApi(() => answers);
globalThis.corvanta = api;

const status = (extra = {}) => ({
  serving: true, port: 7900, configured: true, clientId: '1234', hasClientId: true, hasSecret: true, authorized: true,
  connected: false, muted: null, holding: false, user: '', error: '', storage: true, ...extra,
});

test('the part state follows the status, condition by condition', () => {
  const off = { text: 'not set up', cls: '', installed: false };
  const cases = [
    [undefined, off],
    [{ error: 'Command discord_status not found' }, off],
    [status({ hasClientId: false, error: 'No Discord IPC pipe answered.' }), off],
    [status({ hasSecret: false, connected: true }), off],
    [status({ authorized: false, error: 'failing' }), { text: 'saved but not authorised', cls: '', installed: false }],
    [status({ error: 'No Discord IPC pipe answered.', connected: true, user: 'tester' }),
      { text: 'No Discord IPC pipe answered.', cls: 'is-bad', installed: true }],
    [status({ connected: true, user: 'tester' }), { text: 'connected as tester', cls: 'is-live', installed: true }],
    [status({ connected: true }), { text: 'connected', cls: 'is-live', installed: true }],
    [status(), { text: 'ready — waiting for Discord to open', cls: '', installed: true }],
  ];
  for (const [given, expected] of cases) assert.deepEqual(discordPartState(given), expected, JSON.stringify(given));
});

test('a status that fails to read is kept as its error, and only storage false hides the card', async () => {
  answers = { discordStatus: new Error('Command discord_status not found') };
  await refreshDiscord();
  assert.deepEqual(discordStatus(), { error: 'Command discord_status not found' });
  assert.equal(discordIntegration.supported(), true);
  assert.deepEqual(discordIntegration.parts[0].state(), { text: 'not set up', cls: '', installed: false });

  answers = { discordStatus: status({ storage: false }) };
  await discordIntegration.refresh();
  assert.equal(discordIntegration.supported(), false);
  answers = { discordStatus: status({ connected: true, user: 'tester' }) };
  await refreshDiscord();
  assert.equal(discordIntegration.supported(), true);
  assert.equal(discordIntegration.parts[0].state().text, 'connected as tester');
});

test('the fields come from the status, and Save keeps a stored secret unless a new one is typed', async () => {
  const [id, secret] = discordIntegration.setup.fields;
  answers = { discordStatus: status({ clientId: '987', hasSecret: true }), discordConfigure: { ok: true } };
  await refreshDiscord();
  assert.equal(id.value(), '987');
  assert.equal(secret.secret, true);
  assert.equal(secret.value, undefined, 'a secret is never pre-filled');
  assert.equal(secret.stored(), true);

  calls.length = 0;
  for (const values of [{ clientId: ' 987 ', clientSecret: '' }, { clientId: '987', clientSecret: '   ' },
    { clientId: '987', clientSecret: null }, { clientId: '', clientSecret: ' new-secret ' }]) {
    assert.deepEqual(await discordIntegration.setup.save(values), { ok: true });
  }
  assert.deepEqual(calls, [['discordConfigure', '987', null], ['discordConfigure', '987', null],
    ['discordConfigure', '987', null], ['discordConfigure', '', 'new-secret']]);
});

test('authorise and disconnect answer what the host says, a rejection included', async () => {
  const [part] = discordIntegration.parts;
  answers = { discordConnect: { ok: false, error: 'Discord refused AUTHORIZE: User rejected the authorization (code 4006)', status: status() } };
  assert.equal((await part.install()).error, 'Discord refused AUTHORIZE: User rejected the authorization (code 4006)');
  answers = { discordConnect: new Error('Command discord_connect not found') };
  assert.deepEqual(await part.install(), { ok: false, error: 'Command discord_connect not found' });
  answers = { discordDisconnect: new Error('gone') };
  assert.deepEqual(await part.uninstall(), { ok: false, error: 'gone' });
  assert.equal(discordIntegration.setup.link.url, 'https://discord.com/developers/applications');
  assert.ok(discordIntegration.setup.steps.some((step) => step.includes('mute-token') && step.includes('Authorization: Bearer')));
});
