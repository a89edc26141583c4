// Renaming, moving and deleting project folders against a recording host: the questions put
// first, the host's replies in words, and what the page repoints after a move.
import test from 'node:test';
import assert from 'node:assert/strict';
import { answerPrompt, confirmBox, dashboard, drain, fakeEvent, project } from './settings-page.mjs';

const moved = (from, to, extra = {}) => ({ ok: true, moved: true, from, path: to, settings: { recents: [to] }, ...extra });

// The folders the host has: a move renames one, so the next scan lists it under its new name.
const withFolders = async (settings, answers = {}) => {
  const names = ['app', 'api'];
  const page = await dashboard({
    settings: { root: '/w', ...settings },
    projects: names.map(project),
    answers: {
      discover: () => ({ root: '/w', ok: true, total: names.length, groups: [{ name: '(w)', path: '/w', isRoot: true, projects: names.map(project) }] }),
      ...answers,
      project_move: (args, page) => {
        const reply = answers.project_move(args, page);
        if (reply && reply.ok && reply.moved) names.splice(names.indexOf(args.payload.path.slice(3)), 1, reply.path.slice(3));
        return reply;
      },
    },
  });
  page.folders = page.module('dashboard/project-folders.js');
  page.open = (path) => page.module('dashboard/projects.js').openProjectTerminal(path);
  page.status = () => page.byId('sidebarStatus').textContent;
  return page;
};

const agree = async (page, yes = true) => {
  await drain();
  const box = confirmBox(page);
  assert.ok(box, 'a question is on screen');
  const text = box.querySelector('.confirm-text').textContent;
  box.querySelector(yes ? '.confirm-yes' : '.confirm-no').dispatchEvent(fakeEvent('click'));
  await drain();
  return text;
};

test('a rename through the prompt closes the tiles in the folder first, then moves it and repoints what names it', async () => {
  const page = await withFolders({
    workspaces: [
      { id: 'ws1', name: 'Main', terminals: [] },
      { id: 'ws2', name: 'Behind', root: '/w/app', lastProject: '/w/app', terminals: [
        { path: '/w/app', worktree: '/w/app/wt', branch: 'x' }, { kind: 'doc', doc: '/w/app/notes.md', path: '/w/app' }, { path: '/w/api' }] },
    ],
    activeWorkspace: 'ws1',
  }, { project_move: ({ payload }) => moved(payload.path, `/w/${payload.name}`) });
  await page.open('/w/app');
  await page.open('/w/app');
  await page.open('/w/api');
  const kept = page.calls('settings_set').length;

  page.folders.renameProject(project('app'));
  assert.equal(page.byId('promptInput').value, 'app');
  assert.equal(page.byId('promptNote').textContent, 'rename');
  answerPrompt(page, '  app2 ');
  const question = await agree(page);
  assert.equal(question, 'Renaming app means closing 2 terminals open in it — a shell working inside it would be left behind.\n\nClose them and continue?');
  await drain();

  assert.equal(page.calls('term_kill').length, 2, 'both tiles in the folder were closed');
  assert.deepEqual(page.calls('project_move').map((call) => call.args.payload),
    [{ root: '/w', path: '/w/app', parent: null, name: 'app2' }]);
  assert.deepEqual(page.module('dashboard/state.js').settings().recents, ['/w/app2'], 'the host\'s patch is taken up');
  assert.ok(page.patches().slice(kept).every((patch) => !('recents' in patch)), 'and not sent back');

  const behind = page.module('dashboard/workspaces.js').workspaceList()[1];
  assert.deepEqual([behind.root, behind.lastProject], ['/w/app2', '/w/app2']);
  assert.deepEqual([...behind.savedTerminals].map((entry) => [entry.path, entry.worktree || entry.doc || '']),
    [['/w/app2', '/w/app2/wt'], ['/w/app2', '/w/app2/notes.md'], ['/w/api', '']], 'saved rows of a workspace never opened follow');
  const saved = page.patches().filter((patch) => patch.workspaces).pop().workspaces[1].terminals;
  assert.equal(saved[0].path, '/w/app2', 'and are saved so');
  assert.ok(page.calls('discover').length >= 2, 'the list is scanned again');
  assert.ok(page.byId('projectList').textContent.includes('app2'));
});

test('a live tile follows a moved folder on screen; its running shell keeps where it started', async () => {
  const page = await withFolders({}, { project_move: () => null });
  const tile = await page.open('/w/app');
  tile.pin = { branch: 'feat', path: '/w/app/trees/feat' };
  tile.cwd = '/w/app/trees/feat';
  const other = await page.open('/w/api');
  page.folders.repointLive('/w/app', '/w/apps/app');
  assert.deepEqual([tile.projectPath, tile.cwd, tile.pin.path], ['/w/apps/app', '/w/apps/app/trees/feat', '/w/apps/app/trees/feat']);
  assert.equal(other.projectPath, '/w/api', 'a folder beside it is left alone');
  assert.equal(page.calls('term_create').length, 2, 'no shell was started again');
});

test('renaming to the same or a blank name, or declining to close the tiles, calls nothing', async () => {
  const page = await withFolders({}, { project_move: ({ payload }) => moved(payload.path, `/w/${payload.name}`) });
  for (const typed of ['app', '   ']) {
    page.folders.renameProject(project('app'));
    answerPrompt(page, typed);
    await drain();
  }
  await page.open('/w/app');
  page.folders.renameProject(project('app'));
  answerPrompt(page, 'other');
  assert.equal(await agree(page, false),
    'Renaming app means closing 1 terminal open in it — a shell working inside it would be left behind.\n\nClose it and continue?');
  assert.deepEqual(page.calls('project_move'), []);
  assert.deepEqual(page.calls('term_kill'), [], 'the tile stays open');
});

test('a refused move says why in the status line; a move that moved nothing says nothing', async () => {
  const cases = [
    [{ ok: false, reason: 'exists', error: 'There is already a folder named api in w.' }, 'There is already a folder named api in w.'],
    [{ ok: false, reason: 'into-itself', error: 'app cannot be moved into itself.' }, 'app cannot be moved into itself.'],
    [{ ok: false, reason: 'no-root' }, 'app could not be moved.'],
    [() => { throw new Error('Command project_move not found'); }, 'Command project_move not found'],
    [{ ok: true, moved: false, path: '/w/app', from: '/w/app' }, ''],
  ];
  for (const [reply, shown] of cases) {
    const page = await withFolders({}, { project_move: typeof reply === 'function' ? reply : () => reply });
    const scans = page.calls('discover').length;
    await page.folders.moveProject(project('app'), '/w/sub', null);
    assert.equal(page.calls('project_move')[0].args.payload.parent, '/w/sub');
    assert.equal(page.byId('sidebarStatus').hidden ? '' : page.status(), shown, JSON.stringify(reply));
    assert.equal(page.calls('discover').length, scans, 'nothing is scanned again');
  }
});

test('a delete asks with what the host found, closes the tiles, then deletes with force', async () => {
  const git = { isRepo: true, branch: 'main', dirty: true, files: 1, unpushed: true };
  const page = await withFolders({}, {
    project_move: () => null,
    project_delete: ({ payload }) => (payload.force
      ? { ok: true, path: payload.path, settings: { recents: [] } }
      : { ok: false, reason: 'confirm', name: 'app', path: payload.path, git }),
  });
  await page.open('/w/app');
  const done = page.folders.deleteProject(project('app'));
  assert.equal(await agree(page), ['app goes to the Trash.', '', '/w/app', '',
    'It is a git repository — on main, 1 uncommitted file, commits that are on no remote.',
    '1 terminal open in it will be closed first.', '', 'Delete it?'].join('\n'));
  await done;
  assert.deepEqual(page.calls('project_delete').map((call) => call.args.payload.force), [false, true]);
  assert.equal(page.calls('term_kill').length, 1);
  assert.deepEqual(page.module('dashboard/state.js').settings().recents, []);
});

test('the delete question, declined, deletes nothing; a refusal is shown as the host put it', async () => {
  const question = (page) => page.folders.deleteQuestion;
  const answers = [];
  const page = await withFolders({}, {
    project_move: () => null,
    project_delete: ({ payload }) => answers.shift() || { ok: false, reason: 'confirm', name: 'api', path: payload.path, git: { isRepo: false } },
  });
  const done = page.folders.deleteProject(project('api'));
  assert.equal(await agree(page, false), 'api goes to the Trash.\n\n/w/api\n\nDelete it?', 'no git line for a plain folder');
  await done;
  assert.equal(page.calls('project_delete').length, 1);
  assert.equal(question(page)({ name: 'x', path: '/x', git: { isRepo: true, branch: 'main', dirty: false, files: 0, unpushed: false } }, 0),
    'x goes to the Trash.\n\n/x\n\nIt is a git repository — on main.\n\nDelete it?');

  answers.push({ ok: false, reason: 'outside-root', error: 'api is not inside the root folder.' });
  await page.folders.deleteProject(project('api'));
  assert.equal(page.status(), 'api is not inside the root folder.');
  answers.push({ ok: false, reason: 'confirm', name: 'api', path: '/w/api', git: {} }, { ok: false, reason: 'busy' });
  const second = page.folders.deleteProject(project('api'));
  await agree(page);
  await second;
  assert.match(page.status(), /\. api could not be deleted\.$/, 'a refusal without words gets the fall-back sentence');
});
