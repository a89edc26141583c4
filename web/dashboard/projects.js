// The dashboard's one sidebar and what the other parts ask of it: opening a project's terminal,
// rescans, git states, and the notices shown in its status line.
import { el, svgIcon } from '../shared/elements.js';
import { pageApi } from '../shared/page-api.js';
import { allTiles, openTerminal, tileCwd } from './grid.js';
import { syncTimers } from './readings.js';
import { createSidebar, STATUS_SHOW_MS } from './sidebar.js';
import { persist, settings } from './state.js';
import { hasSession } from './tiles.js';
import { ui } from './ui.js';
import { newWorkspaceFor, setWorkspaceRoot, showRootMenu } from './workspaces.js';

let sidebar = null;

// Features whose code is not in the page yet say so where the user asked for them.
// Notices that come while the status line still shows earlier ones (several left-out entries at
// start) are shown together.
let notices = [];
export const notice = (text, kind = 'info') => {
  const now = Date.now();
  notices = notices.filter((entry) => now - entry.at < STATUS_SHOW_MS && entry.text !== text);
  notices.push({ text, at: now });
  sidebar.showStatus(notices.map((entry) => entry.text).join(' '), kind);
};
export const notAvailable = (text) => sidebar.showStatus(text, 'warn');
const notYet = (text) => () => notAvailable(text);
const COMMANDS_NOT_YET = {
  'chat.new': 'Chat tiles are not available yet',
  'docs.open': 'Document tiles are not available yet',
  'doc.new': 'Document tiles are not available yet',
  'browser.new': 'Browser tiles are not available yet',
  'startup.open': 'The startup command menu is not available yet',
  'account.open': 'The account menu is not available yet',
};

// A terminal tile for a project folder, as the sidebar, the top bar and restoring open them.
export const openProjectTerminal = (path, options = {}) => {
  if (typeof path !== 'string' || !path) return Promise.resolve(null);
  return openTerminal(sidebar.projectFor(path), options);
};

const runCommand = (id, context = {}) => {
  if (id === 'terminal.new' || id === 'terminal.plain') {
    const project = context.project;
    if (project) openProjectTerminal(project.path, { plain: id === 'terminal.plain' });
    return;
  }
  notAvailable(COMMANDS_NOT_YET[id] || 'This is not available yet');
};

// What the sidebar needs to know of the open terminal tiles.
const tileSummaries = () => allTiles().filter((tile) => hasSession(tile)).map((tile) => ({
  projectPath: tile.projectPath,
  cwd: tileCwd(tile),
  outsideGit: tile.hasGit !== true,
  waiting: tile.attention === true || (tile.status && tile.status.state === 'needs-you'),
  finishedUnseen: Boolean(tile.status && tile.status.news && (tile.status.state === 'done' || tile.status.state === 'exited')),
}));

export const paintGit = (tile) => {
  const chip = tile.gitEl;
  if (!chip) return;
  const status = tile.hasGit ? sidebar.gitFor(tileCwd(tile)) : null;
  if (!status || status.isRepo !== true) {
    chip.hidden = true;
    return;
  }
  const files = Number(status.files) || 0;
  const ahead = Number(status.ahead) || 0;
  const behind = Number(status.behind) || 0;
  chip.hidden = false;
  chip.textContent = `⎇ ${status.branch || '?'}${files ? `  ●${files}` : ''}${ahead ? `  ↑${ahead}` : ''}${behind ? `  ↓${behind}` : ''}`;
  chip.classList.toggle('dirty', files > 0);
  chip.title = `${tileCwd(tile)}\nbranch ${status.branch || '?'} · ${files ? `${files} files changed` : 'clean'}`;
};

// Made once, by the start-up, before anything else asks the sidebar.
export const startSidebar = () => {
  sidebar = createSidebar({
    api: pageApi(),
    document: globalThis.document,
    window: globalThis,
    settings,
    persist,
    tiles: tileSummaries,
    page: {
      openProjectTerminal,
      runCommand,
      newWorkspaceFor,
      showRootMenu,
      setWorkspaceRoot,
      gitStatusChanged: (path) => { for (const tile of allTiles()) if (tileCwd(tile) === path) paintGit(tile); },
      showNewProject: notYet('The new-project dialog is not available yet'),
      renameProject: notYet('Renaming projects is not available yet'),
      moveProject: notYet('Moving projects is not available yet'),
      deleteProject: notYet('Deleting projects is not available yet'),
    },
  });
  return sidebar;
};

export const mountSidebar = () => sidebar.mount();
export const rescanSidebar = () => sidebar.rescan().catch((error) => console.error('corvanta: the project list failed', error));
export const scannedProjects = () => sidebar.scannedPaths();
export const projectFor = (path) => sidebar.projectFor(path);
export const gitFor = (path) => sidebar.gitFor(path);
export const requestTileGit = () => sidebar.requestVisibleGit();
export const refreshTileGit = () => sidebar.refreshTileGit();
export const requestMissingTileGit = () => sidebar.requestMissingTileGit();
export const sidebarGitFolders = () => sidebar.tileGitFolders();
export const sidebarDiscovery = () => sidebar.discovery();
// Whether the project list on screen is the one of `root`.
export const discoveryShownFor = (root) => sidebar.shownRoot() !== null && sidebar.shownRoot() === root;

// The sidebar's rows follow the tiles; many changes in one task redraw once.
let sidebarQueued = false;
export const sidebarChanged = () => {
  if (sidebarQueued) return;
  sidebarQueued = true;
  Promise.resolve().then(() => {
    sidebarQueued = false;
    sidebar.render();
    syncTimers();
  });
};

// The empty grid lists what a workspace can hold; each row opens one, and its chord does the same.
// Kinds whose tiles are not built yet stay listed, switched off, saying what they wait for.
const EMPTY_KINDS = [
  { icon: 'pulse', label: 'Open the hub', chord: 'Ctrl+Shift+A', holds: 'Every session, plan and run in one place',
    waits: 'Waits for the hub tile, which is not available yet' },
  { icon: 'terminal', label: 'New terminal', chord: 'Ctrl+Shift+N', holds: "A shell, or an agent's command line, in a project's folder",
    run: () => newTerminalHere(false) },
  { icon: 'chat', label: 'New chat', chord: '', holds: 'A conversation with Claude Code, streamed as it answers',
    waits: COMMANDS_NOT_YET['chat.new'] },
  { icon: 'doc', label: 'Open a document', chord: 'Ctrl+Shift+D', holds: "A markdown file of the project, edited in place",
    waits: COMMANDS_NOT_YET['docs.open'] },
  { icon: 'globe', label: 'New browser tile', chord: '', holds: "The project's web page beside its terminals",
    waits: COMMANDS_NOT_YET['browser.new'] },
  { icon: 'play', label: 'Open the plan composer', chord: 'Ctrl+Shift+O', holds: 'Several tasks at once, each in a terminal of its own',
    waits: 'Waits for the plan composer, which is not available yet' },
];

let newTerminalHere = () => null;
// The top bar knows where a new terminal goes; it hands its opener over when it is wired.
export const setNewTerminal = (open) => { newTerminalHere = open; };

// A chord of the map pressed anywhere on the page: true when it was one of them.
export const runKindChord = (chord) => {
  const kind = EMPTY_KINDS.find((entry) => entry.chord && entry.chord === chord);
  if (!kind) return false;
  if (kind.run) kind.run();
  else notAvailable(kind.waits);
  return true;
};

const chordText = (chord) => chord.split('+').map((part) => part.toLowerCase()).join('+');

export const paintEmpty = () => {
  if (!ui.emptyKinds) return;
  ui.emptyKinds.replaceChildren();
  for (const kind of EMPTY_KINDS) {
    const row = el('button', kind.run ? 'empty-kind' : 'empty-kind not-yet');
    row.type = 'button';
    const face = el('span', 'empty-kind-icon');
    face.append(svgIcon(kind.icon));
    row.append(face, el('span', 'empty-kind-name', kind.label), el('span', 'empty-kind-key', kind.chord ? chordText(kind.chord) : ''),
      el('span', 'empty-kind-how', kind.holds));
    if (kind.run) {
      row.addEventListener('click', () => kind.run());
    } else {
      row.setAttribute('aria-disabled', 'true');
      row.title = kind.waits;
      row.addEventListener('click', () => notAvailable(kind.waits));
    }
    ui.emptyKinds.append(row);
  }
  if (ui.emptyFoot) ui.emptyFoot.textContent = 'With terminals open, the bar above fires one command into every targeted terminal at once.';
};
