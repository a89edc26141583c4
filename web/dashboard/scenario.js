// A scenario is a play-test written as a markdown checklist. This is its pure half: the checklist
// read into steps, the outcome written back into the text, the names of a project's helper
// functions, and the Luau chunks an assertion or a walk sends to Studio. Nothing here touches the
// page, so the grammar can be exercised without a Studio.

export const SCENARIO_WALK_BUDGET = 45;

export const NOT_A_STEP = 'not a step this understands. Steps are: <peer> presses KEY, <peer> types text, <peer> clicks X,Y, <peer> walks to path, <peer>: expression for an assertion, capture <peer>, wait Ns, or a directive in a single code span.';
export const notADirective = (inside) => `not a directive this understands: ${inside}. Directives are play, run, multiplayer N, stop, pause, wait Ns.`;
export const HELPERS_NOT_A_TABLE = '.corvanta/roblox.luau must return a table of functions';

const CHECKLIST = /^([ \t]*)[-*][ \t]+\[([ xX])\][ \t]*(.*)$/;
const PEER = '([A-Za-z0-9-]+)';
// "Digits and points" that still make a number: "1.2.3" or a lone "." would be no length at all.
const SECONDS = '(\\d+(?:\\.\\d*)?|\\.\\d+)';

const linesOf = (text) => String(text === null || text === undefined ? '' : text).split(/\r?\n/);

const indentOf = (space) => [...space].reduce((width, c) => width + (c === '\t' ? 2 : 1), 0);

const directive = (inside) => {
  let found;
  if ((found = /^(play|run)$/i.exec(inside))) return { kind: 'start', mode: found[1].toLowerCase() };
  if ((found = /^multiplayer\s+(\d+)$/i.exec(inside))) return { kind: 'start', mode: 'multiplayer', players: Number(found[1]) };
  if (/^stop$/i.test(inside)) return { kind: 'stop' };
  if (/^pause$/i.test(inside)) return { kind: 'pause' };
  if ((found = new RegExp(`^wait\\s+${SECONDS}\\s*s?$`, 'i').exec(inside))) return { kind: 'wait', seconds: Number(found[1]) };
  return { kind: 'error', message: notADirective(inside) };
};

// In order: an assertion first, so that "server: `x`" is never a peer doing something called ":".
const FORMS = [
  [new RegExp(`^${PEER}\\s*:\\s*\`([^\`]+)\`$`, 'i'), (m) => ({ kind: 'assert', peer: m[1].toLowerCase(), expression: m[2] })],
  [new RegExp(`^${PEER}\\s+(?:presses|holds)\\s+\`([^\`]+)\`(?:\\s+for\\s+${SECONDS}\\s*s)?$`, 'i'), (m) => {
    const step = { kind: 'key', peer: m[1].toLowerCase(), key: m[2] };
    if (m[3] !== undefined) step.hold = Number(m[3]);
    return step;
  }],
  [new RegExp(`^${PEER}\\s+types\\s+\`([^\`]*)\`$`, 'i'), (m) => ({ kind: 'type', peer: m[1].toLowerCase(), text: m[2] })],
  [new RegExp(`^${PEER}\\s+clicks\\s+(-?\\d+)\\s*,\\s*(-?\\d+)$`, 'i'), (m) => ({
    kind: 'click', peer: m[1].toLowerCase(), x: Number(m[2]), y: Number(m[3]),
  })],
  [new RegExp(`^${PEER}\\s+walks\\s+to\\s+\`([^\`]+)\`$`, 'i'), (m) => ({ kind: 'walk', peer: m[1].toLowerCase(), path: m[2] })],
  [new RegExp(`^capture(?:\\s+${PEER})?$`, 'i'), (m) => ({ kind: 'capture', peer: m[1] === undefined ? null : m[1].toLowerCase() })],
  [new RegExp(`^wait\\s+${SECONDS}\\s*s?$`, 'i'), (m) => ({ kind: 'wait', seconds: Number(m[1]) })],
];

// A body's kind and the fields of that kind. A body nothing understands is a step that fails when
// run, never one skipped: a typo that silently did nothing would read as a pass.
export const scenarioStepFrom = (body) => {
  const text = String(body === null || body === undefined ? '' : body).trim();
  const span = /^`([^`]+)`$/.exec(text);
  if (span) return directive(span[1].trim());
  for (const [form, fields] of FORMS) {
    const found = form.exec(text);
    if (found) return fields(found);
  }
  return { kind: 'error', message: NOT_A_STEP };
};

export const parseScenario = (text) => {
  const steps = [];
  const stack = [];
  linesOf(text).forEach((line, number) => {
    const found = CHECKLIST.exec(line);
    if (!found) return;
    const body = found[3].trim();
    if (!body) return;
    const indent = indentOf(found[1]);
    while (stack.length && stack[stack.length - 1].indent >= indent) stack.pop();
    const parent = stack.length ? stack[stack.length - 1].at : null;
    const step = {
      at: steps.length, line: number, indent, depth: stack.length, parent, done: found[2] !== ' ', text: body,
      ...scenarioStepFrom(body),
    };
    steps.push(step);
    stack.push(step);
  });
  return steps;
};

const entryOf = (table, key) => {
  if (table instanceof Map) return table.get(key);
  return table && Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
};

// The text with each step's box and reason as its outcome says; joined with "\n", the document
// write puts the file's own line ending back.
export const scenarioRewrite = (text, steps, outcomes, reasons) => {
  const lines = linesOf(text);
  for (const step of Array.isArray(steps) ? steps : []) {
    if (!Number.isInteger(step.line) || step.line < 0 || step.line >= lines.length) continue;
    // An earlier run's reason goes first, so that re-running never piles them up.
    let line = lines[step.line].replace(/\s+—\s+✗.*$/, '');
    const outcome = entryOf(outcomes, step.at);
    if (outcome === 'passed') line = line.replace(/\[\s\]/, '[x]');
    else if (outcome === 'failed') {
      // A reason on two lines would break the checklist it is written into.
      const reason = String(entryOf(reasons, step.at) || 'failed').replace(/\s*[\r\n]+\s*/g, ' ');
      line = `${line.replace(/\[[xX]\]/, '[ ]')} — ✗ ${reason}`;
    } else {
      // A tick left from an earlier run would read as a pass of this one.
      line = line.replace(/\[[xX]\]/, '[ ]');
    }
    lines[step.line] = line;
  }
  return lines.join('\n');
};

// "client-N" is the client of that number; any other word is a peer by that name.
export const scenarioPeer = (word) => {
  const text = String(word === null || word === undefined ? '' : word).trim().toLowerCase();
  const client = /^client-(\d+)$/.exec(text);
  if (client) return { peer: 'client', index: Number(client[1]) };
  return { peer: text || 'server', index: undefined };
};

// Words that cannot be names: a local called "elseif" would make every assertion fail to compile.
const NOT_NAMES = new Set(['local', 'function', 'return', 'if', 'then', 'else', 'end', 'for', 'while', 'do', 'and',
  'or', 'not', 'require', 'pcall', 'elseif', 'until', 'repeat', 'break', 'in', 'nil', 'true', 'false', 'goto']);
const DEFINITION = /^\s*(?:M\.|local\s+function\s+|function\s+M\.|function\s+)?([A-Za-z_][A-Za-z0-9_]*)\s*(?:=\s*function\b|\()/;

export const adapterNames = (source) => {
  const names = [];
  for (const line of linesOf(source)) {
    const found = DEFINITION.exec(line);
    if (found && !NOT_NAMES.has(found[1]) && !names.includes(found[1])) names.push(found[1]);
  }
  return names;
};

const PLAYER_LINES = 'local __Players = game:GetService("Players")\n'
  + 'local p = __Players.LocalPlayer or __Players:GetPlayers()[1]\n';

// `helpers`: {source, names} or null.
export const scenarioPreamble = (helpers) => {
  if (!helpers || typeof helpers.source !== 'string') return PLAYER_LINES;
  const names = Array.isArray(helpers.names) ? helpers.names.filter((name) => /^[A-Za-z_][A-Za-z0-9_]*$/.test(name) && !NOT_NAMES.has(name)) : [];
  const lines = [
    'local helpers = (function()',
    helpers.source,
    'end)()',
    `if type(helpers) ~= "table" then error(${JSON.stringify(HELPERS_NOT_A_TABLE)}, 0) end`,
    // A name the reading caught that the file does not define (a call at the start of a line)
    // keeps the global of that name rather than hiding it behind a nil.
    ...names.map((name) => `local ${name} = (helpers.${name} == nil and ${name} or helpers.${name})`),
  ];
  return `${lines.join('\n')}\n${PLAYER_LINES}`;
};

export const scenarioAssertion = (expression, helpers) => `${scenarioPreamble(helpers)}`
  + 'local __ok, __value = pcall(function()\n'
  + `\treturn (${expression}\n)\n`
  + 'end)\n'
  + 'if not __ok then error(__value, 0) end\n'
  + 'return __value ~= nil and __value ~= false, __value\n';

// The character walks by the engine's own movement along a computed route, the way a player would;
// it is never placed at the goal. A long leg is ordered again, and only the budget fails the walk.
export const scenarioWalk = (path) => [
  `local __target = (${path}\n)`,
  'local __player = game:GetService("Players").LocalPlayer',
  'local __character = __player.Character or __player.CharacterAdded:Wait()',
  'local __humanoid = __character:WaitForChild("Humanoid", 5)',
  'if not __humanoid then error("that client has no Humanoid to walk with", 0) end',
  'local __goal = __target',
  'if typeof(__target) ~= "Vector3" then __goal = __target.Position end',
  'local __start = __character:GetPivot().Position',
  'local __path = game:GetService("PathfindingService"):CreatePath({ AgentRadius = 2, AgentHeight = 5, AgentCanJump = true })',
  'local __computed, __why = pcall(function() __path:ComputeAsync(__start, __goal) end)',
  'if not __computed then error("could not work out a route: " .. tostring(__why), 0) end',
  'if __path.Status ~= Enum.PathStatus.Success then',
  '\terror("no walkable route to that point (" .. tostring(__path.Status) .. ") — it may be unreachable, or behind something with CanCollide off the navmesh", 0)',
  'end',
  'local __waypoints = __path:GetWaypoints()',
  `local __deadline = os.clock() + ${SCENARIO_WALK_BUDGET}`,
  'for __at, __point in ipairs(__waypoints) do',
  '\tif __point.Action == Enum.PathWaypointAction.Jump then __humanoid.Jump = true end',
  '\t__humanoid:MoveTo(__point.Position)',
  '\twhile not __humanoid.MoveToFinished:Wait() do',
  '\t\tif os.clock() > __deadline then',
  `\t\t\terror("gave up walking after ${SCENARIO_WALK_BUDGET}s, still " .. math.floor((__goal - __character:GetPivot().Position).Magnitude) .. " studs away at waypoint " .. __at .. " of " .. #__waypoints, 0)`,
  '\t\tend',
  '\t\t__humanoid:MoveTo(__point.Position)',
  '\tend',
  'end',
  'return true, (__goal - __character:GetPivot().Position).Magnitude',
  '',
].join('\n');
