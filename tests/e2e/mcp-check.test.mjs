// The health check and the catalogue through the real executable's command surface: a real MCP
// server from npm started by path, a stand-in that hangs (and nothing of it left afterwards), the
// argument rules of `mcp_check`, and the catalogue as shipped beside the executable.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { inPage } from './harness.mjs';
import { patience, patienceSeconds } from '../support/patience.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const everything = path.join(repo, 'node_modules', '.bin', 'mcp-server-everything');
const stub = path.join(repo, 'tests', 'support', 'mcp-stub-server');

test('mcp_check answers for a real server and a hanging one, and the catalogue lists its five', async () => {
  const mark = `e2e-${process.pid}-${Date.now()}`;
  const { result } = await inPage(`async (report) => {
    const api = window.corvanta;
    const settle = (p) => p.then((value) => ({ value }), (error) => ({ error: String(error.message || error) }));
    await api.mcpServerSave({ scope: 'user', name: 'everything', entry: { type: 'stdio', command: ${JSON.stringify(everything)} } });
    await api.mcpServerSave({ scope: 'user', name: 'hang',
                              entry: { type: 'stdio', command: ${JSON.stringify(stub)}, args: ['hang'], env: { STUB_MARK: ${JSON.stringify(mark)} } } });
    const started = Date.now();
    const hang = await api.mcpCheck('user', null, 'hang', 1);
    const hangMs = Date.now() - started;
    report({
      everything: await api.mcpCheck('user', null, 'everything', ${patienceSeconds(60)}),
      hang, hangMs,
      negative: await settle(api.mcpCheck('user', null, 'hang', -1)),
      fractional: await settle(api.mcpCheck('user', null, 'hang', 1.5)),
      catalog: await api.mcpCatalog(null),
    });
  }`, { timeoutMs: 90000 });
  assert.equal(result.thrown, undefined, result.thrown);
  const ok = result.everything;
  assert.equal(ok.state, 'ok', JSON.stringify(ok));
  assert.equal(ok.serverName, 'mcp-servers/everything');
  assert.equal(ok.tools, 13);
  assert.equal(ok.toolNames[0], 'echo');
  assert.equal(ok.stderr, 'Starting default (STDIO) server...');
  assert.equal(result.hang.state, 'timeout');
  assert.ok(result.hangMs < 1000 + patience(600), `${result.hangMs} ms`);
  assert.match(result.negative.error, /^invalid args `timeoutS` for command `mcp_check`/);
  assert.match(result.fractional.error, /^invalid args `timeoutS` for command `mcp_check`/);
  assert.deepEqual(result.catalog.servers.map((entry) => entry.id), ['playwright', 'context7', 'chrome-devtools', 'photoshop', 'figma']);
  assert.match(result.catalog.source, /mcp[/\\]catalog\.json$/);
  assert.equal(result.catalog.error, null);
  const left = execFileSync('ps', ['-eo', 'pid=,args='], { encoding: 'utf8' }).split('\n')
    .filter((line) => line.includes('sleep 1000'))
    .filter((line) => {
      const pid = line.trim().split(/\s+/)[0];
      try { return execFileSync('cat', [`/proc/${pid}/environ`], { encoding: 'utf8' }).includes(`STUB_MARK=${mark}`); } catch { return false; }
    });
  assert.deepEqual(left, []);
});
