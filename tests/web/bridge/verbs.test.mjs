// The pure rules of the bridge verbs: prompt quoting, the shared resolvers, the plan's passes
// (all or nothing), saved plans, waiting and typing.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as Seed from '../../../web/dashboard/seed.js';
import * as R from '../../../web/bridge/refs.js';
import * as Plan from '../../../web/bridge/plan.js';
import * as Watch from '../../../web/bridge/watch.js';
import * as Worktrees from '../../../web/dashboard/worktrees.js';
import { pathEq } from '../../../web/shared/paths.js';
const plain = (value) => JSON.parse(JSON.stringify(value));

// Prompts that break out of a quoting that is wrong for the shell; each must arrive as one
// literal argument.
const ATTACKS = [
  "\\'; touch x; #",
  "'; touch x; #",
  'it\'s $HOME `id` $(id) %PATH% !! \\ "q"',
  'a dir\\',
  '\u2018; touch x; #\u2019 \u201cdouble\u201d',
  '',
];

test('a prompt becomes one argument in the form of the terminal\'s shell', () => {
  const cases = [
    ["it's", 'bash', "'it'\\''s'"],
    ["\\'; touch x; #", '/usr/bin/fish', "'\\\\\\'; touch x; #'"],
    ['a\\b', 'FISH', "'a\\\\b'"],
    ["it's", 'pwsh', "'it''s'"],
    ['\u2018x\u2019 $y "z" `w`', 'powershell.exe', "'\u2018\u2018x\u2019\u2019 $y \"z\" `w`'"],
    ['two\r\nlines\rhere\nnow', '/bin/zsh', "'two lines here now'"],
    ['two\nlines', 'fish', "'two lines'"],
    ['two\nlines', 'pwsh', "'two lines'"],
    ['', 'dash', "''"],
    ['', 'fish', "''"],
    ['', 'pwsh', "''"],
  ];
  for (const [text, shell, quoted] of cases) assert.equal(Seed.quoteArg(text, { shell }), quoted, `${shell}: ${text}`);
});

test('a shell whose quoting is not known gets no prompt on its command line', () => {
  for (const shell of ['tcsh', '/usr/bin/nu', 'xonsh', 'cmd.exe']) {
    assert.equal(Seed.quoterFor(shell), null, shell);
    assert.equal(Seed.seedRefusal(shell),
      `${shell} is not a shell the dashboard can quote a prompt for; leave the prompt out, or set the terminal shell to bash, zsh, sh, fish or PowerShell`);
    assert.throws(() => Seed.seedCommand('claude', 'go', { shell }), { message: Seed.seedRefusal(shell) });
    assert.equal(Seed.seedCommand('npm test', '', { shell }), 'npm test', 'a command alone is typed as it is');
  }
  assert.match(Seed.seedRefusal(''), /^the terminal's shell is not known/);
  assert.equal(Seed.seedRefusal('/bin/bash'), '');
});

test('each quoted prompt reaches a real shell as the literal text', async (t) => {
  const { execFileSync } = await import('node:child_process');
  const { mkdtempSync, readdirSync } = await import('node:fs');
  const { tmpdir } = await import('node:os');
  const { join } = await import('node:path');
  const shells = [['bash', ['-c']], ['sh', ['-c']], ['dash', ['-c']], ['zsh', ['-c']], ['fish', ['-c']],
    ['pwsh', ['-NoProfile', '-NonInteractive', '-Command']]];
  for (const [shell, flags] of shells) {
    let found = true;
    try { execFileSync('sh', ['-c', `command -v ${shell}`], { stdio: 'ignore' }); } catch { found = false; }
    await t.test(shell, { skip: found ? false : `${shell} is not installed` }, () => {
      const folder = mkdtempSync(join(tmpdir(), 'corvanta-quote-'));
      for (const text of ATTACKS) {
        const line = `printf '%s' ${Seed.quoteArg(text, { shell })}`;
        const printed = execFileSync(shell, [...flags, line], { cwd: folder, encoding: 'utf8' });
        assert.equal(printed, text, `${shell} read ${JSON.stringify(text)} as ${JSON.stringify(printed)}`);
      }
      assert.deepEqual(readdirSync(folder), [], 'no prompt ran a command');
    });
  }
});

test('control characters of a prompt are never typed into the shell', () => {
  const prompt = 'stop\x03rm -rf ~\x1b[A\x7f\x9b2J\ttab\x00';
  assert.equal(Seed.quoteArg(prompt, { shell: 'bash' }), "'stoprm -rf ~[A2J tab'");
  assert.equal(Seed.quoteArg(prompt, { shell: 'pwsh' }), "'stoprm -rf ~[A2J tab'");
  assert.equal(Seed.seedCommand('claude', 'fix it', { shell: 'bash' }), "claude 'fix it'");
  assert.equal(Seed.seedCommand('npm test', '', { shell: 'bash' }), 'npm test');
  assert.equal(Seed.hasControl('ls -la'), false);
  for (const command of ['ls\nrm', 'ls\r', 'a\x03', 'a\x1b', 'a\tb']) assert.equal(Seed.hasControl(command), true, JSON.stringify(command));
});

const projects = [
  { name: 'web', path: 'D:\\code\\web', group: 'code', type: 'web' },
  { name: 'webapp', path: 'D:\\code\\webapp', group: 'code', type: 'node' },
  { name: 'app', path: 'D:\\code\\app', group: '', type: 'folder' },
  { name: 'App', path: '/home/u/App', group: 'home', type: 'folder' },
];

test('a project reference is a path or a name; an exact name wins and an ambiguous one lists its candidates', () => {
  assert.equal(R.resolveProjectRef('web', projects).project.path, 'D:\\code\\web');
  assert.equal(R.resolveProjectRef('we', projects).error,
    '"we" matches 2 projects. Pass the path instead:\ncode/web  D:\\code\\web\ncode/webapp  D:\\code\\webapp');
  assert.equal(R.resolveProjectRef('D:/CODE/app/', projects).project, projects[2]);
  assert.deepEqual(plain(R.resolveProjectRef('D:\\elsewhere', projects).project),
    { path: 'D:\\elsewhere', name: 'elsewhere', group: '', type: 'folder' });
  assert.equal(R.resolveProjectRef('/home/u/App/', projects).project, projects[3]);
  assert.equal(R.resolveProjectRef('/home/u/app', projects).project.name, 'app', 'Linux folders differ by case');
  assert.equal(R.resolveProjectRef('/', projects).project.path, '/');
  assert.equal(R.resolveProjectRef('  ', projects).error, 'no project given');
  assert.equal(R.resolveProjectRef(null, projects).error, 'no project given');
  assert.equal(R.resolveProjectRef('zzz', projects).error, 'no project matches "zzz"');

  const many = Array.from({ length: 10 }, (_, i) => ({ name: `svc${i}`, path: `/s/svc${i}`, group: 'g' }));
  const lines = R.resolveProjectRef('svc', many).error.split('\n');
  assert.equal(lines[0], '"svc" matches 10 projects. Pass the path instead:');
  assert.equal(lines.length, 10);
  assert.equal(lines[8], 'g/svc7  /s/svc7');
  assert.equal(lines[9], '…and 2 more');
});

test('a workspace reference is current, an id, or a name matching one', () => {
  const workspaces = [{ id: 'ws1', name: 'Backend' }, { id: 'ws2', name: 'Backend tests' }, { id: 'ws3', name: 'ws1' }];
  const active = workspaces[1];
  assert.equal(R.resolveWorkspaceRef('', workspaces, active).workspace, active);
  assert.equal(R.resolveWorkspaceRef('Current', workspaces, active).workspace, active);
  assert.equal(R.resolveWorkspaceRef('current', workspaces, null).error, 'there is no active workspace');
  assert.equal(R.resolveWorkspaceRef('ws1', workspaces, active).workspace, workspaces[0], 'an id beats a name');
  assert.equal(R.resolveWorkspaceRef('backend', workspaces, active).workspace, workspaces[0], 'an exact name beats a part');
  assert.equal(R.resolveWorkspaceRef('end', workspaces, active).error,
    '"end" matches 2 workspaces. Use the id instead:\nws1  Backend\nws2  Backend tests');
  assert.equal(R.resolveWorkspaceRef('front', workspaces, active).error, 'no workspace matches "front"');
});

test('a file path is absolute, or under the project, the tile, the focused tile or the root', () => {
  const where = (extra = {}) => ({
    project: (ref) => R.resolveProjectRef(ref, projects),
    tileFolder: (id) => (id === 'inst3' ? 'D:\\code\\app' : null),
    focusedFolder: '/home/u/focus',
    rootFolder: '/home/u',
    ...extra,
  });
  const cases = [
    [{ path: 'notes/plan.md', tile: 'inst3' }, where(), 'D:\\code\\app\\notes\\plan.md'],
    [{ path: '\\\\server\\share\\a.md', project: 'web' }, where(), '\\\\server\\share\\a.md'],
    [{ path: 'C:/x/y.md' }, where(), 'C:\\x\\y.md'],
    [{ path: '/etc/notes.md', project: 'web' }, where(), '/etc/notes.md'],
    [{ path: '//docs/a.md', project: 'App' }, where(), '//docs/a.md'],
    [{ path: 'docs/a.md', project: '/home/u/App' }, where(), '/home/u/App/docs/a.md'],
    [{ path: 'a.md', tile: 'inst9' }, where(), '/home/u/focus/a.md'],
    [{ path: 'a.md' }, where({ focusedFolder: '' }), '/home/u/a.md'],
  ];
  for (const [args, context, expected] of cases) assert.equal(R.bridgeFilePath(args, context).path, expected, JSON.stringify(args));
  assert.equal(R.bridgeFilePath({ path: ' ' }, where()).error, 'no path given');
  assert.equal(R.bridgeFilePath({ path: 'a.md', project: 'zzz' }, where()).error, 'no project matches "zzz"');
  assert.match(R.bridgeFilePath({ path: 'a.md' }, where({ focusedFolder: '', rootFolder: '' })).error, /not a full path/);
});

// The plan's services as a test hands them in, recording every worktree asked for, every document
// read and every media file probed. `docs`: path → doc_read reply, `media`: path → media_probe
// reply; any other path answers ENOENT.
function planServices({ accounts = [], branches = {}, shell = 'bash', docs = {}, media = {} } = {}) {
  const asked = [];
  const read = [];
  const probed = [];
  return {
    asked,
    read,
    probed,
    services: {
      docRead: async (path) => {
        read.push(path);
        return docs[path] || { ok: false, code: 'ENOENT', path, error: `${path.split('\\').pop()} was not found` };
      },
      mediaProbe: async (path) => {
        probed.push(path);
        return media[path] || { ok: false, code: 'ENOENT', error: `${path.split('\\').pop()} is not there` };
      },
      rescanIfNeeded: async () => {},
      projects: () => projects,
      accounts: async () => accounts,
      worktreeForBranch: async (repo, branch) => {
        asked.push(`${repo}@${branch}`);
        return branches[branch] || { error: `no such branch ${branch}` };
      },
      defaultMode: 'fired',
      shell,
    },
  };
}

const planError = async (args, options) => {
  try {
    await Plan.planResolve(args, planServices(options).services);
  } catch (error) {
    return error.message;
  }
  return null;
};

test('a plan is refused whole: every bad tile of the failing pass is listed, nothing is asked for further', async () => {
  assert.equal(await planError({ tiles: [] }), 'the plan has no tiles');
  assert.equal(await planError({ tiles: 'web' }), 'the plan has no tiles');
  assert.equal(await planError({ tiles: Array(13).fill({ project: 'web' }) }), 'a plan is capped at 12 terminals; this one has 13');
  assert.equal(await planError({ tiles: [{ project: 'web' }, { project: 'nope' }, null, { project: 'we' }, { project: 'app' }] }),
    'nothing was opened — 5 tiles requested:\ntile 2: no project matches "nope"\ntile 3: no project given\n'
    + 'tile 4: "we" matches 2 projects. Pass the path instead:\ncode/web  D:\\code\\web\ncode/webapp  D:\\code\\webapp\n'
    + 'tile 5: "app" matches 2 projects. Pass the path instead:\napp  D:\\code\\app\nhome/App  /home/u/App');
  // A markdown file is read before anything opens: one that reads passes, one that does not is
  // refused with the host's words, or with its path when the host gave none.
  const docs = {
    'D:\\code\\web\\docs\\plan.MD': { ok: true, doc: { path: 'D:\\code\\web\\docs\\plan.MD', text: '# Plan\n' } },
    'D:\\code\\web\\odd.md': { ok: false },
  };
  const media = {
    'D:\\code\\web\\shot.PNG': { ok: true, media: { path: 'D:\\code\\web\\shot.PNG', kind: 'image', size: 1, mtimeMs: 1 } },
    'D:\\code\\web\\odd.pdf': { ok: false },
  };
  const reading = planServices({ docs, media });
  let refusal = null;
  try {
    await Plan.planResolve({ tiles: [{ project: 'web', url: 'x', doc: 'a.md' }, { project: 'web', doc: 'notes.txt' },
      { project: 'web', doc: 'docs/plan.MD' }, { project: 'web', command: 'ls\nrm -rf ~' }, { project: 'webapp', doc: 'E:/x/a.png' },
      { project: 'web', doc: 'gone.md' }, { project: 'web', doc: 'odd.md' }, { project: 'web', doc: 'shot.PNG' },
      { project: 'web', doc: 'odd.pdf' }] }, reading.services);
  } catch (error) {
    refusal = error.message;
  }
  assert.equal(refusal, 'nothing was opened — 9 tiles requested:\ntile 1: a tile shows a file or a page, not both\n'
    + 'tile 2: notes.txt is not a kind of file a tile can show\n'
    + 'tile 4: a command is typed into the shell as one line, and this one holds a line break or another control character\n'
    + 'tile 5: a.png is not there\n'
    + 'tile 6: gone.md was not found\n'
    + 'tile 7: could not read D:\\code\\web\\odd.md\n'
    + 'tile 9: could not read D:\\code\\web\\odd.pdf');
  assert.deepEqual(reading.read, ['D:\\code\\web\\docs\\plan.MD', 'D:\\code\\web\\gone.md', 'D:\\code\\web\\odd.md'],
    'documents are read');
  assert.deepEqual(reading.probed, ['E:\\x\\a.png', 'D:\\code\\web\\shot.PNG', 'D:\\code\\web\\odd.pdf'], 'media files are probed');
  assert.equal(await planError({ tiles: [{ project: 'web', doc: 'docs/plan.MD', branch: 'main' }, { project: 'web', doc: 'docs/plan.MD', account: 'x' }] },
    { docs }), 'nothing was opened — 2 tiles requested:\ntile 2: a document tile has no shell to run on an account');
  assert.equal(await planError({ tiles: [{ project: 'web', doc: 'docs/plan.MD', branch: 'main' }] }, { docs }),
    'nothing was opened — 1 tiles requested:\ntile 1: a tile showing a file cannot be opened on a branch');

  const accounts = [{ cli: 'claude', label: 'Claude Code', accounts: [{ id: 'default', name: 'Default' }, { id: 'work', name: 'Work' }] },
    { cli: 'codex', label: 'Codex', accounts: [{ id: 'default', name: 'Default' }] }];
  const recorded = planServices({ accounts, branches: { main: { pin: null } } });
  let message = null;
  try {
    await Plan.planResolve({ tiles: [{ project: 'web', branch: 'main', account: 'home' }] }, recorded.services);
  } catch (error) {
    message = error.message;
  }
  assert.equal(message, 'nothing was opened — 1 tiles requested:\ntile 1: no account with id "home". The ones there are:\n'
    + 'default  Default (Claude Code)\nwork  Work (Claude Code)\ndefault  Default (Codex)');
  assert.deepEqual(recorded.asked, [], 'no worktree is made for a plan refused on its accounts');
  assert.equal(await planError({ tiles: [{ project: 'web', account: 'x' }] }),
    'nothing was opened — 1 tiles requested:\ntile 1: no account with id "x". None are set up yet.');
  assert.equal(await planError({ tiles: [{ project: 'web', branch: 'a' }, { project: 'webapp' }, { project: 'web', branch: 'b' }] }),
    'nothing was opened — 3 tiles requested:\ntile 1 (a): no such branch a\ntile 3 (b): no such branch b');
  assert.equal(await planError({ tiles: [{ project: 'web', command: 'ls' }, { project: 'web', prompt: 'go' }] }, { shell: 'tcsh' }),
    `nothing was opened — 2 tiles requested:\ntile 2: ${Seed.seedRefusal('tcsh')}`, 'only the tile with a prompt is refused');
});

test('a plan that passes has each tile\'s project, pin, account and mode', async () => {
  const feature = { pin: { branch: 'feature', path: 'D:\\code\\web-feature' } };
  const { services, asked } = planServices({
    accounts: [{ cli: 'claude', label: 'Claude Code', accounts: [{ id: 'work', name: 'Work' }] }],
    branches: { feature, main: { pin: null } },
  });
  const tiles = await Plan.planResolve({ tiles: [
    { project: 'web', branch: ' feature ', mode: 'ARMED', prompt: ' go ', title: ' One ' },
    { project: 'D:/code/app', branch: 'main', mode: 'later', account: 'work', command: 'npm test' },
    { project: 'webapp', mode: 5, prompt: 7 },
  ] }, services);
  assert.deepEqual(asked, ['D:\\code\\web@feature', 'D:\\code\\app@main']);
  assert.deepEqual(tiles.map((tile) => [tile.project.name, tile.pin === undefined ? 'none' : tile.pin, tile.account || '', tile.mode,
    tile.prompt, tile.command, tile.title]), [
    ['web', feature.pin, '', 'armed', 'go', '', 'One'],
    ['app', null, 'work', 'fired', '', 'npm test', ''],
    ['webapp', 'none', '', 'fired', '', '', ''],
  ]);

  assert.equal(Plan.planSeed(tiles[2], 'npm start', { shell: 'bash' }), null, 'no prompt and no command: the usual start-up');
  assert.deepEqual(plain(Plan.planSeed(tiles[0], '', { shell: 'bash' })), { cmd: "claude 'go'", prompt: 'go', submit: false });
  assert.deepEqual(plain(Plan.planSeed(tiles[0], 'codex', { shell: 'bash' })), { cmd: "codex 'go'", prompt: 'go', submit: false });
  assert.deepEqual(plain(Plan.planSeed(tiles[1], 'codex', { shell: 'bash' })), { cmd: 'npm test', prompt: '', submit: true });
  assert.equal(Plan.planDefaultMode({ planMode: 'armed' }), 'armed');
  assert.equal(Plan.planDefaultMode({ planMode: 'later' }), 'fired');
});

test('projects list as rows with their cached git state and filter by name or group', () => {
  const discovery = { groups: [
    { name: 'apis', projects: [{ name: 'users', path: '/w/apis/users', type: 'node' }] },
    { name: 'apps', projects: [{ name: 'my-API', path: '/w/apps/my-api', type: 'web' }, { name: 'site', path: '/w/apps/site' }] },
  ] };
  const git = { '/w/apis/users': { isRepo: true, branch: 'main', dirty: false, files: 2 }, '/w/apps/site': { isRepo: false } };
  const rows = Plan.projectRows(discovery, (path) => git[path]);
  assert.deepEqual(plain(rows), [
    { name: 'users', path: '/w/apis/users', group: 'apis', type: 'node', branch: 'main', dirty: true },
    { name: 'my-API', path: '/w/apps/my-api', group: 'apps', type: 'web', branch: null, dirty: null },
    { name: 'site', path: '/w/apps/site', group: 'apps', type: 'folder', branch: null, dirty: null },
  ]);
  assert.deepEqual(plain(Plan.filterRows(rows, 'api').map((row) => row.name)), ['users', 'my-API']);
  assert.equal(Plan.filterRows(rows, null).length, 3);
});

test('saved plans are listed, picked by file or name, and refused with their reason', () => {
  const entries = [
    { file: 'aardvark.json', error: 'is not valid JSON: x' },
    { file: 'nightly-plan.json', name: 'Nightly', tiles: 2, fields: ['ticket'],
      plan: { name: 'Nightly', tiles: [{ project: 'web' }, { project: 'web' }, { project: '' }] } },
    { file: 'night-owl-plan.json', name: 'Night owl', tiles: 1, fields: [], plan: { name: 'Night owl', tiles: [{ project: 'app' }] } },
  ];
  assert.deepEqual(plain(Plan.plansList(entries)), [
    { file: 'aardvark.json', error: 'is not valid JSON: x' },
    { name: 'Nightly', file: 'nightly-plan.json', tiles: 2, fields: ['ticket'], projects: ['web'] },
    { name: 'Night owl', file: 'night-owl-plan.json', tiles: 1, projects: ['app'] },
  ]);
  assert.equal(Plan.plansPick(entries, 'NIGHTLY').entry, entries[1]);
  assert.equal(Plan.plansPick(entries, 'night-owl-plan.json').entry, entries[2]);
  assert.equal(Plan.plansPick(entries, 'nigh').error,
    '"nigh" matches 2 plans. Name one exactly:\nNightly  (nightly-plan.json)\nNight owl  (night-owl-plan.json)');
  assert.equal(Plan.plansPick(entries, 'aardvark.json').error, 'aardvark.json cannot be fired: it is not valid JSON: x');
  assert.equal(Plan.plansPick(entries, 'zebra').error,
    'no saved plan matches "zebra". The ones there are:\nNightly  (nightly-plan.json)\nNight owl  (night-owl-plan.json)');
  assert.equal(Plan.plansPick([], 'zebra').error, 'no saved plan matches "zebra". None are saved yet.');
  assert.equal(Plan.preparedFailure('Nightly', { ok: false, missing: ['ticket', 'branch'] }),
    'nothing was opened — "Nightly" still needs a value for: {{ticket}}, {{branch}}');
  assert.equal(Plan.preparedFailure('Nightly', { ok: false, error: 'a plan needs a name' }), 'a plan needs a name');
  assert.equal(Plan.preparedFailure('Nightly', null), 'that plan could not be read');
});

test('a wait reads its limits leniently and refuses an unknown until', () => {
  const cases = [
    [{}, { until: 'any', timeoutMs: 120000, idleMs: 20000, lines: 0 }],
    [{ timeout_s: 0, idle_s: -1, lines: 'x' }, { until: 'any', timeoutMs: 120000, idleMs: 20000, lines: 0 }],
    [{ until: ' IDLE ', timeout_s: 900, idle_s: 1.5, lines: 500 }, { until: 'idle', timeoutMs: 600000, idleMs: 1500, lines: 200 }],
    [{ until: false, timeout_s: 2.5, lines: 3.6 }, { until: 'any', timeoutMs: 2500, idleMs: 20000, lines: 4 }],
  ];
  for (const [args, expected] of cases) assert.deepEqual(plain(Watch.waitOptions(args)), expected, JSON.stringify(args));
  assert.throws(() => Watch.waitOptions({ until: 'later' }), { message: 'until must be one of: any, attention, idle, exited, studio' });
});

test('a watched tile wakes the wait for the first reason that applies', () => {
  const seen = (extra) => ({
    open: true, exited: false, attention: false, armed: false, session: { lastData: 5 },
    status: { state: 'working', claude: false }, studioCount: null, ...extra,
  });
  const cases = [
    [seen({ open: false, exited: true }), 'idle', 'closed'],
    [seen({ exited: true, attention: true }), 'any', 'exited'],
    [seen({ attention: true }), 'any', 'attention'],
    [seen({ exited: true }), 'attention', null],
    [seen({ status: { state: 'done' } }), 'any', null, 'any never means idle'],
    [seen({ status: { state: 'done' } }), 'idle', 'idle'],
    [seen({ armed: true, status: { state: 'done' } }), 'idle', null],
    [seen({ session: null, status: { state: 'done' } }), 'idle', null],
    [seen({ session: { lastData: 0 }, status: { state: 'done' } }), 'idle', null],
    [seen({ exited: true, status: { state: 'exited' } }), 'idle', null],
    [seen({ status: { state: 'needs-you', claude: true } }), 'idle', 'blocked'],
    [seen({ status: { state: 'needs-you', claude: false } }), 'idle', null],
  ];
  for (const [state, until, expected, why] of cases) assert.equal(Watch.wakeReason(state, until, { baseline: 0 }), expected, why || JSON.stringify([state, until]));

  const watch = { baseline: 3 };
  assert.equal(Watch.wakeReason(seen({ studioCount: 3 }), 'studio', watch), null, 'errors already there do not count');
  assert.equal(Watch.wakeReason(seen({ studioCount: 1 }), 'studio', watch), null, 'a cleared output lowers the baseline');
  assert.equal(watch.baseline, 1);
  assert.equal(Watch.wakeReason(seen({ studioCount: 2 }), 'studio', watch), 'studio_error');
  assert.equal(Watch.wakeReason(seen({ studioCount: null }), 'studio', watch), null);
});

test('tiles with no shell are refused by a wait and a send in their kind\'s words', () => {
  assert.equal(Watch.shellessRefusal([{ id: 'inst4', kind: 'doc' }]),
    'inst4 is a document, not a terminal — a document never rings, exits or goes idle.');
  assert.equal(Watch.shellessRefusal([{ id: 'inst4', kind: 'doc' }, { id: 'inst5', kind: 'doc' }]),
    'inst4, inst5 are documents, not a terminal — a document never rings, exits or goes idle.');
  assert.equal(Watch.shellessRefusal([{ id: 'inst4', kind: 'doc' }, { id: 'inst6', kind: 'image' }]),
    'inst4, inst6 are documents / images, not a terminal — a tile with no shell in it never rings, exits or goes idle.');
  assert.equal(Watch.cannotSend('doc', 'plan.md'),
    'that tile is a document (plan.md), not a terminal. Edit the file with your own tools — the tile picks the change up by itself.');
  assert.equal(Watch.cannotSend('audio'), 'that tile is an audio file, not a terminal — there is no shell in it to type into.');
});

test('a send keeps its text but no paste marker, with line ends made line feeds', () => {
  assert.equal(Watch.sendText(null), '');
  assert.equal(Watch.sendText(42), '42');
  assert.equal(Watch.sendText('a\r\nb\rc\nd'), 'a\nb\nc\nd');
  assert.equal(Watch.pasteText('a\x1b[201~\nb\x1b[200~c\x1b[202~'), 'a\nbc\x1b[202~');
});

test('a branch\'s worktree is reused by any letter case, and a gone one is named', () => {
  const samePath = pathEq;
  const listing = { ok: true, worktrees: [
    { path: '/r/app', branch: 'main', isMain: true, exists: true },
    { path: '/r/app-login', branch: 'Feature/Login', exists: true },
    { path: '/r/app-old', branch: 'old', exists: false },
    { path: '/r/app-stale', branch: 'stale', exists: true, prunable: true },
  ] };
  assert.deepEqual(plain(Worktrees.branchChoice('/r/app', 'feature/login', listing, samePath)),
    { pin: { branch: 'Feature/Login', path: '/r/app-login' } });
  assert.deepEqual(plain(Worktrees.branchChoice('/r/app/', 'MAIN', listing, samePath)), { pin: null });
  for (const gone of ['old', 'stale']) {
    assert.match(Worktrees.branchChoice('/r/app', gone, listing, samePath).error,
      new RegExp(`^the worktree for ${gone} is registered at /r/app-${gone} but that folder is gone — run \`git worktree prune\` there first$`));
  }
  assert.equal(Worktrees.branchChoice('/r/app', 'x', { ok: false, error: 'fatal: not a git repository' }, samePath).error,
    'fatal: not a git repository (/r/app)');
  assert.equal(Worktrees.branchChoice('/r/app', 'x', null, samePath).error, 'git could not be run (/r/app)');
  const fresh = Worktrees.branchChoice('/r/app', 'new', listing, samePath);
  assert.equal(fresh.add, true);
  const branches = { ok: true, local: [{ name: 'here' }], remoteOnly: [{ branch: 'there', tracking: 'origin/there' }] };
  assert.equal(Worktrees.branchBase('here', branches, fresh.main), null);
  assert.equal(Worktrees.branchBase('there', branches, fresh.main), null);
  assert.equal(Worktrees.branchBase('new', branches, fresh.main), 'main');
  assert.equal(Worktrees.branchBase('new', null, null), 'HEAD');
});

test('a tile\'s pin warning says what no longer matches', () => {
  const samePath = pathEq;
  const tile = { projectPath: '/r/app', pin: { branch: 'login', path: '/r/app-login' }, id: 't1', exited: false, cwd: '/r/app-login' };
  assert.equal(Worktrees.branchWarning(tile, { isRepo: true, branch: 'login' }, samePath), '');
  assert.equal(Worktrees.branchWarning(tile, { isRepo: true, branch: 'main' }, samePath),
    'pinned to login, but /r/app-login is on main — something else switched that checkout');
  assert.equal(Worktrees.branchWarning({ ...tile, cwd: '/r/app' }, null, samePath),
    'the shell in this tile is still running in /r/app — restart it to move it to /r/app-login');
  assert.equal(Worktrees.branchWarning({ ...tile, pin: null, pinLost: 'login' }, null, samePath),
    'the worktree for login is gone — this tile fell back to /r/app');
  assert.equal(Worktrees.branchWarning({ ...tile, exited: true, cwd: '/r/app' }, null, samePath), '');
});
