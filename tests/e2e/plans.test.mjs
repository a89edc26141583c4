// The plan list through the real page: plan files seeded into the application-data folder are
// read, validated and sorted; a save of something that is not a plan is refused with the reason.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { inPage, tempDir } from './harness.mjs';

test('planList answers the plans folder\'s files in name order, broken ones with their reason', async () => {
  const appdataRoot = tempDir('corvanta-plans-');
  const folder = path.join(appdataRoot, 'Corvanta', 'plans');
  mkdirSync(folder, { recursive: true });
  const plan = { name: 'Nightly', tiles: [{ project: 'api', prompt: 'Fix {{ticket}}' }, { project: 'web', doc: 'a.md' }] };
  writeFileSync(path.join(folder, 'nightly-plan.json'), JSON.stringify(plan, null, 2) + '\n');
  writeFileSync(path.join(folder, 'broken.json'), '{"name": "x", "tiles": []}');
  const { result } = await inPage(`async (report) => {
    const settle = (p) => p.then((value) => ({ value }), (error) => ({ error: String(error) }));
    report({ list: await window.corvanta.planList(), save: await settle(window.corvanta.planSave({ plan: {} })) });
  }`, { env: { APPDATA: appdataRoot } });
  assert.deepEqual(result.list, {
    plans: [
      { file: 'broken.json', error: 'a plan with no tiles would open nothing' },
      { file: 'nightly-plan.json', name: 'Nightly', tiles: 2, fields: ['ticket'], plan },
    ],
    folder,
  });
  assert.deepEqual(result.save.value, { ok: false, error: 'a plan needs a name' });
});
