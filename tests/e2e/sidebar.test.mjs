// The sidebar in the real window: a generated projects root with real git repositories.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { inPage, tempDir, screenshot } from './harness.mjs';

const git = (folder, ...args) =>
  execFileSync('git', ['-c', 'core.fsmonitor=false', '-c', 'user.name=Corvanta Test', '-c', 'user.email=test@invalid',
    '-c', 'init.defaultBranch=main', '-c', 'commit.gpgsign=false', ...args], { cwd: folder, stdio: 'pipe' });

const write = (file, text = '') => {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
};

function repo(folder, files = { 'README.md': '# readme\n' }) {
  mkdirSync(folder, { recursive: true });
  git(folder, 'init', '-q');
  for (const [name, text] of Object.entries(files)) write(path.join(folder, name), text);
  git(folder, 'add', '-A');
  git(folder, 'commit', '-q', '-m', 'first');
}

// Projects right under the root, one folder group, and folders the scan never lists.
function fixtureRoot() {
  const root = path.join(tempDir('corvanta-sidebar-'), 'dev');
  repo(path.join(root, 'alpha'));
  repo(path.join(root, 'beta'), { 'main.c': 'int main;\n' });
  write(path.join(root, 'beta', 'main.c'), 'int main(void) { return 0; }\n');
  write(path.join(root, 'beta', 'notes.txt'), 'new\n');
  write(path.join(root, 'nodeapp', 'package.json'), '{"name":"nodeapp"}\n');
  write(path.join(root, 'webapp', 'package.json'), '{"name":"webapp"}\n');
  write(path.join(root, 'webapp', 'vite.config.ts'), 'export default {};\n');
  mkdirSync(path.join(root, 'old', '.vscode'), { recursive: true });
  repo(path.join(root, 'tools', 'cli'));
  write(path.join(root, 'tools', 'lib', 'Cargo.toml'), '[package]\nname = "lib"\n');
  repo(path.join(root, '.secret'));
  write(path.join(root, 'node_modules', 'dep', 'package.json'), '{}\n');
  mkdirSync(path.join(root, 'notes', 'drafts'), { recursive: true });
  return root;
}

// Reads the list as the user sees it: sections with their rows and sublines.
const readList = `() => [...document.querySelectorAll('#projectList .section')].map((section) => ({
  key: section.dataset.key,
  title: section.querySelector('.section-title').textContent,
  rows: [...section.querySelectorAll('.proj')].map((row) => ({
    name: row.querySelector('.proj-name').textContent,
    chip: row.querySelector('.kind-chip').textContent,
    sub: [...row.querySelector('.proj-sub').children].map((part) => part.textContent).join(' '),
    hidden: row.classList.contains('hiddenproj'),
  })),
}))`;

test('the project list shows the root\'s projects with kinds and git sublines, filters, and shows hidden ones', async () => {
  const root = fixtureRoot();
  const { result, app, root: sandbox } = await inPage(`async (report) => {
    const c = window.corvanta;
    const wait = async (test, what) => {
      for (let i = 0; i < patience(300); i++) { if (test()) return; await new Promise((r) => setTimeout(r, 50)); }
      throw new Error('timed out waiting for ' + what + ': ' + document.getElementById('projectList').textContent);
    };
    const refused = await c.discover(${JSON.stringify(root)}).then(() => null, (error) => String(error));
    if (refused) { report({ refused: 'discover: ' + refused }); return; }
    const gitRefused = await c.gitStatus([${JSON.stringify(path.join(root, 'alpha'))}]).then(() => null, (error) => String(error));
    if (gitRefused) { report({ refused: 'git_status: ' + gitRefused }); return; }

    const readList = ${readList};
    await wait(() => document.documentElement.dataset.ready === 'true', 'the page');
    await wait(() => /2 ●/.test(document.getElementById('projectList').textContent)
      && !/…/.test(document.getElementById('projectList').textContent), 'git sublines');
    const shown = readList();
    const rootPath = document.getElementById('rootPath').textContent;
    const rootTitle = document.getElementById('rootBtn').title;
    const count = document.getElementById('countBadge').textContent;

    const search = document.getElementById('search');
    search.value = 'li';
    search.dispatchEvent(new Event('input'));
    const filtered = readList();
    search.value = 'zzz';
    search.dispatchEvent(new Event('input'));
    const nothing = document.getElementById('projectList').textContent;
    search.value = '';
    search.dispatchEvent(new Event('input'));

    document.getElementById('toggleHidden').click();
    const withHidden = readList();
    const chipPressed = document.getElementById('toggleHidden').getAttribute('aria-pressed');
    await new Promise((r) => setTimeout(r, 100));
    const savedShowHidden = (await c.getSettings()).showHidden;

    // The project menu of a repository, left open for the screenshot.
    const beta = [...document.querySelectorAll('.proj')].find((row) => row.querySelector('.proj-name').textContent === 'beta');
    const box = beta.getBoundingClientRect();
    beta.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 120, clientY: box.top + 10 }));
    const menu = [...document.querySelectorAll('.ctx-menu > *')].map((entry) => entry.classList.contains('menu-rule') ? '—' : entry.querySelector('.menu-label') ? entry.querySelector('.menu-label').textContent : entry.textContent);
    report({ shown, rootPath, rootTitle, count, filtered, nothing, withHidden, chipPressed, savedShowHidden, menu });
  }`, { keep: true, settings: { root, hidden: [path.join(root, 'old')] } });

  try {
    assert.equal(result.refused, undefined, 'the host answered the project commands');
    assert.equal(result.thrown, undefined);
    const name = path.basename(root);
    assert.equal(result.rootPath, name);
    assert.equal(result.rootTitle, `${root}\nRoot for workspace: Workspace 1\n\nClick to point this workspace at another folder`);
    assert.deepEqual(result.shown.map((section) => [section.key, section.title, section.rows.map((row) => row.name)]), [
      [`(${name})`, `(${name})`, ['alpha', 'beta', 'nodeapp', 'webapp']],
      ['tools', 'tools', ['cli', 'lib']],
    ]);
    const rows = Object.fromEntries(result.shown.flatMap((section) => section.rows).map((row) => [row.name, row]));
    assert.equal(rows.alpha.sub, 'Folder · main · clean');
    assert.equal(rows.beta.sub, 'Folder · main · 2 ●');
    assert.equal(rows.nodeapp.sub, 'Node');
    assert.equal(rows.nodeapp.chip, 'JS');
    assert.equal(rows.webapp.chip, '</>');
    assert.equal(rows.lib.sub, 'Rust');
    assert.equal(result.count, '7 projects · 0 open', 'the hidden project counts');

    assert.deepEqual(result.filtered.map((section) => section.rows.map((row) => row.name)), [['cli', 'lib']]);
    assert.match(result.nothing, /No projects match your filter\./);

    assert.deepEqual(result.withHidden[0].rows.map((row) => [row.name, row.hidden]),
      [['alpha', false], ['beta', false], ['nodeapp', false], ['old', true], ['webapp', false]]);
    assert.equal(result.chipPressed, 'true');
    assert.equal(result.savedShowHidden, true, 'the chip is saved through the settings');
    assert.deepEqual(result.menu.slice(0, 2), ['beta', 'New terminal in beta']);
    assert.deepEqual(result.menu.slice(-4), ['New project in dev…', 'Rename…', 'Move to', 'Delete…']);

    const shots = process.env.CORVANTA_E2E_ARTIFACTS || sandbox;
    mkdirSync(shots, { recursive: true });
    assert.ok(screenshot(path.join(shots, 'sidebar.png')));
  } finally {
    await app.stop();
  }
});
