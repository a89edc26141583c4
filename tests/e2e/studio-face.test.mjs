// A Roblox terminal's Studio face in the real dashboard under Xvfb: a scripted plugin over the real
// link sends Studio's output, an error arriving unseen badges the flip button and raises the
// tile's attention, a real click flips the tile to the backlog and answers both, and an agent's
// MCP client reads the same output as text.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { agentClient, stepSession, tempDir } from './harness.mjs';
import { FakeStudioPlugin } from '../support/fake-studio-plugin.mjs';
import { patience } from '../support/patience.mjs';

const xdo = (...args) => execFileSync('xdotool', args.map(String));
const LISTENING = /studio link listening on http:\/\/127\.0\.0\.1:(\d+)/;

const PRELUDE = `
  const box = (node) => { const r = node.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; };
  let last = null;
  window.addEventListener('mousemove', (event) => { last = { x: event.clientX, y: event.clientY }; }, true);
  // What the face's terminal has drawn, line by line.
  const drawn = (term) => {
    const buffer = term.buffer.active;
    const rows = [];
    for (let i = 0; i < buffer.length; i++) rows.push(buffer.getLine(i).translateToString(true));
    return rows.join('\\n').trimEnd();
  };`;

const BODY = `async () => {
  const G = await import(new URL('dashboard/grid.js', location.href).href);
  await wait(() => G.allTiles().length === 1 && G.allTiles()[0].id, 'the tile');
  const tile = G.allTiles()[0];
  step('tile', { id: tile.instId });
  await wait(() => !tile.flipBtn.hidden, 'the flip button');
  step('shown', { badge: tile.flipBtn.classList.contains('badge'), attention: tile.attention });
  await wait(() => tile.flipBtn.classList.contains('badge') && tile.attention, 'the badge');
  // The page's position on the screen, from where a real pointer move lands in it.
  step('calibrate');
  await wait(() => last, 'the calibration move');
  step('badged', {
    seen: last, at: box(tile.flipBtn), title: tile.flipBtn.title, marked: tile.el.classList.contains('attention'),
  });
  await wait(() => tile.face === 'studio' && tile.faceTerm, 'the flip');
  await wait(() => drawn(tile.faceTerm).includes('after the flip'), 'the backlog and the next line');
  step('flipped', {
    text: drawn(tile.faceTerm), attention: tile.attention, marked: tile.el.classList.contains('attention'),
    badge: tile.flipBtn.classList.contains('badge'), pressed: tile.flipBtn.getAttribute('aria-pressed'),
    overlay: !tile.faceEl.hidden, bar: tile.faceEl.querySelector('.tile-face-name').textContent,
    faceSize: [tile.faceTerm.cols, tile.faceTerm.rows], termSize: [tile.term.cols, tile.term.rows],
  });
}`;

test('an unseen Studio error badges the flip, a click shows the backlog and answers it, and an agent reads the face', { timeout: patience(180000) }, async () => {
  const root = path.join(tempDir('corvanta-face-'), 'dev');
  const project = path.join(root, 'car-steal');
  mkdirSync(project, { recursive: true });
  writeFileSync(path.join(project, 'default.project.json'), JSON.stringify({ name: 'Car Steal', tree: { $className: 'DataModel' } }));
  const settings = {
    root, shell: 'bash', startup: '',
    workspaces: [{ id: 'ws1', name: 'Roblox', root, startup: '', terminals: [{ path: project }] }],
    activeWorkspace: 'ws1',
    studioLinks: { [project]: 'Car Steal' },
  };
  const session = stepSession(BODY, { settings, prelude: PRELUDE });
  const { app, next, fresh } = session;
  let plugin = null;
  let client = null;
  try {
    const { id } = await next('tile');
    await app.waitFor(LISTENING);
    const port = Number(LISTENING.exec(app.stderr)[1]);
    const token = readFileSync(path.join(fresh.appdata, 'studio-token'), 'utf8').trim();
    plugin = new FakeStudioPlugin({ port, token });
    assert.equal((await plugin.hello({ place: 'Car Steal', placeId: 0, gameId: 0, build: 'e2e' })).status, 200);
    plugin.start();

    // Ordinary output first: the button comes, but nothing is raised.
    await plugin.log([{ k: 'out', m: 'Hello world!' }, { k: 'info', m: 'loaded 3 modules' }]);
    const first = await next('shown');
    assert.equal(first.attention, false);
    await plugin.log([{ k: 'err', m: 'ServerScript:4: boom\nStack Begin\nScript line 4' }, { k: 'warn', m: 'slow' }]);
    await next('calibrate');
    xdo('mousemove', 700, 500);
    const badged = await next('badged');
    assert.equal(badged.marked, true);
    assert.match(badged.title, /^Show Studio's output — the shell keeps running underneath\n\nStudio · Car Steal · Edit\n1 error since you last looked$/);

    // A real click on the flip button.
    const offset = { x: 700 - badged.seen.x, y: 500 - badged.seen.y };
    xdo('mousemove', Math.round(badged.at.x + offset.x), Math.round(badged.at.y + offset.y));
    await new Promise((resolve) => setTimeout(resolve, 100));
    xdo('click', 1);
    await new Promise((resolve) => setTimeout(resolve, 300));
    await plugin.log([{ k: 'out', m: 'after the flip' }]);
    const flipped = await next('flipped');
    assert.deepEqual([flipped.attention, flipped.marked, flipped.badge, flipped.pressed, flipped.overlay, flipped.bar],
      [false, false, false, 'true', true, 'Car Steal']);
    assert.equal(flipped.text, ['Hello world!', 'loaded 3 modules', 'ServerScript:4: boom', 'Stack Begin', 'Script line 4', 'slow',
      'after the flip'].join('\n'));
    assert.ok(flipped.faceSize[0] > 20 && flipped.faceSize[1] > 5, `the face was fitted: ${flipped.faceSize}`);

    client = await agentClient(fresh.env);
    const result = await client.callTool({ name: 'corvanta_read', arguments: { tile: id, face: 'studio', lines: 4 } });
    assert.notEqual(result.isError, true, JSON.stringify(result));
    const read = JSON.parse(result.content.find((part) => part.type === 'text').text);
    assert.deepEqual([read.face, read.place, read.lines, read.totalLines, read.more], ['studio', 'Car Steal', 6, 5, true]);
    assert.equal(read.text, '[info] loaded 3 modules\n[error] ServerScript:4: boom\nStack Begin\nScript line 4\n[warn] slow\nafter the flip');
    assert.deepEqual(read.studio && [read.studio.place, read.studio.plugin, read.studio.errors, read.studio.output_lines], ['Car Steal', true, 1, 5]);
  } finally {
    if (client) await client.close();
    if (plugin) plugin.close();
    await app.stop();
  }
});
