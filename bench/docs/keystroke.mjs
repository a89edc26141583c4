// A keystroke in a table cell of a 2 MiB document (2,000 blocks, a fifth of them tables) in the
// real window: from the cell's input to the block's source rewritten, the change announced and the
// page's style and layout forced. Beside two floors measured in the same page and run: the same
// keystroke into a plain textarea holding the whole document, and into a bare one-line textarea.
import { mkdtempSync, mkdirSync } from 'node:fs';
import { tmpdir, cpus, loadavg } from 'node:os';
import path from 'node:path';
import { runPageScript } from '../page-run.mjs';

const [dashboard] = process.argv.slice(2);
if (!dashboard) throw new Error('usage: node bench/docs/keystroke.mjs <corvanta executable>');
const ROUNDS = Number(process.env.BENCH_RUNS || 3);
const KEYSTROKES = Number(process.env.BENCH_KEYS || 300);
const BYTES = 2 * 1024 * 1024;

// Sections of five blocks (heading, paragraph, task list, table, code), sized so that 2,000
// blocks come to about 2 MiB; the same text in node and in the page.
const generatorSource = `(bytes) => {
  const words = ['plan', 'agent', 'tile', 'render', 'source', 'block', 'table', 'cell', 'merge', 'watch', 'save', 'grid'];
  const word = (n) => words[(n * 7 + 3) % words.length];
  const sentence = (n, count) => { let out = ''; for (let i = 0; i < count; i++) out += (i ? ' ' : '') + word(n + i); return out + '.'; };
  const parts = [];
  let size = 0;
  for (let s = 0; size < bytes; s++) {
    const blocks = [
      '## Section ' + s + '\\n\\n',
      sentence(s, 120).repeat(2).slice(0, 1500) + '\\n\\n',
      Array.from({ length: 24 }, (_, i) => '- [' + (i % 3 ? ' ' : 'x') + '] ' + sentence(s + i, 6) + '\\n').join('') + '\\n',
      '| Step | Owner | State | Note |\\n|---|:---:|---|---|\\n' +
        Array.from({ length: 22 }, (_, i) => '| ' + (i + 1) + ' | ' + word(s + i) + ' | ' + (i % 2 ? 'done' : 'open') + ' | ' + sentence(s * 3 + i, 5) + ' |\\n').join('') + '\\n',
      '\`\`\`js\\n' + Array.from({ length: 30 }, (_, i) => 'const v' + i + ' = "' + word(s + i) + '".repeat(' + i + ');\\n').join('') + '\`\`\`\\n\\n',
    ];
    for (const block of blocks) { parts.push(block); size += block.length; }
  }
  return parts.join('');
}`;

const pageScript = `async (report) => {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const wait = async (check, what, ms = 60000) => {
    const end = Date.now() + ms;
    while (Date.now() < end) { if (check()) return; await sleep(50); }
    throw new Error('timed out waiting for ' + what);
  };
  await wait(() => document.documentElement.dataset.ready === 'true', 'the page');
  const url = (name) => new URL(name, location.href).href;
  if (!window.CorvantaMd) await import(url('docs/doc-md.js'));
  const { CorvantaDoc } = await import(url('docs/doc-view.js'));
  const text = (${generatorSource})(${BYTES});
  const sorted = (values) => values.slice().sort((a, b) => a - b);
  const p50 = (values) => sorted(values)[Math.floor(values.length / 2)];
  const p99 = (values) => sorted(values)[Math.max(0, Math.ceil(values.length * 0.99) - 1)];

  // A tile-sized box over the dashboard, as a document tile gives its view.
  const box = document.createElement('div');
  box.style.cssText = 'position:fixed;left:40px;top:40px;width:760px;height:860px;z-index:9999;background:#0e1116;';
  document.body.append(box);
  let changes = 0;
  const view = CorvantaDoc.createDocView(box, { text, onChange: () => { changes += 1; } });
  const blocks = view.blocks.length;
  const tables = view.blocks.filter((block) => block.type === 'table').length;

  // A keystroke: one character in, one out, so every reading sees the same size; each is timed
  // from the edit to the layout it leaves behind.
  const type = (area, at, add) => {
    const start = performance.now();
    if (add) area.setRangeText('x', at, at, 'end'); else area.setRangeText('', at - 1, at, 'end');
    area.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: add ? 'insertText' : 'deleteContentBackward', data: add ? 'x' : null }));
    void document.body.offsetHeight;
    return performance.now() - start;
  };
  const run = (area, place) => {
    const times = [];
    for (let i = 0; i < ${KEYSTROKES}; i++) {
      const add = i % 2 === 0;
      const at = add ? place() : place() + 1;
      area.focus();
      times.push(type(area, at, add));
    }
    return times;
  };

  const rounds = [];
  for (let round = 0; round < ${ROUNDS}; round++) {
    // The table half way down, brought into view and entered at a body cell, as a click does.
    const index = view.blocks.findIndex((block, at) => block.type === 'table' && at >= blocks / 2 + round * 5);
    const wrap = box.querySelector('.doc-block[data-index="' + index + '"]');
    wrap.scrollIntoView({ block: 'center' });
    const target = wrap.querySelector('.md-cell[data-row="5"][data-col="3"]');
    target.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    const cell = box.querySelector('.doc-cell-edit');
    if (!cell) throw new Error('the grid did not open');
    const before = changes;
    const ours = run(cell, () => cell.value.length);
    if (changes - before !== ${KEYSTROKES}) throw new Error('a keystroke was not announced');
    if (view.text.length !== text.length) throw new Error('the document changed size');
    cell.blur();

    const whole = document.createElement('textarea');
    whole.style.cssText = 'position:fixed;left:40px;top:40px;width:760px;height:860px;z-index:10000;';
    whole.value = text;
    document.body.append(whole);
    const middle = Math.floor(text.length / 2);
    whole.setSelectionRange(middle, middle);
    const plain = run(whole, () => middle);
    whole.remove();

    const bare = document.createElement('textarea');
    bare.style.cssText = 'position:fixed;left:40px;top:40px;width:200px;height:24px;z-index:10000;';
    bare.value = 'cell text';
    document.body.append(bare);
    const small = run(bare, () => bare.value.length);
    bare.remove();
    rounds.push({ ours: { p50: p50(ours), p99: p99(ours) }, plain: { p50: p50(plain), p99: p99(plain) }, small: { p50: p50(small), p99: p99(small) } });
    report({ round: rounds.length });
    await sleep(100);
  }
  view.destroy();
  box.remove();
  report({ done: { bytes: text.length, blocks, tables, rounds } });
}`;

const root = mkdtempSync(path.join(tmpdir(), 'corvanta-bench-keystroke-'));
const runtime = path.join(root, 'runtime');
mkdirSync(runtime, { mode: 0o700 });
const loadBefore = loadavg()[0];
const result = await runPageScript(dashboard, { root, runtime, pageScript, timeoutMs: 600000 });
const ms = (value) => `${value.toFixed(2)} ms`;
console.log(`machine: ${cpus().length} x ${cpus()[0].model}, load average ${loadBefore.toFixed(1)} before and ${loadavg()[0].toFixed(1)} after`);
console.log(`table-cell keystroke in a ${(result.bytes / 1048576).toFixed(2)} MiB document, ${result.blocks} blocks (${result.tables} tables), ${KEYSTROKES} keystrokes a round:`);
for (const [at, round] of result.rounds.entries()) {
  console.log(`  round ${at + 1}: view p50 ${ms(round.ours.p50)} p99 ${ms(round.ours.p99)}`
    + ` | plain textarea of the document p50 ${ms(round.plain.p50)} p99 ${ms(round.plain.p99)}`
    + ` | bare one-line textarea p50 ${ms(round.small.p50)} p99 ${ms(round.small.p99)}`);
  console.log(`    ratio p99 to the document textarea ${(round.ours.p99 / Math.max(0.01, round.plain.p99)).toFixed(2)},`
    + ` to the bare textarea ${(round.ours.p99 / Math.max(0.01, round.small.p99)).toFixed(2)} (target: p99 under 16 ms)`);
}
const worst = Math.max(...result.rounds.map((round) => round.ours.p99));
console.log(`  worst p99 ${ms(worst)}: ${worst < 16 ? 'within' : 'over'} 16 ms`);
