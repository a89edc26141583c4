// The Theme tab: the shipped colours first, then one card per pack that carries a theme.
import { el } from '../shared/elements.js';
import { doc, isObject, textOf } from '../shared/helpers.js';
import { button, chip, emptyNote, healthyPacks } from './customize-parts.js';

export const SHIPPED_ID = 'default';
export const SWATCH_TOKENS = ['bg', 'panel', 'accent', 'green', 'amber', 'red'];
// The values the page ships with, for a swatch when the page's style gives nothing to read.
export const SHIPPED_SWATCHES = Object.freeze({
  bg: '#0e1116', panel: '#151a21', accent: '#4a9eff', green: '#3fb950', amber: '#d29922', red: '#f85149',
});

export const themeCandidates = (state) => healthyPacks(state)
  .filter((pack) => isObject(pack.has) && pack.has.theme === true && pack.id !== SHIPPED_ID);

export const shippedInUse = (state) => {
  const id = isObject(state) ? state.themeId : null;
  return id === null || id === undefined || id === '' || id === SHIPPED_ID;
};

const pageValue = (token) => {
  const root = doc() && doc().documentElement;
  let value = '';
  if (root && typeof globalThis.getComputedStyle === 'function') {
    try {
      value = textOf(globalThis.getComputedStyle(root).getPropertyValue(`--${token}`)).trim();
    } catch {
      value = '';
    }
  }
  return value || SHIPPED_SWATCHES[token];
};

// A themed card shows the theme in force; the others can only show what the page shows now.
export const swatchValues = (state, pack) => {
  const theme = isObject(state) && isObject(state.theme) ? state.theme : {};
  return SWATCH_TOKENS.map((token) => {
    const own = pack && pack.themed === true ? theme[token] : undefined;
    return typeof own === 'string' && own !== '' ? own : pageValue(token);
  });
};

const swatchStrip = (values) => {
  const strip = el('div', 'cz-swatches');
  SWATCH_TOKENS.forEach((token, i) => {
    const swatch = el('span', 'cz-swatch');
    swatch.title = `${token}: ${values[i]}`;
    swatch.style.background = values[i];
    strip.append(swatch);
  });
  return strip;
};

const inUse = () => chip('In use', 'cz-in-use');

const card = ({ name, version, builtIn, description, swatches, control }) => {
  const node = el('div', 'cz-card');
  const head = el('div', 'cz-card-head');
  head.append(el('span', 'cz-card-name', name));
  if (version) head.append(el('span', 'cz-card-version', version));
  if (builtIn) {
    const tag = chip('Built in');
    tag.title = 'Ships inside Corvanta. A folder of the same name in your customize folder replaces it.';
    head.append(tag);
  }
  head.append(el('span', 'cz-grow'), control);
  node.append(head);
  if (description) node.append(el('div', 'cz-card-text', description));
  if (swatches) node.append(swatchStrip(swatches));
  return node;
};

export const drawTheme = (ctx) => {
  const { state, save } = ctx;
  const nodes = [card({
    name: 'Corvanta',
    description: 'The colours the app ships with. Picking this is the reset.',
    swatches: SWATCH_TOKENS.map((token) => SHIPPED_SWATCHES[token]),
    control: shippedInUse(state) ? inUse() : button('Reset', () => save({ theme: null })),
  })];
  const candidates = themeCandidates(state);
  for (const pack of candidates) {
    nodes.push(card({
      name: textOf(pack.name) || textOf(pack.id),
      version: pack.version !== undefined && pack.version !== null ? `v${pack.version}` : '',
      builtIn: pack.installed !== true,
      description: textOf(pack.description),
      swatches: swatchValues(state, pack),
      control: pack.themed === true ? inUse() : button('Use', () => save({ theme: pack.id })),
    }));
  }
  if (!candidates.length) {
    nodes.push(emptyNote('No themes yet.',
      'A theme is a folder with a customize.json in your customize folder (below). Open it, add one, then Reload.'));
  }
  return nodes;
};
