// What a tile's session is doing, in one word and one sentence: the agent's own report while it can
// be believed, else what the terminal shows (exited, armed, a bell, quiet for a while).
import { isNumber, isObject } from './helpers.js';

export const IDLE_DEFAULT_MS = 20000;
export const CLAUDE_STALE_MS = IDLE_DEFAULT_MS * 3;
export const CLAUDE_RESUME_MS = 2000;
// The working dot beats only this long after the latest output: a quiet tile is still working
// until the idle limit, but drawing its beat would repaint the page for nothing.
export const LIVE_MS = 3000;

const REPORTED_STATES = new Set(['working', 'awaiting', 'done', 'idle']);

// The agent's own report, as far as it can still be believed: a "working" that has gone silent
// for a minute is not, and output well after an "awaiting" means the prompt was answered.
export const claudeState = (session, quietMs, lastData) => {
  const report = isObject(session) && isObject(session.claude) ? session.claude : null;
  if (!report || !REPORTED_STATES.has(report.state)) return null;
  if (report.state === 'working' && isNumber(quietMs) && quietMs >= CLAUDE_STALE_MS) return null;
  const at = isNumber(report.at) ? report.at : 0;
  if (report.state === 'awaiting' && isNumber(lastData) && lastData > at + CLAUDE_RESUME_MS) {
    return { state: 'working', detail: null, note: null, since: lastData, at: report.at };
  }
  return report;
};

export const tileStatus = (tile, session, now, options = {}) => {
  const t = isObject(tile) ? tile : {};
  const opts = isObject(options) ? options : {};
  const clock = isNumber(now) ? now : Date.now();
  const idleLimit = Math.max(1, isNumber(opts.idleMs) && opts.idleMs > 0 ? opts.idleMs : IDLE_DEFAULT_MS);
  const lastData = isObject(session) && isNumber(session.lastData) ? session.lastData : 0;
  const quietMs = lastData !== 0 ? Math.max(0, clock - lastData) : null;
  const report = claudeState(session, quietMs, lastData);

  let state;
  let basis;
  let detail = null;
  let note = null;
  if (t.exited) {
    state = 'exited';
    basis = 'observed';
  } else if (t.armed) {
    state = 'needs-you';
    basis = 'observed';
    detail = 'armed';
  } else if (report) {
    basis = 'reported';
    note = typeof report.note === 'string' && report.note !== '' ? report.note : null;
    if (report.state === 'awaiting') {
      state = 'needs-you';
      detail = typeof report.detail === 'string' && report.detail !== '' ? report.detail : 'permission';
    } else if (report.state === 'done') {
      state = 'done';
    } else {
      state = 'working';
      if (report.state === 'idle') detail = 'idle';
    }
  } else if (t.attention) {
    state = 'needs-you';
    basis = 'observed';
    detail = 'bell';
  } else if (quietMs !== null && quietMs >= idleLimit) {
    state = 'done';
    basis = 'inferred';
  } else {
    state = 'working';
    basis = 'inferred';
  }

  // The report counts for the times and the account even where a rule above it chose the state.
  const sinceMs = report && isNumber(report.since) ? Math.max(0, clock - report.since) : quietMs;
  const live = state === 'working' && detail !== 'idle' && quietMs !== null && quietMs < LIVE_MS;
  const lastSeen = isNumber(t.lastSeen) ? t.lastSeen : 0;
  const news = !opts.watched && (lastData > lastSeen
    || (isNumber(t.exitedAt) && t.exitedAt > lastSeen)
    || (report !== null && isNumber(report.at) && report.at > lastSeen));
  return {
    state,
    basis,
    detail,
    note,
    quietMs,
    sinceMs,
    live,
    liveMs: live ? LIVE_MS - quietMs : 0,
    claude: report !== null,
    news,
    listed: news && state !== 'working' && report !== null,
  };
};

export const formatQuiet = (ms) => {
  if (!isNumber(ms)) return '';
  const s = Math.max(0, Math.round(ms / 1000));
  if (s < 60) return `${s}s`;
  const m = Math.round(s / 60);
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  return m % 60 === 0 ? `${h}h` : `${h}h ${m % 60}m`;
};

export const statusNote = (status) => {
  if (!isObject(status)) return '';
  switch (status.state) {
    case 'exited':
      return 'finished — the shell has exited';
    case 'needs-you':
      if (status.detail === 'armed') return 'armed — waiting for you to press Enter';
      if (status.detail === 'permission') return 'waiting on you — Claude is asking permission';
      if (status.detail === 'idle') return 'waiting on you — Claude has been idle';
      if (typeof status.detail === 'string' && status.detail !== '' && status.detail !== 'bell') {
        return `stopped — ${status.detail.replace(/_/g, ' ')}`;
      }
      return 'waiting on you';
    case 'done':
      return status.claude
        ? `done — finished ${formatQuiet(status.sinceMs)} ago`
        : `done — quiet for ${formatQuiet(status.quietMs)}`;
    case 'working':
      return status.detail === 'idle' ? 'ready — nothing asked yet' : 'still running';
    default:
      return '';
  }
};
