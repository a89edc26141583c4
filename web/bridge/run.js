// The "run" verb: an agent starts, watches and stops the page's checklist runner. It does not
// ask before typing a file's commands, as the play button does: its caller can type commands anyway.
import * as R from './refs.js';
import { failureText, isObject, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { pathEq } from '../shared/paths.js';
import { refreshActivity, statusOf } from '../dashboard/activity.js';
import { allTiles } from '../dashboard/grid.js';
import { findTileByInst } from '../dashboard/popouts.js';
import { RUN_MAX, RUN_NOTES, runActive, runView, startRun, stopRun } from '../dashboard/runner.js';
import { bridgeDoc, filePath } from './show.js';
import { tileById } from './watch.js';

const MARKDOWN = /\.(md|markdown|mdx)$/i;
export const NOT_RUNNING = 'no plan is running';
export const NOT_RUNNING_HINT = 'no plan is running. corvanta_run with action "start" begins one.';
export const STILL_RUNNING = 'the terminals it opened are still running';

// One row per task, in file order, from a fresh reading and the runner's maps.
export const reportRows = (reading, view, statusFor) => {
  const tasks = isObject(reading) && Array.isArray(reading.tasks) ? reading.tasks : [];
  const runnable = new Set(isObject(reading) && Array.isArray(reading.runnable) ? reading.runnable : []);
  return tasks.map((task, at) => {
    const row = { task: textOf(task.text), kind: task.kind === 'command' ? 'command' : 'prompt' };
    if (row.kind === 'command') row.command = textOf(task.command);
    const entry = view.running.get(task.key);
    const tile = entry ? findTileByInst(entry.id) : null;
    if (task.done === true) row.state = 'done';
    else if (tile) {
      row.state = 'running';
      row.tile = tile.instId;
      const status = statusFor(tile);
      row.status = status ? status.state : null;
      row.basis = status ? status.basis : null;
    } else if (view.stopped.has(task.key)) {
      row.state = 'stopped';
      row.why = view.stopped.get(task.key);
    } else row.state = runnable.has(at) ? 'ready' : 'waiting';
    return row;
  });
};

export const runReport = async () => {
  const path = runView.path;
  let reading;
  try {
    reading = await pageApi().runRead(path);
  } catch (error) {
    throw new Error(failureText(error) || RUN_NOTES.unreadPass);
  }
  if (!isObject(reading) || reading.ok !== true) {
    throw new Error((isObject(reading) && textOf(reading.error)) || RUN_NOTES.unreadPass);
  }
  await refreshActivity();
  return {
    running: true,
    plan: path,
    project: runView.project ? textOf(runView.project.name) || null : null,
    done: Number(reading.done) || 0,
    total: Number(reading.total) || 0,
    at_once: RUN_MAX,
    tasks: reportRows(reading, runView, statusOf),
  };
};

// The last document tile, across the workspaces in order, that shows the file.
export const docTileFor = (path) => allTiles()
  .filter((tile) => tile.kind === 'doc' && isObject(tile.doc) && pathEq(tile.doc.path, path))
  .at(-1) || null;

// Opened as the "doc" verb opens a file, in the workspace the agent named.
const openedTile = async (path, args) => {
  const shown = docTileFor(path);
  if (shown) return shown;
  const answer = await bridgeDoc({ path, workspace: args.workspace });
  const tile = isObject(answer) ? tileById(answer.tile) : null;
  if (!tile || tile.kind !== 'doc') throw new Error('that plan could not be opened');
  return tile;
};

export const bridgeRun = async (args) => {
  const action = R.argWord(args.action);
  if (!['start', 'status', 'stop'].includes(action)) throw new Error('action must be one of: start, status, stop');
  if (action === 'stop') {
    if (!runActive()) throw new Error(NOT_RUNNING);
    const plan = runView.path;
    stopRun('', RUN_NOTES.stopped);
    return { stopped: true, plan, note: STILL_RUNNING };
  }
  if (action === 'status') {
    if (!runActive()) return { running: false, note: runView.note || runView.error || NOT_RUNNING_HINT };
    return runReport();
  }
  const path = filePath({ path: args.file, project: args.project });
  if (!MARKDOWN.test(path)) throw new Error(`a plan is a markdown checklist, and ${path} is not markdown`);
  if (runActive()) {
    if (pathEq(runView.path, path)) return runReport();
    throw new Error(`${runView.path} is already running. One run at a time — stop that one first, or wait for it.`);
  }
  const tile = await openedTile(path, args);
  await startRun(tile);
  if (runActive() && runView.tile === tile) return runReport();
  // A checklist already ticked through runs one pass and ends: that is an answer, not a refusal.
  if (runView.tile === tile && !runView.error && runView.note) return { running: false, plan: path, note: runView.note };
  throw new Error((runView.tile === tile && runView.error) || 'that plan did not start');
};
