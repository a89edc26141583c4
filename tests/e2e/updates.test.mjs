// Updates and problem reports in the tests' variant of the executable, each run from a copy in an
// install folder of its own: a signed loopback feed, the package installed at exit and the new copy
// started, the version button and What's new in the real window, and reports sent to a loopback
// support service.
import test, { after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  appendFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync,
} from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { freshEnv, Running, stepReader, tempDir } from './harness.mjs';
import { pagePatience, patience } from '../support/patience.mjs';

const variant = process.env.CORVANTA_TEST_BIN;
if (!variant) throw new Error('CORVANTA_TEST_BIN names the tests\' variant of the executable');
const fixtures = fileURLToPath(new URL('../fixtures/updates/', import.meta.url));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

async function until(check, what, ms = 20000) {
  const end = Date.now() + patience(ms);
  while (Date.now() < end) {
    const value = check();
    if (value) return value;
    await sleep(30);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// ---- the install folder and the feed

// The variant's folder copied whole: the executable, its library and the resources beside them.
function installCopy() {
  const root = tempDir('corvanta-install-');
  const folder = path.join(root, 'Corvanta');
  cpSync(path.dirname(variant), folder, { recursive: true, filter: (source) => !source.endsWith('resources.stamp') });
  return { root, folder, program: path.join(folder, 'corvanta'), previous: `${folder}.previous` };
}

// A zip of an install folder whose `corvanta` only notes that it ran.
function stubPackage(file, marker) {
  const stub = `#!/bin/sh\necho "started $*" >> '${marker}'\n`;
  const script = 'import sys, zipfile\n'
    + 'z = zipfile.ZipFile(sys.argv[1], "w")\n'
    + 'i = zipfile.ZipInfo("corvanta"); i.create_system = 3; i.external_attr = 0o100755 << 16; z.writestr(i, sys.argv[2])\n'
    + 'i = zipfile.ZipInfo("notes.txt"); i.create_system = 3; i.external_attr = 0o100644 << 16; z.writestr(i, "0.7.5")\n'
    + 'z.close()\n';
  execFileSync('python3', ['-c', script, file, stub]);
  return { stub, bytes: readFileSync(file) };
}

// minisign's signature over the compact text of `signed`, as the maker's release step makes it.
function signedManifest(signed) {
  const dir = tempDir('corvanta-sign-');
  const message = path.join(dir, 'signed.json');
  writeFileSync(message, JSON.stringify(signed));
  execFileSync('minisign', ['-S', '-l', '-s', path.join(fixtures, 'test-key.sec'), '-m', message, '-x', `${message}.minisig`],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  return JSON.stringify({ signature: readFileSync(`${message}.minisig`, 'utf8'), signed }, null, 2);
}

const servers = new Set();
after(() => { for (const server of servers) server.close(); });

// A loopback HTTP service; `handle(request, body, response)` answers, every request is kept.
async function loopback(handle) {
  const seen = [];
  const server = createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      seen.push({ method: request.method, url: request.url, headers: request.headers, body });
      handle(request, body, response);
    });
  });
  servers.add(server);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { base: `http://127.0.0.1:${server.address().port}`, seen, server };
}

// The feed offering 0.7.5 as a package of the stub.
async function updateFeed(root, marker) {
  const file = path.join(root, 'package.zip');
  const made = stubPackage(file, marker);
  let manifest = '';
  const feed = await loopback((request, body, response) => {
    if (request.url === '/v1/update/latest.json') {
      response.writeHead(200, { 'Content-Type': 'application/json' }).end(manifest);
    } else if (request.url === '/Corvanta-0.7.5.zip') {
      response.writeHead(200, { 'Content-Type': 'application/zip' }).end(made.bytes);
    } else {
      response.writeHead(404, { 'Content-Type': 'text/html' }).end('<html>not here</html>');
    }
  });
  const digest = sha256(made.bytes);
  manifest = signedManifest({ version: '0.7.5', url: `${feed.base}/Corvanta-0.7.5.zip`, sha256: digest, notes: 'Later' });
  return { ...feed, digest, stub: made.stub };
}

// ---- a dashboard with a page script that reports steps

const sessions = new Set();
after(async () => { await Promise.all([...sessions].map((app) => app.stop())); });

const PAGE_HELPERS = `
  ${pagePatience}
  const step = (name, value = {}) => console.log('E2E-STEP ' + name + ' ' + JSON.stringify(value));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const wait = async (check, what, ms = 30000) => {
    const end = Date.now() + patience(ms);
    while (Date.now() < end) { const value = await check(); if (value) return value; await sleep(40); }
    throw new Error('timed out waiting for ' + what);
  };
  const $ = (id) => document.getElementById(id);
  const tiles = () => [...document.querySelectorAll('.ws-grid.active > .tile')];`;

// `body` runs in the dashboard page once it is ready; `popout` in a popped-out window's page.
function dashboard(program, fresh, { body, popout = 'async () => {}', settings, env = {} }) {
  mkdirSync(fresh.appdata, { recursive: true, mode: 0o700 });
  if (settings) writeFileSync(path.join(fresh.appdata, 'corvanta-settings.json'), JSON.stringify(settings, null, 2));
  const script = path.join(mkdtempSync(path.join(fresh.root, 'page-')), 'page-test.js');
  writeFileSync(script, `(async () => {
    ${PAGE_HELPERS}
    const popped = location.pathname.endsWith('/popout.html');
    try {
      if (popped) { await (${popout})(); return; }
      await wait(() => document.documentElement.dataset.ready === 'true', 'the page');
      await (${body})();
    } catch (error) { step('failed', { error: String(error && error.message || error) }); }
  })();`);
  const child = spawn(program, [], { env: { ...fresh.env, ...env, CORVANTA_TEST_PAGE_SCRIPT: script }, stdio: ['ignore', 'pipe', 'pipe'] });
  const app = new Running(child);
  sessions.add(app);
  app.exited.then(() => sessions.delete(app));
  const { next, output } = stepReader(app);
  return { app, next, output };
}

// The page script's part that asks for a check and waits for the ready button.
const CHECK_TO_READY = `
    await window.corvanta.updateCheck();
    await wait(() => $('versionLabel').textContent === 'Update to v0.7.5 — restart', 'the ready button', 45000);`;

const readyUpdate = async () => {
  const install = installCopy();
  const marker = path.join(install.root, 'started.txt');
  const feed = await updateFeed(install.root, marker);
  const fresh = freshEnv({ CORVANTA_TEST_UPDATE_BASE: feed.base });
  const updates = path.join(fresh.appdata, 'updates');
  return { install, marker, feed, fresh, updates };
};

const installLog = (updates) => (existsSync(path.join(updates, 'install.log')) ? readFileSync(path.join(updates, 'install.log'), 'utf8') : '');

// ---- the update, installed

test('a ready update shows on the button, installs when the user restarts into it, and starts the new copy once', async () => {
  const { install, marker, feed, fresh, updates } = await readyUpdate();
  mkdirSync(updates, { recursive: true });
  writeFileSync(path.join(updates, 'Corvanta-Setup-0.7.3.zip'), 'an older package');
  const run = dashboard(install.program, fresh, { body: `async () => {
    ${CHECK_TO_READY}
    step('ready', { label: $('versionLabel').textContent, title: $('versionBtn').title });
    $('versionBtn').click();
    await wait(() => document.querySelector('.confirm-yes'), 'the question');
    step('asked', { text: document.querySelector('.confirm-text').textContent });
    document.querySelector('.confirm-yes').click();
  }` });
  const ready = await run.next('ready');
  assert.equal(ready.title, 'v0.7.5 is downloaded and installs when you close Corvanta.\nClick to restart into it now — this closes every open terminal.');
  // The page goes on to restart meanwhile, so the installer's log may already stand beside it.
  const packages = readdirSync(updates).filter((name) => name.endsWith('.zip'));
  assert.deepEqual(packages, ['Corvanta-Setup-0.7.5.zip'], 'the older package is gone');
  assert.equal(sha256(readFileSync(path.join(updates, 'Corvanta-Setup-0.7.5.zip'))), feed.digest);
  assert.equal((await run.next('asked')).text, 'Restart Corvanta to install v0.7.5?');

  assert.equal((await run.app.exited).code, 0);
  const closed = Date.now();
  await until(() => existsSync(marker), 'the new copy to start', 10000);
  assert.ok(Date.now() - closed < patience(10000));
  assert.equal(readFileSync(path.join(install.folder, 'corvanta'), 'utf8'), feed.stub);
  assert.equal(readFileSync(path.join(install.folder, 'notes.txt'), 'utf8'), '0.7.5');
  assert.ok(existsSync(path.join(install.previous, 'libcorvanta-dashboard.so')), 'the old copy is kept beside it');
  assert.equal(sha256(readFileSync(path.join(install.previous, 'corvanta'))), sha256(readFileSync(variant)));
  await until(() => installLog(updates).includes('starting the new copy'), 'the log line');
  assert.equal(readFileSync(marker, 'utf8'), 'started \n', 'started once, with no arguments');
});

test('a plain exit installs the ready update without starting it', async () => {
  const { install, marker, fresh, updates } = await readyUpdate();
  const run = dashboard(install.program, fresh, { body: `async () => { ${CHECK_TO_READY} step('ready'); }` });
  await run.next('ready');
  await run.app.stop();
  await until(() => /installed 0\.7\.5|nothing was replaced/.test(installLog(updates)), 'the installer', 15000);
  assert.match(installLog(updates), /installed 0\.7\.5/);
  assert.doesNotMatch(installLog(updates), /starting the new copy/);
  assert.equal(readFileSync(path.join(install.folder, 'notes.txt'), 'utf8'), '0.7.5');
  assert.equal(existsSync(marker), false);
});

test('a staged package changed after its check replaces nothing', async () => {
  const { install, marker, fresh, updates } = await readyUpdate();
  const run = dashboard(install.program, fresh, { body: `async () => { ${CHECK_TO_READY} step('ready'); }` });
  await run.next('ready');
  appendFileSync(path.join(updates, 'Corvanta-Setup-0.7.5.zip'), 'x');
  await run.app.stop();
  assert.match(run.output(), /the update installer would not start: the staged update no longer matches its signed digest/);
  assert.equal(installLog(updates), '', 'the installer never started');
  assert.equal(existsSync(install.previous), false);
  assert.equal(existsSync(path.join(install.folder, 'notes.txt')), false);
  assert.equal(sha256(readFileSync(install.program)), sha256(readFileSync(variant)));
  assert.equal(existsSync(marker), false);
});

test('a copy in a folder it cannot change says so and stages nothing', async () => {
  const { install, fresh, updates } = await readyUpdate();
  // The superuser writes any folder whatever its mode; an immutable one it cannot change either.
  const root = process.getuid() === 0;
  if (root) execFileSync('chattr', ['+i', install.folder]); else execFileSync('chmod', ['a-w', install.folder, install.root]);
  try {
    const run = dashboard(install.program, fresh, { body: `async () => {
      await window.corvanta.updateCheck();
      await wait(() => $('versionLabel').textContent === 'v0.7.4 · update check failed', 'the failed check', 45000);
      step('failed-check', { title: $('versionBtn').title });
    }` });
    const { title } = await run.next('failed-check');
    assert.equal(title, `this copy of Corvanta is in ${install.folder}, which it cannot change, so it cannot update itself`
      + '\n\nClick to try again. Corvanta retries on its own every few hours.');
    await run.app.stop();
    assert.deepEqual(existsSync(updates) ? readdirSync(updates) : [], []);
  } finally {
    if (root) execFileSync('chattr', ['-i', install.folder]); else execFileSync('chmod', ['u+w', install.folder, install.root]);
  }
});

// ---- the version button and What's new in the real window

test('the restart question counts 3, 1 and 0 open terminals, and cancelling changes nothing', async () => {
  const { install, fresh } = await readyUpdate();
  const project = tempDir('corvanta-project-');
  const run = dashboard(install.program, fresh, {
    settings: {
      shell: 'bash', seenNotes: '0.7.4',
      workspaces: [{ id: 'ws1', name: 'W', terminals: [{ path: project }, { path: project }, { path: project }] }],
      activeWorkspace: 'ws1',
    },
    body: `async () => {
      await wait(() => tiles().length === 3 && tiles().every((tile) => tile.dataset.session), 'the restored terminals');
      ${CHECK_TO_READY}
      const ask = async () => {
        $('versionBtn').click();
        await wait(() => document.querySelector('.confirm-no'), 'the question');
        const text = document.querySelector('.confirm-text').textContent;
        document.querySelector('.confirm-no').click();
        await wait(() => !document.querySelector('.confirm-no'), 'the question to close');
        return text;
      };
      const texts = [await ask()];
      for (const left of [1, 0]) {
        while (tiles().length > left) {
          const count = tiles().length;
          tiles()[0].querySelector('.close-btn').click();
          await wait(() => tiles().length < count, 'the tile to close');
        }
        texts.push(await ask());
      }
      step('asked', { texts, label: $('versionLabel').textContent });
    }`,
  });
  const { texts, label } = await run.next('asked');
  assert.deepEqual(texts, [
    'Restart Corvanta to install v0.7.5?\n\nThis closes 3 open terminals.',
    'Restart Corvanta to install v0.7.5?\n\nThis closes 1 open terminal.',
    'Restart Corvanta to install v0.7.5?',
  ]);
  assert.equal(label, 'Update to v0.7.5 — restart', 'cancelling leaves the update ready');
  assert.equal(run.app.child.exitCode, null, 'and the dashboard running');
  await run.app.stop();
});

// Read once the page is ready: the panel opens, when it does, before start-up ends.
const NEWS_PAGE = `async () => {
  const groups = [...$('whatsNewList').children];
  step('news', {
    open: !$('whatsNew').hidden,
    dot: !document.querySelector('#versionBtn .version-dot').hidden,
    note: $('whatsNewNote').textContent,
    heads: groups.map((group) => group.querySelector('.whats-new-head').textContent),
    current: groups.findIndex((group) => group.classList.contains('is-current')),
    code: [...$('whatsNewList').querySelectorAll('code')].map((node) => node.textContent),
    text: $('whatsNewList').textContent,
    tiles: tiles().length,
  });
}`;

const settingsFile = (fresh) => JSON.parse(readFileSync(path.join(fresh.appdata, 'corvanta-settings.json'), 'utf8'));

test('What\'s new opens by itself once per version, only when there is news and no terminal is open', async () => {
  const fresh = freshEnv();
  // The exit saves what the host holds: the page's patch must have reached it before the stop.
  const first = dashboard(variant, fresh, { settings: { seenNotes: '0.7.3' }, body: `async () => {
    await wait(async () => (await window.corvanta.getSettings()).seenNotes === '0.7.4', 'the seen version at the host');
    await (${NEWS_PAGE})();
  }` });
  const opened = await first.next('news');
  assert.equal(opened.open, true);
  assert.equal(opened.dot, false, 'opening marks the news seen');
  assert.equal(opened.note, 'you are running v0.7.4');
  assert.deepEqual(opened.heads, ['v0.7.52027-01-10', 'v0.7.42026-12-17running', 'v0.7.32026-11-30']);
  assert.equal(opened.current, 1);
  assert.deepEqual(opened.code, ['corvanta --help']);
  assert.match(opened.text, /for every switch/, 'emphasis loses its asterisks');
  assert.doesNotMatch(opened.text, /\*/);
  await first.app.stop();
  assert.equal(settingsFile(fresh).seenNotes, '0.7.4');

  const again = dashboard(variant, fresh, { body: NEWS_PAGE });
  const seen = await again.next('news');
  assert.deepEqual([seen.open, seen.dot], [false, false], 'the same version does not open it twice');
  await again.app.stop();

  const project = tempDir('corvanta-project-');
  const busy = freshEnv();
  const withTerminal = dashboard(variant, busy, {
    settings: { shell: 'bash', seenNotes: '0.7.3', workspaces: [{ id: 'ws1', name: 'W', terminals: [{ path: project }] }], activeWorkspace: 'ws1' },
    body: `async () => {
      await wait(() => tiles().length === 1 && tiles()[0].dataset.session, 'the restored terminal');
      await (${NEWS_PAGE})();
      $('versionBtn').click();
      const clicked = { open: !$('whatsNew').hidden, dot: !document.querySelector('#versionBtn .version-dot').hidden };
      await wait(async () => (await window.corvanta.getSettings()).seenNotes === '0.7.4', 'the seen version at the host');
      step('clicked', clicked);
    }`,
  });
  const waiting = await withTerminal.next('news');
  assert.deepEqual([waiting.open, waiting.dot, waiting.tiles], [false, true, 1], 'with a terminal open the dot waits');
  assert.deepEqual(await withTerminal.next('clicked'), { open: true, dot: false });
  await withTerminal.app.stop();
  assert.equal(settingsFile(busy).seenNotes, '0.7.4');
});

// ---- Report a problem in the real window

test('a report is kept before it is sent, in the ticket\'s order, logs only when asked, nine characters never', async () => {
  const fresh = freshEnv();
  const support = path.join(fresh.appdata, 'support');
  const keptWhenSent = [];
  const service = await loopback((request, body, response) => {
    keptWhenSent.push(existsSync(support) ? readdirSync(support).filter((name) => /^report-\d+\.json$/.test(name)).length : 0);
    response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ reference: `T-${keptWhenSent.length}` }));
  });
  const run = dashboard(variant, fresh, {
    env: { CORVANTA_TEST_SUPPORT_BASE: service.base },
    settings: { seenNotes: '0.7.4' },
    body: `async () => {
      const form = await import(new URL('dashboard/support-form.js', location.href).href);
      const send = async (fields, logs) => {
        await form.openSupport();
        await wait(() => document.activeElement === $('supportSubject'), 'the focused summary');
        for (const [id, value] of Object.entries(fields)) $(id).value = value;
        if (logs) {
          $('supportLogs').click();
          await wait(() => /exactly this|nothing to attach/.test($('supportLogsNote').textContent), 'the log text');
        }
        $('supportSend').click();
        await wait(() => $('supportSend').textContent === 'Send report' && !$('supportSend').disabled || !$('supportDone').hidden, 'the answer');
        return { note: $('supportNote').textContent, done: !$('supportDone').hidden, reference: $('supportReference').textContent };
      };
      const short = await send({ supportSubject: 'Short', supportBody: '123456789', supportEmail: 'me@example.com' }, false);
      const plain = await send({ supportSubject: 'No logs', supportBody: 'the grid froze after a resize', supportEmail: 'me@example.com' }, false);
      const logged = await send({ supportSubject: 'With logs', supportBody: 'the grid froze after a resize', supportEmail: 'me@example.com' }, true);
      step('sent', { short, plain, logged, shown: $('supportLogText').textContent, chips: $('supportChips').textContent });
    }`,
  });
  const sent = await run.next('sent');
  await run.app.stop();
  assert.deepEqual(sent.short, { note: 'Say a little more about what happened', done: false, reference: '' });
  assert.deepEqual([sent.plain.done, sent.plain.reference, sent.logged.reference], [true, 'T-1', 'T-2']);
  assert.match(sent.chips, /^Corvanta 0\.7\.4linux /);
  assert.equal(service.seen.length, 2, 'nine characters never reach the service');
  assert.deepEqual(keptWhenSent, [1, 2], 'each report is on disk before it is sent');
  for (const [at, seen] of service.seen.entries()) {
    assert.equal(seen.method, 'POST');
    assert.equal(seen.url, '/v1/support/tickets');
    assert.equal(seen.headers['user-agent'], 'Corvanta/0.7.4');
    assert.equal(seen.headers['content-type'], 'application/json');
    const ticket = JSON.parse(seen.body);
    assert.deepEqual(Object.keys(ticket), at === 0
      ? ['kind', 'subject', 'body', 'os', 'email', 'appVersion', 'platform']
      : ['kind', 'subject', 'body', 'os', 'email', 'logs', 'appVersion', 'platform']);
    assert.equal(ticket.platform, 'linux');
    // The host reads the log again as it sends: lines logged since it was shown may follow.
    if (at === 1 && sent.shown !== 'Nothing has been logged this session.') assert.ok(ticket.logs.startsWith(sent.shown.slice(0, 200)));
  }
  const kept = readdirSync(support).map((name) => JSON.parse(readFileSync(path.join(support, name), 'utf8')));
  assert.deepEqual(kept.map((ticket) => ticket.subject).sort(), ['No logs', 'With logs']);
  assert.doesNotMatch(run.output(), /the grid froze|me@example\.com/, 'neither the body nor the address is logged');
});

test('a service that does not answer gives its sentence after 6 seconds, and a popout is not the dashboard', async () => {
  const fresh = freshEnv();
  const held = [];
  const service = await loopback((request, body, response) => { held.push(response); });
  after(() => { for (const response of held) response.destroy(); });
  const project = tempDir('corvanta-project-');
  const run = dashboard(variant, fresh, {
    env: { CORVANTA_TEST_SUPPORT_BASE: service.base },
    settings: { shell: 'bash', seenNotes: '0.7.4', workspaces: [{ id: 'ws1', name: 'W', terminals: [{ path: project }] }], activeWorkspace: 'ws1' },
    body: `async () => {
      const started = Date.now();
      const answer = await window.corvanta.supportSubmit({ kind: 'bug', subject: 'Slow', body: 'the service never answers', email: 'me@example.com' });
      step('answered', { answer, ms: Date.now() - started });
      await wait(() => tiles().length === 1 && tiles()[0].dataset.session, 'the restored terminal');
      tiles()[0].querySelector('.tile-btn[title^="Pop out"]').click();
    }`,
    popout: `async () => {
      const settle = (call) => call.then((value) => ({ value }), (error) => ({ error: String(error && error.message || error) }));
      const c = window.corvanta;
      step('popout', {
        label: c.popoutToken,
        context: await settle(c.supportContext()),
        logs: await settle(c.supportLogs()),
        submit: await settle(c.supportSubmit({ kind: 'bug', body: 'from the wrong window', email: 'me@example.com' })),
      });
    }`,
  });
  const { answer, ms } = await run.next('answered');
  const support = path.join(fresh.appdata, 'support');
  const kept = readdirSync(support).map((name) => path.join(support, name));
  assert.deepEqual(answer, { ok: false, message: 'The support service did not answer in time. Try again in a moment.', kept: kept[0] });
  assert.equal(kept.length, 1);
  assert.ok(ms >= 5500 && ms <= 6000 + patience(500), `answered after ${ms} ms`);
  const popout = await run.next('popout');
  assert.equal(popout.label, 'popout-1');
  for (const call of ['context', 'logs', 'submit']) assert.deepEqual(popout[call], { error: 'that is not the dashboard' }, call);
  await run.app.stop();
});
