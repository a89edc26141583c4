// The real Claude Code CLI in a dashboard terminal reports to the dashboard's hook endpoint:
// the page installs the entries into the CLI's settings, an agent opens a seeded tile through
// the tool server, the CLI talks to the loopback Messages API mock, and the tile's state follows
// the CLI's own posts. Another tile's token cannot speak for it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { agentClient, gitRepo, stepSession } from './harness.mjs';
import { startMessagesMock } from '../support/messages-api-mock.mjs';
import { prepareClaudeConfig, hooksSection } from '../support/claude-config.mjs';
import { patience } from '../support/patience.mjs';

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Posts one hook report the way an agent in a tile would, with the token of the terminal it
// runs in and the tile id it is given; prints what the endpoint answered.
const POSTER = `
const [port, tile] = process.argv.slice(2);
const answer = await fetch('http://127.0.0.1:' + port + '/hook', {
  method: 'POST',
  headers: { 'content-type': 'application/json', 'x-corvanta-token': process.env.CORVANTA_HOOK_TOKEN ?? '',
             'x-corvanta-tile': tile },
  body: JSON.stringify({ hook_event_name: 'UserPromptSubmit', prompt: 'posted by hand' }),
});
console.log('ANSWER-' + tile + ' ' + answer.status + ' ' + (await answer.text()));
`;

// The page waits for the endpoint's port, installs the entries, then reports the session id
// whose agent has reported a finished turn.
const PAGE = `async () => {
  const api = window.corvanta;
  let status = null;
  const end = Date.now() + patience(15000);
  while (Date.now() < end) {
    status = await api.hooksStatus();
    if (status && typeof status.port === 'number') break;
    await sleep(50);
  }
  step('status', status);
  if (!status || typeof status.port !== 'number') return;
  step('installed', await api.hooksInstall());
  step('finished', await wait(async () => {
    const reading = await api.termActivity();
    const found = Object.entries(reading.sessions).find(([, s]) => s.claude && s.claude.state === 'done');
    return found && { id: found[0], ids: Object.keys(reading.sessions) };
  }, 'a finished turn', 120000));
}`;

test('a seeded claude tile reports working, then done with its reply, and no other tile can speak for it', async (t) => {
  const root = mkdtempSync(path.join(tmpdir(), 'corvanta-hooks-'));
  const projects = path.join(root, 'projects');
  const alpha = path.join(projects, 'alpha');
  gitRepo(alpha);
  const poster = path.join(root, 'post-hook.mjs');
  writeFileSync(poster, POSTER);
  const mock = await startMessagesMock();
  const config = prepareClaudeConfig({ baseUrl: mock.url, root: path.join(root, 'claude'), workDirs: [alpha],
                                       settings: { permissions: { defaultMode: 'default' } } });
  const session = stepSession(PAGE, { settings: { root: projects, shell: 'bash' }, env: config.env });
  let client = null;
  try {
    const status = await session.next('status');
    if (typeof status?.port !== 'number') {
      assert.match(session.app.stderr, /no free port for the hook endpoint/, `no port and no reason: ${JSON.stringify(status)}`);
      t.skip('every hook port is taken on this machine');
      return;
    }
    const port = status.port;
    assert.equal(status.configFile, config.settingsPath);

    const installed = await session.next('installed');
    assert.equal(installed.ok, true, JSON.stringify(installed));
    assert.deepEqual([installed.status.installed, installed.status.current, installed.status.installedPorts],
                     [true, true, [port]]);
    const written = JSON.parse(readFileSync(config.settingsPath, 'utf8'));
    assert.deepEqual(written, { permissions: { defaultMode: 'default' }, hooks: hooksSection(port) },
                     'the entries are added and the rest of the file is kept');

    client = await agentClient(session.fresh.env);
    const call = async (name, args = {}) => {
      const result = await client.callTool({ name, arguments: args }, undefined, { timeout: patience(120000) });
      const text = result.content[0].text;
      return result.isError ? { error: text } : JSON.parse(text);
    };
    const rowOf = async (tile) => (await call('corvanta_list')).tiles.find((row) => row.tile === tile);
    const listUntil = async (tile, check, what) => {
      let row = null;
      for (let i = 0; i < patience(300); i++) {
        row = await rowOf(tile);
        if (row && check(row)) return row;
        await pause(100);
      }
      throw new Error(`timed out waiting for ${what}; the row: ${JSON.stringify(row)}\n${session.app.stderr.slice(-2000)}`);
    };
    const readUntil = async (tile, pattern, what) => {
      let last = null;
      for (let i = 0; i < patience(300); i++) {
        last = await call('corvanta_read', { tile, lines: 200 });
        if (typeof last.text === 'string' && pattern.test(last.text)) return last;
        await pause(100);
      }
      throw new Error(`timed out waiting for ${what}; the tile read: ${JSON.stringify(last)}`);
    };

    // The reply is held after its first words, so the turn stays open while the list is read.
    mock.hold();
    const held = once(mock, 'held', { signal: AbortSignal.timeout(patience(90000)) });
    const reply = 'The slow reply is here.\nIt came from the mock.';
    mock.script({ text: reply });
    const opened = await call('corvanta_plan', {
      tiles: [{ project: 'alpha', title: 'agent', prompt: 'say hi slowly' }, { project: 'alpha', title: 'shell' }],
    });
    assert.equal(opened.tiles[0].command, "claude 'say hi slowly'");
    const [agent, shell] = opened.tiles.map((row) => row.tile);

    const [turn] = await held;
    assert.match(JSON.stringify(turn.body.messages), /say hi slowly/);
    const working = await listUntil(agent, (row) => row.basis === 'reported', 'the prompt reported');
    assert.deepEqual([working.status, working.reported, working.last], ['working', true, undefined]);
    assert.notEqual((await rowOf(shell)).basis, 'reported', 'the shell tile has no agent reporting');

    mock.resume();
    const done = await listUntil(agent, (row) => row.status === 'done', 'the turn reported finished');
    assert.deepEqual([done.basis, done.reported, done.last],
                     ['reported', true, 'The slow reply is here. It came from the mock.']);
    const finished = await session.next('finished');
    assert.equal(finished.ids.length, 2);
    const agentId = finished.id;

    // From the shell tile: its own token offered for the agent's tile is refused in silence,
    // and the same post for its own tile is taken.
    await readUntil(shell, /[$#]$/, 'the shell prompt');
    await call('corvanta_send', {
      tile: shell, submit: true,
      text: `node ${poster} ${port} ${agentId}; node ${poster} ${port} "$CORVANTA_TILE"; echo POSTED-$((40+2))`,
    });
    const posted = await readUntil(shell, /^POSTED-42$/m, 'both posts answered');
    const answers = posted.text.match(/^ANSWER-t\d+ .*$/gm);
    assert.deepEqual(answers.map((line) => line.replace(/^ANSWER-t\d+ /, '')), ['200 {}', '200 {}'],
                     'a refused post is answered like an accepted one');
    assert.ok(answers[0].startsWith(`ANSWER-${agentId} `));
    const own = await listUntil(shell, (row) => row.basis === 'reported', 'the shell tile\'s own post');
    assert.equal(own.status, 'working');
    const still = await rowOf(agent);
    assert.deepEqual([still.status, still.basis, still.last], ['done', 'reported', done.last],
                     'the post for the agent\'s tile changed nothing');
  } finally {
    await client?.close();
    await session.app.stop();
    await mock.close();
    rmSync(root, { recursive: true, force: true });
  }
});
