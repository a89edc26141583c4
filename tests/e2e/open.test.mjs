// The open commands through the real dashboard's page API: their answers for paths that cannot be
// opened, and addresses that are not web addresses opening nothing.
import test from 'node:test';
import assert from 'node:assert/strict';
import { inPage } from './harness.mjs';

test('open commands answer without rejecting, whatever they are given', async () => {
  const { result } = await inPage(`async (report) => {
    const c = window.corvanta;
    report({
      empty: await c.openFile(''),
      nul: await c.openFolder('/srv\\u0000/x'),
      relative: await c.openFolder('some/where'),
      missing: await c.openFile('/no/such/place/at/all'),
      fileAddress: await c.openExternal('file:///etc/passwd'),
      editorEmpty: await c.openEditor(''),
      mistyped: await c.openFile(5).then(() => 'resolved', (error) => String(error)),
    });
  }`);
  assert.equal(result.empty, 'the path is empty');
  assert.equal(result.nul, 'the path holds a NUL character');
  assert.equal(result.relative, 'the path is not absolute');
  assert.match(result.missing, /No such file or directory/);
  assert.equal(result.fileAddress, true);
  assert.equal(result.editorEmpty, true);
  assert.match(result.mistyped, /invalid args `path` for command `open_file`/);
});
