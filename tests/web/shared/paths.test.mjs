// The page's project path rules against the shared case table, plus the page-only parent helper.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import * as paths from '../../../web/shared/paths.js';

const cases = JSON.parse(readFileSync(new URL('../../fixtures/path-cases.json', import.meta.url), 'utf8'));

const table = {
  norm: paths.pathNorm,
  eq: paths.pathEq,
  inside: paths.pathInside,
  eqOrInside: paths.pathEqOrInside,
  stripPrefix: paths.pathStripPrefix,
  rebase: paths.pathRebase,
  nameText: paths.pathNameText,
};

for (const [name, rule] of Object.entries(table)) {
  test(`path rule ${name} answers every row of the shared table`, () => {
    assert.ok(cases[name].length > 0);
    for (const row of cases[name]) {
      const args = row.slice(0, -1);
      assert.deepEqual(rule(...args), row[row.length - 1], `${name}(${JSON.stringify(args)})`);
    }
  });
}

test('a missing text reads as empty text', () => {
  assert.equal(paths.pathEq(undefined, undefined), false);
  assert.equal(paths.pathInside(null, '/a'), false);
  assert.equal(paths.pathNameText(undefined), '');
});

test('the parent of a path is the folder it sits in, by the same separator rules', () => {
  for (const [path, parent] of [
    ['/home/me/app', '/home/me'],
    ['/home/me/app/', '/home/me'],
    ['/home', '/'],
    ['/', ''],
    ['app', ''],
    ['/home/a\\b', '/home'],
    ['C:\\Work\\app', 'C:\\Work'],
    ['c:/work/app/', 'c:\\work'],
    ['C:\\Work', 'C:'],
    ['C:\\', ''],
    ['\\\\srv\\share\\x', '\\\\srv\\share'],
    ['\\\\srv\\share', ''],
  ]) {
    assert.equal(paths.pathParent(path), parent, path);
  }
});
