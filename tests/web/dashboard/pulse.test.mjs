// The working dot's beat: one timer while some tile's output is fresh, and none once it is not.
import test, { mock } from 'node:test';
import assert from 'node:assert/strict';
import { BEAT_MS, beat, beatingCount } from '../../../web/dashboard/pulse.js';

const fakeTile = () => {
  const classes = new Set();
  return {
    statusEl: {
      isConnected: true,
      classList: {
        add: (...names) => names.forEach((name) => classes.add(name)),
        remove: (...names) => names.forEach((name) => classes.delete(name)),
        toggle: (name, on) => (on ? classes.add(name) : classes.delete(name)),
      },
    },
    classes,
  };
};

test('a live dot dims and lights until its output is stale, then the repaint ends the beat and the timer', () => {
  mock.timers.enable({ apis: ['setInterval', 'Date'], now: 1_000_000 });
  try {
    const tile = fakeTile();
    const gone = fakeTile();
    let repaints = 0;
    const repaint = (which) => { repaints++; beat(which, { live: false }, repaint); };
    beat(tile, { live: true, liveMs: BEAT_MS * 3 }, repaint);
    beat(gone, { live: true, liveMs: BEAT_MS * 10 }, repaint);
    assert.deepEqual([...tile.classes], ['is-live']);
    mock.timers.tick(BEAT_MS);
    assert.ok(tile.classes.has('is-dim'), 'dimmed at the first beat');
    gone.statusEl.isConnected = false;
    mock.timers.tick(BEAT_MS);
    assert.ok(!tile.classes.has('is-dim'), 'lit again at the second');
    assert.equal(beatingCount(), 1, 'a closed tile leaves the beat');
    mock.timers.tick(BEAT_MS);
    assert.equal(repaints, 1, 'repainted once its output went stale');
    assert.deepEqual([...tile.classes], []);
    assert.equal(beatingCount(), 0);
    mock.timers.tick(BEAT_MS * 5);
    assert.equal(repaints, 1, 'no timer runs with nothing live');

    beat(tile, { live: true, liveMs: BEAT_MS * 10 }, repaint);
    beat(tile, { state: 'done', live: false }, repaint);
    assert.equal(beatingCount(), 0, 'a status that is no longer live stops at once');
    assert.deepEqual([...tile.classes], []);
  } finally {
    mock.timers.reset();
  }
});
