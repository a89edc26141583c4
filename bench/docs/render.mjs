// Drawing a large markdown document in the real window: a 2 MiB text of 2,000 blocks (headings,
// paragraphs with inline markup, lists with tasks, tables, code, quotes and callouts) split and
// rendered block by block and laid out, beside floors measured in the same page and run: the same
// text as one text node per line, laid out in a box of the same width (all lines in one box, and
// each line in a box of its own); the ratio is to the faster floor of each round.
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir, cpus, loadavg } from 'node:os';
import path from 'node:path';
import { runPageScript } from '../page-run.mjs';

const [dashboard] = process.argv.slice(2);
if (!dashboard) throw new Error('usage: node bench/docs/render.mjs <corvanta executable>');
const BLOCKS = 2000;
const BYTES = 2 * 1024 * 1024;
const ROUNDS = Number(process.env.BENCH_RUNS || 5);

// The document, made the same way in the page on every run: blocks of the usual kinds, every
// tenth a table, padded with prose so that the whole is BYTES long.
function documentOf(blocks, bytes) {
  let seed = 1;
  const random = () => { seed = (seed * 16807) % 2147483647; return seed / 2147483647; };
  const words = ['plan', 'render', 'block', 'table', 'agent', 'terminal', 'the', 'of', 'and', 'markdown', 'cell', 'source'];
  const inline = ['**bold**', '*em*', '`code`', '[link](https://example.test/page)', 'snake_case', '~~gone~~', '<kbd>K</kbd>'];
  const sentence = (n) => {
    const out = [];
    // A plain word first: a line opening with a tag or a marker would start a block of its own.
    for (let i = 0; i < n; i++) out.push(i && random() < 0.12 ? inline[Math.floor(random() * inline.length)] : words[Math.floor(random() * words.length)]);
    return out.join(' ');
  };
  const makers = [
    () => `## ${sentence(5)}\n\n`,
    () => `${sentence(80)}\n${sentence(80)}\n\n`,
    () => `${Array.from({ length: 8 }, (_, i) => `- ${i % 3 ? '' : '[x] '}${sentence(14)}`).join('\n')}\n\n`,
    () => `\`\`\`js\n${Array.from({ length: 12 }, () => `const ${sentence(6).replace(/\W+/g, '_')} = 1;`).join('\n')}\n\`\`\`\n\n`,
    () => `> [!NOTE] ${sentence(10)}\n> ${sentence(40)}\n\n`,
  ];
  const table = () => {
    const row = () => `| ${Array.from({ length: 4 }, () => sentence(3)).join(' | ')} |`;
    return `${row()}\n| --- | :-: | --: | --- |\n${Array.from({ length: 12 }, row).join('\n')}\n\n`;
  };
  const parts = [];
  let size = 0;
  for (let i = 0; i < blocks; i++) {
    const part = i % 10 === 9 ? table() : makers[i % makers.length]();
    parts.push(part);
    size += part.length;
  }
  // Longer paragraphs until the size is reached: every fifth block from the second is one.
  for (let i = 1; size < bytes; i = (i + 5) % blocks) {
    const more = `${sentence(60)}\n`;
    parts[i] = more + parts[i];
    size += more.length;
  }
  return parts.join('').slice(0, bytes);
}

const pageScript = `async (report) => {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  for (const end = Date.now() + 60000; !(window.CorvantaMd && document.documentElement.dataset.ready === 'true');) {
    if (Date.now() > end) throw new Error('the page has no CorvantaMd');
    await sleep(40);
  }
  const md = window.CorvantaMd;
  const text = (${documentOf.toString()})(${BLOCKS}, ${BYTES});
  const lines = text.split('\\n');
  const box = () => {
    const host = document.createElement('div');
    host.style.cssText = 'position:fixed;inset:0;overflow:auto;z-index:9999;background:#0e1116;color:#c9d3df;padding:14px 20px 40px;';
    const flow = document.createElement('div');
    flow.style.cssText = 'max-width:78ch;margin:0 auto;font:14px/1.5 var(--ui);';
    document.body.append(host);
    // Filled while detached and put in place at once, as a view does when it sets a whole text:
    // every element added to a box already in the page costs style work of its own.
    return { host, flow, place: () => host.append(flow) };
  };
  let sink = 0;
  const parts = [];
  const ours = async () => {
    const { host, flow, place } = box();
    await frame();
    const began = performance.now();
    const blocks = md.splitBlocks(text);
    const split = performance.now();
    for (const block of blocks) {
      const node = md.renderBlock(block, {});
      if (node) flow.append(node);
    }
    const made = performance.now();
    place();
    const built = performance.now();
    sink += flow.getBoundingClientRect().height + flow.scrollHeight;
    const ms = performance.now() - began;
    parts.push({ split: split - began, build: made - split, place: built - made, layout: performance.now() - built });
    const kinds = {};
    for (const block of blocks) kinds[block.type] = (kinds[block.type] || 0) + 1;
    host.remove();
    return { ms, kinds, elements: flow.getElementsByTagName('*').length };
  };
  // Two floors: the lines as text nodes of one pre-wrapped box, and each line's text node in a box
  // of its own (more elements, but each laid out alone); the ratio is taken to the faster.
  const floor = async (apart) => {
    const { host, flow, place } = box();
    if (!apart) flow.style.whiteSpace = 'pre-wrap';
    await frame();
    const began = performance.now();
    if (apart) {
      for (const line of lines) {
        const row = document.createElement('div');
        row.append(document.createTextNode(line));
        flow.append(row);
      }
    } else {
      for (const line of lines) flow.append(document.createTextNode(line + '\\n'));
    }
    place();
    const built = performance.now();
    sink += flow.getBoundingClientRect().height + flow.scrollHeight;
    const ms = performance.now() - began;
    host.remove();
    return { ms, build: built - began };
  };
  const rounds = [];
  let shape = null;
  for (let round = 0; round < ${ROUNDS}; round++) {
    const joined = await floor(false);
    await frame();
    const apart = await floor(true);
    await frame();
    const o = await ours();
    shape = { kinds: o.kinds, elements: o.elements };
    rounds.push({ ours: o.ms, joined: joined.ms, apart: apart.ms, apartBuild: apart.build, floor: Math.min(joined.ms, apart.ms) });
    await frame();
  }
  report({ done: { parts, chars: text.length, lines: lines.length, rounds, shape, sink: Number.isFinite(sink) } });
}`;

function once() {
  const root = mkdtempSync(path.join(tmpdir(), 'corvanta-bench-docs-'));
  const runtime = path.join(root, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  const appdata = path.join(root, 'appdata', 'Corvanta');
  mkdirSync(appdata, { recursive: true, mode: 0o700 });
  writeFileSync(path.join(appdata, 'corvanta-settings.json'), JSON.stringify({
    root, shell: 'bash', activeWorkspace: 'ws1', workspaces: [{ id: 'ws1', name: 'bench', root, terminals: [] }],
  }));
  return runPageScript(dashboard, { root, runtime, pageScript, timeoutMs: 300000 });
}

const loadBefore = loadavg()[0];
const result = await once();
const ms = (value) => `${value.toFixed(1)} ms`;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ratios = result.rounds.map((round) => round.ours / round.floor);
const kinds = Object.entries(result.shape.kinds).map(([kind, count]) => `${count} ${kind}`).join(', ');
console.log(`machine: ${cpus().length} x ${cpus()[0].model}, load average ${loadBefore.toFixed(1)} before and ${loadavg()[0].toFixed(1)} after`);
console.log(`document: ${(result.chars / 2 ** 20).toFixed(2)} MiB, ${result.lines} lines, blocks ${kinds}, ${result.shape.elements} elements drawn`);
console.log(`  split, rendered and laid out: median ${ms(median(result.rounds.map((round) => round.ours)))}, rounds ${result.rounds.map((round) => ms(round.ours)).join(', ')}`);
const floorLine = (name, key) => `  floor, ${name}: median ${ms(median(result.rounds.map((round) => round[key])))}, rounds ${result.rounds.map((round) => ms(round[key])).join(', ')}`;
console.log(floorLine('one text node per line in one pre-wrapped box', 'joined'));
console.log(floorLine('one text node per line, each in a box of its own', 'apart'));
console.log(floorLine('building the boxes of the second floor', 'apartBuild'));
const part = (key) => ms(median(result.parts.map((entry) => entry[key])));
console.log(`    of which splitting ${part('split')}, building the elements ${part('build')}, putting them in the page ${part('place')}, style and layout ${part('layout')}`);
console.log(`  ratio to the faster floor: median ${median(ratios).toFixed(2)}, per round ${ratios.map((ratio) => ratio.toFixed(2)).join(', ')} (target 3)`);
