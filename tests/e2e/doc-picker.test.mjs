// Markdown documents put on screen in the real window: the picker opened with its key and typed
// into with real X key presses, and the agents' verbs through the real MCP client of the SDK —
// corvanta_doc beside the terminal in front, corvanta_read of what the tile shows, and a plan
// that opens a document.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { agentClient, gitRepo, stepSession, tempDir } from './harness.mjs';
import { patience } from '../support/patience.mjs';

const xdo = (...args) => execFileSync('xdotool', args.map(String));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const PAGE_HELPERS = "const page = (name) => import(new URL('dashboard/' + name + '.js', location.href).href);";

test('the picker key lists the documents near the focused one; plan + Enter makes plan.md beside it, README.md opens as it was', async () => {
  const projects = path.join(tempDir('corvanta-picker-'), 'dev');
  const notes = path.join(projects, 'app', 'notes');
  mkdirSync(notes, { recursive: true });
  writeFileSync(path.join(projects, 'app', 'package.json'), '{"name":"app"}\n');
  const todo = path.join(notes, 'todo.md');
  const readme = path.join(notes, 'README.md');
  writeFileSync(todo, '# Todo\n\n- [ ] write the plan\n');
  writeFileSync(readme, '# Notes\n\nkept exactly as it was\n');
  const run = stepSession(`async () => {
    const grid = await page('grid');
    const docs = () => grid.allTiles().filter((tile) => tile.kind === 'doc');
    const shown = (name) => docs().find((tile) => tile.doc.path.endsWith('/' + name) && tile.view && tile.view.peekText() !== '');
    await wait(() => shown('todo.md'), 'the document restored');
    grid.focusTile(shown('todo.md'));
    await wait(() => shown('todo.md').el.contains(document.activeElement), 'the document focused');
    step('focused');
    const picker = document.getElementById('docPicker');
    const rows = () => [...document.querySelectorAll('#docPickerList .doc-pick-row')]
      .map((row) => row.children[1].textContent + ' | ' + row.children[2].textContent);
    await wait(() => !picker.hidden && rows().some((row) => row.startsWith('todo.md')), 'the picker with its files');
    step('open', { rows: rows(), input: document.activeElement.id });
    await wait(() => picker.hidden && shown('plan.md'), 'plan.md opened');
    const order = () => [...grid.allTiles()[0].ws.gridEl.children].map((el) => grid.allTiles().find((tile) => tile.el === el))
      .map((tile) => tile.doc.path);
    step('created', { order: order(), focused: grid.focusedTile().doc.path, text: shown('plan.md').view.peekText() });
    await wait(() => !picker.hidden && rows().some((row) => row.startsWith('README.md')), 'the picker again');
    step('again', { rows: rows() });
    await wait(() => picker.hidden && shown('README.md'), 'README.md opened');
    step('readme', { order: order(), text: shown('README.md').view.peekText(), state: shown('README.md').doc.conflict === true });
  }`, {
    settings: {
      root: projects, shell: 'bash', startup: '', activeWorkspace: 'ws1',
      workspaces: [{ id: 'ws1', name: 'Docs', root: projects, startup: '', terminals: [{ kind: 'doc', doc: todo }] }],
    },
    env: { HOME: tempDir('corvanta-home-') },
    prelude: PAGE_HELPERS,
  });
  try {
    await run.next('focused');
    // No window manager here: the pointer over the window gives it the keyboard.
    xdo('mousemove', 300, 200);
    xdo('key', 'ctrl+shift+d');
    const opened = await run.next('open');
    assert.equal(opened.input, 'docPickerInput', 'the picker has the keys');
    assert.deepEqual(opened.rows.slice(0, 2).sort(), ['README.md | app  ·  notes', 'todo.md | app  ·  notes']);
    assert.equal(opened.rows.at(-3), 'New document… | name it, and it lands in notes');

    xdo('type', '--delay', 40, 'plan');
    xdo('key', 'Return');
    const created = await run.next('created');
    const plan = path.join(notes, 'plan.md');
    assert.ok(existsSync(plan), 'plan.md is made in the focused document\'s folder');
    assert.deepEqual(created.order, [todo, plan], 'and opens right after it');
    assert.equal(created.focused, plan);
    assert.equal(readFileSync(plan, 'utf8'), '# Plan\n\n');
    assert.equal(created.text, '# Plan\n\n');

    xdo('key', 'ctrl+shift+d');
    await run.next('again');
    xdo('type', '--delay', 40, 'README.md');
    // The listed README.md is the first row; the one below offers it as a new document, which
    // the host finds already there.
    xdo('key', 'Down');
    xdo('key', 'Return');
    const shown = await run.next('readme');
    assert.equal(readFileSync(readme, 'utf8'), '# Notes\n\nkept exactly as it was\n', 'nothing is written over it');
    assert.equal(shown.text, '# Notes\n\nkept exactly as it was\n');
    assert.deepEqual(shown.order, [todo, plan, readme]);
  } finally {
    await run.app.stop();
  }
});

test('an agent opens a document beside the terminal in front, reads its last lines as the tile shows them, and plans one', async () => {
  const root = tempDir('corvanta-docverb-');
  const projects = path.join(root, 'projects');
  const home = path.join(root, 'home');
  mkdirSync(home);
  gitRepo(path.join(projects, 'alpha'));
  gitRepo(path.join(projects, 'beta'));
  const plan = path.join(projects, 'alpha', 'plan.md');
  writeFileSync(plan, '# Plan\n\nWhy we do it.\n\n## Steps\n- [ ] first\n- [ ] second\n');
  mkdirSync(path.join(projects, 'beta', 'docs'));
  writeFileSync(path.join(projects, 'beta', 'docs', 'notes.md'), 'one\ntwo\n');
  const run = stepSession(`async () => {
    const grid = await page('grid');
    await wait(() => grid.allTiles().length === 2 && grid.allTiles().every((tile) => tile.id), 'the two terminals');
    const [alpha, beta] = grid.allTiles();
    grid.focusTile(alpha);
    step('ready', { alpha: alpha.instId, beta: beta.instId });
  }`, {
    settings: {
      root: projects, shell: 'bash', startup: '', activeWorkspace: 'ws1',
      workspaces: [{ id: 'ws1', name: 'Work', root: projects, startup: '', terminals: [
        { path: path.join(projects, 'alpha') }, { path: path.join(projects, 'beta') }] }],
    },
    env: { HOME: home },
    prelude: PAGE_HELPERS,
  });
  let client = null;
  try {
    const { alpha, beta } = await run.next('ready');
    client = await agentClient(run.fresh.env);
    const call = async (name, args = {}) => {
      const result = await client.callTool({ name, arguments: args }, undefined, { timeout: patience(60000) });
      const text = result.content[0].text;
      return result.isError ? { error: text } : JSON.parse(text);
    };

    const opened = await call('corvanta_doc', { path: 'plan.md', project: 'alpha' });
    assert.deepEqual(opened, {
      tile: opened.tile, workspace: 'Work', doc: plan, project: 'alpha', title: 'plan.md', lines: 7, headings: ['# Plan', '## Steps'],
    });
    const listed = await call('corvanta_list');
    assert.deepEqual(listed.tiles.map((row) => row.tile), [alpha, opened.tile, beta], 'right after the terminal in front');
    assert.deepEqual(listed.tiles[1], {
      tile: opened.tile, kind: 'doc', workspace: 'Work', activeWorkspace: true, doc: plan, path: path.join(projects, 'alpha'),
      title: null, dirty: false, state: 'saved', minimized: false,
    });
    assert.equal(listed.documents, 1);

    const read = await call('corvanta_read', { tile: opened.tile, lines: 3 });
    assert.deepEqual([read.total, read.more, read.text, read.dirty], [7, true, '## Steps\n- [ ] first\n- [ ] second', false]);

    // An agent rewrites the file; what is read is what the tile now shows.
    writeFileSync(plan, '# Plan\n\n## Steps\n- [x] first\n- [ ] second\n- [ ] third\n');
    let again = null;
    for (let i = 0; i < patience(100); i++) {
      again = await call('corvanta_read', { tile: opened.tile, lines: 3 });
      if (again.text.includes('third')) break;
      await pause(100);
    }
    assert.deepEqual([again.total, again.text], [6, '- [x] first\n- [ ] second\n- [ ] third']);

    assert.deepEqual(await call('corvanta_doc', { path: 'plan.md', project: 'alpha', tile: alpha }),
      { error: `${alpha} is a terminal, and plan.md needs a document tile. Leave \`tile\` off and it opens beside it instead.` });
    assert.deepEqual(await call('corvanta_doc', { path: 'gone.md', project: 'alpha' }), { error: 'gone.md is not there' });

    const planned = await call('corvanta_plan', { workspace: 'current', tiles: [{ project: 'beta', doc: 'docs/notes.md', title: 'Notes' }] });
    const notes = path.join(projects, 'beta', 'docs', 'notes.md');
    assert.deepEqual(planned.tiles, [{ tile: planned.tiles[0].tile, kind: 'doc', doc: notes, project: 'beta', path: path.join(projects, 'beta'), title: 'Notes' }]);
    const planRead = await call('corvanta_read', { tile: planned.tiles[0].tile });
    assert.deepEqual([planRead.title, planRead.text], ['Notes', 'one\ntwo']);
    assert.equal((await call('corvanta_list')).documents, 2);
  } finally {
    if (client) await client.close();
    await run.app.stop();
  }
});
