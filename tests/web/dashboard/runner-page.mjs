// The dashboard with a checklist file kept by the stand-in host: run_read and run_tick answer from
// its text as the host's rules do, doc_read shows it in a real document tile, and terminals are
// recorded as they open.
import { dashboard, drain, project } from './settings-page.mjs';

export const MOVED = 'the file moved underneath that task — it will be picked up on the next pass';

// The host's reading of a checklist: "- [ ] text" lines, nested by two spaces.
export const readChecklist = (path, text) => {
  const tasks = [];
  const stack = [];
  let offset = 0;
  for (const [line, body] of text.split('\n').entries()) {
    const found = /^( *)- \[([ xX])\] (.+)$/.exec(body);
    if (found) {
      const indent = found[1].length;
      while (stack.length && stack.at(-1).indent >= indent) stack.pop();
      const taskText = found[3].trim();
      const occurrence = tasks.filter((task) => task.text === taskText).length;
      const command = /^`([^`]+)`$/.exec(taskText);
      tasks.push({
        key: `${occurrence}\u0000${taskText}`, line, mark: offset + indent + 3, parent: stack.length ? stack.at(-1).at : null,
        text: taskText, done: found[2] !== ' ', kind: command ? 'command' : 'prompt', command: command ? command[1].trim() : null,
      });
      stack.push({ indent, at: tasks.length - 1 });
    }
    offset += Buffer.byteLength(body) + 1;
  }
  const ancestors = (task) => (task.parent === null ? [] : [...ancestors(tasks[task.parent]), tasks[task.parent].text]);
  return {
    path,
    name: path.split('/').pop(),
    tasks,
    prompts: tasks.map((task) => (task.parent === null ? task.text : `Part of: ${ancestors(task).join(' → ')}\n\n${task.text}`)),
    runnable: tasks.flatMap((task, at) => (!task.done && (task.parent === null || tasks[task.parent].done) ? [at] : [])),
    done: tasks.filter((task) => task.done).length,
    total: tasks.length,
    ok: true,
  };
};

export const tickChecklist = (file, { key, mark }) => {
  const task = readChecklist(file.path, file.text).tasks.find((entry) => entry.key === key);
  if (!task) return { ok: false, error: 'that task is no longer in the file' };
  if (task.mark !== mark) return { ok: false, error: MOVED };
  if (task.done) return { ok: true, already: true };
  file.text = `${file.text.slice(0, mark)}x${file.text.slice(mark + 1)}`;
  return { ok: true, already: false };
};

// file: {path, text, gone, readHook(), slow}; `host.sessions` is what term_activity reports.
export async function runnerPage({ files = [], projects = [project('app'), project('api')], shell = '/bin/bash', answers = {} } = {}) {
  const byPath = new Map(files.map((file) => [file.path, file]));
  const host = { sessions: {}, createGate: null, readGate: null };
  let next = 0;
  const page = await dashboard({
    projects,
    answers: {
      backend_info: { backend: 'pty', shell, platform: 'linux', settingsPath: '/data/corvanta-settings.json' },
      run_read: async ({ path }) => {
        if (host.readGate) await host.readGate;
        const file = byPath.get(path);
        if (!file || file.gone) return { ok: false, error: `${path.split('/').pop()} could not be read: No such file or directory` };
        const reading = readChecklist(path, file.text);
        if (file.afterRead) file.afterRead(file);
        return reading;
      },
      run_tick: ({ payload }) => {
        const file = byPath.get(payload.path);
        return file ? tickChecklist(file, payload) : { ok: false, error: 'could not be read' };
      },
      term_activity: () => ({ now: Date.now(), sessions: host.sessions }),
      term_create: async (args) => {
        if (host.createGate) await host.createGate;
        next += 1;
        return { id: `t${next}`, backend: 'pty', cwd: args.projectPath, accounts: [] };
      },
      doc_read: ({ path }) => {
        const file = byPath.get(path);
        if (!file || file.gone) return { ok: false, code: 'ENOENT', path: null, error: `${path.split('/').pop()} is not there` };
        return { ok: true, doc: { path, name: path.split('/').pop(), text: file.text, eol: '\n', bom: false, mtimeMs: 1000, size: file.text.length } };
      },
      doc_watch: ({ path }) => ({ ok: true, path }),
      doc_unwatch: () => true,
      git_status: () => ({}),
      bridge_reply: null,
      ...answers,
    },
  });
  page.host = host;
  page.files = byPath;
  page.runner = page.module('dashboard/runner.js');
  page.grid = page.module('dashboard/grid.js');
  page.terminals = () => [...page.grid.allTiles()].filter((tile) => tile.kind === 'term');
  page.seeds = () => page.terminals().map((tile) => tile.seed.cmd);
  page.line = (tile) => tile.runEl.textContent;
  page.isBad = (tile) => tile.runEl.classList.contains('bad');
  // The real document tile, on a stand-in editor view: the runner needs its file, its run line and its button.
  page.window.CorvantaDoc = {
    IDLE_MS: 700,
    createDocView: (host, options) => {
      let text = options.text || '';
      return {
        setText: (next) => { text = next; }, getText: () => text, peekText: () => text, markSaved() {}, isDirty: () => false,
        isEditing: () => false, commit() {}, focus() {}, cancelIdle() {}, setReadOnly() {}, destroy() {},
      };
    },
  };
  page.docTile = async (path) => {
    const tile = await page.module('dashboard/file-tiles.js').openFileTile(path, { duplicate: true });
    await drain();
    return tile;
  };
  page.exit = async (id, exitCode) => {
    page.emit('term:exit', { id, exitCode });
    await drain();
  };
  page.pass = async () => {
    page.timers.tick(page.runner.RUN_POLL_MS);
    await drain(40);
  };
  page.bridge = async (cmd, args) => {
    const rid = 100 + page.calls('bridge_reply').length;
    page.emit('bridge:request', { rid, cmd, args });
    for (let i = 0; i < 400; i++) {
      const reply = page.calls('bridge_reply').map((call) => call.args.payload).find((payload) => payload.rid === rid);
      if (reply) return reply;
      await drain(1);
    }
    throw new Error(`no answer to ${cmd}`);
  };
  return page;
}

export { drain };
