// What makes a terminal look and behave the same in the dashboard's grid and in a popped-out
// window: palette and theme, chords and key bindings, icons, copy and paste, path quoting, dropped
// files, reading a terminal back as text, the context menu, renaming in place, the terminal view
// with its flow-controlled writer, and the tile status rules. Published as CorvantaShared; the
// rules that need no page also load under node.
(() => {
  'use strict';

  const root = globalThis;
  const api = root.corvanta || null;
  const doc = root.document || null;

  const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
  const has = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  const isNumber = (value) => typeof value === 'number' && Number.isFinite(value);
  const textOf = (value) => (typeof value === 'string' ? value : '');
  const debug = (what, error) => { if (root.console) root.console.debug(`corvanta: ${what}`, error); };

  // ---- palette and theme

  const XTERM_THEME = {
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
  const XTERM_DEFAULTS = Object.freeze({ ...XTERM_THEME });

  // Every palette key from the state's terminal colours, the shipped colour where it names none, so
  // that a theme naming half the colours restores the rest.
  const paletteOf = (state) => {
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

  const applyTheme = (state) => {
    const theme = isObject(state) && isObject(state.theme) ? state.theme : {};
    const style = doc && doc.documentElement && doc.documentElement.style;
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

  // Asked for as early as a page can ask; without an answer the shipped colours stand.
  const themeReady = api
    ? Promise.resolve()
      .then(() => api.customizeState())
      .then((state) => { applyTheme(state); return state; }, (error) => {
        debug('customize_state not read', error);
        applyTheme(null);
        return null;
      })
    : Promise.resolve(null);
  if (api) {
    try {
      api.onCustomizeChanged(applyTheme);
    } catch (error) {
      debug('customize:changed not heard', error);
    }
  }

  // ---- chords and keys

  const KEYS = Object.freeze({
    shiftEnter: '\x1b\r',
    ctrlEnter: '\n',
    wordLeft: '\x1bb',
    wordRight: '\x1bf',
    deleteWordBack: '\x17',
    deleteWordForward: '\x1bd',
  });

  const FONT_MIN = 8;
  const FONT_MAX = 28;
  const FONT_DEFAULT = 13;

  // A font size as the callers keep it: a whole number within the bounds, the default for garbage.
  const clampFontSize = (value) => {
    const size = Number(value);
    if (!Number.isFinite(size) || size <= 0) return FONT_DEFAULT;
    return Math.min(FONT_MAX, Math.max(FONT_MIN, Math.round(size)));
  };

  const RECORD_KEYS = Object.freeze({
    ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right', ' ': 'Space', Enter: 'Return',
    Tab: 'Tab', Home: 'Home', End: 'End', PageUp: 'PageUp', PageDown: 'PageDown', Insert: 'Insert',
    Delete: 'Delete', Backspace: 'Backspace', Escape: 'Escape',
  });

  const LETTER_OR_DIGIT = /^[\p{L}\p{N}]$/u;

  // Letters and digits by their physical position, so a chord reads the same on every layout.
  const accelKey = (event) => {
    if (!event) return null;
    const code = textOf(event.code);
    const key = textOf(event.key);
    let match = /^Key([A-Z])$/.exec(code) || /^Digit([0-9])$/.exec(code);
    if (match) return match[1];
    match = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code) || /^F([1-9]|1[0-9]|2[0-4])$/.exec(key);
    if (match) return `F${match[1]}`;
    if (has(RECORD_KEYS, key)) return RECORD_KEYS[key];
    if ([...key].length === 1 && !LETTER_OR_DIGIT.test(key)) return key;
    return null;
  };

  const accelMods = (event) => {
    const mods = [];
    if (!event) return mods;
    if (event.ctrlKey) mods.push('Ctrl');
    if (event.altKey) mods.push('Alt');
    if (event.shiftKey) mods.push('Shift');
    if (event.metaKey) mods.push('Super');
    return mods;
  };

  // Shift alone makes a capital letter, not a chord.
  const chordOf = (event) => {
    const key = accelKey(event);
    const mods = accelMods(event);
    if (!key || !mods.some((mod) => mod !== 'Shift')) return null;
    return [...mods, key].join('+');
  };

  const letterOf = (event) => {
    const match = /^Key([A-Z])$/.exec(textOf(event.code));
    return match ? match[1] : textOf(event.key).toUpperCase();
  };

  const sendKeys = (tile, data) => {
    if (!tile || !tile.id || tile.exited || !api) return;
    api.writeTerminal(tile.id, data);
  };

  const onNormalScreen = (term) => {
    try {
      return term.buffer.active.type === 'normal';
    } catch {
      return false;
    }
  };

  // The terminal's custom key handler: true passes the key on to the terminal.
  const termKeyHandler = (event, tile) => {
    if (!event || event.type !== 'keydown') return true;
    const term = tile && tile.term;
    const { key } = event;
    const ctrl = event.ctrlKey && !event.altKey && !event.metaKey;
    let action = null;
    if (key === 'Enter' && (event.shiftKey || event.ctrlKey) && !event.altKey && !event.metaKey) {
      action = () => sendKeys(tile, event.shiftKey ? KEYS.shiftEnter : KEYS.ctrlEnter);
    } else if ((key === 'ArrowLeft' || key === 'ArrowRight') && event.altKey && !event.ctrlKey && !event.shiftKey
      && !event.metaKey) {
      action = () => sendKeys(tile, key === 'ArrowLeft' ? KEYS.wordLeft : KEYS.wordRight);
    } else if (ctrl && !event.shiftKey && key === 'Backspace') {
      action = () => sendKeys(tile, KEYS.deleteWordBack);
    } else if (ctrl && !event.shiftKey && key === 'Delete') {
      action = () => sendKeys(tile, KEYS.deleteWordForward);
    } else if ((key === 'PageUp' || key === 'PageDown') && event.shiftKey && !event.ctrlKey && !event.altKey
      && term && onNormalScreen(term)) {
      action = () => term.scrollPages(key === 'PageUp' ? -1 : 1);
    } else if ((key === 'Home' || key === 'End') && ctrl && !event.shiftKey && term && onNormalScreen(term)) {
      action = () => (key === 'Home' ? term.scrollToTop() : term.scrollToBottom());
    } else if (ctrl && event.shiftKey && letterOf(event) === 'C') {
      action = () => copySelection(term);
    } else if ((ctrl && event.shiftKey && letterOf(event) === 'V') || (key === 'Insert' && event.shiftKey && !event.ctrlKey)) {
      action = () => pasteInto(term);
    } else if (ctrl && !event.shiftKey && letterOf(event) === 'V') {
      action = () => pasteInto(term);
    } else if (ctrl && !event.shiftKey && letterOf(event) === 'C' && term && term.hasSelection()) {
      action = () => {
        copySelection(term);
        term.clearSelection();
      };
    }
    if (!action) return true;
    if (typeof event.preventDefault === 'function') event.preventDefault();
    action();
    return false;
  };

  // ---- icons and chips

  // Each icon: elements on a 16 x 16 box, stroked in the current colour; class "solid" fills instead.
  const p = (d, extra) => ['path', { d, ...extra }];
  const c = (cx, cy, r, extra) => ['circle', { cx, cy, r, ...extra }];
  const r = (x, y, width, height, rx, extra) => ['rect', { x, y, width, height, rx, ...extra }];
  const SOLID = { class: 'solid' };
  const ICONS = Object.freeze({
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

  const TYPE_META = Object.freeze({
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

  const el = (tag, className, text) => {
    const node = doc.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  };

  // The last part of a path, after trailing separators are dropped; the input when nothing is left.
  const basename = (path) => {
    const text = textOf(path);
    const trimmed = text.replace(/[\\/]+$/, '');
    const last = trimmed.split(/[\\/]/).pop();
    return last || text;
  };

  const svgIcon = (name) => {
    const svg = doc.createElementNS(SVG_NS, 'svg');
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
      const part = doc.createElementNS(SVG_NS, tag);
      for (const [attribute, value] of Object.entries(attributes)) part.setAttribute(attribute, String(value));
      if (attributes.class === 'solid') {
        part.setAttribute('fill', 'currentColor');
        part.setAttribute('stroke', 'none');
      }
      svg.append(part);
    }
    return svg;
  };

  const setIcon = (host, name) => {
    if (!host) return;
    host.replaceChildren(svgIcon(name));
  };

  const setBtnIcon = (button, name, title) => {
    if (!button) return;
    setIcon(button, name);
    if (title !== undefined && title !== null) {
      button.title = String(title);
      button.setAttribute('aria-label', String(title));
    }
  };

  const typeChip = (kind) => {
    const meta = typeMetaOf(kind);
    const chip = el('span', 'ptype');
    chip.style.setProperty('--tc', meta.color);
    chip.title = meta.label;
    if (meta.icon) chip.append(svgIcon(meta.icon));
    else chip.textContent = meta.chip;
    return chip;
  };

  // ---- copy, paste, quoting, dropped files

  const copySelection = (term) => {
    if (!term || typeof term.hasSelection !== 'function' || !term.hasSelection()) return false;
    const text = term.getSelection();
    if (!text) return false;
    if (api) api.clipboardWrite(text).catch((error) => debug('the selection was not copied', error));
    return true;
  };

  const base64OfBytes = (bytes) => {
    const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes || []);
    let binary = '';
    // fromCharCode takes its arguments on the stack: a whole screenshot at once would overflow it.
    for (let at = 0; at < view.length; at += 0x8000) {
      binary += String.fromCharCode.apply(null, view.subarray(at, at + 0x8000));
    }
    return root.btoa(binary);
  };

  const pngOfRgba = async ({ rgba, width, height }) => {
    if (!(rgba instanceof Uint8Array) || rgba.length !== width * height * 4) throw new Error('malformed clipboard image');
    const canvas = doc.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length);
    canvas.getContext('2d').putImageData(new root.ImageData(pixels, width, height), 0, 0);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    if (!blob) throw new Error('the image could not be encoded');
    return new Uint8Array(await blob.arrayBuffer());
  };

  // Text wins over an image; a screenshot is stored by the host and its path is pasted.
  const pasteInto = async (term) => {
    if (!term || !api) return false;
    try {
      const text = await api.clipboardRead();
      if (text) {
        term.paste(text);
        return true;
      }
      const image = await api.clipboardReadImage();
      if (!image) return false;
      const saved = await api.mediaStash('pasted.png', base64OfBytes(await pngOfRgba(image)));
      const path = saved && saved.ok && saved.media && saved.media.path;
      if (typeof path !== 'string' || path === '') return false;
      term.paste(quoteForShell(path));
      return true;
    } catch (error) {
      debug('nothing was pasted', error);
      return false;
    }
  };

  // Single quotes for POSIX shells, a single quote inside written as '\''. The backslash is not
  // left bare: a POSIX shell would eat it.
  const defaultQuoter = (path) => {
    const text = textOf(path);
    if (/^[A-Za-z0-9._:/-]+$/.test(text)) return text;
    return `'${text.replace(/'/g, "'\\''")}'`;
  };
  let pathQuoter = defaultQuoter;
  const quoteForShell = (path) => pathQuoter(textOf(path));
  const setPathQuoter = (quoter) => { pathQuoter = typeof quoter === 'function' ? quoter : defaultQuoter; };

  const dragHasFiles = (event) => {
    const types = event && event.dataTransfer && event.dataTransfer.types;
    return Boolean(types) && Array.from(types).includes('Files');
  };

  const decodePercent = (text) => {
    try {
      return decodeURIComponent(text);
    } catch {
      return text;
    }
  };

  const DRIVE_PATH = /^[A-Za-z]:([\\/]|$)/;

  const fileUrlToPath = (value) => {
    const text = textOf(value).trim();
    if (DRIVE_PATH.test(text) || text.startsWith('\\\\')) return text.replace(/\//g, '\\');
    const url = /^file:\/\/(.*)$/i.exec(text);
    if (!url) return '';
    let rest = url[1];
    const host = rest.startsWith('/') ? '' : rest.slice(0, rest.indexOf('/') < 0 ? rest.length : rest.indexOf('/'));
    if (host.toLowerCase() === 'localhost') rest = rest.slice(host.length);
    if (rest.startsWith('/')) {
      const path = decodePercent(rest);
      if (/^\/[A-Za-z]:([\\/]|$)/.test(path)) return path.slice(1).replace(/\//g, '\\');
      return path;
    }
    if (!rest) return '';
    return `\\\\${decodePercent(rest).replace(/\//g, '\\')}`;
  };

  const droppedPaths = (event) => {
    const data = event && event.dataTransfer;
    if (!data || typeof data.getData !== 'function') return [];
    return textOf(data.getData('text/uri-list'))
      .split(/\r?\n/)
      .map((line) => line.trim())
      .filter((line) => line !== '' && !line.startsWith('#'))
      .map(fileUrlToPath)
      .filter((path) => path !== '');
  };

  // ---- reading a terminal back as text

  const READ_LINES_DEFAULT = 80;
  const READ_LINES_MAX = 2000;
  const READ_CHARS_MAX = 60000;

  const readTermText = (term, options) => {
    let wanted = Math.round(Number(isObject(options) ? options.lines : undefined));
    if (!(wanted > 0)) wanted = READ_LINES_DEFAULT;
    wanted = Math.min(wanted, READ_LINES_MAX);
    const buffer = term && term.buffer && term.buffer.active;
    if (!buffer) return { lines: 0, totalLines: 0, more: false, text: '' };
    const alternate = buffer.type === 'alternate';
    const rows = [];
    for (let index = 0; index < buffer.length; index++) {
      const line = buffer.getLine(index);
      if (!line) continue;
      const text = line.translateToString(true);
      if (!alternate && line.isWrapped && rows.length > 0) rows[rows.length - 1] += text;
      else rows.push(text);
    }
    while (rows.length > 0 && rows[rows.length - 1].trim() === '') rows.pop();
    const totalLines = rows.length;
    const kept = rows.slice(Math.max(0, rows.length - wanted));
    let more = kept.length < totalLines;
    let text = kept.join('\n');
    let lines = kept.length;
    if (text.length > READ_CHARS_MAX) {
      text = text.slice(text.length - READ_CHARS_MAX);
      const firstBreak = text.indexOf('\n');
      text = firstBreak < 0 ? '' : text.slice(firstBreak + 1);
      lines = text === '' ? 0 : text.split('\n').length;
      more = true;
    }
    const answer = { lines, totalLines, more, text };
    if (alternate) answer.screen = buffer.type;
    return answer;
  };

  // ---- context menus

  const MENU_EDGE = 4;
  const SUB_OVERLAP = 3;
  const SUB_RISE = 5;
  const SUB_CLOSE_MS = 260;

  // Where a menu of the given size opens at the pointer, kept MENU_EDGE pixels inside the window.
  const menuPlace = (x, y, width, height, viewWidth, viewHeight) => {
    let left = x;
    let top = y;
    if (left + width > viewWidth - MENU_EDGE) left = viewWidth - MENU_EDGE - width;
    if (top + height > viewHeight - MENU_EDGE) top = viewHeight - MENU_EDGE - height;
    return { left: Math.max(MENU_EDGE, left), top: Math.max(MENU_EDGE, top) };
  };

  // A flyout overlaps its row; near the right edge it opens to the row's left instead.
  const flyoutPlace = (row, width, height, viewWidth, viewHeight) => {
    let left = row.right - SUB_OVERLAP;
    if (left + width > viewWidth - MENU_EDGE) left = row.left - width + SUB_OVERLAP;
    let top = row.top - SUB_RISE;
    if (top + height > viewHeight - MENU_EDGE) top = viewHeight - MENU_EDGE - height;
    return { left: Math.max(MENU_EDGE, left), top: Math.max(MENU_EDGE, top) };
  };

  // Open menus, outermost first, each with the row it hangs from.
  const ctx = { chain: [], closeTimer: null, listening: false, armTimer: null };

  const cancelSubClose = () => {
    if (ctx.closeTimer !== null) root.clearTimeout(ctx.closeTimer);
    ctx.closeTimer = null;
  };

  const closeDeeperThan = (depth) => {
    while (ctx.chain.length > depth + 1) {
      const entry = ctx.chain.pop();
      if (entry.row) entry.row.classList.remove('open');
      entry.menu.remove();
    }
  };

  const onOutsideDown = (event) => {
    if (ctx.chain.some((entry) => entry.menu.contains(event.target))) return;
    hideCtxMenu();
  };
  const onMenuKey = (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    if (ctx.chain.length > 1) closeDeeperThan(ctx.chain.length - 2);
    else hideCtxMenu();
  };
  const onWindowBlur = () => hideCtxMenu();

  const stopListening = () => {
    if (ctx.armTimer !== null) root.clearTimeout(ctx.armTimer);
    ctx.armTimer = null;
    if (!ctx.listening) return;
    ctx.listening = false;
    doc.removeEventListener('mousedown', onOutsideDown, true);
    doc.removeEventListener('keydown', onMenuKey, true);
    root.removeEventListener('blur', onWindowBlur);
  };

  const hideCtxMenu = () => {
    cancelSubClose();
    stopListening();
    closeDeeperThan(-1);
  };

  const placeAt = (menu, spot) => {
    if (!spot) return;
    menu.style.left = `${Math.round(spot.left)}px`;
    menu.style.top = `${Math.round(spot.top)}px`;
  };

  // `position(width, height, menu)` places the menu, or answers {left, top} for it.
  const openCtxMenu = (menu, position) => {
    hideCtxMenu();
    menu.style.left = '0px';
    menu.style.top = '0px';
    doc.body.append(menu);
    const box = menu.getBoundingClientRect();
    if (typeof position === 'function') placeAt(menu, position(box.width, box.height, menu));
    ctx.chain.push({ menu, row: null });
    // From the next tick: the mouse-down that opened the menu must not close it.
    ctx.armTimer = root.setTimeout(() => {
      ctx.armTimer = null;
      if (!ctx.chain.length || ctx.chain[0].menu !== menu) return;
      ctx.listening = true;
      doc.addEventListener('mousedown', onOutsideDown, true);
      doc.addEventListener('keydown', onMenuKey, true);
      root.addEventListener('blur', onWindowBlur);
    }, 0);
    return menu;
  };

  const openCtxSub = (parent, row, menu) => {
    const depth = ctx.chain.findIndex((entry) => entry.menu === parent);
    if (depth < 0) return null;
    const open = ctx.chain[depth + 1];
    if (open && open.row === row) return open.menu;
    cancelSubClose();
    closeDeeperThan(depth);
    menu.style.left = '0px';
    menu.style.top = '0px';
    doc.body.append(menu);
    const box = menu.getBoundingClientRect();
    placeAt(menu, flyoutPlace(row.getBoundingClientRect(), box.width, box.height, root.innerWidth, root.innerHeight));
    ctx.chain.push({ menu, row });
    row.classList.add('open');
    menu.addEventListener('mouseenter', cancelSubClose);
    return menu;
  };

  const closeCtxSubs = (parent) => {
    cancelSubClose();
    const depth = ctx.chain.findIndex((entry) => entry.menu === parent);
    if (depth < 0 || ctx.chain.length <= depth + 1) return;
    ctx.closeTimer = root.setTimeout(() => {
      ctx.closeTimer = null;
      const still = ctx.chain.findIndex((entry) => entry.menu === parent);
      if (still >= 0) closeDeeperThan(still);
    }, SUB_CLOSE_MS);
  };

  const ctxItem = (menu, { label, enabled = true, action }) => {
    const row = el('div', enabled === false ? 'ctx-item disabled' : 'ctx-item', label);
    row.setAttribute('role', 'menuitem');
    row.addEventListener('mouseenter', () => closeCtxSubs(menu));
    row.addEventListener('mousedown', (event) => {
      event.preventDefault();
      event.stopPropagation();
      if (enabled === false) return;
      hideCtxMenu();
      if (typeof action === 'function') action();
    });
    return row;
  };

  const showTermMenu = (event, tile, focus, extras) => {
    if (event && typeof event.preventDefault === 'function') event.preventDefault();
    const term = tile && tile.term;
    if (!term) return null;
    const menu = el('div', 'ctx-menu');
    menu.setAttribute('role', 'menu');
    menu.append(
      ctxItem(menu, { label: 'Copy', enabled: term.hasSelection(), action: () => copySelection(term) }),
      ctxItem(menu, { label: 'Paste', action: () => pasteInto(term) }),
      el('div', 'ctx-sep'),
      ctxItem(menu, { label: 'Select all', action: () => term.selectAll() }),
      ctxItem(menu, { label: 'Clear', action: () => term.clear() }),
    );
    const more = Array.isArray(extras) ? extras.filter(isObject) : [];
    if (more.length > 0) {
      menu.append(el('div', 'ctx-sep'));
      for (const item of more) menu.append(ctxItem(menu, item));
    }
    const x = event ? event.clientX : 0;
    const y = event ? event.clientY : 0;
    openCtxMenu(menu, (width, height) => menuPlace(x, y, width, height, root.innerWidth, root.innerHeight));
    if (typeof focus === 'function') focus();
    return menu;
  };

  // ---- renaming in place

  const inlineRename = (label, value, commit, options = {}) => {
    const field = el('input', options.className ? `inline-rename ${options.className}` : 'inline-rename');
    field.type = 'text';
    field.spellcheck = false;
    field.value = textOf(value);
    if (options.placeholder) field.placeholder = String(options.placeholder);
    const draggable = options.draggable || null;
    const wasDraggable = draggable ? draggable.draggable : false;
    if (draggable) draggable.draggable = false;
    let finished = false;
    const finish = (keep) => {
      if (finished) return;
      finished = true;
      if (draggable) draggable.draggable = wasDraggable;
      const text = field.value.trim();
      field.replaceWith(label);
      if (keep) {
        if (typeof commit === 'function') commit(text);
      } else if (typeof options.onCancel === 'function') {
        options.onCancel();
      }
    };
    for (const type of ['mousedown', 'click', 'dblclick', 'contextmenu', 'keyup', 'keypress']) {
      field.addEventListener(type, (event) => event.stopPropagation());
    }
    field.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.key === 'Enter') {
        event.preventDefault();
        finish(true);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        finish(false);
      }
    });
    field.addEventListener('blur', () => finish(true));
    label.replaceWith(field);
    field.focus();
    field.select();
    return field;
  };

  // ---- flow-controlled writing

  // xterm.js keeps everything it is given and parses it in slices of up to 12 ms per terminal, so
  // a flood handed over at once leaves it minutes behind, deaf to keys. Each view therefore keeps at
  // most a high watermark of characters inside its terminal (counted back by the write callbacks)
  // and queues the rest here, handing it on in pieces. Two settings: while nobody types, large
  // pieces refilled at once from the callback (throughput: xterm draws rarely and parses much);
  // for FLOW_TYPING_MS after input into any view, small pieces whose refills wait for a shared
  // task, so that eight busy views never hold the thread for long and an echo gets its turn. A
  // write to an idle view goes in at once. A view whose backlog passes FLOW_PAUSE tells its pause
  // hook, and tells it again once the backlog is back under FLOW_RESUME.
  const FLOW_HIGH = 256 * 1024;
  const FLOW_CHUNK = 64 * 1024;
  const FLOW_TYPING_HIGH = 16 * 1024;
  const FLOW_TYPING_CHUNK = 8 * 1024;
  const FLOW_TYPING_MS = 1000;
  const FLOW_TYPING_TURN = 2;
  const FLOW_TYPING_GAP_MS = 4;
  const FLOW_PAUSE = 4 * 1024 * 1024;
  const FLOW_RESUME = 512 * 1024;

  const clock = () => (root.performance && typeof root.performance.now === 'function' ? root.performance.now() : Date.now());
  let lastInput = -Infinity;
  // Input into a terminal: the views favour short turns for a while.
  const noteInput = () => { lastInput = clock(); };
  const typing = () => clock() - lastInput < FLOW_TYPING_MS;

  const flows = new WeakMap();
  const refills = new Set();
  let refillTimer = null;

  const flowOf = (term) => {
    let flow = flows.get(term);
    if (!flow) {
      flow = { term, queue: [], queued: 0, inFlight: 0, paused: false, dead: false, onPause: null };
      flows.set(term, flow);
    }
    return flow;
  };

  const flowSignal = (flow) => {
    const backlog = flow.queued + flow.inFlight;
    let change = null;
    if (!flow.paused && backlog > FLOW_PAUSE) change = true;
    else if (flow.paused && backlog <= FLOW_RESUME) change = false;
    if (change === null) return;
    flow.paused = change;
    if (typeof flow.onPause !== 'function') return;
    try {
      flow.onPause(change);
    } catch (error) {
      debug('the pause hook threw', error);
    }
  };

  const runCallbacks = (callbacks) => {
    for (const callback of callbacks) {
      try {
        callback();
      } catch (error) {
        debug('a write callback threw', error);
      }
    }
  };

  const flowKill = (flow) => {
    flow.dead = true;
    flow.queue = [];
    flow.queued = 0;
    flow.inFlight = 0;
    refills.delete(flow);
  };

  // The next piece of at most `size` characters, and the callbacks of the writes it ends.
  const takePiece = (flow, size) => {
    let text = '';
    const done = [];
    while (flow.queue.length > 0 && text.length < size) {
      const item = flow.queue[0];
      const room = size - text.length;
      if (item.data.length <= room) {
        text += item.data;
        if (item.done) done.push(item.done);
        flow.queue.shift();
        continue;
      }
      // Never between the two halves of a surrogate pair.
      let cut = room;
      const unit = item.data.charCodeAt(cut - 1);
      if (unit >= 0xd800 && unit <= 0xdbff) cut--;
      if (cut <= 0) {
        if (text !== '') break;
        cut = Math.min(2, item.data.length);
      }
      text += item.data.slice(0, cut);
      item.data = item.data.slice(cut);
      break;
    }
    flow.queued -= text.length;
    return { text, done };
  };

  const flowPump = (flow) => {
    const short = typing();
    const high = short ? FLOW_TYPING_HIGH : FLOW_HIGH;
    const size = short ? FLOW_TYPING_CHUNK : FLOW_CHUNK;
    while (!flow.dead && flow.inFlight < high && flow.queue.length > 0) {
      const { text, done } = takePiece(flow, size);
      flow.inFlight += text.length;
      try {
        flow.term.write(text, () => {
          if (flow.dead) return;
          flow.inFlight -= text.length;
          runCallbacks(done);
          if (flow.queue.length > 0) {
            if (typing()) scheduleRefill(flow);
            else if (!refills.has(flow)) flowPump(flow);
          }
          flowSignal(flow);
        });
      } catch (error) {
        // A disposed terminal: nothing more is drawn into it.
        flowKill(flow);
        debug('a terminal refused output', error);
        return;
      }
    }
    flowSignal(flow);
  };

  // While someone types, a refill task serves only FLOW_TYPING_TURN busy views, in turn, so that a
  // frame redraws few of them and the echo is not kept behind all.
  const runRefills = () => {
    refillTimer = null;
    const due = Array.from(refills);
    const turn = typing() ? due.slice(0, FLOW_TYPING_TURN) : due;
    for (const flow of turn) {
      refills.delete(flow);
      flowPump(flow);
    }
    if (refills.size > 0) scheduleRefills();
  };

  const scheduleRefills = () => {
    if (refillTimer === null) refillTimer = root.setTimeout(runRefills, typing() ? FLOW_TYPING_GAP_MS : 0);
  };

  const scheduleRefill = (flow) => {
    refills.add(flow);
    scheduleRefills();
  };

  // Output for a terminal, drawn in order; `done` runs once this piece has been parsed.
  const termWrite = (term, data, done) => {
    if (!term) return;
    const text = typeof data === 'string' ? data : data === undefined || data === null ? '' : String(data);
    const flow = flowOf(term);
    if (flow.dead) return;
    if (text === '' && typeof done !== 'function') return;
    flow.queue.push({ data: text, done: typeof done === 'function' ? done : null });
    flow.queued += text.length;
    // Behind output already waiting for its turn, this write waits too, in order.
    if (!refills.has(flow)) flowPump(flow);
    else flowSignal(flow);
  };

  // Characters given to a view and not drawn yet.
  const termBacklog = (term) => {
    const flow = term && flows.get(term);
    return flow ? flow.queued + flow.inFlight : 0;
  };

  // Drops output not yet handed to the terminal (a reset or a replayed history replaces it); the
  // callbacks of what was dropped still run, so nobody waits for them forever.
  const termDiscard = (term) => {
    const flow = term && flows.get(term);
    if (!flow) return;
    const callbacks = flow.queue.map((item) => item.done).filter(Boolean);
    flow.queued = 0;
    flow.queue = [];
    refills.delete(flow);
    runCallbacks(callbacks);
    flowSignal(flow);
  };

  const termOnPause = (term, hook) => {
    if (!term) return;
    flowOf(term).onPause = typeof hook === 'function' ? hook : null;
  };

  // ---- terminal views

  const monoFamily = () => {
    if (!doc || typeof root.getComputedStyle !== 'function') return 'monospace';
    const value = root.getComputedStyle(doc.documentElement).getPropertyValue('--mono').replace(/\s+/g, ' ').trim();
    return value || 'monospace';
  };

  const createTermView = (host, fontSize) => {
    const size = isNumber(fontSize) && fontSize > 0 ? fontSize : FONT_DEFAULT;
    const term = new root.Terminal({
      fontFamily: monoFamily(),
      fontSize: size,
      theme: { ...XTERM_THEME },
      cursorBlink: true,
      scrollback: 5000,
      allowProposedApi: true,
    });
    const fit = new root.FitAddon.FitAddon();
    term.loadAddon(fit);
    term.loadAddon(new root.WebLinksAddon.WebLinksAddon((event, uri) => {
      if (event && typeof event.preventDefault === 'function') event.preventDefault();
      if (api) api.openExternal(uri).catch((error) => debug('the link was not opened', error));
    }));
    term.open(host);
    liveTerms.add(term);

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
      liveTerms.delete(term);
      const flow = flows.get(term);
      if (flow) flowKill(flow);
      dispose();
    };

    return {
      term,
      fit,
      write: (data, done) => termWrite(term, data, done),
      backlog: () => termBacklog(term),
    };
  };

  // ---- tile status

  const IDLE_DEFAULT_MS = 20000;
  const CLAUDE_STALE_MS = IDLE_DEFAULT_MS * 3;
  const CLAUDE_RESUME_MS = 2000;
  const DECK_LOOKBACK = 12;
  const DECK_EVIDENCE_MAX = 14;

  const REPORTED_STATES = new Set(['working', 'awaiting', 'done', 'idle']);

  // The agent's own report, as far as it can still be believed.
  const claudeState = (session, quietMs, lastData) => {
    const report = isObject(session) && isObject(session.claude) ? session.claude : null;
    if (!report || !REPORTED_STATES.has(report.state)) return null;
    if (report.state === 'working' && quietMs !== null && quietMs >= CLAUDE_STALE_MS) return null;
    if (report.state === 'awaiting' && isNumber(report.at) && lastData > report.at + CLAUDE_RESUME_MS) {
      return { state: 'working', detail: null, note: null, since: lastData, at: report.at };
    }
    return report;
  };

  const tileStatus = (tile, session, now, options = {}) => {
    const t = isObject(tile) ? tile : {};
    const opts = isObject(options) ? options : {};
    const clock = isNumber(now) ? now : Date.now();
    const idleLimit = Math.max(1, isNumber(opts.idleMs) && opts.idleMs > 0 ? opts.idleMs : IDLE_DEFAULT_MS);
    const lastData = isObject(session) && isNumber(session.lastData) ? session.lastData : 0;
    const quietMs = lastData !== 0 ? Math.max(0, clock - lastData) : null;
    const report = claudeState(session, quietMs, lastData);

    let state;
    let basis;
    let detail = null;
    let note = null;
    let used = false;
    if (t.exited) {
      state = 'exited';
      basis = 'observed';
    } else if (t.armed) {
      state = 'needs-you';
      basis = 'observed';
      detail = 'armed';
    } else if (report) {
      used = true;
      basis = 'reported';
      note = typeof report.note === 'string' && report.note !== '' ? report.note : null;
      const reported = typeof report.detail === 'string' && report.detail !== '' ? report.detail : null;
      if (report.state === 'awaiting') {
        state = 'needs-you';
        detail = reported || 'permission';
      } else if (report.state === 'done') {
        state = 'done';
        detail = reported;
      } else if (report.state === 'idle') {
        state = 'working';
        detail = 'idle';
      } else {
        state = 'working';
        detail = reported;
      }
    } else if (t.attention) {
      state = 'needs-you';
      basis = 'observed';
      detail = 'bell';
    } else if (quietMs !== null && quietMs >= idleLimit) {
      state = 'done';
      basis = 'inferred';
    } else {
      state = 'working';
      basis = 'inferred';
    }

    const sinceMs = used && isNumber(report.since) ? Math.max(0, clock - report.since) : quietMs;
    const lastSeen = isNumber(t.lastSeen) ? t.lastSeen : 0;
    const news = !opts.watched && (lastData > lastSeen
      || (isNumber(t.exitedAt) && t.exitedAt > lastSeen)
      || (used && isNumber(report.at) && report.at > lastSeen));
    return {
      state,
      basis,
      detail,
      note,
      quietMs,
      sinceMs,
      claude: used,
      news,
      listed: news && state !== 'working' && used,
    };
  };

  const formatQuiet = (ms) => {
    if (!isNumber(ms)) return '';
    const s = Math.max(0, Math.round(ms / 1000));
    if (s < 60) return `${s}s`;
    const m = Math.round(s / 60);
    if (m < 60) return `${m}m`;
    const h = Math.floor(m / 60);
    return m % 60 === 0 ? `${h}h` : `${h}h ${m % 60}m`;
  };

  const statusNote = (status) => {
    if (!isObject(status)) return '';
    switch (status.state) {
      case 'exited':
        return 'finished — the shell has exited';
      case 'needs-you':
        if (status.detail === 'armed') return 'armed — waiting for you to press Enter';
        if (status.detail === 'permission') return 'waiting on you — Claude is asking permission';
        if (status.detail === 'idle') return 'waiting on you — Claude has been idle';
        if (typeof status.detail === 'string' && status.detail !== '' && status.detail !== 'bell') {
          return `stopped — ${status.detail.replace(/_/g, ' ')}`;
        }
        return 'waiting on you';
      case 'done':
        return status.claude
          ? `done — finished ${formatQuiet(status.sinceMs)} ago`
          : `done — quiet for ${formatQuiet(status.quietMs)}`;
      case 'working':
        return status.detail === 'idle' ? 'ready — nothing asked yet' : 'still running';
      default:
        return '';
    }
  };

  // ---- numbered choices read off a terminal's text

  const DECK_RULE = /^[\s│┃|]*[─━═-]{8,}[\s│┃|]*$/;
  const DECK_WELDED = /^[\s│┃|]*[─━═]{8,}\s*/;
  const DECK_OPTION = /^[\s│┃|]*(❯|➤|>|\*)?\s*(\d{1,2})[.)]\s+(\S.*?)[\s│┃|]*$/;
  const DECK_EMPTY_INPUT = /^[\s│┃|]*[❯➤>]\s*$/;

  const deckStrip = (row) => row.replace(DECK_WELDED, '').replace(/^[\s│┃|]+/, '').replace(/[\s│┃|]+$/, '');
  const isPureRule = (row) => DECK_RULE.test(row);
  const isWeldedRule = (row) => !isPureRule(row) && DECK_WELDED.test(row);

  // The lowest run of options numbered 1, 2, … with a caret on one of them: [first, last] or null.
  const optionRun = (rows) => {
    let below = rows.length - 1;
    while (below >= 0) {
      const match = DECK_OPTION.exec(rows[below]);
      if (!match) {
        below--;
        continue;
      }
      const last = below;
      let first = below;
      let number = Number(match[2]);
      let caret = match[1] !== undefined && match[1] !== '*';
      while (first > 0) {
        const above = DECK_OPTION.exec(rows[first - 1]);
        if (!above || Number(above[2]) !== number - 1) break;
        first--;
        number--;
        if (above[1] !== undefined && above[1] !== '*') caret = true;
      }
      if (number === 1 && last > first && caret) return [first, last];
      below = first - 1;
    }
    return null;
  };

  const deckDigest = (text, options = {}) => {
    const rows = typeof text === 'string' && text !== '' ? text.split('\n') : [];
    const run = optionRun(rows);
    if (run) {
      const [first, last] = run;
      const candidates = [];
      for (let at = first - 1; at >= 0 && candidates.length < DECK_LOOKBACK; at--) {
        const stripped = deckStrip(rows[at]);
        if (stripped === '' || isPureRule(rows[at])) continue;
        candidates.push(stripped);
      }
      const headline = candidates.find((row) => row.includes('?')) || candidates[0] || null;
      let start = first;
      for (let at = first - 1; at >= 0; at--) {
        if (isPureRule(rows[at])) {
          start = at + 1;
          break;
        }
        if (isWeldedRule(rows[at])) {
          start = at;
          break;
        }
        if (headline !== null && deckStrip(rows[at]) === headline) start = at;
      }
      const evidence = rows.slice(start, last + 1).map(deckStrip);
      while (evidence.length > 0 && evidence[0] === '') evidence.shift();
      const optionRows = rows.slice(first, last + 1).map((row) => {
        const match = DECK_OPTION.exec(row);
        return { key: match[2], label: match[3] };
      });
      return {
        kind: 'choice',
        headline,
        rows: evidence.slice(Math.max(0, evidence.length - DECK_EVIDENCE_MAX)),
        options: optionRows,
      };
    }
    const none = { kind: 'none', headline: null, rows: [], options: [] };
    if (!isObject(options) || !options.evidence) return none;
    let cut = rows.length;
    for (let at = rows.length - 1; at >= 0; at--) {
      if (isPureRule(rows[at]) || isWeldedRule(rows[at])) {
        cut = at;
        break;
      }
    }
    const kept = [];
    for (let at = cut - 1; at >= 0 && kept.length < DECK_EVIDENCE_MAX; at--) {
      const row = rows[at];
      if (isPureRule(row) || DECK_EMPTY_INPUT.test(row)) continue;
      const stripped = deckStrip(row);
      if (stripped === '') continue;
      kept.unshift(stripped);
    }
    none.rows = kept;
    return none;
  };

  root.CorvantaShared = Object.freeze({
    XTERM_THEME, XTERM_DEFAULTS, paletteOf, applyTheme, themeReady,
    accelKey, accelMods, chordOf, RECORD_KEYS, KEYS, FONT_MIN, FONT_MAX, FONT_DEFAULT, clampFontSize, termKeyHandler,
    ICONS, TYPE_META, typeChip, el, basename, svgIcon, setIcon, setBtnIcon,
    copySelection, pasteInto, base64OfBytes, quoteForShell, setPathQuoter, dragHasFiles, fileUrlToPath, droppedPaths,
    READ_LINES_DEFAULT, READ_LINES_MAX, READ_CHARS_MAX, readTermText,
    menuPlace, flyoutPlace, hideCtxMenu, openCtxMenu, openCtxSub, closeCtxSubs, showTermMenu, inlineRename,
    FLOW_HIGH, FLOW_CHUNK, FLOW_TYPING_HIGH, FLOW_TYPING_CHUNK, FLOW_TYPING_MS, FLOW_TYPING_TURN,
    FLOW_TYPING_GAP_MS, FLOW_PAUSE, FLOW_RESUME,
    noteInput, termWrite, termBacklog, termDiscard, termOnPause, createTermView,
    IDLE_DEFAULT_MS, CLAUDE_STALE_MS, CLAUDE_RESUME_MS, DECK_LOOKBACK, DECK_EVIDENCE_MAX,
    tileStatus, statusNote, formatQuiet, deckDigest,
  });
})();
