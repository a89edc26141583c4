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

test('document keys: a Linux path is its own key, a Windows path folds case and separators', () => {
  const key = paths.docKey;
  for (const [a, b, same] of [
    ['/w/Plan.md', '/w/plan.md', false],
    ['/w/plan.md', '/w/plan.md', true],
    ['/w/a\\b.md', '/w/a/b.md', false],
    ['C:\\Work\\Plan.md', 'c:/work/plan.md', true],
    ['\\\\srv\\Share\\A.md', '\\\\SRV\\share\\a.md', true],
    ['C:\\w\\a.md', '/w/a.md', false],
  ]) {
    assert.equal(key(a) === key(b), same, `${a} against ${b}`);
  }
  assert.equal(key(undefined), '');
});

test('joining and making link targets absolute: "/" and its steps on Linux, Windows forms as they were', () => {
  for (const [folder, name, joined] of [
    ['/w/app', 'plan.md', '/w/app/plan.md'],
    ['/w/app/', 'plan.md', '/w/app/plan.md'],
    ['/', 'plan.md', '/plan.md'],
    ['/w/app', '../notes/x.md', '/w/notes/x.md'],
    ['/w/app', './a/./b.md', '/w/app/a/b.md'],
    ['/w', '../../../x.md', '/x.md'],
    ['/w/app', 'a\\b.md', '/w/app/a\\b.md'],
    ['C:\\Work', 'plan.md', 'C:\\Work\\plan.md'],
    ['C:', 'plan.md', 'C:\\plan.md'],
    ['C:\\Work\\', 'plan.md', 'C:\\Work\\plan.md'],
  ]) {
    assert.equal(paths.joinPath(folder, name), joined, `joinPath(${folder}, ${name})`);
  }
  for (const [folder, target, absolute] of [
    ['/w/app/docs', '../notes/other.md', '/w/app/notes/other.md'],
    ['/w/app/docs', './shot.png', '/w/app/docs/shot.png'],
    ['/w/app/docs', 'a/../../b.md', '/w/app/b.md'],
    ['/w/app', '/etc/../srv/x.md', '/srv/x.md'],
    ['/w/app', 'C:\\x.md', 'C:\\x.md'],
    ['C:\\w\\docs', '..\\notes\\o.md', 'C:\\w\\notes\\o.md'],
    ['C:\\w\\docs', './a/../b.md', 'C:\\w\\docs\\b.md'],
    ['C:\\w\\docs', 'D:/other/x.md', 'D:/other/x.md'],
    ['C:\\w\\docs', '\\\\srv\\s\\x.md', '\\\\srv\\s\\x.md'],
  ]) {
    assert.equal(paths.docAbsolute(folder, target), absolute, `docAbsolute(${folder}, ${target})`);
  }
});
