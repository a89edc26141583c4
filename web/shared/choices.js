// The numbered choices an agent's prompt shows, read off a terminal's text: the question, the
// options, and the rows around them as evidence.
import { isObject } from './helpers.js';

export const DECK_LOOKBACK = 12;
export const DECK_EVIDENCE_MAX = 14;

const DECK_RULE = /^[\s│┃|]*[─━═-]{8,}[\s│┃|]*$/;
const DECK_WELDED = /^[\s│┃|]*[─━═]{8,}\s*/;
const DECK_OPTION = /^[\s│┃|]*(❯|➤|>|\*)?\s*(\d{1,2})[.)]\s+(\S.*?)[\s│┃|]*$/;
const DECK_EMPTY_INPUT = /^[\s│┃|]*[❯➤>]\s*$/;

const deckStrip = (row) => row.replace(DECK_WELDED, '').replace(/^[\s│┃|]+/, '').replace(/[\s│┃|]+$/, '');
const isPureRule = (row) => DECK_RULE.test(row);
const isWeldedRule = (row) => !isPureRule(row) && DECK_WELDED.test(row);

// The lowest run of options numbered 1, 2, … with a caret on one of them: [first, last] or null.
const optionRun = (rows) => {
  let below = rows.length - 1;
  while (below >= 0) {
    const match = DECK_OPTION.exec(rows[below]);
    if (!match) {
      below--;
      continue;
    }
    const last = below;
    let first = below;
    let number = Number(match[2]);
    let caret = match[1] !== undefined && match[1] !== '*';
    while (first > 0) {
      const above = DECK_OPTION.exec(rows[first - 1]);
      if (!above || Number(above[2]) !== number - 1) break;
      first--;
      number--;
      if (above[1] !== undefined && above[1] !== '*') caret = true;
    }
    if (number === 1 && last > first && caret) return [first, last];
    below = first - 1;
  }
  return null;
};

export const deckDigest = (text, options = {}) => {
  const rows = typeof text === 'string' && text !== '' ? text.split('\n') : [];
  const run = optionRun(rows);
  if (run) {
    const [first, last] = run;
    const candidates = [];
    for (let at = first - 1; at >= 0 && candidates.length < DECK_LOOKBACK; at--) {
      const stripped = deckStrip(rows[at]);
      if (stripped === '' || isPureRule(rows[at])) continue;
      candidates.push(stripped);
    }
    const headline = candidates.find((row) => row.includes('?')) || candidates[0] || null;
    let start = first;
    for (let at = first - 1; at >= 0; at--) {
      if (isPureRule(rows[at])) {
        start = at + 1;
        break;
      }
      if (isWeldedRule(rows[at])) {
        start = at;
        break;
      }
      if (headline !== null && deckStrip(rows[at]) === headline) start = at;
    }
    const evidence = rows.slice(start, last + 1).map(deckStrip);
    while (evidence.length > 0 && evidence[0] === '') evidence.shift();
    const optionRows = rows.slice(first, last + 1).map((row) => {
      const match = DECK_OPTION.exec(row);
      return { key: match[2], label: match[3] };
    });
    return {
      kind: 'choice',
      headline,
      rows: evidence.slice(Math.max(0, evidence.length - DECK_EVIDENCE_MAX)),
      options: optionRows,
    };
  }
  const none = { kind: 'none', headline: null, rows: [], options: [] };
  if (!isObject(options) || !options.evidence) return none;
  let cut = rows.length;
  for (let at = rows.length - 1; at >= 0; at--) {
    if (isPureRule(rows[at]) || isWeldedRule(rows[at])) {
      cut = at;
      break;
    }
  }
  const kept = [];
  for (let at = cut - 1; at >= 0 && kept.length < DECK_EVIDENCE_MAX; at--) {
    const row = rows[at];
    if (isPureRule(row) || DECK_EMPTY_INPUT.test(row)) continue;
    const stripped = deckStrip(row);
    if (stripped === '') continue;
    kept.unshift(stripped);
  }
  none.rows = kept;
  return none;
};
