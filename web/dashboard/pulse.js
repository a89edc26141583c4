// The beat of a working tile's status dot: one timer for the whole page, running only while some
// tile's output is fresh, that dims and lights the dots by a class. A CSS animation would be
// simpler, but WebKit repaints for it at every frame, stepped or not, which without a GPU kept
// the web process busy on cores while nothing happened.
export const BEAT_MS = 800;

const beating = new Map();
let timer = null;
let dim = false;

const stop = () => {
  if (beating.size > 0 || timer === null) return;
  clearInterval(timer);
  timer = null;
  dim = false;
};

const tick = () => {
  dim = !dim;
  const now = Date.now();
  for (const [tile, { until, repaint }] of [...beating]) {
    if (!tile.statusEl || !tile.statusEl.isConnected) beating.delete(tile);
    else if (now >= until) repaint(tile);
    else tile.statusEl.classList.toggle('is-dim', dim);
  }
  stop();
};

// Called with every painted status: a live one beats for `status.liveMs` more, then `repaint`
// (which paints the status again and calls back here) ends it.
export const beat = (tile, status, repaint) => {
  const el = tile.statusEl;
  if (!el) return;
  if (!status || !status.live) {
    beating.delete(tile);
    el.classList.remove('is-live', 'is-dim');
    stop();
    return;
  }
  beating.set(tile, { until: Date.now() + status.liveMs, repaint });
  el.classList.add('is-live');
  el.classList.toggle('is-dim', dim);
  if (timer === null) timer = setInterval(tick, BEAT_MS);
};

export const beatingCount = () => beating.size;
