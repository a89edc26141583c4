// What the dashboard reads from the host: the backend badge once, and the periodic reading of the
// git states of open folders, running only while something on the page needs it. The terminal
// activity (activity.js) and Studio (studio-state.js) have timers of their own.
import { pageApi } from '../shared/page-api.js';
import { refreshTileGit, sidebarGitFolders } from './projects.js';

const GIT_STATUS_MS = 12000;

// Shell paths may come in either separator form (a settings file carried over from Windows).
export const shellFileName = (shell) => String(shell || '').split(/[\\/]/).filter(Boolean).pop() || '';

export const backendBadge = (info) => {
  if (!info || typeof info !== 'object' || typeof info.backend !== 'string') return { text: '● …', title: '' };
  const name = shellFileName(info.shell);
  if (info.backend === 'pty') return { text: `● PTY · ${name}`, title: 'Full interactive terminals in a pseudo-terminal' };
  return { text: `● Piped · ${name}`, title: '' };
};

// The readings that should be running now, in a fixed order, with their periods. `tileFolders`
// are the working folders of the open terminal tiles, whose git status is refreshed by force.
export const timerPlan = ({ tileFolders = [] } = {}) => {
  const plan = [];
  if (tileFolders.length > 0) plan.push(['gitStatus', GIT_STATUS_MS]);
  return plan;
};

// Most host commands are still being built; a reading that fails leaves its part empty.
export const read = (method, ...positional) =>
  new Promise((resolve) => resolve(pageApi()[method](...positional))).catch((error) => {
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

const ticks = {
  gitStatus: single(() => refreshTileGit()),
};

const running = new Map();
// Called whenever open projects change, so idle readings stop.
export const syncTimers = () => {
  const plan = new Map(timerPlan({ tileFolders: sidebarGitFolders() }));
  for (const [name, timer] of running) {
    if (plan.get(name) === timer.period) continue;
    clearInterval(timer.id);
    running.delete(name);
  }
  for (const [name, period] of plan) {
    if (!running.has(name)) running.set(name, { period, id: setInterval(ticks[name], period) });
  }
};
