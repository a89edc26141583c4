// Media tiles in the real window: a 16 × 16 PNG opens at 100%, centred and unstretched; a WAV
// reaches its metadata through the tile, which probes it first, while the same kind of address for
// a file never probed gets nothing; a PDF is read by the webview's reader in a frame the page
// cannot reach into; an image
// rewritten on disk is fetched again under its new write time; and bytes dropped on the grid
// without a path become a file in the paste folder that opens as an image tile.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, renameSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { deflateSync } from 'node:zlib';
import { gitRepo, screenshot, stepSession, tempDir } from './harness.mjs';
import { patience } from '../support/patience.mjs';

const root = tempDir('corvanta-media-');
const projects = path.join(root, 'projects');
const alpha = path.join(projects, 'alpha');
const shots = path.join(root, 'shots');
const files = {
  icon: path.join(alpha, 'icon.png'),
  note: path.join(alpha, 'note.wav'),
  unprobed: path.join(alpha, 'never-probed.wav'),
  pdf: path.join(alpha, 'doc.pdf'),
};

// ---- small files of each kind, made here

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), 8 + data.length);
  return out;
};
// An RGBA PNG of one colour with a square of another in its middle.
const png = (size, [r, g, b]) => {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < size; y++) {
    const row = Buffer.alloc(1 + size * 4);
    for (let x = 0; x < size; x++) {
      const inner = x >= size / 4 && x < (3 * size) / 4 && y >= size / 4 && y < (3 * size) / 4;
      row.set(inner ? [255 - r, 255 - g, 255 - b, 255] : [r, g, b, 255], 1 + x * 4);
    }
    rows.push(row);
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
};
// Half a second of a quiet tone: 8 kHz, mono, 16-bit PCM.
const wav = () => {
  const samples = 4000;
  const out = Buffer.alloc(44 + samples * 2);
  out.write('RIFF', 0, 'ascii');
  out.writeUInt32LE(36 + samples * 2, 4);
  out.write('WAVEfmt ', 8, 'ascii');
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20);
  out.writeUInt16LE(1, 22);
  out.writeUInt32LE(8000, 24);
  out.writeUInt32LE(16000, 28);
  out.writeUInt16LE(2, 32);
  out.writeUInt16LE(16, 34);
  out.write('data', 36, 'ascii');
  out.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) out.writeInt16LE(Math.round(800 * Math.sin((2 * Math.PI * 440 * i) / 8000)), 44 + i * 2);
  return out;
};
// One empty page, with the cross-reference table a reader wants.
const pdf = () => {
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>'];
  let text = '%PDF-1.4\n';
  const offsets = objects.map((object, at) => {
    const offset = text.length;
    text += `${at + 1} 0 obj\n${object}\nendobj\n`;
    return offset;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((offset) => `${String(offset).padStart(10, '0')} 00000 n \n`).join('')}`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, 'latin1');
};

const DROPPED = png(16, [0, 128, 255]);
// The write time an address carries. The host sends whole milliseconds; the file system's time
// may have a fraction, so the two agree to within one.
const versionOf = (address) => Number(/[?&]v=(\d+)$/.exec(address)?.[1]);

before(() => {
  gitRepo(alpha);
  mkdirSync(shots, { recursive: true });
  writeFileSync(files.icon, png(16, [255, 0, 0]));
  writeFileSync(files.note, wav());
  writeFileSync(files.unprobed, wav());
  writeFileSync(files.pdf, pdf());
});

after(() => {
  if (!process.env.MEDIA_KEEP) rmSync(root, { recursive: true, force: true });
  else console.log('kept', root);
});

const PRELUDE = `
const page = (name) => import(new URL('dashboard/' + name + '.js', location.href).href);
const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
// Every address given to a player, with whether its tile had the probe's answer by then.
const playerSources = [];
let mediaTiles = null;
const source = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'src');
Object.defineProperty(HTMLMediaElement.prototype, 'src', {
  configurable: true,
  enumerable: source.enumerable,
  get() { return source.get.call(this); },
  set(value) {
    const grid = mediaTiles ? mediaTiles.grid : null;
    const tile = grid ? grid.allTiles().find((one) => one.view && one.view.el && one.view.el.contains(this)) : null;
    playerSources.push({ value: String(value), probed: Boolean(tile && tile.media && tile.media.sizeText) });
    source.set.call(this, value);
  },
});
const base64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
`;

const PAGE = (paths, dropped) => `async () => {
  const files = ${JSON.stringify(paths)};
  const M = await page('media-tiles');
  mediaTiles = { grid: await page('grid') };
  const W = await page('workspaces');
  const api = window.corvanta;
  const pictureOf = (tile) => tile.view.el.querySelector('img');

  // ---- a 16 × 16 PNG
  const icon = await M.openFileTile(files.icon, {});
  await wait(() => icon.view && icon.view.status() === '100%', 'the icon at 100%');
  await painted();
  const img = pictureOf(icon);
  const shown = img.getBoundingClientRect();
  const box = icon.view.el.getBoundingClientRect();
  const probe = await api.mediaProbe(files.icon);
  step('icon', {
    status: icon.view.status(), state: icon.stateEl.textContent, about: icon.media.about, src: img.src,
    expected: api.mediaUrl(probe.media.path) + (api.mediaUrl(probe.media.path).includes('?') ? '&' : '?') + 'v=' + Math.round(probe.media.mtimeMs),
    width: shown.width, height: shown.height,
    left: shown.left - box.left, right: box.right - shown.right, top: shown.top - box.top, bottom: box.bottom - shown.bottom,
    pannable: icon.view.el.classList.contains('pannable'), banner: icon.banner.hidden ? null : icon.banner.textContent,
  });

  // ---- a WAV: never fetched before its probe
  const stray = document.createElement('audio');
  stray.preload = 'metadata';
  const strayOutcome = new Promise((resolve) => {
    stray.addEventListener('loadedmetadata', () => resolve('loadedmetadata'));
    stray.addEventListener('error', () => resolve('error'));
  });
  stray.src = api.mediaUrl(files.unprobed) + '?v=1';
  const strayResult = await Promise.race([strayOutcome, new Promise((resolve) => setTimeout(() => resolve('nothing'), patience(5000)))]);
  stray.removeAttribute('src');
  stray.load();

  const note = await M.openFileTile(files.note, {});
  const player = note.view.el.querySelector('audio');
  await wait(() => note.media.about || note.media.error, 'the WAV\\'s metadata', 20000);
  step('wav', {
    stray: strayResult, sources: playerSources.filter((entry) => !entry.value.includes('never-probed')),
    about: note.media.about, status: note.view.status(), error: note.media.error, src: player.currentSrc || player.src,
  });

  // ---- a PDF
  const doc = await M.openFileTile(files.pdf, {});
  const frame = doc.view.el.querySelector('iframe');
  await wait(() => frame.src.includes('v='), 'the PDF frame\\'s address', 20000);
  const pdfProbe = await api.mediaProbe(files.pdf);
  // Until the reader's document commits, the frame holds a blank one of the page's own origin.
  const outOfReach = () => { try { return frame.contentDocument === null; } catch { return true; } };
  await wait(outOfReach, 'the reader\\'s document to be out of the page\\'s reach', 20000);
  const reachable = !outOfReach();
  await painted();
  step('pdf', {
    src: frame.src, title: frame.title, reachable, error: doc.media.error,
    expected: api.mediaUrl(pdfProbe.media.path) + (api.mediaUrl(pdfProbe.media.path).includes('?') ? '&' : '?') + 'v=' + Math.round(pdfProbe.media.mtimeMs),
  });

  // ---- the icon rewritten on disk
  const before = img.src;
  step('rewrite', { before });
  await wait(() => pictureOf(icon).src !== before && icon.media.about && icon.media.about.width === 24, 'the rewritten icon', 20000);
  step('rewritten', { src: pictureOf(icon).src, about: icon.media.about, status: icon.view.status() });

  // ---- bytes dropped on the grid with no path
  const grid = W.activeWs().gridEl;
  const file = new File([base64(${JSON.stringify(dropped)})], 'dot.png', { type: 'image/png' });
  const drop = new Event('drop', { bubbles: true, cancelable: true });
  Object.defineProperties(drop, {
    dataTransfer: { value: { types: ['Files'], files: [file], dropEffect: 'none', getData: () => '' } },
    clientX: { value: 5 },
    clientY: { value: 5 },
  });
  grid.dispatchEvent(drop);
  const pasted = await wait(() => mediaTiles.grid.allTiles().find((tile) => tile.kind === 'image' && tile !== icon), 'the dropped picture\\'s tile', 20000);
  await wait(() => pasted.view && pasted.view.status(), 'the dropped picture on screen', 20000);
  await painted();
  step('dropped', {
    path: pasted.media.path, status: pasted.view.status(), about: pasted.media.about, prevented: drop.defaultPrevented,
    notice: [...document.querySelectorAll('.grid-notice')].filter((node) => !node.hidden).map((node) => node.textContent),
  });
}`;

test('media tiles: a PNG at 100%, a WAV only after its probe, a PDF, a rewrite fetched again, dropped bytes kept as a file', { timeout: patience(180000) }, async () => {
  const session = stepSession(PAGE(files, DROPPED.toString('base64')), { settings: { root: projects }, prelude: PRELUDE });
  try {
    const icon = await session.next('icon');
    screenshot(path.join(shots, 'icon.png'));
    assert.deepEqual([icon.status, icon.state, icon.banner], ['100%', '100%', null], JSON.stringify(icon));
    assert.deepEqual(icon.about, { width: 16, height: 16 });
    assert.equal(icon.src, icon.expected, 'the canonical file under its write time');
    assert.ok(Math.abs(versionOf(icon.src) - statSync(files.icon).mtimeMs) < 1, `${icon.src} carries the file's write time`);
    assert.deepEqual([icon.width, icon.height], [16, 16], 'drawn at its own size');
    assert.ok(Math.abs(icon.left - icon.right) <= 1 && Math.abs(icon.top - icon.bottom) <= 1, `centred: ${JSON.stringify(icon)}`);
    assert.equal(icon.pannable, false);

    const wavStep = await session.next('wav');
    assert.notEqual(wavStep.stray, 'loadedmetadata', 'a file never probed is not served to the window');
    assert.equal(wavStep.error, null, JSON.stringify(wavStep));
    assert.equal(wavStep.sources.length, 1, JSON.stringify(wavStep.sources));
    assert.equal(wavStep.sources[0].probed, true, 'the address came after the probe\'s answer');
    assert.match(wavStep.sources[0].value, /[?&]v=\d+$/);
    assert.ok(Math.abs(wavStep.about.duration - 0.5) < 0.05, JSON.stringify(wavStep.about));
    assert.deepEqual([wavStep.about.width, wavStep.about.height, wavStep.status], [0, 0, '0:01']);

    const pdfStep = await session.next('pdf');
    assert.equal(pdfStep.src, pdfStep.expected);
    // The webview's reader fires no load event into the page; what it logs once it has read the
    // file is the sign that it did.
    await session.app.waitFor(/CONSOLE LOG PDF [0-9a-f]{32} \[1\.4/, 20000);
    screenshot(path.join(shots, 'pdf.png'));
    assert.deepEqual([pdfStep.title, pdfStep.reachable, pdfStep.error], ['doc.pdf', false, null],
      'the reader is another origin than the page');

    const { before: first } = await session.next('rewrite');
    // Written beside, dated, then renamed over: the change arrives once, with its final time.
    const fresh = path.join(alpha, '.icon.png.new');
    writeFileSync(fresh, png(24, [0, 255, 0]));
    const later = new Date(Date.now() + 90_000);
    utimesSync(fresh, later, later);
    renameSync(fresh, files.icon);
    const rewritten = await session.next('rewritten');
    assert.notEqual(rewritten.src, first);
    assert.ok(Math.abs(versionOf(rewritten.src) - statSync(files.icon).mtimeMs) < 1, `${rewritten.src} carries the new write time`);
    assert.ok(versionOf(rewritten.src) > versionOf(first));
    assert.deepEqual([rewritten.about, rewritten.status], [{ width: 24, height: 24 }, '100%']);

    const dropped = await session.next('dropped');
    screenshot(path.join(shots, 'dropped.png'));
    const pasted = path.join(session.fresh.appdata, 'pasted');
    const stored = readdirSync(pasted);
    assert.equal(stored.length, 1, JSON.stringify(stored));
    assert.match(stored[0], /^dot-\d+\.png$/);
    assert.equal(path.basename(dropped.path), stored[0], JSON.stringify(dropped));
    assert.deepEqual(readFileSync(path.join(pasted, stored[0])), DROPPED, 'the bytes as they were dropped');
    assert.deepEqual([dropped.status, dropped.about, dropped.prevented, dropped.notice], ['100%', { width: 16, height: 16 }, true, []]);
  } finally {
    await session.app.stop();
  }
});
