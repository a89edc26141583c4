// Renaming a project folder through the real window: the project menu, the prompt, and the
// host's move on disk.
import test from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { inPage, tempDir } from './harness.mjs';

test('Rename… in the project menu renames the folder on disk and the list follows', async () => {
  const root = path.join(tempDir('corvanta-rename-'), 'dev');
  mkdirSync(path.join(root, 'alpha'), { recursive: true });
  writeFileSync(path.join(root, 'alpha', 'package.json'), '{"name":"alpha"}\n');
  writeFileSync(path.join(root, 'alpha', 'notes.txt'), 'kept\n');
  mkdirSync(path.join(root, 'beta'), { recursive: true });
  writeFileSync(path.join(root, 'beta', 'package.json'), '{}\n');

  const { result } = await inPage(`async (report) => {
    const until = async (test, what) => {
      for (let i = 0; i < patience(400); i++) {
        const value = test();
        if (value) return value;
        await new Promise((r) => setTimeout(r, 25));
      }
      throw new Error('gave up waiting for ' + what);
    };
    const names = () => [...document.querySelectorAll('#projectList .proj-name')].map((node) => node.textContent);
    await until(() => names().includes('alpha'), 'the list');
    const row = [...document.querySelectorAll('.proj')].find((node) => node.querySelector('.proj-name').textContent === 'alpha');
    const box = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 40, clientY: box.top + 8 }));
    const item = await until(() => [...document.querySelectorAll('.ctx-menu .menu-row')].find((node) => node.textContent === 'Rename…'), 'the menu');
    item.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));
    const input = document.getElementById('promptInput');
    await until(() => !document.getElementById('prompt').hidden, 'the prompt');
    const asked = { value: input.value, note: document.getElementById('promptNote').textContent };
    input.value = 'alpha-renamed';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    const status = document.getElementById('sidebarStatus');
    await until(() => names().includes('alpha-renamed') || (!status.hidden && status.textContent), 'the move');
    report({ asked, names: names(), status: status.hidden ? '' : status.textContent, recents: (await window.corvanta.getSettings()).recents || [] });
  }`, { settings: { root, recents: [path.join(root, 'alpha')] } });

  assert.equal(result.thrown, undefined);
  assert.deepEqual(result.asked, { value: 'alpha', note: 'rename' });
  assert.equal(result.status, '', 'the move was not refused');
  // The recent projects list it too, under its new name.
  assert.deepEqual(result.names, ['alpha-renamed', 'alpha-renamed', 'beta']);
  assert.equal(existsSync(path.join(root, 'alpha')), false);
  assert.equal(existsSync(path.join(root, 'alpha-renamed', 'notes.txt')), true, 'the folder moved with what was in it');
  assert.deepEqual(result.recents, [path.join(root, 'alpha-renamed')], 'the host rewrote the settings that named it');
});
