// The bridge verbs that lay out work: "projects" (what a terminal can open in), "plan" (a set of
// terminals, files and pages, all or nothing, even when a shell fails to start) and "plans"
// (a saved plan fired by name). The checks are plain functions with the page's services handed
// in, and the verbs run them against the dashboard.
import * as R from './refs.js';
import * as Seed from '../dashboard/seed.js';
import { failureText, isObject, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { isWindowsForm, pathEq, pathNorm } from '../shared/paths.js';
import { closeTile, openTerminal, rememberRecent, tileCwd } from '../dashboard/grid.js';
import { commandFor } from '../dashboard/launch.js';
import { COLUMNS_MAX, COLUMNS_MIN } from '../dashboard/limits.js';
import { discoveryShownFor, gitFor, projectFor, rescanSidebar, sidebarDiscovery } from '../dashboard/projects.js';
import { settings } from '../dashboard/state.js';
import { tileLabel, TILE_KINDS } from '../dashboard/tiles.js';
import { applyColumns } from '../dashboard/topbar.js';
import {
  activateWorkspace, activeRoot, activeWs, closeWorkspace, holdWorkspaceSaves, newWorkspace, renameWorkspace, renderTabs,
  workspaceList,
} from '../dashboard/workspaces.js';
import { worktreeForBranch } from '../dashboard/worktrees.js';

export const BRIDGE_MAX_TILES = 12;
export const PLAN_MODES = Object.freeze(['fired', 'armed']);

// ---- projects

// One row per project of every discovery group, in discovery order.
export const projectRows = (discovery, gitFor) => {
  const rows = [];
  const groups = isObject(discovery) && Array.isArray(discovery.groups) ? discovery.groups.filter(isObject) : [];
  for (const group of groups) {
    for (const project of Array.isArray(group.projects) ? group.projects : []) {
      if (!isObject(project) || typeof project.path !== 'string') continue;
      const git = gitFor(project.path);
      const repo = isObject(git) && git.isRepo === true;
      rows.push({
        name: textOf(project.name),
        path: project.path,
        group: textOf(group.name),
        type: textOf(project.type) || 'folder',
        branch: repo ? textOf(git.branch) || null : null,
        dirty: repo ? git.dirty === true || Number(git.files) > 0 : null,
      });
    }
  }
  return rows;
};

export const filterRows = (rows, filter) => {
  const wanted = R.argWord(filter);
  if (!wanted) return rows;
  return rows.filter((row) => row.name.toLowerCase().includes(wanted) || row.group.toLowerCase().includes(wanted));
};

// ---- plan checks

const MEDIA_EXTENSIONS = Object.freeze({
  png: 'image', jpg: 'image', jpeg: 'image', gif: 'image', webp: 'image', svg: 'image', avif: 'image',
  mp4: 'video', webm: 'video', mp3: 'audio', wav: 'audio', ogg: 'audio', flac: 'audio', pdf: 'pdf',
});
const MARKDOWN_EXTENSIONS = Object.freeze(['md', 'markdown', 'mdx']);

// "doc", a media kind, or null for a file no tile can show.
export const fileKind = (path) => {
  const name = textOf(path).split(/[\\/]/).pop() || '';
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return null;
  const extension = name.slice(dot + 1).toLowerCase();
  if (Object.prototype.hasOwnProperty.call(MEDIA_EXTENSIONS, extension)) return MEDIA_EXTENSIONS[extension];
  return MARKDOWN_EXTENSIONS.includes(extension) ? 'doc' : null;
};

export const planDefaultMode = (settings) =>
  (isObject(settings) && PLAN_MODES.includes(settings.planMode) ? settings.planMode : 'fired');

const nothingOpened = (count, lines) => new Error(`nothing was opened — ${count} tiles requested:\n${lines.join('\n')}`);

// Every account of every tool, for the message that lists them.
const accountLines = (clis) => {
  const lines = [];
  for (const cli of clis) {
    for (const account of Array.isArray(cli.accounts) ? cli.accounts : []) {
      if (isObject(account)) lines.push(`${textOf(account.id)}  ${textOf(account.name)} (${textOf(cli.label)})`);
    }
  }
  return lines;
};

const accountFound = (clis, id) =>
  clis.some((cli) => Array.isArray(cli.accounts) && cli.accounts.some((account) => isObject(account) && account.id === id));

// Resolves every reference of a plan before anything is created, pass by pass; a pass with any
// bad tile fails the whole plan, listing each of its bad tiles.
// services: {rescanIfNeeded(), projects(), accounts() → promise of [{cli, label, accounts}],
//            worktreeForBranch(repo, branch) → promise of {pin}|{error}, defaultMode,
//            shell (the terminal shell's name, '' when unknown), docRead(path) → promise of the
//            doc_read reply, mediaProbe(path) → promise of the media_probe reply,
//            browserAddress(typed) → promise of {address}|{error}}.
export const planResolve = async (args, services) => {
  const entries = isObject(args) && Array.isArray(args.tiles) ? args.tiles : [];
  if (!entries.length) throw new Error('the plan has no tiles');
  if (entries.length > BRIDGE_MAX_TILES) {
    throw new Error(`a plan is capped at ${BRIDGE_MAX_TILES} terminals; this one has ${entries.length}`);
  }
  await services.rescanIfNeeded();
  const count = entries.length;
  const tiles = entries.map((entry, at) => ({ position: at + 1, entry: isObject(entry) ? entry : {} }));
  const pass = async (check) => {
    const lines = [];
    for (const tile of tiles) {
      const problem = await check(tile);
      if (problem) lines.push(`tile ${tile.position}: ${problem}`);
    }
    if (lines.length) throw nothingOpened(count, lines);
  };

  const projects = services.projects();
  await pass((tile) => {
    const found = R.resolveProjectRef(tile.entry.project, projects);
    if (found.error) return found.error;
    tile.project = found.project;
    return '';
  });

  await pass(async (tile) => {
    const url = R.textArg(tile.entry.url);
    const doc = R.textArg(tile.entry.doc);
    if (url && doc) return 'a tile shows a file or a page, not both';
    if (url) {
      tile.kind = 'browser';
      const where = await services.browserAddress(url);
      if (isObject(where) && textOf(where.error)) return where.error;
      tile.url = isObject(where) ? textOf(where.address) : '';
      return tile.url ? '' : `${url} is not somewhere a browser tile will go`;
    }
    if (doc) {
      const file = isWindowsForm(doc) ? pathNorm(doc) : doc;
      const path = R.isAbsolute(file) ? file : R.pathUnder(tile.project.path, file);
      tile.kind = fileKind(path) || 'doc';
      if (!fileKind(path)) return `${doc} is not a kind of file a tile can show`;
      tile.doc = path;
      const read = await (tile.kind === 'doc' ? services.docRead(path) : services.mediaProbe(path));
      if (isObject(read) && read.ok === true) return '';
      return isObject(read) && textOf(read.error) ? read.error : `could not read ${path}`;
    }
    tile.kind = 'term';
    tile.command = R.textArg(tile.entry.command);
    tile.prompt = R.textArg(tile.entry.prompt);
    if (Seed.hasControl(tile.command)) {
      return 'a command is typed into the shell as one line, and this one holds a line break or another control character';
    }
    return tile.prompt ? Seed.seedRefusal(services.shell) : '';
  });

  // Accounts are checked before any worktree is made, so a plan refused for an account leaves
  // no new worktree behind.
  const clis = await services.accounts();
  await pass((tile) => {
    const account = R.textArg(tile.entry.account);
    if (!account) return '';
    if (tile.kind === 'browser') return 'a browser tile has no shell to run on an account';
    if (tile.kind !== 'term') return 'a document tile has no shell to run on an account';
    if (accountFound(clis, account)) {
      tile.account = account;
      return '';
    }
    const lines = accountLines(clis);
    return `no account with id "${account}"${lines.length ? `. The ones there are:\n${lines.join('\n')}` : '. None are set up yet.'}`;
  });

  const branchLines = [];
  for (const tile of tiles) {
    const branch = R.textArg(tile.entry.branch);
    if (!branch) continue;
    if (tile.kind !== 'term') {
      branchLines.push(`tile ${tile.position}: a tile showing ${tile.kind === 'browser' ? 'a page' : 'a file'} cannot be opened on a branch`);
      continue;
    }
    tile.branch = branch;
    const found = await services.worktreeForBranch(tile.project.path, branch);
    if (isObject(found) && textOf(found.error)) branchLines.push(`tile ${tile.position} (${branch}): ${found.error}`);
    else tile.pin = isObject(found) && isObject(found.pin) ? found.pin : null;
  }
  if (branchLines.length) throw nothingOpened(count, branchLines);

  for (const tile of tiles) {
    const mode = R.textArg(tile.entry.mode).toLowerCase();
    tile.mode = PLAN_MODES.includes(mode) ? mode : services.defaultMode;
    tile.title = R.textArg(tile.entry.title);
  }
  return tiles;
};

// The seed of a terminal tile of a plan, or null when it runs the project's usual command.
export const planSeed = (tile, startup, shellInfo) => {
  if (!tile.prompt && !tile.command) return null;
  const base = tile.command || startup || Seed.SEED_COMMAND;
  return { cmd: Seed.seedCommand(base, tile.prompt, shellInfo), prompt: tile.prompt, submit: tile.mode === 'fired' };
};

// ---- saved plans

const distinctProjects = (plan) => {
  const seen = [];
  for (const tile of isObject(plan) && Array.isArray(plan.tiles) ? plan.tiles : []) {
    const project = isObject(tile) ? textOf(tile.project) : '';
    if (project && !seen.includes(project)) seen.push(project);
  }
  return seen;
};

export const plansList = (entries) => entries.map((entry) => {
  if (textOf(entry.error)) return { file: textOf(entry.file), error: entry.error };
  const row = { name: textOf(entry.name), file: textOf(entry.file), tiles: Number(entry.tiles) || 0 };
  if (Array.isArray(entry.fields) && entry.fields.length) row.fields = entry.fields;
  row.projects = distinctProjects(entry.plan);
  return row;
});

// The one saved plan `wanted` names; answers {entry} or {error}.
export const plansPick = (entries, wanted) => {
  const usable = entries.filter((entry) => !textOf(entry.error));
  const key = wanted.toLowerCase();
  let matches = usable.filter((entry) => textOf(entry.file).toLowerCase() === key || textOf(entry.name).toLowerCase() === key);
  if (!matches.length) matches = usable.filter((entry) => textOf(entry.name).toLowerCase().includes(key));
  const line = (entry) => `${textOf(entry.name)}  (${textOf(entry.file)})`;
  if (matches.length === 1) return { entry: matches[0] };
  if (matches.length > 1) {
    return { error: `"${wanted}" matches ${matches.length} plans. Name one exactly:\n${matches.map(line).join('\n')}` };
  }
  const broken = entries.find((entry) => textOf(entry.error) && textOf(entry.file).toLowerCase() === key);
  if (broken) return { error: `${broken.file} cannot be fired: it ${broken.error}` };
  const there = usable.length ? `. The ones there are:\n${usable.map(line).join('\n')}` : '. None are saved yet.';
  return { error: `no saved plan matches "${wanted}"${there}` };
};

export const preparedFailure = (name, answer) => {
  if (isObject(answer) && Array.isArray(answer.missing) && answer.missing.length) {
    const names = answer.missing.map((field) => `{{${field}}}`).join(', ');
    return `nothing was opened — "${name}" still needs a value for: ${names}`;
  }
  return isObject(answer) && textOf(answer.error) ? answer.error : 'that plan could not be read';
};

// ---- the verbs

// The accounts as last read; a failed reading keeps the list before it.
let accountList = null;

const discoveryShown = () => discoveryShownFor(activeRoot());
const rescanIfNeeded = async () => {
  if (!discoveryShown()) await rescanSidebar();
};
const discoveredProjects = () => projectRows(sidebarDiscovery(), gitFor);

const accountsNow = async () => {
  try {
    const answer = await pageApi().accountsList();
    if (isObject(answer) && Array.isArray(answer.clis)) accountList = answer.clis.filter(isObject);
  } catch (error) {
    console.debug('corvanta: accounts_list failed, the last list stands', error);
  }
  return Array.isArray(accountList) ? accountList : [];
};

const shellInfo = async () => {
  try {
    const info = await pageApi().backendInfo();
    return isObject(info) ? { shell: textOf(info.shell), platform: textOf(info.platform) } : {};
  } catch {
    return {};
  }
};

const bridgeProjects = async (args) => {
  await rescanIfNeeded();
  const rows = filterRows(discoveredProjects(), args.filter);
  return { root: activeRoot(), count: rows.length, projects: rows };
};

const planWorkspace = async (args) => {
  const wanted = R.argText(args.workspace);
  if (wanted.toLowerCase() === 'current') {
    if (!activeWs()) throw new Error('there is no active workspace');
    return activeWs();
  }
  const ws = await newWorkspace();
  if (wanted) renameWorkspace(ws, wanted);
  return activeWs() || ws;
};

// Opens one terminal of a plan and notes it in `opened`, started or not, for the undo.
const openPlanTerminal = async (tile, ws, info, opened) => {
  const startup = commandFor(settings(), ws, tile.project.path);
  const seed = planSeed(tile, startup, info);
  // The sidebar's record carries what a terminal tile uses beyond the row (git, Studio place).
  const made = await openTerminal({ ...projectFor(tile.project.path), ...tile.project }, {
    ws, title: tile.title, seed, pin: tile.pin || null, account: tile.account || null, skipSave: true, skipRecent: true,
  });
  if (made) opened.push(made);
  if (!made || !made.id) {
    const why = made && textOf(made.startError) ? made.startError : `the terminal for ${tile.project.path} could not be started`;
    const failure = new Error(`tile ${tile.position}: ${why}`);
    failure.tileFailure = true;
    throw failure;
  }
  return planRow(tile, made, seed, startup);
};

// A document or media file of a plan: always a tile of its own, even when the file is open
// already, placed after the focused tile without taking the focus. The file kinds register
// themselves after this module has loaded, so their openers are looked up here.
const openPlanFile = async (tile, ws, opened) => {
  const kind = TILE_KINDS.get(tile.kind);
  const made = kind && typeof kind.open === 'function' && await kind.open(tile.doc, { ws, duplicate: true, focus: false, skipSave: true, title: tile.title || undefined });
  if (!isObject(made)) {
    const failure = new Error(`tile ${tile.position}: ${tile.doc} could not be opened`);
    failure.tileFailure = true;
    throw failure;
  }
  opened.push(made);
  return {
    tile: made.instId, kind: tile.kind, doc: tile.doc, project: textOf(tile.project.name), path: tile.project.path, title: tileLabel(made),
  };
};

// A page of a plan: a browser tile for the project, after the focused tile, without the focus.
const openPlanBrowser = async (tile, ws, opened) => {
  const kind = TILE_KINDS.get('browser');
  const made = kind && typeof kind.open === 'function'
    && await kind.open(tile.project, { ws, url: tile.url, focus: false, skipSave: true, title: tile.title || undefined });
  if (!isObject(made) || !made.ws) {
    const failure = new Error(`tile ${tile.position}: ${tile.url} could not be opened`);
    failure.tileFailure = true;
    throw failure;
  }
  opened.push(made);
  return {
    tile: made.instId, kind: 'browser', url: tile.url, project: textOf(tile.project.name), path: tile.project.path, title: tileLabel(made),
  };
};

const openPlanTile = (tile, ws, info, opened) => {
  if (tile.kind === 'browser') return openPlanBrowser(tile, ws, opened);
  if (tile.kind !== 'term') return openPlanFile(tile, ws, opened);
  return openPlanTerminal(tile, ws, info, opened);
};

const planRow = (tile, opened, seed, startup) => {
  const row = {
    tile: opened.instId,
    project: textOf(tile.project.name),
    path: tile.project.path,
    title: tileLabel(opened),
    mode: seed ? tile.mode : 'default',
    command: seed ? seed.cmd : startup || null,
  };
  const accounts = R.accountRows(opened);
  if (accounts) row.accounts = accounts;
  if (tile.branch) {
    row.branch = tile.pin ? tile.pin.branch || tile.branch : tile.branch;
    if (tile.pin) row.worktree = tile.pin.path;
    else row.note = `${tile.project.path} is already on ${tile.branch}, so no worktree was needed`;
  }
  const folder = tileCwd(opened);
  if (textOf(opened.cwd) && !pathEq(opened.cwd, folder)) {
    row.warning = `that folder was not found — the shell opened in ${opened.cwd} instead`;
  }
  return row;
};

// Puts the dashboard back as it was before the plan: its tiles closed and their sessions ended
// (each term_kill answered), its new workspace gone, a current workspace's name and columns back.
const planUndo = async ({ opened, ws, before }) => {
  for (const tile of opened.reverse()) await closeTile(tile);
  if (!ws) return;
  if (ws !== before.ws) {
    if (workspaceList().includes(ws)) await closeWorkspace(ws);
    if (before.ws && workspaceList().includes(before.ws) && activeWs() !== before.ws) await activateWorkspace(before.ws);
    return;
  }
  if (ws.columns !== before.columns && activeWs() === ws) applyColumns(before.columns);
  ws.name = before.name;
  ws.autoNamed = before.autoNamed;
  renderTabs();
};

const bridgePlan = async (args) => {
  const info = await shellInfo();
  const tiles = await planResolve(args, {
    rescanIfNeeded,
    projects: discoveredProjects,
    accounts: accountsNow,
    worktreeForBranch: (repo, branch) => worktreeForBranch(repo, branch),
    defaultMode: planDefaultMode(settings()),
    shell: textOf(info.shell),
    docRead: (path) => pageApi().docRead(path).catch((error) => ({ ok: false, error: failureText(error) })),
    mediaProbe: (path) => pageApi().mediaProbe(path).catch((error) => ({ ok: false, error: failureText(error) })),
    browserAddress: (typed) => pageApi().browserAddress(typed)
      .then((address) => ({ address: textOf(address) }), (error) => ({ error: failureText(error) })),
  });
  const current = activeWs();
  const before = current ? { ws: current, name: current.name, autoNamed: current.autoNamed, columns: current.columns } : { ws: null };
  const plan = { opened: [], ws: null, before };
  const release = holdWorkspaceSaves();
  const rows = [];
  try {
    plan.ws = await planWorkspace(args);
    const columns = args.columns;
    if (typeof columns === 'number' && Number.isInteger(columns) && columns >= COLUMNS_MIN && columns <= COLUMNS_MAX) applyColumns(columns);
    for (const tile of tiles) {
      rows.push(await openPlanTile(tile, plan.ws, info, plan.opened));
    }
  } catch (error) {
    try {
      await planUndo(plan);
    } finally {
      release();
    }
    if (!error || error.tileFailure !== true) throw error;
    throw new Error(`nothing was opened — ${tiles.length} tiles requested:\n${error.message}`);
  }
  release({ save: true });
  for (const tile of plan.opened) if (tile.kind === 'term') rememberRecent(tile.projectPath);
  return { workspace: plan.ws.name, columns: plan.ws.columns, tiles: rows };
};

const savedPlans = async () => {
  try {
    const answer = await pageApi().planList();
    return {
      folder: isObject(answer) && typeof answer.folder === 'string' ? answer.folder : '',
      entries: isObject(answer) && Array.isArray(answer.plans) ? answer.plans.filter(isObject) : [],
    };
  } catch {
    return { folder: '', entries: [] };
  }
};

const bridgePlans = async (args) => {
  const action = R.argWord(args.action || '') || 'list';
  if (action !== 'list' && action !== 'fire') throw new Error('action must be one of: list, fire');
  const { folder, entries } = await savedPlans();
  if (action === 'list') return { folder, plans: plansList(entries) };
  const wanted = R.argText(args.plan);
  if (!wanted) throw new Error('which plan? corvanta_plans with action "list" says what there is');
  const picked = plansPick(entries, wanted);
  if (picked.error) throw new Error(picked.error);
  const { entry } = picked;
  const values = isObject(args.values) ? args.values : {};
  let prepared;
  try {
    prepared = await pageApi().planPrepare({ plan: entry.plan, values });
  } catch (error) {
    prepared = { ok: false, error: failureText(error) };
  }
  if (!isObject(prepared) || prepared.ok !== true || !isObject(prepared.args)) {
    throw new Error(preparedFailure(textOf(entry.name), prepared));
  }
  const planArgs = { ...prepared.args };
  if (R.argText(args.workspace)) planArgs.workspace = args.workspace;
  const columns = R.argNumber(args.columns);
  if (!Number.isNaN(columns) && columns !== 0) planArgs.columns = columns;
  const opened = await bridgePlan(planArgs);
  return { plan: textOf(entry.name), file: textOf(entry.file), ...opened };
};

export const planVerbs = { projects: bridgeProjects, plan: bridgePlan, plans: bridgePlans };
