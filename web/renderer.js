// The dashboard page's script: its start-up, the backend badge and the periodic readings.
// The pure rules are published as CorvantaStartup so that they can be checked without a page.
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

  const openProjectsOf = (settings) =>
    Array.isArray(settings.openProjects) ? settings.openProjects.filter((p) => typeof p === 'string' && p) : [];

  // The readings that should be running now, in a fixed order, with their periods.
  const timerPlan = ({ openProjects = [], studioTiles = 0, hubTiles = 0 } = {}) => {
    const plan = [];
    if (openProjects.length > 0) plan.push(['gitStatus', GIT_STATUS_MS]);
    plan.push(['studioList', STUDIO_LIST_MS]);
    if (studioTiles > 0) plan.push(['rojoStatus', ROJO_STATUS_MS]);
    plan.push(['activity', hubTiles > 0 ? ACTIVITY_OPEN_POLL_MS : ACTIVITY_POLL_MS]);
    return plan;
  };

  // The host's copy may be missing or malformed; the page works on an object either way.
  const normalizedSettings = (settings) => {
    const copy = settings && typeof settings === 'object' && !Array.isArray(settings) ? settings : {};
    if (!Array.isArray(copy.openProjects)) copy.openProjects = [];
    return copy;
  };

  window.CorvantaStartup = Object.freeze({ backendBadge, shellFileName, timerPlan, normalizedSettings, openProjectsOf });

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
    git: null,
    activity: null,
    studioTiles: 0,
    hubTiles: 0,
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

  const ticks = {
    gitStatus: single(async () => {
      const paths = openProjectsOf(state.settings);
      if (paths.length === 0) return;
      const answer = await read('gitStatus', paths);
      if (answer !== undefined) state.git = answer;
    }),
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
      openProjects: openProjectsOf(state.settings),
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
    for (const id of ['sidebar', 'projects', 'grid', 'backendBadge']) ui[id] = document.getElementById(id);

    state.settings = normalizedSettings(await read('getSettings'));
    showBadge(ui.backendBadge, backendBadge(await read('backendInfo')));

    const accounts = await read('accountsList');
    if (Array.isArray(accounts)) state.accounts = accounts;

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
