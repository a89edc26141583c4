// The plan list through the real page: plan files seeded into the application-data folder are
// read, validated and sorted; saves and deletes answer with results, never rejections.
import test from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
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
    const list = await window.corvanta.planList();
    const refused = await settle(window.corvanta.planSave({ plan: {} }));
    const saved = await settle(window.corvanta.planSave({ plan: { name: 'Morning run', tiles: [{ project: 'api' }] } }));
    const taken = await settle(window.corvanta.planSave({ plan: { name: 'Morning Run', tiles: [{ project: 'web' }] } }));
    report({ list, refused, saved, taken, deleted: await settle(window.corvanta.planDelete('broken.json')) });
  }`, { env: { APPDATA: appdataRoot } });
  assert.deepEqual(result.list, {
    plans: [
      { file: 'broken.json', error: 'a plan with no tiles would open nothing' },
      { file: 'nightly-plan.json', name: 'Nightly', tiles: 2, fields: ['ticket'], plan },
    ],
    folder,
  });
  assert.deepEqual(result.refused, { value: { ok: false, error: 'a plan needs a name' } });
  assert.deepEqual(result.saved, { value: { ok: true, file: 'morning-run.json' } });
  assert.deepEqual(result.taken, { value: {
    ok: false,
    error: 'that name makes the file morning-run.json of the plan "Morning run" \u2014 name this one differently',
  } });
  assert.equal(JSON.parse(readFileSync(path.join(folder, 'morning-run.json'), 'utf8')).tiles[0].project, 'api');
  assert.deepEqual(result.deleted, { value: { ok: true } });
  assert.equal(existsSync(path.join(folder, 'broken.json')), false);
});
