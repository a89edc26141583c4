// Adding plugins by hand in the real dashboard, driven from the page: a new plugin written into an
// empty folder runs, counts and reloads on every save; a repository served on loopback is reviewed
// and installed, and refused once it has changed; a folder shadows a shipped plugin until removed.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { freshEnv, stepSession, supervisors } from './harness.mjs';
import { patience } from '../support/patience.mjs';

// Page helpers: every plugin event kept, with the time it came.
const prelude = `
  const api = window.corvanta;
  const events = [];
  api.onPluginEvent((event) => events.push({ ...event, at: Date.now() }));
  const labelOf = (tree) => tree && tree.children && tree.children[0] && tree.children[0].text;
  const renderWith = (id, text) => (event) => event.type === 'render' && event.pluginId === id && labelOf(event.tree) === text;
`;

// The page waits for the plugin runtime, which the dashboard makes once its window is open.
const runtimeUp = 'await wait(async () => (await api.pluginList()).userDir, "the plugin runtime");';


async function until(check, what, ms = 20000) {
  const end = Date.now() + patience(ms);
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

test('a new plugin runs, counts its clicks and reloads on every save', async () => {
  const fresh = freshEnv();
  const folder = path.join(fresh.root, 'work', 'my-clock');
  mkdirSync(folder, { recursive: true });
  const misnamed = path.join(fresh.root, 'work', 'My Clock');
  mkdirSync(misnamed, { recursive: true });
  const hasCode = path.join(fresh.root, 'work', 'has-code');
  mkdirSync(hasCode, { recursive: true });
  writeFileSync(path.join(hasCode, 'init.luau'), '-- mine\n');
  writeFileSync(path.join(fresh.root, 'work', 'x.zip'), 'PK');

  const { app, next } = stepSession(`async () => {
    const made = await api.pluginNew(${JSON.stringify(folder)});
    const shown = await wait(() => events.find(renderWith('my-clock', '0 clicks')), 'the first render');
    const bumped = await api.pluginAction('my-clock', { id: 'bump', value: null });
    const patched = await wait(() => events.find((event) => event.type === 'patch' && event.pluginId === 'my-clock'),
                               'the patch');
    const refusals = [];
    for (const source of [${JSON.stringify(folder)}, ${JSON.stringify(misnamed)}, ${JSON.stringify(hasCode)},
                          ${JSON.stringify(path.join(fresh.root, 'nowhere'))}]) {
      const answer = await api.pluginNew(source);
      refusals.push([answer.ok, answer.error]);
    }
    step('made', { made: [made.ok, made.id, made.path], shown: Boolean(shown), bumped: bumped.ok,
                   patch: patched.patches, refusals, links: await api.pluginLinks() });

    const edited = await wait(() => events.find(renderWith('my-clock', '1 edit')), 'the edited render', 20000);
    step('edited', { at: edited.at });

    // Five files at once; the page counts the starts until they have been quiet for a second.
    const startsBefore = events.filter((event) => event.type === 'supervisor' && event.alive).length;
    step('ready-for-five', {});
    await wait(() => events.some(renderWith('my-clock', '5 saves')), 'the render after five saves', 10000);
    let last = Date.now();
    let seen = events.length;
    await wait(() => {
      if (events.length !== seen) { seen = events.length; last = Date.now(); }
      return Date.now() - last > 1000;
    }, 'a quiet second', 15000);
    const starts = events.filter((event) => event.type === 'supervisor' && event.alive).length - startsBefore;
    step('five', { starts });
  }`, { prelude, first: runtimeUp, reuse: fresh, settings: {} });

  try {
    const made = await next('made');
    assert.deepEqual(made.made, [true, 'my-clock', folder]);
    assert.equal(made.shown, true);
    assert.equal(made.bumped, true);
    assert.deepEqual(made.patch, { id: 'count', text: '1 click' });
    assert.deepEqual(made.refusals, [
      [false, 'there is already a plugin in that folder — add it instead'],
      [false, '"My Clock" is not a plugin id — use lower-case letters, digits and hyphens, and name the folder what the plugin should be called'],
      [false, 'there is already an init.luau in that folder'],
      [false, 'that folder is not there'],
    ]);
    assert.deepEqual(readdirSync(misnamed), []);
    assert.deepEqual(readdirSync(hasCode), ['init.luau']);
    assert.equal(readFileSync(path.join(hasCode, 'init.luau'), 'utf8'), '-- mine\n');
    assert.deepEqual(made.links, { ok: true, links: [{ path: folder, there: true, id: 'my-clock' }] });

    const manifest = readFileSync(path.join(folder, 'plugin.json'));
    const expected = '{\r\n  "id": "my-clock",\r\n  "name": "My clock",\r\n  "version": "0.1.0",\r\n' +
      '  "description": "A new plugin.",\r\n  "main": "init.luau",\r\n  "apiVersion": 1,\r\n  "slot": "topbar",\r\n' +
      '  "category": "general",\r\n  "permissions": {},\r\n  "settings": []\r\n}\r\n';
    assert.equal(createHash('sha256').update(manifest).digest('hex'), createHash('sha256').update(expected).digest('hex'));
    const code = readFileSync(path.join(folder, 'init.luau'), 'utf8');
    assert.match(code, /^--!nocheck\r\n-- My clock — a new Corvanta plugin\.\r\n/);

    const before = await until(() => supervisors(fresh.appdata)[0], 'the supervisor');
    const saved = Date.now();
    writeFileSync(path.join(folder, 'init.luau'), code.replace('"0 clicks"', '"1 edit"'));
    const edited = await next('edited');
    assert.ok(edited.at - saved <= patience(1500), `the edit showed after ${edited.at - saved} ms`);
    const after = await until(() => supervisors(fresh.appdata).find((pid) => pid !== before), 'the new supervisor');
    assert.ok(after);

    await next('ready-for-five');
    for (let i = 1; i <= 4; i++) writeFileSync(path.join(folder, `part${i}.luau`), `return ${i}\n`);
    writeFileSync(path.join(folder, 'init.luau'), code.replace('"0 clicks"', '"5 saves"'));
    const five = await next('five', 30000);
    assert.ok(five.starts >= 1 && five.starts <= 2, `five saves gave ${five.starts} restarts`);
  } finally {
    await app.stop();
  }

  // The next run watches the linked folder from its start, before any link is made in it.
  const rerun = stepSession(`async () => {
    await wait(async () => {
      const view = (await api.pluginList()).views['my-clock'];
      return view && labelOf(view.tree) === '5 saves';
    }, 'the linked plugin after the start');
    step('up', {});
    await wait(() => events.find(renderWith('my-clock', 'next run')), 'the render after a save');
    step('reloaded', {});
    const twice = await api.pluginLink(${JSON.stringify(folder + '/')});
    const zip = await api.pluginLink(${JSON.stringify(path.join(fresh.root, 'work', 'x.zip'))});
    const between = await api.pluginLinks();
    const unlinked = await api.pluginUnlink(${JSON.stringify(folder)});
    step('unlinked', { twice: [twice.ok, twice.id, twice.path], zip: [zip.ok, zip.error], between: between.links.length,
                       unlinked: [unlinked.ok, unlinked.plugins.some((item) => item.id === 'my-clock')],
                       links: await api.pluginLinks() });
  }`, { prelude, reuse: fresh });
  try {
    await rerun.next('up');
    const code = readFileSync(path.join(folder, 'init.luau'), 'utf8');
    writeFileSync(path.join(folder, 'init.luau'), code.replace('"5 saves"', '"next run"'));
    await rerun.next('reloaded', 20000);
    const unlinked = await rerun.next('unlinked');
    assert.deepEqual(unlinked.twice, [true, 'my-clock', folder]);
    assert.deepEqual(unlinked.zip, [false, 'only a folder can be linked — a .zip or a repository has to be added']);
    assert.equal(unlinked.between, 1);
    assert.deepEqual(unlinked.unlinked, [true, false]);
    assert.deepEqual(unlinked.links, { ok: true, links: [] });
    assert.equal(readFileSync(path.join(folder, 'init.luau'), 'utf8').includes('"next run"'), true,
                 'nothing in the unlinked folder was touched');
  } finally {
    await rerun.app.stop();
  }
});

// The served repository: its zipball is made from `folder` by Python's zipfile under one top folder.
function zipball(folder, top) {
  return execFileSync('/usr/bin/python3', ['-c', `
import io, os, sys, zipfile
folder, top = sys.argv[1], sys.argv[2]
out = io.BytesIO()
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as archive:
    for root, dirs, files in os.walk(folder):
        for name in sorted(files):
            full = os.path.join(root, name)
            archive.write(full, top + '/' + os.path.relpath(full, folder))
sys.stdout.buffer.write(out.getvalue())
`, folder, top]);
}

function repositoryServer(served) {
  const server = createServer((request, response) => {
    if (request.url === '/repos/acme/tools/zipball/main') {
      response.writeHead(302, { location: '/codeload/acme/tools/main.zip' });
      response.end();
    } else if (request.url === '/codeload/acme/tools/main.zip') {
      response.writeHead(200, { 'content-type': 'application/zip' });
      response.end(served.zip);
    } else if (request.url === '/repos/acme/limited/zipball') {
      response.writeHead(403, { 'content-type': 'application/json' });
      response.end('{"message":"API rate limit exceeded"}');
    } else if (request.url === '/repos/acme/huge/zipball') {
      response.writeHead(200, { 'content-length': String(33554433) });
      response.write('PK');
      request.socket.setTimeout(patience(5000), () => request.socket.destroy());
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function pluginFolder(folder, id, version, text) {
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, 'plugin.json'), JSON.stringify({
    id, name: id, version, main: 'init.luau', apiVersion: 1, slot: 'topbar',
  }, null, 2));
  writeFileSync(path.join(folder, 'init.luau'), `corvanta.render({ kind = "label", text = "${text}" })\n`);
}

test('a served repository and a folder are reviewed, installed as reviewed, and removed', async () => {
  const fresh = freshEnv();
  const repo = path.join(fresh.root, 'repo');
  pluginFolder(repo, 'tools-clock', '1.0.0', 'from the repository');
  const served = { zip: zipball(repo, 'acme-tools-1a2b') };
  const server = await repositoryServer(served);
  fresh.env.CORVANTA_REPOSITORY_API = `http://127.0.0.1:${server.address().port}`;

  const resources = path.join(fresh.root, 'resources');
  pluginFolder(path.join(resources, 'plugins', 'shipped'), 'shipped', '1.0.0', 'shipped copy');
  mkdirSync(path.join(resources, 'plugin-runtime'), { recursive: true });
  writeFileSync(path.join(resources, 'plugin-runtime', 'corvanta.d.luau'), '--!strict\n');
  fresh.env.CORVANTA_RESOURCES = resources;
  const local = path.join(fresh.root, 'local', 'shipped');
  pluginFolder(local, 'shipped', '2.0.0', 'local copy');

  const { app, next } = stepSession(`async () => {
    const review = await api.pluginInspect('acme/tools@main');
    const added = await api.pluginAdd('acme/tools@main', review.plugin.id, review.plugin.digest);
    const drawn = await wait(() => events.find((event) => event.type === 'render' && event.pluginId === 'tools-clock'),
                             'the installed widget');
    step('installed', { review, added: [added.ok, added.id, added.version, added.replaced],
                        running: added.plugins.find((item) => item.id === 'tools-clock'), drawn: drawn.tree.text });

    // The test changes a file of the repository, then bumps its version; each is awaited here.
    const served = async (check) => { const answer = await api.pluginInspect('acme/tools@main'); return answer.ok && check(answer.plugin); };
    await wait(() => served((now) => now.digest !== review.plugin.digest), 'the changed repository');
    const refused = await api.pluginAdd('acme/tools@main', review.plugin.id, review.plugin.digest);
    step('refused', { refused: [refused.ok, refused.error] });
    await wait(() => served((now) => now.version === '1.1.0'), 'the new version');
    const again = await api.pluginInspect('acme/tools@main');
    const replaced = await api.pluginAdd('acme/tools@main', again.plugin.id, again.plugin.digest);
    const failures = [];
    for (const source of ['acme/limited', 'acme/missing', 'acme/huge', 'https://github.com/acme/tools/issues/3']) {
      const answer = await api.pluginInspect(source);
      failures.push([answer.ok, answer.error]);
    }
    step('changed', { replaced: [replaced.ok, replaced.replaced, replaced.version], failures });

    const folder = await api.pluginInspect(${JSON.stringify(local)});
    const fromFolder = await api.pluginAdd(${JSON.stringify(local)}, folder.plugin.id, folder.plugin.digest);
    const removed = await api.pluginUninstall('shipped');
    const removedAgain = await api.pluginUninstall('tools-clock');
    const badId = await api.pluginUninstall('../shipped');
    step('removed', {
      folder: [folder.plugin.shadowsBundled, folder.plugin.replacesInstalled, folder.plugin.linkable, folder.plugin.from,
               folder.plugin.files],
      fromFolder: [fromFolder.ok, fromFolder.replaced],
      removed: [removed.ok, removed.id, removed.revertedToBuiltin,
                removed.plugins.find((item) => item.id === 'shipped').origin],
      removedAgain: [removedAgain.ok, removedAgain.revertedToBuiltin,
                     removedAgain.plugins.some((item) => item.id === 'tools-clock')],
      badId: [badId.ok, badId.error],
    });
  }`, { prelude, first: runtimeUp, reuse: fresh, settings: {} });

  try {
    const installed = await next('installed');
    const { plugin } = installed.review;
    assert.equal(installed.review.ok, true);
    assert.deepEqual([plugin.id, plugin.name, plugin.version, plugin.files, plugin.from, plugin.linkable,
                      plugin.replacesInstalled, plugin.shadowsBundled],
                     ['tools-clock', 'tools-clock', '1.0.0', 2, 'acme/tools@main', false, false, false]);
    assert.match(plugin.digest, /^[0-9a-f]{64}$/);
    assert.deepEqual(installed.added, [true, 'tools-clock', '1.0.0', false]);
    assert.equal(installed.running.origin, 'installed');
    assert.equal(installed.drawn, 'from the repository');
    const installedMain = path.join(fresh.appdata, 'plugins', 'tools-clock', 'init.luau');
    const reviewedBytes = readFileSync(installedMain);

    // Another file than plugin.json changes between the review and the install.
    writeFileSync(path.join(repo, 'init.luau'), 'corvanta.render({ kind = "label", text = "changed" })\n');
    served.zip = zipball(repo, 'acme-tools-1a2b');
    const refused = await next('refused');
    assert.deepEqual(refused.refused, [false, 'tools-clock has changed since you read it — look again before installing']);
    assert.deepEqual(readFileSync(installedMain), reviewedBytes, 'the installed copy is left byte for byte');

    pluginFolder(repo, 'tools-clock', '1.1.0', 'changed');
    served.zip = zipball(repo, 'acme-tools-1a2b');
    const changed = await next('changed');
    assert.deepEqual(changed.replaced, [true, true, '1.1.0']);
    assert.deepEqual(changed.failures, [
      [false, 'GitHub is refusing the download — anonymous requests are rate limited to 60 an hour, so this usually clears on its own'],
      [false, 'acme/missing is private, or is not there'],
      [false, 'acme/huge is larger than a plugin repository should be'],
      [false, 'that URL has /issues/ in it, and only /tree/ and /blob/ links name a folder'],
    ]);
    assert.equal(readFileSync(installedMain, 'utf8'), 'corvanta.render({ kind = "label", text = "changed" })\n');
    // (The plugin store's own temporary files may come and go beside them.)
    assert.deepEqual(readdirSync(path.join(fresh.appdata, 'plugins')).filter((name) => name.startsWith('.tools-clock.')),
                     [], 'neither the staging folder nor the old copy is left');

    const removed = await next('removed');
    assert.deepEqual(removed.folder, [true, false, true, local, 2]);
    assert.deepEqual(removed.fromFolder, [true, false]);
    assert.deepEqual(removed.removed, [true, 'shipped', true, 'bundled']);
    assert.deepEqual(removed.removedAgain, [true, false, false]);
    assert.deepEqual(removed.badId, [false, 'that is not a plugin id']);
  } finally {
    await app.stop();
    server.close();
  }
});
