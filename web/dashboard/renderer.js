// The dashboard page's script: its start-up, the settings copy, the backend badge, the wiring of
// the sidebar, the grid, the workspaces and the top bar, and the periodic readings. The pure rules
// are published as CorvantaStartup so that they can be checked without a page.
(() => {
  'use strict';

  const GIT_STATUS_MS = 12000;
  const STUDIO_LIST_MS = 5000;
  const ROJO_STATUS_MS = 8000;
  const ACTIVITY_POLL_MS = 5000;
  const ACTIVITY_OPEN_POLL_MS = 1000;

  // Shell paths may come in either separator form (a settings file carried over from Windows).
  const shellFileName = (shell) => String(shell || '').split(/[\\/]/).filter(Boolean).pop() || '';

  const backendBadge = (info) => {
    if (!info || typeof info !== 'object' || typeof info.backend !== 'string') return { text: '● …', title: '' };
    const name = shellFileName(info.shell);
    if (info.backend === 'pty') return { text: `● PTY · ${name}`, title: 'Full interactive terminals in a pseudo-terminal' };
    return { text: `● Piped · ${name}`, title: '' };
  };

  // The readings that should be running now, in a fixed order, with their periods. `tileFolders`
  // are the working folders of the open terminal tiles, whose git status is refreshed by force.
  const timerPlan = ({ tileFolders = [], studioTiles = 0, hubTiles = 0 } = {}) => {
    const plan = [];
    if (tileFolders.length > 0) plan.push(['gitStatus', GIT_STATUS_MS]);
    plan.push(['studioList', STUDIO_LIST_MS]);
    if (studioTiles > 0) plan.push(['rojoStatus', ROJO_STATUS_MS]);
    plan.push(['activity', hubTiles > 0 ? ACTIVITY_OPEN_POLL_MS : ACTIVITY_POLL_MS]);
    return plan;
  };

  const { normalizeSettings } = window.CorvantaPageSettings;

  window.CorvantaStartup = Object.freeze({ backendBadge, shellFileName, timerPlan, normalizeSettings });

  const api = window.corvanta;
  if (!api) return;

  // Agents' tool calls; subscribed first so that none arriving during start-up is missed. The
  // verbs are filled in below and wait for the start-up to finish before they act.
  const bridgeVerbs = {};
  const bridge = window.CorvantaBridge ? window.CorvantaBridge.createBridgeIntake({ api, verbs: bridgeVerbs }) : null;
  if (bridge) bridge.wireBridge();

  const state = {
    settings: {},
    accounts: [],
    status: {},
    studios: [],
    studioSessions: [],
    studioPlaces: [],
    studioOutput: null,
    rojo: null,
    activity: null,
    studioTiles: 0,
    hubTiles: 0,
    // The workspaces in tab order, the one in front and its tiles, the focused tile, the tiles by
    // session id, and the drag in progress.
    workspaces: [],
    activeWs: null,
    terms: new Map(),
    focused: null,
    sessions: new Map(),
    drag: null,
  };

  // The page's only way of saving a preference: the copy changes at once, the host is not awaited.
  const persist = (patch) => {
    if (!patch || typeof patch !== 'object' || Array.isArray(patch)) return;
    Object.assign(state.settings, patch);
    api.setSettings(patch).catch((error) => console.error('corvanta: settings_set failed', error));
  };

  // Most host commands are still being built; a start-up reading that fails leaves its part empty.
  const read = (method, ...positional) =>
    new Promise((resolve) => resolve(api[method](...positional))).catch((error) => {
      console.debug(`corvanta: ${method} not read`, error);
      return undefined;
    });

  // A reading whose last call is still out is skipped rather than stacked.
  const single = (run) => {
    let pending = null;
    return () => {
      if (!pending) pending = Promise.resolve(run()).finally(() => { pending = null; });
      return pending;
    };
  };

  const failureText = (error) => {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  };

  // The page's elements, found once at start-up.
  const UI_IDS = ['app', 'sidebar', 'backendBadge', 'wsTabs', 'topbar', 'broadcast', 'targetMini', 'sendBtn',
    'topbarToggle', 'newTermBtn', 'newTermCmd', 'newTermCaret', 'accountBtn', 'targetInfo', 'selAll', 'selNone',
    'groupChips', 'bellBtn', 'activityChip', 'sigint', 'clearAll', 'rowHeight', 'pluginBarRow', 'pluginBar',
    'customizeBtn', 'pluginManagerBtn', 'gridHost', 'empty', 'emptyKinds', 'emptyFoot', 'minBar', 'minTrays',
    'sidebarToggle', 'railExpand', 'railJump', 'rootBtn', 'jumpBtn', 'search', 'settingsBtn', 'versionLabel'];
  const ui = {};

  // The page's functions, called by name across the page scripts; each script adds its own.
  let markReady = () => {};
  const page = { api, state, ui, persist, failureText, placeBrowsers: () => {} };
  page.ready = new Promise((resolve) => { markReady = resolve; });

  // Features whose code is not in the page yet say so where the user asked for them.
  // Notices that come close together (several left-out entries at start) are shown together.
  const NOTICE_KEEP_MS = 8000;
  let notices = [];
  page.notice = (text, kind = 'info') => {
    const now = Date.now();
    notices = notices.filter((entry) => now - entry.at < NOTICE_KEEP_MS && entry.text !== text);
    notices.push({ text, at: now });
    sidebar.showStatus(notices.map((entry) => entry.text).join(' '), kind);
  };
  page.notAvailable = (text) => sidebar.showStatus(text, 'warn');
  const notYet = (text) => () => page.notAvailable(text);
  const COMMANDS_NOT_YET = {
    'chat.new': 'Chat tiles are not available yet',
    'docs.open': 'Document tiles are not available yet',
    'doc.new': 'Document tiles are not available yet',
    'browser.new': 'Browser tiles are not available yet',
    'startup.open': 'The startup command menu is not available yet',
    'account.open': 'The account menu is not available yet',
  };

  // A terminal tile for a project folder, as the sidebar, the top bar and restoring open them.
  page.openProjectTerminal = (path, options = {}) => {
    if (typeof path !== 'string' || !path) return Promise.resolve(null);
    return page.openTerminal(sidebar.projectFor(path), options);
  };

  const runCommand = (id, context = {}) => {
    if (id === 'terminal.new' || id === 'terminal.plain') {
      const project = context.project;
      if (project) page.openProjectTerminal(project.path, { plain: id === 'terminal.plain' });
      return;
    }
    page.notAvailable(COMMANDS_NOT_YET[id] || 'This is not available yet');
  };

  // What the sidebar needs to know of the open terminal tiles.
  const tileSummaries = () => page.allTiles().filter((tile) => page.hasSession(tile)).map((tile) => ({
    projectPath: tile.projectPath,
    cwd: page.tileCwd(tile),
    outsideGit: tile.hasGit !== true,
    waiting: tile.attention === true || (tile.status && tile.status.state === 'needs-you'),
    finishedUnseen: Boolean(tile.status && tile.status.news && (tile.status.state === 'done' || tile.status.state === 'exited')),
  }));

  const sidebar = window.CorvantaSidebar.createSidebar({
    api,
    document,
    window,
    settings: () => state.settings,
    persist,
    tiles: tileSummaries,
    page: {
      openProjectTerminal: (path, options) => page.openProjectTerminal(path, options),
      runCommand,
      newWorkspaceFor: (path, name) => page.newWorkspaceFor(path, name),
      showRootMenu: (anchor) => page.showRootMenu(anchor),
      setWorkspaceRoot: (path) => page.setWorkspaceRoot(path),
      gitStatusChanged: (path) => { for (const tile of page.allTiles()) if (page.tileCwd(tile) === path) page.paintGit(tile); },
      showNewProject: notYet('The new-project dialog is not available yet'),
      renameProject: notYet('Renaming projects is not available yet'),
      moveProject: notYet('Moving projects is not available yet'),
      deleteProject: notYet('Deleting projects is not available yet'),
    },
  });

  page.sidebar = sidebar;
  page.rescanSidebar = () => sidebar.rescan().catch((error) => console.error('corvanta: the project list failed', error));
  page.scannedProjects = () => [...sidebar.state.index.keys()];
  page.gitFor = (path) => sidebar.gitFor(path);
  page.requestTileGit = () => sidebar.requestVisibleGit();

  // The sidebar's rows follow the tiles; many changes in one task redraw once.
  let sidebarQueued = false;
  page.sidebarChanged = () => {
    if (sidebarQueued) return;
    sidebarQueued = true;
    Promise.resolve().then(() => {
      sidebarQueued = false;
      sidebar.render();
      syncTimers();
    });
  };

  page.paintGit = (tile) => {
    const chip = tile.gitEl;
    if (!chip) return;
    const status = tile.hasGit ? sidebar.gitFor(page.tileCwd(tile)) : null;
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
    chip.title = `${page.tileCwd(tile)}\nbranch ${status.branch || '?'} · ${files ? `${files} files changed` : 'clean'}`;
  };

  // The empty grid lists what can be opened in it.
  page.paintEmpty = () => {
    if (!ui.emptyKinds) return;
    const S = window.CorvantaShared;
    ui.emptyKinds.replaceChildren();
    const row = (icon, name, how, ready) => {
      const entry = S.el('div', ready ? 'empty-kind' : 'empty-kind later');
      const face = S.el('span', 'empty-kind-icon');
      face.append(S.svgIcon(icon));
      entry.append(face, S.el('span', 'empty-kind-name', name), S.el('span', 'empty-kind-how', how));
      ui.emptyKinds.append(entry);
    };
    row('terminal', 'Terminal', 'click a project in the sidebar · shift-click for a plain shell', true);
    row('chat', 'Chat', 'not available yet', false);
    row('doc', 'Document', 'not available yet', false);
    row('globe', 'Browser', 'not available yet', false);
    if (ui.emptyFoot) ui.emptyFoot.textContent = 'Ctrl+Tab switches workspaces · Ctrl+Shift+L focuses the broadcast bar';
  };

  window.CorvantaTiles.install(page);
  window.CorvantaGrid.install(page);
  window.CorvantaWorkspaces.install(page);
  window.CorvantaBroadcast.install(page);
  window.CorvantaActivity.install(page);
  window.CorvantaTopbar.install(page);
  window.CorvantaStreams.install(page);
  window.CorvantaOverlays.install(page);
  if (window.CorvantaWorktrees) window.CorvantaWorktrees.install(page);
  if (window.CorvantaBridgeVerbs) window.CorvantaBridgeVerbs.install(page, bridgeVerbs);

  const refreshActivity = single(async () => {
    const reading = await read('termActivity');
    if (reading !== undefined) state.activity = reading;
    page.repaintStatuses();
  });

  const ticks = {
    gitStatus: single(() => sidebar.refreshTileGit()),
    studioList: single(async () => {
      const answer = await read('studioList');
      if (answer !== undefined) state.studios = answer;
    }),
    rojoStatus: single(async () => {
      const answer = await read('rojoStatus');
      if (answer !== undefined) state.rojo = answer;
    }),
    activity: refreshActivity,
  };

  const running = new Map();
  // Called whenever open projects, Studio tiles or hub tiles change, so idle readings stop.
  const syncTimers = () => {
    const plan = new Map(timerPlan({
      tileFolders: sidebar.tileGitFolders(),
      studioTiles: state.studioTiles,
      hubTiles: state.hubTiles,
    }));
    for (const [name, timer] of running) {
      if (plan.get(name) === timer.period) continue;
      clearInterval(timer.id);
      running.delete(name);
    }
    for (const [name, period] of plan) {
      if (!running.has(name)) running.set(name, { period, id: setInterval(ticks[name], period) });
    }
  };

  const showBadge = (element, badge) => {
    if (!element) return;
    element.textContent = badge.text;
    element.title = badge.title;
  };

  const init = async () => {
    for (const id of UI_IDS) ui[id] = document.getElementById(id);

    const notes = [];
    state.settings = normalizeSettings(await read('getSettings'), notes);
    showBadge(ui.backendBadge, backendBadge(await read('backendInfo')));
    page.applyWindowFlags();

    page.wireStreams();
    if (ui.wsTabs) page.wireTabStripDnd(ui.wsTabs);
    page.wireTopbar();
    sidebar.mount();
    page.wireKeys();
    page.wireOverlays();
    if (typeof ResizeObserver === 'function' && ui.gridHost) {
      new ResizeObserver(() => {
        page.syncTallHeight();
        page.scheduleLayoutSync();
      }).observe(ui.gridHost);
    }
    if (notes.length) page.notice(notes.join(' '), 'warn');

    const accounts = await read('accountsList');
    if (accounts && Array.isArray(accounts.clis)) state.accounts = accounts.clis;

    // The workspace in front is scanned and its saved tiles come back.
    const restored = page.initWorkspaces();

    const statuses = [
      ['displays', 'displaysList'],
      ['mcp', 'mcpStatus'],
      ['hooks', 'hooksStatus'],
      ['codex', 'codexStatus'],
      ['discord', 'discordStatus'],
      ['update', 'updateStatus'],
      ['releaseNotes', 'releaseNotes'],
      ['studioPlugin', 'studioPluginStatus'],
      ['plugins', 'pluginList'],
    ];
    const pending = statuses.map(([key, method]) => read(method).then((value) => {
      if (value !== undefined) state.status[key] = value;
    }));
    pending.push(restored.catch((error) => console.error('corvanta: the workspaces were not restored', error)));

    api.onStudioSessions((sessions) => { state.studioSessions = Array.isArray(sessions) ? sessions : []; });
    api.onStudioPlaces((places) => { state.studioPlaces = Array.isArray(places) ? places : []; });
    api.onStudioOutput((output) => { state.studioOutput = output; });

    pending.push(refreshActivity());
    syncTimers();
    window.addEventListener('focus', () => { refreshActivity(); });
    document.addEventListener('visibilitychange', () => {
      if (!document.hidden) refreshActivity();
    });

    await Promise.all(pending);
    document.documentElement.dataset.ready = 'true';
  };

  // A start-up that failed half-way still lets the bridge verbs answer from what is there.
  init().catch((error) => console.error('corvanta: the dashboard did not start', error)).finally(() => markReady());
})();
