// Work that comes in many small steps (the tiles of a restored workspace) run without holding
// the page: steps share a frame only while they fit in its budget, so the first tiles draw while
// the rest are still being made and no frame waits on more than one expensive step.
export const PACE_BUDGET_MS = 8;

// Takes items from `next()` until it answers undefined or `stop()` says so, and hands each to
// `step`, which may answer a promise: awaited only when `wait(item)` says so, otherwise kept and
// awaited at the end, so a slow answer (a shell starting) never holds the steps behind it.
// env: {frame() → promise of the next frame, now() → ms}. Answers whether every item was taken.
export const paceSteps = async (next, step, env, { stop = () => false, budgetMs = PACE_BUDGET_MS, wait = () => false } = {}) => {
  const pending = [];
  let since = env.now();
  let completed = true;
  for (;;) {
    if (stop()) {
      completed = false;
      break;
    }
    const item = next();
    if (item === undefined) break;
    const answer = step(item);
    if (answer && typeof answer.then === 'function') {
      if (wait(item)) await answer;
      else pending.push(answer);
    }
    if (env.now() - since >= budgetMs) {
      await env.frame();
      since = env.now();
    }
  }
  await Promise.all(pending);
  return completed;
};
