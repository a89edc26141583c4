// The document picker: its rules on plain data (ages, the preview of a typed name, which
// projects are walked, how files are ranked), then the picker in the whole page against a
// recording host: listing, filtering, creating, an existing file opening as it is, a refused
// name, the list cache, the keys, and the save dialog's choice.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as Picker from '../../../web/dashboard/doc-picker.js';

const MIN = 60 * 1000;
const HOUR = 60 * MIN;

test('an age is said in the fewest words, never negative', () => {
  const now = 1_000_000_000_000;
  const cases = [
    [now - 30 * 1000, 'just now'],
    [now + 5 * MIN, 'just now'],
    [now - 89 * 1000, 'just now'],
    [now - 90 * 1000, '2m ago'],
    [now - 59 * MIN, '59m ago'],
    [now - 2 * HOUR, '2h ago'],
    [now - 23.4 * HOUR, '23h ago'],
    [now - 36 * HOUR, '2d ago'],
    [0, `${Math.round(now / 86_400_000)}d ago`],
  ];
  for (const [time, want] of cases) assert.equal(Picker.docAge(time, now), want, `${(now - time) / 1000} s`);
});

test('a typed name previews as the host will name it, or not at all', () => {
  const cases = [
    ['plan', { name: 'plan.md', folders: '' }],
    ['  notes/Q3 plan.  ', { name: 'Q3 plan.md', folders: 'notes' }],
    ['a\\\\b//c.MDX', { name: 'c.MDX', folders: 'a/b' }],
    ['x.markdown', { name: 'x.markdown', folders: '' }],
    ['what?*|"', { name: 'what.md', folders: '' }],
    ['notes/ . /todo', { name: 'todo.md', folders: 'notes' }],
    ['<>:', null],
    ['   ', null],
    ['/ ./..', null],
    [null, null],
  ];
  for (const [typed, want] of cases) assert.deepEqual(Picker.docNewPreview(typed), want, JSON.stringify(typed));
});

test('the projects walked: the scope alone, or the focused one, the workspace\'s, the recents, once each, at most 12', () => {
  assert.deepEqual(Picker.docPickerProjects({ scope: '/w/app', focused: '/w/api', tiles: ['/w/x'], recents: ['/w/y'] }), ['/w/app']);
  assert.deepEqual(Picker.docPickerProjects({ focused: '/w/api', tiles: ['/w/app', '', '/w/api/', '/w/App'], recents: ['/w/app', 7, '/w/old'] }),
    ['/w/api', '/w/app', '/w/App', '/w/old'], 'Linux folders differing in case are two projects; a trailing slash is the same one');
  const recents = Array.from({ length: 20 }, (_, at) => `/r/${at}`);
  assert.deepEqual(Picker.docPickerProjects({ recents }), recents.slice(0, 12));
  assert.deepEqual(Picker.docPickerProjects({}), []);
});

const file = (name, rel, project, mtimeMs) => ({ name, rel, project, mtimeMs, kind: 'doc', dir: rel.includes('/') ? rel.slice(0, rel.lastIndexOf('/')) : '' });

test('files sort newest first keeping ties in order; a query ranks name over folder over project and keeps at most 60', () => {
  const files = [file('a.md', 'a.md', 'app', 5), file('b.md', 'b.md', 'app', 9), file('c.md', 'c.md', 'api', 5), file('d.md', 'd.md', 'api', 9)];
  assert.deepEqual(Picker.sortDocFiles(files).map((entry) => entry.name), ['b.md', 'd.md', 'a.md', 'c.md']);

  const listed = [
    file('notes.md', 'docs/plan/notes.md', 'web', 0),
    file('plan.md', 'plan.md', 'web', 0),
    file('README.md', 'README.md', 'planner', 0),
    file('other.md', 'other.md', 'web', 0),
    file('plan.md', 'old/plan.md', 'api', 0),
  ];
  const names = (typed) => Picker.docPickerMatches(listed, typed).map((entry) => `${entry.project}/${entry.rel}`);
  // Equal scores keep the listing's order; the match on the name beats the one on the folder,
  // which beats the one on the project's name.
  assert.deepEqual(names('plan'), ['web/plan.md', 'api/old/plan.md', 'web/docs/plan/notes.md', 'planner/README.md']);
  assert.deepEqual(names(' P L A N '), names('plan'), 'white space and case do not count');
  assert.deepEqual(names('zzz'), []);
  assert.deepEqual(names(''), listed.map((entry) => `${entry.project}/${entry.rel}`));

  const many = Array.from({ length: 80 }, (_, at) => file(`n${at}.md`, `n${at}.md`, 'p', 0));
  assert.equal(Picker.docPickerMatches(many, '').at(-1).name, 'n59.md');
  assert.equal(Picker.docPickerMatches(many, 'n').at(-1).name, 'n59.md');
  assert.equal(Picker.docFileNote(listed[0]), 'web  ·  docs/plan');
  assert.equal(Picker.docFileNote(listed[1]), 'web');
});
