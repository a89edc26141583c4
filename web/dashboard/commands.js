// The dashboard's commands, written down once: what each is called, where menus show it, when it
// applies and what it does. The palette, the menus, the shortcuts sheet, the key handler and the
// empty grid's map all read this list.
import { pretty } from '../browser/browser-view.js';
import { el, svgIcon } from '../shared/elements.js';
import { failureText, isText, textOf } from '../shared/helpers.js';
import { accountButtonShown, showAccountMenu } from './accounts.js';
import { clearTargeted, interruptTargeted, setAllChecked } from './broadcast.js';
import { CorvantaCustomize } from './customize.js';
import { focusedTile } from './grid.js';
import { commandFor as startupCommandFor } from './launch.js';
import { toggleSettings } from './settings-screen.js';
import { toggleMcpManager } from './mcp-screen.js';
import { FONT_DEFAULT } from '../shared/term-view.js';
import { notAvailable, openProjectTerminal, projectFor, rescanProjects, toggleHiddenProjects } from './projects.js';
import { settings } from './state.js';
import { openPluginManager } from './plugin-state.js';
import { hasSession, TILE_KINDS } from './tiles.js';
import {
  newTerminal, setActivityChipHidden, setFontSize, setPluginBarHidden, setSidebarCollapsed, setTopbarCollapsed,
} from './topbar.js';
import { ui } from './ui.js';
import { activeWs, browseForRoot, cycleWorkspace, menuItem, newWorkspace, newWorkspaceForFolder } from './workspaces.js';
import { openPalette, togglePalette } from './palette.js';
import { toggleShortcuts } from './shortcuts.js';
import { showStartupMenu } from './startup-menu.js';
import { showNewProject } from './project-dialogs.js';
import { toggleSupport } from './support-form.js';
import { runCustomAction } from './actions.js';

export const COMMAND_GROUPS = ['Finding things', 'Opening a tile', 'The terminals that are open', 'Workspaces', 'Projects',
  'What the window shows', 'Corvanta itself'];

export const GROUP_ICONS = {
  'Finding things': 'search',
  'Opening a tile': 'plus',
  'The terminals that are open': 'terminal',
  Workspaces: 'panelTop',
  Projects: 'folder',
  'What the window shows': 'panelLeft',
  'Corvanta itself': 'gear',
};

// Features that later work builds: their commands answer with this and are drawn switched off.
export const NOT_YET = {};

const inPart = (ctx) => (ctx.project && ctx.project.name ? ` in ${ctx.project.name}` : '');
const startupOf = (ctx) => (ctx.project ? startupCommandFor(settings(), ctx.ws, ctx.project.path) : '');

// A placeholder screen throws until its code lands; the user hears why instead of nothing.
const guarded = (fn) => (ctx) => {
  try {
    const result = fn(ctx);
    if (result && typeof result.catch === 'function') result.catch((error) => notAvailable(failureText(error)));
  } catch (error) {
    notAvailable(failureText(error));
  }
};

// The setter is looked up when the command runs: this table is built while the modules that own
// the setters may still be loading.
const flip = (key, setter) => () => setter()(settings()[key] !== true);

const focusBroadcast = () => {
  if (settings().topbarCollapsed === true) setTopbarCollapsed(false);
  if (!ui.broadcast) return;
  ui.broadcast.focus();
  if (typeof ui.broadcast.select === 'function') ui.broadcast.select();
};

const focusSearch = () => {
  if (settings().sidebarCollapsed === true) setSidebarCollapsed(false);
  if (!ui.search) return;
  ui.search.focus();
  if (typeof ui.search.select === 'function') ui.search.select();
};

const openTerminalFor = (ctx, plain) => {
  if (ctx.project) return openProjectTerminal(ctx.project.path, { plain, ws: ctx.ws || undefined });
  return newTerminal(plain);
};

// A kind's module sits below this list in the import order, so its opener is looked up when the
// command runs.
const openKind = (id, project, options) => {
  const kind = TILE_KINDS.get(id);
  if (!kind || typeof kind.open !== 'function') return notAvailable(`${id} tiles are not available`);
  return kind.open(project, options);
};

// What a browser tile of the project would show first: the address its dev server announced,
// else the one remembered; '' while the browser kind is not in the page.
export const browserHome = (path) => {
  const kind = TILE_KINDS.get('browser');
  return kind && typeof kind.home === 'function' ? textOf(kind.home(path)) : '';
};

// The document picker sits below this list in the import order, so it hands itself in when it
// loads: {show(options), toggle(options)}.
let docPickerOps = null;
export const useDocPicker = (ops) => { docPickerOps = ops; };
const docPickerRun = (name, options) => (docPickerOps ? docPickerOps[name](options) : notAvailable('Document tiles are not available'));

// A project's own menu scopes the picker to that project, and so does "New document in …" of the
// ＋ New menu, whose label names it; from a key or a tile's menu it lists what is near the tile, so
// a new document lands beside the focused one.
const pickerScope = (ctx, places) => ({
  project: places.includes(ctx.place) && ctx.projectGiven && ctx.project ? ctx.project.path : null, tile: ctx.tile,
});

const command = (id, label, group, run, extra = {}) => ({ id, label, group, run, ...extra });
const G = COMMAND_GROUPS;

export const COMMAND_LIST = [
  command('palette.open', 'Jump to a project', G[0], () => togglePalette()),
  command('shortcuts.open', 'Keyboard shortcuts', G[0], () => toggleShortcuts()),
  command('search.focus', 'Filter projects', G[0], focusSearch),
  command('deck.open', 'Open the hub', G[1], (ctx) => openKind('hub', null, { ws: ctx.ws || undefined, near: ctx.tile }), {
    icon: 'pulse', holds: 'Every session, plan and run in one place',
  }),
  command('terminal.new', 'New terminal', G[1], (ctx) => openTerminalFor(ctx, false), {
    where: ['new', 'project'], icon: 'terminal', holds: "A shell, or an agent's command line, in a project's folder",
    menuLabel: (ctx) => {
      const startup = startupOf(ctx);
      return `New terminal${inPart(ctx)}${startup ? `  ·  ${startup}` : ''}`;
    },
  }),
  command('terminal.plain', 'New plain shell', G[1], (ctx) => openTerminalFor(ctx, true), {
    where: ['new', 'project'], when: (ctx) => startupOf(ctx) !== '',
    menuLabel: (ctx) => `Plain shell${inPart(ctx)} (no startup command)`,
  }),
  command('chat.new', 'New chat', G[1], (ctx) => openKind('chat', ctx.project, { ws: ctx.ws || undefined, near: ctx.tile }), {
    where: ['new', 'project'], icon: 'chat', holds: 'A conversation with Claude Code, streamed as it answers',
    menuLabel: (ctx) => `New chat${inPart(ctx)}`,
  }),
  command('docs.open', 'Open a document', G[1], (ctx) => docPickerRun('toggle', pickerScope(ctx, ['project'])), {
    where: ['new', 'project'], icon: 'doc', holds: 'A markdown file of the project, edited in place', menuLabel: () => 'Open a file…',
  }),
  command('doc.new', 'New document', G[1], (ctx) => docPickerRun('show', { ...pickerScope(ctx, ['project', 'new']), mode: 'new' }), {
    where: ['new', 'project'], menuLabel: (ctx) => `New document${inPart(ctx)}…`,
  }),
  command('browser.new', 'New browser tile', G[1], (ctx) => openKind('browser', ctx.project, { ws: ctx.ws || undefined, near: ctx.tile }), {
    where: ['new', 'project'], icon: 'globe',
    holds: 'A page, in the grid — the localhost preview beside the terminal serving it, without leaving the window.',
    menuLabel: (ctx) => {
      const home = ctx.project ? browserHome(ctx.project.path) : '';
      return home ? `Preview ${pretty(home)}` : `Browser tile${inPart(ctx)}`;
    },
  }),
  command('plan.open', 'Open the plan composer', G[1],
    (ctx) => openKind('hub', ctx.project, { ws: ctx.ws || undefined, near: ctx.tile, compose: true }), {
    where: ['new'], icon: 'play', holds: 'Several tasks at once, each in a terminal of its own', menuLabel: () => 'New plan…',
  }),
  // From a project's own menu it sets that project's command; elsewhere the workspace's.
  command('startup.open', 'Startup command', G[1], (ctx) => showStartupMenu(ctx.anchor, {
    project: ctx.place !== 'new' && ctx.projectGiven ? ctx.project : null, ws: ctx.ws,
  }), {
    where: ['new', 'project'],
    menuLabel: (ctx) => {
      const startup = startupOf(ctx);
      return `Startup command${startup ? ` (${startup})` : ''}…`;
    },
  }),
  command('account.open', 'Account for new terminals', G[1], guarded((ctx) => showAccountMenu(ctx.anchor, {
    tile: null, project: ctx.project, failure: null,
  })), { where: ['new', 'project'], when: () => accountButtonShown(), menuLabel: () => 'Account…' }),
  command('broadcast.focus', 'Focus the broadcast bar', G[2], focusBroadcast),
  command('targets.all', 'Target every terminal', G[2], () => setAllChecked(true)),
  command('targets.none', 'Clear every target', G[2], () => setAllChecked(false)),
  command('terminals.clear', 'Clear targeted screens', G[2], () => clearTargeted()),
  command('terminals.interrupt', 'Interrupt targeted terminals', G[2], () => interruptTargeted()),
  command('workspace.new', 'New workspace', G[3], () => newWorkspace()),
  command('workspace.next', 'Next workspace', G[3], () => cycleWorkspace(1)),
  command('workspace.prev', 'Previous workspace', G[3], () => cycleWorkspace(-1)),
  command('workspace.root', 'Point this workspace at another folder', G[3], () => browseForRoot()),
  command('workspace.folder', 'Open a folder in a new workspace', G[3], () => newWorkspaceForFolder()),
  command('project.new', 'New project', G[4], () => showNewProject(), { when: (ctx) => Boolean(ctx.ws && ctx.ws.root) }),
  command('projects.rescan', 'Rescan for projects', G[4], () => rescanProjects()),
  command('projects.hidden', 'Show or hide hidden projects', G[4], () => toggleHiddenProjects()),
  command('sidebar.toggle', 'Show or hide the sidebar', G[5], flip('sidebarCollapsed', () => setSidebarCollapsed)),
  command('topbar.toggle', 'Minimize or restore the top bar', G[5], flip('topbarCollapsed', () => setTopbarCollapsed)),
  command('pluginBar.toggle', 'Show or hide the plugins bar', G[5], flip('pluginBarHidden', () => setPluginBarHidden)),
  command('activityChip.toggle', 'Show or hide the activity chip', G[5], flip('activityChipHidden', () => setActivityChipHidden)),
  command('font.increase', 'Bigger terminal text', G[5], () => setFontSize(settings().fontSize + 1)),
  command('font.decrease', 'Smaller terminal text', G[5], () => setFontSize(settings().fontSize - 1)),
  command('font.reset', 'Terminal text back to 13', G[5], () => setFontSize(FONT_DEFAULT)),
  command('customize.open', 'Open Customize', G[6], guarded(() => CorvantaCustomize.toggle())),
  command('marketplace.open', 'Open the Marketplace', G[6], guarded(() => openPluginManager())),
  command('mcp.open', 'Open the MCP servers screen', G[6], guarded(() => toggleMcpManager())),
  command('settings.open', 'Open Settings', G[6], guarded(() => toggleSettings())),
  command('support.open', 'Report a problem', G[6], guarded(() => toggleSupport())),
];

const byId = new Map(COMMAND_LIST.map((entry) => [entry.id, entry]));

// One command per tile an enabled plugin offers; the plugin section knows them and says so here.
let pluginTileCommandsOf = () => [];
export const usePluginTileCommands = (list) => { pluginTileCommandsOf = list; };
export const pluginTileCommands = () => pluginTileCommandsOf();
export const commandById = (id) => byId.get(id) || null;

// Where the ＋ New button would open a terminal: the focused tile's project when it is in the
// workspace on screen, else the workspace's last project.
export const newTermTarget = (ws = activeWs()) => {
  if (!ws) return null;
  const focused = focusedTile();
  const tile = focused && focused.ws === ws && hasSession(focused) ? focused : null;
  return (tile && tile.projectPath) || ws.lastProject || null;
};

export const commandContext = (given = {}) => {
  const ws = given.ws || activeWs();
  let project = given.project;
  if (project === undefined) {
    const path = newTermTarget(ws);
    project = path ? projectFor(path) : null;
  }
  return {
    project: project || null, ws: ws || null, tile: given.tile || null, anchor: given.anchor || null, place: given.place || null,
    projectGiven: given.project !== undefined && given.project !== null,
  };
};

export const commandApplies = (entry, ctx) => !entry.when || entry.when(ctx) === true;
export const commandWaits = (id) => NOT_YET[id] || '';

export const runCommand = (id, given) => {
  if (!isText(id)) return;
  if (id.startsWith('action:')) {
    const action = CorvantaCustomize.actionById(id.slice('action:'.length));
    if (action) runCustomAction(action, given && given.tile ? given.tile : null);
    return;
  }
  // The plugin's tile as it is offered now; one no longer offered does nothing.
  if (id.startsWith('plugin.tile:')) {
    const offered = pluginTileCommands().find((entry) => entry.id === id);
    if (offered) offered.run();
    return;
  }
  const entry = commandById(id);
  if (!entry) return;
  const ctx = commandContext(given || {});
  if (!commandApplies(entry, ctx)) {
    openPalette();
    return;
  }
  if (!entry.run) {
    notAvailable(NOT_YET[id]);
    return;
  }
  entry.run(ctx);
};

export const menuLabelOf = (entry, ctx) => (entry.menuLabel ? entry.menuLabel(ctx) : entry.label);

export const addCommandRows = (menu, place, given = {}) => {
  const ctx = commandContext({ ...given, place });
  for (const entry of [...COMMAND_LIST, ...pluginTileCommands()]) {
    if (!entry.where || !entry.where.includes(place) || !commandApplies(entry, ctx)) continue;
    const waits = commandWaits(entry.id);
    menuItem(menu, menuLabelOf(entry, ctx), () => runCommand(entry.id, { ...given, place, project: ctx.project, ws: ctx.ws }),
      { enabled: !waits, title: waits, note: CorvantaCustomize.accelFor(entry.id) });
  }
};

// A chord as the empty grid shows it: each part a lower-case key.
export const chordText = (chord) => textOf(chord).split('+').map((part) => part.toLowerCase()).join('+');

const footLine = (text, chord) => {
  const line = el('div', 'empty-foot-line');
  line.append(el('span', 'empty-kind-key', chordText(chord)), el('span', null, text));
  return line;
};

export const paintEmpty = () => {
  if (!ui.emptyKinds) return;
  const ctx = commandContext();
  ui.emptyKinds.replaceChildren();
  for (const entry of COMMAND_LIST) {
    if (!entry.holds || !commandApplies(entry, ctx)) continue;
    const waits = commandWaits(entry.id);
    const row = el('button', waits ? 'empty-kind not-yet' : 'empty-kind');
    row.type = 'button';
    const face = el('span', 'empty-kind-icon');
    face.append(svgIcon(entry.icon));
    const chord = CorvantaCustomize.accelFor(entry.id);
    row.append(face, el('span', 'empty-kind-name', entry.label), el('span', 'empty-kind-key', chord ? chordText(chord) : ''),
      el('span', 'empty-kind-how', entry.holds));
    if (waits) {
      row.setAttribute('aria-disabled', 'true');
      row.title = waits;
    }
    row.addEventListener('click', () => runCommand(entry.id));
    ui.emptyKinds.append(row);
  }
  if (!ui.emptyFoot) return;
  ui.emptyFoot.replaceChildren();
  const palette = CorvantaCustomize.accelFor('palette.open');
  const sheet = CorvantaCustomize.accelFor('shortcuts.open');
  if (palette) ui.emptyFoot.append(footLine('Every command and every project, in one box', palette));
  if (sheet) ui.emptyFoot.append(footLine('Every keyboard shortcut', sheet));
  ui.emptyFoot.append(el('div', 'empty-foot-line', 'With terminals open, the bar above fires one command into every targeted terminal at once.'));
};

// The map follows every new keymap while the grid shows it.
export const wireCommands = () => CorvantaCustomize.onChange(() => {
  if (ui.empty && !ui.empty.hidden) paintEmpty();
});
