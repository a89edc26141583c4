// Plugin widgets in the real window: an identical 200-node tree rendered again and again into a
// mounted view, as a plugin that polls redraws it, beside building the same elements fresh with
// createElement in the same page and run. Both are timed with the style and layout the next
// paint needs. Target: a re-render costs at most half a fresh build.
import { mkdtempSync, mkdirSync } from 'node:fs';
import { tmpdir, cpus, loadavg } from 'node:os';
import path from 'node:path';
import { runPageScript } from './page-run.mjs';

const [dashboard] = process.argv.slice(2);
if (!dashboard) throw new Error('usage: node bench/widgets.mjs <corvanta executable>');
const RENDERS = Number(process.env.BENCH_RENDERS || 1000);

const pageScript = `async (report) => {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const end = Date.now() + 60000;
  while (!window.CorvantaPluginUI || document.documentElement.dataset.ready !== 'true') {
    if (Date.now() > end) throw new Error('the page never became ready');
    await sleep(50);
  }
  const UI = window.CorvantaPluginUI;
  const S = await import(new URL('shared/elements.js', location.href).href);
  const RENDERS = ${RENDERS};
  // A root stack of 19 rows of nine leaves each and nine labels under them: 1 + 19 * 10 + 9 = 200 nodes.
  const makeTree = () => {
    const rows = [];
    for (let r = 0; r < 19; r++) {
      rows.push({ kind: 'row', children: [
        { kind: 'label', text: 'Row ' + r, muted: r % 2 === 0 },
        { kind: 'button', id: 'b' + r, text: 'Go' },
        { kind: 'iconButton', id: 'i' + r, icon: 'play', title: 'Play' },
        { kind: 'toggle', id: 't' + r, text: 'On', value: r % 3 === 0 },
        { kind: 'slider', id: 's' + r, min: 0, max: 100, value: r * 4 },
        { kind: 'select', id: 'o' + r, options: ['one', 'two', 'three'], value: 'two' },
        { kind: 'progress', value: r * 4, tone: 'good' },
        { kind: 'spacer' },
        { kind: 'label', text: 'done', tone: 'accent' },
      ] });
    }
    const notes = Array.from({ length: 9 }, (_, n) => ({ kind: 'label', text: 'note ' + n }));
    return { kind: 'stack', children: [...rows, ...notes] };
  };
  const counted = UI.validateTree(makeTree()).count;
  if (counted !== 200) throw new Error('the tree has ' + counted + ' nodes');
  // The plugin's tree arrives parsed anew each time; that parse is the channel's, not ours.
  const copies = Array.from({ length: RENDERS }, makeTree);

  const cls = { row: 'pw-row', stack: 'pw-stack', label: 'pw-label', spacer: 'pw-spacer', button: 'pw-btn', iconButton: 'pw-iconbtn',
    toggle: 'pw-toggle', slider: 'pw-slider', select: 'pw-select', progress: 'pw-progress' };
  const tags = { row: 'div', stack: 'div', label: 'span', spacer: 'div', button: 'button', iconButton: 'button', toggle: 'button',
    slider: 'input', select: 'select', progress: 'div' };
  // The same elements, classes, texts and attributes, built without any checking or matching.
  const build = (node) => {
    const el = document.createElement(tags[node.kind]);
    el.className = cls[node.kind];
    if (node.tone) el.classList.add('tone-' + node.tone);
    if (node.title) el.setAttribute('title', node.title);
    switch (node.kind) {
      case 'label': el.textContent = node.text; if (node.muted) el.classList.add('is-muted'); break;
      case 'button': el.type = 'button'; el.textContent = node.text; break;
      case 'iconButton': el.type = 'button'; el.append(S.svgIcon(node.icon)); el.setAttribute('aria-label', node.title); break;
      case 'toggle': el.type = 'button'; el.textContent = node.text; el.setAttribute('aria-pressed', String(node.value)); break;
      case 'slider': el.type = 'range'; el.min = '0'; el.max = '100'; el.step = '1'; el.value = String(node.value); break;
      case 'select':
        for (const value of node.options) { const option = document.createElement('option'); option.value = value; option.textContent = value; el.append(option); }
        el.value = node.value;
        break;
      case 'progress': { const fill = document.createElement('div'); fill.className = 'pw-progress-fill'; fill.style.width = node.value + '%'; el.append(fill); break; }
      default: break;
    }
    for (const child of node.children || []) el.append(build(child));
    return el;
  };

  const place = 'position:fixed;left:0;top:0;width:900px;z-index:9999;background:var(--bg);';
  const ours = document.createElement('div');
  ours.style.cssText = place;
  const floorHost = document.createElement('div');
  floorHost.style.cssText = place + 'top:0;';
  document.body.append(ours, floorHost);
  const view = UI.mount(ours, {});
  const first = view.render(makeTree());
  if (!first.ok) throw new Error(first.error);
  let sink = 0;
  const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;
  const p99 = (values) => values.slice().sort((a, b) => a - b)[Math.max(0, Math.ceil(values.length * 0.99) - 1)];
  const rerender = [];
  const fresh = [];
  // Interleaved, a frame apart, so that both meet the same page and the same machine.
  for (let i = 0; i < RENDERS; i++) {
    let began = performance.now();
    const answer = view.render(copies[i]);
    sink += ours.getBoundingClientRect().height;
    rerender.push(performance.now() - began);
    if (!answer.ok) throw new Error(answer.error);
    began = performance.now();
    floorHost.replaceChildren(build(copies[i]));
    sink += floorHost.getBoundingClientRect().height;
    fresh.push(performance.now() - began);
    if (i % 20 === 19) await new Promise((resolve) => requestAnimationFrame(() => resolve()));
  }
  report({ done: { nodes: counted, renders: RENDERS, rerender: { mean: mean(rerender), p99: p99(rerender) },
    fresh: { mean: mean(fresh), p99: p99(fresh) }, sink: Number.isFinite(sink), userAgent: navigator.userAgent } });
}`;

const root = mkdtempSync(path.join(tmpdir(), 'corvanta-bench-widgets-'));
const runtime = path.join(root, 'runtime');
mkdirSync(runtime, { mode: 0o700 });
const loadBefore = loadavg()[0];
const result = await runPageScript(dashboard, { root, runtime, pageScript, timeoutMs: 300000 });
const ms = (value) => `${value.toFixed(3)} ms`;
console.log(`machine: ${cpus().length} x ${cpus()[0].model}, load average ${loadBefore.toFixed(1)} before and ${loadavg()[0].toFixed(1)} after`);
console.log(`a ${result.nodes}-node widget tree, ${result.renders} times each, with style and layout:`);
console.log(`  re-render into a mounted view: mean ${ms(result.rerender.mean)}, p99 ${ms(result.rerender.p99)}`);
console.log(`  floor (the same elements built fresh with createElement): mean ${ms(result.fresh.mean)}, p99 ${ms(result.fresh.p99)}`);
console.log(`  ratio ${(result.rerender.mean / Math.max(0.001, result.fresh.mean)).toFixed(2)} (target 0.5 at most)`);
