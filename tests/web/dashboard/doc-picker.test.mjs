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

// ---- the picker in the page

const PICKER_IDS = ['docPicker', 'docPickerInput', 'docPickerList', 'docPickerHint', 'docPickerNewHint', 'docPickerNote'];
const NOW = Date.now();
const listed = (root, entries) => ({
  root, ok: true, truncated: false,
  files: entries.map(([rel, kind, ago]) => ({
    name: rel.split('/').pop(), kind, rel, path: `${root}/${rel}`, dir: rel.includes('/') ? rel.slice(0, rel.lastIndexOf('/')) : '',
    size: 10, mtimeMs: NOW - ago,
  })),
});
const LISTS = {
  '/w/app': listed('/w/app', [['README.md', 'doc', 30 * 1000], ['notes/todo.md', 'doc', 2 * HOUR], ['shot.png', 'image', 0]]),
  '/w/api': listed('/w/api', [['design.md', 'doc', 36 * HOUR]]),
};

// The host keeps the files: doc_create makes one unless it is there (EEXIST) or the name is one
// the host refuses; doc_pick and doc_pick_new answer what `host.dialog` holds.
const pickerPage = async ({ recents = ['/w/api', '/w/old'], lists = (root) => LISTS[root] } = {}) => {
  const { dashboard, drain, fakeEvent, project } = await import('./settings-page.mjs');
  const files = new Map([['/w/app/README.md', '# App\n'], ['/w/app/notes/todo.md', '- [ ] one\n']]);
  const host = { dialog: null };
  const page = await dashboard({
    settings: { root: '/w', recents },
    projects: [project('app'), project('api')],
    ids: PICKER_IDS,
    inputs: ['docPickerInput'],
    entries: ['docs/doc-view.js'],
    answers: {
      doc_list: (args) => lists(args.root) || { root: args.root, ok: false, files: [] },
      doc_read: (args) => (files.has(args.path)
        ? { ok: true, doc: { path: args.path, name: args.path.split('/').pop(), text: files.get(args.path), eol: '\n', bom: false, mtimeMs: 1, size: 1 } }
        : { ok: false, code: 'ENOENT', path: args.path, error: 'not found' }),
      doc_watch: (args) => ({ ok: true, path: args.path }),
      doc_unwatch: true,
      doc_create: ({ payload }) => {
        if (payload.name === 'con') return { ok: false, code: 'EBADNAME', path: null, error: 'con.md is a reserved Windows name' };
        if (payload.path === '/w/locked/x.md') return { ok: false, code: 'EWRITE', path: payload.path };
        const path = payload.path || `${payload.root}/${payload.name.replace(/\.md$/, '')}.md`;
        if (files.has(path)) return { ok: false, code: 'EEXIST', path, error: `${path.split('/').pop()} already exists` };
        files.set(path, '');
        return { ok: true, doc: { path, name: path.split('/').pop(), text: '', eol: '\n', bom: false, mtimeMs: 2, size: 0 } };
      },
      doc_pick: () => host.dialog,
      doc_pick_new: () => host.dialog,
      media_pick: () => host.dialog,
      media_probe: ({ path }) => ({ ok: true, media: { path, name: path.split('/').pop(), kind: 'image', size: 10, sizeText: '10 bytes', mtimeMs: 5 } }),
      git_status: () => ({}),
    },
  });
  page.byId('docPicker').hidden = true;
  page.host = host;
  page.files = files;
  page.drain = drain;
  page.picker = page.module('dashboard/doc-picker.js');
  page.input = page.byId('docPickerInput');
  page.rows = () => page.byId('docPickerList').children.map((row) => (row.classList.contains('doc-pick-row')
    ? `${row.classList.contains('selected') ? '> ' : ''}${row.children[1].textContent} | ${row.children[2].textContent} | ${row.children[3].textContent}`
    : `(${row.textContent})`));
  page.type = async (text) => {
    page.input.value = text;
    page.input.dispatchEvent(fakeEvent('input'));
    await drain();
  };
  page.key = async (key, extra = {}) => {
    const event = fakeEvent('keydown', { key, ...extra });
    page.input.dispatchEvent(event);
    await drain();
    return event;
  };
  page.command = async (id) => {
    page.module('dashboard/commands.js').runCommand(id);
    await drain();
  };
  page.docTiles = () => page.tiles().filter((tile) => tile.classList.contains('tile-is-doc'));
  page.kinds = () => Array.from(page.module('dashboard/grid.js').allTiles(), (tile) => [tile.kind, tile.kind === 'doc' ? tile.doc.path : tile.media.path]);
  page.docPaths = () => Array.from(page.module('dashboard/grid.js').allTiles().filter((tile) => tile.kind === 'doc'), (tile) => tile.doc.path);
  await page.picker.CorvantaDocs.open('/w/app/notes/todo.md');
  await drain();
  return page;
};

test('the picker lists what is near the focused document, newest first, filters as typed, and turns a failed search into plan.md beside it', async () => {
  const page = await pickerPage();
  await page.command('docs.open');
  assert.equal(page.byId('docPicker').hidden, false);
  assert.deepEqual(page.calls('doc_list').map((call) => call.args.root), ['/w/app', '/w/api', '/w/old'],
    'the focused tile\'s project, then the recent projects, each once');
  assert.deepEqual(page.rows(), [
    '> shot.png | app | just now',
    'README.md | app | just now',
    'todo.md | app  ·  notes | 2h ago',
    'design.md | api | 2d ago',
    'New document… | name it, and it lands in notes | Ctrl+N',
    'Browse… | a document anywhere on disk | Ctrl+O',
    'Browse for a file… | an image, a video, a recording, a PDF | ',
  ], 'pictures are listed beside the documents');
  assert.equal(page.byId('docPickerHint').textContent, '↵ open');
  assert.equal(page.byId('docPickerNewHint').hidden, false);

  await page.type('desig');
  assert.deepEqual(page.rows().slice(0, 2), ['> design.md | api | 2d ago', 'New document desig.md | notes | Ctrl+N']);
  await page.key('ArrowDown');
  await page.key('ArrowDown');
  await page.key('ArrowDown');
  await page.key('ArrowDown');
  assert.equal(page.rows().at(-1).startsWith('> Browse for a file…'), true, 'Arrow Down stops at the last row');
  await page.key('ArrowUp');
  assert.equal(page.rows()[2].startsWith('> Browse…'), true);

  await page.type('plan');
  assert.deepEqual(page.rows().slice(0, 2), ['(Nothing matches)', '> New document plan.md | notes | Ctrl+N']);
  await page.key('Enter');
  assert.deepEqual(page.calls('doc_create').map((call) => call.args.payload), [{ root: '/w/app/notes', name: 'plan' }]);
  assert.equal(page.byId('docPicker').hidden, true);
  assert.deepEqual(page.docPaths(), ['/w/app/notes/todo.md', '/w/app/notes/plan.md']);
  assert.equal(page.files.get('/w/app/notes/plan.md'), '');

  // A new document empties the list cache; a second opening within the cache's life does not ask.
  await page.command('docs.open');
  assert.equal(page.calls('doc_list').length, 6);
  await page.command('docs.open');
  assert.equal(page.byId('docPicker').hidden, true, 'docs.open again closes it');
  await page.command('docs.open');
  assert.equal(page.calls('doc_list').length, 6, 'the listing is taken from the cache');
});

test('an existing README.md opens as it is; a name the host refuses keeps the naming box open with the reason', async () => {
  const page = await pickerPage();
  await page.command('docs.open');
  await page.type('  README.md ');
  // The listed README.md is the first row; the new-document row beside it asks the host.
  assert.deepEqual(page.rows().slice(0, 2), ['> README.md | app | just now', 'New document README.md | notes | Ctrl+N']);
  assert.equal(page.document.activeElement, page.input);
  await page.key('Escape');
  assert.equal(page.byId('docPicker').hidden, true, 'Escape in the list closes the picker');
  assert.ok(page.docTiles()[0].contains(page.document.activeElement), 'and gives the keys back to the document');

  page.files.set('/w/app/notes/README.md', 'keep me\n');
  await page.command('doc.new');
  assert.equal(page.input.placeholder, 'Name the new document — ↵ creates it and opens it in a tile');
  assert.equal(page.byId('docPickerHint').textContent, '↵ create');
  assert.equal(page.byId('docPickerNewHint').hidden, true);
  assert.deepEqual(page.rows(), ['> Type a name for the new document | it will land in notes | ',
    'Choose location… | put it somewhere else on disk | Ctrl+O']);
  await page.type('README.md');
  await page.key('Enter');
  assert.deepEqual(page.calls('doc_create').map((call) => call.args.payload), [{ root: '/w/app/notes', name: 'README.md' }]);
  assert.equal(page.byId('docPicker').hidden, true);
  assert.deepEqual(page.docPaths(), ['/w/app/notes/todo.md', '/w/app/notes/README.md'], 'the file that is there opens');
  assert.equal(page.files.get('/w/app/notes/README.md'), 'keep me\n');
  assert.deepEqual(page.calls('doc_write'), []);

  await page.command('docs.open');
  await page.type('con');
  await page.key('n', { ctrlKey: true });
  assert.equal(page.input.value, 'con', 'Ctrl+N keeps what was typed');
  assert.deepEqual(page.rows()[0], '> Create con.md | notes | ↵');
  await page.key('Enter');
  assert.equal(page.byId('docPicker').hidden, false);
  assert.deepEqual(page.rows().at(-1), '(con.md is a reserved Windows name)');
  assert.equal(page.docPaths().length, 2, 'nothing opened');
  await page.key('Escape');
  assert.equal(page.byId('docPicker').hidden, false, 'Escape in naming mode goes back to the list');
  assert.equal(page.input.placeholder, 'Open a file — type to filter, ↵ opens it in a tile');
  assert.equal(page.rows().some((row) => row.includes('reserved')), false);

  // Unusable names never reach the host.
  await page.type('<>:');
  assert.deepEqual(page.rows().slice(0, 2), ['(Nothing matches)', '> New document… | name it, and it lands in notes | Ctrl+N']);
  await page.picker.createDocNamed('<>:');
  assert.equal(page.calls('doc_create').length, 2);
});

test('the save dialog starts where a new document would land; its choice of an existing file opens that file unchanged', async () => {
  const page = await pickerPage();
  await page.command('doc.new');
  await page.type('Q3 plan');
  page.host.dialog = null;
  await page.key('o', { ctrlKey: true });
  assert.deepEqual(page.calls('doc_pick_new').map((call) => call.args), [{ start: '/w/app/notes', name: 'Q3 plan.md' }]);
  assert.equal(page.byId('docPicker').hidden, true);
  assert.deepEqual(page.calls('doc_create'), [], 'a cancelled dialog creates nothing');

  page.host.dialog = '/w/app/README.md';
  await page.command('doc.new');
  await page.key('o', { ctrlKey: true });
  assert.deepEqual(page.calls('doc_pick_new').at(-1).args, { start: '/w/app/notes', name: 'notes.md' });
  assert.deepEqual(page.calls('doc_create').map((call) => call.args.payload), [{ path: '/w/app/README.md' }]);
  assert.deepEqual(page.docPaths(), ['/w/app/notes/todo.md', '/w/app/README.md']);
  assert.equal(page.files.get('/w/app/README.md'), '# App\n');

  page.host.dialog = '/w/locked/x.md';
  await page.command('doc.new');
  await page.key('o', { ctrlKey: true });
  assert.equal(page.byId('docPicker').hidden, false, 'a refused path reopens the naming box');
  assert.equal(page.input.value, 'x.md');
  assert.equal(page.rows().at(-1), '(could not create that document)');

  page.host.dialog = '/elsewhere/x.md';
  await page.key('Escape');
  await page.command('docs.open');
  await page.key('o', { ctrlKey: true });
  assert.deepEqual(page.calls('doc_pick').map((call) => call.args), [{ start: '/w/app' }], 'Browse… starts in the tile\'s project');
  assert.equal(page.docPaths().at(-1), '/elsewhere/x.md');
});

test('a listing that comes in after the picker was opened again is dropped; a scoped picker lists its project only', async () => {
  let release = null;
  const held = new Promise((resolve) => { release = resolve; });
  const page = await pickerPage({ lists: (root) => (root === '/w/api' ? held.then(() => LISTS[root]) : LISTS[root]) });
  page.picker.showDocPicker({ project: '/w/api' });
  await page.drain();
  assert.deepEqual(page.calls('doc_list').map((call) => call.args.root), ['/w/api']);
  assert.equal(page.rows()[0], '(Looking…)');
  assert.equal(page.byId('docPickerNote').textContent, 'api');
  page.picker.closeDocPicker();
  page.picker.showDocPicker({ project: '/w/app' });
  await page.drain();
  release();
  await page.drain();
  assert.deepEqual(page.rows().slice(0, 4), ['> shot.png | app | just now', 'README.md | app | just now', 'todo.md | app  ·  notes | 2h ago',
    'New document… | name it, and it lands in app | Ctrl+N'], 'the scope is where a new document lands');

  // "New document in app…" of the ＋ New menu lands in the project it names, not beside the document.
  const { menus, pick } = await import('./settings-page.mjs');
  page.picker.closeDocPicker();
  page.byId('newTermCaret').click();
  pick(menus(page).at(-1), 'New document in app…');
  await page.drain();
  await page.type('ideas');
  await page.key('Enter');
  assert.deepEqual(page.calls('doc_create').map((call) => call.args.payload), [{ root: '/w/app', name: 'ideas' }]);
});

test('a listed picture opens as an image tile beside the document; "Browse for a file…" asks the media dialog and opens its choice', async () => {
  const page = await pickerPage();
  await page.command('docs.open');
  await page.key('Enter');
  assert.equal(page.byId('docPicker').hidden, true);
  assert.deepEqual(page.kinds(), [['doc', '/w/app/notes/todo.md'], ['image', '/w/app/shot.png']]);

  page.module('dashboard/grid.js').focusTile(page.module('dashboard/grid.js').allTiles()[0]);
  page.host.dialog = null;
  await page.command('docs.open');
  page.picker.browseForMedia();
  await page.drain();
  assert.deepEqual(page.calls('media_pick').map((call) => call.args), [{ start: '/w/app' }], 'it starts in the tile\'s project');
  assert.equal(page.byId('docPicker').hidden, true);
  assert.equal(page.kinds().length, 2, 'a cancelled dialog opens nothing');

  page.host.dialog = '/w/api/clip.webm';
  await page.command('docs.open');
  page.picker.browseForMedia();
  await page.drain();
  assert.deepEqual(page.kinds(), [['doc', '/w/app/notes/todo.md'], ['video', '/w/api/clip.webm'], ['image', '/w/app/shot.png']]);
});
