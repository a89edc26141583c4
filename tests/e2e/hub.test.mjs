// The hub and the plan composer in the real window: the hub opened by its command, a plan with a
// placeholder composed and saved to the plans folder on disk, fired blank (refused, nothing
// opened) and filled in (a real bash tile opens), and the activity reading's period back to five
// seconds once the last hub is closed.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { freshEnv, gitRepo, stepSession } from './harness.mjs';

test('compose, save, fire blank, fire filled in, close: the file, the refusal, the tiles and the reading period', async () => {
  const fresh = freshEnv();
  const projects = path.join(fresh.root, 'projects');
  gitRepo(path.join(projects, 'alpha'));
  const home = path.join(fresh.root, 'home');
  mkdirSync(home);
  fresh.env.HOME = home;
  const { app, next } = stepSession(`async () => {
    const { runCommand } = await page('commands');
    const { activityCadence } = await page('activity');
    const { allTiles, closeTile } = await page('grid');
    const { planView } = await page('composer');
    const one = (selector) => document.querySelector(selector);
    const type = (node, value) => { node.value = value; node.dispatchEvent(new Event('input', { bubbles: true })); };
    const terminals = () => allTiles().filter((tile) => tile.kind === 'term');
    const { readTileText } = await import(new URL('bridge/watch.js', location.href).href);
    await wait(() => document.querySelector('#projectList .proj'), 'the project list');

    runCommand('deck.open');
    const hub = await wait(() => allTiles().find((tile) => tile.kind === 'hub'), 'the hub');
    step('opened', { cadence: activityCadence(), pane: hub.hub.pane });

    [...hub.el.querySelectorAll('.hub-seg')].find((node) => node.dataset.pane === 'plans').click();
    hub.el.querySelector('.hub-new-plan').click();
    await wait(() => one('.plan-composer .plan-field'), 'the composer');
    step('composing', { focused: document.activeElement === one('.plan-name') });
    type(one('.plan-name'), 'Ticket work');
    type(one('.plan-field[data-key="project"]'), 'alpha');
    type(one('.plan-field[data-key="prompt"]'), 'Look at {{ticket}}');
    // echo in place of an agent: the prompt lands on the real shell's screen.
    one('.plan-row-more').click();
    type(await wait(() => one('.plan-field[data-key="command"]'), 'the command field'), 'echo');
    await wait(() => one('.plan-answer'), 'the answer field');

    one('.plan-save').click();
    await wait(() => planView.file && one('.plan-note').textContent === 'Saved', 'the save');
    step('saved', { file: planView.file, label: one('.plan-answers .plan-extra-label').textContent });

    one('.plan-fire').click();
    await wait(() => one('.plan-problem').textContent, 'the refusal');
    step('blank', { problem: one('.plan-problem').textContent, terminals: terminals().length });

    type(one('.plan-answer'), 'T-42');
    one('.plan-fire').click();
    const opened = await wait(() => terminals().find((tile) => tile.id), 'the fired tile');
    await wait(() => !planView.open, 'the composer to close');
    const screen = await wait(async () => {
      const text = (await readTileText(opened, { lines: 20 })).text;
      return /^Look at T-42\s*$/m.test(text) && text;
    }, 'the echoed prompt');
    step('fired', { prompt: opened.seed && opened.seed.prompt, cmd: opened.seed && opened.seed.cmd, project: opened.projectPath,
      terminals: terminals().length, cadence: activityCadence(), echoed: Boolean(screen) });

    await closeTile(hub);
    step('closed', { cadence: activityCadence(), hubs: allTiles().filter((tile) => tile.kind === 'hub').length });
  }`, {
    settings: { root: projects, shell: 'bash' },
    prelude: "const page = (name) => import(new URL('dashboard/' + name + '.js', location.href).href);",
    reuse: fresh,
  });
  try {
    const opened = await next('opened');
    assert.deepEqual(opened, { cadence: 1000, pane: 'sessions' });
    assert.deepEqual(await next('composing'), { focused: true });

    const saved = await next('saved');
    assert.equal(saved.file, 'ticket-work.json');
    assert.equal(saved.label, '{{ticket}}');
    const written = JSON.parse(readFileSync(path.join(fresh.appdata, 'plans', saved.file), 'utf8'));
    assert.deepEqual(written, { name: 'Ticket work', tiles: [{ project: 'alpha', prompt: 'Look at {{ticket}}', command: 'echo' }], apiVersion: 1 });

    assert.deepEqual(await next('blank'), { problem: 'nothing was opened — still to fill in: {{ticket}}', terminals: 0 });

    const fired = await next('fired');
    assert.equal(fired.prompt, 'Look at T-42');
    assert.match(fired.cmd, /^echo .*T-42/);
    assert.equal(fired.echoed, true);
    assert.equal(fired.project, path.join(projects, 'alpha'));
    assert.equal(fired.terminals, 1);
    assert.equal(fired.cadence, 1000, 'the hub is still open in the first workspace');

    assert.deepEqual(await next('closed'), { cadence: 5000, hubs: 0 });
  } finally {
    await app.stop();
  }
});
