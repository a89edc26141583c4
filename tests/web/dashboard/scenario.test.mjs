// The scenario checklist's pure half: the grammar of steps, nesting, writing outcomes back, the
// helper names, and the Luau chunks run in the Studio stand-in's own engine.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  HELPERS_NOT_A_TABLE,
  NOT_A_STEP,
  adapterNames,
  notADirective,
  parseScenario,
  scenarioAssertion,
  scenarioPeer,
  scenarioRewrite,
  scenarioStepFrom,
  scenarioWalk,
} from '../../../web/dashboard/scenario.js';
import { luauSubsetRefusals, runChunk } from './scenario-chunk.mjs';

const kind = (body) => {
  const { kind: k, ...fields } = scenarioStepFrom(body);
  return [k, fields];
};

test('each body is read as the first form that matches it, whatever its letter case', () => {
  const cases = [
    ['`play`', 'start', { mode: 'play' }],
    ['`RUN`', 'start', { mode: 'run' }],
    ['` multiplayer 2 `', 'start', { mode: 'multiplayer', players: 2 }],
    ['`Stop`', 'stop', {}],
    ['`pause`', 'pause', {}],
    ['`wait 1.5s`', 'wait', { seconds: 1.5 }],
    ['`wait 3`', 'wait', { seconds: 3 }],
    ['`dance`', 'error', { message: notADirective('dance') }],
    ['`wait 1.2.3s`', 'error', { message: notADirective('wait 1.2.3s') }],
    ['server: `workspace.Coins.Value == 3`', 'assert', { peer: 'server', expression: 'workspace.Coins.Value == 3' }],
    ['Client-2 :`p.Name`', 'assert', { peer: 'client-2', expression: 'p.Name' }],
    ['client-1 presses `E`', 'key', { peer: 'client-1', key: 'E' }],
    ['client-1 HOLDS `W` for 2s', 'key', { peer: 'client-1', key: 'W', hold: 2 }],
    ['client-1 holds `W` for 0.5 s', 'key', { peer: 'client-1', key: 'W', hold: 0.5 }],
    ['client-1 holds `W` for 2', 'error', { message: NOT_A_STEP }],
    ['client-1 types ``', 'type', { peer: 'client-1', text: '' }],
    ['client-1 types `hello there`', 'type', { peer: 'client-1', text: 'hello there' }],
    ['client-1 clicks -40, 12', 'click', { peer: 'client-1', x: -40, y: 12 }],
    ['client-1 clicks 10.5,12', 'error', { message: NOT_A_STEP }],
    ['client-1 walks to `workspace.Shop`', 'walk', { peer: 'client-1', path: 'workspace.Shop' }],
    ['capture', 'capture', { peer: null }],
    ['Capture client-2', 'capture', { peer: 'client-2' }],
    ['wait 4s', 'wait', { seconds: 4 }],
    ['client-1 jumps', 'error', { message: NOT_A_STEP }],
    ['`play` then more', 'error', { message: NOT_A_STEP }],
  ];
  for (const [body, expectedKind, fields] of cases) assert.deepEqual(kind(body), [expectedKind, fields], body);
});

test('checklist lines are steps and their indent makes the tree; other lines and empty boxes are not', () => {
  const text = [
    '# Shop',
    '- [ ] `multiplayer 2`',
    '\t- [x] client-1 presses `E`',
    ' * [X] server: `true`',
    '  - [ ]   ',
    '    - [ ] capture',
    'plain - [ ] text',
    '-[ ] no space',
    '- [ ] `stop`',
  ].join('\r\n');
  const steps = parseScenario(text);
  const view = steps.map(({ at, line, indent, depth, parent, done, kind: k }) => ({ at, line, indent, depth, parent, done, kind: k }));
  assert.deepEqual(view, [
    { at: 0, line: 1, indent: 0, depth: 0, parent: null, done: false, kind: 'start' },
    // A tab is two wide, so the one-space line after it is not its child but its sibling's parent's.
    { at: 1, line: 2, indent: 2, depth: 1, parent: 0, done: true, kind: 'key' },
    { at: 2, line: 3, indent: 1, depth: 1, parent: 0, done: true, kind: 'assert' },
    { at: 3, line: 5, indent: 4, depth: 2, parent: 2, done: false, kind: 'capture' },
    { at: 4, line: 8, indent: 0, depth: 0, parent: null, done: false, kind: 'stop' },
  ]);
  const tabUnderSpace = parseScenario(' - [ ] wait 1s\n\t- [ ] wait 2s');
  assert.equal(tabUnderSpace[1].parent, 0, 'one tab nests under one space');
});

test('rewriting ticks passes, unticks the rest with a failure\'s reason, and replaces old reasons rather than piling them', () => {
  const text = [
    '- [ ] `play` — ✗ an old reason',
    '- [x] server: `x` — ✗ older — ✗ oldest',
    '  - [x] capture',
    '- [ ] wait 1s — ✗ stale',
    'notes',
  ].join('\n');
  const steps = parseScenario(text);
  const outcomes = new Map([[0, 'passed'], [1, 'failed'], [2, 'skipped']]);
  const reasons = new Map([[1, 'assertion did not hold: x — it was false\nsecond line']]);
  const once = scenarioRewrite(text, steps, outcomes, reasons);
  assert.equal(once, [
    '- [x] `play`',
    '- [ ] server: `x` — ✗ assertion did not hold: x — it was false second line',
    '  - [ ] capture',
    '- [ ] wait 1s',
    'notes',
  ].join('\n'));
  assert.equal(scenarioRewrite(once, parseScenario(once), outcomes, reasons), once, 'running again changes nothing');
  assert.match(scenarioRewrite('- [ ] `dance`', parseScenario('- [ ] `dance`'), { 0: 'failed' }, {}), / — ✗ failed$/);
});

test('peer words and helper names', () => {
  assert.deepEqual(scenarioPeer('client-3'), { peer: 'client', index: 3 });
  assert.deepEqual(scenarioPeer('server'), { peer: 'server', index: undefined });
  assert.deepEqual(scenarioPeer(''), { peer: 'server', index: undefined });
  assert.deepEqual(scenarioPeer('client'), { peer: 'client', index: undefined });
  const source = [
    'local M = {}',
    'function M.coinsOf(player)',
    '  return 1',
    'end',
    'M.levelOf = function(player) return 2 end',
    'local function secret() end',
    'function shout(x) end',
    'inventory = function() end',
    'coinsOf(nil)',
    'if (x) then end',
    'elseif (y) then',
    'local notAFunction = 3',
    'M.value = 4',
    'return M',
  ].join('\n');
  assert.deepEqual(adapterNames(source), ['coinsOf', 'levelOf', 'secret', 'shout', 'inventory']);
});

test('the chunks stay inside the Luau and Lua 5.4 common subset', () => {
  const helpers = { source: 'local M = {}\nfunction M.coinsOf(p) return 900 end\nreturn M', names: ['coinsOf'] };
  const refusals = luauSubsetRefusals({
    'assertion.luau': scenarioAssertion('coinsOf(p) == 900', helpers),
    'bare.luau': scenarioAssertion('#workspace:GetChildren()', null),
    'walk.luau': scenarioWalk('workspace.Shop'),
  });
  assert.deepEqual(refusals, []);
});

const COINS = 'local M = {}\nfunction M.coinsOf(player)\n\treturn player:GetAttribute("Coins")\nend\nreturn M\n';
const PLACE = 'game:GetService("Players").LocalPlayer:SetAttribute("Coins", 900)';

test('an assertion answers whether it held and its value, sees the helpers and p, and raises without a position', async () => {
  const helpers = { source: COINS, names: adapterNames(COINS) };
  const cases = [
    [scenarioAssertion('coinsOf(p) == 900', helpers), { ok: true, values: [true, true] }],
    [scenarioAssertion('coinsOf(p) - 897', helpers), { ok: true, values: [true, 3] }],
    [scenarioAssertion('p.Name == "Player1" and nil', null), { ok: true, values: [false, null] }],
    [scenarioAssertion('print ~= nil', { source: 'print("loading")\nreturn {}', names: ['print'] }), { ok: true, values: [true, true] }],
    [scenarioAssertion('true', { source: 'return 42', names: [] }), { ok: false, error: HELPERS_NOT_A_TABLE }],
    [scenarioAssertion('error("no coins here", 0)', null), { ok: false, error: 'no coins here' }],
  ];
  for (const [code, expected] of cases) assert.deepEqual(await runChunk(code, { setup: PLACE }), expected, code);
});

const WORLD = [
  'local goal = Instance.new("Part")',
  'goal.Name = "Shop"',
  'goal.Anchored = true',
  'goal.Position = Vector3.new(40, 0.5, 30)',
  'goal.Parent = workspace',
  'local wall = Instance.new("Part")',
  'wall.Name = "Vault"',
  'wall.Size = Vector3.new(10, 10, 10)',
  'wall.Position = Vector3.new(-50, 5, 0)',
  'wall:SetAttribute("Blocking", true)',
  'wall.Parent = workspace',
].join('\n');

test('a walk moves the character there by its humanoid, and says why when it cannot', async () => {
  const walked = await runChunk(`${scenarioWalk('workspace.Shop')}`, { setup: WORLD, after: 'return {(workspace:FindFirstChild("Player1"):GetPivot().Position - workspace.Shop.Position).Magnitude, os.clock()}' });
  assert.equal(walked.ok, true, walked.error);
  assert.equal(walked.values[0], true);
  // The character stands on the ground, so only its height above the part's centre is left.
  assert.ok(walked.values[1] < 3, `left ${walked.values[1]}`);
  const [distance, clock] = walked.after;
  assert.ok(distance < 3, `ended ${distance} from the shop`);
  // 50 studs at 16 studs a second: it walked rather than being put there.
  assert.ok(clock >= 50 / 16 - 0.1, `took ${clock}s`);

  const blocked = await runChunk(scenarioWalk('Vector3.new(-50, 3, 0)'), { setup: WORLD });
  assert.deepEqual(blocked, {
    ok: false,
    error: 'no walkable route to that point (Enum.PathStatus.NoPath) — it may be unreachable, or behind something with CanCollide off the navmesh',
  });
  const nowhere = await runChunk(scenarioWalk('workspace.Nowhere'), { setup: WORLD });
  assert.equal(nowhere.ok, false);
  assert.match(nowhere.error, /Nowhere is not a valid member of Workspace/);
  const limp = await runChunk(scenarioWalk('workspace.Shop'), { setup: `${WORLD}\nworkspace.Player1.Humanoid:Destroy()` });
  assert.deepEqual(limp, { ok: false, error: 'that client has no Humanoid to walk with' });
});

test('a walk that cannot arrive gives up after its budget, however often each leg is ordered again', async () => {
  const slow = await runChunk(scenarioWalk('workspace.Shop'), { setup: `${WORLD}\nworkspace.Player1.Humanoid.WalkSpeed = 0.5` });
  assert.equal(slow.ok, false);
  assert.match(slow.error, /^gave up walking after 45s, still \d+ studs away at waypoint \d+ of \d+$/);
});
