// The verbs that put media files on screen, in the whole page against a host that keeps a few of
// them: "doc" probes a picture first and opens it beside the focused tile or points a tile of its
// kind at it, answering the tile's read row; "list" and "read" describe media tiles; "plan" opens
// the media files of a plan as tiles of their own.
import test from 'node:test';
import assert from 'node:assert/strict';
import { dashboard, drain, project } from '../dashboard/settings-page.mjs';

const KINDS = { png: 'image', mp4: 'video', wav: 'audio', pdf: 'pdf' };
const FILES = new Map([
  ['/w/app/shot.png', 2048],
  ['/w/app/other.png', 10],
  ['/w/api/demo.mp4', 4096],
  ['/w/app/notes/plan.md', 0],
]);

const mediaPage = async () => {
  const page = await dashboard({
    projects: [project('app'), project('api')],
    answers: {
      media_probe: ({ path }) => (FILES.has(path) && !path.endsWith('.md')
        ? { ok: true, media: { path, name: path.split('/').pop(), kind: KINDS[path.split('.').pop()], size: FILES.get(path), sizeText: `${FILES.get(path)} bytes`, mtimeMs: 7 } }
        : { ok: false, code: 'ENOENT', error: `${path.split('/').pop()} is not there` }),
      doc_read: ({ path }) => (FILES.has(path)
        ? { ok: true, doc: { path, name: 'plan.md', text: '# Plan\n', eol: '\n', bom: false, mtimeMs: 1, size: 7 } }
        : { ok: false, code: 'ENOENT', error: 'not there' }),
      doc_watch: ({ path }) => ({ ok: true, path }),
      doc_unwatch: true,
      git_status: () => ({}),
      bridge_reply: null,
    },
    entries: ['docs/doc-view.js'],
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
  page.order = () => page.tiles().map((el) => page.grid.allTiles().find((tile) => tile.el === el).instId);
  const projects = page.module('dashboard/projects.js');
  page.first = await projects.openProjectTerminal('/w/app');
  page.second = await projects.openProjectTerminal('/w/api');
  page.grid.focusTile(page.first);
  await drain();
  return page;
};

const READ_TEXT = (noun, path) => `This tile is ${noun}, not a terminal or a document — there is nothing to read out of it. It is showing ${path}.`;

test('doc probes a picture and opens it beside the focused tile, answering its read row; again, it is the same tile', async () => {
  const page = await mediaPage();
  const opened = await page.bridge('doc', { path: 'shot.png', project: 'app', title: null, tile: null, workspace: null });
  assert.deepEqual(opened, {
    tile: opened.tile, kind: 'image', media: '/w/app/shot.png', title: 'shot.png', size: '2048 bytes',
    text: READ_TEXT('an image', '/w/app/shot.png'), workspace: 'app', project: 'app',
  });
  assert.deepEqual(page.order(), [page.first.instId, opened.tile, page.second.instId]);
  assert.equal(page.grid.focusedTile().instId, opened.tile);
  const probes = page.calls('media_probe').map((call) => call.args.path);
  assert.deepEqual(probes, ['/w/app/shot.png', '/w/app/shot.png'], 'the verb probes, then the tile as it loads');

  page.grid.focusTile(page.second);
  const again = await page.bridge('doc', { path: '/w/app/shot.png', title: ' Mock-up ' });
  assert.deepEqual([again.tile, again.title], [opened.tile, 'Mock-up']);
  assert.equal(page.grid.allTiles().length, 3);
});

test('doc with a tile of the file\'s kind points it at the file; a tile of another kind, and a file that does not probe, are refused', async () => {
  const page = await mediaPage();
  const shot = await page.bridge('doc', { path: '/w/app/shot.png' });
  const pointed = await page.bridge('doc', { path: '/w/app/other.png', tile: shot.tile });
  assert.deepEqual([pointed.tile, pointed.media, pointed.size], [shot.tile, '/w/app/other.png', '10 bytes']);
  const tiles = page.grid.allTiles().length;
  const doc = await page.bridge('doc', { path: '/w/app/notes/plan.md' });
  const cases = [
    [{ path: '/w/app/shot.png', tile: doc.tile }, `${doc.tile} is a document, and shot.png needs an image tile. Leave \`tile\` off and it opens beside it instead.`],
    [{ path: '/w/api/demo.mp4', tile: shot.tile }, `${shot.tile} is an image, and demo.mp4 needs a video tile. Leave \`tile\` off and it opens beside it instead.`],
    [{ path: '/w/app/notes/plan.md', tile: shot.tile }, `${shot.tile} is an image, and plan.md needs a document tile. Leave \`tile\` off and it opens beside it instead.`],
    [{ path: 'gone.pdf', project: 'app' }, 'gone.pdf is not there'],
  ];
  for (const [args, error] of cases) assert.deepEqual(await page.bridge('doc', args), { error }, JSON.stringify(args));
  assert.equal(page.grid.allTiles().length, tiles + 1, 'only the document opened');
});

test('list counts and describes media tiles; read answers the media sentence; send refuses them', async () => {
  const page = await mediaPage();
  const shot = await page.bridge('doc', { path: '/w/app/shot.png' });
  const listed = await page.bridge('list', {});
  assert.equal(listed.media, 1);
  assert.deepEqual(listed.tiles.find((row) => row.tile === shot.tile), {
    tile: shot.tile, kind: 'image', workspace: 'app', activeWorkspace: true, media: '/w/app/shot.png', path: '/w/app', title: null,
    size: '2048 bytes', minimized: false,
  });
  const read = await page.bridge('read', { tile: shot.tile });
  assert.equal(read.text, READ_TEXT('an image', '/w/app/shot.png'));
  assert.deepEqual(await page.bridge('send', { tile: shot.tile, text: 'ls' }),
    { error: 'that tile is an image, not a terminal — there is no shell in it to type into.' });
});

test('a plan opens its media files as new tiles without the focus, and refuses one that does not probe before opening anything', async () => {
  const page = await mediaPage();
  const shown = await page.bridge('doc', { path: '/w/app/shot.png' });
  page.grid.focusTile(page.first);
  const before = page.grid.allTiles().length;
  assert.deepEqual(await page.bridge('plan', { workspace: 'current', tiles: [{ project: 'app', doc: 'shot.png' }, { project: 'api', doc: 'missing.mp4' }] }),
    { error: `nothing was opened — 2 tiles requested:\ntile 2: missing.mp4 is not there` });
  assert.equal(page.grid.allTiles().length, before);

  const plan = await page.bridge('plan', { workspace: 'current', tiles: [
    { project: 'app', doc: 'shot.png', title: 'again' }, { project: 'api', doc: 'demo.mp4' },
  ] });
  assert.deepEqual(plan.tiles.map((row) => [row.kind, row.doc, row.project, row.path, row.title]), [
    ['image', '/w/app/shot.png', 'app', '/w/app', 'again'], ['video', '/w/api/demo.mp4', 'api', '/w/api', 'demo.mp4'],
  ]);
  assert.notEqual(plan.tiles[0].tile, shown.tile, 'a tile of its own, though the file is open');
  assert.equal(page.grid.focusedTile(), page.first, 'the focus stays');
  assert.deepEqual(page.order(), [page.first.instId, plan.tiles[1].tile, plan.tiles[0].tile, shown.tile, page.second.instId],
    'each right after the focused tile');
});
