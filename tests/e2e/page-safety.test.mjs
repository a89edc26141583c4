// What a page can and cannot make the host do, in the real window: sub-frames get no host calls,
// the window never becomes a file of the asset scheme, terminal links open without a dialog,
// prompts arrive literally in fish, and a plan that fails half-way leaves nothing behind.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { freshEnv, start } from './harness.mjs';
import { patience } from '../support/patience.mjs';

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A dashboard whose page runs `body` (an async function taking `report`); every report is kept,
// so the test and the page can take turns.
function pageSession(bodyOf, { settings } = {}) {
  const fresh = freshEnv();
  const home = path.join(fresh.root, 'home');
  const project = path.join(fresh.root, 'project');
  mkdirSync(home);
  mkdirSync(project);
  const body = typeof bodyOf === 'function' ? bodyOf({ ...fresh, home, project }) : bodyOf;
  mkdirSync(fresh.appdata, { recursive: true, mode: 0o700 });
  if (settings) writeFileSync(path.join(fresh.appdata, 'corvanta-settings.json'), JSON.stringify(settings(fresh.root)));
  const script = path.join(fresh.root, 'page-test.js');
  writeFileSync(script, `(async () => {
    const report = (value) => console.log('E2E-REPORT ' + JSON.stringify(value));
    try { await (${body})(report); } catch (error) { report({ thrown: String(error && error.message || error) }); }
  })();`);
  const app = start({ ...fresh.env, HOME: home, CORVANTA_TEST_PAGE_SCRIPT: script });
  let stdout = '';
  app.child.stdout.on('data', (chunk) => { stdout += chunk; });
  // The webview writes page console lines to one of the two streams.
  const reports = () => (stdout + '\n' + app.stderr).split('\n').filter((line) => line.endsWith('}')).filter((line) => line.includes('E2E-REPORT '))
    .map((line) => JSON.parse(line.slice(line.indexOf('E2E-REPORT ') + 'E2E-REPORT '.length)));
  const until = async (check, what, timeoutMs = 30000) => {
    for (const started = Date.now(); Date.now() - started < patience(timeoutMs); await pause(25)) {
      const thrown = reports().find((one) => 'thrown' in one);
      if (thrown) throw new Error(`the page threw: ${thrown.thrown}`);
      const found = check();
      if (found) return found;
    }
    throw new Error(`timed out waiting for ${what}; stderr:\n${app.stderr}\nstdout:\n${stdout}`);
  };
  const next = (key, timeoutMs) => until(() => reports().find((one) => key in one), `the page's ${key}`, timeoutMs);
  return { app, fresh, home, project, reports, until, next, output: () => stdout + app.stderr };
}

const loadedPages = (stderr) => [...stderr.matchAll(/page loaded in main: (\S+)/g)].map((match) => match[1]);

test('sub-frames reach no host call and the window never shows an asset file; the top frame goes on', async () => {
  const session = pageSession(({ project }) => `async (report) => {
    const frame = (attributes) => {
      const element = document.createElement('iframe');
      Object.assign(element, attributes);
      const loaded = new Promise((resolve) => element.addEventListener('load', () => resolve(element), { once: true }));
      document.body.append(element);
      return { element, loaded };
    };
    // What code inside a frame can reach of its own: no page API, and a handler that refuses.
    const attempt = async (inner) => {
      const seen = { api: typeof inner.__CORVANTA__, corvanta: typeof inner.corvanta };
      for (const [name, message] of [['plain', {}], ['guessed', { key: 'a'.repeat(64) }]]) {
        try {
          seen[name] = await inner.webkit.messageHandlers.corvanta.postMessage(
            { kind: 'command', name: 'backend_info', args: '{}', ...message });
        } catch (error) {
          seen[name] = 'refused: ' + (error && error.message || error);
        }
      }
      return seen;
    };
    // The shell loads no srcdoc document, but the frame's window is there all the same.
    const srcdoc = frame({ srcdoc: '<p>inside</p>' }).element;
    const own = await frame({ src: new URL('popout.html', location.href).href }).loaded;
    report({ frames: { srcdoc: await attempt(srcdoc.contentWindow), own: await attempt(own.contentWindow) },
             top: (await window.corvanta.backendInfo()).backend });

    report({ navigating: location.href });
    location = 'asset://localhost/' + encodeURIComponent(${JSON.stringify(path.join(project, 'notes.txt'))});
    // The page keeps beating while it is still there.
    for (let beat = 1; ; beat++) {
      const info = await window.corvanta.backendInfo();
      report({ beat, href: location.href, backend: info.backend });
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }`);
  const { app } = session;
  writeFileSync(path.join(session.project, 'notes.txt'), 'a file no page may become\n');
  try {
    const { frames, top } = await session.next('frames');
    const refused = 'refused: Command backend_info not allowed by ACL';
    for (const name of ['srcdoc', 'own']) {
      assert.deepEqual(frames[name], { api: 'undefined', corvanta: 'undefined', plain: refused, guessed: refused }, name);
    }
    assert.equal(top, 'pty', 'the top frame is answered');

    const { navigating } = await session.next('navigating');
    assert.equal(navigating, 'corvanta://localhost/index.html');
    // The refused load ends, and the window reports its page as loaded again.
    await session.until(() => loadedPages(app.stderr).length >= 2, 'the refused load to end');
    assert.deepEqual(loadedPages(app.stderr), [navigating, navigating]);
    const beatsThen = session.reports().filter((one) => 'beat' in one).length;
    await session.until(() => session.reports().filter((one) => 'beat' in one).length >= beatsThen + 3, 'the page to go on');
    const last = session.reports().filter((one) => 'beat' in one).pop();
    assert.deepEqual([last.href, last.backend], [navigating, 'pty']);
  } finally {
    await app.stop();
  }
});

// The window's origin on the X screen; the page's own lies below the menu bar.
const windowOrigin = () => {
  const id = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^Corvanta$']).toString().trim().split('\n')[0];
  const geometry = Object.fromEntries(execFileSync('xdotool', ['getwindowgeometry', '--shell', id]).toString().trim().split('\n')
    .map((line) => line.split('=')));
  return { x: Number(geometry.X), y: Number(geometry.Y) };
};

test('a link a program marks with OSC 8 opens through the host when clicked, with no dialog to stop the page', async () => {
  // printf draws the link text as "OSC8-LINK"; its own command line shows "OSC8-%s", so the
  // line that reads "OSC8-LINK" alone is the link.
  const command = "printf '\\033]8;;https://example.com/osc8-target\\033\\\\OSC8-%s\\033]8;;\\033\\\\\\n' LINK\r";
  const session = pageSession(({ project }) => `async (report) => {
    const grid = await import(new URL('dashboard/grid.js', location.href).href);
    const waitFor = async (check, what) => {
      for (const started = performance.now(); performance.now() - started < ${patience(20000)}; await new Promise((r) => setTimeout(r, 25))) {
        const value = check();
        if (value) return value;
      }
      throw new Error('timed out waiting for ' + what);
    };
    const W = await import(new URL('dashboard/workspaces.js', location.href).href);
    await waitFor(() => W.activeWs(), 'the dashboard');
    const tile = await grid.openTerminal({ path: ${JSON.stringify(project)}, name: 'links' }, { skipRecent: true });
    await waitFor(() => tile.id, 'the session');
    const term = tile.term;
    await waitFor(() => term.buffer.active.length > 0 && term.buffer.active.getLine(0).translateToString(true).trim(), 'the prompt');
    window.corvanta.writeTerminal(tile.id, ${JSON.stringify(command)});
    const row = await waitFor(() => {
      const buffer = term.buffer.active;
      for (let y = 0; y < buffer.length; y++) if (buffer.getLine(y).translateToString(true) === 'OSC8-LINK') return { y: y - buffer.viewportY };
      return null;
    }, 'the link');
    const screen = term.element.querySelector('.xterm-screen').getBoundingClientRect();
    const cell = { width: screen.width / term.cols, height: screen.height / term.rows };
    // Where the page sits in the window (below the menu bar): a real pointer move says.
    let seen = null;
    document.addEventListener('mousemove', (event) => { seen = seen || { x: event.clientX, y: event.clientY }; }, true);
    report({ calibrate: true });
    const moved = await waitFor(() => seen, 'the calibration move');
    report({ seen: moved, link: { x: Math.round(screen.left + cell.width * 3.5), y: Math.round(screen.top + cell.height * (row.y + 0.5)) } });
    await waitFor(() => term.element.classList.contains('xterm-cursor-pointer') || term.element.querySelector('.xterm-cursor-pointer'), 'the pointer over the link');
    report({ hovered: true });
    await new Promise((resolve) => document.addEventListener('mouseup', resolve, { once: true, capture: true }));
    // A confirm() would hold the script here until someone answered it.
    await new Promise((resolve) => setTimeout(resolve, 0));
    report({ after: (await window.corvanta.backendInfo()).backend });
  }`, { settings: () => ({ shell: 'bash' }) });
  const { app } = session;
  try {
    await session.next('calibrate');
    const window = windowOrigin();
    execFileSync('xdotool', ['mousemove', '--sync', String(window.x + 300), String(window.y + 300)]);
    const { link, seen } = await session.next('link');
    const origin = { x: window.x + 300 - seen.x, y: window.y + 300 - seen.y };
    const at = [String(origin.x + link.x), String(origin.y + link.y)];
    execFileSync('xdotool', ['mousemove', '--sync', at[0], String(Number(at[1]) + 1)]);
    execFileSync('xdotool', ['mousemove', '--sync', ...at]);
    await session.next('hovered');
    execFileSync('xdotool', ['click', '1']);
    assert.equal((await session.next('after')).after, 'pty', 'the page answers right after the click');
    // The opener handed the address to the host, which finds no browser here and logs only its
    // scheme and host.
    await session.until(() => /could not open https:\/\/example\.com: /.test(session.output()), 'the opener');
    assert.doesNotMatch(session.output(), /osc8-target/);
  } finally {
    await app.stop();
  }
});

// The tiles, workspaces and sessions the page has.
const pageState = `async () => {
  const W = await import(new URL('dashboard/workspaces.js', location.href).href);
  const activity = await window.corvanta.termActivity();
  return {
    workspaces: W.workspaceList().map((ws) => ws.name),
    tiles: document.querySelectorAll('#gridHost .tile').length,
    sessions: Object.keys(activity.sessions).length,
  };
}`;

const FISH_PROMPT = "\\'; touch x; #";

test('fish reads a seeded prompt as the literal text, and a plan whose second shell cannot start leaves nothing', async () => {
  const session = pageSession(({ project }) => `async (report) => {
    const { planVerbs } = await import(new URL('bridge/plan.js', location.href).href);
    const W = await import(new URL('dashboard/workspaces.js', location.href).href);
    const state = ${pageState};
    const waitFor = async (check, what) => {
      for (const started = performance.now(); performance.now() - started < ${patience(30000)}; await new Promise((r) => setTimeout(r, 50))) {
        const value = await check();
        if (value) return value;
      }
      throw new Error('timed out waiting for ' + what);
    };
    const project = ${JSON.stringify(project)};
    await waitFor(() => W.activeWs(), 'the dashboard');
    const sessionOf = () => { const tile = document.querySelector('#gridHost .tile[data-session]'); return tile && tile.dataset.session; };

    // Quoted as for sh, this prompt would end the quote in fish and run touch.
    const fished = await planVerbs.plan({ workspace: 'Fish', tiles: [{ project, command: ${JSON.stringify("printf '<%s>\\n'")}, prompt: ${JSON.stringify(FISH_PROMPT)} }] });
    const id = await waitFor(sessionOf, 'the fish session');
    const wanted = ${JSON.stringify(`<${FISH_PROMPT}>`)};
    await waitFor(async () => (await window.corvanta.attachTerminal(id, 80, 24)).backlog.includes(wanted), 'the printed prompt');
    await W.closeWorkspace(W.activeWs());
    await waitFor(async () => !(await window.corvanta.termActivity()).sessions[id], 'the fish session to end');
    const before = await state();
    const savedBefore = await window.corvanta.getSettings();

    // The second tile's shell is missing: the setting changes the moment the first has its session,
    // before the plan asks for the second.
    const observer = new MutationObserver(() => {
      if (!sessionOf()) return;
      observer.disconnect();
      window.corvanta.setSettings({ shell: project + '/no-such-shell' });
    });
    observer.observe(document.getElementById('gridHost'), { subtree: true, attributes: true, attributeFilter: ['data-session'] });
    let failed = null;
    try {
      await planVerbs.plan({ workspace: 'Doomed', columns: 3, tiles: [{ project }, { project, command: 'echo never' }] });
    } catch (error) {
      failed = error.message;
    }
    const after = await state();
    const pick = (settings) => ({ workspaces: settings.workspaces, activeWorkspace: settings.activeWorkspace, recents: settings.recents });
    report({ fished: fished.tiles[0].command, before, failed, after,
             saved: pick(await window.corvanta.getSettings()), savedBefore: pick(savedBefore) });
  }`, { settings: () => ({ shell: 'fish' }) });
  const { app, project } = session;
  try {
    const result = await session.next('fished');
    assert.equal(result.fished, "printf '<%s>\\n' '\\\\\\'; touch x; #'");
    assert.deepEqual(readdirSync(project), [], 'the prompt made no file');

    assert.equal(result.before.sessions, 0);
    assert.match(result.failed, new RegExp(`^nothing was opened — 2 tiles requested:\\ntile 2: .*${project}/no-such-shell`));
    assert.deepEqual(result.after, result.before, 'no tile, no workspace and no session is left');
    assert.deepEqual(result.saved, result.savedBefore, 'nothing of the plan was saved');
    const file = JSON.parse(readFileSync(path.join(session.fresh.appdata, 'corvanta-settings.json'), 'utf8'));
    assert.ok(!JSON.stringify(file.workspaces || []).includes('Doomed'));
  } finally {
    await app.stop();
  }
});
