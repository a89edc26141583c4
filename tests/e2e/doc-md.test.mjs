// The markdown renderer in the real window: the page publishes it, random documents drawn into
// WebKit's own DOM hold nothing outside the allowed elements and attributes, handlers written
// into a document never run, and a rendered link does not navigate the dashboard.
import test from 'node:test';
import assert from 'node:assert/strict';
import { inPage } from './harness.mjs';
import { markdownTexts, renderFaults } from '../web/docs/md-fuzz.mjs';

const TEXTS = 600;
const SEED = 4242;

const body = `async (report) => {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  for (const end = Date.now() + patience(20000); !(window.CorvantaMd && document.documentElement.dataset.ready === 'true');) {
    if (Date.now() > end) throw new Error('the page has no CorvantaMd');
    await sleep(40);
  }
  const md = window.CorvantaMd;
  const markdownTexts = ${markdownTexts.toString()};
  const renderFaults = ${renderFaults.toString()};
  const host = document.createElement('div');
  host.style.cssText = 'position:fixed;inset:0;overflow:auto;z-index:9999;background:#0e1116;';
  document.body.append(host);

  // Every answer a resolver might give, later or at once; only two kinds may reach a src.
  const gif = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
  const answers = ['asset://localhost/%2Fnowhere.png', 'javascript:window.__mdPwned=1', 'https://remote.test/x.png', gif,
    'file:///etc/passwd', undefined];
  let turn = 0;
  const pending = [];
  const resolveUrl = () => {
    const answer = answers[turn++ % answers.length];
    if (turn % 3) return answer;
    const later = Promise.resolve(answer);
    pending.push(later);
    return later;
  };
  const next = markdownTexts(${SEED});
  const faults = [];
  let blocks = 0;
  for (let i = 0; i < ${TEXTS}; i++) {
    const text = next();
    const box = document.createElement('div');
    for (const block of md.splitBlocks(text)) {
      const node = md.renderBlock(block, { resolveUrl });
      if (node) { box.append(node); blocks++; }
    }
    host.append(box);
    await Promise.all(pending.splice(0));
    await null;
    for (const fault of renderFaults(box)) faults.push({ text: i, fault });
  }
  // Documents that try handlers: drawn, laid out, their one real image decoded, and no handler ran.
  const hostile = '<img src=x onerror="window.__mdPwned=2">\\n\\n![ok](' + gif + ')\\n\\n' +
    '<details ontoggle="window.__mdPwned=3" open>\\n<summary onclick="window.__mdPwned=4">S</summary>\\n\\n[go](javascript:window.__mdPwned=5)\\n</details>\\n';
  const box = document.createElement('div');
  for (const block of md.splitBlocks(hostile)) { const node = md.renderBlock(block, {}); if (node) box.append(node); }
  host.append(box);
  await box.querySelector('img.md-img').decode();
  const before = location.href;
  for (const link of box.querySelectorAll('a.md-link')) link.click();
  box.querySelector('summary').click();
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  report({ faults: faults.slice(0, 20), blocks, pwned: window.__mdPwned || null, same: location.href === before,
    hostileFaults: renderFaults(box), links: box.querySelectorAll('a[href]').length });
}`;

test('random documents rendered in the real window hold only allowed elements, and nothing in them runs', async () => {
  const { result } = await inPage(body, { timeoutMs: 120000 });
  assert.equal(result.thrown, undefined, result.thrown);
  assert.deepEqual(result.faults, []);
  assert.ok(result.blocks > TEXTS, 'the documents rendered into blocks');
  assert.deepEqual([result.pwned, result.same, result.links, result.hostileFaults], [null, true, 0, []]);
});
