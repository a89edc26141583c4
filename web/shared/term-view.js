// A terminal view as every page draws one: xterm.js in the page's font and palette, links opened
// outside, a scrollbar mark, and output through the flow-controlled writer.
import { noteInput, termBacklog, termOnDrawn, termRelease, termWrite } from './flow.js';
import { debug, doc, isNumber } from './helpers.js';
import { pageApi } from './page-api.js';
import { trackTerm, untrackTerm, XTERM_THEME } from './theme.js';

export const FONT_MIN = 8;
export const FONT_MAX = 28;
export const FONT_DEFAULT = 13;

// A font size as the callers keep it: a whole number within the bounds, the default for garbage.
export const clampFontSize = (value) => {
  const size = Number(value);
  if (!Number.isFinite(size) || size <= 0) return FONT_DEFAULT;
  return Math.min(FONT_MAX, Math.max(FONT_MIN, Math.round(size)));
};

// The style sheet's font is read once: a computed style read with many live views forces the
// whole page's style first. A theme sets its own on the root element's inline style.
let sheetMono = null;
const monoFamily = () => {
  if (!doc() || typeof globalThis.getComputedStyle !== 'function') return 'monospace';
  const root = doc().documentElement;
  const themed = root.style && typeof root.style.getPropertyValue === 'function' ? root.style.getPropertyValue('--mono') : '';
  if (themed && themed.trim()) return themed.replace(/\s+/g, ' ').trim();
  if (sheetMono === null) {
    sheetMono = globalThis.getComputedStyle(root).getPropertyValue('--mono').replace(/\s+/g, ' ').trim() || 'monospace';
  }
  return sheetMono;
};

// Every link in a terminal, typed out or marked by the program (OSC 8), opens outside through the
// host. Left to itself xterm asks with confirm(), which halts the page's script and every call
// the page is serving.
export const openTermLink = (event, uri) => {
  if (event && typeof event.preventDefault === 'function') event.preventDefault();
  const api = pageApi();
  if (api) api.openExternal(uri).catch((error) => debug(`${uri} was not opened`, error));
};

export const createTermView = (host, fontSize) => {
  const size = isNumber(fontSize) && fontSize > 0 ? fontSize : FONT_DEFAULT;
  const term = new globalThis.Terminal({
    fontFamily: monoFamily(),
    fontSize: size,
    theme: { ...XTERM_THEME },
    cursorBlink: true,
    scrollback: 5000,
    allowProposedApi: true,
    // Only http and https links are offered, as the web-links add-on finds them.
    linkHandler: { activate: openTermLink },
  });
  const fit = new globalThis.FitAddon.FitAddon();
  term.loadAddon(fit);
  term.loadAddon(new globalThis.WebLinksAddon.WebLinksAddon(openTermLink));
  term.open(host);
  trackTerm(term);

  // The scrollbar is held visible only while there is something above to scroll to.
  let marked = null;
  const markScrollback = () => {
    const buffer = term.buffer.active;
    const scrollable = buffer.type === 'normal' && buffer.baseY > 0;
    if (scrollable === marked || !term.element) return;
    marked = scrollable;
    term.element.classList.toggle('has-scrollback', scrollable);
  };
  term.onRender(markScrollback);
  term.onResize(markScrollback);
  term.onData(noteInput);

  const dispose = term.dispose.bind(term);
  term.dispose = () => {
    untrackTerm(term);
    termRelease(term);
    dispose();
  };

  return {
    term,
    fit,
    write: (data, done) => termWrite(term, data, done),
    backlog: () => termBacklog(term),
    onDrawn: (hook) => termOnDrawn(term, hook),
  };
};
