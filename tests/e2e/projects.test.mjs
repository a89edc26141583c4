// Project commands through the real page: discovery of a generated root, the folder dialogs and
// the name check, moving and deleting a project, and removing a worktree.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync, symlinkSync, existsSync, realpathSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { inPage, tempDir } from './harness.mjs';

function fixtureRoot() {
  const root = path.join(tempDir('corvanta-root-'), 'Work');
  const put = (file, text = '') => {
    mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
    writeFileSync(path.join(root, file), text);
  };
  put('api/package.json', '{}');
  put('api/.git/HEAD', 'ref: refs/heads/main\n');
  put('games/obby/default.project.json', JSON.stringify({ name: 'Obby', servePort: 34872 }));
  put('games/racer/Cargo.toml');
  put('node_modules/x/package.json');
  put('.secret/package.json');
  symlinkSync(path.join(root, 'api'), path.join(root, 'api-link'));
  return root;
}

test('discover lists a root by groups, and an empty root argument means the settings root', async () => {
  const root = fixtureRoot();
  const { result } = await inPage(`async (report) => {
    const c = window.corvanta;
    const given = await c.discover(${JSON.stringify(root)});
    await c.setSettings({ root: ${JSON.stringify(root)} });
    const fromSettings = await c.discover('');
    const missing = await c.discover(${JSON.stringify(root + '/nope')});
    const wrongType = await window.__CORVANTA__.invoke('discover', { root: 5 }).catch(String);
    report({ given, sameAsGiven: JSON.stringify(fromSettings) === JSON.stringify(given), missing, wrongType });
  }`);
  const { given } = result;
  assert.equal(given.ok, true);
  assert.equal(given.root, root);
  assert.deepEqual(given.groups.map((g) => g.name), ['(Work)', 'games']);
  assert.deepEqual(given.groups[0].projects.map((p) => [p.name, p.type, p.hasGit]), [['api', 'node', true]]);
  assert.deepEqual(given.groups[1].projects.map((p) => [p.name, p.type, p.placeName ?? null]),
    [['obby', 'roblox', 'Obby'], ['racer', 'rust', null]]);
  assert.equal(given.total, 3);
  assert.equal(result.sameAsGiven, true);
  assert.deepEqual(result.missing, { root: root + '/nope', ok: false, groups: [] });
  assert.match(result.wrongType, /^invalid args `root` for command `discover`: /);
});

test('the folder dialogs start in the settings root unless given a folder, and cancelling answers null', async () => {
  const root = fixtureRoot();
  const answers = path.join(tempDir('corvanta-pick-'), 'answer');
  writeFileSync(answers, path.join(root, 'games') + '\n');
  const { result } = await inPage(`async (report) => {
    const c = window.corvanta;
    await c.setSettings({ root: ${JSON.stringify(root)} });
    const chosen = await c.chooseRoot(${JSON.stringify(path.join(root, 'api/package.json'))});
    const fromFolder = await c.chooseRoot(${JSON.stringify(path.join(root, 'games'))});
    const template = await c.projectTemplatePick(null);
    report({ chosen, fromFolder, template });
  }`, { env: { CORVANTA_TEST_FOLDER_PICK: answers } });
  assert.equal(result.chosen, path.join(root, 'games'));
  assert.equal(result.template, path.join(root, 'games'));
  const asked = readFileSync(answers + '.asked', 'utf8').trim().split('\n').map((line) => line.split('\t'));
  assert.deepEqual(asked, [
    ['Choose a root folder for this workspace', root],
    ['Choose a root folder for this workspace', path.join(root, 'games')],
    ['Choose a folder to copy the new project from', root],
  ]);

  writeFileSync(answers, '');
  const cancelled = await inPage(`async (report) => report({ chosen: await window.corvanta.chooseRoot(null) })`,
    { env: { CORVANTA_TEST_FOLDER_PICK: answers } });
  assert.equal(cancelled.result.chosen, null);
});

test('the name check answers the cleaned name or the first broken rule', async () => {
  const { result } = await inPage(`async (report) => {
    const c = window.corvanta;
    report({
      spaced: await c.projectNameCheck('  My App  '),
      none: await window.__CORVANTA__.invoke('project_name_check', {}),
      colon: await c.projectNameCheck('a:b'),
      reserved: await c.projectNameCheck('Com7'),
    });
  }`);
  assert.deepEqual(result.spaced, { ok: true, name: 'My App' });
  assert.deepEqual(result.none, { ok: false, code: 'ENONAME', error: 'give the project a name' });
  assert.deepEqual(result.colon, { ok: false, code: 'EBADNAME', error: 'a folder name cannot contain :' });
  assert.deepEqual(result.reserved, { ok: false, code: 'EBADNAME', error: 'Com7 is a reserved Windows name' });
});

test('a project moved through the page takes its pin along, and a forced delete puts it in the Trash', async () => {
  const root = realpathSync(fixtureRoot());
  const data = tempDir('corvanta-data-');
  const api = path.join(root, 'api');
  const { result } = await inPage(`async (report) => {
    const c = window.corvanta;
    await c.setSettings({ root: ${JSON.stringify(root)}, pinned: [${JSON.stringify(api)}, ${JSON.stringify(api + '/')}] });
    const moved = await c.projectMove({ path: ${JSON.stringify(api)}, name: 'service' });
    const pinned = (await c.getSettings()).pinned;
    const stranger = await c.projectMove({ path: ${JSON.stringify(path.join(root, 'service'))}, name: 'x', root: '/' });
    const asked = await c.projectDelete({ path: ${JSON.stringify(path.join(root, 'service'))} });
    const deleted = await c.projectDelete({ path: ${JSON.stringify(path.join(root, 'service'))}, force: true });
    const noPayload = await window.__CORVANTA__.invoke('project_move', {}).catch(String);
    report({ moved, pinned, stranger, asked, deleted, noPayload, after: (await c.getSettings()).pinned });
  }`, { env: { XDG_DATA_HOME: data } });
  const service = path.join(root, 'service');
  assert.equal(result.moved.ok, true, JSON.stringify(result));
  assert.equal(result.moved.path, service);
  assert.deepEqual(result.pinned, [service]);
  assert.deepEqual(result.stranger, { ok: false, reason: 'no-root', error: '/ is not the root of any workspace' });
  assert.equal(result.asked.reason, 'confirm');
  assert.equal(result.deleted.ok, true);
  assert.deepEqual(result.after, []);
  assert.match(result.noPayload, /payload/);
  assert.equal(existsSync(service), false);
  assert.equal(existsSync(path.join(data, 'Trash', 'files', 'service', 'package.json')), true);
});

test('worktree_remove through the page removes a linked worktree and never the main checkout', async () => {
  const base = realpathSync(tempDir('corvanta-wt-'));
  const repo = path.join(base, 'app');
  const linked = path.join(base, 'app-feature');
  const git = (...args) => execFileSync('git', ['-c', 'user.name=t', '-c', 'user.email=t@t.invalid', ...args],
    { env: { ...process.env, GIT_CONFIG_GLOBAL: '/dev/null', GIT_CONFIG_NOSYSTEM: '1' } });
  mkdirSync(repo);
  git('-C', repo, 'init', '-q', '-b', 'main');
  git('-C', repo, 'commit', '-q', '--allow-empty', '-m', 'first');
  git('-C', repo, 'worktree', 'add', '-q', '-b', 'feature', linked);
  const { result } = await inPage(`async (report) => {
    const c = window.corvanta;
    report({
      main: await c.worktreeRemove(${JSON.stringify(repo)}, ${JSON.stringify(repo)}, true),
      removed: await c.worktreeRemove(${JSON.stringify(repo)}, ${JSON.stringify(linked + '/')}, false),
    });
  }`);
  assert.equal(result.main.reason, 'main');
  assert.deepEqual(result.removed, { ok: true, path: linked, branch: 'feature' });
  assert.equal(existsSync(linked), false);
});
