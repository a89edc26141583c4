// The scenario runner in the whole page against a host that keeps the checklist files: what a run
// does with each step, what it writes back and when, how it stops, and how several places run at
// once. The steps' own verbs are stand-ins here except in the fleet run, which goes through the
// real session verbs to a recording studio_command.
import test from 'node:test';
import assert from 'node:assert/strict';
import { notADirective } from '../../../web/dashboard/scenario.js';
import { drain, editSession, studioPage } from './studio-page.mjs';
import { project } from '../dashboard/settings-page.mjs';

const NO_RUNS = 'no scenario has been run in this session';
// What the page answers, as plain data of this realm.
const plain = (value) => JSON.parse(JSON.stringify(value));

// A page whose host keeps `files` (path → text) for doc_read and doc_write, refusing a write whose
// base is not what is on disk, and the artefact files in `artefacts`.
const scenarioPage = async ({ files = {}, artefacts = {}, settings = {}, sessions = [], projects, command } = {}) => {
  const disk = new Map(Object.entries(files));
  const stored = new Map(Object.entries(artefacts));
  const page = await studioPage({
    settings,
    projects,
    host: { sessions },
    answers: {
      doc_read: ({ path }) => (disk.has(path)
        ? { ok: true, doc: { path, name: path.split('/').pop(), text: disk.get(path), eol: '\n', bom: false, mtimeMs: 1, size: 1 } }
        : { ok: false, code: 'ENOENT', path, error: `${path.split('/').pop()} was not found` }),
      doc_write: ({ payload }) => {
        if (payload.base !== undefined && disk.get(payload.path) !== payload.base) return { ok: false, conflict: true, mtimeMs: 2 };
        disk.set(payload.path, payload.text);
        return { ok: true, mtimeMs: 3, size: payload.text.length, eol: '\n' };
      },
      doc_watch: ({ path }) => ({ ok: true, path }),
      doc_unwatch: true,
      studio_artefact_read: ({ path }) => (stored.has(path) ? { exists: true, text: stored.get(path) } : { exists: false }),
      studio_artefact_write: ({ path, text }) => { stored.set(path, text); return { ok: true }; },
      ...(command ? { studio_command: command } : {}),
    },
  });
  page.disk = disk;
  page.stored = stored;
  page.runner = page.module('bridge/scenario-run.js');
  return page;
};

// Step verbs that record their calls and answer from `answers` (name → function of the arguments).
const standIns = (answers = {}) => {
  const calls = [];
  const verbs = {};
  for (const name of ['studio', 'eval', 'key', 'text', 'mouse', 'capture', 'compare']) {
    verbs[name] = async (args, options) => {
      calls.push({ name, args, options });
      return answers[name] ? answers[name](args, options) : {};
    };
  }
  return { verbs, calls };
};

test('status and stop with no runs, and a bad action, fail before anything runs', async () => {
  const page = await scenarioPage();
  assert.deepEqual(await page.ask('scenario', { action: 'status' }), { error: NO_RUNS });
  assert.deepEqual(await page.ask('scenario', { action: ' STOP ' }), { error: NO_RUNS });
  assert.deepEqual(await page.ask('scenario', { action: 'pause' }), { error: 'action must be one of: run, status, stop' });
  assert.deepEqual(page.calls('doc_read'), []);
});

test('a step that fails is written back with its reason, what hangs on it is skipped, and the rest runs', async () => {
  const page = await scenarioPage({ files: { '/w/app/s.md': '# Try\n- [x] `dance`\n  - [ ] wait 0s\n- [ ] wait 500s\n' } });
  const tile = await page.open('/w/app');
  const { verbs } = standIns();
  const running = page.runner.bridgeRobloxScenario({ tile: tile.instId, file: 's.md' }, { verbs });
  for (let i = 0; i < 200; i++) {
    await drain(2);
    page.clock.advance(1000);
  }
  const report = plain(await running);
  assert.equal(page.disk.get('/w/app/s.md'), `# Try\n- [ ] \`dance\` — ✗ ${notADirective('dance')}\n  - [ ] wait 0s\n- [x] wait 500s\n`);
  assert.deepEqual(report, {
    running: false, file: '/w/app/s.md', helpers: null, tile: tile.instId, place: null, steps: 3, passed: 1, failed: 1,
    skipped: 1, pending: 0, passing: false, failures: [{ line: 2, step: '`dance`', why: notADirective('dance') }],
    finished: true, captures: report.captures, comparedAgainst: null,
  });
  assert.match(report.captures, /^run-\d{8}-\d{6}$/);
  assert.equal(page.stored.size, 0, 'a failed run records no baseline');
  const shown = page.grid.allTiles().find((entry) => entry.kind === 'doc');
  assert.equal(shown.title, 'Scenario: s.md', 'a single run shows its file beside the tile');
});

test('a wait is held to 120 seconds', async () => {
  const page = await scenarioPage();
  const step = { at: 0, kind: 'wait', seconds: 500 };
  let done = null;
  page.runner.scenarioStep({ tile: 'x' }, step).then((value) => { done = value; });
  page.clock.advance(119999);
  await drain();
  assert.equal(done, null);
  page.clock.advance(1);
  await drain();
  assert.deepEqual(plain(done), { waited: 120 });
});

test('stop answers at once while the step in progress completes; the playtest is left alone and a human edit stays', async () => {
  const page = await scenarioPage({ files: { '/w/app/s.md': '- [ ] client-2 holds `W` for 3s\n- [ ] wait 1s\n' } });
  const tile = await page.open('/w/app');
  let release;
  const { verbs, calls } = standIns({ key: () => new Promise((resolve) => { release = resolve; }) });
  const running = page.runner.bridgeRobloxScenario({ tile: tile.instId, file: '/w/app/s.md' }, { verbs });
  await drain();
  assert.deepEqual(plain(calls.map(({ name, args, options }) => [name, args, options])),
    [['key', { tile: tile.instId, index: 2, key: 'W', hold: 3 }, { timeout: 18000 }]]);

  assert.deepEqual(await page.ask('scenario', { tile: tile.instId }), { error: 'a scenario is already running on that place: /w/app/s.md. Stop it first.' });
  const human = '- [ ] client-2 holds `W` for 3s\n- [ ] wait 1s\n- [ ] a line the human added\n';
  page.disk.set('/w/app/s.md', human);
  const stopped = await page.ask('scenario', { action: 'stop' });
  assert.equal(stopped.stopped, true);
  assert.equal(stopped.running, false);
  assert.equal(stopped.pending, 2);

  release({});
  const report = await running;
  assert.deepEqual([report.passed, report.pending, report.passing], [1, 1, false]);
  assert.deepEqual(calls.map((call) => call.name), ['key'], 'nothing else was sent: no stop of the playtest, no wait');
  assert.equal(page.disk.get('/w/app/s.md'), human, 'the human\'s text stays on disk');
  assert.equal((await page.ask('scenario', { action: 'status', tile: tile.instId })).passed, 1);
});

test('captures are compared with the same step of the last passing run, and a pass becomes the next baseline', async () => {
  const files = { '/w/app/s.md': '- [ ] capture\n- [ ] capture client-1\n- [ ] capture\n- [ ] server: `coinsOf(p)`\n' };
  const artefacts = {
    '/w/app/.corvanta/captures/last-good.txt': 'run-20250101-000000\n',
    '/w/app/.corvanta/roblox.luau': 'local M = {}\nfunction M.coinsOf(p) return 3 end\nreturn M\n',
  };
  const page = await scenarioPage({ files, artefacts });
  const tile = await page.open('/w/app');
  const answers = {
    capture: (args, options) => ({ path: `/w/app/.corvanta/captures/${options.dir}/${args.label}.png` }),
    compare: ({ before }) => {
      if (before.endsWith('step-0.png')) return { comparable: true, width: 2, height: 2, changed: 1, total: 4, ratio: 0.25 };
      if (before.endsWith('step-1.png')) return { comparable: false, why: 'the captures are different sizes: 2x2 and 3x3' };
      return { comparable: false, why: 'there is no earlier capture to compare against', missing: before };
    },
    eval: () => ({ returned: 2, value: null, values: [true, 3] }),
  };
  const { verbs, calls } = standIns(answers);
  const report = plain(await page.runner.bridgeRobloxScenario({ tile: tile.instId, file: 's.md' }, { verbs }));
  assert.equal(report.passing, true, JSON.stringify(report.failures));
  assert.deepEqual(report.helpers, ['coinsOf']);
  assert.equal(report.comparedAgainst, 'run-20250101-000000');
  const run = `/w/app/.corvanta/captures/${report.captures}`;
  assert.deepEqual(report.changed, [
    { step: 'capture', ratio: 0.25, changed: 1, capture: `${run}/step-0.png` },
    { step: 'capture client-1', why: 'the captures are different sizes: 2x2 and 3x3', capture: `${run}/step-1.png` },
  ]);
  assert.deepEqual(calls.filter((call) => call.name === 'compare').map((call) => call.args.before),
    [0, 1, 2].map((at) => `/w/app/.corvanta/captures/run-20250101-000000/step-${at}.png`));
  assert.deepEqual(plain(calls.find((call) => call.name === 'capture').args), { tile: tile.instId, label: 'step-0', show: false });
  const asserted = calls.find((call) => call.name === 'eval').args;
  assert.equal(asserted.peer, 'server');
  assert.match(asserted.code, /local coinsOf = /);
  assert.equal(page.stored.get('/w/app/.corvanta/captures/last-good.txt'), `${report.captures}\n`);
});

test('an assertion that does not hold quotes the value it found, and a baseline that names no run folder is none', async () => {
  const files = { '/w/app/s.md': '- [ ] client-1: `coins`\n- [ ] capture\n' };
  const artefacts = { '/w/app/.corvanta/captures/last-good.txt': '../../elsewhere\n' };
  const page = await scenarioPage({ files, artefacts });
  const tile = await page.open('/w/app');
  const { verbs, calls } = standIns({ eval: () => ({ returned: 2, values: [false, { __type: 'nil' }] }), capture: () => ({ path: '/x.png' }) });
  const report = plain(await page.runner.bridgeRobloxScenario({ tile: tile.instId, file: 's.md' }, { verbs }));
  assert.deepEqual(report.failures, [{ line: 1, step: 'client-1: `coins`', why: 'assertion did not hold: coins — it was null' }]);
  assert.equal(calls.find((call) => call.name === 'eval').args.index, 1);
  assert.equal(report.comparedAgainst, null);
  assert.equal(calls.filter((call) => call.name === 'compare').length, 0);
});

test('a fleet run naming an unknown tile starts nothing; three places run at once and one without Studio fails alone', async () => {
  const files = Object.fromEntries(['a', 'b', 'app'].map((name) => [`/w/${name}/play.md`, '- [ ] `run`\n- [ ] wait 0s\n']));
  const page = await scenarioPage({
    files,
    projects: [project('a'), project('b'), project('app')],
    settings: { studioLinks: { '/w/a': 'Place A', '/w/b': 'Place B' } },
    sessions: [editSession('sa', 'Place A'), editSession('sb', 'Place B')],
    command: ({ payload }) => ({ ok: true, value: { before: 'edit', after: payload.args.mode } }),
  });
  const tiles = [await page.open('/w/a'), await page.open('/w/b'), await page.open('/w/app')];
  const ids = tiles.map((tile) => tile.instId);
  assert.deepEqual(await page.ask('scenario', { tiles: [ids[0], 'nope'], file: 'play.md' }), { error: 'no terminal with id nope' });
  assert.deepEqual(page.calls('doc_read'), []);

  const fleet = await page.ask('scenario', { tiles: ids, file: 'play.md' }, { step: 10 });
  assert.deepEqual(page.calls('doc_read').map((call) => call.args.path).sort(), ['/w/a/play.md', '/w/app/play.md', '/w/b/play.md']);
  assert.deepEqual(page.calls('studio_command').map((call) => call.args.payload.session).sort(), ['sa', 'sb']);
  assert.deepEqual([fleet.passing, fleet.places, fleet.failing], [false, 3, 1]);
  assert.deepEqual(fleet.summary, [
    { place: 'Place A', passing: true, firstFailure: null },
    { place: 'Place B', passing: true, firstFailure: null },
    { place: ids[2], passing: false, firstFailure: '`run`' },
  ]);
  assert.equal(fleet.runs[2].failures[0].why, 'that terminal has no Roblox Studio linked. corvanta_list reports which terminals do.');
  assert.equal(fleet.runs[2].passed, 1, 'the steps that do not hang on the failure still run');
  assert.equal(page.disk.get('/w/app/play.md'), '- [ ] `run` — ✗ that terminal has no Roblox Studio linked. corvanta_list reports which terminals do.\n- [x] wait 0s\n');
  assert.equal(page.grid.allTiles().filter((tile) => tile.kind === 'doc').length, 0, 'a fleet run shows no files');

  const status = await page.ask('scenario', { action: 'status' });
  assert.deepEqual([status.places, status.runs.map((run) => run.place)], [3, ['Place A', 'Place B', null]]);
});
