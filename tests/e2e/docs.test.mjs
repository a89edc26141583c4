// Document tiles in the real window under real X input: typing, then a pause, saves once, carrying
// the text the buffer started from; the save coming back through the watcher leaves the caret where
// it was; a rewrite from outside replaces a clean view and flashes it, and over unsaved edits shows
// the bar and writes nothing until "Keep mine"; an edit typed while a save is out stays "Edited".
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, watch, writeFileSync } from 'node:fs';
import path from 'node:path';
import { gitRepo, screenshot, stepSession, tempDir } from './harness.mjs';
import { patience } from '../support/patience.mjs';

const xdo = (...args) => execFileSync('xdotool', args.map(String));

const root = tempDir('corvanta-docs-');
const projects = path.join(root, 'projects');
const alpha = path.join(projects, 'alpha');
const plan = path.join(alpha, 'plan.md');
const shots = path.join(root, 'shots');
const ORIGINAL = '# Plan\n\nFirst paragraph.\n\n- [ ] one\n- [ ] two\n';

// Every save is a rename over the file; writes from this test are made in place and do not count.
const renames = [];
let watcher;

before(() => {
  gitRepo(alpha);
  writeFileSync(plan, ORIGINAL);
  mkdirSync(shots, { recursive: true });
  watcher = watch(alpha, (type, name) => { if (type === 'rename' && name === 'plan.md') renames.push(Date.now()); });
});

after(() => {
  watcher?.close();
  if (!process.env.DOCS_KEEP) rmSync(root, { recursive: true, force: true });
  else console.log('kept', root);
});

const PRELUDE = `
const page = (name) => import(new URL('dashboard/' + name + '.js', location.href).href);
const box = (node) => { const r = node.getBoundingClientRect(); return { x: r.left + Math.min(r.width - 4, r.width / 2 + 120), y: r.top + r.height / 2 }; };
let last = null;
window.addEventListener('mousemove', (event) => { last = { x: event.clientX, y: event.clientY }; }, true);
const calibrate = async () => {
  last = null;
  step('calibrate');
  step('calibrated', await wait(() => last, 'the calibration move'));
};
const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const blockWith = (tile, text) => [...tile.view.page.querySelectorAll('.doc-block')].find((node) => node.textContent.includes(text));
const openArea = (tile) => tile.view.page.querySelector('textarea.doc-edit');
const bannerOf = (tile) => (tile.banner.hidden ? null : {
  text: tile.banner.querySelector('.doc-banner-text').textContent,
  buttons: [...tile.banner.querySelectorAll('.doc-banner-btn')].map((node) => ({ label: node.textContent, ...box(node) })),
});
`;

const PAGE = `async () => {
  const docs = await page('doc-tiles');
  const tile = await docs.openDoc(${JSON.stringify(plan)});
  await wait(() => tile.view && tile.view.peekText() === ${JSON.stringify(ORIGINAL)}, 'the document on screen');
  // Every label the state shows, in order, and every time the tile flashes.
  const labels = [];
  new MutationObserver(() => { if (labels.at(-1) !== tile.stateEl.textContent) labels.push(tile.stateEl.textContent); }).observe(tile.stateEl, { childList: true, characterData: true, subtree: true });
  let flashes = 0;
  new MutationObserver(() => { if (tile.body.classList.contains('doc-flash')) flashes += 1; }).observe(tile.body, { attributes: true, attributeFilter: ['class'] });
  const changes = [];
  window.corvanta.onDocChanged((payload) => changes.push(payload.path));
  // The tile reads the file on every change event before it decides; a read of this page's own
  // answers after the tile's, since the host answers in order.
  const afterTileRead = async () => { await window.corvanta.docRead(${JSON.stringify(plan)}); await painted(); };
  await painted();
  step('opened', { para: box(blockWith(tile, 'First paragraph')) });

  let area = await wait(() => openArea(tile), 'the block opened by the click');
  await wait(() => area.value.endsWith(' and more'), 'the typing');
  step('typed', { label: tile.stateEl.textContent });
  await wait(() => tile.stateEl.textContent === 'Saved', 'the save', 10000);
  const caret = area.selectionStart;
  await wait(() => changes.length >= 1, 'the save to come back as a change');
  await afterTileRead();
  step('own-event', { changes, same: openArea(tile) === area, focused: document.activeElement === area, caret, now: area.selectionStart,
    value: area.value, labels: labels.slice(), flashes });
  await wait(() => area.value.endsWith(' and more!'), 'the key typed after the save');
  step('kept-typing', { value: area.value });
  await wait(() => !openArea(tile) && tile.stateEl.textContent === 'Saved', 'the block closed and saved', 10000);
  step('clean', {});

  await wait(() => tile.view.peekText().includes('Rewritten by an agent'), 'the outside rewrite', 10000);
  await painted();
  step('rewritten', { text: tile.view.peekText(), flashes, dirty: tile.view.isDirty(), label: tile.stateEl.textContent,
    para: box(blockWith(tile, 'Rewritten by an agent')) });

  area = await wait(() => openArea(tile), 'the block opened again');
  await wait(() => area.value.endsWith(' mine'), 'the edit of mine');
  step('dirty', {});
  const banner = await wait(() => bannerOf(tile), 'the conflict bar', 10000);
  await painted();
  step('conflict', { banner, label: tile.stateEl.textContent, text: tile.view.peekText() });
  // Nothing to wait for but time: the pause after typing has to pass without a write.
  await new Promise((resolve) => setTimeout(resolve, 2 * window.CorvantaDoc.IDLE_MS));
  step('held', { label: tile.stateEl.textContent });
  await wait(() => !bannerOf(tile) && tile.stateEl.textContent === 'Saved', 'Keep mine to save', 10000);
  step('kept-mine', { text: tile.view.peekText() });

  area = await wait(() => { const open = openArea(tile); return open && open.value.endsWith('!x') && open; }, 'the first key', 10000);
  const seen = labels.length;
  step('typed-x', {});
  await wait(() => area.value.endsWith('!xyz'), 'the keys typed while the save was out', 20000);
  await wait(() => labels.slice(seen).includes('Saving…') && tile.stateEl.textContent !== 'Saving…', 'the save to return', 20000);
  const written = await window.corvanta.docRead(${JSON.stringify(plan)});
  await painted();
  step('edited-during-save', { label: tile.stateEl.textContent, labels: labels.slice(seen), dirty: tile.view.isDirty(), onDisk: written.doc.text });
  await wait(() => tile.stateEl.textContent === 'Saved', 'the next save', 10000);
  step('done', { text: tile.view.peekText() });
}`;

test('a document tile saves after a pause, keeps the caret through its own save, and asks before overwriting', { timeout: patience(180000) }, async () => {
  const session = stepSession(PAGE, { settings: { root: projects }, prelude: PRELUDE, first: 'await calibrate();' });
  try {
    await session.next('calibrate');
    xdo('mousemove', 700, 500);
    const seen = await session.next('calibrated');
    const to = ({ x, y }) => [Math.round(x + 700 - seen.x), Math.round(y + 500 - seen.y)];
    const clickAt = (at) => { xdo('mousemove', ...to(at)); xdo('click', 1); };

    const { para } = await session.next('opened');
    clickAt(para);
    xdo('type', '--delay', 60, ' and more');
    const typedAt = Date.now();
    assert.equal((await session.next('typed')).label, 'Edited');
    const own = await session.next('own-event');
    assert.equal(renames.length, 1, 'one write for the whole burst of typing');
    assert.ok(renames[0] - typedAt >= 600, `the write waited for the pause (${renames[0] - typedAt} ms after the last key)`);
    assert.equal(readFileSync(plan, 'utf8'), '# Plan\n\nFirst paragraph. and more\n\n- [ ] one\n- [ ] two\n');
    assert.deepEqual(own.changes, [plan]);
    assert.deepEqual([own.same, own.focused, own.now], [true, true, own.caret], 'the open block and its caret stay');
    assert.deepEqual(own.labels, ['Edited', 'Saving…', 'Saved']);
    assert.equal(own.flashes, 0, 'its own save does not flash');
    xdo('type', '!');
    assert.equal((await session.next('kept-typing')).value, 'First paragraph. and more!');
    xdo('key', 'Escape');
    await session.next('clean');
    const cleanWrites = renames.length;

    writeFileSync(plan, '# Plan\n\nRewritten by an agent.\n\n- [x] one\n- [ ] two\n');
    const rewritten = await session.next('rewritten');
    screenshot(path.join(shots, 'rewritten.png'));
    assert.equal(rewritten.text, '# Plan\n\nRewritten by an agent.\n\n- [x] one\n- [ ] two\n');
    assert.deepEqual([rewritten.flashes, rewritten.dirty, rewritten.label], [1, false, 'Saved']);
    assert.equal(renames.length, cleanWrites, 'taking the file in writes nothing');

    clickAt(rewritten.para);
    xdo('type', '--delay', 30, ' mine');
    await session.next('dirty');
    writeFileSync(plan, '# Plan\n\nTheirs, written meanwhile.\n');
    const conflict = await session.next('conflict');
    screenshot(path.join(shots, 'conflict.png'));
    assert.equal(conflict.banner.text, 'plan.md changed on disk while you were editing it.');
    assert.deepEqual(conflict.banner.buttons.map((button) => button.label), ['Keep mine', 'Take theirs']);
    assert.equal(conflict.label, 'Changed on disk');
    assert.equal(conflict.text, '# Plan\n\nRewritten by an agent. mine\n\n- [x] one\n- [ ] two\n', 'what is on screen stays');
    await session.next('held');
    assert.equal(readFileSync(plan, 'utf8'), '# Plan\n\nTheirs, written meanwhile.\n', 'nothing written over theirs');
    assert.equal(renames.length, cleanWrites);
    clickAt(conflict.banner.buttons[0]);
    const mine = await session.next('kept-mine');
    assert.equal(readFileSync(plan, 'utf8'), mine.text);
    assert.equal(mine.text, '# Plan\n\nRewritten by an agent. mine\n\n- [x] one\n- [ ] two\n');
    assert.equal(renames.length, cleanWrites + 1);

    // The host is held while the pause after "x" runs out in the page, so the save is out when
    // "yz" reaches the page: the freeze is the only way to widen a write that takes a millisecond.
    clickAt(rewritten.para);
    xdo('type', '!x');
    await session.next('typed-x');
    const host = session.app.child.pid;
    process.kill(host, 'SIGSTOP');
    try {
      await new Promise((resolve) => setTimeout(resolve, 1200));
      xdo('type', '--delay', 20, 'yz');
    } finally {
      process.kill(host, 'SIGCONT');
    }
    const during = await session.next('edited-during-save');
    assert.equal(during.onDisk, '# Plan\n\nRewritten by an agent. mine!x\n\n- [x] one\n- [ ] two\n', JSON.stringify(during));
    assert.deepEqual([during.label, during.dirty], ['Edited', true], JSON.stringify(during.labels));
    const done = await session.next('done');
    assert.equal(readFileSync(plan, 'utf8'), done.text);
    assert.ok(done.text.includes('mine!xyz\n'));
  } finally {
    await session.app.stop();
  }
});
