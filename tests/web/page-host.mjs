// Loads page modules as a page of their own beside a recording stand-in for the shell's page API:
// each page is a fresh module graph in a context whose global is its window. Needs node's
// --experimental-vm-modules (scripts/test passes it).
import vm from 'node:vm';
import { readFileSync } from 'node:fs';

export const webDir = new URL('../../web/', import.meta.url);
const sources = new Map();
const source = (url) => {
  if (!sources.has(url.href)) sources.set(url.href, readFileSync(url, 'utf8'));
  return sources.get(url.href);
};

// A console that keeps what the page wrote, by level.
export function recordingConsole() {
  const lines = { error: [], debug: [], log: [] };
  return {
    lines,
    console: {
      error: (...args) => lines.error.push(args),
      debug: (...args) => lines.debug.push(args),
      log: (...args) => lines.log.push(args),
      warn: (...args) => lines.log.push(args),
    },
  };
}

// A stand-in for `window.corvanta`, the page API as the page's modules call it: each method
// records its call as [method, ...args] and answers from `answers()` by method name: a value, a
// function of the arguments, or an Error to reject with.
export function recordingApi(answers = () => ({})) {
  const calls = [];
  const api = new Proxy({}, {
    get: (_, method) => async (...args) => {
      calls.push([method, ...args]);
      const answer = answers()[method];
      if (answer instanceof Error) throw answer;
      return typeof answer === 'function' ? answer(...args) : answer;
    },
  });
  return { api, calls };
}

// The shell's page API: `answer(name, args)` decides each command's outcome (a value, or a thrown
// error for a rejection); `emit` delivers an event to the handlers the page registered.
export function fakeHost({ label = 'main', answer = () => null, refuseListen = () => false, clipboard, mediaEndpoint = '' } = {}) {
  const calls = [];
  const listens = [];
  const handlers = new Map();
  const host = {
    label,
    invoke(name, args) {
      // Recorded as the host receives it: JSON, so absent and undefined values look alike.
      calls.push({ name, args: args === undefined ? undefined : JSON.parse(JSON.stringify(args)) });
      try {
        return Promise.resolve(answer(name, args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen(event, handler) {
      listens.push(event);
      if (refuseListen(event)) return Promise.reject('not allowed');
      if (!handlers.has(event)) handlers.set(event, []);
      handlers.get(event).push(handler);
      return Promise.resolve(() => {});
    },
    convertFileSrc: (path) => 'asset://localhost/' + encodeURIComponent(String(path)),
    mediaEndpoint,
    pluginAssetUrl: (handle) => 'plugin-asset://localhost/' + encodeURIComponent(String(handle)),
    clipboard: clipboard || {
      readText: async () => 'text',
      writeText: async () => null,
      readImage: async () => { throw 'the clipboard holds no image'; },
    },
  };
  const emit = (event, payload) => {
    for (const handler of handlers.get(event) || []) handler({ event, payload });
  };
  return { host, calls, listens, emit };
}

// The host's browser commands, recorded by the stand-in host they are added to: one view per
// label, the address rule in brief (a loopback host or a host with a port over http, a dotted host
// over https, anything else a search, and no file or *.localhost address), the "browser:state"
// report a navigation sends before its answer, and page texts by address. `attach(emit)` gives
// it the host's event delivery; `failOpen` makes browser_open reject with that text.
export const SEARCH_PREFIX = 'https://duckduckgo.com/?q=';
export function browserStandIn({ pages = {}, failOpen = null } = {}) {
  const views = new Map();
  const stand = { views, pages, failOpen, emit: () => {} };
  stand.attach = (emit) => { stand.emit = emit; };
  const search = (text) => SEARCH_PREFIX + encodeURIComponent(text).replace(/%20/g, '+');
  stand.resolve = (typed) => {
    const text = String(typed === null || typed === undefined ? '' : typed).trim();
    if (!text) return null;
    let address;
    if (text.includes('://')) address = text;
    else if (/\s/.test(text)) address = search(text);
    else {
      const host = text.split(/[/?#]/)[0];
      if (/^(localhost|127\.0\.0\.1|0\.0\.0\.0|\[::1\])(:\d+)?$/.test(host) || /^[^.:]+:\d+$/.test(host)) address = `http://${text}`;
      else if (host.includes('.')) address = `https://${text}`;
      else address = search(text);
    }
    const parts = /^(https?):\/\/([^/?#:]+)/i.exec(address);
    return parts && !parts[2].toLowerCase().endsWith('.localhost') ? address : null;
  };
  const valid = (label) => typeof label === 'string' && label.startsWith('browser-');
  const find = (label) => {
    if (!valid(label)) throw 'that is not a browser tile';
    if (!views.has(label)) throw 'that browser tile is gone';
    return views.get(label);
  };
  stand.answers = {
    browser_open: ({ label, bounds }) => {
      if (!valid(label)) throw 'that is not a browser tile';
      if (stand.failOpen) throw stand.failOpen;
      if (!views.has(label)) views.set(label, { label, url: 'about:blank', bounds });
      return null;
    },
    browser_place: ({ label, bounds }) => {
      find(label).bounds = bounds;
      return null;
    },
    browser_navigate: ({ label, url }) => {
      const view = find(label);
      const address = stand.resolve(url);
      if (!address) throw `${url} is not somewhere this can go`;
      view.url = address;
      stand.emit('browser:state', { label, url: address, loading: true });
      return null;
    },
    browser_address: ({ url }) => {
      const address = stand.resolve(url);
      if (!address) throw `${url} is not somewhere a browser tile will go. It follows http and https only, and never one of Corvanta's own addresses.`;
      return address;
    },
    browser_text: ({ label }) => {
      const text = String(pages[find(label).url] || '');
      return { text: text.slice(0, 20000), length: text.length };
    },
    browser_history: ({ label }) => { find(label); return null; },
    browser_reload: ({ label }) => { find(label); return null; },
    browser_devtools: ({ label }) => { find(label); return null; },
    browser_close: ({ label }) => {
      if (!valid(label)) throw 'that is not a browser tile';
      views.delete(label);
      return null;
    },
  };
  return stand;
}

// A minimal document: elements by id, listeners by event name, the root's dataset.
export function fakeDocument(ids = [], { readyState = 'complete' } = {}) {
  const elements = new Map(ids.map((id) => [id, { id, textContent: '', title: '' }]));
  const listeners = new Map();
  const document = {
    readyState,
    hidden: false,
    body: { textContent: 'page' },
    documentElement: { dataset: {} },
    getElementById: (id) => elements.get(id) || null,
    addEventListener: (type, listener) => {
      if (!listeners.has(type)) listeners.set(type, []);
      listeners.get(type).push(listener);
    },
  };
  const fire = (type) => { for (const listener of listeners.get(type) || []) listener({ type }); };
  return { document, elements, fire };
}

// Timers that run only when the test says so.
// A clock the test moves by hand.
export function manualClock() {
  let now = 0;
  const timers = new Map();
  let next = 1;
  return {
    setTimeout: (fn, ms) => { timers.set(next, { fn, at: now + ms }); return next++; },
    clearTimeout: (id) => { timers.delete(id); },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = end;
    },
    get now() { return now; },
  };
}

export function manualTimers() {
  const intervals = new Map();
  let next = 1;
  return {
    intervals,
    setInterval: (fn, period) => { intervals.set(next, { fn, period }); return next++; },
    clearInterval: (id) => { intervals.delete(id); },
    periods: () => [...intervals.values()].map((timer) => timer.period),
    tick: (period) => { for (const timer of intervals.values()) if (timer.period === period) timer.fn(); },
  };
}

// Evaluates the named modules of web/ (and all they import), in order, as one page whose global
// is the page's window. Answers the window and `module(name)`, the exports of any module the page
// loaded. A module that throws as it loads rejects the page.
export async function runPage(entries, { host, document, timers, console: pageConsole, globals = {} } = {}) {
  const window = {
    console: pageConsole || console,
    setTimeout, clearTimeout,
    setInterval: timers ? timers.setInterval : () => 0,
    clearInterval: timers ? timers.clearInterval : () => {},
    listeners: [],
    addEventListener(type, listener) { this.listeners.push({ type, listener }); },
    ...globals,
  };
  if (host) window.__CORVANTA__ = host;
  if (document) window.document = document;
  window.window = window;
  const context = vm.createContext(window);
  const graph = new Map();
  const load = (url) => {
    if (!graph.has(url.href)) graph.set(url.href, new vm.SourceTextModule(source(url), { identifier: url.href, context }));
    return graph.get(url.href);
  };
  const roots = entries.map((name) => load(new URL(name, webDir)));
  for (const root of roots) {
    if (root.status === 'unlinked') await root.link((specifier, referrer) => load(new URL(specifier, referrer.identifier)));
  }
  for (const root of roots) await root.evaluate();
  const module = (name) => {
    const found = graph.get(new URL(name, webDir).href);
    if (!found) throw new Error(`the page did not load ${name}`);
    return found.namespace;
  };
  return { window, module };
}

// Lets every queued promise reaction run.
export const settle = () => new Promise((resolve) => setImmediate(resolve));

// A page's next frame, after the promise reactions of one settle and never on the wall clock: a
// 1 ms timer can outlast the settles a test counts on a fast machine.
export const nextFrame = (fn) => setImmediate(fn);

// A small element tree: enough of the DOM for the page scripts to build and wire their parts
// without a browser. Layout is absent (every box measures 0); selectors are classes, tags,
// :not(.class) and :not([hidden]), joined by commas.
class FakeClassList {
  constructor(owner) { this.owner = owner; this.set = new Set(); }
  add(...names) { for (const name of names) this.set.add(name); }
  remove(...names) { for (const name of names) this.set.delete(name); }
  contains(name) { return this.set.has(name); }
  toggle(name, force) {
    const on = force === undefined ? !this.set.has(name) : Boolean(force);
    if (on) this.set.add(name); else this.set.delete(name);
    return on;
  }
  [Symbol.iterator]() { return this.set[Symbol.iterator](); }
}

class FakeElement {
  constructor(document, tagName) {
    this.ownerDocument = document;
    this.tagName = String(tagName).toUpperCase();
    this.children = [];
    this.parentNode = null;
    this.classList = new FakeClassList(this);
    this.dataset = {};
    this.attributes = new Map();
    this.listeners = new Map();
    this.ownText = '';
    this.title = '';
    this.hidden = false;
    this.value = '';
    this.checked = false;
    this.draggable = false;
    const props = new Map();
    this.style = new Proxy({
      setProperty: (name, value) => props.set(name, String(value)),
      removeProperty: (name) => props.delete(name),
      getPropertyValue: (name) => props.get(name) || '',
    }, {
      get: (target, key) => (key in target ? target[key] : props.get(key) || ''),
      set: (target, key, value) => { props.set(key, String(value)); return true; },
    });
  }
  get className() { return [...this.classList].join(' '); }
  set className(text) { this.classList.set = new Set(String(text).split(/\s+/).filter(Boolean)); }
  get textContent() { return this.ownText + this.children.map((child) => child.textContent).join(''); }
  set textContent(text) { this.children = []; this.ownText = String(text); }
  get isConnected() { return this.parentNode ? this.parentNode.isConnected : this === this.ownerDocument.body; }
  get offsetParent() { return this.isConnected && !this.hidden ? this.parentNode : null; }
  get offsetHeight() { return 0; }
  get clientWidth() { return 0; }
  get clientHeight() { return 0; }
  get scrollHeight() { return 0; }
  get firstElementChild() { return this.children[0] || null; }
  get lastElementChild() { return this.children[this.children.length - 1] || null; }
  get previousElementSibling() {
    const siblings = this.parentNode ? this.parentNode.children : [];
    return siblings[siblings.indexOf(this) - 1] || null;
  }
  append(...nodes) {
    for (const node of nodes) {
      const child = typeof node === 'string' ? Object.assign(new FakeElement(this.ownerDocument, '#text'), { ownText: node }) : node;
      if (child.parentNode) child.remove();
      child.parentNode = this;
      this.children.push(child);
    }
  }
  insertBefore(node, ref) {
    if (node.parentNode) node.remove();
    const at = ref ? this.children.indexOf(ref) : -1;
    node.parentNode = this;
    if (at < 0) this.children.push(node); else this.children.splice(at, 0, node);
    return node;
  }
  replaceChildren(...nodes) {
    for (const child of this.children) child.parentNode = null;
    this.children = [];
    this.ownText = '';
    this.append(...nodes);
  }
  replaceWith(node) {
    const parent = this.parentNode;
    if (!parent) return;
    parent.insertBefore(node, this);
    this.remove();
  }
  remove() {
    if (!this.parentNode) return;
    const siblings = this.parentNode.children;
    siblings.splice(siblings.indexOf(this), 1);
    this.parentNode = null;
  }
  contains(node) {
    for (let at = node; at; at = at.parentNode) if (at === this) return true;
    return false;
  }
  closest(selector) {
    for (let at = this; at && at.tagName; at = at.parentNode) if (matches(at, selector)) return at;
    return null;
  }
  setAttribute(name, value) { this.attributes.set(name, String(value)); if (name === 'class') this.className = value; }
  getAttribute(name) { return this.attributes.has(name) ? this.attributes.get(name) : null; }
  removeAttribute(name) { this.attributes.delete(name); }
  addEventListener(type, listener) {
    if (!this.listeners.has(type)) this.listeners.set(type, []);
    this.listeners.get(type).push(listener);
  }
  removeEventListener(type, listener) {
    const list = this.listeners.get(type) || [];
    if (list.includes(listener)) list.splice(list.indexOf(listener), 1);
  }
  dispatchEvent(event) {
    event.target = event.target || this;
    for (let at = this; at; at = at.parentNode) {
      for (const listener of [...(at.listeners.get(event.type) || [])]) listener(event);
      if (event.stopped) break;
    }
    return true;
  }
  click() { this.dispatchEvent(fakeEvent('click')); }
  focus() { this.ownerDocument.activeElement = this; }
  blur() { if (this.ownerDocument.activeElement === this) this.ownerDocument.activeElement = null; }
  select() {}
  scrollIntoView() {}
  setSelectionRange() {}
  getBoundingClientRect() { return { left: 0, top: 0, right: 0, bottom: 0, width: 0, height: 0 }; }
  querySelectorAll(selector) {
    const found = [];
    const walk = (node) => { for (const child of node.children) { if (matches(child, selector)) found.push(child); walk(child); } };
    walk(this);
    return found;
  }
  querySelector(selector) { return this.querySelectorAll(selector)[0] || null; }
}

function matches(node, selector) {
  return String(selector).split(',').some((part) => {
    const text = part.trim();
    const nots = [...text.matchAll(/:not\(\.([\w-]+)\)/g)].map((m) => m[1]);
    const shown = /:not\(\[hidden\]\)/.test(text);
    const base = text.replace(/:not\(\.[\w-]+\)/g, '').replace(/:not\(\[hidden\]\)/g, '');
    if (/[\s>\[]/.test(base)) return false;
    const [tag, ...classes] = base.split('.');
    if (tag && node.tagName !== tag.toUpperCase()) return false;
    if (shown && node.hidden) return false;
    return classes.every((name) => node.classList.contains(name)) && nots.every((name) => !node.classList.contains(name));
  });
}

export function fakeEvent(type, extra = {}) {
  return {
    type, defaultPrevented: false, stopped: false, ...extra,
    preventDefault() { this.defaultPrevented = true; },
    stopPropagation() { this.stopped = true; },
    stopImmediatePropagation() { this.stopped = true; this.stoppedAtOnce = true; },
  };
}

// A document whose body holds elements with the given ids (as plain divs, inputs where named).
export function fakeDom(ids = [], { inputs = [] } = {}) {
  const listeners = new Map();
  const document = {
    readyState: 'complete',
    hidden: false,
    activeElement: null,
    hasFocus: () => true,
    documentElement: null,
    createElement: (tag) => new FakeElement(document, tag),
    createElementNS: (ns, tag) => new FakeElement(document, tag),
    getElementById: (id) => document.body.querySelectorAll('*').find((node) => node.id === id) || null,
    querySelectorAll: (selector) => document.body.querySelectorAll(selector),
    querySelector: (selector) => document.body.querySelector(selector),
    addEventListener: (type, listener, options) => {
      if (!listeners.has(type)) listeners.set(type, []);
      const capture = options === true || (typeof options === 'object' && options !== null && options.capture === true);
      listeners.get(type).push({ listener, capture });
    },
    removeEventListener: () => {},
    // As for an event aimed at an element inside: the capturing listeners first, and a stopped
    // event reaches no listener after the one that stopped it.
    dispatchEvent: (event) => {
      const all = listeners.get(event.type) || [];
      for (const entry of [...all.filter((e) => e.capture), ...all.filter((e) => !e.capture)]) {
        entry.listener(event);
        if (event.stopped) break;
      }
      return !event.defaultPrevented;
    },
  };
  document.documentElement = new FakeElement(document, 'html');
  document.body = new FakeElement(document, 'body');
  document.body.querySelectorAll = function all(selector) {
    const found = [];
    const walk = (node) => { for (const child of node.children) { if (selector === '*' || matches(child, selector)) found.push(child); walk(child); } };
    walk(this);
    return found;
  };
  for (const id of ids) {
    const node = new FakeElement(document, inputs.includes(id) ? 'input' : 'div');
    node.id = id;
    document.body.append(node);
  }
  const fire = (type) => document.dispatchEvent(fakeEvent(type));
  const byId = (id) => document.getElementById(id);
  return { document, fire, byId };
}

// Stand-ins for the terminal library: a terminal that keeps what it was given.
export function fakeTerminalLibrary() {
  const made = [];
  class Terminal {
    constructor(options) {
      this.options = options;
      this.cols = 80;
      this.rows = 24;
      this.written = '';
      this.element = null;
      this.handlers = { data: [], bell: [] };
      this.buffer = { active: { type: 'normal', baseY: 0, length: 0, getLine: () => null } };
      made.push(this);
    }
    open(host) { this.element = host; }
    loadAddon() {}
    onRender() { return { dispose() {} }; }
    onResize() { return { dispose() {} }; }
    onBell(fn) { this.handlers.bell.push(fn); return { dispose() {} }; }
    onData(fn) { this.handlers.data.push(fn); return { dispose() {} }; }
    attachCustomKeyEventHandler() {}
    write(data, done) { this.written += data; if (done) setImmediate(done); }
    paste(text) { for (const fn of this.handlers.data) fn(text); }
    clear() { this.cleared = (this.cleared || 0) + 1; }
    reset() { this.written = ''; }
    focus() { this.focused = (this.focused || 0) + 1; }
    resize(cols, rows) { this.cols = cols; this.rows = rows; (this.resizes ||= []).push([cols, rows]); }
    scrollToBottom() { this.scrolledDown = (this.scrolledDown || 0) + 1; }
    hasSelection() { return false; }
    dispose() { this.disposed = true; }
  }
  return {
    made,
    globals: {
      Terminal,
      FitAddon: { FitAddon: class { fit() {} } },
      WebLinksAddon: { WebLinksAddon: class {} },
    },
  };
}

// The entry module of a page, as its HTML file names it.
export const entryOf = (page) => readFileSync(new URL(page, webDir), 'utf8').match(/<script type="module" src="([^"]+)"><\/script>/)[1];
export const dashboardEntry = entryOf('index.html');

export const UI_IDS = ['app', 'sidebar', 'backendBadge', 'wsTabs', 'topbar', 'broadcast', 'targetMini', 'sendBtn',
  'topbarToggle', 'newTermBtn', 'newTermCmd', 'newTermCaret', 'accountBtn', 'targetInfo', 'selAll', 'selNone',
  'groupChips', 'bellBtn', 'activityChip', 'sigint', 'clearAll', 'rowHeight', 'gridHost', 'empty', 'emptyKinds',
  'emptyFoot', 'minBar', 'minTrays', 'sidebarToggle', 'railExpand', 'railJump', 'rootBtn', 'rootPath', 'rescanBtn',
  'jumpBtn', 'search', 'toggleHidden', 'projectList', 'sidebarStatus', 'countBadge', 'settingsBtn', 'mcpBtn', 'mcpLabel'];
