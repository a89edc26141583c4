// A widget view in a page of its own over the small element tree: what a render builds, what a
// second render keeps, actions, patches, a held slider, media sources and the failed state.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fakeDom, fakeEvent, runPage } from '../page-host.mjs';

async function page() {
  const { document } = fakeDom();
  const { window } = await runPage(['plugin-ui.js'], { document });
  const UI = window.CorvantaPluginUI;
  assert.ok(UI, 'the page publishes the widget renderer');
  const host = document.createElement('div');
  document.body.append(host);
  const actions = [];
  const mountIn = (options = {}) => UI.mount(host, {
    onAction: (action) => actions.push(action),
    assetUrl: (handle) => `plugin-asset://localhost/${handle}`,
    ...options,
  });
  const body = () => host.children[0];
  const all = () => descendants(body());
  return { document, UI, host, actions, mountIn, body, all };
}

const controls = (extra = []) => ({
  kind: 'stack',
  children: [
    { kind: 'row', children: [{ kind: 'label', text: 'Volume' }, { kind: 'slider', id: 'vol', value: 30 }, ...extra] },
    { kind: 'row', children: [
      { kind: 'select', id: 'src', options: ['speakers', { value: 'phones', label: 'Headphones' }], value: 'phones' },
      { kind: 'toggle', id: 'mute', text: 'Mute' },
      { kind: 'button', id: 'go', text: 'Go' },
      { kind: 'iconButton', id: 'play', icon: 'play', title: 'Play' },
    ] },
  ],
});
// Every element under a node, in document order.
const descendants = (node) => node.children.flatMap((child) => [child, ...descendants(child)]);
// Values made in the page's own realm, compared as data.
const plain = (value) => JSON.parse(JSON.stringify(value));
const byClass = (nodes, name) => nodes.filter((node) => node.classList.contains(name));

test('a mount holds a body and a fault line; a render builds the application’s elements', async () => {
  const { host, mountIn, body, all } = await page();
  const view = mountIn();
  assert.deepEqual(host.children.map((child) => child.className), ['pw-body', 'pw-fault']);
  assert.ok(host.classList.contains('pw-host') && !host.classList.contains('is-tile'));
  assert.deepEqual(plain(view.render(controls())), { ok: true, error: null });
  const nodes = all();
  const tags = (name) => byClass(nodes, name).map((node) => node.tagName);
  assert.deepEqual(tags('pw-stack'), ['DIV']);
  assert.deepEqual(tags('pw-row'), ['DIV', 'DIV']);
  assert.deepEqual(tags('pw-label'), ['SPAN']);
  assert.deepEqual(tags('pw-slider'), ['INPUT']);
  assert.deepEqual(tags('pw-select'), ['SELECT']);
  assert.deepEqual([tags('pw-toggle'), tags('pw-btn'), tags('pw-iconbtn')], [['BUTTON'], ['BUTTON'], ['BUTTON']]);
  const [select] = byClass(nodes, 'pw-select');
  assert.deepEqual(select.children.map((option) => [option.value, option.textContent]), [['speakers', 'speakers'], ['phones', 'Headphones']]);
  assert.equal(select.value, 'phones');
  const [iconButton] = byClass(nodes, 'pw-iconbtn');
  assert.equal(iconButton.getAttribute('aria-label'), 'Play');
  assert.equal(iconButton.children[0].getAttribute('class'), 'ico');
  assert.equal(body().children.length, 1);
});

test('text is only text: markup in a label stays characters', async () => {
  const { mountIn, all } = await page();
  const view = mountIn();
  view.render({ kind: 'row', children: [{ kind: 'label', text: '<img src=x onerror=alert(1)>' }] });
  const [labelNode] = byClass(all(), 'pw-label');
  assert.equal(labelNode.textContent, '<img src=x onerror=alert(1)>');
  assert.equal(labelNode.children.length, 0);
});

test('rendering again keeps every element whose node stays, and moves none that is in place', async () => {
  const { mountIn, body, all } = await page();
  const view = mountIn();
  view.render(controls());
  const before = all();
  view.render(structuredClone(controls()));
  assert.equal(all().length, before.length);
  all().forEach((node, i) => assert.ok(node === before[i], `element ${i} was replaced`));

  // A new node in front of the select and a changed text: the select, its row and the unchanged
  // label are the same objects, and only the new node is inserted.
  const [select] = byClass(before, 'pw-select');
  const selectRow = select.parentNode;
  const moved = [];
  const insert = selectRow.insertBefore.bind(selectRow);
  selectRow.insertBefore = (node, ref) => { moved.push(node); return insert(node, ref); };
  const changed = controls();
  changed.children[1].children.unshift({ kind: 'label', text: 'new' });
  changed.children[0].children[0].text = 'Loudness';
  view.render(changed);
  const after = all();
  assert.ok(byClass(after, 'pw-select')[0] === select, 'the select stays');
  assert.ok(select.parentNode === selectRow && body().children[0].children[1] === selectRow, 'in its row');
  assert.ok(moved.length === 1 && moved[0] === selectRow.children[0], 'only the new label was inserted');
  assert.ok(byClass(after, 'pw-label')[0] === byClass(before, 'pw-label')[0], 'the label stays');
  assert.equal(byClass(after, 'pw-label')[0].textContent, 'Loudness');
  assert.deepEqual(selectRow.children.map((node) => node.className.split(' ')[0]), ['pw-label', 'pw-select', 'pw-toggle', 'pw-btn', 'pw-iconbtn']);

  // Reordered by id: the same elements in the new order; a kind change under the same id is new.
  const swapped = controls();
  swapped.children[1].children.reverse();
  swapped.children[1].children[0] = { kind: 'label', id: 'play', text: 'was an icon button' };
  view.render(swapped);
  const secondRow = body().children[0].children[1];
  assert.deepEqual(secondRow.children.map((node) => node.className.split(' ')[0]), ['pw-label', 'pw-btn', 'pw-toggle', 'pw-select']);
  assert.ok(secondRow.children[3] === select, 'the select moved with its id');
  assert.ok(!after.includes(secondRow.children[0]));
});

test('a refused tree changes nothing on screen', async () => {
  const { mountIn, all } = await page();
  const view = mountIn();
  view.render(controls());
  const before = all();
  const bad = controls([{ kind: 'button', text: 'no id' }]);
  bad.children[0].children[0].text = 'changed';
  assert.deepEqual(plain(view.render(bad)), { ok: false, error: '$.stack[0].row[2]: button needs an id to be actionable' });
  assert.equal(all().length, before.length);
  all().forEach((node, i) => assert.ok(node === before[i], `element ${i} was replaced`));
  assert.equal(byClass(before, 'pw-label')[0].textContent, 'Volume');
  assert.equal(view.render('nonsense').ok, false);
});

test('controls send their actions; a toggle flips itself at once', async () => {
  const { mountIn, all, actions } = await page();
  const view = mountIn();
  view.render(controls());
  const nodes = all();
  byClass(nodes, 'pw-btn')[0].click();
  byClass(nodes, 'pw-iconbtn')[0].click();
  const toggle = byClass(nodes, 'pw-toggle')[0];
  toggle.click();
  assert.ok(toggle.classList.contains('is-on'));
  assert.equal(toggle.getAttribute('aria-pressed'), 'true');
  toggle.click();
  const select = byClass(nodes, 'pw-select')[0];
  select.value = 'speakers';
  select.dispatchEvent(fakeEvent('change'));
  const slider = byClass(nodes, 'pw-slider')[0];
  slider.value = '64';
  slider.dispatchEvent(fakeEvent('change'));
  assert.deepEqual(plain(actions), [{ id: 'go', value: null }, { id: 'play', value: null }, { id: 'mute', value: true },
    { id: 'mute', value: false }, { id: 'src', value: 'speakers' }, { id: 'vol', value: 64 }]);
  const later = [];
  view.setAction((action) => later.push(action));
  byClass(nodes, 'pw-btn')[0].click();
  assert.deepEqual(plain(later), [{ id: 'go', value: null }]);
  assert.equal(actions.length, 6);
});

test('a slider the user holds keeps the user’s value until it is let go', async () => {
  const { mountIn, all } = await page();
  const view = mountIn();
  view.render(controls());
  const slider = byClass(all(), 'pw-slider')[0];
  assert.equal(slider.value, '30');
  slider.dispatchEvent(fakeEvent('pointerdown'));
  slider.value = '70';
  const polled = controls();
  polled.children[0].children[1].value = 20;
  view.render(polled);
  assert.equal(view.patch({ id: 'vol', value: 25 }).ok, true);
  assert.equal(slider.value, '70');
  slider.dispatchEvent(fakeEvent('pointerup'));
  view.render(polled);
  assert.equal(slider.value, '20');
});

test('patches change named nodes in place; the first refusal stops the list', async () => {
  const { mountIn, all } = await page();
  const view = mountIn();
  view.render({ kind: 'stack', children: [{ kind: 'label', id: 'title', text: 'Then', tone: 'good', muted: true },
    { kind: 'progress', id: 'bar', value: 25 }] });
  const [title] = byClass(all(), 'pw-label');
  assert.deepEqual(plain(view.patch({ id: 'title', text: 'Now' })), { ok: true, error: null });
  assert.equal(title.textContent, 'Now');
  assert.ok(title.classList.contains('tone-good') && title.classList.contains('is-muted'));
  assert.deepEqual(plain(view.patch({ id: 'title', kind: 'button' })), { ok: false, error: 'cannot patch "kind"' });
  assert.deepEqual(plain(view.patch([{ id: 'title', tone: 'bad' }, { id: 'nothing', text: 'x' }, { id: 'title', text: 'never' }])),
    { ok: false, error: 'no node with id "nothing"' });
  assert.ok(title.classList.contains('tone-bad') && !title.classList.contains('tone-good'));
  assert.equal(title.textContent, 'Now');
  const fill = byClass(all(), 'pw-progress-fill')[0];
  assert.equal(fill.style.width, '25%');
  view.patch({ id: 'bar', value: 180 });
  assert.equal(fill.style.width, '100%');
  // A later render starts from the tree it is given, not from the patched fields.
  view.render({ kind: 'stack', children: [{ kind: 'label', id: 'title' }, { kind: 'progress', id: 'bar' }] });
  assert.equal(title.textContent, '');
  assert.ok(!title.classList.contains('tone-bad') && !title.classList.contains('is-muted'));
  assert.equal(fill.style.width, '0%');
});

test('fields that leave the tree go back to their defaults', async () => {
  const { mountIn, all } = await page();
  const view = mountIn();
  view.render({ kind: 'row', children: [{ kind: 'button', id: 'b', text: 'B', title: 'tip', hidden: true, disabled: true },
    { kind: 'spacer', disabled: true }] });
  const [button, spacer] = all()[0].children;
  assert.equal(button.getAttribute('title'), 'tip');
  assert.ok(button.classList.contains('is-hidden') && button.disabled === true);
  assert.ok(spacer.classList.contains('is-disabled'));
  view.render({ kind: 'row', children: [{ kind: 'button', id: 'b' }, { kind: 'spacer' }] });
  assert.equal(button.getAttribute('title'), null);
  assert.ok(!button.classList.contains('is-hidden') && button.disabled === false && button.textContent === '');
  assert.ok(!spacer.classList.contains('is-disabled'));
});

test('pictures and players get addresses only from inline base64 or the resolver, written only when they change', async () => {
  const { document, UI, host, mountIn, all } = await page();
  const view = mountIn();
  const tree = (fields) => ({ kind: 'stack', children: [{ kind: 'image', id: 'pic', ...fields.image }, { kind: 'video', id: 'clip', ...fields.video }] });
  view.render(tree({ image: { src: 'iVBORw0K', mime: 'image/png', title: 'a chart' }, video: { asset: 'clip-1', poster: 'still', muteAudio: true } }));
  const [img, video] = all()[0].children;
  const writes = { img: 0, video: 0 };
  for (const [name, node] of [['img', img], ['video', video]]) {
    let value = node.src;
    Object.defineProperty(node, 'src', { get: () => value, set: (next) => { writes[name]++; value = next; } });
  }
  assert.equal(img.src, 'data:image/png;base64,iVBORw0K');
  assert.equal(img.getAttribute('alt'), 'a chart');
  assert.equal(video.src, 'plugin-asset://localhost/clip-1');
  assert.equal(video.getAttribute('poster'), 'plugin-asset://localhost/still');
  assert.ok(video.muted === true && video.controls === true && video.loop === false && video.preload === 'metadata');
  view.render(tree({ image: { src: 'iVBORw0K', mime: 'image/png' }, video: { asset: 'clip-1', controls: false } }));
  assert.deepEqual(writes, { img: 0, video: 0 });
  assert.equal(video.controls, false);
  assert.equal(video.getAttribute('poster'), null);
  view.patch({ id: 'pic', src: 'R0lGOD', mime: 'image/svg+xml' });
  assert.equal(view.patch({ id: 'pic', src: 'R0lGOD', mime: 'image/svg+xml' }).ok, false);
  view.patch({ id: 'pic', src: 'R0lGOD' });
  assert.equal(img.src, 'data:image/png;base64,R0lGOD');
  view.render(tree({ image: {}, video: {} }));
  assert.equal(img.getAttribute('src'), null);
  assert.ok(img.classList.contains('is-empty') && video.classList.contains('is-empty'));
  view.render(tree({ image: { asset: 'pic-2' }, video: {} }));
  assert.equal(img.src, 'plugin-asset://localhost/pic-2');
  assert.ok(!img.classList.contains('is-empty'));

  // Without a resolver a handle draws nothing.
  const bare = UI.mount(host, {});
  bare.render(tree({ image: { asset: 'pic-2' }, video: { asset: 'clip-1' } }));
  const [img2, video2] = host.children[0].children[0].children;
  assert.ok(img2 !== img && img2.classList.contains('is-empty') && video2.classList.contains('is-empty'));
  assert.equal(img2.getAttribute('src'), null);
  assert.ok(document);
});

test('select options are rebuilt only when their values change; an icon only when its name does', async () => {
  const { mountIn, all } = await page();
  const view = mountIn();
  view.render(controls());
  const select = byClass(all(), 'pw-select')[0];
  const options = [...select.children];
  const svg = byClass(all(), 'pw-iconbtn')[0].children[0];
  view.render(controls());
  assert.deepEqual([...select.children], options);
  assert.equal(byClass(all(), 'pw-iconbtn')[0].children[0], svg);
  view.patch({ id: 'src', options: ['speakers', 'phones', 'hdmi'] });
  assert.deepEqual(select.children.map((option) => option.value), ['speakers', 'phones', 'hdmi']);
  view.patch({ id: 'play', icon: 'pause' });
  assert.notEqual(byClass(all(), 'pw-iconbtn')[0].children[0], svg);
});

test('the folded set marks its elements; a tile’s root may fill and align, a slot’s never', async () => {
  const { mountIn, body, all, host } = await page();
  const slot = mountIn();
  const tree = { kind: 'stack', fill: true, align: 'center', children: [
    { kind: 'row', children: [{ kind: 'label', text: 'a' }, { kind: 'button', id: 'b', text: 'B', summary: true }] },
    { kind: 'label', text: 'below' }] };
  assert.equal(slot.render(tree).ok, true);
  assert.ok(!body().classList.contains('pw-fill') && !body().classList.contains('pw-align-center'));
  const kept = all().filter((node) => node.classList.contains('pw-keep')).map((node) => node.className.split(' ')[0]);
  assert.deepEqual(kept, ['pw-stack', 'pw-row', 'pw-btn']);
  const tile = mountIn({ tile: true });
  assert.ok(host.classList.contains('is-tile'));
  tile.render(tree);
  assert.ok(body().classList.contains('pw-fill') && body().classList.contains('pw-align-center'));
  tile.render({ ...tree, fill: false, align: 'end' });
  assert.ok(!body().classList.contains('pw-fill') && !body().classList.contains('pw-align-center') && body().classList.contains('pw-align-end'));
});

test('a failed view keeps its drawing under the message; destroy empties the host and silences it', async () => {
  const { mountIn, host, all, actions } = await page();
  const view = mountIn();
  view.render(controls());
  const button = byClass(all(), 'pw-btn')[0];
  view.setFailed('the plugin stopped');
  const fault = host.children[1];
  assert.ok(host.classList.contains('is-failed') && fault.classList.contains('is-shown'));
  assert.equal(fault.textContent, 'the plugin stopped');
  assert.equal(byClass(all(), 'pw-btn')[0], button);
  assert.equal(view.patch({ id: 'go', text: 'Again' }).ok, true);
  view.setFailed(null);
  assert.ok(!host.classList.contains('is-failed') && !fault.classList.contains('is-shown') && fault.textContent === '');
  view.destroy();
  assert.equal(host.children.length, 0);
  assert.ok(!host.classList.contains('pw-host'));
  button.click();
  assert.deepEqual(actions, []);
  assert.equal(view.render(controls()).ok, false);
});
