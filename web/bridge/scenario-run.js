// The "scenario" verb: runs a markdown checklist step by step against the Studio linked to a tile,
// ticking boxes in the file as steps pass, writing the reason beside a step that failed and
// skipping what hung on it. The file is the whole state of a run, so a run can be watched in a
// document tile. Not queued behind other verbs: the call that stops a run is itself a "scenario".
import * as R from './refs.js';
import { clamp, failureText, isObject, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { joinPath, pathNameText } from '../shared/paths.js';
import { findTileByInst } from '../dashboard/popouts.js';
import { studioFor } from '../dashboard/studio-state.js';
import {
  adapterNames,
  parseScenario,
  scenarioAssertion,
  scenarioPeer,
  scenarioRewrite,
  scenarioWalk,
} from '../dashboard/scenario.js';
import {
  bridgeRobloxEval,
  bridgeRobloxKey,
  bridgeRobloxMouse,
  bridgeRobloxText,
  bridgeStudio,
} from './studio-session-verbs.js';
import { bridgeRobloxCapture, captureStamp, safeLabel, tileCorvantaDir } from './studio-verbs.js';
import { bridgeDoc, filePath } from './show.js';

export const SCENARIO_ACTIONS = Object.freeze(['run', 'status', 'stop']);
export const LAST_GOOD = 'last-good.txt';
export const HELPERS_FILE = 'roblox.luau';
export const WAIT_MAX_S = 120;
export const NO_RUNS = 'no scenario has been run in this session';
// How long a step's request waits for Studio: a walk allows itself 45 seconds in the plugin, and a
// key or a click answers only after its hold.
export const WALK_WAIT_MS = 60000;
export const INPUT_WAIT_MS = 15000;
export const HOLD_MAX_S = 30;

// What each step is carried out by; a test gives its own.
export const STEP_VERBS = Object.freeze({
  studio: bridgeStudio,
  eval: bridgeRobloxEval,
  key: bridgeRobloxKey,
  text: bridgeRobloxText,
  mouse: bridgeRobloxMouse,
  capture: bridgeRobloxCapture,
  compare: (payload) => pageApi().studioCompare(payload),
});

// tile instance id → the tile's last run; a reload forgets them.
export const scenarioRuns = new Map();
// Tiles whose run is being set up: the guard against two runs holds across the reads before one starts.
const starting = new Set();

const sleep = (ms) => new Promise((resolve) => window.setTimeout(resolve, ms));

const runningOn = (id) => starting.has(id) || (scenarioRuns.has(id) && scenarioRuns.get(id).running);

// ---- reading the two plain files

const artefactText = async (path) => {
  try {
    const reply = await pageApi().studioArtefactRead(path);
    return isObject(reply) && reply.exists === true && typeof reply.text === 'string' ? reply.text : '';
  } catch (error) {
    console.debug('corvanta: could not read', path, error);
    return '';
  }
};

// The project's helpers, read once for the whole run so both halves of it mean the same thing.
export const scenarioAdapterFor = async (folder) => {
  const source = await artefactText(joinPath(folder, HELPERS_FILE));
  if (!source.trim()) return null;
  return { source, names: adapterNames(source) };
};

// The run folder of the last passing run. The record names a folder beside it and nothing else:
// anything that is not such a name is no baseline.
export const scenarioLastGood = async (capturesDir) => {
  const name = (await artefactText(joinPath(capturesDir, LAST_GOOD))).trim();
  return name && safeLabel(name, '') === name && !/^\.+$/.test(name) ? name : null;
};

export const scenarioRecordGood = async (run) => {
  try {
    await pageApi().studioArtefactWrite(joinPath(run.capturesDir, LAST_GOOD), `${run.runDir}\n`);
  } catch (error) {
    // Only the next run's comparison is lost.
    console.debug('corvanta: the baseline was not recorded', error);
  }
};

// ---- the file

// Written on the run's own last text, so a human edit made during the run wins: this write and
// every later one are refused as conflicts and the human's text stays.
export const scenarioSave = async (run) => {
  const text = scenarioRewrite(run.text, run.steps, run.outcome, run.reasons);
  try {
    await pageApi().docWrite({ path: run.file, text, base: run.text, eol: run.eol, bom: run.bom });
  } catch (error) {
    console.debug('corvanta: the scenario file was not saved', error);
  }
  run.text = text;
};

// ---- the report

export const scenarioReport = (run) => {
  let passed = 0;
  let failed = 0;
  let skipped = 0;
  const failures = [];
  for (const step of run.steps) {
    const outcome = run.outcome.get(step.at);
    if (outcome === 'passed') passed += 1;
    else if (outcome === 'skipped') skipped += 1;
    else if (outcome === 'failed') {
      failed += 1;
      failures.push({ line: step.line + 1, step: step.text, why: run.reasons.get(step.at) || 'failed' });
    }
  }
  const pending = run.steps.length - passed - failed - skipped;
  return {
    running: run.running,
    file: run.file,
    helpers: run.adapter ? run.adapter.names : null,
    tile: run.tile,
    place: run.place,
    steps: run.steps.length,
    passed,
    failed,
    skipped,
    pending,
    // A scenario that skipped part of a branch is not a pass.
    passing: failed === 0 && skipped === 0 && pending === 0,
    failures,
  };
};

// ---- one step

const valueOf = (answer, at) => {
  if (!isObject(answer)) return null;
  if (Array.isArray(answer.values)) return answer.values[at] ?? null;
  return at === 0 ? answer.value ?? null : null;
};
// A nil among several values travels as {__type "nil"}.
const shown = (value) => (isObject(value) && value.__type === 'nil' ? null : value);

const holdWait = (hold) => INPUT_WAIT_MS + clamp(Number.isFinite(hold) ? hold : 0, 0, HOLD_MAX_S) * 1000;

const compareCapture = async (run, step, shot, verbs) => {
  if (!run.lastGood || !isObject(shot) || !textOf(shot.path)) return;
  const before = joinPath(joinPath(run.capturesDir, run.lastGood), `step-${step.at}.png`);
  let answer;
  try {
    answer = await verbs.compare({ before, after: shot.path });
  } catch (error) {
    console.debug('corvanta: a capture was not compared', error);
    return;
  }
  if (!isObject(answer)) return;
  if (answer.comparable === true) {
    run.diffs.push({ step: step.text, ratio: answer.ratio, changed: answer.changed, capture: shot.path });
  } else if (answer.missing === undefined) {
    run.diffs.push({ step: step.text, why: textOf(answer.why), capture: shot.path });
  }
};

export const scenarioStep = async (run, step, verbs = STEP_VERBS) => {
  const tile = run.tile;
  const { peer, index } = scenarioPeer(step.peer);
  const client = peer === 'client' ? index : undefined;
  switch (step.kind) {
    case 'start':
      return verbs.studio(step.mode === 'multiplayer' ? { tile, mode: step.mode, players: step.players } : { tile, mode: step.mode });
    case 'stop':
    case 'pause':
      return verbs.studio({ tile, mode: step.kind });
    case 'wait': {
      const seconds = clamp(Number.isFinite(step.seconds) ? step.seconds : 0, 0, WAIT_MAX_S);
      await sleep(seconds * 1000);
      return { waited: seconds };
    }
    case 'key':
      return verbs.key({ tile, index: client, key: step.key, hold: step.hold }, { timeout: holdWait(step.hold) });
    case 'type':
      return verbs.text({ tile, index: client, text: step.text });
    case 'click':
      return verbs.mouse({ tile, index: client, x: step.x, y: step.y }, { timeout: INPUT_WAIT_MS });
    case 'walk': {
      const answer = await verbs.eval({ tile, peer: 'client', index: client ?? 1, code: scenarioWalk(step.path), scope: 'game' },
        { timeout: WALK_WAIT_MS });
      if (valueOf(answer, 0) === false) throw new Error(`the character stopped before reaching ${step.path}`);
      return answer;
    }
    case 'capture': {
      // Always the tile's linked window, whatever peer the step names.
      const shot = await verbs.capture({ tile, label: `step-${step.at}`, show: false }, { dir: run.runDir });
      // A changed picture never fails the step: a 3D scene's difference is for the reader to judge.
      await compareCapture(run, step, shot, verbs);
      return shot;
    }
    case 'assert': {
      const answer = await verbs.eval({ tile, peer, index, code: scenarioAssertion(step.expression, run.adapter), scope: 'game' });
      if (valueOf(answer, 0) !== true) {
        const it = shown(valueOf(answer, 1));
        throw new Error(`assertion did not hold: ${step.expression} — it was ${JSON.stringify(it === undefined ? null : it)}`);
      }
      return answer;
    }
    case 'error':
      throw new Error(step.message);
    default:
      throw new Error(`not a step this understands: ${step.text}`);
  }
};

// ---- one file on one tile

const readScenario = async (path) => {
  let reply;
  try {
    reply = await pageApi().docRead(path);
  } catch (error) {
    throw new Error(failureText(error) || `could not read ${path}`);
  }
  if (!isObject(reply) || reply.ok !== true || !isObject(reply.doc)) {
    throw new Error((isObject(reply) && textOf(reply.error)) || `could not read ${path}`);
  }
  return reply.doc;
};

const placeOf = (tile) => {
  const { link } = studioFor(tile);
  return textOf(link) || null;
};

export const scenarioExecute = async (tile, args, { show = true, verbs = STEP_VERBS } = {}) => {
  const id = tile.instId;
  if (runningOn(id)) {
    const held = scenarioRuns.get(id);
    throw new Error(`a scenario is already running on that place: ${held && held.running ? held.file : 'another run that is starting'}. Stop it first.`);
  }
  starting.add(id);
  let run;
  try {
    const path = filePath({ path: args.file, project: args.project, tile: id });
    const doc = await readScenario(path);
    const text = textOf(doc.text);
    const steps = parseScenario(text);
    if (!steps.length) throw new Error(`${path} has no checklist steps in it — a scenario is \`- [ ]\` lines.`);
    if (show) {
      try {
        await bridgeDoc({ path, title: `Scenario: ${pathNameText(path) || path}` }, tile);
      } catch (error) {
        console.debug('corvanta: the scenario was not shown', error);
      }
    }
    const folder = tileCorvantaDir(tile);
    const capturesDir = joinPath(folder, 'captures');
    const adapter = await scenarioAdapterFor(folder);
    const lastGood = await scenarioLastGood(capturesDir);
    run = {
      file: path, adapter, tile: id, place: placeOf(tile), text, eol: doc.eol, bom: doc.bom === true, steps,
      outcome: new Map(), reasons: new Map(), capturesDir, runDir: `run-${captureStamp()}`, lastGood, diffs: [],
      running: true, stopping: false,
    };
    scenarioRuns.set(id, run);
  } finally {
    starting.delete(id);
  }

  for (const step of run.steps) {
    if (run.stopping) break;
    if (step.parent !== null && run.outcome.get(step.parent) !== 'passed') {
      run.outcome.set(step.at, 'skipped');
      continue;
    }
    try {
      await scenarioStep(run, step, verbs);
      run.outcome.set(step.at, 'passed');
    } catch (error) {
      run.outcome.set(step.at, 'failed');
      run.reasons.set(step.at, failureText(error) || 'failed');
    }
    await scenarioSave(run);
  }
  run.running = false;
  await scenarioSave(run);

  const report = { ...scenarioReport(run), finished: true };
  // A failed run's pictures are of a game that had already gone wrong: only a pass is a baseline.
  if (report.passing) await scenarioRecordGood(run);
  const answer = { ...report, captures: run.runDir, comparedAgainst: run.lastGood };
  if (run.diffs.length) answer.changed = run.diffs;
  return answer;
};

// ---- the verb

// All or nothing: an id that names no tile starts nothing.
export const scenarioTiles = (args) => {
  const ids = Array.isArray(args.tiles) && args.tiles.length ? args.tiles : [args.tile];
  const tiles = [];
  for (const id of ids) {
    const tile = findTileByInst(R.argText(id));
    if (!tile) throw new Error(R.noTerminal(id));
    if (!tiles.includes(tile)) tiles.push(tile);
  }
  return tiles;
};

const fleet = async (tiles, args, verbs) => {
  const settled = await Promise.allSettled(tiles.map((tile) => scenarioExecute(tile, args, { show: false, verbs })));
  const runs = settled.map((outcome, at) => {
    if (outcome.status === 'fulfilled') return outcome.value;
    const tile = tiles[at];
    return { tile: tile.instId, place: placeOf(tile), passing: false, error: failureText(outcome.reason) || 'the run did not start' };
  });
  const summary = runs.map((run) => ({
    place: run.place || run.tile,
    passing: run.passing === true,
    firstFailure: run.error || (Array.isArray(run.failures) && run.failures.length ? run.failures[0].step : null),
  }));
  const failing = summary.filter((entry) => !entry.passing).length;
  return { passing: failing === 0, places: runs.length, failing, summary, runs };
};

export const bridgeRobloxScenario = async (args, { verbs = STEP_VERBS } = {}) => {
  const given = isObject(args) ? args : {};
  const action = R.argWord(given.action) || 'run';
  if (!SCENARIO_ACTIONS.includes(action)) throw new Error(`action must be one of: ${SCENARIO_ACTIONS.join(', ')}`);
  if (action === 'run') {
    const tiles = scenarioTiles(given);
    if (tiles.length === 1) return scenarioExecute(tiles[0], given, { show: true, verbs });
    return fleet(tiles, given, verbs);
  }
  const named = R.argText(given.tile) || (Array.isArray(given.tiles) && given.tiles.length);
  const runs = named
    ? scenarioTiles(given).map((tile) => scenarioRuns.get(tile.instId)).filter(Boolean)
    : [...scenarioRuns.values()];
  if (!runs.length) throw new Error(NO_RUNS);
  // Stopping ends the runner only: the playtest is left running for whoever takes over.
  if (action === 'stop') {
    for (const run of runs) {
      run.stopping = true;
      run.running = false;
    }
  }
  const reports = runs.map((run) => (action === 'stop' ? { ...scenarioReport(run), stopped: true } : scenarioReport(run)));
  return reports.length === 1 ? reports[0] : { places: reports.length, runs: reports };
};
