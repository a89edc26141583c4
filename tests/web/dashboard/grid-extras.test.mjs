// Around the grid's tiles, against a recording host: minimized tiles and their cards, files
// dropped on terminals and on the grid, the grid's menu, the exit mark and the branch chip.
import test from 'node:test';
import assert from 'node:assert/strict';
import { dashboard, drain, fakeEvent, menuLines, menus } from './settings-page.mjs';

const open = async (names = ['app', 'app', 'api'], options = {}) => {
  const page = await dashboard(options);
  page.grid = page.module('dashboard/grid.js');
  page.min = page.module('dashboard/minimize.js');
  page.drops = page.module('dashboard/drops.js');
  page.made = [];
  for (const name of names) page.made.push(await page.module('dashboard/projects.js').openProjectTerminal(`/w/${name}`));
  await drain();
  page.ws = () => page.module('dashboard/workspaces.js').activeWs();
  page.cards = () => page.ws().minEl.children;
  page.notices = () => page.byId('gridHost').children.filter((node) => node.classList.contains('grid-notice'));
  return page;
};

// A drag from outside the window that carries these file addresses (or, with `files`, bytes
// without a path).
const fileDrag = (type, { uris = [], files = [], target = null } = {}) => fakeEvent(type, {
  target,
  clientX: 10,
  clientY: 10,
  dataTransfer: {
    types: ['Files', ...(uris.length ? ['text/uri-list'] : [])],
    files,
    dropEffect: 'none',
    getData: (kind) => (kind === 'text/uri-list' ? uris.join('\r\n') : ''),
  },
});

test('minimizing the maximized tile leaves the fill mode; its card shows its state; restoring a tile leaves another fill', async () => {
  const page = await open();
  const [one, two, three] = page.made;
  page.grid.toggleMax(one);
  page.grid.focusTile(one);
  assert.ok(page.ws().gridEl.classList.contains('has-max'));
  page.min.minimizeTile(one);
  assert.equal(page.ws().gridEl.classList.contains('has-max'), false, 'the other tiles stay visible');
  assert.equal(page.grid.isMaximized(one), false);
  assert.ok(one.el.classList.contains('minimized') && one.el.parentNode === page.ws().gridEl, 'hidden, in its place');
  assert.equal(page.grid.focusedTile(), null);
  assert.equal(page.byId('minBar').hidden, false);

  const card = one.minCard;
  assert.deepEqual(page.cards(), [card]);
  assert.equal(card.dataset.inst, one.instId);
  assert.deepEqual(card.children.map((node) => node.className.split(' ')[0]), ['min-mark', 'ptype', 'min-name', 'min-close']);
  assert.equal(card.querySelector('.min-name').textContent, 'app');
  assert.equal(card.querySelector('.min-close').title, 'Close terminal');
  assert.ok(card.classList.contains('targeted'));
  assert.match(card.title, /^app\n\/w\/app\n\n.+  ·  click to put it back in the grid$/);

  one.armed = true;
  page.module('dashboard/tiles.js').setAttention(one, true);
  assert.equal(card.querySelector('.min-mark').className, 'min-mark is-needs');
  assert.ok(card.classList.contains('attention'));
  assert.equal(page.min.minCardNote(one), 'armed — waiting for you to press Enter');
  page.grid.markExited(one, 3);
  assert.equal(card.querySelector('.min-mark').className, 'min-mark is-exited');
  assert.ok(card.classList.contains('exited'));
  assert.equal(page.min.minCardNote(one), 'finished — the shell has exited');

  page.grid.toggleMax(two);
  card.dispatchEvent(fakeEvent('click'));
  assert.equal(one.minimized, false);
  assert.equal(page.grid.isMaximized(two), false, 'restoring leaves the other fill mode');
  assert.equal(one.minCard, null);
  assert.deepEqual(page.cards(), []);
  assert.equal(page.byId('minBar').hidden, true);
  assert.equal(one.attention, false);
  const saved = page.patches().filter((patch) => patch.workspaces).pop().workspaces[0].terminals;
  assert.deepEqual(saved.map((entry) => entry.minimized), [false, false, false]);

  // The close button closes the tile without the click reaching the card.
  page.min.minimizeTile(three);
  three.minCard.querySelector('.min-close').dispatchEvent(fakeEvent('click'));
  await drain();
  assert.equal(three.ws, null);
  assert.deepEqual(page.cards(), []);
  assert.equal(page.byId('minBar').hidden, true);
});

test('the bar shows only while the workspace in front has cards, and a popped tile says where it is', async () => {
  const page = await open(['app']);
  const [tile] = page.made;
  page.min.toggleMinimized(tile);
  assert.equal(page.byId('minBar').hidden, false);
  const first = page.ws();
  const workspaces = page.module('dashboard/workspaces.js');
  await workspaces.newWorkspace();
  await drain();
  assert.equal(page.byId('minBar').hidden, true);
  await workspaces.activateWorkspace(first);
  await drain();
  assert.equal(page.byId('minBar').hidden, false);
  tile.popped = true;
  page.min.paintMinCard(tile);
  assert.ok(tile.minCard.classList.contains('popped'));
  assert.match(tile.minCard.title, /\n\nin a window of its own  ·  click/);
  page.min.toggleMinimized(tile);
  assert.equal(page.byId('minBar').hidden, true);
});

// Each case: the grid's order (lower case minimized), and the tray's order after a drag.
const ORDERS = [
  { grid: 'A b C d e F', tray: 'e b d', want: 'A e C b d F' },
  { grid: 'b d e A C F', tray: 'e d b', want: 'e d b A C F' },
  { grid: 'A C F b d e', tray: 'd e b', want: 'A C F d e b' },
  { grid: 'A b C d F e', tray: 'b d e', want: 'A b C d F e', unchanged: true },
  { grid: 'b A d C e F', tray: 'e d b', want: 'e A d C b F' },
];

test('reordering the cards moves only the hidden tiles, into the slots they held', async () => {
  for (const { grid, tray, want, unchanged } of ORDERS) {
    const page = await open(['app', 'app', 'app', 'app', 'app', 'app']);
    const ws = page.ws();
    const names = grid.split(' ');
    const byName = new Map(names.map((name, at) => [name, page.made[at]]));
    for (const [name, tile] of byName) if (name === name.toLowerCase()) page.min.minimizeTile(tile);
    const nameOf = (node) => names[page.made.findIndex((tile) => tile.el === node || tile.minCard === node)];
    for (const name of tray.split(' ')) ws.minEl.append(byName.get(name).minCard);
    const saves = page.patches().length;
    assert.equal(page.min.commitMinOrder(ws), !unchanged, grid);
    assert.equal(ws.gridEl.children.map(nameOf).join(' '), want, `${grid} / ${tray}`);
    const visible = (text) => text.split(' ').filter((name) => name !== name.toLowerCase()).join(' ');
    assert.equal(visible(ws.gridEl.children.map(nameOf).join(' ')), visible(grid), 'no visible tile moved');
    assert.equal([...ws.terms.values()].map((tile) => names[page.made.indexOf(tile)]).join(' '), want, 'the map follows the grid');
    assert.equal(page.patches().length > saves, !unchanged);
  }
});

test('a file dropped on a live terminal is typed quoted with one space after and no Enter; on an exited one it falls to the grid', async () => {
  const page = await open(['app', 'api']);
  const [tile, other] = page.made;
  const over = fileDrag('dragover', { uris: ['file:///data/shots/a%20b.png'], target: tile.el });
  tile.el.dispatchEvent(over);
  assert.ok(over.defaultPrevented && over.stopped);
  assert.equal(over.dataTransfer.dropEffect, 'copy');
  assert.ok(tile.el.classList.contains('file-over'));
  tile.el.dispatchEvent(fileDrag('drop', { uris: ['file:///data/shots/a%20b.png', '# a comment', 'file:///data/it%27s.md'], target: tile.el }));
  await drain();
  assert.equal(tile.el.classList.contains('file-over'), false);
  assert.deepEqual(page.calls('term_input').map((call) => call.args), [{ id: tile.id, data: "'/data/shots/a b.png' '/data/it'\\''s.md' " }]);
  assert.equal(tile.armed, true);
  assert.equal(tile.status.state, 'needs-you');
  assert.equal(page.grid.focusedTile(), tile);

  page.grid.markExited(other, 0);
  const late = fileDrag('drop', { uris: ['file:///data/notes.txt'], target: other.el });
  other.el.dispatchEvent(late);
  await drain();
  assert.equal(page.calls('term_input').length, 1, 'nothing typed into the ended shell');
  assert.ok(late.defaultPrevented, 'the grid took it');
  assert.deepEqual(page.notices().map((node) => [node.textContent, node.hidden]),
    [['notes.txt is not a kind of file a tile can show — drop it on a terminal instead and its path lands in the prompt', false]]);
});

test('files dropped on the grid open as tiles of their kind, others are refused in one notice, however many', async () => {
  const page = await open(['app']);
  const grid = page.ws().gridEl;
  const drop = async (uris) => {
    grid.dispatchEvent(fileDrag('drop', { uris, target: grid }));
    await drain();
    return page.notices().map((node) => node.textContent);
  };
  const kinds = () => [...page.grid.allTiles().map((tile) => tile.kind)].sort();
  assert.deepEqual(await drop(['file:///data/notes.txt', 'file:///data/shot.png']),
    ['notes.txt is not a kind of file a tile can show — drop it on a terminal instead and its path lands in the prompt']);
  assert.deepEqual(kinds(), ['image', 'term']);
  await drop(['file:///data/a.md']);
  assert.deepEqual(kinds(), ['doc', 'image', 'term']);
  assert.deepEqual(page.calls('doc_watch').map((call) => call.args.path), ['/data/shot.png', '/data/a.md']);
  const many = Array.from({ length: 200 }, (_, at) => `file:///data/f${at}.${at % 2 ? 'txt' : 'log'}`);
  assert.deepEqual(await drop(many), ['200 of those are not kinds of file a tile can show']);
  assert.equal(page.calls('term_input').length, 0);
  assert.equal(page.calls('term_create').length, 1, 'no shell started for a file');

  const window = page.window;
  const refusal = fileDrag('dragover', { uris: ['file:///data/a.png'] });
  for (const { type, listener } of window.listeners) if (type === 'dragover') listener(refusal);
  assert.ok(refusal.defaultPrevented);
  assert.equal(refusal.dataTransfer.dropEffect, 'none');
});

test('with a file-tile opener in the page, each dropped file opens after the one before it', async () => {
  const page = await open(['app', 'api']);
  const opened = [];
  page.drops.useFileOpener((path, { near }) => {
    const tile = { path };
    opened.push([path, near ? near.path || near.projectPath : null]);
    return tile;
  });
  const last = await page.drops.openDroppedFiles(['/data/a.png', '/data/b.txt', '/data/c.md'], { ws: page.ws(), near: page.made[0] });
  assert.deepEqual(opened, [['/data/a.png', '/w/app'], ['/data/c.md', '/data/a.png']]);
  assert.equal(last.path, '/data/c.md');
  assert.deepEqual(page.notices().map((node) => node.textContent),
    ['b.txt is not a kind of file a tile can show — drop it on a terminal instead and its path lands in the prompt']);
});

test('a right-click on the bare grid opens the new-tile rows and the palette row; on a tile it does not', async () => {
  const page = await open(['app']);
  const grid = page.ws().gridEl;
  const onTile = fakeEvent('contextmenu', { target: page.made[0].el, clientX: 5, clientY: 5 });
  grid.dispatchEvent(onTile);
  assert.equal(menus(page).filter((menu) => menu.classList.contains('new-menu')).length, 0);
  const bare = fakeEvent('contextmenu', { target: grid, clientX: 40, clientY: 50 });
  grid.dispatchEvent(bare);
  assert.ok(bare.defaultPrevented);
  const menu = menus(page).at(-1);
  assert.ok(menu.classList.contains('ctx-menu') && menu.classList.contains('new-menu'));
  assert.deepEqual(menuLines(menu).map((line) => line.replace(/ \[.*\]$/, '')), [
    `# ${page.ws().name}`,
    'New terminal in app',
    'New chat in app',
    'Open a file…',
    'New document in app…',
    'Browser tile in app',
    'New plan…',
    'Startup command…',
    '—',
    'In another project, or anything else…',
  ]);
});

test('the exit mark gives the code when there is one', async () => {
  const page = await open(['app', 'api']);
  const [one, two] = page.made;
  page.grid.markExited(one, 101);
  page.grid.markExited(two);
  assert.deepEqual([one.exitText.textContent, two.exitText.textContent], ['process exited (101)', 'process exited']);
  assert.deepEqual([one.exitCode, two.exitCode], [101, null]);
  assert.ok(one.el.classList.contains('exited') && typeof one.exitedAt === 'number');
});

test('the branch chip: a pin outside a repository shows its branch; a repository shows its dot, counts and warning', async () => {
  const page = await open(['app']);
  const chip = page.module('dashboard/git-chip.js');
  const [tile] = page.made;
  const parts = () => tile.gitEl.children.map((node) => `${node.className}:${node.textContent}`);

  tile.pin = { branch: 'feat', path: '/w/app-feat' };
  tile.cwd = '/w/app-feat';
  page.module('dashboard/projects.js').paintGit(tile);
  assert.equal(tile.gitEl.hidden, false);
  assert.deepEqual(parts(), ['tile-branch pinned:⎇feat▾']);
  assert.ok(tile.gitEl.querySelector('.tile-branch').title.startsWith('pinned worktree: /w/app-feat\n'));

  tile.pin = null;
  chip.paintTileGit(tile, { isRepo: false });
  assert.equal(tile.gitEl.hidden, true);

  tile.pin = { branch: 'feat', path: '/w/app-feat' };
  chip.paintTileGit(tile, { isRepo: true, branch: 'main', files: 1, ahead: 2, behind: 0 });
  assert.deepEqual(parts(), ['tile-branch pinned warned:⎇main▾', 'tile-branch-warn:pinned to feat', 'dot dirty:', 'git-counts: 1 ↑2']);
  const warn = tile.gitEl.querySelector('.tile-branch-warn');
  assert.match(warn.title, /^pinned to feat, but \/w\/app-feat is on main/);
  assert.equal(tile.gitEl.querySelector('.tile-branch').title,
    `pinned worktree: /w/app-feat\n1 file changed\n\n⚠ ${warn.title}\n\nClick to open this tile on another branch`);

  tile.pin = null;
  tile.cwd = '/w/app';
  chip.paintTileGit(tile, { isRepo: true, branch: '', files: 0, ahead: 0, behind: 3 });
  assert.deepEqual(parts(), ['tile-branch:⎇?▾', 'dot clean:', 'git-counts: clean ↓3']);
  assert.equal(tile.gitEl.querySelector('.tile-branch').title, '/w/app\n\nClick to open this tile on another branch');
});

// A file of a drop that has bytes and no path, as the browser hands it over.
const bytesFile = (name, bytes, { size = bytes.length } = {}) => {
  const file = { name, size, reads: 0 };
  file.arrayBuffer = async () => {
    file.reads += 1;
    return Uint8Array.from(bytes).buffer;
  };
  return file;
};

test('bytes dropped without a path are stored by the host and open as an image tile; a failure says why over the grid', async () => {
  const stored = [];
  const page = await open(['app'], {
    globals: { btoa },
    answers: {
      media_stash: ({ name, data }) => {
        stored.push([name, data]);
        if (name === 'locked.png') return { ok: false, code: 'EWRITE', error: 'could not save that: Permission denied' };
        if (name === 'odd.png') return { ok: false };
        return { ok: true, media: { path: `/data/pasted/${name.replace(/\.png$/, '')}-1.png`, name: 'x.png', kind: 'image', size: 3 } };
      },
      media_probe: ({ path }) => ({ ok: true, media: { path, name: path.split('/').pop(), kind: 'image', size: 3, sizeText: '3 bytes', mtimeMs: 7 } }),
      doc_watch: ({ path }) => ({ ok: true, path }),
      git_status: () => ({}),
    },
  });
  const grid = page.ws().gridEl;
  const drop = async (files) => {
    grid.dispatchEvent(fileDrag('drop', { files, target: grid }));
    await drain();
    return page.notices().filter((node) => !node.hidden).map((node) => node.textContent);
  };
  const media = () => Array.from(page.grid.allTiles().filter((tile) => tile.kind === 'image'), (tile) => tile.media.path);

  assert.deepEqual(await drop([bytesFile('cat.png', [1, 2, 3]), bytesFile('', [0, 0, 0])]), []);
  assert.deepEqual(stored, [['cat.png', 'AQID'], ['dropped.png', 'AAAA']], 'the bytes as they are, named by the file or dropped.png');
  assert.deepEqual(media(), ['/data/pasted/cat-1.png', '/data/pasted/dropped-1.png'], 'each opens after the one before');

  const big = bytesFile('huge.png', [1], { size: 33554433 });
  assert.deepEqual(await drop([bytesFile('locked.png', [1]), bytesFile('odd.png', [1]), big]), [
    'could not save that: Permission denied  ·  that could not be saved  ·  that is bigger than the 32 MB a paste can carry. Save it to a file and drop that in instead',
  ]);
  assert.equal(big.reads, 0, 'a file over the limit is never read');
  assert.equal(stored.length, 4);
  assert.equal(media().length, 2);

  // Dropped on a terminal, the stored file's path lands in its prompt.
  const tile = page.made[0];
  tile.el.dispatchEvent(fileDrag('drop', { files: [bytesFile('shot.png', [9])], target: tile.el }));
  await drain();
  assert.deepEqual(page.calls('term_input').map((call) => call.args), [{ id: tile.id, data: '/data/pasted/shot-1.png ' }]);
});
