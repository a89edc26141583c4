// Discord voice control in the real window: the Marketplace card saves the user's application and
// signs in through the scripted Discord, the mute endpoint on its own port mutes and unmutes with
// the token, and a failed mute shows on the card; a machine that cannot seal shows no card at all.
// Every test here runs the tests' variant of the executable, the only one that takes a loopback
// token endpoint in place of Discord's web API.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, statSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import readline from 'node:readline';
import { patience } from '../support/patience.mjs';

if (!process.env.CORVANTA_TEST_BIN) throw new Error('CORVANTA_TEST_BIN names the tests\' variant of the executable');
process.env.CORVANTA_BIN = process.env.CORVANTA_TEST_BIN;
const { freshEnv, inPage, screenshot, stepSession } = await import('./harness.mjs');

const FAKE = new URL('../support/fake-discord.mjs', import.meta.url).pathname;

// The scripted Discord on the sockets of `dir`, with its token endpoint; every line it logs kept.
async function fakeDiscord(dir) {
  const child = spawn(process.execPath, [FAKE, '--dir', dir, '--pipes', '0', '--token'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  const waiters = [];
  const exited = new Promise((resolve) => child.on('exit', resolve));
  readline.createInterface({ input: child.stdout }).on('line', (text) => {
    lines.push(JSON.parse(text));
    for (const waiter of [...waiters]) waiter();
  });
  const waitFor = (match, ms = 30000) => new Promise((resolve, reject) => {
    const check = () => {
      const found = lines.find(match);
      if (!found) return;
      waiters.splice(waiters.indexOf(check), 1);
      clearTimeout(timer);
      resolve(found);
    };
    const timer = setTimeout(() => {
      waiters.splice(waiters.indexOf(check), 1);
      reject(new Error('the fake Discord never logged the expected line'));
    }, patience(ms));
    waiters.push(check);
    check();
  });
  const ready = await waitFor((line) => line.ev === 'ready');
  const frames = (cmd) => lines.filter((line) => line.ev === 'frame' && line.dir === 'in' && line.body && line.body.cmd === cmd);
  const stop = async () => {
    if (child.exitCode === null) child.stdin.write(JSON.stringify({ close: true }) + '\n');
    await exited;
  };
  return { tokenPort: ready.tokenPort, lines, waitFor, frames, stop };
}

const get = (target, headers = {}) => new Promise((resolve, reject) => {
  const request = http.get({ host: '127.0.0.1', port: 7900, path: target, headers }, (response) => {
    let body = '';
    response.on('data', (chunk) => { body += chunk; });
    response.on('end', () => resolve({ status: response.statusCode, body }));
  });
  request.on('error', reject);
});

const CARD_PAGE = `async () => {
  const $ = (selector, root = document) => root.querySelector(selector);
  const texts = (selector, root) => [...root.querySelectorAll(selector)].map((node) => node.textContent);
  const card = () => $('#pluginManager [data-integration="discord-mute"]');
  const look = () => {
    const status = $('.pm-status', card());
    return { status: status.textContent, bad: status.classList.contains('is-bad'), live: status.classList.contains('is-live'),
      buttons: texts('button', card()) };
  };
  // The card is drawn again after each change; its buttons are taken as they are now, once usable.
  const press = async (label) => {
    const find = () => [...card().querySelectorAll('button')].find((node) => node.textContent === label && !node.disabled);
    (await wait(find, 'the button ' + label)).click();
  };
  const note = () => $('#pluginManager .pm-note').textContent;

  $('#pluginManagerBtn').click();
  await wait(card, 'the Discord card');
  const inputs = [...card().querySelectorAll('input')];
  step('card', { ...look(), inputs: inputs.map((input) => [input.type, input.placeholder]) });

  const type = (input, text) => { input.value = text; input.dispatchEvent(new Event('input', { bubbles: true })); };
  type(inputs[0], ' 1234 ');
  type(inputs[1], 'shh-secret');
  await press('Save');
  await wait(() => note() === 'Saved', 'the save');
  await wait(() => look().status === 'saved but not authorised', 'the saved status');
  const saved = { ...look(), placeholder: card().querySelectorAll('input')[1].placeholder };
  await press('Authorise in Discord');
  await wait(() => look().status !== saved.status || note().startsWith('Discord: '), 'the sign-in', 60000);
  step('connected', { saved, after: look(), note: note() });

  // The test mutes through the endpoint and then ends Discord; the card learns of it at its next action.
  await wait(async () => (await corvanta.discordStatus()).error !== '', 'a failure recorded', 60000);
  await press('Save');
  await wait(() => look().bad, 'the card read again', 60000);
  // Painted before the test takes its screenshot.
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  step('failing', look());
}`;

test('the card signs in, the endpoint mutes with its token, and a failed mute shows on the card', async () => {
  const fresh = freshEnv();
  const fake = await fakeDiscord(fresh.env.XDG_RUNTIME_DIR);
  fresh.env.CORVANTA_TEST_DISCORD_API = `http://127.0.0.1:${fake.tokenPort}/api/v10`;
  const { app, next } = stepSession(CARD_PAGE, { reuse: fresh });
  try {
    const card = await next('card');
    assert.deepEqual(card, {
      status: 'not set up', bad: false, live: false,
      buttons: ['Open the developer portal', 'Save', 'Authorise in Discord'],
      inputs: [['text', '1234567890123456789'], ['password', 'paste it once']],
    });

    const { saved, after, note } = await next('connected');
    assert.equal(note, 'Installed');
    assert.equal(saved.status, 'saved but not authorised');
    assert.equal(saved.placeholder, 'stored — leave blank to keep');
    assert.deepEqual(after, { status: 'connected as tester', bad: false, live: true,
      buttons: ['Open the developer portal', 'Save', 'Disconnect'] });
    const exchange = await fake.waitFor((line) => line.ev === 'token');
    assert.equal(exchange.form.grant_type, 'authorization_code');
    assert.equal(exchange.form.client_id, '1234');

    const tokenFile = path.join(fresh.appdata, 'mute-token');
    assert.equal(statSync(tokenFile).mode & 0o777, 0o600);
    const token = readFileSync(tokenFile, 'utf8').trim();
    assert.match(token, /^[0-9a-f]{64}$/);
    const refused = await get('/mute');
    assert.equal(refused.status, 401);
    assert.equal(JSON.parse(refused.body).error, `This endpoint needs the token in ${tokenFile}.`);
    assert.equal((await get('/mute', { Authorization: `Bearer ${token}`, Origin: 'https://example.com' })).status, 403);

    const muted = await get('/mute', { Authorization: `Bearer ${token}` });
    assert.deepEqual([muted.status, muted.body], [200, '{"muted":true,"was_muted":false}']);
    await fake.waitFor((line) => line.ev === 'frame' && line.dir === 'in' && line.body?.cmd === 'SET_VOICE_SETTINGS');
    assert.deepEqual(fake.frames('SET_VOICE_SETTINGS').map((frame) => frame.body.args), [{ mute: true }]);
    const unmuted = await get(`/unmute?token=${token}`);
    assert.deepEqual([unmuted.status, unmuted.body], [200, '{"muted":false,"was_muted":false}']);
    await fake.waitFor(() => fake.frames('SET_VOICE_SETTINGS').length === 2);
    assert.deepEqual(fake.frames('SET_VOICE_SETTINGS').map((frame) => frame.body.args), [{ mute: true }, { mute: false }]);

    await fake.stop();
    const gone = await get('/mute', { Authorization: `Bearer ${token}` });
    assert.equal(gone.status, 500);
    assert.match(JSON.parse(gone.body).error, /^No Discord IPC pipe answered\. Is the Discord desktop client running\?/);

    const failing = await next('failing');
    assert.equal(failing.bad, true);
    assert.equal(failing.status, JSON.parse(gone.body).error);
    assert.deepEqual(failing.buttons, ['Open the developer portal', 'Save', 'Repair', 'Disconnect']);
    const shots = process.env.CORVANTA_E2E_ARTIFACTS || fresh.root;
    mkdirSync(shots, { recursive: true });
    assert.ok(screenshot(path.join(shots, 'discord-card.png')));
  } finally {
    await app.stop();
    await fake.stop();
  }
});

test('where nothing can be sealed the Discord card is not offered', async () => {
  const fresh = freshEnv();
  const local = path.join(fresh.root, 'local');
  mkdirSync(path.join(local, 'Corvanta', 'seal.key'), { recursive: true });
  fresh.env.LOCALAPPDATA = local;
  const { result } = await inPage(`async (report) => {
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    while (document.documentElement.dataset.ready !== 'true') await sleep(40);
    document.getElementById('pluginManagerBtn').click();
    while (!document.querySelector('#pluginManager [data-integration]')) await sleep(40);
    report({ storage: (await corvanta.discordStatus()).storage,
      cards: [...document.querySelectorAll('#pluginManager [data-integration]')].map((node) => node.dataset.integration) });
  }`, { reuse: fresh, timeoutMs: 60000 });
  assert.equal(result.thrown, undefined, result.thrown);
  assert.equal(result.storage, false);
  assert.ok(result.cards.length > 0);
  assert.equal(result.cards.includes('discord-mute'), false, result.cards.join(', '));
});
