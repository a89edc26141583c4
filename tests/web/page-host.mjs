// Runs page scripts in a fresh context beside a recording stand-in for the shell's page API.
import vm from 'node:vm';
import { readFileSync } from 'node:fs';

const webDir = new URL('../../web/', import.meta.url);
const sources = new Map();
const source = (name) => {
  if (!sources.has(name)) sources.set(name, readFileSync(new URL(name, webDir), 'utf8'));
  return sources.get(name);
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

// The shell's page API: `answer(name, args)` decides each command's outcome (a value, or a thrown
// error for a rejection); `emit` delivers an event to the handlers the page registered.
export function fakeHost({ label = 'main', answer = () => null, refuseListen = () => false, clipboard } = {}) {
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

// Runs the named scripts, in order, in one context whose global is the page's window.
export function runPage(scripts, { host, document, timers, console: pageConsole } = {}) {
  const window = {
    console: pageConsole || console,
    setTimeout, clearTimeout,
    setInterval: timers ? timers.setInterval : () => 0,
    clearInterval: timers ? timers.clearInterval : () => {},
    listeners: [],
    addEventListener(type, listener) { this.listeners.push({ type, listener }); },
  };
  if (host) window.__CORVANTA__ = host;
  if (document) window.document = document;
  window.window = window;
  const context = vm.createContext(window);
  for (const name of scripts) vm.runInContext(source(name), context, { filename: name });
  return window;
}

// Lets every queued promise reaction run.
export const settle = () => new Promise((resolve) => setImmediate(resolve));
