// Plugin widgets: the tree a plugin describes its widget with, checked and drawn from the
// application's own elements, icons and tones, and reconciled on every render so that a widget
// that polls never takes focus or a held slider away. Nothing a plugin sends becomes markup or an
// address of its own: text goes in as text, icons by name, media through the caller's resolver.
// It imports only the shared element helpers, so node loads it as a plain module too.
import { ICONS, el, svgIcon } from './shared/elements.js';
import { debug, doc, failureText, has, isNumber, isObject } from './shared/helpers.js';

export const CONTAINERS = Object.freeze(['row', 'stack']);
export const LEAVES = Object.freeze(['label', 'button', 'iconButton', 'slider', 'toggle', 'select', 'progress', 'spacer',
  'image', 'video', 'audio', 'canvas']);
export const KINDS = Object.freeze([...CONTAINERS, ...LEAVES]);
export const MEDIA = Object.freeze(['image', 'video', 'audio']);
export const TONES = Object.freeze(['default', 'accent', 'good', 'warn', 'bad']);
export const INTERACTIVE = Object.freeze(['button', 'iconButton', 'slider', 'toggle', 'select']);
export const ALIGN = Object.freeze(['start', 'center', 'end', 'between']);
// The host merges exactly these into the trees it keeps; the two lists must stay one.
export const PATCHABLE = Object.freeze(['src', 'text', 'tone', 'icon', 'mime', 'draw', 'value', 'title', 'muted', 'asset',
  'hidden', 'poster', 'options', 'disabled']);
export const DRAW_OPS = Object.freeze(['clear', 'rect', 'line', 'circle', 'text']);
export const IMAGE_MIMES = Object.freeze(['image/png', 'image/jpeg', 'image/webp', 'image/gif']);
export const TONE_VARS = Object.freeze({ default: '--text', accent: '--accent', good: '--green', warn: '--amber', bad: '--red' });
export const MAX_NODES = 200;
export const MAX_DEPTH = 12;
export const MAX_TEXT = 400;
export const MAX_DRAW = 400;
export const MAX_DRAW_TEXT = 120;
export const MAX_CANVAS = 1024;
export const MAX_IMAGE_CHARS = 716800;
export const HANDLE = /^[A-Za-z0-9_-]{1,128}$/;

const ID = /^[A-Za-z0-9_-]{1,64}$/;
const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const NOT_BASE64 = /[^A-Za-z0-9+/=]/;
const DRAW_NUMBERS = Object.freeze(['x', 'y', 'w', 'h', 'x1', 'y1', 'x2', 'y2', 'r', 'width', 'size', 'alpha', 'radius']);
const TEXT_ALIGN = Object.freeze(['start', 'center', 'end']);
const TONE_MESSAGE = 'tone must be one of default, accent, good, warn, bad';

const kindSet = new Set(KINDS);
const containerSet = new Set(CONTAINERS);
const interactiveSet = new Set(INTERACTIVE);
const toneSet = new Set(TONES);
const alignSet = new Set(ALIGN);
const patchableSet = new Set(PATCHABLE);
const drawOpSet = new Set(DRAW_OPS);
const mimeSet = new Set(IMAGE_MIMES);

// Only the node's own keys count: a tree is plain data, and nothing on a prototype is a field.
const own = (object, key) => (has(object, key) ? object[key] : undefined);
const given = (object, key) => own(object, key) !== undefined;
const typeWord = (value) => (value === null ? 'object' : typeof value);
const knownIcon = (name) => typeof name === 'string' && has(ICONS, name);
const iconTest = (options) => (isObject(options) && typeof options.icons === 'function' ? options.icons : knownIcon);

// ---- the rules shared by trees and patches

export function assetProblem(value, word = 'asset') {
  if (value === undefined || value === '') return null;
  if (typeof value !== 'string') return `${word} must be a handle from corvanta.assets`;
  if (SCHEME.test(value) || value.includes('/')) return `${word} carries a handle from corvanta.assets, not a URL or a path`;
  if (!HANDLE.test(value)) return `${word} must be a handle from corvanta.assets`;
  return null;
}

export function imageProblem(node) {
  const src = own(node, 'src');
  if (src === undefined) return null;
  if (typeof src !== 'string') return 'image src must be a base64 string';
  if (SCHEME.test(src)) return 'image src carries the image itself, not a URL — pass base64 bytes, not an address';
  if (NOT_BASE64.test(src)) return 'image src must be base64';
  if (src.length > MAX_IMAGE_CHARS) return 'image is larger than 700KB of base64';
  const mime = own(node, 'mime');
  if (mime !== undefined && !mimeSet.has(mime)) return 'image mime must be one of image/png, image/jpeg, image/webp, image/gif';
  return null;
}

export function drawProblem(draw) {
  if (draw === undefined) return null;
  if (!Array.isArray(draw)) return 'draw must be an array of operations';
  if (draw.length > MAX_DRAW) return `draw has more than ${MAX_DRAW} operations`;
  for (let i = 0; i < draw.length; i++) {
    const op = draw[i];
    if (!isObject(op)) return `draw[${i}] must be a table`;
    const name = own(op, 'op');
    if (!drawOpSet.has(name)) return `draw[${i}]: unknown op "${String(name)}"`;
    for (const field of DRAW_NUMBERS) {
      if (given(op, field) && !isNumber(op[field])) return `draw[${i}]: ${field} must be a number`;
    }
    if (given(op, 'tone') && !toneSet.has(op.tone)) return `draw[${i}]: ${TONE_MESSAGE}`;
    if (name === 'text') {
      if (typeof own(op, 'text') !== 'string') return `draw[${i}]: text needs a string`;
      if (op.text.length > MAX_DRAW_TEXT) return `draw[${i}]: text longer than ${MAX_DRAW_TEXT} chars`;
      if (given(op, 'align') && !TEXT_ALIGN.includes(op.align)) return `draw[${i}]: align must be start, center or end`;
    }
  }
  return null;
}

const posterProblem = (value) => assetProblem(value, 'poster');

// ---- trees

// The reason one node (not its children) is refused, or null.
function nodeProblem(node, depth, walk, icons) {
  const kind = own(node, 'kind');
  if (typeof kind !== 'string') return 'missing `kind`';
  if (!kindSet.has(kind)) return `unknown kind "${kind}"`;
  if (given(node, 'id')) {
    const id = node.id;
    if (typeof id !== 'string' || !ID.test(id)) return 'id must be 1-64 chars of [A-Za-z0-9_-]';
    if (walk.ids.has(id)) return `duplicate id "${id}"`;
    walk.ids.add(id);
  } else if (interactiveSet.has(kind)) {
    return `${kind} needs an id to be actionable`;
  }
  if (given(node, 'tone') && !toneSet.has(node.tone)) return TONE_MESSAGE;
  if (given(node, 'fill') || given(node, 'align')) {
    if (depth > 0) return 'fill and align describe how a tile’s root uses the space, so they only mean something there';
    if (!containerSet.has(kind)) return 'fill and align need a container to arrange — put them on the row or stack at the root';
    if (given(node, 'fill') && typeof node.fill !== 'boolean') return 'fill must be true or false';
    if (given(node, 'align') && !alignSet.has(node.align)) return 'align must be one of start, center, end, between';
  }
  if (given(node, 'text')) {
    if (typeof node.text !== 'string') return 'text must be a string';
    if (node.text.length > MAX_TEXT) return `text longer than ${MAX_TEXT} chars`;
  }
  if (given(node, 'summary') && typeof node.summary !== 'boolean') return 'summary must be true or false';
  if (kind === 'iconButton') {
    const icon = own(node, 'icon');
    if (typeof icon !== 'string') return 'iconButton needs an icon';
    if (!icons(icon)) return `unknown icon "${icon}"`;
  }
  if (kind === 'slider' || kind === 'progress') {
    const min = given(node, 'min') ? node.min : 0;
    const max = given(node, 'max') ? node.max : 100;
    if (!isNumber(min) || !isNumber(max) || !(max > min)) return 'needs numeric min < max';
  }
  if (MEDIA.includes(kind)) {
    const problem = assetProblem(own(node, 'asset'));
    if (problem) return problem;
  }
  if (kind === 'image') {
    const problem = imageProblem(node);
    if (problem) return problem;
    const src = own(node, 'src');
    const asset = own(node, 'asset');
    if (typeof src === 'string' && src !== '' && typeof asset === 'string' && asset !== '') {
      return 'an image carries either inline `src` bytes or an `asset` handle, not both';
    }
  }
  if (kind === 'video' || kind === 'audio') {
    if (given(node, 'src')) return `${kind} takes an \`asset\` handle — bytes do not travel in the tree`;
    const problem = posterProblem(own(node, 'poster'));
    if (problem) return problem;
  }
  if (kind === 'canvas') {
    for (const side of ['width', 'height']) {
      const value = own(node, side);
      if (!isNumber(value) || value < 1 || value > MAX_CANVAS) return `canvas needs a ${side} between 1 and ${MAX_CANVAS}`;
    }
    const problem = drawProblem(own(node, 'draw'));
    if (problem) return problem;
  }
  return null;
}

function walkNode(node, path, depth, walk, icons) {
  if (depth > MAX_DEPTH) return `${path}: nested deeper than ${MAX_DEPTH}`;
  if (!isObject(node)) return `${path}: expected a table, got ${typeWord(node)}`;
  walk.count += 1;
  if (walk.count > MAX_NODES) return `${path}: more than ${MAX_NODES} nodes`;
  const problem = nodeProblem(node, depth, walk, icons);
  if (problem) return `${path}: ${problem}`;
  const kind = node.kind;
  if (kind === 'select') {
    const options = own(node, 'options');
    if (!Array.isArray(options) || options.length === 0) return `${path}: select needs a non-empty options array`;
    for (let i = 0; i < options.length; i++) {
      const option = options[i];
      if (typeof option !== 'string' && !(isObject(option) && typeof own(option, 'value') === 'string')) {
        return `${path}.options[${i}]: must be a string or { value, label }`;
      }
    }
  }
  const children = own(node, 'children');
  if (containerSet.has(kind)) {
    if (children === undefined) return null;
    if (!Array.isArray(children)) return `${path}: children must be an array`;
    for (let i = 0; i < children.length; i++) {
      const failed = walkNode(children[i], `${path}.${kind}[${i}]`, depth + 1, walk, icons);
      if (failed) return failed;
    }
  } else if (children !== undefined) {
    return `${path}: ${kind} cannot have children`;
  }
  return null;
}

export function validateTree(tree, options) {
  const walk = { count: 0, ids: new Set() };
  const error = walkNode(tree, '$', 0, walk, iconTest(options));
  return { ok: error === null, error, count: walk.count };
}

// ---- patches

export function validatePatch(patch, options) {
  const fail = (error) => ({ ok: false, error });
  if (!isObject(patch)) return fail('patch must be a table');
  if (typeof own(patch, 'id') !== 'string' || patch.id === '') return fail('patch needs an id');
  for (const key of Object.keys(patch)) {
    if (key !== 'id' && !patchableSet.has(key)) return fail(`cannot patch "${key}"`);
  }
  if (given(patch, 'tone') && !toneSet.has(patch.tone)) return fail(TONE_MESSAGE);
  if (given(patch, 'text') && (typeof patch.text !== 'string' || patch.text.length > MAX_TEXT)) {
    return fail(`text must be a string under ${MAX_TEXT} chars`);
  }
  if (given(patch, 'icon') && !iconTest(options)(patch.icon)) return fail(`unknown icon "${String(patch.icon)}"`);
  const problem = imageProblem(patch) || assetProblem(own(patch, 'asset')) || posterProblem(own(patch, 'poster'))
    || drawProblem(own(patch, 'draw'));
  return problem ? fail(problem) : { ok: true, error: null };
}

// Depth first, a node before its children; a stack rather than recursion, since a tree held
// without a view was never checked for depth.
export function findById(node, id) {
  const stack = [node];
  while (stack.length > 0) {
    const at = stack.pop();
    if (!isObject(at)) continue;
    if (own(at, 'id') === id) return at;
    const children = own(at, 'children');
    if (Array.isArray(children)) for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]);
  }
  return null;
}

const patchFields = (patch) => {
  const fields = {};
  for (const key of Object.keys(patch)) if (key !== 'id') fields[key] = patch[key];
  return fields;
};

export function applyPatch(tree, patch, options) {
  const checked = validatePatch(patch, options);
  if (!checked.ok) return checked;
  const node = findById(tree, patch.id);
  if (!node) return { ok: false, error: `no node with id "${patch.id}"` };
  Object.assign(node, patchFields(patch));
  return { ok: true, error: null };
}

// ---- folding

const childrenOf = (node) => {
  const children = isObject(node) ? own(node, 'children') : undefined;
  return Array.isArray(children) ? children : [];
};

function keepAll(node, kept) {
  if (!isObject(node)) return;
  kept.add(node);
  for (const child of childrenOf(node)) keepAll(child, kept);
}

// A marked node keeps itself, all inside it and the containers above it; nothing else survives.
function keepMarked(node, kept) {
  if (!isObject(node)) return false;
  if (node.summary === true) {
    keepAll(node, kept);
    return true;
  }
  let any = false;
  for (const child of childrenOf(node)) if (keepMarked(child, kept)) any = true;
  if (any) kept.add(node);
  return any;
}

export function summaryOf(tree) {
  const kept = new Set();
  if (keepMarked(tree, kept)) return kept;
  if (isObject(tree)) {
    kept.add(tree);
    const first = childrenOf(tree)[0];
    if (first !== undefined) keepAll(first, kept);
  }
  return kept;
}

// ---- the permission sentences of a manifest

export function joinList(items) {
  const list = Array.isArray(items) ? items.map((item) => String(item)) : [];
  if (list.length === 0) return '';
  if (list.length === 1) return list[0];
  return `${list.slice(0, -1).join(', ')} and ${list[list.length - 1]}`;
}

const hostOf = (address) => {
  const Url = globalThis.URL;
  if (typeof address !== 'string' || typeof Url !== 'function') return '';
  try { return new Url(address).hostname; } catch { return ''; }
};

export function describePermissions(permissions) {
  const p = isObject(permissions) ? permissions : {};
  const names = (key) => (Array.isArray(own(p, key)) ? p[key].filter((entry) => typeof entry === 'string' && entry !== '') : []);
  const granted = (key) => own(p, key) === true;
  const sentences = [];
  const net = names('net');
  if (net.length) sentences.push(`Can reach ${joinList(net)} over the network.`);
  if (isObject(own(p, 'oauth'))) {
    const host = hostOf(own(p.oauth, 'authorizeUrl'));
    sentences.push(host ? `Can sign you in at ${host}, and keep the session.` : 'Can sign you in to an account, and keep the session.');
  }
  if (granted('secrets')) sentences.push('Can keep secrets in this computer’s keychain.');
  if (granted('storage')) sentences.push('Can save data on this computer.');
  if (granted('notifications')) sentences.push('Can show desktop notifications.');
  if (granted('media')) sentences.push('Can see and control whatever this computer is playing.');
  if (granted('assets')) sentences.push('Can put pictures, video and sound from its own folder on screen — it cannot read them, only show them.');
  if (granted('claude')) sentences.push('Can read how much you have used Claude Code — token counts and models, never your prompts or replies.');
  const open = names('open');
  if (open.length) sentences.push(`Can open ${joinList(open)} in your browser.`);
  const browse = names('browse');
  if (browse.length) sentences.push(`Can open ${joinList(browse)} in a Corvanta tile, signed in as you — it cannot read the page.`);
  const hotkeys = names('hotkeys');
  if (hotkeys.length) sentences.push(`Takes over ${joinList(hotkeys)} for as long as Corvanta is running.`);
  if (sentences.length === 0) sentences.push('Draws a widget. Nothing else — no network, no files, no notifications.');
  return sentences;
}

// ---- canvas

const numberOr = (value, fallback) => (isNumber(value) ? value : fallback);

export function paintCanvas(canvas, shape) {
  const width = numberOr(own(shape, 'width'), 0);
  const height = numberOr(own(shape, 'height'), 0);
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
  const ratio = numberOr(globalThis.devicePixelRatio, 1) || 1;
  // Setting the backing store's size clears it, so it is left alone while it fits.
  const storeWidth = Math.round(width * ratio);
  const storeHeight = Math.round(height * ratio);
  if (canvas.width !== storeWidth) canvas.width = storeWidth;
  if (canvas.height !== storeHeight) canvas.height = storeHeight;
  const ctx = typeof canvas.getContext === 'function' ? canvas.getContext('2d') : null;
  if (!ctx) return;
  const style = typeof globalThis.getComputedStyle === 'function' ? globalThis.getComputedStyle(canvas) : null;
  const colours = new Map();
  const colourOf = (tone) => {
    const name = toneSet.has(tone) ? tone : 'default';
    if (!colours.has(name)) {
      const value = style ? style.getPropertyValue(TONE_VARS[name]).trim() : '';
      colours.set(name, value || (style && style.color) || '#000');
    }
    return colours.get(name);
  };
  const family = (style && style.fontFamily) || 'sans-serif';
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.globalAlpha = 1;
  ctx.clearRect(0, 0, width, height);
  const draw = Array.isArray(own(shape, 'draw')) ? shape.draw : [];
  for (const op of draw) {
    if (!isObject(op)) continue;
    const n = (key, fallback = 0) => numberOr(own(op, key), fallback);
    ctx.globalAlpha = Math.min(1, Math.max(0, n('alpha', 1)));
    const colour = colourOf(own(op, 'tone'));
    ctx.fillStyle = colour;
    ctx.strokeStyle = colour;
    ctx.lineWidth = n('width', 1);
    const outline = own(op, 'fill') === false;
    switch (own(op, 'op')) {
      case 'clear':
        ctx.clearRect(0, 0, width, height);
        break;
      case 'rect': {
        ctx.beginPath();
        const radius = n('radius');
        if (radius > 0 && typeof ctx.roundRect === 'function') ctx.roundRect(n('x'), n('y'), n('w'), n('h'), radius);
        else ctx.rect(n('x'), n('y'), n('w'), n('h'));
        if (outline) ctx.stroke(); else ctx.fill();
        break;
      }
      case 'line':
        ctx.beginPath();
        ctx.moveTo(n('x1'), n('y1'));
        ctx.lineTo(n('x2'), n('y2'));
        ctx.stroke();
        break;
      case 'circle':
        ctx.beginPath();
        ctx.arc(n('x'), n('y'), Math.max(0, n('r')), 0, Math.PI * 2);
        if (outline) ctx.stroke(); else ctx.fill();
        break;
      case 'text':
        if (typeof own(op, 'text') !== 'string') break;
        ctx.font = `${Math.max(1, n('size', 10))}px ${family}`;
        ctx.textAlign = TEXT_ALIGN.includes(own(op, 'align')) ? op.align : 'start';
        ctx.textBaseline = 'alphabetic';
        ctx.fillText(op.text, n('x'), n('y'));
        break;
      default:
        break;
    }
  }
  ctx.globalAlpha = 1;
}

// ---- views

const ELEMENTS = Object.freeze({
  row: ['div', 'pw-row'], stack: ['div', 'pw-stack'], label: ['span', 'pw-label'], spacer: ['div', 'pw-spacer'],
  button: ['button', 'pw-btn'], iconButton: ['button', 'pw-iconbtn'], toggle: ['button', 'pw-toggle'],
  slider: ['input', 'pw-slider'], select: ['select', 'pw-select'], progress: ['div', 'pw-progress'],
  image: ['img', 'pw-image'], video: ['video', 'pw-video'], audio: ['audio', 'pw-audio'], canvas: ['canvas', 'pw-canvas'],
});
// Kinds whose element has a disabled property of its own.
const DISABLEABLE = new Set(['button', 'iconButton', 'toggle', 'slider', 'select']);

// What this module knows of each element it made: its kind, the id it was made for, and the last
// values written, so that a render that changes nothing writes nothing.
const records = new WeakMap();

const textOfValue = (value) => {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  try { return JSON.stringify(value) ?? String(value); } catch { return String(value); }
};

function flag(element, record, name, on) {
  if (record.flags[name] === on) return;
  record.flags[name] = on;
  element.classList.toggle(name, on);
}

function setText(element, record, text) {
  if (record.text === text) return;
  record.text = text;
  element.textContent = text;
}

function setAttr(element, record, name, value) {
  if (record.attrs[name] === value) return;
  record.attrs[name] = value;
  if (value === null) element.removeAttribute(name);
  else element.setAttribute(name, value);
}

const optionList = (options) => {
  const list = [];
  for (const option of Array.isArray(options) ? options : []) {
    if (typeof option === 'string') list.push({ value: option, label: option });
    else if (isObject(option) && typeof own(option, 'value') === 'string') {
      const label = own(option, 'label');
      list.push({ value: option.value, label: label === undefined || label === null ? option.value : textOfValue(label) });
    }
  }
  return list;
};

function createView(host, options) {
  const body = el('div', 'pw-body');
  const fault = el('div', 'pw-fault');
  const view = {
    host, body, fault,
    ids: new Map(),
    dragging: new Set(),
    onAction: typeof options.onAction === 'function' ? options.onAction : null,
    assetUrl: typeof options.assetUrl === 'function' ? options.assetUrl : null,
    tile: options.tile === true,
    folded: null,
    failed: false,
    destroyed: false,
  };
  host.replaceChildren(body, fault);
  host.classList.add('pw-host');
  host.classList.toggle('is-tile', view.tile);
  host.classList.remove('is-failed');
  return view;
}

function resolveAsset(view, handle) {
  if (typeof handle !== 'string' || handle === '' || !view.assetUrl || assetProblem(handle) !== null) return '';
  try {
    const url = view.assetUrl(handle);
    return typeof url === 'string' ? url : '';
  } catch (error) {
    debug('a plugin asset has no address', error);
    return '';
  }
}

function send(view, element, value) {
  const record = records.get(element);
  if (view.destroyed || !view.onAction || !record || record.id === null) return;
  try {
    view.onAction({ id: record.id, value: value === undefined ? null : value });
  } catch (error) {
    debug('a widget action failed', error);
  }
}

function wire(view, element, kind) {
  const record = records.get(element);
  if (kind === 'button' || kind === 'iconButton') {
    element.addEventListener('click', () => send(view, element, null));
  } else if (kind === 'toggle') {
    element.addEventListener('click', () => {
      const on = record.on !== true;
      setToggle(element, record, on);
      send(view, element, on);
    });
  } else if (kind === 'slider') {
    const release = () => view.dragging.delete(element);
    element.addEventListener('pointerdown', () => {
      view.dragging.add(element);
      // A drag may end with the pointer outside the slider, where the slider hears nothing.
      const page = doc();
      if (page && typeof page.addEventListener === 'function') page.addEventListener('pointerup', release, { once: true });
    });
    element.addEventListener('pointerup', release);
    element.addEventListener('pointercancel', release);
    element.addEventListener('blur', release);
    element.addEventListener('change', () => send(view, element, Number(element.value)));
  } else if (kind === 'select') {
    element.addEventListener('change', () => send(view, element, element.value));
  }
}

function setToggle(element, record, on) {
  record.on = on;
  setAttr(element, record, 'aria-pressed', on ? 'true' : 'false');
  flag(element, record, 'is-on', on);
}

function createElement(view, kind, shape) {
  const [tag, className] = ELEMENTS[kind];
  const element = el(tag, className);
  const id = given(shape, 'id') ? shape.id : null;
  records.set(element, { kind, id, flags: {}, attrs: {}, text: null, tone: null, props: {} });
  if (kind === 'button' || kind === 'iconButton' || kind === 'toggle') element.type = 'button';
  if (kind === 'slider') element.type = 'range';
  if (kind === 'progress') element.append(el('div', 'pw-progress-fill'));
  if (kind === 'video' || kind === 'audio') {
    element.preload = 'metadata';
    if (kind === 'video') {
      element.playsInline = true;
      element.setAttribute('playsinline', '');
    }
  }
  if (id !== null) wire(view, element, kind);
  return element;
}

function setProp(element, record, name, value) {
  if (record.props[name] === value) return;
  record.props[name] = value;
  element[name] = value;
}

function applyMedia(view, element, record, kind, shape) {
  const url = resolveAsset(view, own(shape, 'asset'));
  if (record.url !== url) {
    record.url = url;
    if (url) element.src = url;
    else {
      element.removeAttribute('src');
      // Without a source a player that was playing keeps going until it is told to load.
      if (typeof element.load === 'function') element.load();
    }
  }
  flag(element, record, 'is-empty', url === '');
  setProp(element, record, 'controls', own(shape, 'controls') !== false);
  setProp(element, record, 'loop', own(shape, 'loop') === true);
  setProp(element, record, 'autoplay', own(shape, 'autoplay') === true);
  setProp(element, record, 'muted', own(shape, 'muteAudio') === true);
  if (kind === 'video') setAttr(element, record, 'poster', resolveAsset(view, own(shape, 'poster')) || null);
}

function applyImage(view, element, record, shape) {
  const src = own(shape, 'src');
  let url = '';
  if (typeof src === 'string' && src !== '') {
    // Checked again here, once per new value: a data address carries only base64 of a picture.
    if (!NOT_BASE64.test(src) && src.length <= MAX_IMAGE_CHARS) {
      const mime = mimeSet.has(own(shape, 'mime')) ? shape.mime : 'image/jpeg';
      url = `data:${mime};base64,${src}`;
    }
  } else {
    url = resolveAsset(view, own(shape, 'asset'));
  }
  if (record.url !== url) {
    record.url = url;
    if (url) element.src = url;
    else element.removeAttribute('src');
  }
  flag(element, record, 'is-empty', url === '');
  setAttr(element, record, 'alt', given(shape, 'title') && shape.title !== null ? textOfValue(shape.title) : '');
}

function applySelect(element, record, shape) {
  const options = optionList(own(shape, 'options'));
  const key = options.map((option) => option.value).join(' ');
  if (record.optionsKey !== key) {
    record.optionsKey = key;
    element.replaceChildren(...options.map((option) => {
      const node = el('option', null, option.label);
      node.value = option.value;
      return node;
    }));
  }
  if (given(shape, 'value') && shape.value !== null) {
    const value = textOfValue(shape.value);
    if (element.value !== value) element.value = value;
  }
}

function applySlider(view, element, record, shape) {
  const min = numberOr(own(shape, 'min'), 0);
  const max = numberOr(own(shape, 'max'), 100);
  setProp(element, record, 'min', String(min));
  setProp(element, record, 'max', String(max));
  setProp(element, record, 'step', String(numberOr(own(shape, 'step'), 1)));
  const value = own(shape, 'value');
  if (isNumber(value) && !view.dragging.has(element)) {
    const text = String(value);
    if (element.value !== text) element.value = text;
  }
}

function applyProgress(element, record, shape) {
  const min = numberOr(own(shape, 'min'), 0);
  const max = numberOr(own(shape, 'max'), 100);
  const value = numberOr(own(shape, 'value'), min);
  const share = max > min ? ((value - min) / (max - min)) * 100 : 0;
  const width = `${Math.min(100, Math.max(0, share))}%`;
  if (record.width !== width) {
    record.width = width;
    element.firstElementChild.style.width = width;
  }
}

function applyProps(view, element, kind, shape) {
  const record = records.get(element);
  flag(element, record, 'is-hidden', own(shape, 'hidden') === true);
  const tone = toneSet.has(own(shape, 'tone')) ? shape.tone : null;
  if (record.tone !== tone) {
    if (record.tone) element.classList.remove(`tone-${record.tone}`);
    if (tone) element.classList.add(`tone-${tone}`);
    record.tone = tone;
  }
  const title = given(shape, 'title') && shape.title !== null ? textOfValue(shape.title) : null;
  setAttr(element, record, 'title', title);
  const disabled = own(shape, 'disabled') === true;
  if (DISABLEABLE.has(kind)) setProp(element, record, 'disabled', disabled);
  else flag(element, record, 'is-disabled', disabled);
  const text = typeof own(shape, 'text') === 'string' ? shape.text : '';
  switch (kind) {
    case 'label':
      setText(element, record, text);
      flag(element, record, 'is-muted', own(shape, 'muted') === true);
      flag(element, record, 'is-ellipsis', own(shape, 'ellipsis') === true);
      break;
    case 'button':
      setText(element, record, text);
      break;
    case 'iconButton': {
      const icon = own(shape, 'icon');
      if (knownIcon(icon) && record.icon !== icon) {
        record.icon = icon;
        element.replaceChildren(svgIcon(icon));
      }
      setAttr(element, record, 'aria-label', title);
      break;
    }
    case 'toggle':
      setText(element, record, text);
      setToggle(element, record, own(shape, 'value') === true);
      break;
    case 'slider':
      applySlider(view, element, record, shape);
      break;
    case 'select':
      applySelect(element, record, shape);
      break;
    case 'progress':
      applyProgress(element, record, shape);
      break;
    case 'image':
      applyImage(view, element, record, shape);
      break;
    case 'video':
    case 'audio':
      applyMedia(view, element, record, kind, shape);
      break;
    case 'canvas':
      try { paintCanvas(element, shape); } catch (error) { debug('a widget canvas could not be painted', error); }
      break;
    default:
      break;
  }
}

// The positions, in `order`, of a longest run that is already in increasing order: those
// elements stay, every other one is moved.
function stayingIndexes(order) {
  const tails = [];
  const previous = new Array(order.length).fill(-1);
  for (let i = 0; i < order.length; i++) {
    if (order[i] < 0) continue;
    let low = 0;
    let high = tails.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (order[tails[mid]] < order[i]) low = mid + 1; else high = mid;
    }
    if (low > 0) previous[i] = tails[low - 1];
    tails[low] = i;
  }
  const staying = new Set();
  for (let at = tails.length ? tails[tails.length - 1] : -1; at >= 0; at = previous[at]) staying.add(at);
  return staying;
}

function reconcile(view, parent, specs) {
  const existing = [];
  const byId = new Map();
  for (const child of parent.children) {
    const record = records.get(child);
    if (!record) continue;
    existing.push(child);
    if (record.id !== null) byId.set(record.id, child);
  }
  const position = new Map(existing.map((child, index) => [child, index]));
  const used = new Set();
  const wanted = [];
  for (let i = 0; i < specs.length; i++) {
    const shape = specs[i];
    const kind = shape.kind;
    const id = given(shape, 'id') ? shape.id : null;
    let element = null;
    if (id !== null) {
      const match = byId.get(id);
      if (match && !used.has(match) && records.get(match).kind === kind) element = match;
    } else {
      const match = existing[i];
      const record = match ? records.get(match) : null;
      if (record && !used.has(match) && record.kind === kind && record.id === null) element = match;
    }
    if (!element) element = createElement(view, kind, shape);
    used.add(element);
    wanted.push(element);
  }
  for (const child of existing) if (!used.has(child)) child.remove();
  // Moving an element takes the focus out of it, so only those out of place move.
  const staying = stayingIndexes(wanted.map((element) => (position.has(element) ? position.get(element) : -1)));
  for (let i = wanted.length - 1; i >= 0; i--) {
    if (staying.has(i)) continue;
    parent.insertBefore(wanted[i], i + 1 < wanted.length ? wanted[i + 1] : null);
  }
  // Properties after placing: a canvas takes its colours from the style it has in the page.
  for (let i = 0; i < specs.length; i++) {
    const shape = specs[i];
    const element = wanted[i];
    const record = records.get(element);
    applyProps(view, element, record.kind, shape);
    flag(element, record, 'pw-keep', !view.folded || view.folded.size === 0 || view.folded.has(shape));
    if (record.id !== null) view.ids.set(record.id, { element, kind: record.kind, shape });
    if (containerSet.has(record.kind)) reconcile(view, element, childrenOf(shape));
  }
}

export function mount(host, options = {}) {
  const view = createView(host, isObject(options) ? options : {});
  const icons = (name) => knownIcon(name);
  const gone = { ok: false, error: 'the widget was taken down' };
  const guarded = (work) => {
    if (view.destroyed) return gone;
    try { return work(); } catch (error) { return { ok: false, error: failureText(error) }; }
  };
  return {
    render: (tree) => guarded(() => {
      const checked = validateTree(tree, { icons });
      if (!checked.ok) return { ok: false, error: checked.error };
      view.ids.clear();
      for (const align of ALIGN) view.body.classList.toggle(`pw-align-${align}`, view.tile && tree.align === align);
      view.body.classList.toggle('pw-fill', view.tile && tree.fill === true);
      view.folded = summaryOf(tree);
      reconcile(view, view.body, [tree]);
      return { ok: true, error: null };
    }),
    patch: (patches) => guarded(() => {
      for (const patch of Array.isArray(patches) ? patches : [patches]) {
        const checked = validatePatch(patch, { icons });
        if (!checked.ok) return checked;
        const entry = view.ids.get(patch.id);
        if (!entry) return { ok: false, error: `no node with id "${patch.id}"` };
        entry.shape = { ...entry.shape, ...patchFields(patch) };
        applyProps(view, entry.element, entry.kind, entry.shape);
      }
      return { ok: true, error: null };
    }),
    setFailed: (message) => {
      if (view.destroyed) return;
      const failed = message !== null && message !== undefined;
      view.failed = failed;
      view.host.classList.toggle('is-failed', failed);
      view.fault.classList.toggle('is-shown', failed);
      view.fault.textContent = failed ? textOfValue(message) : '';
    },
    setAction: (callback) => { view.onAction = typeof callback === 'function' ? callback : null; },
    destroy: () => {
      if (view.destroyed) return;
      view.destroyed = true;
      view.host.replaceChildren();
      view.host.classList.remove('pw-host', 'is-tile', 'is-failed');
      view.ids.clear();
      view.dragging.clear();
      view.folded = null;
      view.onAction = null;
      view.assetUrl = null;
    },
  };
}

export const CorvantaPluginUI = Object.freeze({
  KINDS, CONTAINERS, LEAVES, MEDIA, TONES, INTERACTIVE, ALIGN, PATCHABLE, DRAW_OPS, IMAGE_MIMES, TONE_VARS,
  MAX_NODES, MAX_DEPTH, MAX_TEXT, MAX_DRAW, MAX_DRAW_TEXT, MAX_CANVAS, HANDLE,
  validateTree, validatePatch, applyPatch, findById, summaryOf, describePermissions, joinList,
  assetProblem, imageProblem, drawProblem, mount, paintCanvas,
});

// A page that brought a renderer of its own keeps it.
if (doc() && !globalThis.CorvantaPluginUI) globalThis.CorvantaPluginUI = CorvantaPluginUI;
