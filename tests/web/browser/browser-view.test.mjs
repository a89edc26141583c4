// The browser tile's chrome in a small element tree: what the address field does with Enter and
// Escape, what a report does while the user types, the text helpers, and the header state's order.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fakeDom, fakeEvent, runPage } from '../page-host.mjs';

const chrome = async () => {
  const dom = fakeDom(['host']);
  const { window, module } = await runPage(['browser/browser-view.js'], { document: dom.document });
  const lib = module('browser/browser-view.js');
  const seen = { go: [], history: [], reload: 0, changes: 0, focusAtGo: [] };
  const view = lib.createBrowserView(dom.byId('host'), {
    onGo: (typed) => {
      seen.go.push(typed);
      seen.focusAtGo.push(dom.document.activeElement);
    },
    onHistory: (delta) => seen.history.push(delta),
    onReload: () => { seen.reload += 1; },
    onChange: () => { seen.changes += 1; },
  });
  const field = view.el.querySelector('.browser-url');
  const key = (name) => {
    const event = fakeEvent('keydown', { key: name });
    field.dispatchEvent(event);
    return event;
  };
  return { dom, window, lib, view, field, seen, key, placeholder: () => view.stage.querySelector('.browser-placeholder').textContent };
};

test('the chrome is built as the tile expects and published on the window', async () => {
  const { window, lib, view, field, seen, dom } = await chrome();
  assert.equal(window.CorvantaBrowser, lib.CorvantaBrowser);
  assert.deepEqual(Object.keys(lib.CorvantaBrowser).sort(), ['createBrowserView', 'pretty', 'shorten']);
  assert.equal(dom.byId('host').children[0], view.el);
  assert.deepEqual(view.el.children.map((node) => node.className), ['browser-bar', 'browser-stage']);
  const buttons = view.el.querySelectorAll('.browser-btn');
  assert.deepEqual(buttons.map((node) => [node.title, node.getAttribute('aria-label'), node.type]),
    [['Back', 'Back', 'button'], ['Forward', 'Forward', 'button'], ['Reload this page', 'Reload this page', 'button']]);
  assert.deepEqual([field.placeholder, field.spellcheck, field.getAttribute('autocomplete')], ['localhost:5173, or search', false, 'off']);
  const clicks = buttons.map((node) => {
    const event = fakeEvent('click');
    node.dispatchEvent(event);
    return event.stopped;
  });
  assert.deepEqual(clicks, [true, true, true], 'a button press goes no further than the chrome');
  view.actions.forEach((action) => action.run());
  assert.deepEqual(seen.history, [-1, 1, -1, 1]);
  assert.equal(seen.reload, 1);
  assert.deepEqual([view.kind, view.url, view.title, view.loading, view.blocked], ['browser', '', '', false, '']);
});

test('Enter on a blank field does nothing; Enter with text blurs the field before it is handed over', async () => {
  const { field, seen, key } = await chrome();
  for (const blank of ['', '   ', '\t ']) {
    field.value = blank;
    field.focus();
    const event = key('Enter');
    assert.equal(event.defaultPrevented, true);
    assert.equal(event.stopped, true, 'no key in the field reaches the dashboard');
  }
  assert.deepEqual(seen.go, []);
  assert.equal(key('a').stopped, true);
  field.value = '  localhost:5173 ';
  field.focus();
  key('Enter');
  assert.deepEqual(seen.go, ['  localhost:5173 '], 'handed over as typed');
  assert.deepEqual(seen.focusAtGo, [null], 'the field had let go of the focus when the text was handed over');
});

test('a report while the user types keeps the typed text; Escape then shows the page\'s address again', async () => {
  const { view, field, key, seen, placeholder } = await chrome();
  view.note('Type an address');
  field.focus();
  field.value = 'half-typed words';
  view.apply({ url: 'https://example.test/docs', loading: true });
  assert.equal(field.value, 'half-typed words');
  assert.equal(view.url, 'https://example.test/docs');
  assert.equal(placeholder(), '', 'a page clears the stage note');
  assert.equal(seen.changes, 1);
  key('Escape');
  assert.equal(field.value, 'example.test/docs');
  assert.equal(field.ownerDocument.activeElement, null);
  view.apply({ url: 'http://localhost:5173/' });
  assert.equal(field.value, 'http://localhost:5173/', 'without focus the field follows every report');
  view.offer('https://elsewhere.test/');
  assert.deepEqual([field.value, view.url], ['elsewhere.test/', 'http://localhost:5173/'], 'an offer is not a navigation');
});

test('pretty drops only an https scheme; shorten flattens white space and cuts with an ellipsis', async () => {
  const { lib } = await chrome();
  for (const [address, shown] of [
    ['https://example.test/a?b', 'example.test/a?b'],
    ['http://localhost:5173', 'http://localhost:5173'],
    ['HTTPS://example.test/', 'HTTPS://example.test/'],
    ['https:/example.test', 'https:/example.test'],
    ['', ''],
    [null, ''],
  ]) assert.equal(lib.pretty(address), shown, String(address));
  const title = 'x'.repeat(100);
  assert.equal(lib.shorten(title, 40), `${'x'.repeat(39)}…`);
  assert.equal(lib.shorten(title, 40).length, 40);
  assert.equal(lib.shorten('  a \n\t b  ', 40), 'a b');
  assert.equal(lib.shorten('x'.repeat(40), 40), 'x'.repeat(40), 'exactly max is kept whole');
});

test('the header state: a refusal before loading before the title before the address', async () => {
  const { view, placeholder } = await chrome();
  assert.deepEqual([view.status(), view.statusTitle()], ['', '']);
  view.apply({ url: 'https://example.test/' });
  assert.equal(view.status(), 'example.test/');
  view.apply({ title: `  A   page\ttitle ${'y'.repeat(60)}` });
  assert.equal(view.status(), `A page title ${'y'.repeat(26)}…`);
  assert.equal(view.statusTitle(), `  A   page\ttitle ${'y'.repeat(60)}\nhttps://example.test/`);
  view.apply({ loading: true });
  assert.equal(view.status(), 'Loading…');
  assert.equal(view.el.classList.contains('loading'), true);

  // A refusal after a page was shown: the header says so, the page's address stays, loading ends.
  view.apply({ blocked: 'file:///etc/passwd' });
  assert.deepEqual([view.status(), view.loading, view.url, view.el.classList.contains('loading')],
    ['Refused', false, 'https://example.test/', false]);
  assert.equal(view.statusTitle(), 'file:///etc/passwd\nRefused: a browser tile may only go to http or https, and never to one of Corvanta’s own origins.');
  assert.equal(placeholder(), '“file:///etc/passwd” is not somewhere a browser tile will go. It follows http and https only, and never one of Corvanta’s own addresses.');
  view.apply({ loading: true });
  assert.equal(view.status(), 'Refused', 'a refusal outranks loading');
  view.apply({ blocked: `http://${'a'.repeat(80)}.localhost/` });
  assert.ok(placeholder().startsWith(`“http://${'a'.repeat(62)}…”`), 'the refused address is shortened to 70');
  view.apply({ url: 'https://example.test/next', loading: true });
  assert.deepEqual([view.blocked, view.status(), placeholder()], ['', 'Loading…', ''], 'a new address clears the refusal');
  view.apply({ url: 42, title: null, loading: 'no', blocked: 7 });
  assert.deepEqual([view.url, view.loading, view.blocked], ['https://example.test/next', true, ''], 'members of the wrong type are ignored');
});

test('focus goes to the field only while there is no address; destroy takes the chrome away', async () => {
  const { view, field, dom } = await chrome();
  view.focus();
  assert.equal(dom.document.activeElement, field);
  field.blur();
  view.apply({ url: 'http://localhost:3000/' });
  view.focus();
  assert.equal(dom.document.activeElement, null);
  view.destroy();
  assert.equal(dom.byId('host').children.length, 0);
});
