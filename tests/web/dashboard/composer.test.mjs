// The plan composer: the document it builds, the placeholders it draws fields for, the verdict on
// each row, and its save, fire, load and delete against a stand-in host that keeps plan files in
// memory and fills placeholders as the host does.
import test from 'node:test';
import assert from 'node:assert/strict';
import { dashboard, drain, fakeEvent } from './settings-page.mjs';

const SAVED = { root: '/w', workspaces: [{ id: 'ws1', name: 'Main', autoNamed: false, lastProject: '/w/app', terminals: [] }], activeWorkspace: 'ws1' };
const FIELD = /\{\{\s*([A-Za-z0-9_-]{1,40})\s*\}\}/g;

// plan_save writes into `files`, plan_list lists them, plan_prepare refuses unanswered names;
// `refuse` makes the next answer of a command a refusal.
const composerPage = async () => {
  const files = new Map();
  const refuse = {};
  const fill = (text, values) => text.replace(FIELD, (_, name) => values[name]);
  const page = await dashboard({
    settings: SAVED,
    answers: {
      plan_list: () => ({ plans: [...files].map(([file, plan]) => ({ file, name: plan.name, tiles: plan.tiles.length, fields: [], plan })), folder: '/data/plans' }),
      plan_save: ({ payload }) => {
        if (refuse.save) return refuse.save;
        const file = `${payload.plan.name.toLowerCase().replace(/\W+/g, '-')}-plan.json`;
        files.set(file, payload.plan);
        if (payload.from && payload.from !== file) files.delete(payload.from);
        return { ok: true, file };
      },
      plan_delete: ({ file }) => {
        if (refuse.delete) return refuse.delete;
        files.delete(file);
        return { ok: true };
      },
      plan_prepare: ({ payload }) => {
        const values = payload.values || {};
        const asked = [...JSON.stringify(payload.plan).matchAll(FIELD)].map((m) => m[1]);
        const missing = [...new Set(asked)].filter((name) => !String(values[name] || '').trim());
        if (missing.length) return { ok: false, missing };
        return { ok: true, args: { tiles: payload.plan.tiles.map((tile) => Object.fromEntries(Object.entries(tile).map(([k, v]) => [k, fill(v, values)]))) } };
      },
      git_status: () => ({}),
    },
  });
  await drain();
  page.files = files;
  page.refuse = refuse;
  page.c = page.module('dashboard/composer.js');
  page.hubs = page.module('dashboard/hub-tiles.js');
  page.find = (cls) => page.document.body.querySelectorAll(`.${cls}`);
  page.type = (node, value) => {
    node.value = value;
    node.dispatchEvent(fakeEvent('input'));
  };
  page.field = (at, key) => page.find('plan-row')[at].querySelectorAll('.plan-field').find((node) => node.dataset.key === key);
  page.problem = () => page.find('plan-problem')[0].textContent;
  page.press = async (cls) => {
    page.find(cls)[0].click();
    await drain();
  };
  return page;
};

const row = (fields) => ({ project: '', branch: '', prompt: '', title: '', command: '', account: '', mode: '', doc: '', url: '', ...fields });

test('the document keeps a row\'s filled fields in order, trimmed; a file or page row keeps only project, title and that one', async () => {
  const { c } = await composerPage();
  const cases = [
    [row({ project: ' app ', doc: 'notes.md', branch: 'fix-1', prompt: 'ignored' }), { project: 'app', doc: 'notes.md' }],
    [row({ project: 'app', doc: 'notes.md', title: 'Notes', account: 'claude:work' }), { project: 'app', title: 'Notes', doc: 'notes.md' }],
    [row({ project: 'app', doc: 'notes.md', url: 'example.org' }), { project: 'app', doc: 'notes.md' }],
    [row({ project: 'app', url: ' example.org ', mode: 'armed' }), { project: 'app', url: 'example.org' }],
    [row({ mode: 'armed', project: 'app', prompt: '  go  ', command: 'codex', account: 'claude:work', branch: 'b', doc: '   ' }),
      { project: 'app', branch: 'b', prompt: 'go', command: 'codex', account: 'claude:work', mode: 'armed' }],
  ];
  for (const [given, want] of cases) {
    const doc = c.planDoc({ name: '  Nightly  ', tiles: [given] });
    assert.equal(doc.name, 'Nightly');
    assert.deepEqual(JSON.parse(JSON.stringify(doc.tiles[0])), want);
    assert.deepEqual(Object.keys(doc.tiles[0]), Object.keys(want), 'keys in the plan files\' order');
  }
  assert.deepEqual([row({ doc: 'a.md', url: 'x' }), row({ url: 'x' }), row({})].map(c.planRowShows), ['doc', 'url', '']);
});

test('placeholders: one field per name in reading order, from prompt, title, branch and page only; 41 characters is not a name', async () => {
  const { c } = await composerPage();
  const name40 = 'a'.repeat(40);
  const cases = [
    [[row({ prompt: 'fix {{ ticket }} now', title: '{{ticket}}' })], ['ticket']],
    [[row({ prompt: `{{${name40}}} {{${'b'.repeat(41)}}}` })], [name40]],
    [[row({ branch: 'fix/{{issue}}', url: 'http://x/{{port}}' }), row({ title: '{{who}} {{issue}}', prompt: '{{b-c_1}}' })], ['issue', 'port', 'b-c_1', 'who']],
    [[row({ command: 'run {{cmd}}', doc: '{{file}}.md', project: '{{p}}' })], []],
    [[row({ prompt: '{ {x}} {{x y}} {{}} {{é}}' })], []],
  ];
  for (const [tiles, want] of cases) assert.deepEqual([...c.planPlaceholders(tiles)], want, JSON.stringify(tiles[0]));
});

test('row problems and the ready sentence', async () => {
  const { c } = await composerPage();
  const projects = [{ name: 'app', path: '/w/app', group: '(w)' }, { name: 'api', path: '/w/api', group: '(w)' }];
  const cases = [
    [row({ project: 'app', doc: 'a.md', url: 'x' }), 'a tile shows a file or a page, not both'],
    [row({ url: 'example.org' }), 'a browser still needs the project it belongs to'],
    [row({ doc: 'a.md' }), 'a file still needs the project it belongs to'],
    [row({ project: '  ' }), 'no project yet'],
    [row({ project: 'nope' }), 'no project matches "nope"'],
    [row({ project: 'app' }), ''],
    [row({ project: '/somewhere/else' }), ''],
  ];
  for (const [given, want] of cases) assert.equal(c.planRowProblem(given, projects), want, JSON.stringify(given));
  assert.match(c.planRowProblem(row({ project: 'ap' }), projects), /^"ap" matches 2 projects/);
  assert.equal(c.planReady([], projects), 'a plan with no tiles would open nothing');
  assert.equal(c.planReady([row({ project: 'app' }), row({})], projects), 'tile 2: no project yet');
  assert.equal(c.planReady([row({ project: 'app' }), row({ project: 'api' })], projects), '');
});

test('compose, fire blank, fill in, fire: nothing opens until the answer is given, then the tiles open and the composer closes', async () => {
  const page = await composerPage();
  page.module('dashboard/commands.js').runCommand('plan.open');
  await drain();
  const hub = [...page.hubs.hubTiles][0];
  assert.equal(hub.hub.pane, 'plans');
  assert.equal(page.document.activeElement, page.find('plan-name')[0], 'the name field takes the focus');
  assert.equal(page.field(0, 'project').value, 'app', 'seeded with the project the grid is looking at');
  assert.equal(page.find('plan-row-problem').length, 0);

  page.type(page.find('plan-name')[0], 'Triage');
  page.type(page.field(0, 'prompt'), 'Look at {{ticket}}');
  assert.deepEqual(page.find('plan-answers')[0].querySelectorAll('.plan-extra-label').map((n) => n.textContent), ['{{ticket}}']);
  assert.equal(page.find('plan-answer')[0].placeholder, 'value for ticket');
  assert.equal(page.find('plan-fire')[0].disabled, false);

  await page.press('plan-fire');
  assert.equal(page.problem(), 'nothing was opened — still to fill in: {{ticket}}');
  assert.equal(page.calls('term_create').length, 0);

  page.type(page.find('plan-answer')[0], 'T-42');
  assert.equal(page.problem(), '', 'an edit clears the problem');
  await page.press('plan-fire');
  await drain();
  assert.deepEqual(page.calls('plan_prepare').at(-1).args.payload.values, { ticket: 'T-42' });
  assert.deepEqual(page.calls('term_create').map((call) => call.args.projectPath), ['/w/app']);
  const opened = [...page.module('dashboard/grid.js').allTiles().filter((tile) => tile.kind === 'term')];
  assert.deepEqual([...opened.map((tile) => tile.seed.prompt)], ['Look at T-42'], 'the answer is in the prompt');
  assert.equal(page.c.planView.open, false);
  assert.equal(page.c.planView.tiles.length, 1, 'a fire keeps the rows');
});

test('saving: a name first, the host\'s refusal shown, renaming a loaded plan replaces its file, deleting it makes the next save fresh', async () => {
  const page = await composerPage();
  const hub = page.hubs.composeInHub(null, {});
  await drain();
  await page.press('plan-save');
  assert.equal(page.problem(), 'give the plan a name first — that is what the file is called');
  assert.equal(page.document.activeElement, page.find('plan-name')[0]);
  assert.equal(page.calls('plan_save').length, 0);

  page.type(page.find('plan-name')[0], 'Nightly');
  page.refuse.save = { ok: false, error: 'tile 1 does not say which project it is for' };
  await page.press('plan-save');
  assert.equal(page.problem(), 'tile 1 does not say which project it is for');
  page.refuse.save = { ok: false };
  await page.press('plan-save');
  assert.equal(page.problem(), 'that plan could not be saved');
  delete page.refuse.save;
  await page.press('plan-save');
  assert.equal(page.problem(), '');
  assert.equal(page.find('plan-note')[0].textContent, 'Saved');
  assert.deepEqual(page.calls('plan_save').at(-1).args.payload, { plan: { name: 'Nightly', tiles: [{ project: 'app' }] } });

  // Load it through the list, rename, save: the old file goes.
  page.c.closePlan();
  page.c.planView.tiles = [];
  page.hubs.renderHubs();
  await drain();
  hub.el.querySelector('.hub-plan-edit').click();
  await drain();
  assert.equal(page.find('plan-name')[0].value, 'Nightly');
  page.type(page.find('plan-name')[0], 'Weekly');
  await page.press('plan-save');
  assert.equal(page.calls('plan_save').at(-1).args.payload.from, 'nightly-plan.json');
  assert.deepEqual([...page.files.keys()], ['weekly-plan.json']);

  // The list: deleting the loaded plan's own file; then a save makes a new one without "from".
  await page.press('plan-pick');
  assert.equal(page.find('plan-pick')[0].textContent, 'Back');
  assert.equal(page.find('plan-fire')[0].disabled, true, 'no fire while the list is shown');
  assert.deepEqual(page.find('plan-saved-row').map((node) => node.children.map((part) => part.textContent)),
    [['Weekly', '1 tile', 'Open', 'Delete']]);
  page.refuse.delete = { ok: false };
  await page.press('plan-saved-delete');
  assert.equal(page.problem(), 'that plan could not be deleted');
  delete page.refuse.delete;
  await page.press('plan-saved-delete');
  assert.deepEqual(page.find('plan-empty').map((node) => node.textContent),
    ['No plans saved yet. Build one and press Save, and it becomes a file you can fire again.']);
  await page.press('plan-pick');
  await page.press('plan-save');
  assert.equal(page.calls('plan_save').at(-1).args.payload.from, undefined);
  assert.deepEqual([...page.files.keys()], ['weekly-plan.json']);
});

test('rows: a file row takes the file layout, both filled is a problem that keeps Fire off, and + tile stops at twelve', async () => {
  const page = await composerPage();
  page.hubs.composeInHub(null, {});
  await drain();
  page.type(page.find('plan-name')[0], 'Docs');
  page.type(page.field(0, 'branch'), 'fix-1');
  page.find('plan-row-more')[0].click();
  page.type(page.field(0, 'doc'), 'notes.md');
  assert.ok(page.find('plan-row')[0].classList.contains('shellless'));
  assert.equal(page.field(0, 'branch'), undefined, 'no branch on a file row');
  assert.equal(page.field(0, 'command'), undefined);
  assert.deepEqual(page.find('plan-row-note').map((node) => node.textContent),
    ['This tile shows a file, so it has no shell to run a prompt, a branch or an account on.']);
  page.type(page.field(0, 'url'), 'example.org');
  assert.deepEqual(page.find('plan-row-problem').map((node) => node.textContent), ['a tile shows a file or a page, not both']);
  assert.equal(page.find('plan-fire')[0].disabled, true);
  assert.equal(page.find('plan-fire')[0].title, 'tile 1: a tile shows a file or a page, not both');
  await page.press('plan-save');
  assert.deepEqual(page.calls('plan_save').at(-1).args.payload.plan.tiles, [{ project: 'app', doc: 'notes.md' }]);

  for (let i = 1; i < 12; i++) page.find('plan-add')[0].click();
  assert.equal(page.find('plan-row').length, 12);
  assert.equal(page.find('plan-add')[0].disabled, true);
  assert.equal(page.c.addPlanRow(), false);
  assert.equal(page.field(11, 'project').value, 'app', 'a new row takes the last row\'s project');
  page.find('plan-row-remove')[0].click();
  assert.equal(page.find('plan-row').length, 11);
  assert.equal(page.find('plan-extras').length, 0, 'removing a row folds every row');
});

test('typing a project redraws its verdict in the hub typed in, without taking the caret away', async () => {
  const page = await composerPage();
  const first = page.hubs.composeInHub(null, {});
  await drain();
  // A second hub drawn later, in another workspace, shows the same plan.
  const ws = await page.module('dashboard/workspaces.js').newWorkspace();
  const second = page.hubs.openHub({ ws, pane: 'plans' });
  await drain();
  assert.equal(second.el.querySelectorAll('.plan-composer').length, 1);
  const ours = (cls) => first.el.querySelectorAll(`.${cls}`);
  page.field = (at, key) => ours('plan-row')[at].querySelectorAll('.plan-field').find((node) => node.dataset.key === key);
  page.find = ours;
  const project = page.field(0, 'project');
  project.focus();
  page.type(project, 'nope');
  assert.deepEqual(page.find('plan-row-problem').map((node) => node.textContent), ['no project matches "nope"']);
  assert.equal(page.document.activeElement, page.field(0, 'project'));
  assert.notEqual(page.field(0, 'project'), project, 'the rows were drawn again');
  // The hub's tick leaves the drawn composer alone.
  const drawn = page.find('plan-composer')[0];
  page.hubs.renderHubs();
  assert.equal(page.find('plan-composer')[0], drawn);
});
