// The orderly exit of the real executable: what it ends, what it writes, what it leaves behind.
import test from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { inPage, tempDir } from './harness.mjs';
import { patience } from '../support/patience.mjs';

// Processes that a dashboard of this application-data folder started in a tile, whatever became of
// their parents and sessions: the tile variable stays in their environment.
function tileProcesses(appdataParent) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (!environ.includes(`APPDATA=${appdataParent}`) || !environ.some((pair) => pair.startsWith('CORVANTA_TILE=')))
        continue;
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean).join(' ');
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const [, , , session] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      found.push({ pid: Number(pid), cmdline, session: Number(session) });
    } catch { /* ended meanwhile */ }
  }
  return found;
}

test('SIGTERM ends every tile process, setsid daemons included, saves a fresh change and unpublishes the bridge', async () => {
  const project = tempDir('corvanta-project-');
  const { result, app, appdata } = await inPage(`async (report) => {
    const c = window.corvanta;
    let output = '';
    c.onTermData(({ data }) => { output += data; });
    await c.setSettings({ shell: 'bash' });
    const created = await c.createTerminal(${JSON.stringify(project)}, 80, 24);
    c.writeTerminal(created.id, 'setsid -f sleep 600; echo LAUN""CHED\\r');
    for (let i = 0; i < patience(400) && !/LAUNCHED/.test(output); i++) await new Promise((r) => setTimeout(r, 25));
    await c.setSettings({ columns: 5 });
    report({ id: created.id, launched: /LAUNCHED/.test(output) });
  }`, { keep: true, timeoutMs: 60000 });
  assert.equal(result.launched, true);
  const parent = path.dirname(appdata);
  const before = tileProcesses(parent);
  const daemon = before.find((entry) => entry.cmdline === 'sleep 600');
  assert.ok(daemon, JSON.stringify(before));
  assert.ok(before.every((entry) => entry === daemon || entry.session !== daemon.session),
    'the daemon left the session of its shell');
  assert.ok(existsSync(path.join(appdata, 'bridge.json')));

  await new Promise((r) => setTimeout(r, 50));
  const signalled = Date.now();
  app.child.kill('SIGTERM');
  const ended = await app.exited;
  assert.equal(ended.code, 0, app.stderr);
  let left = tileProcesses(parent);
  while (left.length && Date.now() - signalled < patience(5000)) {
    await new Promise((r) => setTimeout(r, 50));
    left = tileProcesses(parent);
  }
  assert.deepEqual(left, []);
  assert.equal(existsSync(path.join(appdata, 'bridge.json')), false);
  const saved = JSON.parse(readFileSync(path.join(appdata, 'corvanta-settings.json'), 'utf8'));
  assert.equal(saved.columns, 5);
});
