// The tile status rules: what a terminal is doing, the words for it, and the numbered choice read
// off a terminal's text.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as tileStatus from '../../../web/shared/tile-status.js';
import * as choices from '../../../web/shared/choices.js';

const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const same = (actual, expected, message) => assert.deepEqual(plain(actual), expected, message);

const S = { ...tileStatus, ...choices };
const NOW = 1_700_000_000_000;

const status = (tile, session, options) => plain(S.tileStatus(tile, session, NOW, options));
const pick = (answer, ...keys) => Object.fromEntries(keys.map((key) => [key, answer[key]]));

test('the state comes from the first rule that applies: exit, armed, the agent, the bell, then the clock', () => {
  const awaiting = { state: 'awaiting', detail: null, note: 'Bash', since: NOW - 5000, at: NOW - 5000 };
  for (const [label, tile, session, expected] of [
    ['never printed', {}, { lastData: 0 }, ['working', 'inferred', null]],
    ['no session at all', {}, undefined, ['working', 'inferred', null]],
    ['printing', {}, { lastData: NOW - 1000 }, ['working', 'inferred', null]],
    ['quiet past the limit', {}, { lastData: NOW - 20000 }, ['done', 'inferred', null]],
    ['exited while the agent asked', { exited: true, armed: true }, { lastData: NOW - 5000, claude: awaiting }, ['exited', 'observed', null]],
    ['armed', { armed: true, attention: true }, { lastData: NOW - 90000, claude: { state: 'done', at: NOW } }, ['needs-you', 'observed', 'armed']],
    ['asking permission', { attention: true }, { lastData: NOW - 5000, claude: awaiting }, ['needs-you', 'reported', 'permission']],
    ['stopped by a limit', {}, { lastData: NOW - 5000, claude: { ...awaiting, detail: 'rate_limit' } }, ['needs-you', 'reported', 'rate_limit']],
    ['reported done', {}, { lastData: NOW - 100, claude: { state: 'done', detail: 'end_turn', at: NOW - 100 } }, ['done', 'reported', null]],
    ['opened and never asked', {}, { lastData: NOW - 90000, claude: { state: 'idle', at: NOW - 90000 } }, ['working', 'reported', 'idle']],
    ['reported working', {}, { lastData: NOW - 59000, claude: { state: 'working', at: NOW - 70000 } }, ['working', 'reported', null]],
    ['an unknown report', {}, { lastData: NOW - 30000, claude: { state: 'thinking' } }, ['done', 'inferred', null]],
    ['the bell', { attention: true }, { lastData: NOW - 30000 }, ['needs-you', 'observed', 'bell']],
  ]) {
    const answer = status(tile, session);
    assert.deepEqual([answer.state, answer.basis, answer.detail], expected, label);
    assert.deepEqual(Object.keys(answer), ['state', 'basis', 'detail', 'note', 'quietMs', 'sinceMs', 'live', 'liveMs', 'claude', 'news', 'listed'], label);
  }
  assert.equal(status({}, { lastData: 0 }).quietMs, null, 'nothing printed is not the same as quiet');
  assert.equal(status({}, { lastData: NOW - 5000, claude: awaiting }).note, 'Bash');
  assert.equal(status({}, { lastData: NOW - 5000, claude: awaiting }).sinceMs, 5000);
  assert.equal(status({}, { lastData: NOW - 7000 }).sinceMs, 7000);
  assert.equal(status({}, { lastData: NOW - 500 }, { idleMs: 400 }).state, 'done', 'the idle limit is the caller\'s');
  assert.equal(status({}, { lastData: NOW }, { idleMs: -5 }).state, 'working', 'a nonsense limit falls back to the default');
});

test('the activity view\'s cases: the report against the clock, and what outranks it', () => {
  const since = NOW - 180000;
  for (const [label, tile, session, expected] of [
    ['working, silent 30 s: the report outranks the idle clock', {}, { lastData: NOW - 30000, claude: { state: 'working', since, at: since } },
      { state: 'working', basis: 'reported', claude: true, note: 'still running' }],
    ['working, silent 60 s: no longer believed', {}, { lastData: NOW - 60000, claude: { state: 'working', since, at: since } },
      { state: 'done', basis: 'inferred', claude: false, note: 'done — quiet for 1m' }],
    ['awaiting, then output 2.5 s later', {}, { lastData: NOW - 7500, claude: { state: 'awaiting', detail: 'permission', since: NOW - 10000, at: NOW - 10000 } },
      { state: 'working', basis: 'reported', claude: true, note: 'still running', sinceMs: 7500 }],
    ['awaiting without a time: output moves it on', {}, { lastData: NOW - 1000, claude: { state: 'awaiting', detail: 'permission' } },
      { state: 'working', basis: 'reported', claude: true }],
    ['done, measured from the report', {}, { lastData: NOW - 1000, claude: { state: 'done', since, at: since } },
      { state: 'done', basis: 'reported', note: 'done — finished 3m ago', sinceMs: 180000 }],
    ['StopFailure for a rate limit', {}, { lastData: since - 1000, claude: { state: 'awaiting', detail: 'rate_limit', since, at: since } },
      { state: 'needs-you', detail: 'rate_limit', note: 'stopped — rate limit' }],
    ['armed outranks a report, which still counts', { armed: true }, { lastData: NOW - 1000, claude: { state: 'done', since, at: since } },
      { state: 'needs-you', detail: 'armed', basis: 'observed', claude: true, listed: true, sinceMs: 180000 }],
    ['exited outranks everything', { exited: true, armed: true, attention: true }, { lastData: NOW - 1000, claude: { state: 'awaiting', since, at: since } },
      { state: 'exited', basis: 'observed', listed: true }],
    ['a plain shell quiet for 20 s: done, never listed', {}, { lastData: NOW - 20000 },
      { state: 'done', basis: 'inferred', claude: false, news: true, listed: false }],
  ]) {
    const answer = status(tile, session);
    const { note, ...fields } = expected;
    same(pick(answer, ...Object.keys(fields)), fields, label);
    if (note) assert.equal(S.statusNote(answer), note, label);
  }
});

test('the working dot beats only while output is fresh, and says how much longer', () => {
  for (const [label, tile, session, live, liveMs] of [
    ['output just now', {}, { lastData: NOW - 1000 }, true, S.LIVE_MS - 1000],
    ['quiet past the beat, still working', {}, { lastData: NOW - S.LIVE_MS }, false, 0],
    ['never printed', {}, { lastData: 0 }, false, 0],
    ['the agent opened and never asked', {}, { lastData: NOW - 100, claude: { state: 'idle', at: NOW - 100 } }, false, 0],
    ['the agent working and printing', {}, { lastData: NOW - 100, claude: { state: 'working', at: NOW - 100 } }, true, S.LIVE_MS - 100],
    ['a bell right after output', { attention: true }, { lastData: NOW - 100 }, false, 0],
    ['exited right after output', { exited: true }, { lastData: NOW - 100 }, false, 0],
  ]) {
    const answer = status(tile, session);
    assert.deepEqual([answer.live, answer.liveMs], [live, liveMs], label);
  }
});

test('a report of working goes stale after a minute of silence, and an answered prompt reads as working', () => {
  const working = { state: 'working', at: NOW - 61000, since: NOW - 61000 };
  same(pick(status({}, { lastData: NOW - 61000, claude: working }), 'state', 'basis', 'claude'), { state: 'done', basis: 'inferred', claude: false });
  same(pick(status({}, { lastData: NOW - 59000, claude: working }), 'state', 'basis'), { state: 'working', basis: 'reported' });

  const at = NOW - 10000;
  const awaiting = { state: 'awaiting', at, since: at, note: 'Edit' };
  same(pick(status({}, { lastData: at + 2500, claude: awaiting }), 'state', 'basis', 'detail', 'note', 'sinceMs'),
    { state: 'working', basis: 'reported', detail: null, note: null, sinceMs: NOW - (at + 2500) });
  same(pick(status({}, { lastData: at + 1500, claude: awaiting }), 'state', 'detail'), { state: 'needs-you', detail: 'permission' });
});

test('news is what happened since the user last looked, and only reported tiles that are not working are listed', () => {
  const seen = NOW - 10000;
  for (const [label, tile, session, options, news, listed] of [
    ['output after the look', { lastSeen: seen }, { lastData: seen + 1 }, {}, true, false],
    ['output before the look', { lastSeen: seen }, { lastData: seen - 1 }, {}, false, false],
    ['on screen now', { lastSeen: 0 }, { lastData: seen + 1 }, { watched: true }, false, false],
    ['exit after the look', { lastSeen: seen, exited: true, exitedAt: seen + 5 }, { lastData: seen - 1 }, {}, true, false],
    ['a report after the look', { lastSeen: seen }, { lastData: seen - 1, claude: { state: 'awaiting', at: seen + 5 } }, {}, true, true],
    ['reported done, news', { lastSeen: seen }, { lastData: seen + 1, claude: { state: 'done', at: seen + 1 } }, {}, true, true],
    ['reported working, news', { lastSeen: seen }, { lastData: NOW - 100, claude: { state: 'working', at: seen + 1 } }, {}, true, false],
    ['plain shell done, news', { lastSeen: seen }, { lastData: seen + 1 }, {}, true, false],
  ]) {
    const answer = status(tile, session, options);
    assert.deepEqual([answer.news, answer.listed], [news, listed], label);
  }
});

test('the sentences for each state', () => {
  for (const [answer, sentence] of [
    [{ state: 'exited' }, 'finished — the shell has exited'],
    [{ state: 'needs-you', detail: 'armed' }, 'armed — waiting for you to press Enter'],
    [{ state: 'needs-you', detail: 'permission' }, 'waiting on you — Claude is asking permission'],
    [{ state: 'needs-you', detail: 'idle' }, 'waiting on you — Claude has been idle'],
    [{ state: 'needs-you', detail: 'rate_limit' }, 'stopped — rate limit'],
    [{ state: 'needs-you', detail: 'bell' }, 'waiting on you'],
    [{ state: 'needs-you', detail: null }, 'waiting on you'],
    [{ state: 'done', claude: true, sinceMs: 125000, quietMs: 1000 }, 'done — finished 2m ago'],
    [{ state: 'done', claude: false, quietMs: 42000 }, 'done — quiet for 42s'],
    [{ state: 'working', detail: 'idle' }, 'ready — nothing asked yet'],
    [{ state: 'working', detail: null }, 'still running'],
    [null, ''],
  ]) {
    assert.equal(S.statusNote(answer), sentence, JSON.stringify(answer));
  }
  assert.equal(S.statusNote(S.tileStatus({}, { lastData: NOW - 30000 }, NOW)), 'done — quiet for 30s');
});

test('durations round the seconds before choosing the unit', () => {
  for (const [ms, text] of [
    [0, '0s'], [-500, '0s'], [59400, '59s'], [59600, '1m'], [89000, '1m'], [90000, '2m'], [3570000, '1h'],
    [3540000, '59m'], [5400000, '1h 30m'], [7200000, '2h'], [90061000, '25h 1m'], [null, ''], [undefined, ''], [NaN, ''],
  ]) {
    assert.equal(S.formatQuiet(ms), text, String(ms));
  }
});

const digest = (rows, options) => plain(S.deckDigest(rows.join('\n'), options));

test('a numbered choice with a caret is read off the screen with its headline and evidence', () => {
  const prompt = [
    'some earlier output',
    '╭──────────────────────────────────────────╮',
    '│ Bash command                              │',
    '│                                           │',
    '│   rm -rf build                            │',
    '│                                           │',
    '│ Do you want to proceed?                   │',
    '│ ❯ 1. Yes                                  │',
    "│   2. Yes, and don't ask again for rm      │",
    '│   3. No, and tell Claude what to do (esc) │',
    '╰──────────────────────────────────────────╯',
  ];
  same(digest(prompt), {
    kind: 'choice',
    headline: 'Do you want to proceed?',
    rows: ['Do you want to proceed?', '❯ 1. Yes', "2. Yes, and don't ask again for rm", '3. No, and tell Claude what to do (esc)'],
    options: [{ key: '1', label: 'Yes' }, { key: '2', label: "Yes, and don't ask again for rm" }, { key: '3', label: 'No, and tell Claude what to do (esc)' }],
  });

  same(digest(['1. Yes', '2. No']), { kind: 'none', headline: null, rows: [], options: [] }, 'no caret: a list, not a menu');
  same(digest(['Pick one?', '❯ 1. Yes', '  2. No']).options, [{ key: '1', label: 'Yes' }, { key: '2', label: 'No' }]);
  assert.equal(digest(['Pick?', '❯ 2. Yes', '  3. No']).kind, 'none', 'a run that does not start at 1');
  assert.equal(digest(['Pick?', '❯ 1. Only']).kind, 'none', 'a single row');
  assert.equal(digest(['Pick?', '* 1. Yes', '* 2. No']).kind, 'none', 'an asterisk is a bullet, not a caret');

  // The link label just above the options is not the question.
  same(pick(digest(['Allow access to the site?', 'https://example.com/docs', '> 1) Allow', '  2) Deny']), 'headline'),
    { headline: 'Allow access to the site?' });
  // A real menu below a prose list is found; the list above it is not.
  const both = digest(['Steps:', '1. build', '2. test', 'Continue?', '❯ 1. Yes', '  2. No']);
  same(pick(both, 'headline', 'rows'), { headline: 'Continue?', rows: ['Continue?', '❯ 1. Yes', '2. No'] });
});

test('the evidence climbs from the options to the headline, or on to a rule: a pure rule stays out, a welded one comes in', () => {
  const pure = digest(['context', '────────────────', 'Edit file src/a.js', 'Apply this edit?', '❯ 1. Yes', '  2. No']);
  same(pure.rows, ['Edit file src/a.js', 'Apply this edit?', '❯ 1. Yes', '2. No']);
  const welded = digest(['context', '──────────── Edit file', 'Apply this edit?', '❯ 1. Yes', '  2. No']);
  same(welded.rows, ['Edit file', 'Apply this edit?', '❯ 1. Yes', '2. No']);
  const long = digest(['════════════════', ...Array.from({ length: 30 }, (_, i) => `line ${i}`), 'Go on?', '❯ 1. Yes', '  2. No']);
  assert.equal(long.rows.length, 14);
  assert.equal(long.rows.at(-1), '2. No');
});

test('without a choice the evidence is what stands above the input line', () => {
  const screen = ['', 'I changed three files.', '  ', '────────────────────', '> ', '', '────────────────────', '  ? for shortcuts'];
  same(digest(screen, { evidence: true }), { kind: 'none', headline: null, rows: ['I changed three files.'], options: [] });
  same(digest(['a', '❯', 'b'], { evidence: true }).rows, ['a', 'b'], 'no rule: nothing cut, bare carets skipped');
  same(digest([], { evidence: true }), { kind: 'none', headline: null, rows: [], options: [] });
  same(digest(['only text'], {}), { kind: 'none', headline: null, rows: [], options: [] });
  assert.equal(digest(Array.from({ length: 40 }, (_, i) => `r${i}`), { evidence: true }).rows.length, 14);
});
