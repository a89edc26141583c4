// Monitors by name and place, homes found again by id or by origin, and the monitor picker, against
// a recording host whose monitor list the test changes between calls.
import test from 'node:test';
import assert from 'node:assert/strict';
import { dashboard, drain, menuLines, menus, monitor, pick, rowOf } from './settings-page.mjs';

const withMonitors = async (list) => {
  const page = await dashboard({ answers: { displays_list: () => page.monitors } });
  page.monitors = list;
  page.displays = page.module('dashboard/displays.js');
  page.setMonitors = async (next) => {
    page.monitors = next;
    await page.displays.refreshDisplays();
  };
  await page.displays.refreshDisplays();
  return page;
};

test('monitors are named by their place from left to right, by their own name, else by their number', async () => {
  const page = await withMonitors([]);
  const d = page.displays;
  const cases = [
    // Listed right first: the origin decides, not the host's order.
    [[monitor('B', 'DELL U2720', 1920, 0), monitor('A', '  ', 0, 0, { primary: true })],
      ['A', 'B'], ['Left', 'DELL U2720 (Right)'], ['Left', 'Right (DELL U2720)']],
    [[monitor('M', 'Built-in', 0, 0)], ['M'], ['Built-in (Main)'], ['Main (Built-in)']],
    [[monitor('R', '', 3840, 0), monitor('C', 'HP', 1920, 0), monitor('L', '', 0, 0)],
      ['L', 'C', 'R'], ['Left', 'HP (Center)', 'Right'], ['Left', 'Center (HP)', 'Right']],
    // Past three there are no place names; the same x is ordered by y.
    [[monitor('d', '', 1920, 1080), monitor('c', 'HP', 1920, 0), monitor('b', 'LG', 0, 1080), monitor('a', '', 0, 0)],
      ['a', 'b', 'c', 'd'], ['Display 1', 'LG', 'HP', 'Display 4'], ['Display 1', 'LG', 'HP', 'Display 4']],
  ];
  for (const [list, order, identities, directions] of cases) {
    await page.setMonitors(list);
    const ordered = d.displaysLeftToRight();
    assert.deepEqual(ordered.map((entry) => entry.id), order);
    assert.deepEqual(ordered.map(d.displayIdentity), identities);
    assert.deepEqual(ordered.map(d.displayDirection), directions);
  }
  await page.setMonitors([monitor('B', 'DELL', 1920, 0), monitor('A', '', 0, 0, { width: 2559.6, height: 1439.5, primary: true })]);
  const [left, right] = d.displaysLeftToRight();
  assert.deepEqual([d.displaySub(left), d.displaySub(right)], ['2560×1440 · primary', '1920×1080']);
  assert.deepEqual({ ...d.displayRef(right) }, { id: 'B', x: 1920, y: 0 });
  assert.equal(d.displayNumber(monitor('zz', '', 99, 99)), 'Display 1', 'a monitor not in the list');
});

test('a home is found by its id, else by its origin, else not at all; its labels follow', async () => {
  const page = await withMonitors([monitor('B', 'DELL', 1920, 0), monitor('A', '', 0, 0)]);
  const d = page.displays;
  const idOf = (ref) => (d.resolveDisplay(ref) || { id: null }).id;
  assert.equal(idOf({ id: 'A', x: 1920, y: 0 }), 'A', 'the id wins over an origin that moved');
  assert.equal(idOf({ id: 'renamed-after-reboot', x: 1920, y: 0 }), 'B');
  assert.equal(idOf({ id: 'gone', x: 10, y: 10 }), null);
  assert.equal(idOf(null), null);
  assert.deepEqual([d.homeLabel({ id: 'B', x: 0, y: 0 }), d.homeShort({ id: 'B', x: 0, y: 0 })], ['DELL (Right)', 'Right']);
  assert.deepEqual([d.homeLabel({ id: 'gone', x: 5, y: 5 }), d.homeShort({ id: 'gone', x: 5, y: 5 })], [null, null]);

  await page.setMonitors([monitor('B', 'DELL', 1920, 0)]);
  assert.equal(d.homeLabel({ id: 'A', x: 0, y: 0 }), null, 'the unplugged home has no label');
  await page.setMonitors([monitor('B', 'DELL', 0, 0), monitor('A2', 'Acer', 1920, 0), monitor('C', 'HP', 3840, 0), monitor('D', '', 0, 1080)]);
  assert.equal(d.homeShort({ id: 'C', x: 0, y: 0 }), 'HP', 'no place names past three: the name');
  assert.equal(d.homeShort({ id: 'D', x: 0, y: 0 }), 'Display 2');
});

test('the picker: one monitor only says so, a stale id is still checked by its origin, and picking answers a reference', async () => {
  const page = await withMonitors([monitor('A', 'Built-in', 0, 0)]);
  const picked = [];
  const open = async (current) => {
    await page.displays.showDisplayMenu(null, { title: 'Home monitor for this terminal', current, onPick: (ref) => picked.push(ref) });
    await drain();
    return menus(page).at(-1);
  };
  let menu = await open(null);
  assert.deepEqual(menuLines(menu), ['# Home monitor for this terminal', 'Only one display attached']);
  assert.ok(rowOf(menu, 'Only one display attached').classList.contains('disabled'));
  assert.ok(menu.classList.contains('studio-menu'));
  menu = await open({ id: 'A', x: 0, y: 0 });
  assert.deepEqual(menuLines(menu).slice(1), ['Only one display attached', '—', 'No home monitor [leave it wherever it is]']);

  page.monitors = [monitor('B', 'DELL', 1920, 0), monitor('A', '', 0, 0, { primary: true })];
  menu = await open({ id: 'before-reboot', x: 1920, y: 0 });
  assert.deepEqual(menuLines(menu), ['# Home monitor for this terminal', 'Left [1920×1080 · primary]', '✓ DELL (Right) [1920×1080]', '—',
    'No home monitor [leave it wherever it is]']);
  assert.equal(menus(page).length, 1, 'the earlier picker closed');
  pick(menu, 'Left');
  menu = await open(null);
  pick(menu, 'DELL (Right)');
  menu = await open({ id: 'A', x: 0, y: 0 });
  pick(menu, 'No home monitor');
  assert.deepEqual(picked.map((ref) => (ref ? { ...ref } : ref)), [{ id: 'A', x: 0, y: 0 }, { id: 'B', x: 1920, y: 0 }, null]);
});

test('the picker opens under its anchor, kept inside the window, and above the anchor near the bottom', async () => {
  const page = await withMonitors([]);
  const place = page.displays.pickerPlace;
  const anchor = (left, top, bottom) => ({ left, top, bottom });
  assert.deepEqual({ ...place(anchor(100, 40, 60), 210, 120, 1400, 900) }, { left: 100, top: 64 });
  assert.deepEqual({ ...place(anchor(1300, 40, 60), 210, 120, 1400, 900) }, { left: 1186, top: 64 });
  assert.deepEqual({ ...place(anchor(300, 820, 850), 210, 120, 1400, 900) }, { left: 300, top: 696 });
  assert.deepEqual({ ...place(anchor(-20, 60, 80), 210, 880, 1400, 900) }, { left: 4, top: 4 });
});

test('a Studio home is kept per project in the settings; none removes the entry', async () => {
  const page = await withMonitors([monitor('A', '', 0, 0)]);
  const d = page.displays;
  const tile = { projectPath: '/w/app' };
  d.setStudioHome(tile, { id: 'A', x: 0, y: 0 });
  d.setStudioHome({ projectPath: '/w/api' }, { id: 'B', x: 1920, y: 0 });
  assert.deepEqual({ ...d.studioHome(tile) }, { id: 'A', x: 0, y: 0 });
  d.setStudioHome(tile, null);
  assert.equal(d.studioHome(tile), null);
  assert.deepEqual(JSON.parse(JSON.stringify(page.patches().at(-1))), { studioDisplays: { '/w/api': { id: 'B', x: 1920, y: 0 } } });
});
