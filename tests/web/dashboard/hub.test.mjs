// The hub tile on the whole dashboard against a recording host: sessions grouped by what they
// are doing, the expanded row and its answers, the saved plans, the run drawn from the runner's
// maps, the pane kept in the layout, one hub per workspace, and the reading period it sets.
import test from 'node:test';
import assert from 'node:assert/strict';
import { dashboard, drain, menuLines, menus, rowOf, fakeEvent } from './settings-page.mjs';

const SAVED = (terminals) => ({ root: '/w', workspaces: [{ id: 'ws1', name: 'Main', autoNamed: false, terminals }], activeWorkspace: 'ws1' });

const hubPage = async ({ terminals = [], answers = {}, hooks = null, plans = [] } = {}) => {
  const holder = { sessions: () => ({}), plans };
  const page = await dashboard({
    settings: SAVED(terminals),
    answers: {
      term_activity: () => ({ now: Date.now(), sessions: holder.sessions() }),
      hooks_status: () => hooks || { installed: false, current: false },
      plan_list: () => ({ plans: holder.plans, folder: '/data/plans' }),
      plan_prepare: () => ({ ok: false, missing: ['ticket'] }),
      bridge_reply: null,
      git_status: () => ({}),
      ...answers,
    },
  });
  for (let i = 0; i < 100 && page.module('dashboard/grid.js').allTiles().length < terminals.length; i++) await drain(1);
  await drain();
  page.holder = holder;
  page.hubs = page.module('dashboard/hub-tiles.js');
  page.activity = page.module('dashboard/activity.js');
  page.grid = page.module('dashboard/grid.js');
  page.hub = () => [...page.hubs.hubTiles][0];
  page.view = (cls) => page.hub().el.querySelectorAll(`.${cls}`);
  page.texts = (cls) => page.view(cls).map((node) => node.textContent);
  page.saved = () => page.patches().filter((patch) => patch.workspaces).at(-1).workspaces[0].terminals;
  page.bridge = async (cmd, args) => {
    const rid = 500 + page.calls('bridge_reply').length;
    page.emit('bridge:request', { rid, cmd, args });
    for (let i = 0; i < 200; i++) {
      const reply = page.calls('bridge_reply').map((call) => call.args.payload).find((payload) => payload.rid === rid);
      if (reply) return reply;
      await drain(1);
    }
    throw new Error(`no answer to ${cmd}`);
  };
  return page;
};

const terminals = (names) => names.map((name) => ({ path: `/w/${name}` }));
const seg = (page, pane) => page.view('hub-seg').find((node) => node.dataset.pane === pane);

test('sessions fall into waiting, working and quiet; counts, note and the inferred finish marked as a guess', async () => {
  const page = await hubPage({ terminals: terminals(['app', 'api', 'app']) });
  const [asking, busy, quiet] = page.grid.allTiles();
  const now = Date.now();
  page.holder.sessions = () => ({
    [asking.id]: { lastData: now - 1000, exited: false, claude: { state: 'awaiting', detail: 'permission', at: now - 1000, since: now - 1000 } },
    [busy.id]: { lastData: now - 500, exited: false, claude: { state: 'working', at: now - 500, since: now - 500 } },
    [quiet.id]: { lastData: now - 30000, exited: false },
  });
  busy.seed = { cmd: 'claude "fix it"', prompt: '  fix the login  ', submit: true };
  await page.activity.refreshActivity();
  page.hubs.openHub({});
  await drain();

  assert.deepEqual(page.texts('hub-heading'), ['Waiting on you1', 'Working1', 'Quiet1']);
  const rows = page.view('hub-row');
  assert.deepEqual(rows.map((row) => row.querySelector('.hub-name').textContent), ['app', 'api', 'app  #2']);
  assert.equal(rows[1].querySelector('.hub-task').textContent, 'fix the login', 'the seeded prompt is the task');
  assert.equal(rows[0].querySelector('.hub-task').textContent, '', 'a report without a note has no task');
  const chips = rows.map((row) => row.querySelector('.hub-state'));
  assert.deepEqual(chips.map((chip) => chip.classList.contains('guess')), [false, false, true]);
  assert.match(chips[2].textContent, /^quiet 30s$/);
  assert.equal(page.hub().el.querySelector('.hub-note').textContent, '3 open  ·  1 waiting  ·  1 working');
  const sessions = seg(page, 'sessions');
  assert.equal(sessions.title, '3 terminals, 1 waiting on you');
  assert.ok(sessions.classList.contains('hot'));
  assert.equal(sessions.querySelector('.hub-seg-count').textContent, '3', 'the count is every session, not the waiting ones');

  // Another pane has no note, and a working session is never a guess, even unreported.
  page.holder.sessions = () => ({ [quiet.id]: { lastData: Date.now() - 100, exited: false } });
  await page.activity.refreshActivity();
  assert.deepEqual(page.view('hub-state').filter((chip) => chip.classList.contains('guess')).length, 0);
  seg(page, 'plans').click();
  assert.equal(page.hub().el.querySelector('.hub-note').textContent, '');
  assert.equal(page.hub().hub.pane, 'plans');
});

test('an empty Sessions pane says whether sessions can report for themselves', async () => {
  for (const [hooks, note] of [
    [null, 'Corvanta is not wired into Claude Code, so no session can report for itself.'],
    [{ installed: true, current: false }, 'Corvanta is not wired into Claude Code, so no session can report for itself.'],
    [{ installed: true, current: true }, 'Open one and it appears here.'],
  ]) {
    const page = await hubPage({ hooks });
    await page.module('dashboard/hooks-menu.js').refreshHooks();
    page.hubs.openHub({});
    await drain();
    assert.deepEqual(page.texts('hub-empty').length ? [page.texts('hub-empty-title')[0], page.texts('hub-empty-text')[0]] : [],
      ['No terminals open.', note], JSON.stringify(hooks));
  }
});

test('the expanded row shows the screen and the answers; a reply survives ticks and goes when the row closes', async () => {
  const page = await hubPage({ terminals: terminals(['app']) });
  const [tile] = page.grid.allTiles();
  const now = Date.now();
  page.holder.sessions = () => ({ [tile.id]: { lastData: now, exited: false, claude: { state: 'awaiting', detail: 'permission', at: now, since: now } } });
  tile.term.buffer.active = screenOf(['Allow this edit?', '❯ 1. Yes', '  2. No, and tell Claude what to do']);
  await page.activity.refreshActivity();
  page.hubs.openHub({});
  await drain();
  page.view('hub-row-head')[0].click();
  for (let i = 0; i < 5 && !page.view('hub-option').length; i++) {
    await drain();
    page.hubs.renderHubs();
  }
  assert.deepEqual(page.view('hub-option').map((node) => [node.textContent, node.title]), [
    ['1Yes', '1. Yes'], ['2No, and tell Claude what to do', '2. No, and tell Claude what to do'], ['esc', 'Dismiss the prompt without answering it'],
  ]);
  page.view('hub-option')[0].click();
  assert.deepEqual(page.calls('term_input').map((call) => call.args.data), ['1'], 'a menu key goes alone');
  assert.equal(page.view('hub-reply')[0].placeholder, 'sent');

  const reply = page.view('hub-reply')[0];
  reply.value = 'use the other file';
  reply.dispatchEvent(fakeEvent('input'));
  page.hubs.renderHubs();
  assert.equal(page.view('hub-reply')[0].value, 'use the other file', 'a tick keeps what is typed');
  page.view('hub-row-head')[0].click();
  assert.equal(page.view('hub-reply').length, 0, 'clicking the open row collapses it');
  page.view('hub-row-head')[0].click();
  assert.equal(page.view('hub-reply')[0].value, '', 'and what was typed at it is gone');

  const again = page.view('hub-reply')[0];
  again.value = '   ';
  again.dispatchEvent(fakeEvent('keydown', { key: 'Enter' }));
  again.value = 'go on';
  again.dispatchEvent(fakeEvent('keydown', { key: 'Enter' }));
  assert.deepEqual(page.calls('term_input').map((call) => call.args.data), ['1', 'go on\r'], 'a blank reply sends nothing');
});

// A screen as the terminal library keeps it, one line per row.
const screenOf = (lines) => ({
  type: 'normal', baseY: 0, length: lines.length, cursorY: lines.length - 1,
  getLine: (at) => (at < lines.length ? { isWrapped: false, translateToString: () => lines[at] } : null),
});

test('saved plans: a broken file shows its error and no buttons; Fire on a plan with placeholders opens it to fill in', async () => {
  const plan = { name: 'Nightly', tiles: [{ project: 'app', prompt: 'Fix {{ticket}}' }] };
  const page = await hubPage({
    plans: [
      { file: 'broken.json', error: 'is not valid JSON: unexpected end' },
      { file: 'nightly-plan.json', name: 'Nightly', tiles: 1, fields: ['ticket'], plan },
      { file: 'x-plan.json', name: '', tiles: 2, fields: [], plan: { name: '', tiles: [{ project: 'app' }, { project: 'api' }] } },
    ],
  });
  page.hubs.openHub({ pane: 'plans' });
  await drain();
  const rows = page.view('hub-plan');
  assert.deepEqual(rows.map((row) => row.children.map((node) => node.textContent)), [
    ['broken.json', 'is not valid JSON: unexpected end'],
    ['Nightly', 'asks for ticket', '1 tile', 'Edit', 'Fire'],
    ['x-plan.json', '', '2 tiles', 'Edit', 'Fire'],
  ]);
  assert.equal(seg(page, 'plans').querySelector('.hub-seg-count').textContent, '3');
  assert.deepEqual(page.texts('hub-folder'), ['/data/plans']);

  rows[1].querySelector('.hub-plan-fire').click();
  await drain();
  assert.deepEqual(page.calls('plan_prepare').map((call) => call.args.payload), [{ plan }], 'fired blind, with no values');
  assert.equal(page.calls('term_create').length, 0);
  assert.deepEqual(page.texts('plan-problem'), ['nothing was opened — this plan asks for {{ticket}}']);
  assert.equal(page.view('plan-name')[0].value, 'Nightly');
});

test('the Runs pane draws the runner\'s maps: [x] ticked, [!] stopped with why, [ ] waiting or running; Stop ends the run', async () => {
  const page = await hubPage({ terminals: terminals(['app']) });
  const runner = page.module('dashboard/runner.js');
  const [terminal] = page.grid.allTiles();
  page.hubs.openHub({ pane: 'runs' });
  await drain();
  assert.deepEqual(page.texts('hub-empty-title'), ['Nothing is running.']);
  assert.equal(seg(page, 'runs').querySelector('.hub-seg-count').textContent, '');

  const task = (n, text, done = false) => ({ key: `0\u0000${text}`, line: n, mark: 3, parent: null, text, done, kind: 'prompt', command: null });
  Object.assign(runner.runView, {
    path: '/w/app/TODO.md',
    last: { tasks: [task(0, 'write docs', true), task(1, 'fix build'), task(2, 'ship'), task(3, 'tidy')], done: 1, total: 4 },
  });
  runner.runView.stopped.set('0\u0000fix build', 'the command exited 2');
  runner.runView.running.set('0\u0000ship', { id: terminal.instId, kind: 'prompt', text: 'ship' });
  page.hubs.renderHubs();

  assert.deepEqual(page.view('hub-task-row').map((row) => row.children.map((node) => node.textContent)), [
    ['[x]', 'write docs'], ['[!]', 'fix build', 'the command exited 2'], ['[ ]', 'ship'], ['[ ]', 'tidy'],
  ]);
  assert.deepEqual(page.texts('hub-run-count'), ['1/4']);
  assert.equal(page.view('hub-run-fill')[0].style.width, '25%');
  assert.deepEqual(page.texts('hub-run-file'), ['TODO.md']);
  assert.equal(seg(page, 'runs').querySelector('.hub-seg-count').textContent, '1');
  assert.deepEqual(page.view('hub-task-row').map((row) => row.classList.contains('can-go')), [false, false, true, false]);

  page.view('hub-run-stop')[0].click();
  assert.equal(runner.runView.path, null);
  assert.equal(runner.runView.note, 'stopped');
  assert.deepEqual(page.texts('hub-empty-title'), ['Nothing is running.'], 'the stop repaints the hub');
});

test('one hub per workspace: a second open finds the first; its pane is saved and restored; the list names it and send refuses it', async () => {
  const page = await hubPage({ terminals: terminals(['app']) });
  const first = page.hubs.openHub({});
  assert.equal(page.hubs.openHub({ pane: 'runs' }), first);
  assert.equal(page.hubs.hubTiles.size, 1);
  assert.equal(first.hub.pane, 'runs', 'asked for a pane, the found hub shows it');
  seg(page, 'plans').click();
  await drain();
  assert.deepEqual(page.saved().map((entry) => [entry.kind, entry.pane]), [[undefined, undefined], ['hub', 'plans']]);

  const list = await page.bridge('list', {});
  assert.deepEqual(list.data.tiles.find((row) => row.kind === 'hub'),
    { tile: first.instId, kind: 'hub', workspace: 'Main', activeWorkspace: true, pane: 'plans', title: null, minimized: false });
  const send = await page.bridge('send', { tile: first.instId, text: 'hi' });
  assert.equal(send.error, 'that tile is the hub, not a terminal. It is the list of sessions — pick the one you meant and reply on its row.');

  const again = await hubPage({ terminals: [{ kind: 'hub', pane: 'runs', path: '' }, { kind: 'hub', pane: 'bogus', path: '' }] });
  assert.deepEqual([...again.hubs.hubTiles].map((tile) => tile.hub.pane), ['runs', 'sessions'], 'a saved layout keeps every hub');
});

test('the reading runs every second while a hub exists and every five once the last one closes', async () => {
  const page = await hubPage({});
  const { activityCadence, ACTIVITY_POLL_MS, ACTIVITY_OPEN_POLL_MS } = page.activity;
  assert.equal(activityCadence(), ACTIVITY_POLL_MS);
  const timers = page.timers.periods();
  page.byId('activityChip').click();
  const one = page.hub();
  assert.ok(one, 'the activity chip opens the hub');
  assert.equal(activityCadence(), ACTIVITY_OPEN_POLL_MS);
  const ws = await page.module('dashboard/workspaces.js').newWorkspace();
  const two = page.hubs.openHub({ ws });
  assert.notEqual(two, one);
  await page.grid.closeTile(one);
  assert.equal(activityCadence(), ACTIVITY_OPEN_POLL_MS, 'another hub is still open');
  await page.grid.closeTile(two);
  assert.equal(activityCadence(), ACTIVITY_POLL_MS);
  assert.deepEqual(page.timers.periods(), timers, 'the old timer is gone, not doubled');
});

test('the hub menu switches panes and builds a plan', async () => {
  const page = await hubPage({});
  const tile = page.hubs.openHub({});
  await page.module('dashboard/tile-menu.js').showTileMenu(null, tile);
  const menu = menus(page).at(-1);
  assert.deepEqual(menuLines(menu), ['# Hub', 'Rename this tile…', '—', 'Show sessions', 'Show plans', 'Show runs', '—', 'Build a plan…', '—', 'Close the hub']);
  assert.ok(rowOf(menu, 'Show sessions').classList.contains('disabled'));
  rowOf(menu, 'Build a plan…').dispatchEvent(fakeEvent('mousedown', { button: 0 }));
  await drain();
  assert.equal(tile.hub.pane, 'plans');
  assert.equal(page.view('plan-composer').length, 1);
  assert.equal(page.document.activeElement, page.view('plan-name')[0], 'the name takes the focus');
});
