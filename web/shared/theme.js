// The terminals' palette and the page's theme: the shipped colours, a theme's colours over them,
// and every live terminal view following the theme in force.
import { debug, doc, has, isObject } from './helpers.js';
import { pageApi } from './page-api.js';

export const XTERM_THEME = {
  background: '#0b0e13',
  foreground: '#c9d3df',
  cursor: '#4a9eff',
  cursorAccent: '#0b0e13',
  selectionBackground: 'rgba(74,158,255,0.28)',
  black: '#0b0e13',
  red: '#f85149',
  green: '#3fb950',
  yellow: '#d29922',
  blue: '#4a9eff',
  magenta: '#a371f7',
  cyan: '#39c5cf',
  white: '#c9d3df',
  brightBlack: '#5b6673',
  brightRed: '#ff7b72',
  brightGreen: '#56d364',
  brightYellow: '#e3b341',
  brightBlue: '#79c0ff',
  brightMagenta: '#d2a8ff',
  brightCyan: '#56d4dd',
  brightWhite: '#eef3f9',
  scrollbarSliderBackground: 'rgba(160, 175, 192, 0.34)',
  scrollbarSliderHoverBackground: 'rgba(180, 196, 214, 0.52)',
  scrollbarSliderActiveBackground: 'rgba(200, 216, 234, 0.68)',
};
export const XTERM_DEFAULTS = Object.freeze({ ...XTERM_THEME });

// Every palette key from the state's terminal colours, the shipped colour where it names none, so
// that a theme naming half the colours restores the rest.
export const paletteOf = (state) => {
  const colours = isObject(state) && isObject(state.terminal) ? state.terminal : {};
  const palette = {};
  for (const key of Object.keys(XTERM_DEFAULTS)) {
    const value = colours[key];
    palette[key] = has(colours, key) && typeof value === 'string' && value !== '' ? value : XTERM_DEFAULTS[key];
  }
  return palette;
};

const liveTerms = new Set();
let themedNames = new Set();

export const applyTheme = (state) => {
  const theme = isObject(state) && isObject(state.theme) ? state.theme : {};
  const root = doc() && doc().documentElement;
  const style = root && root.style;
  const named = new Set();
  for (const [name, value] of Object.entries(theme)) {
    if (typeof value !== 'string' || value === '') continue;
    named.add(name);
    if (style) style.setProperty(`--${name}`, value);
  }
  if (style) for (const name of themedNames) if (!named.has(name)) style.removeProperty(`--${name}`);
  themedNames = named;
  Object.assign(XTERM_THEME, paletteOf(state));
  if (style) style.setProperty('--term-bg', XTERM_THEME.background);
  for (const term of Array.from(liveTerms)) {
    try {
      term.options.theme = { ...XTERM_THEME };
    } catch {
      liveTerms.delete(term);
    }
  }
};

// Asked for once, by the page's entry module as early as it can ask; without an answer the
// shipped colours stand. Answers the state that was applied, or null.
let themeAsked = null;
export const startTheme = () => {
  if (themeAsked) return themeAsked;
  const api = pageApi();
  if (!api) {
    themeAsked = Promise.resolve(null);
    return themeAsked;
  }
  themeAsked = Promise.resolve()
    .then(() => api.customizeState())
    .then((state) => { applyTheme(state); return state; }, (error) => {
      debug('customize_state not read', error);
      applyTheme(null);
      return null;
    });
  try {
    api.onCustomizeChanged(applyTheme);
  } catch (error) {
    debug('customize:changed not heard', error);
  }
  return themeAsked;
};

// Views made from now on follow every theme applied; a disposed one is let go.
export const trackTerm = (term) => { liveTerms.add(term); };
export const untrackTerm = (term) => { liveTerms.delete(term); };
