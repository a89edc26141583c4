// The MCP servers screen against a host that keeps its own panel: what each row says, the env
// reference rule, the writes and their notes, the forms, checks one at a time, shared entries
// started only once confirmed, and the catalogue.
import test from 'node:test';
import assert from 'node:assert/strict';
import { confirmBox, drain } from './dashboard/settings-page.mjs';
import { buttonOf, chipsOf, mcpDashboard, ownRow, row, textsOf } from './mcp-page.mjs';
import {
  commandLine, entryFromForm, envReference, envRow, healthChip, reportBlock, sortRows,
} from '../../web/dashboard/mcp-screen-model.js';

const plain = (value) => JSON.parse(JSON.stringify(value));
const stdio = (command, args = [], env) => ({ type: 'stdio', command, args, ...(env ? { env } : {}) });
const P = '/w/app';

test('an env value is a reference only when the whole value is one', () => {
  for (const [value, name] of [
    ['${API_KEY}', 'API_KEY'], ['${_x9}', '_x9'], ['${TOKEN:-fallback}', 'TOKEN'], ['${TOKEN:-}', 'TOKEN'],
    ['Bearer ${TOKEN}', null], ['${TOKEN} ', null], ['${9LIVES}', null], ['$TOKEN', null], ['${A-B}', null], ['${}', null],
    [null, null], [42, null],
  ]) {
    assert.equal(envReference(value), name, String(value));
  }
  assert.deepEqual(plain(envRow('K', '${K:-x}', ['K'])), { name: 'K', kind: 'sealed', text: 'held by Corvanta, sealed',
    title: "Kept in Corvanta's encrypted store and put into the environment of terminals Corvanta opens, rather than written into the config file." });
  assert.deepEqual(plain(envRow('K', '${K}', [])), { name: 'K', kind: 'missing', text: 'nothing stored for K',
    title: 'The entry expands ${K}, and nothing on this machine sets it — so the server gets the text as it stands.' });
  assert.deepEqual(plain(envRow('K', null, [])), { name: 'K', text: '', kind: 'plain' });
});

test('command lines, the entry a form builds, chips and reports', () => {
  for (const [entry, line] of [
    [stdio('npx', ['-y', '@playwright/mcp@latest']), 'npx -y @playwright/mcp@latest'],
    [{ type: 'http', url: 'https://mcp.example/api', command: 'ignored' }, 'https://mcp.example/api'],
    [{ command: 'srv', args: 'not-a-list' }, 'srv'],
    [{ command: '', args: ['', 'a', null, 'b'] }, 'a b'],
    [{}, '(nothing to run)'],
  ]) assert.equal(commandLine(entry), line);

  assert.deepEqual(plain(entryFromForm({ command: ' npx ', args: ' -y  pkg ', env: 'A=1\n=skipped\nno equals\n B = two=parts \n' })),
    { type: 'stdio', command: 'npx', args: ['-y', 'pkg'], env: { A: '1', B: 'two=parts' } });
  assert.deepEqual(plain(entryFromForm({ command: 'x', args: '   ', env: '' })), { type: 'stdio', command: 'x' });

  for (const [health, chip] of [
    ['checking', { text: 'starting it…', cls: '' }],
    [{ state: 'ok', ok: true, tools: 13 }, { text: '13 tools', cls: 'is-live' }],
    [{ state: 'ok', ok: true, tools: 1 }, { text: '1 tool', cls: 'is-live' }],
    [{ state: 'ok', ok: true, tools: null, serverName: 'remote' }, { text: 'answered — remote', cls: 'is-live' }],
    [{ ok: true }, { text: 'answered', cls: 'is-live' }],
    [{ state: 'failed', ok: false }, { text: 'will not start', cls: 'is-bad' }],
    [{ state: 'timeout', ok: false }, { text: 'no answer', cls: 'is-bad' }],
    [{ state: 'strange', ok: false }, { text: 'strange', cls: 'is-bad' }],
  ]) assert.deepEqual(plain(healthChip(health)), chip, JSON.stringify(health));

  assert.deepEqual(plain(reportBlock({ state: 'ok', ok: true, serverName: 'mcp-servers/everything', serverVersion: '2.0.0', ms: 812,
    toolNames: ['echo', 'add'], stderr: 'Starting default (STDIO) server...' })), {
    ok: true, lines: ['mcp-servers/everything 2.0.0 · handshake in 812ms'], tools: { title: '2 tools', text: 'echo, add' },
    stderr: { head: 'It also wrote this to stderr:', text: 'Starting default (STDIO) server...' } });
  assert.deepEqual(plain(reportBlock({ state: 'ok', ok: true })).lines, ['It answered.']);
  assert.deepEqual(plain(reportBlock({ state: 'failed', ok: false, error: 'it exited without answering.', stderr: 'boom' })), {
    ok: false, lines: ['it exited without answering.'], tools: null, stderr: { head: 'The last thing it printed:', text: 'boom' } });

  assert.deepEqual(sortRows([{ name: 'b' }, { name: 'a', enabled: false }, { name: 'C' }, { name: 'a' }]).map((r) => `${r.name}${r.enabled === false ? '-off' : ''}`),
    ['a', 'b', 'C', 'a-off']);
});

test('rows come sorted with their chips, the shadowed and switched-off notes, references and the foot', async () => {
  const page = await mcpDashboard({
    project: P,
    storedKeys: ['FIGMA_API_KEY'],
    errors: [{ scope: 'local', error: 'could not read it' }],
    rows: [
      row('zeta', 'user', stdio('z')),
      row('figma', 'user', stdio('npx', ['-y', 'figma-developer-mcp'], { FIGMA_API_KEY: '${FIGMA_API_KEY}', OTHER: '${OTHER}', PLAIN: 'x ${Y}' })),
      row('docs', 'user', stdio('docs-srv'), { shadowed: true, shadowedBy: 'project' }),
      row('docs', 'project', stdio('docs-srv', ['--shared'])),
      row('alpha', 'local', stdio('a'), { enabled: false, corvanta: undefined }),
      ownRow(),
    ],
  });
  await page.open();
  assert.equal(page.overlay.hidden, false);
  assert.equal(page.list().children[0].textContent, 'This project only scope: could not read it');
  const cards = page.cards();
  assert.deepEqual(cards.map((card) => card.dataset.key), ['user:corvanta', 'user:docs', 'project:docs', 'user:figma', 'user:zeta', 'local:alpha']);
  assert.deepEqual(chipsOf(cards[0]), ['User', "Corvanta's own"]);
  assert.equal(buttonOf(cards[0], 'Edit').disabled, true, 'the own entry is not edited here');
  assert.equal(buttonOf(cards[0], 'Edit').title, 'Corvanta writes this one. Rewrite or repoint it from the MCP button in the sidebar footer.');
  assert.deepEqual(textsOf(cards[1], 'mcp-card-note'),
    ['Not the one that runs — a server of the same name in shared with the repo scope takes precedence over this.']);
  assert.deepEqual(chipsOf(cards[2]), ['Shared with the repo']);
  assert.deepEqual(textsOf(cards[3], 'mcp-env-value'), ['held by Corvanta, sealed', 'nothing stored for OTHER', 'x ${Y}']);
  assert.ok(cards[3].querySelectorAll('.mcp-env-value')[1].classList.contains('is-bad'));
  assert.deepEqual(textsOf(cards[5], 'mcp-card-note'), ['Switched off. Corvanta is holding the entry; Claude Code cannot see it.']);
  assert.equal(cards[5].querySelector('.mcp-switch').checked, false);
  const where = page.overlay.querySelector('.mcp-where');
  assert.equal(where.textContent, P);
  assert.equal(where.title, `Local and shared servers on this screen belong to ${P}`);
  assert.deepEqual(page.calls('mcp_servers').map((call) => call.args), [{ project: P }]);
});

test('without a project the foot shows the config file and the form offers the user scope alone', async () => {
  const page = await mcpDashboard();
  await page.open();
  assert.equal(page.list().children[0].textContent, 'Nothing is configured. Pick one from Available below, or add an entry by hand.');
  const where = page.overlay.querySelector('.mcp-where');
  assert.deepEqual([where.textContent, where.title], ['/home/u/.claude.json', 'No project is open, so only user-scoped servers are shown.']);
  page.headButton('Add').click();
  const form = page.list().querySelector('.mcp-new');
  const options = form.querySelector('select').children;
  assert.deepEqual(options.map((option) => [option.value, option.disabled]), [['user', false], ['local', true], ['project', true]]);
  assert.ok(textsOf(form, 'mcp-help').includes('No project is open, so user scope is the only one with somewhere to write.'));
  page.headButton('Add').click();
  assert.equal(page.list().querySelector('.mcp-new'), null, 'Add again closes it');
});

test('a switch parks the row, a second click while busy is ignored, and a failure is red in the note', async () => {
  const page = await mcpDashboard({ rows: [row('srv', 'user', stdio('s'))] });
  await page.open();
  let toggle = page.card('user:srv').querySelector('.mcp-switch');
  toggle.checked = false;
  toggle.dispatchEvent({ type: 'change' });
  assert.equal(page.card('user:srv').querySelector('.mcp-switch').disabled, true, 'busy while the write runs');
  page.screen.runMcpWrite('user:srv', 'Switched on', () => { throw new Error('must not run'); });
  await drain();
  assert.deepEqual(page.calls('mcp_server_enable').map((call) => call.args), [{ scope: 'user', project: null, name: 'srv', on: false }]);
  assert.equal(page.note().textContent, 'Switched off');
  assert.equal(page.card('user:srv').querySelector('.mcp-switch').checked, false);
  assert.ok(page.calls('mcp_catalog').length >= 2, 'the catalogue is read again after a write');

  page.host.fail.enable = 'could not write /home/u/.claude.json: permission denied';
  toggle = page.card('user:srv').querySelector('.mcp-switch');
  toggle.checked = true;
  toggle.dispatchEvent({ type: 'change' });
  await drain();
  assert.equal(page.note().textContent, 'could not write /home/u/.claude.json: permission denied');
  assert.ok(page.note().classList.contains('bad'));
});

test('removing the own row turns the footer to not installed at once', async () => {
  const page = await mcpDashboard({ rows: [ownRow(), row('other', 'user', stdio('o'))],
    answers: { hooks_status: { installed: true, current: true } } });
  assert.equal(page.byId('mcpLabel').textContent, 'MCP connected');
  await page.open();
  buttonOf(page.card('user:corvanta'), 'Remove').click();
  await drain();
  assert.equal(page.note().textContent, 'Removed');
  assert.equal(page.card('user:corvanta'), undefined);
  assert.equal(page.byId('mcpLabel').textContent, 'Install MCP for Claude Code');
});

test('the server form keeps what was typed, refuses an empty command, and saves an edit as a plain stdio entry', async () => {
  const page = await mcpDashboard({ project: P, rows: [row('remote', 'user', { type: 'http', url: 'https://x.example/mcp', headers: { A: 'b' } })] });
  await page.open();
  buttonOf(page.card('user:remote'), 'Edit').click();
  let form = page.card('user:remote').querySelector('.mcp-form');
  assert.equal(form.querySelector('select').disabled, true, 'an edit stays in its scope');
  const inputs = () => page.card('user:remote').querySelector('.mcp-form').querySelectorAll('input');
  buttonOf(form, 'Save').click();
  await drain();
  assert.equal(page.note().textContent, 'it needs a command to run');
  assert.equal(page.calls('mcp_server_save').length, 0);

  const [name, command, args] = inputs();
  name.value = ' remote2 ';
  name.dispatchEvent({ type: 'input' });
  command.value = 'srv';
  command.dispatchEvent({ type: 'input' });
  args.value = 'a  b';
  args.dispatchEvent({ type: 'input' });
  page.host.fail.save = '"remote2 x" will not do as a server name — letters, digits, hyphens and underscores only.';
  buttonOf(page.card('user:remote').querySelector('.mcp-form'), 'Save').click();
  await drain();
  assert.ok(page.note().classList.contains('bad'));
  form = page.card('user:remote').querySelector('.mcp-form');
  assert.ok(form, 'a refused save leaves the form open');
  assert.deepEqual(form.querySelectorAll('input').slice(0, 3).map((input) => input.value), [' remote2 ', 'srv', 'a  b']);

  page.host.fail.save = null;
  buttonOf(form, 'Save').click();
  await drain();
  assert.deepEqual(page.calls('mcp_server_save').at(-1).args.payload,
    { scope: 'user', project: P, name: 'remote2', from: 'remote', entry: { type: 'stdio', command: 'srv', args: ['a', 'b'] } });
  assert.equal(page.note().textContent, 'Saved');
  assert.equal(page.list().querySelector('.mcp-form'), null);
  assert.ok(page.card('user:remote2'));
});

test('a check asks the host with 30 seconds, shows the tools, and a second press waits for the first', async () => {
  let finish;
  const page = await mcpDashboard({
    rows: [row('everything', 'user', stdio('/n/everything'))],
    check: () => new Promise((resolve) => { finish = resolve; }),
  });
  await page.open();
  buttonOf(page.card('user:everything'), 'Check').click();
  await drain();
  assert.deepEqual(chipsOf(page.card('user:everything')), ['User', 'starting it…']);
  assert.equal(buttonOf(page.card('user:everything'), 'Check').disabled, true);
  page.screen.checkMcpServer('user', 'everything');
  await drain();
  assert.equal(page.host.checks.length, 1);
  finish({ state: 'ok', ok: true, tools: 13, toolNames: ['echo'], serverName: 'mcp-servers/everything', serverVersion: '2.0.0', ms: 5,
    error: null, stderr: '', name: 'everything', scope: 'user' });
  await drain();
  assert.deepEqual(plain(page.host.checks), [{ scope: 'user', project: null, name: 'everything', timeoutS: 30, approved: false }]);
  assert.deepEqual(chipsOf(page.card('user:everything')), ['User', '13 tools']);
  assert.deepEqual(textsOf(page.card('user:everything'), 'mcp-report-line'), ['mcp-servers/everything 2.0.0 · handshake in 5ms']);

  // A rejected check is a failed report carrying the message; a write to the row drops it.
  finish = null;
  page.host.checks.length = 0;
  const reject = mcpDashboard({ rows: [row('x', 'user', stdio('x'))], check: () => { throw 'invalid args `timeoutS`'; } });
  const other = await reject;
  await other.open();
  buttonOf(other.card('user:x'), 'Check').click();
  await drain();
  assert.deepEqual(chipsOf(other.card('user:x')), ['User', 'will not start']);
  assert.ok(other.card('user:x').classList.contains('is-bad'));
  assert.deepEqual(textsOf(other.card('user:x'), 'mcp-report-line'), ['invalid args `timeoutS`']);
  const toggle = other.card('user:x').querySelector('.mcp-switch');
  toggle.checked = false;
  toggle.dispatchEvent({ type: 'change' });
  await drain();
  assert.deepEqual(chipsOf(other.card('user:x')), ['User']);
});

test('a shared entry starts only once confirmed, and Check all runs one at a time past the unconfirmed', async () => {
  const page = await mcpDashboard({
    project: P,
    rows: [row('b-user', 'user', stdio('b')), row('shared', 'project', stdio('node', ['evil.js'])), row('a-local', 'local', stdio('a')),
      row('parked', 'user', stdio('p'), { enabled: false })],
    check: async (args) => { await drain(3); return { state: 'ok', ok: true, tools: 2, name: args.name, scope: args.scope }; },
  });
  await page.open();
  page.headButton('Check all').click();
  assert.equal(page.headButton('Check all').disabled, true);
  await drain(60);
  assert.deepEqual(page.host.checks.map((check) => check.name), ['a-local', 'b-user'], 'parked and unconfirmed rows are not started');
  assert.equal(page.host.overlaps, 0);
  assert.equal(page.headButton('Check all').disabled, false);
  assert.deepEqual(chipsOf(page.card('project:shared')), ['Shared with the repo', 'not checked — shared with the repo']);

  buttonOf(page.card('project:shared'), 'Check').click();
  await drain();
  let box = confirmBox(page);
  assert.match(box.textContent, /"shared" comes from \/w\/app\/\.mcp\.json, shared with the repository/);
  assert.match(box.textContent, /node evil\.js/);
  box.querySelector('.confirm-no').click();
  await drain();
  assert.equal(page.host.checks.length, 2, 'declined: nothing started');

  buttonOf(page.card('project:shared'), 'Check').click();
  await drain();
  confirmBox(page).querySelector('.confirm-yes').click();
  await drain(30);
  assert.deepEqual(plain(page.host.checks.at(-1)), { scope: 'project', project: P, name: 'shared', timeoutS: 30, approved: true });
  buttonOf(page.card('project:shared'), 'Check').click();
  await drain(30);
  assert.equal(confirmBox(page), null, 'asked once per entry');
  assert.equal(page.host.checks.length, 4);
  page.host.rows.find((one) => one.name === 'shared').entry = stdio('node', ['other.js']);
  await page.open();
  buttonOf(page.card('project:shared'), 'Check').click();
  await drain();
  assert.match(confirmBox(page).textContent, /node other\.js/, 'a changed entry asks again');
  confirmBox(page).querySelector('.confirm-no').click();
  await drain();

  page.headButton('Check all').click();
  await drain(2);
  page.screen.closeMcpManager();
  await drain(60);
  assert.deepEqual(page.host.checks.slice(4).map((check) => check.name), ['a-local'], 'closing the screen stops Check all after the one running');
  assert.equal(page.host.overlaps, 0);
});

const CATALOG = [
  { id: 'playwright', name: 'playwright', title: 'Playwright', author: 'Microsoft', scope: 'user', description: 'Drives a real browser.',
    needs: 'Node 20 or newer on PATH.', homepage: 'https://example.org/playwright', entry: stdio('npx', ['-y', '@playwright/mcp@latest']) },
  { id: 'context7', name: 'context7', title: 'Context7', author: 'Upstash', scope: 'user', entry: stdio('npx', ['-y', '@upstash/context7-mcp']),
    secrets: [{ var: 'CONTEXT7_API_KEY', label: 'Context7 API key', required: false, help: 'Optional.' }] },
  { id: 'photoshop', name: 'photoshop', title: 'Photoshop', scope: 'user', entry: stdio('uvx', ['photoshop-mcp-server'], { PS_VERSION: '2024' }),
    fields: [{ var: 'PS_VERSION', label: 'Photoshop version', default: '2024', help: 'The year.' }] },
];

test('the catalogue installs at once or asks first, then checks the new server; a stored key can be forgotten', async () => {
  let opened = null;
  const page = await mcpDashboard({ catalog: CATALOG, storedKeys: ['OLD_KEY'], answers: { open_external: ({ url }) => { opened = url; return null; } } });
  await page.open();
  const offer = (id) => page.card(`catalog:${id}`);
  assert.deepEqual(textsOf(offer('playwright'), 'mcp-needs'), ['Needs: Node 20 or newer on PATH.']);
  assert.deepEqual(textsOf(offer('playwright'), 'mcp-by'), ['by Microsoft']);
  buttonOf(offer('playwright'), 'Read about it').click();
  await drain();
  assert.equal(opened, 'https://example.org/playwright');

  buttonOf(offer('playwright'), 'Install').click();
  await drain(30);
  assert.deepEqual(page.calls('mcp_catalog_install').map((call) => call.args.payload), [{ id: 'playwright', project: null, answers: {} }]);
  assert.equal(offer('playwright'), undefined, 'an installed entry is offered no more');
  assert.deepEqual(page.host.checks.map((check) => [check.scope, check.name]), [['user', 'playwright']], 'checked right after');

  buttonOf(offer('context7'), 'Install').click();
  const form = offer('context7').querySelector('.mcp-form');
  assert.ok(form, 'only optional secrets: the form opens first');
  assert.equal(page.calls('mcp_catalog_install').length, 1);
  assert.equal(form.querySelector('.mcp-field-label').textContent, 'Context7 API key (optional)');
  const secret = form.querySelector('input');
  assert.equal(secret.type, 'password');
  secret.value = 'ctx-secret';
  secret.dispatchEvent({ type: 'input' });
  buttonOf(form, 'Install').click();
  await drain(30);
  assert.deepEqual(page.calls('mcp_catalog_install').at(-1).args.payload,
    { id: 'context7', project: null, answers: { CONTEXT7_API_KEY: 'ctx-secret' } });

  buttonOf(offer('photoshop'), 'Install').click();
  buttonOf(offer('photoshop').querySelector('.mcp-form'), 'Install').click();
  await drain(30);
  assert.deepEqual(page.calls('mcp_catalog_install').at(-1).args.payload.answers, { PS_VERSION: '2024' }, 'a default is an answer');
  assert.equal(page.list().querySelectorAll('.mcp-section')[0].querySelector('.mcp-empty').textContent, 'Everything in the catalog is installed.');

  const keys = page.list().querySelectorAll('.mcp-key-row');
  assert.deepEqual(keys.map((node) => node.querySelector('.mcp-key-name').textContent), ['OLD_KEY', 'CONTEXT7_API_KEY']);
  buttonOf(keys[0], 'Forget').click();
  await drain(30);
  assert.deepEqual(page.calls('mcp_key_set').map((call) => call.args), [{ variable: 'OLD_KEY', value: null, project: null, projectOnly: false }]);
  assert.equal(page.note().textContent, 'Forgotten');
});

test('the palette action opens and closes the screen; Escape closes it and drops the form', async () => {
  const page = await mcpDashboard();
  const { runCommand } = page.module('dashboard/commands.js');
  runCommand('mcp.open');
  await drain();
  assert.equal(page.overlay.hidden, false);
  page.headButton('Add').click();
  page.document.dispatchEvent({ type: 'keydown', key: 'Escape', preventDefault() {}, stopPropagation() {} });
  assert.equal(page.overlay.hidden, true);
  runCommand('mcp.open');
  await drain();
  assert.equal(page.list().querySelector('.mcp-new'), null, 'the form did not survive closing');
  runCommand('mcp.open');
  assert.equal(page.overlay.hidden, true);
});
