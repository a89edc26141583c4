// The chrome of a browser tile: the address bar with its history buttons, and the stage the host's
// native view of the page is laid over. It decides nothing about addresses and knows no settings.
import { el, setBtnIcon } from '../shared/elements.js';
import { doc, isText } from '../shared/helpers.js';

export const PLACEHOLDER = 'localhost:5173, or search';
export const REFUSED_TITLE = 'Refused: a browser tile may only go to http or https, and never to one of Corvanta’s own origins.';

// An http address is the local dev server a tile exists for; its scheme is what tells it apart.
export const pretty = (address) => {
  const text = isText(address) ? address : '';
  return text.startsWith('https://') ? text.slice('https://'.length) : text;
};

export const shorten = (text, max) => {
  const flat = (isText(text) ? text : '').replace(/\s+/g, ' ').trim();
  return flat.length > max ? `${flat.slice(0, max - 1)}…` : flat;
};

export const refusalText = (address) =>
  `“${shorten(address, 70)}” is not somewhere a browser tile will go. It follows http and https only, and never one of Corvanta’s own addresses.`;

const call = (fn, ...args) => { if (typeof fn === 'function') fn(...args); };

export const createBrowserView = (host, options = {}) => {
  const root = el('div', 'browser-view');
  const bar = el('div', 'browser-bar');
  const nav = el('div', 'browser-nav');
  const stage = el('div', 'browser-stage');
  const placeholder = el('div', 'browser-placeholder');
  const field = el('input', 'browser-url');
  field.type = 'text';
  field.spellcheck = false;
  field.setAttribute('autocomplete', 'off');
  field.placeholder = PLACEHOLDER;

  const button = (icon, title, run) => {
    const node = el('button', 'browser-btn');
    node.type = 'button';
    setBtnIcon(node, icon, title);
    node.addEventListener('click', (event) => {
      event.stopPropagation();
      run();
    });
    return node;
  };
  nav.append(
    button('back', 'Back', () => call(options.onHistory, -1)),
    button('forward', 'Forward', () => call(options.onHistory, 1)),
    button('restart', 'Reload this page', () => call(options.onReload)),
  );
  bar.append(nav, field);
  stage.append(placeholder);
  root.append(bar, stage);
  host.append(root);

  const typing = () => {
    const document = doc();
    return Boolean(document) && document.activeElement === field;
  };
  const blur = () => { if (typeof field.blur === 'function') field.blur(); };

  const view = {
    kind: 'browser',
    el: root,
    stage,
    url: '',
    title: '',
    loading: false,
    blocked: '',
    actions: [
      { icon: 'back', title: 'Back', run: () => call(options.onHistory, -1) },
      { icon: 'forward', title: 'Forward', run: () => call(options.onHistory, 1) },
    ],
  };

  field.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Enter') {
      event.preventDefault();
      const typed = field.value;
      if (!typed.trim()) return;
      // While the field has focus a report leaves it alone; after a search it must come to show
      // where the tile went, not the words typed.
      blur();
      call(options.onGo, typed);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      field.value = pretty(view.url);
      blur();
    }
  });
  field.addEventListener('focus', () => field.select());

  let observer = null;
  if (typeof globalThis.ResizeObserver === 'function') {
    observer = new globalThis.ResizeObserver(() => call(options.onGeometry));
    observer.observe(stage);
  }

  view.rect = () => stage.getBoundingClientRect();

  view.note = (text) => { placeholder.textContent = isText(text) ? text : ''; };

  view.apply = (patch) => {
    const change = patch && typeof patch === 'object' ? patch : {};
    if (isText(change.url)) {
      view.url = change.url;
      view.blocked = '';
      if (!typing()) field.value = pretty(change.url);
      view.note('');
    }
    if (isText(change.title)) view.title = change.title;
    if (typeof change.loading === 'boolean') {
      view.loading = change.loading;
      root.classList.toggle('loading', change.loading);
    }
    if (isText(change.blocked)) {
      view.blocked = change.blocked;
      view.loading = false;
      root.classList.remove('loading');
      // Covered by the page's view once a page is shown; the header says it in every case.
      view.note(refusalText(change.blocked));
    }
    call(options.onChange);
  };

  view.status = () => {
    if (view.blocked) return 'Refused';
    if (view.loading) return 'Loading…';
    if (view.title) return shorten(view.title, 40);
    return view.url ? pretty(view.url) : '';
  };

  view.statusTitle = () => {
    if (view.blocked) return `${view.blocked}\n${REFUSED_TITLE}`;
    return [view.title, view.url].filter(Boolean).join('\n');
  };

  view.focus = () => { if (!view.url) field.focus(); };

  view.offer = (address) => { field.value = pretty(address); };

  view.destroy = () => {
    if (observer) observer.disconnect();
    observer = null;
    root.remove();
  };

  return view;
};

export const CorvantaBrowser = Object.freeze({ createBrowserView, pretty, shorten });
if (doc()) globalThis.CorvantaBrowser = CorvantaBrowser;
