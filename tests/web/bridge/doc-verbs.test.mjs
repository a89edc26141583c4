// The verbs that put markdown documents on screen, in the whole page against a host that keeps a
// few files: "doc" opens a document beside the focused tile or points a document tile at another
// file, answering its lines and headings; "list" and "read" describe document tiles; "plan" opens
// the documents of a plan as tiles of their own.
import test from 'node:test';
import assert from 'node:assert/strict';
import { dashboard, drain, project } from '../dashboard/settings-page.mjs';

const PLAN = '# Plan\n\nWhy.\n\n## Steps\n\n- [ ] one\n- [ ] two\n\n### Done when\n\nall ticked\n';
const MANY = Array.from({ length: 14 }, (_, at) => `${'#'.repeat((at % 3) + 1)} H${at + 1}\n`).join('\n');

const docsPage = async () => {
  const files = new Map([
    ['/w/app/notes/plan.md', PLAN],
    ['/w/app/many.md', MANY],
    ['/w/app/empty.md', ''],
    ['/w/api/README.md', 'one\ntwo\nthree\nfour\nfive\n'],
  ]);
  const page = await dashboard({
    projects: [project('app'), project('api')],
    entries: ['docs/doc-view.js'],
    answers: {
      doc_read: (args) => {
        if (args.path === '/w/app/odd.md') return { ok: false };
        return files.has(args.path)
          ? { ok: true, doc: { path: args.path, name: args.path.split('/').pop(), text: files.get(args.path), eol: '\n', bom: false, mtimeMs: 1, size: 1 } }
          : { ok: false, code: 'ENOENT', path: args.path, error: `${args.path.split('/').pop()} was not found` };
      },
      doc_watch: (args) => ({ ok: true, path: args.path }),
      doc_unwatch: true,
      git_status: () => ({}),
      bridge_reply: null,
    },
  });
  page.grid = page.module('dashboard/grid.js');
  page.bridge = async (cmd, args) => {
    const rid = 100 + page.calls('bridge_reply').length;
    page.emit('bridge:request', { rid, cmd, args });
    for (let i = 0; i < 300; i++) {
      const reply = page.calls('bridge_reply').map((call) => call.args.payload).find((payload) => payload.rid === rid);
      if (reply) return reply.ok ? reply.data : { error: reply.error };
      await drain(1);
    }
    throw new Error(`no answer to ${cmd}`);
  };
  // Tile ids in grid order on the workspace in front.
  page.order = () => page.tiles().map((el) => page.grid.allTiles().find((tile) => tile.el === el).instId);
  const projects = page.module('dashboard/projects.js');
  page.first = await projects.openProjectTerminal('/w/app');
  page.second = await projects.openProjectTerminal('/w/api');
  page.grid.focusTile(page.first);
  await drain();
  return page;
};

test('doc opens a document after the focused tile and answers its lines and first twelve headings; again, it is the same tile', async () => {
  const page = await docsPage();
  const [first, second] = [page.first.instId, page.second.instId];
  const opened = await page.bridge('doc', { path: 'notes/plan.md', tile: null, project: null, title: null, workspace: null });
  assert.deepEqual(opened, {
    tile: opened.tile, workspace: 'app', doc: '/w/app/notes/plan.md', project: 'app', title: 'plan.md', lines: 12,
    headings: ['# Plan', '## Steps', '### Done when'],
  });
  assert.deepEqual(page.order(), [first, opened.tile, second], 'beside the tile that was focused');
  assert.equal(page.grid.focusedTile().instId, opened.tile, 'the new tile takes the focus of the workspace on screen');

  page.grid.focusTile(page.second);
  const again = await page.bridge('doc', { path: '/w/app/notes/plan.md', title: ' Steps ' });
  assert.deepEqual([again.tile, again.title], [opened.tile, 'Steps'], 'a document already open is brought forward, renamed');
  assert.deepEqual(page.order(), [first, opened.tile, second]);

  const many = await page.bridge('doc', { path: 'many.md', project: 'app' });
  assert.deepEqual(many.headings, ['# H1', '## H2', '### H3', '# H4', '## H5', '### H6', '# H7', '## H8', '### H9', '# H10', '## H11', '### H12']);
  assert.deepEqual(page.order(), [first, opened.tile, many.tile, second], 'after the document brought forward');
  const empty = await page.bridge('doc', { path: 'empty.md', project: 'app' });
  assert.deepEqual([empty.lines, empty.headings], [0, []]);
});

test('doc with a document tile points that tile at the file; every refusal is in the verb\'s words and opens nothing', async () => {
  const page = await docsPage();
  const opened = await page.bridge('doc', { path: '/w/app/notes/plan.md' });
  const pointed = await page.bridge('doc', { path: '/w/api/README.md', tile: opened.tile });
  assert.deepEqual([pointed.tile, pointed.doc, pointed.project, pointed.lines, pointed.headings],
    [opened.tile, '/w/api/README.md', 'api', 5, []]);
  const tiles = page.grid.allTiles().length;

  const first = page.first.instId;
  const cases = [
    [{ path: 'notes.txt', project: 'app' }, 'a tile cannot show that kind of file: /w/app/notes.txt. Markdown (md, markdown, mdx), images (png, jpg, gif, webp, svg, avif), video (mp4, webm), audio (mp3, wav, ogg, flac) and pdf.'],
    [{ path: 'gone.md', project: 'app' }, 'gone.md was not found'],
    [{ path: 'odd.md', project: 'app' }, 'could not read /w/app/odd.md'],
    [{ path: 'notes/plan.md', tile: first }, `${first} is a terminal, and plan.md needs a document tile. Leave \`tile\` off and it opens beside it instead.`],
    [{ path: '/w/app/notes/plan.md', tile: 'inst99' }, 'no tile with id inst99'],
    [{ path: '/w/app/notes/plan.md', workspace: 'nope' }, 'no workspace matches "nope"'],
    [{ path: ' ' }, 'no path given'],
  ];
  for (const [args, error] of cases) assert.deepEqual(await page.bridge('doc', args), { error }, JSON.stringify(args));
  assert.equal(page.grid.allTiles().length, tiles);
});

test('list and read describe a document tile; read with lines gives the last lines on screen', async () => {
  const page = await docsPage();
  const opened = await page.bridge('doc', { path: '/w/api/README.md' });
  const listed = await page.bridge('list', {});
  assert.equal(listed.documents, 1);
  assert.deepEqual(listed.tiles.find((row) => row.tile === opened.tile), {
    tile: opened.tile, kind: 'doc', workspace: 'app', activeWorkspace: true, doc: '/w/api/README.md', path: '/w/api',
    title: null, dirty: false, state: 'saved', minimized: false,
  });
  const read = (lines) => page.bridge('read', { tile: opened.tile, lines });
  const head = { tile: opened.tile, kind: 'doc', doc: '/w/api/README.md', title: 'README.md', dirty: false, state: 'saved', total: 5 };
  assert.deepEqual(await read(3), { ...head, more: true, text: 'three\nfour\nfive' });
  for (const lines of [0, null, 5, 9000]) {
    assert.deepEqual(await read(lines), { ...head, more: false, text: 'one\ntwo\nthree\nfour\nfive' }, String(lines));
  }
  assert.deepEqual(await page.bridge('send', { tile: opened.tile, text: 'ls' }),
    { error: 'that tile is a document (README.md), not a terminal. Edit the file with your own tools — the tile picks the change up by itself.' });
});

test('a plan opens its documents as tiles of their own, unfocused, and refuses one that does not read before opening anything', async () => {
  const page = await docsPage();
  const shown = await page.bridge('doc', { path: '/w/app/notes/plan.md' });
  const workspaces = page.module('dashboard/workspaces.js');
  const before = workspaces.workspaceList().length;
  assert.deepEqual(await page.bridge('plan', { tiles: [{ project: 'app', doc: 'notes/plan.md' }, { project: 'app', doc: 'gone.md' }] }),
    { error: 'nothing was opened — 2 tiles requested:\ntile 2: gone.md was not found' });
  assert.equal(workspaces.workspaceList().length, before);

  const plan = await page.bridge('plan', { workspace: 'current', tiles: [
    { project: 'app', prompt: 'read the plan' }, { project: 'app', doc: 'notes/plan.md', title: ' The plan ' },
  ] });
  const [term, doc] = plan.tiles;
  assert.deepEqual(doc, { tile: doc.tile, kind: 'doc', doc: '/w/app/notes/plan.md', project: 'app', path: '/w/app', title: 'The plan' });
  assert.notEqual(doc.tile, shown.tile, 'a plan\'s document is a tile of its own even when the file is open');
  assert.equal(page.order().indexOf(doc.tile), page.order().indexOf(term.tile) + 1, 'after the terminal that had the focus');
  assert.equal(page.grid.focusedTile().instId, term.tile, 'the document does not take the focus');
});
