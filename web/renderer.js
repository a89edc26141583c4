// The dashboard page's script: its start-up, the settings copy, the backend badge, the sidebar's
// wiring and the periodic readings. The pure rules are published as CorvantaStartup so that they
// can be checked without a page.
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

  const PATH_LISTS = ['pinned', 'hidden', 'openProjects', 'collapsedGroups', 'recents', 'history'];

  // The host's copy may be missing or malformed; the page works on an object either way. Only the
  // page's copy changes: a key reaches the file when a later patch carries it.
  const normalizeSettings = (settings) => {
    const copy = settings && typeof settings === 'object' && !Array.isArray(settings) ? settings : {};
    for (const key of PATH_LISTS) if (!Array.isArray(copy[key])) copy[key] = [];
    if (typeof copy.newProjectOpens !== 'boolean') copy.newProjectOpens = true;
    return copy;
  };

  window.CorvantaStartup = Object.freeze({ backendBadge, shellFileName, timerPlan, normalizeSettings });

  const api = window.corvanta;
  if (!api) return;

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
    // Terminal tiles of every workspace ({projectPath, cwd, outsideGit, waiting, finishedUnseen});
    // the tile grid fills it.
    tiles: [],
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

  const refreshActivity = single(async () => {
    const reading = await read('termActivity');
    if (reading !== undefined) state.activity = reading;
  });

  // Features whose code is not in the page yet say so where the user asked for them.
  const notYet = (text) => () => { sidebar.showStatus(text, 'warn'); };
  const COMMANDS_NOT_YET = {
    'chat.new': 'Chat tiles are not available yet',
    'docs.open': 'Document tiles are not available yet',
    'doc.new': 'Document tiles are not available yet',
    'browser.new': 'Browser tiles are not available yet',
    'startup.open': 'The startup command menu is not available yet',
    'account.open': 'The account menu is not available yet',
  };

  // Page functions the sidebar hands its clicks and menu rows to.
  const openProjectTerminal = notYet('Terminal tiles come with the tile grid');
  const runCommand = (id, context = {}) => {
    if (id === 'terminal.new' || id === 'terminal.plain') {
      const project = context.project;
      if (project) openProjectTerminal(project.path, { plain: id === 'terminal.plain' });
      return;
    }
    sidebar.showStatus(COMMANDS_NOT_YET[id] || 'This is not available yet', 'warn');
  };

  const sidebar = window.CorvantaSidebar.createSidebar({
    api,
    document,
    window,
    settings: () => state.settings,
    persist,
    tiles: () => state.tiles,
    page: {
      openProjectTerminal,
      runCommand,
      newWorkspaceFor: notYet('Workspaces are not available yet'),
      showNewProject: notYet('The new-project dialog is not available yet'),
      renameProject: notYet('Renaming projects is not available yet'),
      moveProject: notYet('Moving projects is not available yet'),
      deleteProject: notYet('Deleting projects is not available yet'),
    },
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

  // The page's elements, found once at start-up.
  const ui = {};

  const init = async () => {
    for (const id of ['sidebar', 'grid', 'backendBadge']) ui[id] = document.getElementById(id);

    state.settings = normalizeSettings(await read('getSettings'));
    showBadge(ui.backendBadge, backendBadge(await read('backendInfo')));
    sidebar.mount();

    const accounts = await read('accountsList');
    if (Array.isArray(accounts)) state.accounts = accounts;

    // Where the workspaces will be restored: the list of the root in front.
    const scanned = sidebar.rescan();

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
    pending.push(scanned.catch((error) => console.error('corvanta: the project list failed', error)));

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

  init().catch((error) => console.error('corvanta: the dashboard did not start', error));
})();
