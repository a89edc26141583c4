// Drop-downs in the real window: every select the screens draw is painted by the page, never as
// GTK's light native box, with its text and options legible on their own backgrounds, also on the
// screen as captured; and a report that could not be sent names its kept copy, whose folder the
// note's button opens.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openedRecorder, screenshot, stepSession, tempDir } from './harness.mjs';
import { patience } from '../support/patience.mjs';

// WCAG's relative luminance and contrast ratio, the same in the page and here.
const CONTRAST = `
  const rgba = (text) => {
    const n = (String(text).match(/[\\d.]+/g) || []).map(Number);
    return [n[0] || 0, n[1] || 0, n[2] || 0, n.length > 3 ? n[3] : 1];
  };
  const over = (top, below) => [0, 1, 2].map((i) => top[i] * top[3] + below[i] * (1 - top[3])).concat(1);
  const luminance = (c) => {
    const [r, g, b] = c.slice(0, 3).map((v) => { const s = v / 255; return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const contrast = (a, b) => { const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x); return (hi + 0.05) / (lo + 0.05); };`;
const { contrast } = new Function(`${CONTRAST}; return { contrast };`)();

const PRELUDE = `
  ${CONTRAST}
  const $ = (id) => document.getElementById(id);
  const module = (name) => import(new URL('dashboard/' + name + '.js', location.href).href);
  // What shows through a node: its own background over every ancestor's, down to the first opaque one.
  const backdrop = (node) => {
    const layers = [];
    for (let at = node; at; at = at.parentElement) {
      const colour = rgba(getComputedStyle(at).backgroundColor);
      if (colour[3] > 0) layers.push(colour);
      if (colour[3] >= 1) break;
    }
    return layers.reverse().reduce((below, top) => over(top, below), [255, 255, 255, 1]);
  };
  const read = (select) => {
    const style = getComputedStyle(select);
    const ground = backdrop(select);
    const text = over(rgba(style.color), ground);
    return {
      name: select.id ? '#' + select.id : '.' + [...select.classList].join('.'),
      appearance: style.appearance || style.webkitAppearance,
      ratio: contrast(text, ground), disabled: select.disabled,
      options: [...select.options].map((option) => {
        const look = getComputedStyle(option);
        const under = rgba(look.backgroundColor);
        return { text: option.textContent, opaque: under[3] >= 1, ratio: contrast(over(rgba(look.color), under), under) };
      }),
    };
  };
  // Every select in the page, each read once, whether its screen is open or not.
  const seen = new Map();
  const readAll = () => { for (const select of document.querySelectorAll('select')) if (!seen.has(select)) seen.set(select, read(select)); };
  const button = (root, label) => [...root.querySelectorAll('button')].find((node) => node.textContent.trim() === label);`;

function plugin(resources) {
  const folder = path.join(resources, 'plugins', 'tuner');
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, 'plugin.json'), JSON.stringify({
    id: 'tuner', name: 'Tuner', version: '1.0.0', main: 'init.luau', apiVersion: 1, slot: ['topbar', 'sidebar.foot'],
    settings: [{ key: 'band', label: 'Band', type: 'select', options: ['FM', 'AM', 'DAB'], default: 'FM' }],
  }));
  writeFileSync(path.join(folder, 'init.luau'),
    'corvanta.render({ kind = "row", children = { { kind = "select", id = "station", options = { "Jazz", "News" }, value = "News" } } })\n');
}

async function until(check, what, ms = 20000) {
  const end = Date.now() + patience(ms);
  while (Date.now() < end) {
    const value = check();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

const x = (...args) => execFileSync(args[0], args.slice(1), { encoding: 'utf8' });

// Where the page's top-left corner is on the screen: the webview fills the window below its menu bar.
function pageOrigin(view) {
  const id = x('xdotool', 'search', '--onlyvisible', '--name', '^Corvanta$').trim().split('\n')[0];
  const info = x('xwininfo', '-id', id);
  const read = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: read('Absolute upper-left X') + read('Width') - view.width, y: read('Absolute upper-left Y') + read('Height') - view.height };
}

// The mean colour of a box of the captured screen.
function meanColour(file, box) {
  const text = x('convert', file, '-crop', `${box.width}x${box.height}+${box.x}+${box.y}`, '+repage', '-scale', '1x1!',
    '-format', '%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]', 'info:');
  return [...text.trim().split(',').map(Number), 1];
}

// The screen lags the page: captures until `check` accepts the box's colour there, the last capture's path.
async function onScreen(file, view, box, check, what) {
  const origin = pageOrigin(view);
  const inside = { x: Math.round(origin.x + box.x), y: Math.round(origin.y + box.y), width: Math.round(box.width), height: Math.round(box.height) };
  let seen;
  await until(() => screenshot(file) && check(seen = meanColour(file, inside)), `${what} on the screen (last seen ${seen})`);
  return { file, inside };
}

const shotsOf = (fresh) => {
  const shots = process.env.CORVANTA_SHOT_DIR || process.env.CORVANTA_E2E_ARTIFACTS || fresh.root;
  mkdirSync(shots, { recursive: true });
  return shots;
};

test('every select the screens draw is the page\'s own, its text and options legible, on the captured screen too', async () => {
  const resources = tempDir('corvanta-resources-');
  plugin(resources);
  const session = stepSession(`async () => {
    const { closeOverlay } = await module('overlays');
    await wait(() => document.querySelector('#pluginBar .pw-select'), "the plugin widget's select");
    readAll();

    $('customizeBtn').click();
    (await wait(() => button($('customizeTabs'), 'Layout'), 'the Layout tab')).click();
    await wait(() => $('customizeList').querySelector('.cz-select'), 'Open on launch');
    readAll();
    closeOverlay($('customize'));

    (await module('mcp-screen')).openMcpManager();
    (await wait(() => button($('mcpManager'), 'Add'), 'the Add button')).click();
    await wait(() => $('mcpManager').querySelector('.mcp-select'), 'Where it goes');
    readAll();
    closeOverlay($('mcpManager'));

    $('pluginManagerBtn').click();
    await wait(() => $('pluginManager').querySelectorAll('.pm-select').length === 2, 'the card\\'s two selects', 40000);
    readAll();
    closeOverlay($('pluginManager'));

    await (await module('settings-screen')).openSettings();
    await wait(() => $('settings').querySelector('select'), 'a settings choice');
    readAll();
    closeOverlay($('settings'));

    await (await module('support-form')).openSupport();
    await wait(() => $('supportKind').options.length === 4 && document.activeElement === $('supportSubject'), 'the report form');
    readAll();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const box = $('supportKind').getBoundingClientRect();
    step('read', {
      selects: [...seen.values()],
      inDom: document.querySelectorAll('select').length,
      kind: { x: box.x, y: box.y, width: box.width, height: box.height, text: getComputedStyle($('supportKind')).color,
        background: getComputedStyle($('supportKind')).backgroundColor },
      view: { width: innerWidth, height: innerHeight, ratio: devicePixelRatio },
    });
  }`, {
    settings: { seenNotes: '0.7.4' },
    env: { CORVANTA_RESOURCES: resources },
    prelude: PRELUDE,
  });
  try {
    const { selects, inDom, kind, view } = await session.next('read', 90000);
    const names = selects.map((select) => select.name);
    const named = (name) => names.filter((seen) => seen === name || seen.startsWith(`${name}.`)).length;
    for (const name of ['.cz-select', '.mcp-select', '#supportKind', '.pm-select', '.pw-select', '.settings-choice', '#npKind']) {
      assert.ok(named(name) > 0, `${name} was read among ${names.join(' ')}`);
    }
    assert.equal(named('.pm-select'), 2, 'where it appears and the select setting');
    assert.ok(selects.length >= inDom, 'every select still in the page was read');
    for (const select of selects) {
      assert.equal(select.appearance, 'none', `${select.name} is drawn by the page, not by GTK`);
      assert.ok(select.ratio >= 4.5, `${select.name}: text contrast ${select.ratio.toFixed(2)}`);
      assert.ok(select.options.length > 0, `${select.name} has options`);
      for (const option of select.options) {
        assert.ok(option.opaque, `${select.name} option ${option.text} has a background of its own`);
        assert.ok(option.ratio >= 4.5, `${select.name} option ${option.text}: contrast ${option.ratio.toFixed(2)}`);
      }
    }

    assert.equal(view.ratio, 1);
    // A strip of the padding under the text, then the whole box inside its border, text and arrow
    // included: GTK's native box would read near white in both.
    const ground = kind.background.match(/[\d.]+/g).map(Number).slice(0, 3);
    const file = path.join(shotsOf(session.fresh), 'selects-support.png');
    await onScreen(file, view, { x: kind.x + 3, y: kind.y + kind.height - 4, width: kind.width - 40, height: 2 },
      (colour) => colour.slice(0, 3).every((value, at) => Math.abs(value - ground[at]) <= 3), 'the form\'s select in its own colour');
    const painted = meanColour(file, (await onScreen(file, view, { x: kind.x + 2, y: kind.y + 2, width: kind.width - 4, height: kind.height - 4 },
      () => true, 'the select')).inside);
    const text = kind.text.match(/[\d.]+/g).map(Number).slice(0, 3).concat(1);
    assert.ok(contrast(painted, text) >= 3, `the captured box ${painted.slice(0, 3)} against its text ${kind.text}`);
  } finally {
    await session.app.stop();
  }
});

test('a report that cannot be sent names its kept copy, and the note\'s button opens its folder', async () => {
  const recorder = openedRecorder(tempDir('corvanta-folders-'), { mime: 'inode/directory', name: 'folders' });
  const session = stepSession(`async () => {
    const form = await module('support-form');
    await form.openSupport();
    await wait(() => document.activeElement === $('supportSubject'), 'the focused summary');
    $('supportSubject').value = 'Nowhere to send';
    $('supportBody').value = 'the report has no service to go to';
    $('supportEmail').value = 'me@example.com';
    $('supportSend').click();
    await wait(() => $('supportNote').textContent && !$('supportSend').disabled, 'the answer');
    const unsent = { note: $('supportNote').textContent, bad: $('supportNote').classList.contains('is-bad'),
      button: $('supportKept').hidden ? null : $('supportKept').textContent, subject: $('supportSubject').value };
    const note = $('supportNote').getBoundingClientRect();
    $('supportKept').click();
    step('unsent', { ...unsent, box: { x: note.x, y: note.y, width: note.width, height: note.height },
      view: { width: innerWidth, height: innerHeight } });
  }`, { settings: { seenNotes: '0.7.4' }, env: recorder.env, prelude: PRELUDE });
  try {
    const unsent = await session.next('unsent', 60000);
    const support = path.join(session.fresh.appdata, 'support');
    const files = readdirSync(support).filter((name) => /^report-\d+\.json$/.test(name));
    assert.equal(files.length, 1);
    const kept = path.join(support, files[0]);
    assert.equal(unsent.note, 'This copy of Corvanta has no support service configured, so the report cannot be sent from here.'
      + ` The report is kept in ${kept}.`);
    assert.equal(unsent.bad, true);
    assert.equal(unsent.button, 'Show in folder');
    assert.equal(unsent.subject, 'Nowhere to send', 'the form keeps what was typed');
    assert.equal(JSON.parse(readFileSync(kept, 'utf8')).body, 'the report has no service to go to');
    const opened = await until(() => existsSync(recorder.opened) && readFileSync(recorder.opened, 'utf8'), 'the folder opener');
    // A local folder reaches the opener as a path or as a file address.
    assert.equal(opened.startsWith('file:') ? fileURLToPath(opened) : opened, support);
    // The red note drawn: its box turns red from the panel's grey.
    await onScreen(path.join(shotsOf(session.fresh), 'selects-unsent-report.png'), unsent.view, unsent.box,
      ([red, green]) => red - green > 8, 'the red note');
  } finally {
    await session.app.stop();
  }
});
