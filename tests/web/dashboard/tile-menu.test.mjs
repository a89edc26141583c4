// The tile header menu against a recording host: its rows for a plain, a named, a pinned, a popped
// and a minimized terminal, the Window and Project flyouts, the home monitor picker it opens, and a
// kind that writes its own menu.
import test from 'node:test';
import assert from 'node:assert/strict';
import { dashboard, drain, fakeEvent, menuLines, menus, monitor, openSub, pick, project, rowOf } from './settings-page.mjs';

const TWO = [monitor('B', 'DELL', 1920, 0), monitor('A', '', 0, 0, { primary: true })];

const withTile = async ({ git = false, monitors = TWO, actions = true } = {}) => {
  const done = [];
  const page = await dashboard({
    projects: [{ ...project('app'), hasGit: git }, project('api')],
    answers: { displays_list: () => page.monitors, git_status: () => ({}), popout_move_to: () => true, open_folder: () => null },
  });
  page.monitors = monitors;
  page.done = done;
  // Popping out is recorded here instead of opening windows; without actions the row's module
  // counts as missing.
  const record = (name) => () => { done.push(name); };
  page.module('dashboard/tiles.js').useTileActions(actions ? { pop: record('pop'), dock: record('dock') } : { pop: null, dock: null });
  page.menu = page.module('dashboard/tile-menu.js');
  page.tile = await page.module('dashboard/projects.js').openProjectTerminal('/w/app');
  page.open = async (tile = page.tile, at = { clientX: 200, clientY: 150 }) => {
    await page.menu.showTileMenu(fakeEvent('contextmenu', at), tile);
    await drain();
    return menus(page).at(-1);
  };
  page.sub = (menu, label) => menuLines(openSub(page, menu, label));
  return page;
};

test('a plain terminal: the rows in order, opened at the mouse from a right-click on its header', async () => {
  const page = await withTile();
  page.tile.head.dispatchEvent(fakeEvent('contextmenu', { clientX: 640, clientY: 320 }));
  await drain();
  const menu = menus(page).at(-1);
  assert.ok(menu.classList.contains('tile-menu'));
  assert.deepEqual([menu.style.left, menu.style.top], ['640px', '320px']);
  assert.deepEqual(menuLines(menu), ['# app', 'Rename terminal…', '—', '✓ Broadcast target', 'Target only this one', '—',
    'Clear screen', 'Restart shell', '—', 'Window', 'Project [app]', 'Run this tile on another account…', '—', 'Close terminal'],
  'no branch row on a folder without git');
  assert.deepEqual(page.sub(menu, 'Window'), ['Pop out into its own window', 'Minimize to the bar below', 'Reset size', '—', 'Home monitor…']);
  assert.ok(rowOf(menus(page).at(-1), 'Reset size').classList.contains('disabled'), 'the size is the default');

  pick(menus(page).at(-1), 'Pop out into its own window');
  assert.deepEqual(page.done, ['pop']);
  pick(await page.open(), 'Clear screen');
  assert.equal(page.tile.term.cleared, 1);
  pick(await page.open(), 'Broadcast target');
  assert.deepEqual([page.tile.check.checked, page.tile.el.classList.contains('targeted')], [false, false]);
  assert.equal(menuLines(await page.open())[3], 'Broadcast target');
  assert.equal(page.patches().filter((patch) => patch.workspaces).at(-1).workspaces[0].terminals[0].checked, false);
});

test('rows whose window modules are not in the page are left out, not drawn dead', async () => {
  const page = await withTile({ actions: false });
  assert.deepEqual(page.sub(await page.open(), 'Window'), ['Minimize to the bar below', 'Reset size', '—', 'Home monitor…']);
});

test('a named, pinned terminal on git with accounts: the reset row, the branch and the account rows', async () => {
  const page = await withTile({ git: true });
  const { tile } = page;
  tile.title = 'build';
  tile.pin = { branch: 'feat', path: '/w/app-feat' };
  tile.accounts = [{ id: 'claude:work', cli: 'claude', name: 'work', isDefault: false }, { id: 'codex:me', cli: 'codex', name: 'me', isDefault: false }];
  let lines = menuLines(await page.open());
  assert.deepEqual(lines.slice(0, 3), ['# build', 'Rename terminal…', 'Reset name to app']);
  assert.deepEqual(lines.slice(-5, -2), ['Project [app]', 'Branch · feat…', 'Account · work · me…']);

  pick(menus(page).at(-1), 'Reset name to app');
  assert.equal(tile.title, '');
  assert.equal(tile.nameEl.textContent, 'app');
  assert.equal(page.patches().filter((patch) => patch.workspaces).at(-1).workspaces[0].terminals[0].title, null);
  lines = menuLines(await page.open());
  assert.deepEqual(lines.slice(0, 3), ['# app', 'Rename terminal…', '—'], 'no reset row without a name of its own');

  tile.pin = null;
  assert.ok(menuLines(await page.open()).includes('Open this tile on a branch…'));
});

test('the Project flyout carries the sidebar\'s project rows for the tile\'s folder', async () => {
  const page = await withTile();
  const lines = page.sub(await page.open(), 'Project');
  assert.equal(lines[0], '# app');
  assert.ok(lines.includes('New terminal in app'), JSON.stringify(lines));
  assert.ok(lines.includes('Open folder') && lines.includes('Rename…'), JSON.stringify(lines));
  pick(menus(page).at(-1), 'Open folder');
  await drain();
  assert.deepEqual(page.calls('open_folder').map((call) => call.args), [{ path: '/w/app' }]);

  const before = page.tiles().length;
  await page.open();
  openSub(page, menus(page).at(-1), 'Project');
  pick(menus(page).at(-1), 'New terminal in app');
  await drain();
  assert.equal(page.tiles().length, before + 1, 'the row runs the command');
});

test('a popped-out terminal: back into the grid, no restart, and its home moves the window at once', async () => {
  const page = await withTile();
  const { tile } = page;
  Object.assign(tile, { popped: true, popToken: 'popout-7' });
  let menu = await page.open();
  assert.ok(rowOf(menu, 'Restart shell').classList.contains('disabled'));
  assert.equal(menuLines(menu)[9], 'Window [popped out]');
  assert.deepEqual(page.sub(menu, 'Window'), ['Bring back into the grid', 'Minimize to the bar below', 'Reset size', '—', 'Home monitor…']);

  pick(menus(page).at(-1), 'Home monitor…');
  await drain();
  const picker = menus(page).at(-1);
  assert.deepEqual(menuLines(picker), ['# Home monitor for this terminal', 'Left [1920×1080 · primary]', 'DELL (Right) [1920×1080]']);
  pick(picker, 'DELL (Right)');
  await drain();
  assert.deepEqual({ ...tile.homeDisplay }, { id: 'B', x: 1920, y: 0 });
  assert.deepEqual(page.calls('popout_move_to').map((call) => call.args.payload),
    [{ token: 'popout-7', display: { id: 'B', x: 1920, y: 0 }, focus: true }]);
  assert.deepEqual(page.patches().filter((patch) => patch.workspaces).at(-1).workspaces[0].terminals[0].homeDisplay, { id: 'B', x: 1920, y: 0 });

  menu = await page.open();
  assert.deepEqual(page.sub(menu, 'Window').slice(-2), ['Home monitor: DELL (Right)…', 'Send this window to DELL (Right)']);
  pick(menus(page).at(-1), 'Send this window to DELL (Right)');
  await drain();
  assert.equal(page.calls('popout_move_to').length, 2);

  await page.open();
  openSub(page, menus(page).at(-1), 'Window');
  pick(menus(page).at(-1), 'Home monitor: DELL (Right)…');
  await drain();
  pick(menus(page).at(-1), 'No home monitor');
  await drain();
  assert.equal(tile.homeDisplay, null);
  assert.equal(page.calls('popout_move_to').length, 2, 'no home leaves the window where it is');

  pick(await page.open(), 'Restart shell');
  await drain();
  assert.equal(page.calls('term_kill').length, 0, 'a disabled row does nothing');
  page.monitors = [monitor('A', '', 0, 0)];
  tile.homeDisplay = { id: 'B', x: 1920, y: 0 };
  assert.deepEqual(page.sub(await page.open(), 'Window').slice(-1), ['Home monitor…'], 'a home that is unplugged shows nothing');
});

test('a minimized terminal opens its pickers at its card and is brought back without focus to be renamed', async () => {
  const page = await withTile();
  const { tile } = page;
  await page.open();
  openSub(page, menus(page).at(-1), 'Window');
  pick(menus(page).at(-1), 'Minimize to the bar below');
  await drain();
  assert.equal(tile.minimized, true);
  const card = tile.minCard;
  card.getBoundingClientRect = () => ({ left: 300, top: 840, right: 420, bottom: 866, width: 120, height: 26 });
  card.dispatchEvent(fakeEvent('contextmenu', { clientX: 310, clientY: 850 }));
  await drain();
  const menu = menus(page).at(-1);
  assert.equal(menuLines(menu)[9], 'Window [minimized]');
  assert.deepEqual(page.sub(menu, 'Window').slice(0, 2), ['Pop out into its own window', 'Put back in the grid']);
  pick(menus(page).at(-1), 'Home monitor…');
  await drain();
  const picker = menus(page).at(-1);
  assert.ok(picker.classList.contains('studio-menu'));
  // The picker measures nothing here, so it opens just under the card.
  assert.deepEqual([picker.style.left, picker.style.top], ['300px', '870px']);

  pick(await page.open(), 'Rename terminal…');
  await drain();
  assert.equal(tile.minimized, false);
  const editor = tile.head.querySelector('.tile-rename');
  assert.ok(editor, 'the name is being edited in the header');
  assert.equal(page.document.activeElement, editor, 'the typing goes to the name');

  page.module('dashboard/minimize.js').minimizeTile(tile);
  await page.open();
  openSub(page, menus(page).at(-1), 'Window');
  pick(menus(page).at(-1), 'Put back in the grid');
  assert.equal(tile.minimized, false);
});

test('a kind that writes its own menu shows only that under the heading; one that declines gets the usual rows', async () => {
  const page = await withTile();
  const tiles = page.module('dashboard/tiles.js');
  const ran = [];
  tiles.defineTileKind({
    id: 'own-menu', session: false, noun: 'a note',
    menu: (tile, rows, context) => {
      rows.add('Reload', true, () => ran.push(['reload', context.head === tile.head]));
      rows.sep();
      rows.add('Save', false, () => ran.push('save'));
      rows.sub('More', 'two', (sub) => sub.add('Reveal', true, () => ran.push('reveal')));
      return true;
    },
  });
  tiles.defineTileKind({ id: 'declines', session: false, noun: 'a thing', closeTitle: 'Close this thing', menu: () => false });
  page.tile.kind = 'own-menu';
  const menu = await page.open();
  assert.deepEqual(menuLines(menu), ['# app', 'Reload', '—', 'Save', 'More [two]']);
  pick(menu, 'Save');
  pick(menu, 'Reload');
  assert.deepEqual(ran, [['reload', true]]);
  assert.deepEqual(page.sub(await page.open(), 'More'), ['Reveal']);

  page.tile.kind = 'declines';
  assert.deepEqual(menuLines(await page.open()), ['# app', 'Rename…', '—', 'Reset size', '—', 'Close this thing']);
});
