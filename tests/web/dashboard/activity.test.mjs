// The activity view against a recording host: readings pushed by hook reports, the chip and its
// account, bells and their desktop notices, jumping to a tile, and answering a waiting session.
import test from 'node:test';
import assert from 'node:assert/strict';
import { dashboard, drain, settle } from './settings-page.mjs';
import { activityStateText } from '../../../web/dashboard/activity.js';
import { tileStatus } from '../../../web/shared/tile-status.js';

// A dashboard whose term_activity answers `page.sessions()` and whose other answers are given.
const open = async (names, answers = {}) => {
  const holder = { sessions: () => ({}) };
  const page = await dashboard({
    answers: {
      term_activity: () => ({ now: Date.now(), sessions: holder.sessions() }),
      notify_show: null,
      ...answers,
    },
  });
  page.activity = page.module('dashboard/activity.js');
  page.grid = page.module('dashboard/grid.js');
  page.wsMod = page.module('dashboard/workspaces.js');
  page.setSessions = (fn) => { holder.sessions = fn; };
  page.made = [];
  for (const name of names) page.made.push(await page.module('dashboard/projects.js').openProjectTerminal(`/w/${name}`));
  await drain();
  return page;
};

const ring = (tile) => { for (const fn of tile.term.handlers.bell) fn(); };

test('a burst of hook reports costs one reading, and a later report one more', async () => {
  const page = await open([]);
  const reads = () => page.calls('term_activity').length;
  const before = reads();
  const { CLAUDE_CHANGED_MS } = page.activity;
  for (let i = 0; i < 50; i++) {
    page.emit('claude:changed', null);
    if (i % 10 === 9) await settle();
  }
  // A timer set after the last report is due after every delay the burst can have started.
  await new Promise((resolve) => setTimeout(resolve, CLAUDE_CHANGED_MS + 5));
  await drain();
  assert.equal(reads(), before + 1);

  page.emit('claude:changed', null);
  await new Promise((resolve) => setTimeout(resolve, CLAUDE_CHANGED_MS + 5));
  await drain();
  assert.equal(reads(), before + 2);
});

test('the reading period switches with setActivityCadence, and a failed reading keeps the last one', async () => {
  const page = await open(['app']);
  const [tile] = page.made;
  const reads = () => page.calls('term_activity').length;
  const sorted = () => page.timers.periods().sort((a, b) => a - b);
  assert.deepEqual(sorted(), [5000, 5000, 8000], 'Studio windows, activity and Rojo');
  page.activity.setActivityCadence(page.activity.ACTIVITY_OPEN_POLL_MS);
  assert.deepEqual(sorted(), [1000, 5000, 8000], 'the activity timer was replaced, not joined');
  const before = reads();
  page.timers.tick(1000);
  await drain();
  assert.equal(reads(), before + 1);

  page.setSessions(() => ({ [tile.id]: { lastData: Date.now(), claude: { state: 'awaiting', detail: 'permission', note: 'Bash wants permission', since: Date.now(), at: Date.now() } } }));
  await page.activity.refreshActivity();
  assert.equal(page.activity.statusOf(tile).detail, 'permission');
  page.setSessions(() => { throw 'term_activity is gone'; });
  await page.activity.refreshActivity();
  assert.equal(page.activity.statusOf(tile).detail, 'permission', 'the previous reading stands');
  assert.equal(tile.statusEl.title, 'waiting on you — Claude is asking permission');
});

test('the chip counts only what the agents reported since the user last looked, and names at most eight', async () => {
  const names = Array.from({ length: 9 }, () => 'app');
  const page = await open(names);
  const chip = page.byId('activityChip');
  const now = Date.now();
  const done = (extra = {}) => Object.fromEntries(page.made.map((tile) => [tile.id, {
    lastData: now - 1000,
    claude: { state: 'done', detail: null, note: null, since: now - 180000, at: now + 60000 },
    ...extra,
  }]));

  // On screen: nothing is news.
  page.setSessions(() => done());
  await page.activity.refreshActivity();
  assert.equal(chip.textContent, 'all quiet');
  assert.equal(chip.className, 'activity-chip quiet');

  page.document.hasFocus = () => false;
  // A plain shell gone quiet is done, but no agent said so: not in the account.
  page.setSessions(() => Object.fromEntries(page.made.map((tile) => [tile.id, { lastData: now - 30000 }])));
  await page.activity.refreshActivity();
  assert.equal(page.activity.statusOf(page.made[0]).state, 'done');
  assert.equal(chip.textContent, 'all quiet');
  assert.equal(chip.title, 'Nothing has finished or asked for you since you last looked.\n\nCtrl+Shift+A');

  page.setSessions(() => done());
  await page.activity.refreshActivity();
  assert.equal(chip.className, 'activity-chip done');
  assert.equal(chip.querySelector('.activity-seg').className, 'activity-seg is-done');
  assert.equal(chip.textContent, '9');
  const lines = chip.title.split('\n');
  const ws = page.wsMod.activeWs().name;
  assert.deepEqual(lines.slice(0, 2), [`✓  app  ·  ${ws}  ·  done — finished 3m ago`, `✓  app  #2  ·  ${ws}  ·  done — finished 3m ago`]);
  assert.deepEqual(lines.slice(7), [`✓  app  #8  ·  ${ws}  ·  done — finished 3m ago`, '…and 1 more', '', 'Ctrl+Shift+A']);
  assert.equal(page.byId('wsTabs').querySelector('.ws-tab').querySelector('.ws-done').hidden, false, 'the tab shows the finished mark');
  assert.equal(page.activity.hasFinishedForPath('/w/app'), true);
  assert.equal(page.activity.hasAttentionForPath('/w/app'), false);

  // One asking for the user comes first, under the bell.
  page.setSessions(() => ({ ...done(), [page.made[8].id]: { lastData: now - 1000, claude: { state: 'awaiting', detail: 'rate_limit', at: now + 60000, since: now } } }));
  await page.activity.refreshActivity();
  assert.equal(chip.className, 'activity-chip hot');
  assert.deepEqual(chip.children.map((node) => node.className), ['activity-seg is-needs', 'activity-seg is-done']);
  assert.equal(chip.textContent, '18');
  assert.equal(chip.title.split('\n')[0], `▲  app  #9  ·  ${ws}  ·  stopped — rate limit`);
});

test('a bell away from the screen marks the tile and notifies once per 1.5 s; the notice jumps back to it', async () => {
  const page = await open(['app']);
  const [tile] = page.made;
  const home = tile.ws;
  const notices = () => page.calls('notify_show');
  await page.wsMod.newWorkspace();
  assert.notEqual(page.wsMod.activeWs(), home);
  page.module('dashboard/minimize.js').minimizeTile(tile);

  ring(tile);
  assert.equal(tile.attention, true);
  assert.deepEqual(notices().map((call) => call.args), [{
    payload: { title: 'app', body: `(w)  ·  ${home.name}  ·  waiting on you`, tag: tile.instId },
  }]);
  assert.equal(page.activity.wsAttentionCount(home), 1);
  assert.equal(page.activity.hasAttentionForPath('/w/app'), true);

  page.module('dashboard/tiles.js').setAttention(tile, false);
  ring(tile);
  assert.equal(tile.attention, true, 'a second bell still marks');
  assert.equal(notices().length, 1, 'but sends no second notice');

  page.emit('notify:activate', { tag: tile.instId });
  await drain();
  assert.equal(page.wsMod.activeWs(), home);
  assert.equal(tile.minimized, false, 'a minimized tile is put back');
  assert.equal(tile.attention, false);

  page.grid.focusTile(tile);
  ring(tile);
  assert.equal(tile.attention, false, 'the focused tile on screen rang: nothing to mark');
  assert.equal(notices().length, 1);
});

test('a bell on screen but not in the focused tile marks without a notice, and bellNotify off keeps notices away', async () => {
  const page = await open(['app', 'api'], {});
  const [one, two] = page.made;
  page.grid.focusTile(one);
  ring(two);
  assert.equal(two.attention, true);
  assert.equal(page.calls('notify_show').length, 0);

  page.module('dashboard/state.js').keepSetting({ bellNotify: false });
  page.document.hasFocus = () => false;
  page.module('dashboard/tiles.js').setAttention(two, false);
  ring(two);
  assert.equal(two.attention, true);
  assert.equal(page.calls('notify_show').length, 0);
});

test('answers reach only a live session: a key alone, a reply trimmed with Enter, nothing for spaces', async () => {
  const page = await open(['app']);
  const [tile] = page.made;
  const typed = () => page.calls('term_input').map((call) => call.args);
  page.module('dashboard/tiles.js').setAttention(tile, true);

  assert.equal(page.activity.deckReply(tile, '   '), false);
  assert.deepEqual(typed(), []);
  assert.equal(tile.attention, true);
  assert.equal(page.activity.deckReply(tile, '  go on  '), true);
  assert.equal(page.activity.deckAnswer(tile, '2'), true);
  assert.deepEqual(typed(), [{ id: tile.id, data: 'go on\r' }, { id: tile.id, data: '2' }]);
  assert.equal(tile.attention, false);
  assert.equal(page.activity.deckJustAnswered(tile), true);

  tile.exited = true;
  assert.equal(page.activity.deckAnswer(tile, '1'), false);
  assert.equal(page.activity.deckReply(tile, 'yes'), false);
  assert.equal(typed().length, 2);
});

test('a waiting row reads its screen at most every 2.5 s, and a window that never answers is stamped like one that does', async () => {
  let screen = () => ({ text: 'Edit file a.js\nApply this edit?\n❯ 1. Yes\n  2. No\n' });
  const page = await open(['app'], { view_ask: () => screen() });
  const [tile] = page.made;
  tile.popped = true;
  const asks = () => page.calls('view_ask');
  const waiting = tileStatus(tile, { lastData: Date.now(), claude: { state: 'awaiting', at: Date.now(), since: Date.now() } }, Date.now());
  assert.equal(page.activity.deckDigestFor(tile, waiting), null, 'nothing cached yet');
  await drain();
  assert.deepEqual(asks().map((call) => call.args), [{ id: tile.id, cmd: 'text', args: { lines: 60 } }]);
  const found = page.activity.deckDigestFor(tile, waiting);
  assert.equal(found.stale, false);
  assert.equal(found.digest.kind, 'choice');
  assert.deepEqual(Array.from(found.digest.options, (option) => option.key), ['1', '2']);
  await drain();
  assert.equal(asks().length, 1, 'a fresh digest is not read again');

  // The armed state needs no digest; a read that fails keeps what was cached.
  const armed = { ...waiting, detail: 'armed' };
  page.activity.activityView.digests.get(tile.instId).at -= 3000;
  page.activity.deckDigestFor(tile, armed);
  await drain();
  assert.equal(asks().length, 1);
  screen = () => { throw 'no window'; };
  page.activity.deckDigestFor(tile, waiting);
  await drain();
  assert.equal(asks().length, 2);
  assert.equal(page.activity.deckDigestFor(tile, waiting).digest.kind, 'choice', 'the failed read kept the digest');
  await drain();
  assert.equal(asks().length, 2, 'and was stamped, so it is not asked again at once');

  page.activity.deckAnswer(tile, '1');
  assert.equal(page.activity.deckDigestFor(tile, armed), null, 'an answer drops the digest');
});

test('the row state texts', () => {
  for (const [status, text] of [
    [{ state: 'needs-you', detail: 'permission', sinceMs: 4000 }, 'permission 4s'],
    [{ state: 'needs-you', detail: 'armed', sinceMs: 61000 }, 'armed 1m'],
    [{ state: 'needs-you', detail: 'rate_limit', sinceMs: 4000 }, 'rate limit'],
    [{ state: 'needs-you', detail: 'bell', quietMs: 9000 }, 'waiting 9s'],
    [{ state: 'done', basis: 'reported', sinceMs: 180000, quietMs: 1000 }, 'done 3m'],
    [{ state: 'done', basis: 'inferred', quietMs: 25000 }, 'quiet 25s'],
    [{ state: 'exited' }, 'exited'],
    [{ state: 'working', detail: 'idle' }, 'ready'],
    [{ state: 'working', detail: null }, 'working'],
  ]) {
    assert.equal(activityStateText(status), text, JSON.stringify(status));
  }
});
