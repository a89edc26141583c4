// Media files in the real dashboard: the window may load a file only once media_probe has admitted
// it, and then only by the canonical path the probe answered; a paste becomes a private file in
// the application data; the media dialog is asked with its title and starting folder.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, statSync, symlinkSync, writeFileSync, realpathSync } from 'node:fs';
import path from 'node:path';
import { inPage, tempDir } from './harness.mjs';

const DOT_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

test('a probed file loads by its canonical path only, and a paste is stored privately', async () => {
  const files = tempDir('corvanta-media-');
  mkdirSync(path.join(files, 'real'));
  const real = path.join(files, 'real', 'dot.png');
  writeFileSync(real, Buffer.from(DOT_PNG, 'base64'));
  const alias = path.join(files, 'alias.png');
  symlinkSync(real, alias);
  const answers = path.join(files, 'pick-answer');
  writeFileSync(answers, `${real}\n`);

  const { result, appdata } = await inPage(`async (report) => {
    const c = window.corvanta;
    const loads = (path) => new Promise((resolve) => {
      const image = new Image();
      image.onload = () => resolve(image.naturalWidth);
      image.onerror = () => resolve('refused');
      image.src = c.mediaUrl(path);
    });
    const before = await loads(${JSON.stringify(alias)});
    const probed = await c.mediaProbe(${JSON.stringify(alias)});
    const stashed = await c.mediaStash('../../shot.png', ${JSON.stringify(DOT_PNG)});
    report({
      before,
      probed,
      canonical: await loads(probed.media.path),
      aliasAfter: await loads(${JSON.stringify(alias)}),
      missing: await c.mediaProbe(${JSON.stringify(path.join(files, 'missing.png'))}),
      stashed,
      stashedBeforeProbe: await loads(stashed.media.path),
      badData: await c.mediaStash('x.png', 'AAA'),
      picked: await c.mediaPick(${JSON.stringify(files)}),
    });
  }`, { env: { CORVANTA_TEST_FILE_PICK: answers } });

  assert.equal(result.before, 'refused');
  assert.equal(result.probed.ok, true, JSON.stringify(result.probed));
  assert.deepEqual(Object.keys(result.probed.media), ['path', 'name', 'kind', 'size', 'sizeText', 'mtimeMs']);
  assert.equal(result.probed.media.path, realpathSync(real));
  assert.equal(result.probed.media.kind, 'image');
  assert.equal(result.probed.media.sizeText, `${statSync(real).size} bytes`);
  assert.equal(result.canonical, 1);
  assert.equal(result.aliasAfter, 'refused');
  assert.deepEqual(result.missing, { ok: false, code: 'ENOENT', error: 'missing.png is not there' });

  assert.equal(result.stashed.ok, true, JSON.stringify(result.stashed));
  const pasted = path.join(appdata, 'pasted');
  assert.deepEqual(readdirSync(pasted), [result.stashed.media.name]);
  assert.match(result.stashed.media.name, /^shot-\d+\.png$/);
  assert.equal(result.stashed.media.path, path.join(realpathSync(pasted), result.stashed.media.name));
  assert.deepEqual(readFileSync(result.stashed.media.path), Buffer.from(DOT_PNG, 'base64'));
  assert.equal(statSync(result.stashed.media.path).mode & 0o777, 0o600);
  assert.equal(statSync(pasted).mode & 0o777, 0o700);
  assert.equal(result.stashedBeforeProbe, 'refused');
  assert.deepEqual(result.badData, { ok: false, code: 'EDATA', error: 'that clipboard image could not be read' });

  assert.equal(result.picked, real);
  assert.equal(readFileSync(`${answers}.asked`, 'utf8'), `Open a file\t${files}\t\n`);
});
