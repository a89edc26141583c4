// The new-project dialog against a recording host: the live name check, the create call with what
// was ticked, and what happens after the host's answer.
import test from 'node:test';
import assert from 'node:assert/strict';
import { dashboard, drain, fakeEvent } from './settings-page.mjs';

const IDS = ['newProject', 'npName', 'npWhere', 'npGit', 'npReadme', 'npClaudeMd', 'npKind', 'npTemplateBtn', 'npTemplate', 'npOpen', 'npNote'];

const withDialog = async ({ settings = {}, answers = {} } = {}) => {
  const page = await dashboard({ settings: { root: '/w', ...settings }, ids: IDS, inputs: ['npName'], answers });
  page.commands = page.module('dashboard/commands.js');
  page.type = async (text, { wait = true } = {}) => {
    page.byId('npName').value = text;
    page.byId('npName').dispatchEvent(fakeEvent('input'));
    if (wait) await drain();
  };
  page.enter = async () => {
    page.byId('newProject').dispatchEvent(fakeEvent('keydown', { key: 'Enter', target: page.byId('npName') }));
    await drain(40);
  };
  page.where = () => [page.byId('npWhere').textContent, page.byId('npWhere').classList.contains('bad')];
  return page;
};

const nameCheck = ({ name }) => (/[<>:]/.test(name) ? { ok: false, error: 'a folder name cannot hold < > or :' } : { ok: true, name: name.trim() });

test('the palette command opens the dialog on the root, and the name is checked as it is typed', async () => {
  const page = await withDialog({ answers: { project_name_check: nameCheck } });
  page.commands.runCommand('project.new');
  await drain();
  assert.equal(page.byId('newProject').hidden, false);
  assert.equal(page.byId('npNote').textContent, 'in w');
  assert.deepEqual(page.where(), ['/w/…', false]);
  assert.deepEqual(['npGit', 'npReadme', 'npClaudeMd'].map((id) => page.byId(id).checked), [false, false, false]);
  assert.equal(page.byId('npOpen').checked, true);

  await page.type('  tool ');
  assert.deepEqual(page.where(), ['/w/tool', false]);
  await page.type('a:b');
  assert.deepEqual(page.where(), ['a folder name cannot hold < > or :', true]);
  await page.type('   ');
  assert.deepEqual(page.where(), ['/w/…', false]);
});

test('quick typing shows the destination of the latest text only', async () => {
  const held = [];
  const page = await withDialog({ answers: { project_name_check: (args) => new Promise((resolve) => held.push(() => resolve(nameCheck(args)))) } });
  page.module('dashboard/project-dialogs.js').showNewProject('/w/sub', 'sub');
  await page.type('fir', { wait: false });
  await page.type('first', { wait: false });
  held[1]();
  await drain();
  held[0]();
  await drain();
  assert.deepEqual(page.where(), ['/w/sub/first', false], 'the late answer for "fir" is dropped');
});

test('creating sends what was ticked, opens a terminal on the new folder, and a turned-off tick sticks', async () => {
  const page = await withDialog({
    answers: {
      project_name_check: nameCheck,
      project_create: ({ payload }) => ({ ok: true, path: `${payload.parent}/${payload.name}`, settings: { createdProjects: ['/w/tool'] }, warnings: ['git init failed'] }),
    },
  });
  page.module('dashboard/project-dialogs.js').showNewProject();
  await page.type('tool');
  page.byId('npGit').checked = true;
  page.byId('npKind').value = 'rust';
  page.byId('npOpen').checked = false;
  await page.enter();
  assert.deepEqual(page.calls('project_create').map((call) => call.args.payload),
    [{ root: '/w', parent: '/w', name: 'tool', git: true, readme: false, claudeMd: false, kind: 'rust', template: '' }]);
  assert.equal(page.byId('newProject').hidden, true);
  assert.deepEqual(page.module('dashboard/state.js').settings().createdProjects, ['/w/tool']);
  assert.ok(page.patches().some((patch) => patch.newProjectOpens === false), 'turning the tick off is saved');
  assert.equal(page.calls('term_create').length, 0, 'no terminal when the tick was off');
  assert.ok(page.log.log.some((line) => line.join(' ') === 'corvanta: git init failed'));

  page.module('dashboard/project-dialogs.js').showNewProject();
  assert.equal(page.byId('npOpen').checked, false, 'the next dialog keeps it off');
  page.byId('npOpen').checked = true;
  await page.type('next');
  await page.enter();
  assert.deepEqual(page.calls('term_create').map((call) => call.args.projectPath), ['/w/next']);
});

test('a refused create keeps the dialog open with the reason; a blank name calls nothing', async () => {
  const replies = [{ ok: false, reason: 'exists', error: 'There is already a folder named app in w.' }, { ok: false }];
  const page = await withDialog({ answers: { project_name_check: nameCheck, project_create: () => replies.shift() } });
  page.module('dashboard/project-dialogs.js').showNewProject('/w', 'w');
  await page.enter();
  assert.equal(page.calls('project_create').length, 0);
  await page.type('app');
  await page.enter();
  assert.equal(page.byId('newProject').hidden, false);
  assert.deepEqual(page.where(), ['There is already a folder named app in w.', true]);
  assert.equal(page.byId('npNote').textContent, 'in w', 'the note is back from "making it…"');
  await page.enter();
  assert.deepEqual(page.where(), ['the project could not be created', true]);
});

test('a template folder is picked from the parent and can be dropped again', async () => {
  const page = await withDialog({ answers: { project_name_check: nameCheck, project_template_pick: () => '/t/starter' } });
  page.module('dashboard/project-dialogs.js').showNewProject('/w/sub', 'sub');
  page.byId('npTemplateBtn').dispatchEvent(fakeEvent('click'));
  await drain();
  assert.deepEqual(page.calls('project_template_pick').map((call) => call.args.start), ['/w/sub']);
  assert.equal(page.byId('npTemplate').textContent, 'starter');
  assert.equal(page.byId('npTemplateBtn').textContent, 'Change…');
  page.byId('npTemplate').dispatchEvent(fakeEvent('click'));
  assert.deepEqual([page.byId('npTemplate').textContent, page.byId('npTemplateBtn').textContent], ['', 'Copy a folder…']);
});
