// The dashboard page's entry module: its start-up, wiring the sidebar, the grid, the workspaces,
// the top bar and the bridge in order, and the readings that follow.
import { installPageApi } from '../shared/page-api.js';
import { startTheme } from '../shared/theme.js';
import { paintAccountButton } from './accounts.js';
import { runCustomAction, wireCustomActions } from './actions.js';
import { startActivity } from './activity.js';
import { wireCommands } from './commands.js';
import { CorvantaCustomize } from './customize.js';
import { scheduleLayoutSync, syncTallHeight } from './grid.js';
import { applyLaunchPreset, frontHadSavedTiles, layoutHost } from './layout-host.js';
import { wireOverlays } from './overlays.js';
import { mountSidebar, notice, projectFor, startSidebar } from './projects.js';
import { backendBadge, read, syncTimers } from './readings.js';
import { wirePopouts } from './popouts.js';
import { loadSettings, setReading, setStatus } from './state.js';
import { wireStreams } from './streams.js';
import { startStudioState } from './studio-state.js';
import { onStudioOutput, refreshStudioFaces } from './studio-face.js';
import { wirePlugins } from './plugin-slots.js';
import { wirePluginManager } from './plugin-manager.js';
import { refreshPlugin, wirePluginButton } from './studio-plugin-button.js';
import { applyWindowFlags, wireKeys, wireTopbar } from './topbar.js';
import { refreshHooks, wireHooksButton } from './hooks-menu.js';
import { refreshCodex, refreshMcp } from './mcp-button.js';
import { refreshDiscord } from './discord-card.js';
import { wireSupport } from './support-form.js';
import { startUpdates } from './update-button.js';
import { wireWhatsNew } from './whats-new.js';
import { findElements, ui } from './ui.js';
import { initWorkspaces } from './workspaces.js';
import { createBridgeIntake } from '../bridge/requests.js';
import { readyVerbs } from '../bridge/verbs.js';
import './branch-menu.js';
import { wireBrowsers } from './browser-tiles.js';
import './chat-tiles.js';
import './doc-picker.js';
import './doc-tiles.js';
import { wireWindowFileDrop } from './drops.js';
import './grid-menu.js';
import './media-tiles.js';
import './hub-tiles.js';
import './minimize.js';
import { refreshDisplays } from './displays.js';
import './tile-menu.js';
import './studio-chip.js';
import './studio-menu.js';
import './rojo-chip.js';

const showBadge = (element, badge) => {
  if (!element) return;
  element.textContent = badge.text;
  element.title = badge.title;
};

const init = async () => {
  findElements();

  const notes = [];
  loadSettings(await read('getSettings'), notes);
  const backend = await read('backendInfo');
  showBadge(ui.backendBadge, backendBadge(backend));
  // The host's word that it leaves the settings file alone this run, and why.
  if (backend && typeof backend.settingsNotice === 'string') notes.push(backend.settingsNotice);
  applyWindowFlags();

  wireStreams();
  wireBrowsers();
  wirePopouts();
  wireTopbar();
  wirePluginManager();
  mountSidebar();
  wireKeys();
  wireOverlays();
  wireWhatsNew();
  wireSupport();
  wireWindowFileDrop();
  if (typeof ResizeObserver === 'function' && ui.gridHost) {
    new ResizeObserver(() => {
      syncTallHeight();
      scheduleLayoutSync();
    }).observe(ui.gridHost);
  }
  if (notes.length) notice(notes.join(' '), 'warn');

  const accounts = await read('accountsList');
  if (accounts && Array.isArray(accounts.clis)) setReading('accounts', accounts.clis);
  paintAccountButton();

  // The keymap is held before the first key can come, and the action buttons follow every change.
  wireCommands();
  wireCustomActions();
  await CorvantaCustomize.start({ layout: layoutHost, run: runCustomAction, projectName: (path) => projectFor(path).name });

  // The workspace in front is scanned and its saved tiles come back; a launch preset only fills
  // a workspace that came back empty.
  const hadSavedTiles = frontHadSavedTiles();
  const restored = initWorkspaces().then(() => applyLaunchPreset({ hadSavedTiles }));
  wireHooksButton();
  wirePluginButton();
  // Not waited for: the button paints when its reading is in.
  restored.catch(() => {}).then(() => { refreshPlugin(); });

  const statuses = [
    // Their readers keep a rejected read as {error}, and the MCP one repaints the footer button.
    ['mcp', refreshMcp],
    ['codex', refreshCodex],
    // Its own reader keeps a rejected read as {error}; it reaches neither Discord nor the network.
    ['discord', refreshDiscord],
    ['studioPlugin', 'studioPluginStatus'],
  ];
  const pending = [refreshDisplays(), ...statuses.map(([key, method]) => (typeof method === 'function' ? method() : read(method).then((value) => {
    if (value !== undefined) setStatus(key, value);
  })))];
  pending.push(restored.catch((error) => console.error('corvanta: the workspaces were not restored', error))
    .then(() => refreshHooks()));
  // Once the workspaces are back, so that the count of open terminals is real.
  pending.push(restored.catch(() => {}).then(() => startUpdates()));

  const api = globalThis.corvanta;
  // The plugins' widgets and tiles: their list, and the host's plugin events from here on.
  pending.push(wirePlugins());
  pending.push(startStudioState());
  api.onStudioOutput(onStudioOutput);
  pending.push(refreshStudioFaces());

  pending.push(startActivity());
  syncTimers();

  await Promise.all(pending);
  document.documentElement.dataset.ready = 'true';
};

const start = () => {
  const api = installPageApi();
  startTheme();

  // Agents' tool calls; subscribed first so that none arriving during start-up is missed. The
  // verbs wait for the start-up to finish before they act.
  let markReady = () => {};
  const ready = new Promise((resolve) => { markReady = resolve; });
  const verbs = {};
  createBridgeIntake({ api, verbs }).wireBridge();
  startSidebar();
  Object.assign(verbs, readyVerbs(ready));

  // A start-up that failed half-way still lets the bridge verbs answer from what is there.
  init().catch((error) => console.error('corvanta: the dashboard did not start', error)).finally(() => markReady());
};

start();
