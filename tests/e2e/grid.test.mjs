// The tile grid in the real window: terminal tiles opened from the sidebar, one text broadcast to
// them, workspaces restored from the settings file, screenshots of full grids, and settings that
// hold broken or outsized workspaces.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { inPage, tempDir, screenshot } from './harness.mjs';

const git = (folder, ...args) =>
  execFileSync('git', ['-c', 'core.fsmonitor=false', '-c', 'user.name=Corvanta Test', '-c', 'user.email=test@invalid',
    '-c', 'init.defaultBranch=main', '-c', 'commit.gpgsign=false', ...args], { cwd: folder, stdio: 'pipe' });

const write = (file, text = '') => {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
};

function repo(folder, files) {
  for (const [name, text] of Object.entries(files)) write(path.join(folder, name), text);
  git(folder, 'init', '-q');
  git(folder, 'add', '-A');
  git(folder, 'commit', '-q', '-m', 'Initial layout');
}

// A projects root with a few repositories of different kinds.
function fixtureRoot() {
  const root = path.join(tempDir('corvanta-grid-'), 'dev');
  repo(path.join(root, 'alpha'), { 'package.json': '{"name":"alpha"}\n', 'src/index.js': 'export {};\n', 'README.md': '# alpha\n' });
  repo(path.join(root, 'beta'), { 'Cargo.toml': '[package]\nname = "beta"\n', 'src/main.rs': 'fn main() {}\n' });
  repo(path.join(root, 'gamma'), { 'pyproject.toml': '[project]\nname = "gamma"\n', 'app.py': 'print(1)\n' });
  write(path.join(root, 'beta', 'src', 'lib.rs'), 'pub fn lib() {}\n');
  return root;
}

// Page-side helpers: waiting, the tiles of the workspace in front and their text as the host reads it.
const helpers = `
  const c = window.corvanta;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const wait = async (check, what, ms = 30000) => {
    const end = Date.now() + patience(ms);
    while (Date.now() < end) { const value = await check(); if (value) return value; await sleep(60); }
    throw new Error('timed out waiting for ' + what);
  };
  const tiles = () => [...document.querySelectorAll('.ws-grid.active > .tile')];
  const textOf = (id, lines = 60) => c.viewAsk(id, 'text', { lines }).then((answer) => (answer && answer.text) || '');
  const prompted = async (tile) => Boolean(tile.dataset.session) && /[#$] ?$/.test(await textOf(tile.dataset.session));
  const allPrompted = async () => (await Promise.all(tiles().map(prompted))).every(Boolean);
  const rowNamed = (name) => [...document.querySelectorAll('#projectList .proj')]
    .find((row) => row.querySelector('.proj-name').textContent === name);
  const names = () => tiles().map((tile) => tile.querySelector('.tile-name').textContent);
  const broadcast = (text) => {
    const box = document.getElementById('broadcast');
    box.value = text;
    box.dispatchEvent(new Event('input'));
    box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  };
  await wait(() => document.documentElement.dataset.ready === 'true', 'the page');
`;

const settingsFile = (appdata) => JSON.parse(readFileSync(path.join(appdata, 'corvanta-settings.json'), 'utf8'));

test('two terminals of one project take one broadcast and come back after a restart', async () => {
  const root = fixtureRoot();
  const alpha = path.join(root, 'alpha');
  const first = await inPage(`async (report) => {
    ${helpers}
    await wait(() => rowNamed('alpha'), 'the project row');
    rowNamed('alpha').click();
    await wait(() => tiles().length === 1 && tiles()[0].dataset.session, 'the first tile');
    rowNamed('alpha').click();
    await wait(() => tiles().length === 2 && tiles()[1].dataset.session, 'the second tile');
    await wait(allPrompted, 'both prompts');
    const before = document.getElementById('targetInfo').textContent;
    broadcast('echo BROADCAST_OK');
    const ids = tiles().map((tile) => tile.dataset.session);
    await wait(async () => (await Promise.all(ids.map((id) => textOf(id)))).every((text) => /^BROADCAST_OK$/m.test(text)),
      'the broadcast output in both tiles');
    const texts = await Promise.all(ids.map((id) => textOf(id)));
    await sleep(700);
    report({
      ids, texts, names: names(), before, box: document.getElementById('broadcast').value,
      tab: document.querySelector('.ws-tab.active .ws-name').textContent,
      history: (await c.getSettings()).history,
    });
  }`, { keep: true, timeoutMs: 90000, settings: { root, shell: 'bash' } });
  const { result } = first;
  assert.equal(result.thrown, undefined);
  assert.deepEqual(result.names, ['alpha', 'alpha  #2']);
  assert.equal(result.before, '2 / 2 targeted');
  assert.equal(result.tab, 'alpha', 'the workspace took its first tile\'s name');
  assert.equal(result.box, '', 'the box is emptied after sending');
  assert.deepEqual(result.history, ['echo BROADCAST_OK']);
  assert.equal(new Set(result.ids).size, 2);
  for (const text of result.texts) {
    assert.match(text, /echo BROADCAST_OK/);
    assert.match(text, /^BROADCAST_OK$/m);
    assert.ok(text.includes(alpha), 'the shell runs in the project folder');
  }
  await first.app.stop();

  const saved = settingsFile(first.appdata);
  const [ws] = saved.workspaces;
  assert.deepEqual(Object.keys(ws), ['id', 'name', 'autoNamed', 'columns', 'tileHeight', 'root', 'startup', 'lastProject', 'terminals']);
  assert.deepEqual(ws.terminals.map((entry) => [entry.path, entry.title, entry.checked]), [[alpha, null, true], [alpha, null, true]]);
  assert.equal(saved.activeWorkspace, ws.id);

  const second = await inPage(`async (report) => {
    ${helpers}
    await wait(() => tiles().length === 2 && tiles().every((tile) => tile.dataset.session), 'the restored tiles');
    await wait(allPrompted, 'the restored prompts');
    const ids = tiles().map((tile) => tile.dataset.session);
    report({ names: names(), ids, texts: await Promise.all(ids.map((id) => textOf(id))), tab: document.querySelector('.ws-tab.active .ws-name').textContent });
  }`, { reuse: first.fresh, timeoutMs: 90000 });
  assert.equal(second.result.thrown, undefined);
  assert.deepEqual(second.result.names, ['alpha', 'alpha  #2']);
  assert.equal(second.result.tab, 'alpha');
  for (const text of second.result.texts) {
    assert.ok(text.includes(alpha), 'a new shell in the project folder');
    assert.doesNotMatch(text, /BROADCAST_OK/, 'a restored tile starts a new shell, not the old screen');
  }
});

test('grids of 1, 4 and 9 terminals', async () => {
  const root = fixtureRoot();
  const projects = ['alpha', 'beta', 'gamma'].map((name) => path.join(root, name));
  const layouts = [
    { count: 1, columns: 1, tileHeight: 340, tall: true },
    { count: 4, columns: 2, tileHeight: 340 },
    { count: 9, columns: 3, tileHeight: 226 },
  ];
  const shots = [];
  for (const layout of layouts) {
    const terminals = Array.from({ length: layout.count }, (_, i) => ({
      path: projects[i % projects.length], title: null, checked: true, height: null, tall: layout.tall === true,
    }));
    const { result, app } = await inPage(`async (report) => {
      ${helpers}
      await wait(() => tiles().length === ${layout.count} && tiles().every((tile) => tile.dataset.session), 'the tiles');
      await wait(allPrompted, 'the prompts', 60000);
      broadcast('git log --oneline --decorate -3; git status -sb; ls -la --color=always');
      await wait(async () => (await Promise.all(tiles().map((tile) => textOf(tile.dataset.session))))
        .every((text) => /Initial layout/.test(text) && /[#$] ?$/.test(text)), 'the command output');
      tiles()[0].dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      await sleep(600);
      const boxes = tiles().map((tile) => { const b = tile.getBoundingClientRect(); return [Math.round(b.left), Math.round(b.top), Math.round(b.width), Math.round(b.height)]; });
      const host = document.getElementById('gridHost').getBoundingClientRect();
      report({ boxes, host: [Math.round(host.left), Math.round(host.top), Math.round(host.width), Math.round(host.height)], names: names() });
    }`, {
      keep: true,
      timeoutMs: 120000,
      settings: {
        root, shell: 'bash',
        workspaces: [{ id: 'ws1', name: `${layout.count} up`, autoNamed: false, columns: layout.columns, tileHeight: layout.tileHeight, root, startup: null, lastProject: null, terminals }],
        activeWorkspace: 'ws1',
      },
    });
    try {
      assert.equal(result.thrown, undefined);
      const file = path.join(process.env.CORVANTA_E2E_ARTIFACTS || tempDir('corvanta-shots-'), `grid-${layout.count}.png`);
      assert.ok(screenshot(file));
      shots.push(file);
      const { boxes, host } = result;
      assert.equal(boxes.length, layout.count);
      // Every tile is inside the grid, the rows hold `columns` tiles and nothing overlaps.
      const lefts = new Set(boxes.map((box) => box[0]));
      assert.equal(lefts.size, layout.columns);
      for (const [left, top, width, height] of boxes) {
        assert.ok(left >= host[0] && left + width <= host[0] + host[2] + 1, `tile inside the grid: ${boxes}`);
        assert.ok(top >= host[1] && top + height <= host[1] + host[3] + 1, `tile on screen: ${boxes} in ${host}`);
      }
      for (let a = 0; a < boxes.length; a++) {
        for (let b = a + 1; b < boxes.length; b++) {
          const [l1, t1, w1, h1] = boxes[a];
          const [l2, t2, w2, h2] = boxes[b];
          assert.ok(l1 + w1 <= l2 || l2 + w2 <= l1 || t1 + h1 <= t2 || t2 + h2 <= t1, `tiles ${a} and ${b} overlap`);
        }
      }
    } finally {
      await app.stop();
    }
  }
  console.log(`screenshots: ${shots.join(' ')}`);
});

test('broken workspace entries, unknown kinds, 1,000 saved tiles and a vanished folder leave a working page', async () => {
  const root = fixtureRoot();
  const alpha = path.join(root, 'alpha');
  const vanished = path.join(root, 'removed-since');
  const doc = path.join(alpha, 'README.md');
  const many = Array.from({ length: 1000 }, (_, i) => ({ kind: 'doc', doc: path.join(alpha, `note-${i}.md`), path: alpha }));
  const settings = {
    root, shell: 'bash',
    workspaces: [
      'not a workspace',
      {
        name: 'Broken', columns: 'three', tileHeight: -5,
        terminals: [null, 7, { kind: 42 }, {}, { path: alpha, title: 'kept', span: 'wide' },
          { kind: 'weird', path: alpha }, { kind: 'doc', doc, path: alpha, line: 12 }, { path: vanished }],
      },
      { id: 'ws5', name: 'Many', terminals: many },
    ],
    activeWorkspace: 'nowhere',
  };
  const { result, app, appdata } = await inPage(`async (report) => {
    ${helpers}
    await wait(() => tiles().length === 3 && tiles().filter((tile) => tile.dataset.session).length === 2, 'the restored tiles');
    const docText = () => (tiles()[1].querySelector('.doc-flow') || { textContent: '' }).textContent;
    await wait(() => docText().includes('alpha'), 'the restored document');
    const status = () => document.getElementById('sidebarStatus').textContent;
    const broken = {
      tabs: [...document.querySelectorAll('.ws-tab .ws-name')].map((node) => node.textContent),
      names: names(),
      kinds: tiles().map((tile) => [...tile.classList].find((name) => name.startsWith('tile-is-'))),
      docText: docText(),
      problem: tiles()[2].querySelector('.tile-problem').textContent,
      status: status(),
      columns: document.querySelector('.col-btn.active').dataset.cols,
    };
    await wait(() => prompted(tiles()[2]), 'the shell of the vanished folder');
    document.querySelectorAll('.ws-tab')[1].click();
    await wait(() => tiles().length === 64, 'the outsized workspace');
    const manyStatus = status();
    broadcast('echo STILL_WORKS');
    const cold = document.getElementById('targetInfo').textContent;
    document.querySelectorAll('.ws-tab')[0].click();
    await wait(() => tiles().length === 3, 'back to the first workspace');
    broadcast('echo STILL_WORKS');
    await wait(async () => /^STILL_WORKS$/m.test(await textOf(tiles()[0].dataset.session)), 'the broadcast');
    await sleep(700);
    report({ broken, manyStatus, cold });
  }`, { keep: true, timeoutMs: 90000, settings });
  try {
    assert.equal(result.thrown, undefined);
    assert.deepEqual(result.broken.tabs, ['Broken', 'Many']);
    assert.deepEqual(result.broken.kinds, ['tile-is-term', 'tile-is-doc', 'tile-is-term']);
    assert.equal(result.broken.names[0], 'kept');
    assert.equal(result.broken.columns, '2', 'an unreadable column count reads as 2');
    assert.equal(result.broken.names[1], 'README.md');
    assert.equal(result.broken.docText.trim(), 'alpha', 'the saved document opens as a document');
    assert.match(result.broken.problem, new RegExp(`${vanished.replace(/[/.]/g, '\\$&')} is not there any more, so this shell started in `));
    assert.match(result.broken.status, /1 saved workspace was not readable/);
    assert.match(result.broken.status, /“Broken”: 2 saved tiles that are not objects were left out/);
    assert.match(result.broken.status, /a saved tile whose kind is not a name/);
    assert.match(result.broken.status, /a saved terminal without a project folder/);
    assert.match(result.broken.status, /unknown kind “weird” was left out of Broken/);
    assert.match(result.manyStatus, /“Many” had 1000 saved tiles; the first 64 are restored/);
    assert.equal(result.cold, 'no targets — check a terminal', 'document tiles are never broadcast targets');
  } finally {
    await app.stop();
  }
  const saved = settingsFile(appdata);
  const [first, second] = saved.workspaces;
  assert.equal(first.name, 'Broken');
  assert.equal(first.columns, 2);
  assert.deepEqual(first.terminals.map((entry) => entry.kind || entry.path), [alpha, 'doc', vanished]);
  assert.equal(first.terminals[1].doc, doc, 'the document is saved by its file');
  assert.equal(second.id, 'ws5');
  assert.equal(second.terminals.length, 64);
});

test('a shell that exits at once and one that cannot start say so in their tiles', async () => {
  const root = fixtureRoot();
  const { result } = await inPage(`async (report) => {
    ${helpers}
    await wait(() => rowNamed('alpha'), 'the project row');
    rowNamed('alpha').click();
    await wait(() => tiles().length === 1 && tiles()[0].classList.contains('exited'), 'the exit');
    const tile = tiles()[0];
    const exited = { note: tile.querySelector('.exit-text').textContent, status: tile.querySelector('.tile-status').textContent,
      targets: document.getElementById('targetInfo').textContent };
    await c.setSettings({ shell: '/no/such/shell' });
    tile.querySelector('.exit-note button').click();
    await wait(() => !tile.querySelector('.tile-problem').hidden, 'the refusal');
    report({ exited, problem: tile.querySelector('.tile-problem').textContent, exitText: tile.querySelector('.exit-text').textContent });
  }`, { timeoutMs: 60000, settings: { root, shell: 'false' } });
  assert.equal(result.thrown, undefined);
  assert.equal(result.exited.note, 'process exited (1)');
  assert.equal(result.exited.status, 'exited · 1');
  assert.equal(result.exited.targets, '0 / 1 targeted');
  assert.match(result.problem, /^The shell could not start: could not start `\/no\/such\/shell`/);
  assert.equal(result.exitText, 'no shell');
});

test('grips share a row, a short tile lifts the one below it, and maximize fills the grid', async () => {
  const root = fixtureRoot();
  const alpha = path.join(root, 'alpha');
  const terminals = Array.from({ length: 4 }, () => ({ path: alpha, title: null, checked: true, height: null }));
  const { result, app, appdata } = await inPage(`async (report) => {
    ${helpers}
    await wait(() => tiles().length === 4 && tiles().every((tile) => tile.dataset.session), 'the tiles');
    await sleep(300);
    const box = (tile) => tile.getBoundingClientRect();
    const [a, b, below, d] = tiles();
    const grid = document.querySelector('.ws-grid.active');
    const style = getComputedStyle(grid);
    const gap = parseFloat(style.columnGap);
    const inner = grid.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const unit = (inner - 23 * gap) / 24 + gap;
    const drag = (grip, dx, dy) => {
      const at = grip.getBoundingClientRect();
      const x = at.left + at.width / 2;
      const y = at.top + at.height / 2;
      grip.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, clientX: x, clientY: y }));
      window.dispatchEvent(new PointerEvent('pointermove', { clientX: x + dx, clientY: y + dy }));
      window.dispatchEvent(new PointerEvent('pointerup', { clientX: x + dx, clientY: y + dy }));
    };
    const before = [box(a).width, box(b).width];
    drag(a.querySelector('.grip-r'), unit * 4, 0);
    await sleep(100);
    const after = [box(a).width, box(b).width];
    drag(a.querySelector('.grip-b'), 0, -120);
    await sleep(200);
    const lifted = { aBottom: box(a).bottom, cTop: box(below).top, bTop: box(b).top, dTop: box(d).top };
    a.querySelector('.max-btn').click();
    await sleep(200);
    const maximized = { hasMax: grid.classList.contains('has-max'), shown: tiles().filter((tile) => tile.offsetParent).length,
      title: a.querySelector('.max-btn').title, height: box(a).height, host: document.getElementById('gridHost').clientHeight };
    a.querySelector('.max-btn').click();
    await sleep(700);
    report({ before, after, unit, lifted, maximized, restored: tiles().filter((tile) => tile.offsetParent).length });
  }`, {
    keep: true, timeoutMs: 90000,
    settings: { root, shell: 'bash', workspaces: [{ id: 'ws1', name: 'Grips', columns: 2, tileHeight: 300, root, terminals }], activeWorkspace: 'ws1' },
  });
  try {
    assert.equal(result.thrown, undefined);
    const { before, after, unit } = result;
    assert.ok(Math.abs(before[0] - before[1]) < 2, 'two columns start even');
    assert.ok(Math.abs(after[0] - (before[0] + 4 * unit)) < 2, `the left tile took four tracks: ${before} → ${after}`);
    assert.ok(Math.abs(after[1] - (before[1] - 4 * unit)) < 2, 'from its neighbour');
    const { aBottom, cTop, bTop, dTop } = result.lifted;
    assert.ok(Math.abs(cTop - aBottom - 10) < 3, `the tile below the shortened one moved up under it: ${aBottom} ${cTop}`);
    assert.ok(dTop > cTop + 100, 'the tile under the full-height neighbour stays');
    assert.ok(bTop < aBottom);
    assert.equal(result.maximized.hasMax, true);
    assert.equal(result.maximized.shown, 1);
    assert.equal(result.maximized.title, 'Restore tile');
    assert.ok(result.maximized.height > result.maximized.host - 40, 'the maximized tile fills the grid');
    assert.equal(result.restored, 4);
  } finally {
    await app.stop();
  }
  const [ws] = settingsFile(appdata).workspaces;
  assert.deepEqual(ws.terminals.map((entry) => [entry.span, entry.height]), [[16, 180], [8, null], [null, null], [null, null]],
    'the dragged widths and height are saved; the fill mode is not');
});
