// Customization packs in the real window: after the page's reload the user's pack folder is
// watched, a new manifest reaches the page as one "customize:changed", a picture beside it none,
// and a chosen theme reaches the page's style variables and its open terminals.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, renameSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { freshEnv, start, stepReader } from './harness.mjs';
import { patience } from '../support/patience.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const pageScript = `(async () => {
  if (location.pathname !== '/index.html') return;
  const step = (name, value = {}) => console.log('E2E-STEP ' + name + ' ' + JSON.stringify(value));
  try {
    const c = window.corvanta;
    const shared = (name) => import(new URL('shared/' + name + '.js', location.href).href);
    const { createTermView } = await shared('term-view');
    const seen = [];
    c.onCustomizeChanged((state) => seen.push(state));
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const heard = async (count) => {
      for (const end = Date.now() + ${patience(30000)}; Date.now() < end; await sleep(25)) if (seen.length >= count) return;
      throw new Error('timed out waiting for customize:changed number ' + count);
    };
    const host = document.createElement('div');
    host.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:200px;z-index:9999';
    document.body.append(host);
    const view = createTermView(host, 13);

    const reloaded = await c.customizeReload();
    await heard(1);
    step('reloaded', { ok: reloaded.ok, error: reloaded.error, dir: reloaded.dir, packs: reloaded.packs.map((p) => p.id) });
    await heard(2);
    const chosen = await c.customizeSet({ theme: 'night' });
    await heard(3);
    const style = getComputedStyle(document.documentElement);
    step('themed', {
      ok: chosen.ok,
      packs: seen[1].packs.map((p) => [p.id, p.installed, p.error]),
      accent: style.getPropertyValue('--accent').trim(),
      termBg: style.getPropertyValue('--term-bg').trim(),
      terminal: view.term.options.theme.background,
      terminalRed: view.term.options.theme.red,
    });
    await heard(4);
    step('done', { count: seen.length, last: seen[3].packs.map((p) => p.id) });
  } catch (error) {
    step('failed', { error: String(error && error.message || error) });
  }
})();`;

function manifest(id, extra = {}) {
  return JSON.stringify({ id, name: id, version: '1', apiVersion: 1, ...extra }, null, 2);
}

// Made beside the watched folder and moved in whole, so the watch sees one change.
function placeFolder(stage, target, files) {
  const folder = mkdtempSync(path.join(stage, 'pack-'));
  for (const [name, bytes] of Object.entries(files)) writeFileSync(path.join(folder, name), bytes);
  renameSync(folder, target);
}

function placeFile(stage, target, bytes) {
  const file = path.join(mkdtempSync(path.join(stage, 'file-')), 'f');
  writeFileSync(file, bytes);
  renameSync(file, target);
}

test('the watched pack folder sends each changed manifest once and a theme reaches page and terminals', async () => {
  const fresh = freshEnv({ CORVANTA_LOG: 'info,Corvanta::watch=debug' });
  const stage = path.join(fresh.root, 'stage');
  mkdirSync(stage, { recursive: true });
  const script = path.join(mkdtempSync(path.join(fresh.root, 'page-')), 'page-test.js');
  writeFileSync(script, pageScript);
  const app = start({ ...fresh.env, CORVANTA_TEST_PAGE_SCRIPT: script });
  const { next, output } = stepReader(app);
  const unchanged = /left every pack as it was/g;
  const unchangedCount = () => (output().match(unchanged) || []).length;

  const user = path.join(fresh.appdata, 'customize');
  const reloaded = await next('reloaded');
  assert.deepEqual(reloaded, { ok: true, error: null, dir: user, packs: ['default'] }, 'the shipped pack is found');

  placeFolder(stage, path.join(user, 'night'), {
    'customize.json': manifest('night', { theme: { accent: '#ff00aa' }, terminal: { background: '#102030' } }),
  });
  const themed = await next('themed');
  assert.equal(themed.ok, true);
  assert.deepEqual(themed.packs, [['default', false, null], ['night', true, null]]);
  assert.equal(themed.accent, '#ff00aa');
  assert.equal(themed.termBg, '#102030');
  assert.equal(themed.terminal, '#102030');
  assert.equal(themed.terminalRed, '#f85149', 'colours the theme leaves out keep their shipped values');

  // A picture leaves every manifest as it was: the host says so and the page hears nothing.
  const before = unchangedCount();
  placeFile(stage, path.join(user, 'night', 'preview.png'), Buffer.from('89504e470d0a1a0a', 'hex'));
  for (const end = Date.now() + patience(30000); unchangedCount() === before && Date.now() < end;) await sleep(30);
  assert.equal(unchangedCount(), before + 1, 'the picture was seen by the watch');
  placeFolder(stage, path.join(user, 'later'), { 'customize.json': manifest('later', { layout: {} }) });
  const done = await next('done');
  assert.deepEqual(done.last, ['default', 'later', 'night'], 'the fourth event is the later manifest, not the picture');

  const ended = await app.stop();
  assert.equal(ended.code, 0, app.stderr.slice(-3000));
});
