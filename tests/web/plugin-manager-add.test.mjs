// Adding, removing and linking plugins from the Marketplace against a recording host: a source is
// read before anything is written, the review sheet shows what was read, the install sends back
// what was reviewed, and refusals leave the sheet up with their reason.
import test from 'node:test';
import assert from 'node:assert/strict';
import { buttonNamed, buttonsOf, drain, find, findAll, managerPage, record, texts } from './plugin-manager-page.mjs';

const listOf = (plugins) => ({ plugins, views: {}, alive: true, hostError: null, userDir: '/data/plugins' });

const preview = (extra = {}) => ({
  id: 'clock', name: 'Clock', version: '1.2.0', author: null, description: 'Tells the time.',
  manifest: { id: 'clock', name: 'Clock', author: 'Ann', permissions: { net: ['time.example'] } },
  files: 2, bytes: 1100, replacesInstalled: false, shadowsBundled: false, digest: 'ab'.repeat(32), from: '/src/clock',
  linkable: true, ...extra,
});

// Answers held back until the test lets them go, so that the busy states can be looked at.
const held = () => {
  const waiting = [];
  const answer = () => new Promise((resolve) => waiting.push(resolve));
  const release = async (value) => {
    waiting.shift()(value);
    await drain();
  };
  return { answer, release, waiting };
};

test('a typed source is read, reviewed and installed; a refusal keeps the sheet, success clears it', async () => {
  const inspect = held();
  const add = held();
  const page = await managerPage({
    list: listOf([]), answers: { plugins_inspect: inspect.answer, plugins_add: add.answer },
  });
  await page.open();
  const field = () => find(page.body(), '.pm-source');
  const hint = () => find(page.body(), '.pm-add-note');
  assert.equal(field().placeholder, 'A folder, a .zip, or a GitHub repository');
  assert.match(hint().textContent, /^A folder or a \.zip on this machine, or owner\/repo/);

  await page.type(field(), '  /src/clock  ');
  assert.deepEqual(page.calls('plugins_inspect'), [{ source: '/src/clock' }]);
  assert.equal(field().disabled, true);
  assert.equal(hint().textContent, 'Reading it…');
  page.clock.advance(500);
  assert.equal(hint().textContent, 'Still fetching it…');
  await page.type(field(), '/other');
  assert.equal(page.calls('plugins_inspect').length, 1, 'one read at a time');
  await inspect.release({ ok: true, plugin: preview() });

  const sheet = () => find(page.body(), '.pm-review');
  assert.deepEqual(texts(find(sheet(), '.pm-card-head'), 'span'), ['Clock', 'v1.2.0', 'by Ann']);
  assert.deepEqual(texts(sheet(), 'li'), ['Can reach time.example over the network.']);
  assert.equal(find(sheet(), '.pm-size').textContent, '2 files, 1 KB — from /src/clock');
  assert.deepEqual(buttonsOf(sheet()), ['Install', 'Link', 'Cancel']);
  assert.equal(find(page.body(), '.pm-source'), null, 'the sheet replaces the field');

  await page.click(buttonNamed(sheet(), 'Install'));
  assert.equal(page.note().textContent, 'Installing…');
  assert.equal(buttonNamed(sheet(), 'Install').disabled, true);
  assert.deepEqual(page.calls('plugins_add'), [{ source: '/src/clock', id: 'clock', digest: 'ab'.repeat(32) }]);
  await add.release({ ok: false, error: 'clock has changed since you read it — look again before installing' });
  assert.ok(sheet(), 'a refusal leaves the sheet up');
  assert.equal(page.note().textContent, 'clock has changed since you read it — look again before installing');
  assert.equal(page.note().classList.contains('bad'), true);

  await page.click(buttonNamed(sheet(), 'Install'));
  await add.release({ ok: true, plugins: [record('clock')], id: 'clock', version: '1.2.0', replaced: false });
  assert.equal(page.note().textContent, 'Installed clock v1.2.0');
  assert.equal(sheet(), null);
  assert.equal(field().value, '');
  assert.deepEqual(page.cards().map((card) => card.dataset.plugin), ['clock'], 'the answer\'s list is drawn');
});

test('the review sheet: sizes, the replace and take-over lines, and Cancel keeps the source', async () => {
  const answers = [];
  const page = await managerPage({ list: listOf([]), answers: { plugins_inspect: () => answers.shift() } });
  await page.open();
  const sheet = () => find(page.body(), '.pm-review');
  const cases = [
    [{ files: 1, bytes: 900, from: null }, '1 file, 900 bytes — from acme/x', null],
    [{ files: 3, bytes: 2560, linkable: false, replacesInstalled: true },
      '3 files, 3 KB — from /src/clock', 'Replaces the clock already in your plugins folder. What is there now is gone, not kept.'],
    [{ bytes: 1023, shadowsBundled: true },
      '2 files, 1023 bytes — from /src/clock', 'Takes over from the clock that ships inside Corvanta. Removing it later brings the built-in one back.'],
  ];
  for (const [extra, size, warning] of cases) {
    answers.push({ ok: true, plugin: preview(extra) });
    await page.type(find(page.body(), '.pm-source'), 'acme/x');
    assert.equal(find(sheet(), '.pm-size').textContent, size);
    assert.equal(find(sheet(), '.pm-warn')?.textContent ?? null, warning);
    await page.click(buttonNamed(sheet(), 'Cancel'));
    assert.equal(find(page.body(), '.pm-source').value, 'acme/x', 'Cancel keeps the source text');
  }
  answers.push({ ok: true, plugin: preview({ replacesInstalled: true, linkable: false }) });
  await page.type(find(page.body(), '.pm-source'), 'acme/x');
  assert.deepEqual(buttonsOf(sheet()), ['Replace', 'Cancel']);
  await page.click(buttonNamed(sheet(), 'Cancel'));

  answers.push({ ok: false, error: 'acme/x has no plugin.json in it' });
  await page.type(find(page.body(), '.pm-source'), 'acme/x');
  assert.equal(find(page.body(), '.pm-add-note').textContent, 'acme/x has no plugin.json in it');
  answers.push({ ok: false });
  await page.type(find(page.body(), '.pm-source'), 'acme/x');
  assert.equal(find(page.body(), '.pm-add-note').textContent, 'that could not be read as a plugin');
});

test('picking, linking, removing, and a new plugin written into a folder', async () => {
  const picks = [];
  const page = await managerPage({
    list: listOf([record('mine'), record('gone-home', { origin: 'linked', installed: false, dir: '/src/gone-home' })]),
    answers: {
      plugins_pick: () => picks.shift(),
      plugins_inspect: ({ source }) => ({ ok: true, plugin: preview({ from: source }) }),
      plugins_link: ({ source }) => ({ ok: true, plugins: [record('clock', { origin: 'linked' })], id: 'clock', path: source }),
      plugins_uninstall: ({ id }) => ({ ok: true, plugins: [record(id, { origin: 'bundled', installed: false })], id, revertedToBuiltin: true }),
      plugins_unlink: () => ({ ok: true, plugins: [] }),
      plugins_new: ({ source }) => (source.endsWith('My Clock')
        ? { ok: false, error: '"My Clock" is not a plugin id — use lower-case letters, digits and hyphens, and name the folder what the plugin should be called' }
        : { ok: true, plugins: [record('my-clock', { origin: 'linked' })], id: 'my-clock', path: source }),
    },
  });
  await page.open();

  picks.push(null);
  await page.click(buttonNamed(page.body(), 'Zip…'));
  assert.deepEqual(page.calls('plugins_pick'), [{ kind: 'zip' }]);
  assert.equal(page.calls('plugins_inspect').length, 0, 'a cancelled dialog reads nothing');
  picks.push('/src/clock');
  await page.click(buttonNamed(page.body(), 'Folder…'));
  assert.deepEqual(page.calls('plugins_inspect'), [{ source: '/src/clock' }]);
  const link = buttonNamed(find(page.body(), '.pm-review'), 'Link');
  assert.equal(link.title, 'Runs it from where it is, and reloads when you save. Nothing is copied.');
  await page.click(link);
  assert.deepEqual(page.calls('plugins_link'), [{ source: '/src/clock' }]);
  assert.equal(page.note().textContent, 'Linked clock — saving a file in that folder reloads it');
  assert.equal(find(page.body(), '.pm-review'), null);
  assert.equal(page.calls('plugins_links').length, 2, 'the links are read again after linking');

  page.module('dashboard/plugin-state.js').setPluginRecords([record('mine')]);
  page.manager.repaintManager();
  page.emit('plugins:event', { type: 'mounted', pluginId: 'gone-home', slot: 'topbar', order: 0 });
  assert.ok(page.module('dashboard/plugin-slots.js').pluginView('gone-home'));
  await page.click(buttonNamed(page.card('mine'), 'Remove'));
  assert.equal(page.module('dashboard/plugin-slots.js').pluginView('gone-home'), null,
    'a widget whose plugin is no longer listed goes with it');
  assert.deepEqual(page.calls('plugins_uninstall'), [{ id: 'mine' }]);
  assert.equal(page.note().textContent, 'Removed — back to the bundled version');
  assert.deepEqual(buttonsOf(page.card('mine')), [], 'the bundled copy is back, and it cannot be removed');

  picks.push('/src/My Clock');
  await page.click(buttonNamed(page.body(), 'New…'));
  assert.equal(buttonNamed(page.body(), 'New…').title, 'Writes a working plugin into an empty folder and runs it from there.');
  assert.equal(find(page.body(), '.pm-add-note').textContent,
    '"My Clock" is not a plugin id — use lower-case letters, digits and hyphens, and name the folder what the plugin should be called');
  picks.push('/src/my-clock');
  await page.click(buttonNamed(page.body(), 'New…'));
  assert.deepEqual(page.calls('plugins_new'), [{ source: '/src/My Clock' }, { source: '/src/my-clock' }]);
  assert.equal(page.note().textContent, 'Made my-clock and linked it — open /src/my-clock and save to reload');
  assert.match(find(page.body(), '.pm-add-note').textContent, /^A folder or a \.zip/, 'the failure is cleared');
});

test('a stale link has a row of its own until Forget unlinks it and the links are read again', async () => {
  let links = [
    { path: '/src/moved', there: false, id: null },
    { path: '/src/clock', there: true, id: 'clock' },
    { path: '/src/old', there: false, id: 'old' },
  ];
  const unlink = held();
  const page = await managerPage({
    list: listOf([]),
    answers: { plugins_links: () => ({ ok: true, links }), plugins_unlink: unlink.answer },
  });
  await page.open();
  const rows = () => findAll(page.body(), '.pm-stale');
  assert.deepEqual(rows().map((row) => texts(row, 'span').concat(texts(row, '.pm-error'))),
    [['A linked plugin', 'folder not found', '/src/moved'], ['old', 'folder not found', '/src/old']]);
  await page.click(buttonNamed(rows()[0], 'Forget'));
  assert.equal(page.note().textContent, 'Unlinking…');
  assert.equal(buttonNamed(rows()[0], 'Forget').disabled, true, 'busy under its path');
  await page.click(buttonNamed(rows()[0], 'Forget'));
  assert.equal(unlink.waiting.length, 1, 'a second click does nothing');
  links = links.slice(1);
  await unlink.release({ ok: true, plugins: [] });
  assert.deepEqual(page.calls('plugins_unlink'), [{ source: '/src/moved' }]);
  assert.equal(page.note().textContent, 'Unlinked — nothing in that folder was touched');
  assert.deepEqual(rows().map((row) => find(row, '.pm-card-name').textContent), ['old']);
});
