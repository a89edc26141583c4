// The Marketplace in the real window: a folder typed into the add field is read and reviewed, its
// install makes the card run and the widget appear, and removing it brings the shipped copy back.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { freshEnv, inPage, screenshot } from './harness.mjs';

function plugin(folder, text, { padTo = 0, version = '1.0.0' } = {}) {
  mkdirSync(folder, { recursive: true });
  const manifest = JSON.stringify({
    id: 'clock', name: 'Clock', version, main: 'init.luau', apiVersion: 1, slot: 'topbar',
    permissions: { net: ['time.example'] },
  });
  let code = `corvanta.render({ kind = "label", id = "shown", text = "${text}" })\n`;
  const short = padTo - manifest.length - code.length;
  if (short > 0) code += `-- ${'x'.repeat(Math.max(0, short - 4))}\n`;
  writeFileSync(path.join(folder, 'plugin.json'), manifest);
  writeFileSync(path.join(folder, 'init.luau'), code);
}

// The folder's files in an archive, under `top` when it is given (as the site's zipballs hold them).
function zipOf(folder, file, top = '') {
  execFileSync('python3', ['-c', `import sys, zipfile, os
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as archive:
    for name in sorted(os.listdir(sys.argv[1])):
        archive.write(os.path.join(sys.argv[1], name), (sys.argv[3] + '/' if sys.argv[3] else '') + name)`, folder, file, top]);
}

// The site's API on loopback: the zipball answers with a redirect to the archive, as the real one does.
function repositoryServer(zip) {
  const server = createServer((request, response) => {
    if (request.url === '/repos/acme/tools/zipball/main') {
      response.writeHead(302, { location: '/codeload/acme/tools/main.zip' });
      response.end();
    } else if (request.url === '/codeload/acme/tools/main.zip') {
      response.writeHead(200, { 'content-type': 'application/zip' });
      response.end(zip);
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// What both page scripts read the Marketplace with.
const PAGE_HELPERS = `
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const wait = async (check, what, ms = 30000) => {
    const end = Date.now() + patience(ms);
    while (Date.now() < end) { const value = check(); if (value) return value; await sleep(40); }
    throw new Error('timed out waiting for ' + what);
  };
  const $ = (selector, root = document) => root.querySelector(selector);
  const texts = (selector, root = document) => [...root.querySelectorAll(selector)].map((node) => node.textContent);
  const note = () => $('#pluginManager .pm-note').textContent;
`;

const PAGE = `async (report) => {
  ${PAGE_HELPERS}
  const card = (id) => $('#pluginManager .pm-plugin[data-plugin="' + id + '"]');
  const widget = (id) => { const slot = $('#pluginBar .pw-slot[data-plugin="' + id + '"]'); return slot ? slot.textContent : ''; };
  const button = (root, label) => [...root.querySelectorAll('button')].find((node) => node.textContent === label);
  await wait(() => document.documentElement.dataset.ready === 'true', 'the page');
  await wait(() => widget('clock') === 'bundled clock', 'the shipped widget');

  $('#pluginManagerBtn').click();
  const field = await wait(() => $('#pluginManager .pm-source'), 'the add field');
  // Typed as a user types: into the focused field, which each redraw hands back.
  field.focus();
  field.value = SOURCE;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  const sheet = await wait(() => $('#pluginManager .pm-review'), 'the review sheet');
  const review = { grants: texts('li', sheet), size: $('.pm-size', sheet).textContent, warn: $('.pm-warn', sheet).textContent,
    buttons: texts('button', sheet) };

  button(sheet, 'Install').click();
  await wait(() => note().startsWith('Installed'), 'the install');
  const installedNote = note();
  await wait(() => card('clock') && $('.pm-status', card('clock')).textContent === 'running', 'the card running');
  await wait(() => widget('clock') === 'installed clock', 'the installed widget');
  const installed = { status: $('.pm-status', card('clock')).textContent, buttons: texts('button', card('clock')),
    widget: widget('clock'), sheetGone: !$('#pluginManager .pm-review'), field: $('#pluginManager .pm-source').value };

  button(card('clock'), 'Remove').click();
  await wait(() => note().startsWith('Removed'), 'the removal');
  const removedNote = note();
  await wait(() => widget('clock') === 'bundled clock', 'the shipped widget again');
  const after = { buttons: texts('button', card('clock')), widget: widget('clock') };

  // The picker answers with the archive; what it holds is reviewed like a folder.
  button($('#pluginManager .pm-add'), 'Zip…').click();
  const zipSheet = await wait(() => $('#pluginManager .pm-review'), "the archive's review sheet");
  const zipped = { size: $('.pm-size', zipSheet).textContent, buttons: texts('button', zipSheet) };
  button(zipSheet, 'Install').click();
  await wait(() => note().startsWith('Installed'), "the archive's install");
  zipped.note = note();
  await wait(() => widget('clock') === 'zipped clock', "the archive's widget");

  // A repository typed by name is fetched from the served API, reviewed, then fetched again to install.
  const again = await wait(() => $('#pluginManager .pm-source'), 'the add field again');
  again.focus();
  again.value = 'acme/tools@main';
  again.dispatchEvent(new Event('input', { bubbles: true }));
  again.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  const repoSheet = await wait(() => $('#pluginManager .pm-review'), "the repository's review sheet");
  const fetched = { size: $('.pm-size', repoSheet).textContent, buttons: texts('button', repoSheet) };
  button(repoSheet, 'Install').click();
  await wait(() => note().startsWith('Installed tools'), "the repository's install");
  fetched.note = note();
  await wait(() => widget('tools-clock') === 'from the repository', "the repository's widget");
  // Drawn on screen before the test takes its picture.
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  report({ review, installedNote, installed, removedNote, after, zipped, fetched, open: !$('#pluginManager').hidden });
}`;

test('a typed folder is reviewed, installed and removed again; an archive from the picker and a served repository install the same way', async () => {
  const fresh = freshEnv();
  const resources = path.join(fresh.root, 'resources');
  plugin(path.join(resources, 'plugins', 'clock'), 'bundled clock');
  const source = path.join(fresh.root, 'work', 'clock');
  plugin(source, 'installed clock', { padTo: 1100 });
  const archive = path.join(fresh.root, 'work', 'clock-2.zip');
  plugin(path.join(fresh.root, 'work', 'zipped'), 'zipped clock', { version: '2.0.0' });
  zipOf(path.join(fresh.root, 'work', 'zipped'), archive);
  const answers = path.join(fresh.root, 'picks');
  writeFileSync(answers, `${archive}\n`);
  fresh.env.CORVANTA_RESOURCES = resources;
  fresh.env.CORVANTA_TEST_FOLDER_PICK = answers;
  const repo = path.join(fresh.root, 'work', 'repo');
  mkdirSync(repo, { recursive: true });
  writeFileSync(path.join(repo, 'plugin.json'), JSON.stringify({
    id: 'tools-clock', name: 'Tools clock', version: '1.0.0', main: 'init.luau', apiVersion: 1, slot: 'topbar',
  }));
  writeFileSync(path.join(repo, 'init.luau'), 'corvanta.render({ kind = "label", id = "shown", text = "from the repository" })\n');
  const repoBytes = readdirSync(repo).reduce((sum, name) => sum + readFileSync(path.join(repo, name)).length, 0);
  const zipball = path.join(fresh.root, 'work', 'zipball.zip');
  zipOf(repo, zipball, 'acme-tools-1a2b');
  const server = await repositoryServer(readFileSync(zipball));
  fresh.env.CORVANTA_REPOSITORY_API = `http://127.0.0.1:${server.address().port}`;

  const { result, app } = await inPage(PAGE.replace('SOURCE', JSON.stringify(source)), { reuse: fresh, keep: true, timeoutMs: 90000 });
  try {
    assert.equal(result.thrown, undefined, `${result.thrown}\n${app.stderr.slice(-4000)}`);
    assert.deepEqual(result.review, {
      grants: ['Can reach time.example over the network.'],
      size: `2 files, 1 KB — from ${source}`,
      warn: 'Takes over from the clock that ships inside Corvanta. Removing it later brings the built-in one back.',
      buttons: ['Install', 'Link', 'Cancel'],
    });
    assert.equal(result.installedNote, 'Installed clock v1.0.0');
    assert.deepEqual(result.installed, {
      status: 'running', buttons: ['Remove'], widget: 'installed clock', sheetGone: true, field: '',
    });
    assert.equal(result.removedNote, 'Removed — back to the bundled version');
    assert.deepEqual(result.after, { buttons: [], widget: 'bundled clock' });
    assert.equal(result.zipped.size.endsWith(` — from ${archive}`), true, result.zipped.size);
    assert.deepEqual(result.zipped.buttons, ['Install', 'Cancel'], 'an archive cannot be linked');
    assert.equal(result.zipped.note, 'Installed clock v2.0.0');
    assert.deepEqual(result.fetched, {
      size: `2 files, ${repoBytes} bytes — from acme/tools@main`, buttons: ['Install', 'Cancel'], note: 'Installed tools-clock v1.0.0',
    });
    assert.deepEqual(readFileSync(`${answers}.asked`, 'utf8').split('\n')[0].split('\t').slice(0, 1), ['Add a plugin']);
    assert.equal(readFileSync(path.join(fresh.appdata, 'plugins', 'clock', 'init.luau'), 'utf8'),
      readFileSync(path.join(fresh.root, 'work', 'zipped', 'init.luau'), 'utf8'));
    assert.equal(result.open, true);
    const shots = process.env.CORVANTA_E2E_ARTIFACTS || fresh.root;
    mkdirSync(shots, { recursive: true });
    assert.ok(screenshot(path.join(shots, 'marketplace.png')));
  } finally {
    await app.stop();
    server.close();
  }
});

test('New… writes a plugin into the picked folder, links and runs it, and Unlink leaves the folder as it was', async () => {
  const fresh = freshEnv();
  const folder = path.join(fresh.root, 'work', 'my-clock');
  mkdirSync(folder, { recursive: true });
  const answers = path.join(fresh.root, 'picks');
  writeFileSync(answers, `${folder}\n`);
  fresh.env.CORVANTA_TEST_FOLDER_PICK = answers;

  const { result } = await inPage(`async (report) => {
    ${PAGE_HELPERS}
    const card = () => $('#pluginManager .pm-plugin[data-plugin="my-clock"]');
    const slot = () => $('#pluginBar .pw-slot[data-plugin="my-clock"]');
    const button = (root, label) => [...root.querySelectorAll('button')].find((node) => node.textContent === label);
    await wait(() => document.documentElement.dataset.ready === 'true', 'the page');
    $('#pluginManagerBtn').click();
    await wait(() => $('#pluginManager .pm-add'), 'the add section');
    button($('#pluginManager .pm-add'), 'New…').click();
    await wait(() => note().startsWith('Made'), 'the new plugin');
    const made = note();
    await wait(() => card() && $('.pm-status', card()).textContent === 'running', 'the card running');
    const shown = { name: $('.pm-card-name', card()).textContent, buttons: texts('button', card()) };
    await wait(() => slot() && slot().textContent.includes('0 clicks'), 'the widget');
    button(slot(), 'click me').click();
    await wait(() => slot().textContent.includes('1 click') && !slot().textContent.includes('1 clicks'), 'the click counted');
    const widget = slot().textContent;
    button(card(), 'Unlink').click();
    await wait(() => note().startsWith('Unlinked'), 'the unlink');
    const unlinked = note();
    await wait(() => !card(), 'the card gone');
    report({ made, shown, widget, unlinked, slotGone: !slot() });
  }`, { reuse: fresh, timeoutMs: 90000 });
  assert.equal(result.thrown, undefined, result.thrown);
  assert.equal(result.made, `Made my-clock and linked it — open ${folder} and save to reload`);
  assert.deepEqual(result.shown, { name: 'My clock', buttons: ['Unlink'] });
  assert.equal(result.widget, '1 clickclick me');
  assert.equal(result.unlinked, 'Unlinked — nothing in that folder was touched');
  assert.equal(result.slotGone, true);
  assert.deepEqual(readdirSync(folder).sort(), ['init.luau', 'plugin.json'], 'both files stay where they were written');
  assert.equal(JSON.parse(readFileSync(path.join(fresh.appdata, 'corvanta-settings.json'), 'utf8')).pluginLinks.length, 0);
});
