// One run of a page script in the real dashboard: the script reports with BENCH-REPORT lines, the
// run ends at its `done` value (or what it threw), and the folder of the run is removed after.
import { spawn } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

// root: the run's folder (its home, with "appdata" and `runtime` inside); pageScript: the source of
// an async function (report) => …; onReport sees every value reported before the end; env is laid
// over the dashboard's environment (a display of the bench's own, say).
export function runPageScript(dashboard, { root, runtime, pageScript, timeoutMs, onReport = () => {}, env = {} }) {
  const script = path.join(root, 'page-bench.js');
  writeFileSync(script, `(async () => {
    const report = (value) => console.log('BENCH-REPORT ' + JSON.stringify(value));
    try { await (${pageScript})(report); } catch (error) { report({ thrown: String(error) + ' ' + String(error && error.stack) }); }
  })();`);
  return new Promise((resolve, reject) => {
    const child = spawn(dashboard, [], {
      // A home of its own: the shells read no start-up files of the user's.
      env: { ...process.env, HOME: root, APPDATA: path.join(root, 'appdata'), XDG_RUNTIME_DIR: runtime, CORVANTA_LOG: 'warn',
             CORVANTA_TEST_PAGE_SCRIPT: script, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let text = '';
    let said = '';
    const finish = (outcome) => {
      clearTimeout(timer);
      child.kill('SIGTERM');
      child.on('exit', () => { rmSync(root, { recursive: true, force: true }); outcome(); });
    };
    const timer = setTimeout(() => finish(() => reject(new Error(`no result in time:\n${said.slice(-3000)}`))), timeoutMs);
    const take = (chunk) => {
      text += chunk;
      said += chunk;
      for (;;) {
        const at = text.indexOf('BENCH-REPORT ');
        const end = at < 0 ? -1 : text.indexOf('\n', at);
        if (end < 0) return;
        const value = JSON.parse(text.slice(at + 'BENCH-REPORT '.length, end));
        text = text.slice(end + 1);
        onReport(value);
        if (value.thrown) finish(() => reject(new Error(`${value.thrown}\n${said.slice(-3000)}`)));
        if (value.done) finish(() => resolve(value.done));
      }
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    child.on('error', reject);
  });
}
