// Document tiles against a recording host with a small disk of its own and a stand-in editor view
// that records what the tile asks of it: the state word, saving when typing pauses with the text
// the buffer started from, the tile's own save coming back, changes on disk while clean and while
// dirty, failures that keep the buffer, files that vanish, and where links lead.
import test from 'node:test';
import assert from 'node:assert/strict';
import { dashboard, drain, fakeEvent, menuLines, menus, openSub, pick } from './settings-page.mjs';

const plain = (value) => JSON.parse(JSON.stringify(value));
const nameOf = (path) => path.split(/[\\/]/).pop();

// The editor as the tile sees it. `type` stands for typing into an open block: the text is in
// `peekText` at once and in `getText` only after a commit.
const standInEditor = () => {
  const made = [];
  const CorvantaDoc = {
    IDLE_MS: 700,
    createDocView(host, options) {
      const view = {
        host, options, text: options.text || '', open: null, dirty: false, readOnly: options.readOnly === true,
        setTexts: [], commits: 0, destroyed: false, cancelled: 0,
        setText(text, opts = {}) {
          this.text = text;
          this.open = null;
          this.dirty = false;
          this.setTexts.push({ text, keepScroll: opts.keepScroll === true });
        },
        markSaved() { this.dirty = false; },
        getText() { return this.text; },
        peekText() { return this.open === null ? this.text : this.open; },
        isDirty() { return this.dirty; },
        isEditing() { return this.open !== null; },
        commit() {
          this.commits += 1;
          if (this.open === null) return;
          this.text = this.open;
          this.open = null;
        },
        focus() {},
        cancelIdle() { this.cancelled += 1; },
        setReadOnly(on) { this.readOnly = on; },
        destroy() { this.destroyed = true; },
        type(text) {
          this.open = text;
          this.dirty = true;
          options.onChange(this.peekText());
        },
        idle() { options.onIdle(this.peekText()); },
      };
      made.push(view);
      return view;
    },
  };
  return { made, CorvantaDoc };
};

// A disk for the document commands, with the host's conflict rule: a write carrying `base` is
// refused when the file no longer holds it. `hold` keeps the next write in flight until released.
const standInDisk = (files) => {
  const disk = { files: new Map(Object.entries(files)), writeFails: null, held: null, hold: false, pick: null };
  const record = (path) => ({ path, name: nameOf(path), text: disk.files.get(path), eol: '\n', bom: false, mtimeMs: 1000, size: 1 });
  const write = ({ payload }) => {
    const { path, text, base } = payload;
    if (disk.writeFails) return disk.writeFails(payload);
    if (typeof base === 'string') {
      if (!disk.files.has(path)) return { ok: false, conflict: true, missing: true };
      if (disk.files.get(path) !== base) return { ok: false, conflict: true, mtimeMs: 2000 };
    }
    disk.files.set(path, text);
    return { ok: true, mtimeMs: 3000, size: text.length, eol: '\n' };
  };
  disk.answers = {
    doc_read: ({ path }) => (disk.files.has(path) && typeof disk.files.get(path) === 'string'
      ? { ok: true, doc: record(path) }
      : (disk.files.has(path) ? disk.files.get(path) : { ok: false, code: 'ENOENT', path: null, error: `${nameOf(path)} is not there` })),
    doc_write: (args) => {
      if (!disk.hold) return write(args);
      disk.hold = false;
      return new Promise((resolve) => { disk.held = () => resolve(write(args)); });
    },
    doc_watch: ({ path }) => ({ ok: true, path }),
    doc_unwatch: () => true,
    doc_pick: () => disk.pick,
    open_editor: true,
    open_external: true,
    clipboard_write: null,
    git_status: () => ({}),
  };
  return disk;
};

const docPage = async ({ files = { '/w/app/plan.md': '# Plan\n\n- [ ] one\n' }, projects = null } = {}) => {
  const disk = standInDisk(files);
  const page = await dashboard({ answers: disk.answers, projects });
  const editor = standInEditor();
  page.window.CorvantaDoc = editor.CorvantaDoc;
  page.disk = disk;
  page.views = editor.made;
  page.docs = page.module('dashboard/doc-tiles.js');
  page.grid = page.module('dashboard/grid.js');
  page.open = async (path, options) => {
    const tile = await page.docs.openDoc(path, options);
    await drain();
    return tile;
  };
  page.writes = () => page.calls('doc_write').map((call) => call.args.payload);
  page.changed = async (path) => {
    page.emit('doc:changed', { watch: null, path, mtimeMs: 5000, size: 1, missing: !disk.files.has(path) });
    await drain();
  };
  page.banner = (tile) => (tile.banner.hidden ? null : {
    text: tile.banner.querySelector('.doc-banner-text').textContent,
    buttons: tile.banner.querySelectorAll('.doc-banner-btn').map((node) => node.textContent),
  });
  page.press = async (tile, label) => {
    tile.banner.querySelectorAll('.doc-banner-btn').find((node) => node.textContent === label).click();
    await drain();
  };
  page.word = (tile) => [tile.stateEl.textContent, tile.stateEl.className];
  return page;
};

test('the state word: first match wins, and an error puts its message in front of the title', async () => {
  const page = await docPage();
  const { docState, DOC_STATES } = page.docs;
  const view = (dirty) => ({ isDirty: () => dirty });
  const record = (fields) => ({ path: '/w/a.md', name: 'a.md', ...fields });
  for (const [tile, state] of [
    [{}, 'error'],
    [{ doc: record({ missing: true, conflict: true, error: 'x', saving: true }), view: view(true) }, 'gone'],
    [{ doc: record({ conflict: true, error: 'x', saving: true }), view: view(true) }, 'conflict'],
    [{ doc: record({ error: 'x', saving: true }), view: view(true) }, 'error'],
    [{ doc: record({ saving: true }), view: view(true) }, 'saving'],
    [{ doc: record({}), view: view(true) }, 'dirty'],
    [{ doc: record({}), view: view(false) }, 'saved'],
    [{ doc: record({}), view: null }, 'saved'],
  ]) {
    assert.equal(docState(tile), state, JSON.stringify(tile.doc || null));
  }
  assert.deepEqual(plain(Object.fromEntries(Object.entries(DOC_STATES).map(([key, [label]]) => [key, label]))),
    { saved: 'Saved', dirty: 'Edited', saving: 'Saving…', conflict: 'Changed on disk', gone: 'Missing', error: 'Not saved' });

  const tile = await page.open('/w/app/plan.md');
  page.disk.writeFails = () => ({ ok: false, code: 'EWRITE', path: null, error: 'plan.md could not be saved: Permission denied' });
  page.views[0].type('# Plan\n\nmine\n');
  page.views[0].idle();
  await drain();
  assert.deepEqual(page.word(tile), ['Not saved', 'tile-doc-state error']);
  assert.equal(tile.stateEl.title, 'plan.md could not be saved: Permission denied\n\nThe last save failed');
});

test('a pause in typing saves once, with the text the buffer started from; the save coming back keeps the caret', async () => {
  const page = await docPage();
  const tile = await page.open('/w/app/plan.md');
  const view = page.views[0];
  assert.deepEqual(plain(page.calls('doc_watch').map((call) => call.args.path)), ['/w/app/plan.md']);
  assert.equal(view.peekText(), '# Plan\n\n- [ ] one\n');
  assert.equal(view.readOnly, false);
  assert.deepEqual(page.word(tile), ['Saved', 'tile-doc-state saved']);

  view.type('# Plan\n\n- [ ] one\n- [ ] two\n');
  assert.deepEqual(page.word(tile), ['Edited', 'tile-doc-state dirty']);
  assert.ok(tile.el.classList.contains('doc-dirty'));
  assert.deepEqual(page.writes(), [], 'nothing is written while typing goes on');
  view.idle();
  await drain();
  assert.deepEqual(page.writes(), [{
    path: '/w/app/plan.md', text: '# Plan\n\n- [ ] one\n- [ ] two\n', base: '# Plan\n\n- [ ] one\n', eol: '\n', bom: false,
  }]);
  assert.deepEqual(page.word(tile), ['Saved', 'tile-doc-state saved']);
  assert.equal(view.isEditing(), true, 'the save peeked; the block being typed in is still open');

  // The watcher reports the tile's own save: the file is read, matches, and nothing is touched.
  await page.changed('/w/app/plan.md');
  assert.equal(page.calls('doc_read').length, 2);
  assert.deepEqual(view.setTexts.map((one) => one.text), ['# Plan\n\n- [ ] one\n']);
  assert.equal(view.commits, 0);
  assert.equal(view.isEditing(), true);
  assert.equal(tile.body.classList.contains('doc-flash'), false);

  // A pause with nothing new to write writes nothing.
  view.commit();
  view.idle();
  await drain();
  assert.equal(page.writes().length, 1);
});

test('an edit typed while a save is out stays Edited, and the next pause writes it against the saved text', async () => {
  const page = await docPage();
  const tile = await page.open('/w/app/plan.md');
  const view = page.views[0];
  page.disk.hold = true;
  view.type('first edit\n');
  view.idle();
  await drain();
  assert.deepEqual(page.word(tile), ['Saving…', 'tile-doc-state saving']);
  // A change event during the write is left to the write's answer.
  await page.changed('/w/app/plan.md');
  assert.equal(page.calls('doc_read').length, 1);
  view.type('first edit\nsecond\n');
  page.disk.held();
  await drain();
  assert.deepEqual(page.word(tile), ['Edited', 'tile-doc-state dirty']);
  assert.equal(view.isDirty(), true);
  view.idle();
  await drain();
  assert.deepEqual(page.writes().map((write) => [write.text, write.base]),
    [['first edit\n', '# Plan\n\n- [ ] one\n'], ['first edit\nsecond\n', 'first edit\n']]);
  assert.deepEqual(page.word(tile), ['Saved', 'tile-doc-state saved']);
});

test('a pause that came while the write was out is saved when the write returns', async () => {
  const page = await docPage();
  await page.open('/w/app/plan.md');
  const view = page.views[0];
  page.disk.hold = true;
  view.type('one\n');
  view.idle();
  await drain();
  view.type('one\ntwo\n');
  view.idle();
  await drain();
  assert.equal(page.writes().length, 1, 'one write at a time');
  page.disk.held();
  await drain();
  assert.deepEqual(page.writes().map((write) => write.text), ['one\n', 'one\ntwo\n']);
  assert.equal(view.isDirty(), false);
});

test('a rewrite on disk replaces a clean view and flashes; under unsaved edits it asks, and writes nothing until answered', async () => {
  const page = await docPage();
  const tile = await page.open('/w/app/plan.md');
  const view = page.views[0];
  page.disk.files.set('/w/app/plan.md', '# Plan\n\n- [x] one\n');
  await page.changed('/w/app/plan.md');
  assert.deepEqual(view.setTexts.at(-1), { text: '# Plan\n\n- [x] one\n', keepScroll: true });
  assert.ok(tile.body.classList.contains('doc-flash'));
  assert.equal(page.banner(tile), null);
  assert.deepEqual(page.writes(), []);

  // Dirty: the agent's version and the user's both exist; the tile does not guess.
  view.type('# Plan\n\nmine\n');
  page.disk.files.set('/w/app/plan.md', '# Plan\n\ntheirs\n');
  await page.changed('/w/app/plan.md');
  assert.equal(view.commits, 2, 'the open block is committed first');
  assert.equal(view.peekText(), '# Plan\n\nmine\n', 'what is on screen stays');
  assert.deepEqual(plain(page.banner(tile)), { text: 'plan.md changed on disk while you were editing it.', buttons: ['Keep mine', 'Take theirs'] });
  assert.deepEqual(page.word(tile), ['Changed on disk', 'tile-doc-state conflict']);
  view.idle();
  tile.stateEl.click();
  await drain();
  assert.deepEqual(page.writes(), [], 'no write until the user answers');

  await page.press(tile, 'Keep mine');
  assert.deepEqual(page.writes(), [{ path: '/w/app/plan.md', text: '# Plan\n\nmine\n', base: null, eol: '\n', bom: false }]);
  assert.equal(page.disk.files.get('/w/app/plan.md'), '# Plan\n\nmine\n');
  assert.equal(page.banner(tile), null);
  assert.deepEqual(page.word(tile), ['Saved', 'tile-doc-state saved']);

  // The other answer takes the file's copy.
  view.type('mine again\n');
  page.disk.files.set('/w/app/plan.md', 'theirs again\n');
  await page.changed('/w/app/plan.md');
  await page.press(tile, 'Take theirs');
  assert.equal(view.peekText(), 'theirs again\n');
  assert.equal(view.isDirty(), false);
  assert.equal(page.banner(tile), null);
  assert.equal(page.writes().length, 1);
});

test('a save the host refuses as a conflict raises the bar instead of writing', async () => {
  const page = await docPage();
  const tile = await page.open('/w/app/plan.md');
  // Changed on disk with no event yet: the host's check is what catches it.
  page.disk.files.set('/w/app/plan.md', 'theirs\n');
  page.views[0].type('mine\n');
  page.views[0].idle();
  await drain();
  assert.equal(page.disk.files.get('/w/app/plan.md'), 'theirs\n');
  assert.deepEqual(page.word(tile), ['Changed on disk', 'tile-doc-state conflict']);
  assert.deepEqual(plain(page.banner(tile).buttons), ['Keep mine', 'Take theirs']);
});

test('a failed or rejected write keeps the buffer and waits for the next edit or the user', async () => {
  const page = await docPage();
  const tile = await page.open('/w/app/plan.md');
  const view = page.views[0];
  for (const [fail, message] of [
    [() => ({ ok: false, code: 'EWRITE', path: null, error: 'plan.md could not be saved: No space left on device' }), 'plan.md could not be saved: No space left on device'],
    [() => { throw 'the host went away'; }, 'the host went away'],
    [() => ({ ok: false }), 'the save failed'],
  ]) {
    page.disk.writeFails = fail;
    view.type(`mine ${message}\n`);
    view.idle();
    await drain();
    assert.deepEqual(page.word(tile), ['Not saved', 'tile-doc-state error'], message);
    assert.ok(tile.stateEl.title.startsWith(`${message}\n\n`), tile.stateEl.title);
    assert.equal(view.isDirty(), true);
    assert.equal(view.peekText(), `mine ${message}\n`);
  }
  assert.equal(page.writes().length, 3, 'no retry of its own');
  page.disk.writeFails = null;
  tile.stateEl.click();
  await drain();
  assert.equal(page.disk.files.get('/w/app/plan.md'), 'mine the save failed\n');
  assert.deepEqual(page.word(tile), ['Saved', 'tile-doc-state saved']);
});

test('a deleted file: said plainly under a clean view, the only copy offered back under a dirty one', async () => {
  const page = await docPage({ files: { '/w/app/a.md': 'a\n', '/w/app/b.md': 'b\n' } });
  const clean = await page.open('/w/app/a.md');
  const dirty = await page.open('/w/app/b.md');
  page.views[1].type('b, edited\n');
  page.disk.files.delete('/w/app/a.md');
  page.disk.files.delete('/w/app/b.md');
  await page.changed('/w/app/a.md');
  await page.changed('/w/app/b.md');
  assert.deepEqual(plain(page.banner(clean)), { text: 'a.md is no longer there.', buttons: ['Find it…', 'Close'] });
  assert.deepEqual(page.word(clean), ['Missing', 'tile-doc-state gone']);
  assert.deepEqual(plain(page.banner(dirty)), {
    text: 'b.md has been deleted, and what is on screen is the only copy left.', buttons: ['Keep mine', 'Throw mine away'],
  });
  page.views[1].idle();
  await drain();
  assert.deepEqual(page.writes(), [], 'a missing file is not recreated by a pause');
  await page.press(dirty, 'Keep mine');
  assert.equal(page.disk.files.get('/w/app/b.md'), 'b, edited\n');
  assert.deepEqual(page.word(dirty), ['Saved', 'tile-doc-state saved']);

  // The clean one's file comes back as it was: the notice goes.
  page.disk.files.set('/w/app/a.md', 'a\n');
  await page.changed('/w/app/a.md');
  assert.equal(page.banner(clean), null);
  assert.deepEqual(page.word(clean), ['Saved', 'tile-doc-state saved']);
});

test('a file that cannot be read opens empty and read-only; Find it… points the tile at another file', async () => {
  const page = await docPage({ files: {
    '/w/app/big.md': { ok: false, code: 'E2BIG', path: null, error: 'big.md is 3072 KB — too big to edit here' },
    '/w/api/small.md': 'small\n',
  } });
  const tile = await page.open('/w/app/big.md');
  const view = page.views[0];
  assert.equal(view.readOnly, true);
  assert.equal(view.peekText(), '');
  assert.deepEqual(plain(page.banner(tile)), { text: 'big.md is 3072 KB — too big to edit here', buttons: ['Find it…', 'Close'] });
  page.disk.pick = '/w/api/small.md';
  await page.press(tile, 'Find it…');
  assert.deepEqual(plain(page.calls('doc_pick').map((call) => call.args.start)), ['/w/app']);
  assert.deepEqual(plain(page.calls('doc_unwatch').map((call) => call.args.path)), ['/w/app/big.md']);
  assert.deepEqual(plain(page.calls('doc_watch').map((call) => call.args.path)), ['/w/app/big.md', '/w/api/small.md']);
  assert.equal(view.peekText(), 'small\n');
  assert.equal(view.readOnly, false);
  assert.deepEqual([tile.doc.path, tile.name, tile.projectPath, tile.nameEl.textContent], ['/w/api/small.md', 'small.md', '/w/api', 'small.md']);
  assert.equal(page.banner(tile), null);
  const saved = page.patches().filter((patch) => patch.workspaces).at(-1).workspaces[0].terminals;
  assert.deepEqual(saved.map((entry) => [entry.kind, entry.doc, entry.path]), [['doc', '/w/api/small.md', '/w/api']]);

  // A file that was not there when its tile opened is taken in, editable, once it appears.
  const later = await page.open('/w/app/later.md');
  assert.deepEqual(page.word(later), ['Missing', 'tile-doc-state gone']);
  assert.equal(later.view.readOnly, true);
  page.disk.files.set('/w/app/later.md', 'here now\n');
  await page.changed('/w/app/later.md');
  assert.deepEqual([later.view.peekText(), later.view.readOnly, page.banner(later)], ['here now\n', false, null]);
  assert.deepEqual(page.word(later), ['Saved', 'tile-doc-state saved']);

  // Pointed elsewhere under unsaved edits, the tile keeps them and asks.
  view.type('small, edited\n');
  await page.docs.setDocPath(tile, '/w/api/other.md');
  assert.equal(view.peekText(), 'small, edited\n');
  assert.deepEqual(plain(page.banner(tile).buttons), ['Keep mine', 'Throw mine away']);
  page.disk.files.set('/w/api/third.md', 'third\n');
  await page.docs.setDocPath(tile, '/w/api/third.md');
  assert.equal(view.peekText(), 'small, edited\n');
  assert.deepEqual(plain(page.banner(tile)), { text: 'third.md changed on disk while you were editing it.', buttons: ['Keep mine', 'Take theirs'] });
  await page.press(tile, 'Keep mine');
  assert.equal(page.disk.files.get('/w/api/third.md'), 'small, edited\n');
});

test('one tile per file: Linux paths by their exact text, Windows paths whatever their case and separators', async () => {
  const page = await docPage({ files: {
    '/w/app/Plan.md': 'upper\n', '/w/app/plan.md': 'lower\n', 'C:\\Work\\Plan.md': 'win\n', 'c:/work/plan.md': 'win\n',
  } });
  const upper = await page.open('/w/app/Plan.md');
  const lower = await page.open('/w/app/plan.md');
  assert.notEqual(upper, lower, 'two files that differ in case are two tiles');
  const windows = await page.open('C:\\Work\\Plan.md');
  assert.equal(await page.open('c:/work/plan.md'), windows);
  assert.equal(await page.open('/w/app/plan.md'), lower);
  assert.equal(page.views.length, 3);
  const both = await page.open('c:/work/plan.md', { duplicate: true });
  page.disk.files.set('C:\\Work\\Plan.md', 'rewritten\n');
  page.disk.files.set('c:/work/plan.md', 'rewritten\n');
  await page.changed('C:/WORK/PLAN.MD');
  assert.deepEqual([windows, both].map((tile) => tile.view.peekText()), ['rewritten\n', 'rewritten\n']);
  assert.deepEqual([upper.view.peekText(), lower.view.peekText()], ['upper\n', 'lower\n']);
  assert.equal(page.docs.docTilesFor('/w/app/PLAN.md').length, 0);
});

test('a file belongs to the deepest project holding it, else to its own folder', async () => {
  const project = (name, path) => ({ name, path, hasGit: true, type: 'node', group: '' });
  const page = await docPage({
    files: { '/w/app/docs/plan.md': 'x\n', '/w/app/sub/notes/a.md': 'y\n', '/w/apple/b.md': 'z\n', '/elsewhere/c.md': 'c\n', '/w/app/top.md': 't\n' },
    projects: [project('app', '/w/app'), project('sub', '/w/app/sub'), project('apple', '/w/apple')],
  });
  const rows = [];
  for (const path of ['/w/app/docs/plan.md', '/w/app/sub/notes/a.md', '/w/apple/b.md', '/elsewhere/c.md', '/w/app/top.md']) {
    const tile = await page.open(path);
    rows.push([tile.projectPath, tile.hasGit, tile.subEl.textContent]);
  }
  assert.deepEqual(rows, [
    ['/w/app', true, 'app  ·  docs'],
    ['/w/app/sub', true, 'sub  ·  notes'],
    ['/w/apple', true, 'apple'],
    ['/elsewhere', false, '/elsewhere'],
    ['/w/app', true, 'app'],
  ]);
});

test('links: documents and pictures open beside the tile, other files go to the editor, web addresses outside, the rest nowhere', async () => {
  const page = await docPage({ files: { '/w/app/docs/plan.md': 'x\n', '/w/app/notes/other.md': 'o\n' } });
  const tile = await page.open('/w/app/docs/plan.md');
  const follow = async (target) => {
    tile.view.options.onLink(target, fakeEvent('click'));
    await drain();
  };
  await follow(' ../notes/other.md#part ');
  await follow('shot.png?x=1');
  await follow('build.txt');
  await follow('HTTPS://example.com/a');
  for (const target of ['#section', '', 'javascript:alert(1)', 'data:text/html,hi', 'mailto:a@b.c']) await follow(target);
  const tiles = page.grid.allTiles();
  assert.deepEqual(plain(tiles.map((one) => [one.kind, one.doc ? one.doc.path : one.media.path])), [
    ['doc', '/w/app/docs/plan.md'], ['image', '/w/app/docs/shot.png'], ['doc', '/w/app/notes/other.md'],
  ], 'each opens right after the tile the link is in');
  assert.deepEqual(plain(page.calls('open_editor').map((call) => call.args.path)), ['/w/app/docs/build.txt']);
  assert.deepEqual(plain(page.calls('open_external').map((call) => call.args.url)), ['HTTPS://example.com/a']);
});

test('closing saves unsaved edits without waiting, and lets the file go', async () => {
  const page = await docPage();
  const tile = await page.open('/w/app/plan.md');
  const view = page.views[0];
  view.type('last words\n');
  await page.grid.closeTile(tile);
  await drain();
  assert.equal(view.destroyed, true);
  assert.equal(view.cancelled, 1);
  assert.deepEqual(page.writes().map((write) => [write.text, write.base]), [['last words\n', '# Plan\n\n- [ ] one\n']]);
  assert.deepEqual(plain(page.calls('doc_unwatch').map((call) => call.args.path)), ['/w/app/plan.md']);
  // Its own save coming back finds no tile to refresh.
  await page.changed('/w/app/plan.md');
  assert.equal(page.calls('doc_read').length, 1);
});

test('the tools see what is on screen: the list row and the last lines asked for', async () => {
  const page = await docPage({ files: { '/w/app/plan.md': 'a\nb\nc\nd\n' } });
  const tile = await page.open('/w/app/plan.md');
  tile.view.type('a\nb\nc\nd\ne\n');
  const row = plain(page.docs.docListRow(tile, tile.ws));
  assert.deepEqual(row, { tile: tile.instId, kind: 'doc', workspace: tile.ws.name, activeWorkspace: true, doc: '/w/app/plan.md',
    path: '/w/app', title: null, dirty: true, state: 'dirty', minimized: false });
  for (const [lines, text, more] of [[3, 'c\nd\ne', true], [2.9, 'd\ne', true], [0, 'a\nb\nc\nd\ne', false], [99, 'a\nb\nc\nd\ne', false]]) {
    const read = page.docs.docReadRow(tile, { lines });
    assert.deepEqual([read.text, read.total, read.more], [text, 5, more], `lines ${lines}`);
  }
  assert.equal(page.docs.docReadRow(tile, {}).title, 'plan.md');
  assert.equal(page.module('dashboard/tiles.js').cannotSendText(tile),
    'that tile is a document (plan.md), not a terminal. Edit the file with your own tools — the tile picks the change up by itself.');
});

test('a saved document tile comes back on its file; the menu offers saving only while there is something to save', async () => {
  const page = await dashboard({
    settings: { root: '/w', workspaces: [{ id: 'ws1', name: 'Main', autoNamed: false, terminals: [
      { kind: 'doc', doc: '/w/app/plan.md', path: '/w/app', title: 'the plan' }] }], activeWorkspace: 'ws1' },
    answers: standInDisk({ '/w/app/plan.md': 'saved\n' }).answers,
  });
  // The restore builds its tiles after the page is up, so the editor goes in first.
  const grid = page.module('dashboard/grid.js');
  for (let i = 0; i < 100 && grid.allTiles().length < 1; i++) await drain(1);
  await drain();
  const [tile] = grid.allTiles();
  assert.deepEqual([tile.kind, tile.doc.path, tile.title], ['doc', '/w/app/plan.md', 'the plan']);
  assert.deepEqual(plain(page.calls('doc_watch').map((call) => call.args.path)), ['/w/app/plan.md']);

  const editor = standInEditor();
  page.window.CorvantaDoc = editor.CorvantaDoc;
  const docs = page.module('dashboard/doc-tiles.js');
  const other = await docs.openDoc('/w/app/plan.md', { duplicate: true });
  await drain();
  const head = other.el.querySelector('.tile-head');
  const menuRows = async () => {
    head.dispatchEvent(fakeEvent('contextmenu', { clientX: 5, clientY: 5 }));
    await drain();
    return menus(page).at(-1);
  };
  let menu = await menuRows();
  assert.deepEqual(plain(menuLines(menu)), ['# plan.md', 'Rename this tile…', '—', 'Save now', 'Reload from disk', 'Open another document…',
    'New document…', '—', 'This file', 'Project [app]', '—', 'Minimize to the bar below', 'Close document']);
  assert.deepEqual(plain(menuLines(openSub(page, menu, 'This file'))),
    ['Open in editor', 'Show in folder', 'Copy path', 'Copy the whole document']);
  pick(menu, 'Save now');
  await drain();
  assert.deepEqual(page.calls('doc_write'), [], 'nothing to save yet');
  editor.made[0].type('edited\n');
  menu = await menuRows();
  pick(menu, 'Save now');
  await drain();
  assert.deepEqual(page.calls('doc_write').map((call) => call.args.payload.text), ['edited\n']);
});
