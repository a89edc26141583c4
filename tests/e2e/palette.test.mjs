// The keymap in the real window with real X key presses: chords the page binds open the palette and
// the shortcuts sheet from a focused terminal and the shell receives nothing of them, while an
// unbound chord still reaches the shell.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { stepSession, tempDir } from './harness.mjs';

const xdo = (...args) => execFileSync('xdotool', args.map(String));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs `body` in the dashboard page; it reports steps while the test acts.
const session = (body, settings) => stepSession(body, {
  settings,
  env: { HOME: tempDir('corvanta-home-') },
  prelude: "const page = (name) => import(new URL('dashboard/' + name + '.js', location.href).href);",
});

test('Ctrl+Shift+P in a focused terminal opens the palette and the shell receives nothing', async () => {
  const root = path.join(tempDir('corvanta-palette-'), 'dev');
  mkdirSync(path.join(root, 'alpha'), { recursive: true });
  writeFileSync(path.join(root, 'alpha', 'package.json'), '{"name":"alpha"}\n');
  const run = session(`async () => {
    const grid = await page('grid');
    await wait(() => grid.allTiles().length === 1 && grid.allTiles()[0].id && grid.allTiles()[0].term, 'the terminal');
    const tile = grid.allTiles()[0];
    await wait(() => /[#$] ?$/.test(tile.term.buffer.active.getLine(tile.term.buffer.active.cursorY + tile.term.buffer.active.baseY)
      .translateToString(true)), 'the prompt', 20000);
    // The chords come from the keymap the host composed.
    const { CorvantaCustomize } = await page('customize');
    await wait(() => CorvantaCustomize.commandFor('Ctrl+Shift+P') === 'palette.open', "the host's keymap");
    const sent = [];
    tile.term.onData((data) => sent.push(data));
    grid.focusTile(tile);
    await wait(() => tile.el.contains(document.activeElement), 'the terminal focused');
    step('focused');
    const palette = document.getElementById('palette');
    await wait(() => !palette.hidden, 'the palette');
    await sleep(400);
    step('opened', { sent, input: document.activeElement && document.activeElement.id });
    palette.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    await wait(() => palette.hidden && tile.el.contains(document.activeElement), 'the terminal focused again');
    step('closed');
    // Ctrl+K is a key the terminal would send on; taken by the page, it opens the sheet instead.
    const sheet = document.getElementById('shortcuts');
    await wait(() => !sheet.hidden, 'the shortcuts sheet');
    await sleep(400);
    step('sheet', { sent: sent.slice() });
    sheet.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    grid.focusTile(tile);
    await wait(() => sheet.hidden && tile.el.contains(document.activeElement), 'the terminal focused after the sheet');
    step('reclosed');
    await wait(() => sent.length > 0, 'the unbound chord in the shell', 10000);
    step('unbound', { sent });
  }`, { root, shell: 'bash', startup: '', workspaces: [{ id: 'ws1', name: 'Keys', root, startup: '', terminals: [{ path: path.join(root, 'alpha') }] }],
    activeWorkspace: 'ws1' });
  await run.next('focused');
  // No window manager here: the pointer over the window gives it the keyboard.
  xdo('mousemove', 300, 200);
  xdo('key', 'ctrl+shift+p');
  const opened = await run.next('opened');
  assert.deepEqual(opened.sent, [], 'the terminal received nothing');
  assert.equal(opened.input, 'paletteInput', 'the palette has the keys');
  await run.next('closed');
  xdo('key', 'ctrl+k');
  assert.deepEqual((await run.next('sheet')).sent, [], 'nor of a chord it would otherwise send on');
  await run.next('reclosed');
  xdo('key', 'ctrl+p');
  const { sent } = await run.next('unbound');
  assert.deepEqual(sent, ['\x10'], 'a chord the keymap leaves alone is the shell’s');
  await run.app.stop();
});
