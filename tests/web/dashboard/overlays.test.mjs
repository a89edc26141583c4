// Escape closes what is open, except that a text prompt over a screen is answered alone.
import test from 'node:test';
import assert from 'node:assert/strict';

const overlay = (id, hidden) => ({
  id, hidden, closed: 0,
  addEventListener() {},
  dispatchEvent(event) { if (event.type === 'overlay-closed') this.closed += 1; },
});

test('Escape closes every open screen, or only the text prompt while one stands over them', async () => {
  globalThis.CustomEvent ??= class { constructor(type) { this.type = type; } };
  const nodes = new Map();
  let onKey = null;
  globalThis.document = {
    getElementById: (id) => nodes.get(id) || null,
    addEventListener: (type, listener) => { if (type === 'keydown') onKey = listener; },
  };
  const { wireOverlays } = await import('../../../web/dashboard/overlays.js');
  const press = () => onKey({ key: 'Escape', preventDefault() {} });
  const cases = [
    { open: ['support', 'prompt'], closed: ['prompt'], left: ['support'] },
    { open: ['support', 'palette'], closed: ['support', 'palette'], left: [] },
    { open: ['prompt'], closed: ['prompt'], left: [] },
  ];
  wireOverlays();
  for (const { open, closed, left } of cases) {
    nodes.clear();
    for (const id of ['palette', 'support', 'prompt']) nodes.set(id, overlay(id, !open.includes(id)));
    press();
    const stillOpen = [...nodes.values()].filter((node) => !node.hidden).map((node) => node.id);
    assert.deepEqual(stillOpen, left, `with ${open.join(' and ')} open`);
    assert.deepEqual([...nodes.values()].filter((node) => node.closed).map((node) => node.id).sort(), closed.sort());
  }
  delete globalThis.document;
});
