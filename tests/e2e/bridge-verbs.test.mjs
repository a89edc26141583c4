// The dashboard's bridge verbs as an agent meets them: the real MCP client of the SDK starts this
// executable's tool server, which reaches the real dashboard over the bridge; the projects root
// is a temporary folder with real git repositories, and every terminal is a real bash.
import test from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { bin, freshEnv, gitRepo, start } from './harness.mjs';
import { patience, patienceSeconds } from '../support/patience.mjs';

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A dashboard on a projects root holding the repositories alpha and beta, and an agent's MCP
// client connected to it. `call` answers the verb's JSON, or {error} for a failed tool call.
async function agentSession({ plans = {}, settings = () => ({}) } = {}) {
  const fresh = freshEnv();
  const home = path.join(fresh.root, 'home');
  const projects = path.join(fresh.root, 'projects');
  mkdirSync(home);
  gitRepo(path.join(projects, 'alpha'));
  gitRepo(path.join(projects, 'beta'));
  mkdirSync(fresh.appdata, { recursive: true, mode: 0o700 });
  writeFileSync(path.join(fresh.appdata, 'corvanta-settings.json'),
    JSON.stringify({ root: projects, shell: 'bash', ...settings(projects) }));
  if (Object.keys(plans).length) mkdirSync(path.join(fresh.appdata, 'plans'));
  for (const [file, plan] of Object.entries(plans)) writeFileSync(path.join(fresh.appdata, 'plans', file), JSON.stringify(plan));
  const env = { ...fresh.env, HOME: home };
  const app = start(env);
  const bridgeFile = path.join(fresh.appdata, 'bridge.json');
  for (let i = 0; i < patience(400) && !existsSync(bridgeFile); i++) await pause(50);
  assert.ok(existsSync(bridgeFile), `the dashboard published no bridge; stderr:\n${app.stderr}`);

  const client = new Client({ name: 'corvanta-e2e', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: bin, args: ['--mcp-stdio'], env, stderr: 'pipe' }));
  const call = async (name, args = {}) => {
    const result = await client.callTool({ name, arguments: args }, undefined, { timeout: patience(120000) });
    const text = result.content[0].text;
    return result.isError ? { error: text } : JSON.parse(text);
  };
  // Reads the tile until its text matches, as an agent polling a terminal would.
  const readUntil = async (tile, pattern, what) => {
    let last = null;
    for (let i = 0; i < patience(100); i++) {
      last = await call('corvanta_read', { tile, lines: 200 });
      if (typeof last.text === 'string' && pattern.test(last.text)) return last;
      await pause(100);
    }
    throw new Error(`timed out waiting for ${what}; the tile read: ${JSON.stringify(last)}`);
  };
  const close = async () => {
    await client.close();
    await app.stop();
  };
  return { call, readUntil, close, projects, app, ...fresh };
}

const alive = (pid) => existsSync(`/proc/${pid}`) && !/\) Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));

test('an agent lists projects, opens a bash tile, drives it, reads it, waits on it and closes it', async () => {
  const session = await agentSession();
  const { call, readUntil } = session;
  try {
    // The first call comes while the page may still be loading; it is answered all the same.
    const nothing = await call('corvanta_list');
    assert.equal(nothing.count, 0);
    assert.equal(nothing.workspaces.length, 1);

    const listed = await call('corvanta_projects');
    assert.equal(listed.root, session.projects);
    assert.deepEqual(listed.projects.map((row) => [row.name, row.path]),
      [['alpha', path.join(session.projects, 'alpha')], ['beta', path.join(session.projects, 'beta')]]);
    assert.deepEqual((await call('corvanta_projects', { filter: 'ALP' })).projects.map((row) => row.name), ['alpha']);

    const refused = await call('corvanta_plan', { tiles: [{ project: 'alpha' }, { project: 'nowhere' }, { project: 'a' }] });
    assert.equal(refused.error, 'nothing was opened — 3 tiles requested:\ntile 2: no project matches "nowhere"\n'
      + `tile 3: "a" matches 2 projects. Pass the path instead:\n(projects)/alpha  ${path.join(session.projects, 'alpha')}\n`
      + `(projects)/beta  ${path.join(session.projects, 'beta')}`);
    const still = await call('corvanta_list');
    assert.equal(still.count, 0, 'a refused plan opens no tile');
    assert.equal(still.workspaces.length, 1, 'nor a workspace');

    const opened = await call('corvanta_plan', { tiles: [{ project: 'alpha', title: 'worker' }] });
    assert.equal(opened.workspace, 'worker', 'the new workspace is named after its first tile');
    assert.equal(opened.tiles.length, 1);
    const row = opened.tiles[0];
    assert.match(row.tile, /^inst\d+$/);
    assert.deepEqual([row.project, row.path, row.title, row.mode, row.command],
      ['alpha', path.join(session.projects, 'alpha'), 'worker', 'default', null]);
    const tile = row.tile;

    await readUntil(tile, /[$#]$/, 'the prompt');
    assert.deepEqual(await call('corvanta_send', { tile, text: 'echo $((6*7))', submit: true }), { tile, submitted: true });
    const read = await readUntil(tile, /^42$/m, 'the answer');
    assert.equal(read.tile, tile);
    assert.equal(read.exited, false);
    assert.ok(read.lines >= 2 && read.totalLines >= read.lines);

    // A program that asks for bracketed paste records every byte it is given.
    const raw = path.join(session.root, 'raw.bin');
    await call('corvanta_send', {
      tile, submit: true,
      text: `printf '\\033[?2004h'; stty raw -echo; echo CAT-$((1+1))READY; timeout ${patienceSeconds(3)} cat > ${raw}; stty sane; echo CAT-$((2+2))DONE`,
    });
    // Raw mode sends a bare line feed, so what the recorder prints next does not start a line.
    await readUntil(tile, /CAT-2READY/, 'the recorder');
    await call('corvanta_send', { tile, text: 'first line\r\nsecond\x1b[201~ line', submit: false });
    await readUntil(tile, /CAT-4DONE/, 'the recorder to end');
    assert.equal(readFileSync(raw, 'latin1'), '\x1b[200~first line\rsecond line\x1b[201~',
      'two lines arrive as one bracketed paste, and a marker inside cannot end it early');

    const listedTile = (await call('corvanta_list')).tiles.find((one) => one.tile === tile);
    assert.equal(listedTile.workspace, 'worker');
    assert.equal(listedTile.activeWorkspace, true);
    assert.equal(listedTile.branch, 'main');
    assert.equal(listedTile.status, 'working');
    assert.equal(typeof listedTile.quiet_s, 'number');

    const started = Date.now();
    const waited = await call('corvanta_wait', { timeout_s: 2 });
    const elapsed = (Date.now() - started) / 1000;
    assert.ok(elapsed >= 2 && elapsed < 2 + patience(1000) / 1000, `the wait took ${elapsed} s`);
    assert.equal(waited.woke, false);
    assert.equal(waited.timed_out, true);
    assert.equal(waited.until, 'any');
    assert.deepEqual(waited.tiles.map((one) => one.tile), [tile]);

    await call('corvanta_send', { tile, text: 'echo PID=$$', submit: true });
    const pid = Number(/^PID=(\d+)$/m.exec((await readUntil(tile, /^PID=\d+$/m, 'the shell pid')).text)[1]);
    assert.ok(alive(pid));
    assert.deepEqual(await call('corvanta_close', { tile }), { tile, closed: true });
    for (let i = 0; i < patience(50) && alive(pid); i++) await pause(100);
    assert.equal(alive(pid), false, 'the shell ended with its tile');

    assert.deepEqual(await call('corvanta_close', { tile }), { error: `no terminal with id ${tile}` });
    assert.deepEqual(await call('corvanta_read', { tile }), { error: `no terminal with id ${tile}` });
    assert.deepEqual(await call('corvanta_wait', { tiles: [tile, 'inst99'] }), { error: `no terminal with id ${tile}, inst99` });
  } finally {
    await session.close();
  }
});

test('prompts are quoted for the shell and never typed as keys; bad input is refused and the dashboard goes on', async () => {
  const session = await agentSession();
  const { call, readUntil } = session;
  try {
    const thirteen = Array.from({ length: 13 }, () => ({ project: 'alpha' }));
    assert.deepEqual(await call('corvanta_plan', { tiles: thirteen }), { error: 'a plan is capped at 12 terminals; this one has 13' });
    const hundred = Array.from({ length: 100 }, () => ({ project: 'alpha' }));
    assert.deepEqual(await call('corvanta_plan', { tiles: hundred }), { error: 'a plan is capped at 12 terminals; this one has 100' });

    const opened = await call('corvanta_plan', {
      workspace: 'Checks',
      columns: 3,
      tiles: [
        { project: 'alpha', command: "printf '<%s>\\n'", prompt: "line one\nit's $HOME\x03 echo INJECTED\x1b[A" },
        { project: 'beta', command: 'echo ARMED-$((3+3))', mode: 'ARMED' },
      ],
    });
    assert.equal(opened.workspace, 'Checks');
    assert.equal(opened.columns, 3);
    const [quoted, armed] = opened.tiles;
    assert.equal(quoted.mode, 'fired');
    assert.equal(quoted.command, "printf '<%s>\\n' 'line one it'\\''s $HOME echo INJECTED[A'");
    assert.equal(armed.mode, 'armed');
    const printed = await readUntil(quoted.tile, /^<line one it's \$HOME echo INJECTED\[A>$/m, 'the quoted prompt');
    assert.doesNotMatch(printed.text, /^INJECTED/m, 'the Ctrl-C in the prompt never ran the rest as a command');

    await readUntil(armed.tile, /echo ARMED-\$\(\(3\+3\)\)/, 'the armed command typed');
    const listed = (await call('corvanta_list')).tiles.find((row) => row.tile === armed.tile);
    assert.deepEqual([listed.armed, listed.status, listed.basis], [true, 'needs-you', 'observed']);
    const idle = await call('corvanta_wait', { tiles: [armed.tile], until: 'idle', idle_s: 1, timeout_s: 2 });
    assert.equal(idle.woke, false, 'an armed terminal never counts as idle');
    assert.doesNotMatch((await call('corvanta_read', { tile: armed.tile })).text, /^ARMED-6$/m);
    await call('corvanta_send', { tile: armed.tile, text: '', submit: true });
    await readUntil(armed.tile, /^ARMED-6$/m, 'the armed command run');
    assert.equal((await call('corvanta_list')).tiles.find((row) => row.tile === armed.tile).armed, false);

    const huge = await call('corvanta_send', { tile: quoted.tile, text: 'x'.repeat(70000) });
    assert.match(huge.error, /^that text is 70000 characters long, and one send types at most 65536\./);
    assert.equal((await call('corvanta_list')).count, 2, 'the dashboard still answers');

    const account = await call('corvanta_plan', { tiles: [{ project: 'alpha', account: 'work' }] });
    assert.match(account.error, /^nothing was opened — 1 tiles requested:\ntile 1: no account with id "work"\. The ones there are:\ndefault {2}Default \(Claude Code\) \(Claude Code\)/);
    const refused = (url) => `${url} is not somewhere a browser tile will go. It follows http and https only, and never one of Corvanta's own addresses.`;
    assert.deepEqual(await call('corvanta_plan', { tiles: [{ project: 'alpha', url: 'file:///notes.txt' }] }),
      { error: `nothing was opened — 1 tiles requested:\ntile 1: ${refused('file:///notes.txt')}` });
    assert.deepEqual(await call('corvanta_plan', { tiles: [{ project: 'alpha', command: 'ls\nrm -rf x' }] }),
      { error: 'nothing was opened — 1 tiles requested:\ntile 1: a command is typed into the shell as one line, and this one holds a line break or another control character' });
    assert.equal((await call('corvanta_list')).workspaces.length, 2, 'no refused plan made a workspace');

    assert.deepEqual(await call('corvanta_send', { tile: 'inst404', text: 'ls' }), { error: 'no terminal with id inst404' });
    assert.deepEqual(await call('corvanta_wait', { until: 'soon' }), { error: 'until must be one of: any, attention, idle, exited, studio' });
    assert.deepEqual(await call('corvanta_read', { tile: quoted.tile, face: 'web' }), { error: "face must be 'terminal' or 'studio'" });
    assert.deepEqual(await call('corvanta_studio', { tile: quoted.tile, mode: 'play' }),
      { error: 'that terminal has no Roblox Studio linked. corvanta_list reports which terminals do.' });
    assert.deepEqual(await call('corvanta_browse', { url: 'file:///notes.txt' }), { error: refused('file:///notes.txt') });
    assert.deepEqual(await call('corvanta_doc', { path: 'notes.txt', project: 'alpha' }), {
      error: `a tile cannot show that kind of file: ${path.join(session.projects, 'alpha', 'notes.txt')}. Markdown (md, markdown, mdx), images (png, jpg, gif, webp, svg, avif), video (mp4, webm), audio (mp3, wav, ogg, flac) and pdf.`,
    });

    const renamed = await call('corvanta_workspace', { action: 'rename', name: '' });
    assert.deepEqual([renamed.workspace, renamed.autoNamed], ['alpha', true]);
    const closed = await call('corvanta_workspace', { action: 'close' });
    assert.deepEqual(closed, { action: 'close', workspace: 'alpha', closed: true, terminalsEnded: 2 });
    assert.equal((await call('corvanta_list')).count, 0);
  } finally {
    await session.close();
  }
});

test('a plan tile on a branch gets a worktree, reused on the next ask; saved plans fire with their values', async () => {
  const session = await agentSession({
    plans: {
      'greet-plan.json': { name: 'Greet', tiles: [{ project: 'beta', command: 'echo', prompt: '{{word}} from {{who}}' }] },
      'broken-plan.json': { name: 'Broken', tiles: [] },
    },
  });
  const { call, readUntil } = session;
  const alpha = path.join(session.projects, 'alpha');
  try {
    const bad = await call('corvanta_plan', { tiles: [{ project: 'alpha', branch: '-x' }, { project: 'alpha', branch: 'a..b' }] });
    assert.equal(bad.error, 'nothing was opened — 2 tiles requested:\ntile 1 (-x): -x is not a name git allows for a branch\n'
      + 'tile 2 (a..b): a..b is not a name git allows for a branch');

    const first = await call('corvanta_plan', { tiles: [{ project: 'alpha', branch: 'feature/x' }, { project: 'alpha', branch: 'main' }] });
    const [pinned, own] = first.tiles;
    const worktree = path.join(session.projects, 'alpha-feature-x');
    assert.deepEqual([pinned.branch, pinned.worktree], ['feature/x', worktree]);
    assert.deepEqual([own.branch, own.worktree, own.note], ['main', undefined, `${alpha} is already on main, so no worktree was needed`]);
    await readUntil(pinned.tile, /[$#]$/, 'the prompt');
    await call('corvanta_send', { tile: pinned.tile, text: 'git branch --show-current', submit: true });
    await readUntil(pinned.tile, /^feature\/x$/m, 'the worktree branch');
    const again = await call('corvanta_plan', { workspace: 'current', tiles: [{ project: alpha, branch: 'FEATURE/x' }] });
    assert.equal(again.tiles[0].worktree, worktree, 'the same worktree is reused');
    const listedPin = (await call('corvanta_list')).tiles.find((row) => row.tile === pinned.tile);
    assert.deepEqual([listedPin.cwd, listedPin.branch, listedPin.worktree], [worktree, 'feature/x', worktree]);

    const plans = await call('corvanta_plans');
    assert.deepEqual(plans.plans, [
      { file: 'broken-plan.json', error: 'a plan with no tiles would open nothing' },
      { name: 'Greet', file: 'greet-plan.json', tiles: 1, fields: ['word', 'who'], projects: ['beta'] },
    ]);
    assert.deepEqual(await call('corvanta_plans', { action: 'fire', plan: 'greet', values: { word: 'hello' } }),
      { error: 'nothing was opened — "Greet" still needs a value for: {{who}}' });
    assert.deepEqual(await call('corvanta_plans', { action: 'fire', plan: 'broken-plan.json' }),
      { error: 'broken-plan.json cannot be fired: it a plan with no tiles would open nothing' });
    const fired = await call('corvanta_plans', { action: 'fire', plan: 'Gre', values: { word: 'hello', who: "the agent's plan" } });
    assert.deepEqual([fired.plan, fired.file, fired.tiles[0].project], ['Greet', 'greet-plan.json', 'beta']);
    await readUntil(fired.tiles[0].tile, /^hello from the agent's plan$/m, 'the fired plan');
  } finally {
    await session.close();
  }
});

test('a saved tile of a plugin that is not installed is listed, refused for typing, reading and waiting, and closes', async () => {
  const session = await agentSession({
    settings: (projects) => ({
      activeWorkspace: 'ws1',
      workspaces: [{ id: 'ws1', name: 'Saved', columns: 2, terminals: [
        { kind: 'plugin', path: path.join(projects, 'alpha'), plugin: 'weather', tile: 'board' },
        { path: path.join(projects, 'alpha') },
      ] }],
    }),
  });
  const { call } = session;
  try {
    const listed = await call('corvanta_list');
    assert.equal(listed.error, undefined);
    assert.equal(listed.count, 2);
    assert.deepEqual(listed.tiles[0], {
      tile: 'inst1', kind: 'plugin', workspace: 'Saved', activeWorkspace: true, plugin: 'weather',
      pluginTile: 'board', title: null, minimized: false,
    });
    assert.equal(listed.tiles[1].project, 'alpha');
    const refusal = 'that tile is a plugin (weather), not a terminal. It draws what the plugin tells it to — press what it offers, or reload the plugin.';
    assert.deepEqual(await call('corvanta_send', { tile: 'inst1', text: 'hello' }), { error: refusal });
    assert.deepEqual(await call('corvanta_read', { tile: 'inst1' }), { error: refusal });
    assert.deepEqual(await call('corvanta_wait', { tiles: ['inst1'] }),
      { error: 'inst1 is a plugin tile, not a terminal — a plugin tile never rings, exits or goes idle.' });
    assert.deepEqual(await call('corvanta_close', { tile: ' inst1 ' }), { tile: 'inst1', closed: true });
    assert.deepEqual((await call('corvanta_list')).tiles.map((row) => row.tile), [listed.tiles[1].tile]);
  } finally {
    await session.close();
  }
});
