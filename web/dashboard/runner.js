// The checklist runner: walks a markdown checklist open in a document tile, a terminal per
// runnable task, and ticks each box when that terminal has finished. What a task is and which
// byte to write is the host's (run_read, run_tick); what lives here is how a terminal is doing.
//
// A task advances only on a finish the agent reported or the shell's exit showed, never on
// silence: an agent thinking hard is silent too, and starting the next task on top of it is the
// fault that matters. Silence stops the task instead, and a person ticking its box lets the run go on.
import { setBtnIcon } from '../shared/elements.js';
import { failureText, isObject, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { refreshActivity, statusOf } from './activity.js';
import { askConfirm } from './confirm.js';
import { projectForFile } from './file-tiles.js';
import { openTerminal } from './grid.js';
import { commandFor } from './launch.js';
import { findTileByInst } from './popouts.js';
import { projectFor } from './projects.js';
import { hasControl, quoteArg, SEED_COMMAND } from './seed.js';
import { settings } from './state.js';
import { activeWs, workspaceList } from './workspaces.js';

export const RUN_MAX = 4;
export const RUN_POLL_MS = 2000;
export const RUN_TITLE = 'Run this checklist — a terminal per task, ticked off as they finish';
export const RUN_STOP_TITLE = 'Stop the run — the terminals it opened keep going';
export const RUN_JOIN = '  ·  ';
export const RUN_TITLE_CHARS = 60;
export const RUN_REASON_CHARS = 40;

export const RUN_NOTES = Object.freeze({
  closedTile: 'the plan was closed',
  stopped: 'stopped',
  unreadStart: 'that file could not be read',
  unreadPass: 'that plan file could not be read',
  noTasks: 'there is no checklist in this file — a task is a `- [ ]` line',
  noProject: 'nothing here belongs to a project, so there is nowhere to open its terminals',
  noTerminal: 'a terminal for it could not be opened',
  closedTerminal: 'its terminal was closed before it reported anything',
  exited: 'the command exited ',
  ended: 'the session ended without reporting that it finished',
  quiet: 'it went quiet without reporting — tick the box if it is done',
  controls: 'its command holds a control character, so it cannot be typed as one line',
  unasked: 'its command was not among those you agreed to run — press play again to be asked',
});

export const runView = {
  path: null,
  tile: null,
  project: null,
  ws: null,
  running: new Map(),
  stopped: new Map(),
  last: null,
  timer: null,
  note: '',
  error: '',
};

export const runActive = () => runView.path !== null;

// A start or a stop begins a new run generation; a pass still awaiting a command when its run
// ended sees the change and leaves the new state alone. `allowed` holds the commands the person
// agreed to when the play button asked (null: the run was started without asking), so that a
// command added to the file during the run is not typed unasked.
const flow = { generation: 0, pass: null, shell: '', allowed: null };

const painters = new Set();
export const onRunChange = (paint) => {
  painters.add(paint);
  return () => painters.delete(paint);
};

const cut = (text, chars) => Array.from(textOf(text)).slice(0, chars).join('');

// The task's text, as its key carries it after the occurrence and the NUL.
export const keyText = (key) => {
  const text = textOf(key);
  const at = text.indexOf('\u0000');
  return at < 0 ? text : text.slice(at + 1);
};

// ---- the verdict on a running task

const GOING = Object.freeze({ go: true });
const FINISHED = Object.freeze({ finished: true });
const stopWith = (why) => ({ why });

// {finished}, {go} or {why}; `terminal` is the task's tile or null.
export const runVerdict = (terminal, kind) => {
  if (!terminal) return stopWith(RUN_NOTES.closedTerminal);
  const status = statusOf(terminal);
  if (kind === 'command') {
    if (!terminal.exited) return GOING;
    return typeof terminal.exitCode !== 'number' || terminal.exitCode === 0 ? FINISHED : stopWith(RUN_NOTES.exited + terminal.exitCode);
  }
  if (!status) return terminal.exited ? stopWith(RUN_NOTES.ended) : GOING;
  if (status.state === 'exited') return stopWith(RUN_NOTES.ended);
  if (status.state === 'done') return status.basis === 'reported' ? FINISHED : stopWith(RUN_NOTES.quiet);
  return GOING;
};

// ---- starting a task

const isPowerShell = (shell) => /powershell|pwsh/i.test(textOf(shell).trim().split(/[\\/]/).pop());

// A command ends its shell, so that the tile exits with the command's code: typed into an
// interactive shell alone it would leave the tile open and the verdict waiting for ever.
export const commandLine = (command, shell) => `${command}; exit${isPowerShell(shell) ? ' $LASTEXITCODE' : ''}`;

// {seed} or {why}.
export const taskSeed = (task, prompt, startup, shell, allowed = null) => {
  if (task.kind === 'command') {
    const command = textOf(task.command);
    if (hasControl(command)) return { why: RUN_NOTES.controls };
    if (allowed && !allowed.has(command)) return { why: RUN_NOTES.unasked };
    return { seed: { cmd: commandLine(command, shell), submit: true } };
  }
  const text = textOf(prompt) || textOf(task.text);
  try {
    const base = textOf(startup).trim() || SEED_COMMAND;
    return { seed: { cmd: `${base} ${quoteArg(text, { shell })}`, prompt: text, submit: true } };
  } catch (error) {
    return { why: failureText(error) };
  }
};

const runWorkspace = () => (runView.ws && workspaceList().includes(runView.ws) ? runView.ws : activeWs());

const startTask = async (task, prompt) => {
  const ws = runWorkspace();
  const startup = commandFor(settings(), ws, runView.project.path);
  const made = taskSeed(task, prompt, startup, flow.shell, flow.allowed);
  if (made.why) return { why: made.why };
  const title = cut(task.kind === 'command' ? task.command : task.text, RUN_TITLE_CHARS);
  // The person may be typing in the checklist; a new terminal does not take the keyboard away.
  const tile = await openTerminal(runView.project, { ws, title, seed: made.seed, focus: false });
  if (!tile || !tile.id) return { why: RUN_NOTES.noTerminal };
  return { tile };
};

// ---- a pass

const readFile = async (path) => {
  try {
    const answer = await pageApi().runRead(path);
    if (isObject(answer) && answer.ok === true && Array.isArray(answer.tasks)) return { reading: answer };
    return { error: isObject(answer) ? textOf(answer.error) : '' };
  } catch (error) {
    return { error: failureText(error) };
  }
};

const tickTask = async (path, task) => {
  try {
    const answer = await pageApi().runTick({ path, key: task.key, mark: task.mark });
    return isObject(answer) && answer.ok === true;
  } catch (error) {
    console.debug('corvanta: run_tick failed, the next pass tries again', error);
    return false;
  }
};

const lastOf = (reading) => ({
  tasks: reading.tasks.filter(isObject),
  prompts: Array.isArray(reading.prompts) ? reading.prompts : [],
  runnable: Array.isArray(reading.runnable) ? reading.runnable : [],
  done: Number(reading.done) || 0,
  total: Number(reading.total) || 0,
});

const progress = (last) => `${last.done} of ${last.total} done`;

const runPass = async () => {
  const generation = flow.generation;
  const current = () => generation === flow.generation && runActive();
  if (!current()) return;
  if (!runView.tile || !findTileByInst(runView.tile.instId)) {
    stopRun('', RUN_NOTES.closedTile);
    return;
  }
  const path = runView.path;
  const read = await readFile(path);
  if (!current()) return;
  if (read.error !== undefined) {
    stopRun(read.error || RUN_NOTES.unreadPass);
    return;
  }
  await refreshActivity();
  if (!current()) return;
  const last = lastOf(read.reading);
  runView.last = last;
  const byKey = new Map(last.tasks.map((task) => [task.key, task]));

  // A task ticked in this pass still reads as open in this pass's reading.
  const ticked = new Set();
  for (const [key, entry] of [...runView.running]) {
    const task = byKey.get(key);
    if (!task || task.done === true) {
      runView.running.delete(key);
      continue;
    }
    const verdict = runVerdict(findTileByInst(entry.id), entry.kind);
    if (verdict.why) {
      runView.running.delete(key);
      runView.stopped.set(key, verdict.why);
    } else if (verdict.finished) {
      // A refused tick means the file moved while someone typed; the next reading has the new place.
      const ok = await tickTask(path, task);
      if (!current()) return;
      if (ok) {
        runView.running.delete(key);
        ticked.add(key);
      }
    }
  }

  if (last.total > 0 && last.done >= last.total) {
    stopRun('', `every task done — ${last.total} of ${last.total}`);
    return;
  }

  for (const at of last.runnable) {
    if (runView.running.size >= RUN_MAX) break;
    const task = last.tasks[at];
    if (!isObject(task) || runView.running.has(task.key) || runView.stopped.has(task.key) || ticked.has(task.key)) continue;
    const started = await startTask(task, last.prompts[at]);
    if (!current()) return;
    if (started.why) runView.stopped.set(task.key, started.why);
    else runView.running.set(task.key, { id: started.tile.instId, kind: task.kind, text: textOf(task.text) });
  }
  runView.note = progress(last);
  paintRun();
};

// One pass at a time: a timer tick that finds a pass still awaiting is skipped, so no task can
// be started by two passes.
const passOnce = () => {
  if (flow.pass) return flow.pass;
  flow.pass = runPass()
    .catch((error) => console.error('corvanta: a checklist pass failed', error))
    .finally(() => { flow.pass = null; });
  return flow.pass;
};

export const runPassing = () => flow.pass !== null;

// ---- start and stop

// The project that holds the file, else the tile's own; a document tile outside every project
// only has its file's folder, which is no project to run in.
const runProject = (tile, file) => {
  const held = projectForFile(file);
  if (held) return held;
  const own = tile.inProject === false ? '' : textOf(tile.projectPath);
  return own ? projectFor(own) : null;
};

const shellName = async () => {
  try {
    const info = await pageApi().backendInfo();
    return isObject(info) ? textOf(info.shell) : '';
  } catch {
    return '';
  }
};

const docPath = (tile) => (isObject(tile) && isObject(tile.doc) ? textOf(tile.doc.path) : '');

const refuse = (tile, error) => {
  runView.tile = tile;
  runView.error = error;
  runView.note = '';
  paintRun();
};

// options: {allowed}, the only commands the run may type (the play button's question).
export const startRun = async (tile, { allowed = null } = {}) => {
  if (runActive()) stopRun('', '');
  flow.generation += 1;
  const generation = flow.generation;
  const path = docPath(tile);
  const read = await readFile(path);
  if (generation !== flow.generation) return;
  if (read.error !== undefined) {
    refuse(tile, read.error || RUN_NOTES.unreadStart);
    return;
  }
  const last = lastOf(read.reading);
  if (!last.tasks.length) {
    refuse(tile, RUN_NOTES.noTasks);
    return;
  }
  const project = runProject(tile, path);
  if (!project) {
    refuse(tile, RUN_NOTES.noProject);
    return;
  }
  flow.shell = await shellName();
  // A pass of the run before this one bails at its next step; it must not stand in for this run's first.
  while (flow.pass) await flow.pass;
  if (generation !== flow.generation) return;
  flow.allowed = allowed ? new Set(allowed) : null;
  Object.assign(runView, { path, tile, project, last, ws: activeWs(), error: '', note: progress(last) });
  runView.running.clear();
  runView.stopped.clear();
  paintRun();
  await passOnce();
  if (runActive() && generation === flow.generation && runView.timer === null) {
    runView.timer = setInterval(() => {
      if (!flow.pass) passOnce();
    }, RUN_POLL_MS);
  }
};

// The terminals the run opened keep running: stopping hands the work to the person.
export const stopRun = (error, note) => {
  flow.generation += 1;
  if (runView.timer !== null) clearInterval(runView.timer);
  Object.assign(runView, { timer: null, path: null, project: null, ws: null, last: null, error: textOf(error), note: textOf(note) });
  runView.running.clear();
  runView.stopped.clear();
  paintRun();
};

// The commands a start would type, for the question before it.
export const pendingCommands = (reading) => (isObject(reading) && Array.isArray(reading.tasks) ? reading.tasks : [])
  .filter((task) => isObject(task) && task.kind === 'command' && task.done !== true)
  .map((task) => textOf(task.command));

// Every command is listed, however many: agreeing to commands one has not seen is no safety.
export const commandsQuestion = (commands) => [
  'Run these commands?',
  '',
  ...commands,
  '',
  'The checklist types each one into a new terminal of its own, as if you had typed it there.',
].join('\n');

// The play button. A checklist that came with a cloned repository is not code the user chose,
// so its commands are shown and agreed to before any is typed.
export const toggleRun = async (tile) => {
  if (runActive() && runView.tile === tile) {
    stopRun('', RUN_NOTES.stopped);
    return;
  }
  const read = await readFile(docPath(tile));
  const commands = read.reading ? pendingCommands(read.reading) : [];
  if (commands.length && !(await askConfirm({ text: commandsQuestion(commands), yes: 'Run them', no: 'Cancel' }))) return;
  await startRun(tile, { allowed: commands });
};

// ---- painting

export const runLineParts = (tile) => {
  const parts = [];
  if (!tile || runView.tile !== tile) return parts;
  const head = runView.error || runView.note;
  if (head) parts.push(head);
  if (runActive() && runView.running.size) parts.push(`${runView.running.size} running`);
  for (const [key, why] of runView.stopped) parts.push(`${cut(keyText(key), RUN_REASON_CHARS)} — ${why}`);
  return parts;
};

export const paintRun = () => {
  const tile = runView.tile;
  if (tile) {
    const parts = runLineParts(tile);
    if (tile.runEl) {
      tile.runEl.textContent = parts.join(RUN_JOIN);
      tile.runEl.title = parts.join('\n');
      tile.runEl.classList.toggle('bad', Boolean(runView.error) || runView.stopped.size > 0);
    }
    const active = runActive();
    if (tile.runBtn) setBtnIcon(tile.runBtn, active ? 'stop' : 'play', active ? RUN_STOP_TITLE : RUN_TITLE);
  }
  for (const paint of [...painters]) {
    try {
      paint();
    } catch (error) {
      console.error('corvanta: a run view failed to repaint', error);
    }
  }
};
