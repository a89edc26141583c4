// Around the tiles in the real window: a file dropped on a bash tile lands quoted in its prompt,
// and the cards of minimized tiles reorder the hidden tiles without moving a visible one.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { inPage, tempDir } from './harness.mjs';

test('a dropped file is typed quoted into the prompt; reordering three cards moves no visible tile', async () => {
  const base = tempDir('corvanta-e2e-extras-');
  const root = path.join(base, 'dev');
  mkdirSync(path.join(root, 'alpha'), { recursive: true });
  const shot = path.join(base, 'a b.png');
  writeFileSync(shot, 'not really a picture');
  const url = `file://${shot.split('/').map(encodeURIComponent).join('/')}`;
  const terminals = ['t1', 't2', 't3', 't4', 't5'].map((title) => ({ path: path.join(root, 'alpha'), title }));
  const settings = { root, shell: 'bash', workspaces: [{ id: 'ws1', name: 'Extras', root, terminals }], activeWorkspace: 'ws1' };

  const { result, appdata } = await inPage(`async (report) => {
    const c = window.corvanta;
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const wait = async (check, what, ms = 40000) => {
      const end = Date.now() + patience(ms);
      while (Date.now() < end) { const value = await check(); if (value) return value; await sleep(60); }
      throw new Error('timed out waiting for ' + what);
    };
    const textOf = (id) => c.viewAsk(id, 'text', { lines: 30 }).then((answer) => (answer && answer.text) || '');
    const tiles = () => [...document.querySelectorAll('.ws-grid.active > .tile')];
    const named = (name) => tiles().find((tile) => tile.querySelector('.tile-name').textContent === name);
    const names = (nodes) => nodes.map((node) => node.querySelector('.tile-name, .min-name').textContent);
    await wait(() => tiles().length === 5 && tiles().every((tile) => tile.dataset.session), 'the tiles');
    const first = named('t1');
    const id = first.dataset.session;
    await wait(async () => /[$#] ?$/.test(await textOf(id)), 'the prompt');

    const data = new DataTransfer();
    data.items.add(new File(['x'], 'a b.png', { type: 'image/png' }));
    data.setData('text/uri-list', ${JSON.stringify(url)});
    // Anywhere else the window refuses the drop, so it never navigates to the file.
    const elsewhere = new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true });
    document.getElementById('sidebar').dispatchEvent(elsewhere);
    // (A script's own DataTransfer keeps its drop effect, so only the claim can be seen here.)
    const refused = elsewhere.defaultPrevented;
    const target = first.querySelector('.term-host');
    const over = new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true });
    target.dispatchEvent(over);
    const overTile = first.classList.contains('file-over');
    target.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    const quoted = ${JSON.stringify(`'${shot}'`)};
    await wait(async () => (await textOf(id)).includes(quoted), 'the path in the prompt');
    // A mark typed after it shows the space the drop left, on the same unrun line.
    c.writeTerminal(id, 'Z');
    await wait(async () => (await textOf(id)).includes(quoted + ' Z'), 'the mark after the path');
    await sleep(300);
    const typed = await textOf(id);
    c.writeTerminal(id, '\\u0015');

    const box = (tile) => { const r = tile.getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round).join(','); };
    for (const name of ['t2', 't3', 't5']) {
      named(name).querySelector('.tile-btn[title^="Minimize"]').click();
    }
    await sleep(200);
    const visible = () => tiles().filter((tile) => !tile.classList.contains('minimized'));
    const before = visible().map(box);
    const cards = () => [...document.querySelectorAll('.min-tray.active .min-card')];
    const cardsBefore = names(cards());
    const barShown = !document.getElementById('minBar').hidden;
    const at = (node) => { const r = node.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2, left: r.left }; };
    const moving = cards()[2];
    const from = at(moving);
    const to = at(cards()[0]);
    moving.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, clientX: from.x, clientY: from.y }));
    for (const x of [from.x - 10, (from.x + to.left) / 2, to.left + 2]) {
      window.dispatchEvent(new PointerEvent('pointermove', { clientX: x, clientY: to.y }));
      await sleep(30);
    }
    window.dispatchEvent(new PointerEvent('pointerup', { clientX: to.left + 2, clientY: to.y }));
    await sleep(300);
    const after = visible().map(box);
    const report1 = {
      refused, overTile, overClaimed: over.defaultPrevented, typed, cardsBefore, barShown, cardsAfter: names(cards()),
      gridAfter: names(tiles()), visibleSame: JSON.stringify(before) === JSON.stringify(after),
    };
    for (const card of cards()) card.click();
    await sleep(300);
    report({ ...report1, restored: names(visible()), barHidden: document.getElementById('minBar').hidden,
      saved: (await c.getSettings()).workspaces[0].terminals.map((entry) => entry.title) });
  }`, { settings, timeoutMs: 90000 });

  assert.equal(result.thrown, undefined);
  assert.equal(result.refused, true);
  assert.equal(result.overClaimed, true);
  assert.equal(result.overTile, true);
  const line = result.typed.split('\n').find((one) => one.includes(`'${shot}'`));
  assert.match(line, new RegExp(`[$#] '${shot.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}' Z$`), result.typed);
  assert.doesNotMatch(result.typed, /No such file|command not found/, 'nothing was run');
  assert.equal(result.barShown, true);
  assert.deepEqual(result.cardsBefore, ['t2', 't3', 't5']);
  assert.deepEqual(result.cardsAfter, ['t5', 't2', 't3']);
  assert.deepEqual(result.gridAfter, ['t1', 't5', 't2', 't4', 't3']);
  assert.equal(result.visibleSame, true, 'no visible tile moved');
  assert.deepEqual(result.restored, ['t1', 't5', 't2', 't4', 't3']);
  assert.equal(result.barHidden, true);
  assert.deepEqual(result.saved, ['t1', 't5', 't2', 't4', 't3']);
  const file = JSON.parse(readFileSync(path.join(appdata, 'corvanta-settings.json'), 'utf8'));
  assert.deepEqual(file.workspaces[0].terminals.map((entry) => entry.minimized), [false, false, false, false, false]);
});
