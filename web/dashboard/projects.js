// The dashboard's one sidebar and what the other parts ask of it: opening a project's terminal,
// rescans, git states, and the notices shown in its status line.
import { pageApi } from '../shared/page-api.js';
import { hasFinishedMark } from './activity.js';
import { allTiles, openTerminal, tileCwd } from './grid.js';
import { syncTimers } from './readings.js';
import { accountButtonShown } from './accounts.js';
import { browserHome, commandWaits, runCommand } from './commands.js';
import { CorvantaCustomize } from './customize.js';
import { createSidebar, STATUS_SHOW_MS } from './sidebar.js';
import { persist, settings } from './state.js';
import { hasSession } from './tiles.js';
import { newWorkspaceFor, setWorkspaceRoot, showRootMenu } from './workspaces.js';
import { deleteProject, moveProject, renameProject } from './project-folders.js';
import { showNewProject } from './project-dialogs.js';
import { paintTileGit, tileGitStatus, updateTileGit } from './git-chip.js';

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

// A terminal tile for a project folder, as the sidebar, the top bar and restoring open them.
export const openProjectTerminal = (path, options = {}) => {
  if (typeof path !== 'string' || !path) return Promise.resolve(null);
  return openTerminal(sidebar.projectFor(path), options);
};


// What the sidebar needs to know of the open terminal tiles.
const tileSummaries = () => allTiles().filter((tile) => hasSession(tile)).map((tile) => ({
  projectPath: tile.projectPath,
  cwd: tileCwd(tile),
  outsideGit: tile.hasGit !== true,
  waiting: tile.attention === true,
  finishedUnseen: hasFinishedMark(tile),
}));

export const paintGit = (tile) => paintTileGit(tile, tileGitStatus(tile));

// Made once, by the start-up, before anything else asks the sidebar.
export const startSidebar = () => {
  sidebar = createSidebar({
    api: pageApi(),
    document: globalThis.document,
    window: globalThis,
    settings,
    persist,
    tiles: tileSummaries,
    chordFor: (id) => CorvantaCustomize.accelFor(id),
    accountButtonShown,
    commandWaits,
    browserHome,
    page: {
      openProjectTerminal,
      runCommand,
      newWorkspaceFor,
      showRootMenu,
      setWorkspaceRoot,
      gitStatusChanged: (path) => updateTileGit(path),
      showNewProject: (parent, label) => showNewProject(parent, label),
      renameProject: (project) => renameProject(project),
      moveProject: (project, parent, name) => moveProject(project, parent, name),
      deleteProject: (project) => deleteProject(project),
    },
  });
  return sidebar;
};

export const mountSidebar = () => sidebar.mount();
export const rescanProjects = () => sidebar.rescan(true).catch((error) => console.error('corvanta: the project list failed', error));
export const toggleHiddenProjects = () => {
  persist({ showHidden: settings().showHidden !== true });
  sidebar.render();
  sidebar.requestVisibleGit();
};
export const rescanSidebar = () => sidebar.rescan().catch((error) => console.error('corvanta: the project list failed', error));
export const scannedProjects = () => sidebar.scannedPaths();
export const projectFor = (path) => sidebar.projectFor(path);
export const gitFor = (path) => sidebar.gitFor(path);
export const forgetSidebarPaths = (path) => sidebar.forgetPaths(path);
export const requestTileGit = () => sidebar.requestVisibleGit();
export const refreshTileGit = () => sidebar.refreshTileGit();
export const requestMissingTileGit = () => sidebar.requestMissingTileGit();
export const sidebarGitFolders = () => sidebar.tileGitFolders();
export const sidebarDiscovery = () => sidebar.discovery();
export const projectMenuRows = (path, ws) => sidebar.projectMenuRows(path, ws);
export const runProjectMenuRow = (row) => sidebar.runMenuRow(row);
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

// The empty grid's map is drawn from the command list.
export { paintEmpty } from './commands.js';
