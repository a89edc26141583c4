// What the dashboard reads from the host: the backend badge once, and the periodic readings (git
// states of open folders, Studio windows, Rojo), each running only while something on the page
// needs it. The terminal activity has a timer of its own (activity.js).
import { pageApi } from '../shared/page-api.js';
import { refreshTileGit, sidebarGitFolders } from './projects.js';
import { reading, setReading } from './state.js';

const GIT_STATUS_MS = 12000;
const STUDIO_LIST_MS = 5000;
const ROJO_STATUS_MS = 8000;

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
export const timerPlan = ({ tileFolders = [], studioTiles = 0 } = {}) => {
  const plan = [];
  if (tileFolders.length > 0) plan.push(['gitStatus', GIT_STATUS_MS]);
  plan.push(['studioList', STUDIO_LIST_MS]);
  if (studioTiles > 0) plan.push(['rojoStatus', ROJO_STATUS_MS]);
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
  studioList: single(async () => {
    const answer = await read('studioList');
    if (answer !== undefined) setReading('studios', answer);
  }),
  rojoStatus: single(async () => {
    const answer = await read('rojoStatus');
    if (answer !== undefined) setReading('rojo', answer);
  }),
};

const running = new Map();
// Called whenever open projects or Studio tiles change, so idle readings stop.
export const syncTimers = () => {
  const plan = new Map(timerPlan({
    tileFolders: sidebarGitFolders(),
    studioTiles: reading('studioTiles'),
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
