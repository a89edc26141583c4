// Plugin widgets in the real window: the dashboard page has the renderer, a widget polled with
// the same tree keeps the focus in its select and a held slider where the user holds it, and a
// canvas draws in the theme's colours.
import test from 'node:test';
import assert from 'node:assert/strict';
import { inPage } from './harness.mjs';

test('re-rendering every 250 ms keeps focus in a select and a held slider in place', async () => {
  const { result } = await inPage(`async (report) => {
    const UI = window.CorvantaPluginUI;
    if (!UI) { report({ missing: true }); return; }
    const host = document.createElement('div');
    document.body.append(host);
    const actions = [];
    const view = UI.mount(host, { onAction: (action) => actions.push(action) });
    const tree = (volume, extra) => ({ kind: 'stack', children: [
      { kind: 'row', children: [...extra, { kind: 'select', id: 'src', options: ['a', 'b', 'c'], value: 'b' }] },
      { kind: 'row', children: [{ kind: 'label', text: 'Volume ' + volume }, { kind: 'slider', id: 'vol', value: volume }] },
    ] });
    const first = view.render(tree(30, []));
    const select = host.querySelector('.pw-select');
    const slider = host.querySelector('.pw-slider');
    select.focus();
    slider.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    slider.value = '70';
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const rounds = [];
    for (let i = 0; i < 6; i++) {
      await sleep(250);
      // Every other poll changes the tree: a new node in front of the select, a new text.
      const extra = i % 2 ? [{ kind: 'label', text: 'poll ' + i }] : [];
      const answer = view.render(tree(20 + i, extra));
      rounds.push({ ok: answer.ok, focused: document.activeElement === select, same: host.querySelector('.pw-select') === select,
        slider: slider.value });
    }
    slider.dispatchEvent(new PointerEvent('pointerup', { bubbles: true }));
    view.render(tree(20, []));
    report({ first, rounds, released: slider.value, label: host.querySelector('.pw-label').textContent });
  }`);
  assert.equal(result.missing, undefined, 'the dashboard page publishes CorvantaPluginUI');
  assert.deepEqual(result.first, { ok: true, error: null });
  for (const round of result.rounds) assert.deepEqual(round, { ok: true, focused: true, same: true, slider: '70' });
  assert.equal(result.released, '20');
  assert.equal(result.label, 'Volume 20');
});

test('a canvas draws its tones in the theme’s colours, alpha clamped to opaque', async () => {
  const { result } = await inPage(`async (report) => {
    const UI = window.CorvantaPluginUI;
    const host = document.createElement('div');
    document.body.append(host);
    const view = UI.mount(host, {});
    const answer = view.render({ kind: 'row', children: [{ kind: 'canvas', width: 60, height: 20, draw: [
      { op: 'rect', x: 0, y: 0, w: 20, h: 20, tone: 'accent', alpha: 5 },
      { op: 'rect', x: 20, y: 0, w: 20, h: 20, tone: 'bad' },
      { op: 'rect', x: 40, y: 0, w: 20, h: 20, tone: 'good', alpha: 0.5 },
    ] }] });
    const canvas = host.querySelector('.pw-canvas');
    const ratio = window.devicePixelRatio || 1;
    const pixel = (x, y) => [...canvas.getContext('2d').getImageData(Math.floor(x * ratio), Math.floor(y * ratio), 1, 1).data];
    const root = getComputedStyle(document.documentElement);
    report({ answer, accent: pixel(10, 10), bad: pixel(30, 10), good: pixel(50, 10),
      vars: { accent: root.getPropertyValue('--accent').trim(), bad: root.getPropertyValue('--red').trim(), good: root.getPropertyValue('--green').trim() },
      size: [canvas.style.width, canvas.style.height, canvas.width, Math.round(60 * ratio)] });
  }`);
  const rgb = (hex) => {
    const found = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
    assert.ok(found, `a hex colour: ${hex}`);
    return found.slice(1).map((part) => parseInt(part, 16));
  };
  assert.deepEqual(result.answer, { ok: true, error: null });
  assert.deepEqual(result.accent, [...rgb(result.vars.accent), 255]);
  assert.deepEqual(result.bad, [...rgb(result.vars.bad), 255]);
  // Half-transparent pixels are stored premultiplied: a unit of rounding either way.
  rgb(result.vars.good).forEach((channel, i) => assert.ok(Math.abs(result.good[i] - channel) <= 2, `good ${i}: ${result.good[i]}`));
  assert.ok(Math.abs(result.good[3] - 128) <= 1, `half alpha: ${result.good[3]}`);
  assert.deepEqual(result.size.slice(0, 2), ['60px', '20px']);
  assert.equal(result.size[2], result.size[3]);
});
