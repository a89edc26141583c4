// Building blocks of the page: elements, the icon set drawn on a 16 x 16 box, the project kinds'
// chips, and the last part of a path as a label.
import { doc, has, textOf } from './helpers.js';

// Each icon: elements on a 16 x 16 box, stroked in the current colour; class "solid" fills instead.
const p = (d, extra) => ['path', { d, ...extra }];
const c = (cx, cy, r, extra) => ['circle', { cx, cy, r, ...extra }];
const r = (x, y, width, height, rx, extra) => ['rect', { x, y, width, height, rx, ...extra }];
const SOLID = { class: 'solid' };
export const ICONS = Object.freeze({
  clear: [p('M3 4.5h10M6.2 4.5V3h3.6v1.5M4.6 4.5l.6 8.5h5.6l.6-8.5')],
  restart: [p('M12.8 8a4.8 4.8 0 1 1-1.5-3.5'), p('M11.6 2.2v2.6H9')],
  expand: [p('M9.6 2.8h3.6v3.6M6.4 13.2H2.8V9.6M13.2 2.8 9 7M2.8 13.2 7 9')],
  restore: [p('M13 3 9.4 6.6M9.4 3.6v3h3M3 13l3.6-3.6M6.6 12.4v-3h-3')],
  minimize: [p('M3.6 11.2H12.4')],
  close: [p('M4.6 4.6 11.4 11.4M11.4 4.6 4.6 11.4')],
  popout: [p('M8.8 2.8h4.4v4.4M13.2 2.8 7.6 8.4'), p('M11.2 9.6v2.4c0 .7-.5 1.2-1.2 1.2H4c-.7 0-1.2-.5-1.2-1.2V6c0-.7.5-1.2 1.2-1.2h2.4')],
  dock: [p('M11.6 2.8 7.2 7.2M7.2 3.6v3.6h3.6'), p('M11.2 9.6v2.4c0 .7-.5 1.2-1.2 1.2H4c-.7 0-1.2-.5-1.2-1.2V6c0-.7.5-1.2 1.2-1.2h2.4')],
  pin: [p('M6 2.6h4M6.8 2.6v3.6L4.6 8.8h6.8L9.2 6.2V2.6M8 8.8v4.6'), p('M5.2 8.4h5.6v.4H5.2z', SOLID)],
  pinOff: [p('M6 2.6h4M6.8 2.6v3.6L4.6 8.8h6.8L9.2 6.2V2.6M8 8.8v4.6')],
  fade: [c(8, 8, 5.2), p('M8 2.8a5.2 5.2 0 0 1 0 10.4z', SOLID)],
  fadeOff: [c(8, 8, 5.2)],
  search: [c(7, 7, 4), p('M10 10l3.4 3.4')],
  folder: [p('M1.8 4.2c0-.7.5-1.2 1.2-1.2h3l1.5 1.6h5.5c.7 0 1.2.5 1.2 1.2v6.2c0 .7-.5 1.2-1.2 1.2H3c-.7 0-1.2-.5-1.2-1.2z')],
  external: [p('M9.2 2.8h4v4M13.2 2.8 8 8'), p('M11.6 9.2v3.2c0 .4-.4.8-.8.8H3.6c-.4 0-.8-.4-.8-.8V5.2c0-.4.4-.8.8-.8h3.2')],
  clock: [c(8, 8, 5.4), p('M8 5v3.2l2.2 1.4')],
  eye: [p('M1.8 8S4 3.8 8 3.8 14.2 8 14.2 8 12 12.2 8 12.2 1.8 8 1.8 8z'), c(8, 8, 1.8)],
  eyeOff: [p('M6.4 4C7 3.9 7.5 3.8 8 3.8c4 0 6.2 4.2 6.2 4.2a10 10 0 0 1-1.6 2.2M10 11.8c-.6.3-1.3.4-2 .4-4 0-6.2-4.2-6.2-4.2A10.6 10.6 0 0 1 4.4 5'), p('M2.6 2.6l10.8 10.8')],
  bell: [p('M4.2 11V7.4a3.8 3.8 0 0 1 7.6 0V11l1.2 1.2H3z'), p('M6.6 13.6a1.6 1.6 0 0 0 2.8 0')],
  bellOff: [p('M4.2 7.4a3.8 3.8 0 0 1 6.9-2.2M11.8 7.6V11l1.2 1.2H5.6M4.2 9.8V11L3 12.2'), p('M6.6 13.6a1.6 1.6 0 0 0 2.8 0'), p('M2.6 2.6l10.8 10.8')],
  star: [p('M8 2.4l1.7 3.5 3.8.5-2.8 2.7.7 3.8L8 11.1l-3.4 1.8.7-3.8-2.8-2.7 3.8-.5z')],
  studio: [r(2.4, 2.4, 11.2, 11.2, 2), r(5.6, 5.6, 4.8, 4.8, 0.6, SOLID)],
  terminal: [r(1.8, 2.8, 12.4, 10.4, 1.6), p('M4.6 6.2 6.8 8l-2.2 1.8M8.4 10.2h3')],
  plug: [p('M6 2.4v3M10 2.4v3M4.4 5.4h7.2v2.4a3.6 3.6 0 0 1-7.2 0zM8 11.4v2.2')],
  gear: [c(8, 8, 2.2), p('M8 1.8v1.8M8 12.4v1.8M1.8 8h1.8M12.4 8h1.8M3.6 3.6l1.3 1.3M11.1 11.1l1.3 1.3M3.6 12.4l1.3-1.3M11.1 4.9l1.3-1.3')],
  keyboard: [r(1.6, 4, 12.8, 8, 1.4), p('M4 6.6h.01M6.4 6.6h.01M8.8 6.6h.01M11.2 6.6h.01M4.8 9.4h6.4')],
  plus: [p('M8 3.2v9.6M3.2 8h9.6')],
  minus: [p('M3.2 8h9.6')],
  chevron: [p('M6 3.6 10.4 8 6 12.4')],
  check: [p('M3.2 8.4 6.4 11.6 12.8 4.8')],
  pulse: [p('M1.6 8.4h2.8l1.6-4 2.4 8 1.8-5.2 1 1.2h3.2')],
  stop: [r(3.6, 3.6, 8.8, 8.8, 1.6)],
  doc: [p('M4 1.8h5.2l3 3v8.2c0 .7-.5 1.2-1.2 1.2H4c-.7 0-1.2-.5-1.2-1.2V3c0-.7.5-1.2 1.2-1.2z'), p('M9 1.8V5h3.2M5.4 8.4h5.2M5.4 10.8h3.6')],
  image: [r(2, 2.8, 12, 10.4, 1.6), c(5.8, 6.4, 1.2), p('M2.4 11.6 6.2 8.4l2.6 2.2 2-1.6 2.8 2.4')],
  video: [r(1.8, 3.6, 9, 8.8, 1.6), p('M10.8 7 14.2 5v6l-3.4-2')],
  audio: [p('M6 11.6V3.8l6.4-1.4v7.8'), c(4.4, 11.6, 1.6), c(10.8, 10.2, 1.6)],
  pdf: [p('M4 1.8h5.2l3 3v8.2c0 .7-.5 1.2-1.2 1.2H4c-.7 0-1.2-.5-1.2-1.2V3c0-.7.5-1.2 1.2-1.2z'), p('M5.2 11.6V8.4h1.2a1 1 0 0 1 0 2H5.2M8.6 8.4v3.2h.6a1.6 1.6 0 0 0 0-3.2z')],
  chat: [p('M2.4 4.2c0-.8.6-1.4 1.4-1.4h8.4c.8 0 1.4.6 1.4 1.4v5.6c0 .8-.6 1.4-1.4 1.4H7l-3 2.4v-2.4h-.2c-.8 0-1.4-.6-1.4-1.4z')],
  save: [p('M3 2.4h8.2l2.4 2.4V12.6c0 .6-.4 1-1 1H3.4c-.6 0-1-.4-1-1V3c0-.3.3-.6.6-.6z'), p('M5.2 2.4v3.2h4.8V2.4M4.8 13.6V9.6h6.4v4')],
  promptCaret: [p('M3.2 4.4 6.8 8l-3.6 3.6M8.4 4.4 12 8l-3.6 3.6')],
  panelLeft: [r(1.8, 2.6, 12.4, 10.8, 1.6), p('M6 2.6v10.8')],
  panelTop: [r(1.8, 2.6, 12.4, 10.8, 1.6), p('M1.8 6.4h12.4')],
  play: [p('M5 3.2v9.6L12.6 8z', SOLID)],
  pause: [r(4.2, 3.2, 2.4, 9.6, 0.6, SOLID), r(9.4, 3.2, 2.4, 9.6, 0.6, SOLID)],
  prev: [p('M12 3.6v8.8L6 8z', SOLID), p('M4 3.6v8.8')],
  next: [p('M4 3.6v8.8L10 8z', SOLID), p('M12 3.6v8.8')],
  back: [p('M13 8H3.4M7.4 4 3.4 8l4 4')],
  forward: [p('M3 8h9.6M8.6 4l4 4-4 4')],
  globe: [c(8, 8, 5.8), p('M2.2 8h11.6M8 2.2c1.6 1.6 2.4 3.6 2.4 5.8S9.6 12.2 8 13.8C6.4 12.2 5.6 10.2 5.6 8S6.4 3.8 8 2.2z')],
  volume: [p('M2.6 6.2h2.2L8 3.6v8.8L4.8 9.8H2.6z'), p('M10.4 5.8a3 3 0 0 1 0 4.4M12.2 4a5.6 5.6 0 0 1 0 8')],
});

export const TYPE_META = Object.freeze({
  roblox: Object.freeze({ label: 'Roblox', color: '#5b9dff', chip: 'RB' }),
  node: Object.freeze({ label: 'Node', color: '#43b581', chip: 'JS' }),
  web: Object.freeze({ label: 'Web', color: '#e0a13a', chip: '</>' }),
  rust: Object.freeze({ label: 'Rust', color: '#e0894b', chip: 'RS' }),
  python: Object.freeze({ label: 'Python', color: '#6ea8dc', chip: 'PY' }),
  go: Object.freeze({ label: 'Go', color: '#4fd0e0', chip: 'GO' }),
  folder: Object.freeze({ label: 'Folder', color: '#8792a1', chip: null, icon: 'folder' }),
});
const typeMetaOf = (kind) => TYPE_META[has(TYPE_META, kind) ? kind : 'folder'];

const SVG_NS = 'http://www.w3.org/2000/svg';

export const el = (tag, className, text) => {
  const node = doc().createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
};

// The last part of a path, after trailing separators are dropped; the input when nothing is left.
// A button with a text inside a tile: its click goes no further, and a press on it starts no drag
// of the tile.
export const textButton = (className, text, title, onClick) => {
  const node = el('button', className, text);
  node.type = 'button';
  if (title) node.title = title;
  node.addEventListener('click', (event) => {
    event.stopPropagation();
    onClick(event);
  });
  node.addEventListener('mousedown', (event) => event.stopPropagation());
  return node;
};

export const basename = (path) => {
  const text = textOf(path);
  const trimmed = text.replace(/[\\/]+$/, '');
  const last = trimmed.split(/[\\/]/).pop();
  return last || text;
};

export const svgIcon = (name) => {
  const svg = doc().createElementNS(SVG_NS, 'svg');
  svg.setAttribute('class', 'ico');
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', 'currentColor');
  svg.setAttribute('stroke-width', '1.6');
  svg.setAttribute('stroke-linecap', 'round');
  svg.setAttribute('stroke-linejoin', 'round');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('focusable', 'false');
  for (const [tag, attributes] of ICONS[name] || []) {
    const part = doc().createElementNS(SVG_NS, tag);
    for (const [attribute, value] of Object.entries(attributes)) part.setAttribute(attribute, String(value));
    if (attributes.class === 'solid') {
      part.setAttribute('fill', 'currentColor');
      part.setAttribute('stroke', 'none');
    }
    svg.append(part);
  }
  return svg;
};

export const setIcon = (host, name) => {
  if (!host) return;
  host.replaceChildren(svgIcon(name));
};

export const setBtnIcon = (button, name, title) => {
  if (!button) return;
  setIcon(button, name);
  if (title !== undefined && title !== null) {
    button.title = String(title);
    button.setAttribute('aria-label', String(title));
  }
};

export const typeChip = (kind) => {
  const meta = typeMetaOf(kind);
  const chip = el('span', 'ptype');
  chip.style.setProperty('--tc', meta.color);
  chip.title = meta.label;
  if (meta.icon) chip.append(svgIcon(meta.icon));
  else chip.textContent = meta.chip;
  return chip;
};
