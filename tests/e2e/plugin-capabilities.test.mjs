// A plugin's capabilities in the real dashboard: a value and a sealed secret kept across a
// restart, and a fetch to a host its manifest names, served by a loopback server of the test.
import test from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { cpSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { freshEnv, inPage } from './harness.mjs';

const fixtures = path.resolve(import.meta.dirname, '../fixtures/plugins/capabilities');

// The page's side: waits for the keeper's widget, runs one action and reports the text it leaves.
const session = (action) => `async (report) => {
  const api = window.corvanta;
  const texts = [];
  api.onPluginEvent((event) => {
    if (event.pluginId === 'keeper' && event.type === 'patch') texts.push(event.patches.text);
  });
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  let view;
  for (let i = 0; i < patience(300) && !(view && view.tree); i++) {
    view = (await api.pluginList()).views.keeper;
    if (!(view && view.tree)) await sleep(50);
  }
  const drawn = view && view.tree && view.tree.text;
  const action = ${JSON.stringify(action)};
  if (action) await api.pluginAction('keeper', action);
  for (let i = 0; i < patience(100) && action && texts.length === 0; i++) await sleep(50);
  report({ drawn, text: texts[0] });
}`;

test('a plugin keeps a value and a secret across a restart and fetches from its own host', async () => {
  let posted = '';
  const server = http.createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => {
      posted = `${request.method} ${body}`;
      response.setHeader('content-type', 'text/plain');
      response.end('pong');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/ping`;

  const fresh = freshEnv();
  cpSync(path.join(fixtures, 'keeper'), path.join(fresh.appdata, 'plugins', 'keeper'), { recursive: true });

  const first = await inPage(session({ id: 'keep', value: 'milk' }), { reuse: fresh, timeoutMs: 60000 });
  assert.deepEqual(first.result, { drawn: 'nil / nil', text: 'kept true true' });
  const sealed = readFileSync(path.join(fresh.appdata, 'plugins', 'plugin-secrets.dat'));
  assert.equal(sealed.includes('s3cret'), false, 'the secret is sealed on disk');

  const second = await inPage(session({ id: 'fetch', value: url }), { reuse: fresh, timeoutMs: 60000 });
  assert.deepEqual(second.result, { drawn: 'milk / s3cret-milk', text: 'fetched 200 pong' });
  assert.equal(posted, 'POST ping');

  const refused = await inPage(session({ id: 'fetch', value: 'http://localhost:9/' }), { reuse: fresh, timeoutMs: 60000 });
  assert.equal(refused.result.text, "fetch: localhost is not in this plugin's manifest");
  server.close();
});
