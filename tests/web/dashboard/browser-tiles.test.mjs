// Browser tiles in the whole page against the host's browser commands as a recording stand-in:
// opening a view once the tile has a rectangle and pointing it at the project's address, the
// host's reports on the header, where each view is placed and when it hides, the terminals'
// announcements and builds, saving and restoring, and the tile's menu.
import test from 'node:test';
import assert from 'node:assert/strict';
import { browserStandIn } from '../page-host.mjs';
import { patience } from '../../support/patience.mjs';
import { dashboard, drain, fakeEvent, menuLines, menus, openSub, pick, project } from './settings-page.mjs';

const plain = (value) => JSON.parse(JSON.stringify(value));
const GONE = { x: 0, y: 0, width: 0, height: 0, visible: false };
const box = (left, top, width, height) => ({ left, top, width, height, right: left + width, bottom: top + height });
// The page's frames are timers of the stand-in window; this lets the next one run.
const nextFrame = async () => {
  await new Promise((resolve) => setTimeout(resolve, 5));
  await drain();
};

const browserPage = async ({ settings = {}, ids = [], failOpen = null, globals = {} } = {}) => {
  const stand = browserStandIn({ failOpen });
  const page = await dashboard({
    settings, ids, standIn: stand, globals, projects: [project('app'), project('api')],
    answers: { git_status: () => ({}), open_external: null },
  });
  page.stand = stand;
  page.browsers = page.module('dashboard/browser-tiles.js');
  page.grid = page.module('dashboard/grid.js');
  page.workspaces = page.module('dashboard/workspaces.js');
  page.open = async (path, options) => {
    const tile = await page.browsers.openBrowser(path, options);
    await drain();
    return tile;
  };
  page.args = (name) => plain(page.calls(name).map((call) => call.args));
  page.lastPlace = (tile) => plain(page.calls('browser_place').filter((call) => call.args.label === tile.browser.label).at(-1).args.bounds);
  page.savedTiles = () => page.patches().filter((patch) => patch.workspaces).at(-1).workspaces.flatMap((ws) => ws.terminals);
  page.state = (tile) => [tile.browserStateEl.textContent, tile.browserStateEl.className];
  page.stage = (tile) => tile.browserView.stage.querySelector('.browser-placeholder').textContent;
  page.menu = async (tile) => {
    tile.head.dispatchEvent(fakeEvent('contextmenu', { clientX: 5, clientY: 5 }));
    await drain();
    return menus(page).at(-1);
  };
  return page;
};

test('a tile opens its view once laid out, goes to the project\'s address, and its reports paint the header and are kept', async () => {
  const page = await browserPage({ settings: { projectUrls: { '/w/app': 'http://localhost:5173/' } } });
  const tile = await page.open('/w/app');
  const { label } = tile.browser;
  assert.equal(label, `browser-${tile.instId}`);
  assert.deepEqual(page.allCalls.map((call) => call.name).filter((name) => name.startsWith('browser_')).slice(0, 2), ['browser_open', 'browser_navigate']);
  assert.deepEqual(page.args('browser_open'), [{ label, bounds: GONE }], 'a grid with no size yet places nothing');
  assert.deepEqual(page.args('browser_navigate'), [{ label, url: 'http://localhost:5173/' }]);
  assert.deepEqual(page.state(tile), ['Loading…', 'tile-doc-state']);
  assert.equal(tile.subEl.textContent, 'http://localhost:5173/');
  assert.equal(tile.nameEl.title, 'http://localhost:5173/\n/w/app\n\nDouble-click to rename');
  assert.equal(page.patches().some((patch) => 'projectUrls' in patch), false, 'the address it went to was the remembered one');

  page.emit('browser:state', { label, title: 'Vite + React' });
  page.emit('browser:state', { label, url: 'http://localhost:5173/about', loading: false });
  assert.deepEqual(page.state(tile), ['Vite + React', 'tile-doc-state']);
  assert.equal(tile.browserStateEl.title, 'Vite + React\nhttp://localhost:5173/about');
  assert.equal(tile.nameEl.textContent, 'app', 'the page\'s title never renames the tile');
  assert.deepEqual(page.patches().filter((patch) => 'projectUrls' in patch).at(-1), { projectUrls: { '/w/app': 'http://localhost:5173/about' } });
  const saved = page.savedTiles().find((entry) => entry.kind === 'browser');
  assert.deepEqual([saved.url, saved.project, 'reloadOnBuild' in saved], ['http://localhost:5173/about', '/w/app', false]);

  for (const stray of [{ title: 'no label' }, { label: 'browser-inst999', url: 'http://localhost:1/' }, null]) page.emit('browser:state', stray);
  assert.equal(tile.browser.url, 'http://localhost:5173/about');
  await page.grid.closeTile(tile);
  assert.deepEqual(page.args('browser_close'), [{ label }]);
  const patches = page.patches().length;
  page.emit('browser:state', { label, url: 'http://localhost:5173/late' });
  assert.equal(page.patches().length, patches, 'a report for a closed tile changes nothing');
  assert.deepEqual(page.log.error, []);
});

test('a tile with nowhere to go says what to do; what is typed goes to the host, and a refusal shows in the header and stage', async () => {
  const page = await browserPage();
  const tile = await page.open('/w/app');
  assert.deepEqual(page.args('browser_navigate'), []);
  assert.equal(page.stage(tile), 'Type an address or a search, or start a dev server in a terminal and this will offer it.');
  const field = tile.el.querySelector('.browser-url');
  assert.equal(page.document.activeElement, field, 'a new tile with no address takes the typing');
  assert.deepEqual(page.state(tile), ['', 'tile-doc-state']);

  field.value = 'file:///etc/passwd';
  field.dispatchEvent(fakeEvent('keydown', { key: 'Enter' }));
  await drain();
  assert.deepEqual(page.args('browser_navigate'), [{ label: tile.browser.label, url: 'file:///etc/passwd' }]);
  assert.deepEqual(page.state(tile), ['Refused', 'tile-doc-state error']);
  assert.equal(page.stage(tile), '“file:///etc/passwd” is not somewhere a browser tile will go. It follows http and https only, and never one of Corvanta’s own addresses.');

  field.value = 'pasta with garlic';
  field.dispatchEvent(fakeEvent('keydown', { key: 'Enter' }));
  await drain();
  assert.equal(tile.browser.url, 'https://duckduckgo.com/?q=pasta+with+garlic');
  assert.deepEqual([page.state(tile), page.stage(tile)], [['Loading…', 'tile-doc-state'], '']);
  assert.equal(field.value, 'duckduckgo.com/?q=pasta+with+garlic', 'the field shows where the search went, not the words');
});

test('a view that cannot be made says why, and a tile closed while its view was made closes that view', async () => {
  const page = await browserPage({ failOpen: 'there is no window to put it in' });
  const tile = await page.open('/w/app', { url: 'http://localhost:5173/' });
  assert.equal(page.stage(tile), 'This tile could not open a webview: there is no window to put it in');
  assert.deepEqual(page.args('browser_navigate'), []);

  page.stand.failOpen = null;
  const opening = page.browsers.openBrowser('/w/app');
  await new Promise((resolve) => setTimeout(resolve, 0));
  const late = page.grid.allTiles().at(-1);
  const started = page.browsers.startBrowser(late);
  await page.grid.closeTile(late);
  await started;
  await opening;
  await drain();
  const label = late.browser.label;
  assert.deepEqual(page.args('browser_close').filter((args) => args.label === label), [{ label }]);
  assert.equal(page.stand.views.has(label), false);
  assert.equal(page.args('browser_open').filter((args) => args.label === label).length, 1, 'one open, however many asked');
});

test('each view covers its stage clipped to the grid, hides under what is drawn over it, and moves once a frame', async () => {
  const page = await browserPage({ ids: ['palette'] });
  const palette = page.byId('palette');
  palette.className = 'overlay';
  palette.hidden = true;
  palette.getBoundingClientRect = () => box(0, 0, 1400, 900);
  const [a, b] = [await page.open('/w/app'), await page.open('/w/api')];
  const ws = page.workspaces.activeWs();
  ws.gridEl.getBoundingClientRect = () => box(0, 100, 1000, 600);
  // A tile scrolled so that only its lower half is inside the grid.
  a.browserView.stage.getBoundingClientRect = () => box(10, 0, 480, 200);
  b.browserView.stage.getBoundingClientRect = () => box(510, 150, 480, 300);
  const aShown = { x: 10, y: 100, width: 480, height: 100, visible: true };
  const bShown = { x: 510, y: 150, width: 480, height: 300, visible: true };
  assert.deepEqual(plain(page.browsers.browserRect(a)), aShown);

  const before = page.calls('browser_place').length;
  for (let i = 0; i < 5; i++) page.browsers.placeBrowsers();
  await nextFrame();
  assert.equal(page.calls('browser_place').length - before, 2, 'five triggers in one frame: one place per tile');
  assert.deepEqual([page.lastPlace(a), page.lastPlace(b)], [aShown, bShown]);

  const menu = page.document.createElement('div');
  menu.className = 'ctx-menu';
  menu.getBoundingClientRect = () => box(100, 120, 200, 60);
  page.document.body.append(menu);
  page.browsers.placeBrowsers();
  await nextFrame();
  assert.deepEqual([page.lastPlace(a), page.lastPlace(b)], [GONE, bShown], 'only the tile under the menu hides');
  menu.remove();
  page.browsers.placeBrowsers();
  await nextFrame();
  assert.deepEqual([page.lastPlace(a), page.lastPlace(b)], [aShown, bShown], 'back where it was');

  palette.hidden = false;
  page.browsers.placeBrowsers();
  await nextFrame();
  assert.deepEqual([page.lastPlace(a), page.lastPlace(b)], [GONE, GONE], 'a full-window screen hides every view');
  palette.hidden = true;

  page.module('dashboard/minimize.js').minimizeTile(b);
  await nextFrame();
  assert.deepEqual([page.lastPlace(a), page.lastPlace(b)], [aShown, GONE], 'a minimized tile hides its view');
  await page.workspaces.newWorkspace();
  await nextFrame();
  assert.deepEqual([page.lastPlace(a), page.lastPlace(b)], [GONE, GONE], 'a workspace behind hides them all');
  assert.deepEqual(page.args('browser_close'), [], 'hidden, never closed');
});

test('a terminal\'s announced address sends only its project\'s tiles with no page; a build reloads only live tiles with one', async () => {
  const page = await browserPage({ settings: { projectUrls: { '/w/api': 'http://localhost:9999/' } } });
  const projects = page.module('dashboard/projects.js');
  const appTerm = await projects.openProjectTerminal('/w/app');
  const apiTerm = await projects.openProjectTerminal('/w/api');
  await drain();
  page.emit('browser:terminal', { id: apiTerm.id, url: 'http://localhost:8080/' });
  assert.equal(page.browsers.browserHomeFor('/w/api'), 'http://localhost:8080/', 'the announcement wins over the remembered address');
  assert.equal(page.browsers.rememberedUrl('/w/api'), 'http://localhost:9999/');

  const blank = await page.open('/w/app');
  const chosen = await page.open('/w/app', { url: 'http://localhost:3000/' });
  const other = await page.open('/w/api', { url: '' });
  const front = page.workspaces.activeWs();
  const back = await page.workspaces.newWorkspace();
  await page.workspaces.activateWorkspace(front);
  const behindBlank = await page.open('/w/app', { ws: back, url: '' });
  const behindChosen = await page.open('/w/app', { ws: back, url: 'http://localhost:7000/' });
  await drain();
  const opened = (tile) => page.args('browser_open').some((args) => args.label === tile.browser.label);
  assert.deepEqual([opened(behindBlank), opened(behindChosen)], [false, false], 'no view for a workspace behind');
  const sent = () => page.args('browser_navigate').map((args) => [args.label, args.url]);
  const before = sent().length;

  page.emit('browser:terminal', { id: 't99', url: 'http://localhost:1111/' });
  page.emit('browser:terminal', { id: appTerm.id, url: 'http://localhost:5173/' });
  await drain();
  assert.deepEqual(sent().slice(before), [[blank.browser.label, 'http://localhost:5173/']], 'only the app tile that had no page');
  assert.equal(chosen.browser.url, 'http://localhost:3000/');
  assert.deepEqual([other.browser.url, behindBlank.browser.url], ['', 'http://localhost:5173/']);

  const reloads = () => page.args('browser_reload').map((args) => args.label);
  page.emit('browser:terminal', { id: appTerm.id, rebuilt: true });
  assert.deepEqual(reloads().sort(), [blank.browser.label, chosen.browser.label].sort(), 'live, with an address, of this project');
  pick(await page.menu(chosen), 'Stop reloading when a build finishes');
  assert.equal(chosen.browser.reloadOnBuild, false);
  page.emit('browser:terminal', { id: appTerm.id, url: 'http://localhost:5174/', rebuilt: true });
  await drain();
  assert.deepEqual(reloads().slice(2), [blank.browser.label], 'turned off for that tile only');
  assert.equal(page.browsers.browserHomeFor('/w/app'), 'http://localhost:5174/');

  await page.workspaces.activateWorkspace(back);
  await drain();
  assert.deepEqual([opened(behindBlank), opened(behindChosen)], [true, true], 'the views open when their workspace comes forward');
  assert.deepEqual(sent().slice(-2).sort(), [[behindBlank.browser.label, 'http://localhost:5173/'], [behindChosen.browser.label, 'http://localhost:7000/']].sort());
});

test('saved tiles come back at their address with reloading on; one in a workspace behind opens when it comes forward', async () => {
  const page = await browserPage({
    settings: {
      activeWorkspace: 'ws1',
      workspaces: [
        { id: 'ws1', name: 'One', terminals: [{ kind: 'browser', url: 'http://localhost:5173/', project: '/w/app', path: '/w/app', title: 'preview' }] },
        { id: 'ws2', name: 'Two', terminals: [{ kind: 'browser', url: 'https://example.test/', project: '/w/api', path: '/w/api' }] },
      ],
    },
  });
  const first = page.grid.allTiles().find((tile) => tile.kind === 'browser');
  assert.deepEqual([first.title, first.projectPath, first.browser.url, first.browser.reloadOnBuild], ['preview', '/w/app', 'http://localhost:5173/', true]);
  assert.deepEqual(page.args('browser_navigate'), [{ label: first.browser.label, url: 'http://localhost:5173/' }]);
  assert.equal(page.args('browser_open').length, 1, 'nothing of the workspace behind');
  assert.deepEqual(plain(page.savedTiles().map(({ kind, url, project: folder }) => ({ kind, url, project: folder }))), [
    { kind: 'browser', url: 'http://localhost:5173/', project: '/w/app' },
    { kind: 'browser', url: 'https://example.test/', project: '/w/api' },
  ]);

  const two = page.workspaces.workspaceList()[1];
  await page.workspaces.activateWorkspace(two);
  await drain();
  const second = [...two.terms.values()][0];
  assert.deepEqual(page.args('browser_open').map((args) => args.label), [first.browser.label, second.browser.label]);
  assert.deepEqual(page.args('browser_navigate').at(-1), { label: second.browser.label, url: 'https://example.test/' });
  assert.equal(page.lastPlace(first).visible, false, 'the tile of the workspace left behind is hidden');
});

test('the tile menu: its rows in order, bookmarks of the project, this page\'s rows, and a terminal offering the preview', async () => {
  const page = await browserPage({
    settings: {
      projectUrls: { '/w/app': 'http://localhost:5173/' },
      browserBookmarks: { '/w/app': ['http://localhost:5173/', 'https://docs.test/guide', '', 7], '/w/api': 'nope' },
    },
  });
  const tile = await page.open('/w/app', { url: 'https://docs.test/guide', title: 'Docs' });
  page.emit('browser:state', { label: tile.browser.label, url: 'https://docs.test/guide', loading: false });
  assert.deepEqual(plain(page.browsers.browserBookmarks('/w/api')), []);
  const off = (menu, label) => menu.children.find((node) => node.classList.contains('ctx-item')
    && node.querySelector('.ctx-label').textContent === label).classList.contains('disabled');

  let menu = await page.menu(tile);
  assert.deepEqual(plain(menuLines(menu)), ['# Docs', 'Rename this tile…', 'Reset name to app', '—', 'Reload',
    'Go to what this project serves — docs.test/guide', 'Stop reloading when a build finishes', '—', 'Bookmarks [2]',
    'This page', 'Project [app]', '—', 'Minimize to the bar below', 'Close browser']);
  assert.equal(off(menu, 'Go to what this project serves — docs.test/guide'), true, 'the page a tile is on is what the project serves now');
  const marks = openSub(page, menu, 'Bookmarks');
  assert.deepEqual(plain(menuLines(marks)), ['# app', 'Remove this page', '—', 'http://localhost:5173/', 'docs.test/guide']);
  assert.deepEqual([off(marks, 'http://localhost:5173/'), off(marks, 'docs.test/guide')], [false, true], 'the page shown is not a place to go');
  pick(marks, 'Remove this page');
  assert.deepEqual(page.patches().at(-1), { browserBookmarks: { '/w/app': ['http://localhost:5173/'], '/w/api': 'nope' } });

  menu = await page.menu(tile);
  const thisPage = openSub(page, menu, 'This page');
  assert.deepEqual(plain(menuLines(thisPage)), ['Open in your real browser', 'Copy address', 'Remember this as what the project serves',
    'Forget the remembered address', '—', 'Developer tools']);
  pick(thisPage, 'Developer tools');
  assert.deepEqual(page.args('browser_devtools'), [{ label: tile.browser.label }]);
  menu = await page.menu(tile);
  pick(openSub(page, menu, 'This page'), 'Forget the remembered address');
  assert.deepEqual(page.patches().at(-1), { projectUrls: {} });
  menu = await page.menu(tile);
  assert.equal(menuLines(menu)[5], 'Nothing served by this project yet');
  assert.equal(off(menu, 'Nothing served by this project yet'), true);
  const forgotten = openSub(page, menu, 'This page');
  assert.equal(off(forgotten, 'Forget the remembered address'), true);
  pick(openSub(page, menu, 'Bookmarks'), 'http://localhost:5173/');
  await drain();
  assert.deepEqual(page.args('browser_navigate').at(-1), { label: tile.browser.label, url: 'http://localhost:5173/' });

  const terminal = await page.module('dashboard/projects.js').openProjectTerminal('/w/app');
  await drain();
  menu = await page.menu(terminal);
  assert.ok(menuLines(menu).includes('Preview http://localhost:5173/ beside this'), 'remembered again from the page\'s report');
  pick(menu, 'Preview http://localhost:5173/ beside this');
  await drain();
  const order = page.grid.allTiles();
  const preview = order[order.indexOf(terminal) + 1];
  assert.equal(preview && preview.kind, 'browser', 'a browser tile beside the terminal');
  // A new tile makes its view a frame after it is laid out, then sends it to its address.
  const sentThere = () => page.args('browser_navigate').some((call) => call.label === preview.browser.label);
  for (const end = Date.now() + patience(5000); !sentThere() && Date.now() < end;) await new Promise((resolve) => setTimeout(resolve, 10));
  assert.deepEqual(page.args('browser_navigate').at(-1), { label: preview.browser.label, url: 'http://localhost:5173/' });
});

test('what shows itself over the grid moves the views without telling them: the page watches the body, its screens and the grid', async () => {
  const observers = [];
  class MutationObserver {
    constructor(callback) { this.callback = callback; this.targets = []; observers.push(this); }
    observe(target, options) { this.targets.push([target, options]); }
  }
  const page = await browserPage({ ids: ['palette'], globals: { MutationObserver } });
  const tile = await page.open('/w/app');
  assert.equal(observers.length, 1, 'one observer for the page, made at start-up');
  const [observer] = observers;
  const palette = page.byId('palette');
  const watched = (node) => observer.targets.filter(([target]) => target === node).map(([, options]) => plain(options));
  assert.deepEqual(watched(page.document.body), [{ childList: true, attributes: true, attributeFilter: ['class', 'hidden'] }]);
  assert.deepEqual(watched(page.byId('gridHost')), [{ childList: true }]);
  assert.deepEqual(watched(palette), []);
  // A screen that appears after start-up is watched from the next change on, once.
  palette.className = 'overlay';
  const before = page.calls('browser_place').length;
  observer.callback([]);
  observer.callback([]);
  await nextFrame();
  assert.deepEqual(watched(palette), [{ attributes: true, attributeFilter: ['class', 'hidden'] }]);
  assert.equal(page.calls('browser_place').length - before, 1, 'the changes of one frame move the views once');
  assert.ok(tile.browserLive);
});
