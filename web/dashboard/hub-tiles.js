// Hub tiles: every session grouped by what it is doing, the saved plans and the composer, and the
// checklist being run, in a tile of the grid. The rows are the activity view's; the plans and the
// run belong to the composer and the runner; a hub keeps only its pane, its open row and its reply.
import { basename, el, svgIcon } from '../shared/elements.js';
import { isObject, isText, textOf } from '../shared/helpers.js';
import {
  ACTIVITY_OPEN_POLL_MS, ACTIVITY_POLL_MS, activityRoll, activityStateText, deckAnswer, deckDigestFor,
  deckJustAnswered, deckReply, jumpToTile, onActivityRepaint, setActivityCadence,
} from './activity.js';
import { hubCompose, hubFirePlan, hubOpenPlan, mountComposer, onPlansChange, planView, refreshPlans } from './composer.js';
import { closeTile, focusTile, layoutAfterChange, placeAfterNear, placeNew } from './grid.js';
import { hooksReady } from './hooks-menu.js';
import { HUB_PANES, CorvantaHub } from './hub-view.js';
import { sidebarChanged } from './projects.js';
import { onRunChange, runView, stopRun } from './runner.js';
import { statusNote } from '../shared/tile-status.js';
import {
  autoLabel, defineTileKind, makeTile, minimizeButton, paintName, setTileTitle, startRename, tileAction, tileButton,
  tileLabel,
} from './tiles.js';
import { activeWs, renderTabs, saveWorkspaces, workspaceList } from './workspaces.js';

export const HUB_NAME = 'Hub';
export const HUB_CHIP_TITLE = 'The hub — every session, the plans, and what is running';
export const HUB_NOTE_WIRED = 'Open one and it appears here.';
export const HUB_NOTE_UNWIRED = 'Corvanta is not wired into Claude Code, so no session can report for itself.';

// Every hub in every workspace; one tick repaints them all.
export const hubTiles = new Set();

const hubChip = (className) => {
  const chip = el('span', className);
  chip.append(svgIcon('pulse'));
  chip.title = HUB_CHIP_TITLE;
  return chip;
};

// ---- the model

export const hubTask = (tile, status) => {
  const prompt = tile.seed && textOf(tile.seed.prompt).trim();
  if (prompt) return prompt;
  return isObject(status) && textOf(status.note) ? status.note : '';
};

export const hubDetail = (tile, status) => {
  const cached = deckDigestFor(tile, status);
  const digest = cached && isObject(cached.digest) ? cached.digest : null;
  return {
    headline: textOf(status.note) || (digest ? textOf(digest.headline) : ''),
    screen: digest && Array.isArray(digest.rows) ? digest.rows : [],
    stale: Boolean(cached && cached.stale),
    options: digest && Array.isArray(digest.options)
      ? digest.options.map((option) => ({ key: textOf(option.key), label: textOf(option.label) })) : [],
    escapable: Boolean(digest && digest.kind === 'choice'),
    canType: typeof tile.id === 'string' && tile.id !== '' && !tile.exited,
    sent: deckJustAnswered(tile),
  };
};

export const hubRow = (tile, status, open) => {
  const row = {
    id: tile.instId,
    type: textOf(tile.type) || 'folder',
    name: tileLabel(tile),
    where: tile.ws ? textOf(tile.ws.name) : '',
    task: hubTask(tile, status),
    state: status.state,
    stateText: activityStateText(status),
    guess: status.basis === 'inferred' && status.state !== 'working',
    note: statusNote(status),
    gone: false,
    detail: null,
  };
  if (open) row.detail = hubDetail(tile, status);
  return row;
};

// The runner's last reading, never a second read of the file.
export const hubRun = (view = runView) => {
  if (!view || view.path === null || view.path === undefined) return null;
  const last = isObject(view.last) ? view.last : { tasks: [], done: 0, total: 0 };
  const tasks = (Array.isArray(last.tasks) ? last.tasks : []).filter(isObject).map((task) => {
    const running = view.running.get(task.key);
    let state = '';
    if (task.done === true) state = 'done';
    else if (view.stopped.has(task.key)) state = 'stopped';
    else if (running) state = 'running';
    return {
      text: textOf(task.text),
      state,
      why: state === 'stopped' ? textOf(view.stopped.get(task.key)) : '',
      id: state === 'running' && running ? running.id || null : null,
    };
  });
  return { file: basename(view.path), done: Number(last.done) || 0, total: Number(last.total) || 0, tasks, mine: true };
};

const asksFor = (entry) => {
  const fields = Array.isArray(entry.fields) ? entry.fields.filter(isText) : [];
  return fields.length ? `asks for ${fields.join(', ')}` : '';
};

export const hubPlans = (saved) => saved.filter(isObject).map((entry) => (textOf(entry.error)
  ? { name: textOf(entry.file), file: textOf(entry.file), error: entry.error, entry }
  : { name: textOf(entry.name) || textOf(entry.file), file: textOf(entry.file), note: asksFor(entry), tiles: Number(entry.tiles) || 0, entry }));

export const hubModel = (tile) => {
  const hub = tile.hub;
  const roll = activityRoll('all');
  const rows = (list) => list.map(({ tile: one, status }) => hubRow(one, status, one.instId === hub.selId));
  const groups = [
    { id: 'needs', label: 'Waiting on you', rows: rows(roll.needs) },
    { id: 'work', label: 'Working', rows: rows(roll.working) },
    { id: 'rest', label: 'Quiet', rows: rows(roll.done) },
  ];
  const run = hubRun();
  const counts = {
    sessions: roll.total, waiting: roll.needs.length, plans: planView.saved.length, runs: run ? 1 : 0,
  };
  return {
    pane: hub.pane,
    sel: hub.selId,
    groups,
    counts,
    note: hub.pane === 'sessions'
      ? `${counts.sessions} open  ·  ${counts.waiting} waiting  ·  ${roll.working.length} working` : '',
    emptyNote: hooksReady() ? HUB_NOTE_WIRED : HUB_NOTE_UNWIRED,
    plans: hubPlans(planView.saved),
    folder: planView.folder,
    composing: hub.pane === 'plans' && planView.open,
    composerVersion: planView.version,
    runs: run,
  };
};

// ---- painting

const paintHub = (tile) => {
  if (!tile.hubView || !tile.hub) return;
  // A row whose terminal has gone collapses.
  if (tile.hub.selId && !workspaceList().some((ws) => ws.terms.has(tile.hub.selId))) tile.hub.selId = null;
  tile.hubView.render(hubModel(tile));
};

export const renderHubs = () => {
  for (const tile of [...hubTiles]) paintHub(tile);
};

onActivityRepaint(renderHubs);
onPlansChange(renderHubs);
onRunChange(renderHubs);

export const setHubPane = (tile, pane, { save = true } = {}) => {
  if (!HUB_PANES.includes(pane) || !tile.hub) return;
  tile.hub.pane = pane;
  if (save) saveWorkspaces();
  paintHub(tile);
};

const findTile = (instId) => {
  for (const ws of workspaceList()) if (ws.terms.has(instId)) return ws.terms.get(instId);
  return null;
};

const buildHubBody = (tile) => {
  const pane = HUB_PANES.includes(tile.hubPane) ? tile.hubPane : 'sessions';
  tile.hub = { pane, selId: null };
  tile.focusName = false;
  tile.btns.append(
    minimizeButton(tile, 'Minimize — tuck the hub into the bar below'),
    tile.maxBtn,
  );
  tile.host = el('div', 'hub-host');
  tile.body.append(tile.host);
  tile.hubView = CorvantaHub.createHubView(tile.host, {
    onPane: (next) => setHubPane(tile, next),
    onSelect: (id) => {
      tile.hub.selId = tile.hub.selId === id ? null : id;
      paintHub(tile);
    },
    onGo: (id) => jumpToTile(id),
    onAnswer: (id, key) => { const one = findTile(id); if (one) deckAnswer(one, key); },
    onReply: (id, text) => { const one = findTile(id); if (one) deckReply(one, text); },
    onNewPlan: () => hubCompose(tile, null),
    onEditPlan: (entry) => hubOpenPlan(tile, entry),
    onFirePlan: (entry) => hubFirePlan(tile, entry),
    onStopRun: () => stopRun('', 'stopped'),
    onGoTask: (id) => jumpToTile(id),
    renderComposer: (container) => mountComposer(container, tile),
  });
  hubTiles.add(tile);
  setActivityCadence(ACTIVITY_OPEN_POLL_MS);
  paintName(tile);
  if (tile.subEl) tile.subEl.textContent = 'sessions, plans and runs';
  paintHub(tile);
  refreshPlans();
};

export const disposeHub = (tile) => {
  hubTiles.delete(tile);
  if (tile.hubView) tile.hubView.destroy();
  tile.hubView = null;
  if (hubTiles.size === 0) setActivityCadence(ACTIVITY_POLL_MS);
};

// ---- opening

const showExisting = (tile, options) => {
  const ws = tile.ws;
  const onScreen = ws === activeWs();
  const restore = tileAction('show');
  if (tile.minimized && restore) restore(tile, { skipFocus: options.focus === false || !onScreen });
  else if (options.focus !== false && onScreen) focusTile(tile);
  if (HUB_PANES.includes(options.pane)) setHubPane(tile, options.pane, { save: false });
  if (onScreen && tile.el && typeof tile.el.scrollIntoView === 'function') tile.el.scrollIntoView({ block: 'nearest' });
  return tile;
};

export const openHub = (options = {}) => {
  const ws = options.ws || activeWs();
  if (!ws) return null;
  if (!options.duplicate) {
    const existing = [...ws.terms.values()].find((tile) => tile.kind === 'hub');
    if (existing) return showExisting(existing, options);
  }
  const tile = makeTile('hub', {
    index: 1,
    projectPath: '',
    name: HUB_NAME,
    group: '',
    type: 'folder',
    hubPane: HUB_PANES.includes(options.pane) ? options.pane : 'sessions',
  });
  if (typeof options.title === 'string') tile.title = options.title;
  placeNew(tile, ws, options);
  placeAfterNear(tile, ws, options.near || null);
  if (ws === activeWs()) {
    layoutAfterChange();
    if (options.focus !== false) focusTile(tile);
  }
  if (!options.skipSave) saveWorkspaces();
  renderTabs();
  sidebarChanged();
  paintName(tile);
  return tile;
};

// The hub of the workspace on screen, on its Plans pane, with a plan started in it.
export const composeInHub = (project, options = {}) => {
  const tile = openHub({ ...options, pane: 'plans' });
  if (tile) hubCompose(tile, project || null);
  return tile;
};

// ---- what the registry asks of a hub

export const hubTileMenu = (tile, rows) => {
  rows.add('Rename this tile…', true, () => {
    const show = tileAction('show');
    if (tile.minimized && show) show(tile, { skipFocus: true });
    startRename(tile);
  });
  if (textOf(tile.title)) rows.add(`Reset name to ${autoLabel(tile)}`, true, () => setTileTitle(tile, ''));
  rows.sep();
  const pane = tile.hub ? tile.hub.pane : 'sessions';
  rows.add('Show sessions', pane !== 'sessions', () => setHubPane(tile, 'sessions'));
  rows.add('Show plans', pane !== 'plans', () => setHubPane(tile, 'plans'));
  rows.add('Show runs', pane !== 'runs', () => setHubPane(tile, 'runs'));
  rows.sep();
  rows.add('Build a plan…', true, () => hubCompose(tile, null));
  rows.sep();
  rows.add('Close the hub', true, () => closeTile(tile));
  return true;
};

export const hubListRow = (tile, ws) => ({
  tile: tile.instId,
  kind: 'hub',
  workspace: ws ? ws.name : '',
  activeWorkspace: Boolean(ws) && ws === activeWs(),
  pane: tile.hub ? tile.hub.pane : 'sessions',
  title: tile.title || null,
  minimized: tile.minimized === true,
});

defineTileKind({
  id: 'hub',
  session: false,
  noun: 'the hub',
  closeTitle: 'Close the hub',
  chip: () => hubChip('ptype type-chip hub-chip'),
  minChip: () => hubChip('ptype hub-chip'),
  minNote: () => 'the hub',
  build: buildHubBody,
  dispose: disposeHub,
  focus: (tile) => {
    const active = globalThis.document ? globalThis.document.activeElement : null;
    if (tile.hubView && !(active && tile.el && tile.el.contains(active))) tile.hubView.focus();
  },
  menu: hubTileMenu,
  open: (project, options = {}) => (options.compose ? composeInHub(project, options) : openHub(options)),
  row: hubListRow,
  save: (tile) => ({ kind: 'hub', pane: tile.hub ? tile.hub.pane : 'sessions' }),
  restore: (entry, ws, options = {}) => openHub({ ...options, ws, pane: isObject(entry) ? entry.pane : undefined }),
});
