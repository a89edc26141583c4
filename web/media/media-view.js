// The views of a media tile: a picture that zooms and pans, the webview's own player for video and
// sound, and its own reader for PDF. A view is handed an address and draws it; it knows nothing of
// tiles, files or the asset protocol.
import { el } from '../shared/elements.js';
import { clamp, doc, textOf } from '../shared/helpers.js';

// Which files a tile offers to show; the host decides whether one opens.
export const EXT = Object.freeze({
  image: Object.freeze(['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'avif']),
  video: Object.freeze(['mp4', 'webm']),
  audio: Object.freeze(['mp3', 'wav', 'ogg', 'flac']),
  pdf: Object.freeze(['pdf']),
});

export const ZOOM_MIN = 0.05;
export const ZOOM_MAX = 32;
export const ZOOM_STEP = 1.25;
// Above this the pixels are drawn as squares; below it, smoothed.
const PIXELATED_ABOVE = 1.001;
export const IMAGE_HINT = 'Scroll to zoom · drag to pan · double-click to switch between fit and 1:1';

export const extensionOf = (path) => {
  const found = /\.([A-Za-z0-9]+)$/.exec(textOf(path).trim());
  return found ? found[1].toLowerCase() : '';
};

export const kindForPath = (path) => {
  const extension = extensionOf(path);
  if (!extension) return null;
  for (const [kind, list] of Object.entries(EXT)) if (list.includes(extension)) return kind;
  return null;
};

export const isMediaPath = (path) => kindForPath(path) !== null;

export const clock = (seconds) => {
  const total = Math.max(0, Math.round(Number(seconds) || 0));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const secs = String(total % 60).padStart(2, '0');
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, '0')}:${secs}` : `${minutes}:${secs}`;
};

export const pixelsText = (width, height) => `${width} × ${height} pixels`;

// ---- the picture's geometry, on plain numbers

const sized = (size) => Boolean(size) && size.width > 0 && size.height > 0;

// Never above 1:1; 1 while either the box or the picture has no size yet.
export const fitScale = (box, natural) => (sized(box) && sized(natural)
  ? Math.min(box.width / natural.width, box.height / natural.height, 1) : 1);

// An axis the picture fits in is centred; in one it overflows, no edge comes inside the box.
const clampAxis = (box, length, offset) => (length <= box ? (box - length) / 2 : Math.min(0, Math.max(box - length, offset)));

export const clampPlace = (box, natural, place) => ({
  scale: place.scale,
  x: clampAxis(box.width, natural.width * place.scale, place.x),
  y: clampAxis(box.height, natural.height * place.scale, place.y),
});

// The point of the picture under `point` stays there. Null when the scale would not change.
export const zoomAround = (place, wanted, point) => {
  const scale = clamp(wanted, ZOOM_MIN, ZOOM_MAX);
  if (scale === place.scale) return null;
  const ratio = scale / place.scale;
  return { scale, x: point.x - (point.x - place.x) * ratio, y: point.y - (point.y - place.y) * ratio };
};

export const percentText = (scale) => `${Math.round(scale * 100)}%`;

// ---- views

const call = (fn, ...args) => { if (typeof fn === 'function') fn(...args); };

const createImageView = (host, options) => {
  const root = el('div', 'media-view media-image');
  root.tabIndex = 0;
  const img = el('img', 'media-picture');
  img.alt = textOf(options.name);
  img.decoding = 'async';
  img.draggable = false;
  root.append(img);
  host.append(root);

  let dead = false;
  let current = '';
  let failed = false;
  let loaded = false;
  let ownSize = true;
  let natural = { width: 0, height: 0 };
  let place = { scale: 1, x: 0, y: 0 };
  let fitted = true;
  let drag = null;
  let reported = null;

  const box = () => ({ width: root.clientWidth, height: root.clientHeight });
  const canPan = () => {
    const { width, height } = box();
    return loaded && (natural.width * place.scale > width + 1 || natural.height * place.scale > height + 1);
  };
  const status = () => (loaded ? percentText(place.scale) : '');
  const report = () => {
    const text = status();
    if (text === reported) return;
    reported = text;
    call(options.onChange);
  };
  const render = () => {
    if (!loaded) return;
    place = clampPlace(box(), natural, place);
    img.style.transform = `translate(${Math.round(place.x)}px, ${Math.round(place.y)}px) scale(${place.scale})`;
    img.classList.toggle('pixelated', place.scale > PIXELATED_ABOVE);
    root.classList.toggle('pannable', canPan());
    report();
  };
  const fit = () => {
    place = { scale: fitScale(box(), natural), x: 0, y: 0 };
    fitted = true;
    // The clamp centres an image that fits.
    render();
  };
  const zoomTo = (wanted, point) => {
    if (!loaded) return;
    const next = zoomAround(place, wanted, point || { x: root.clientWidth / 2, y: root.clientHeight / 2 });
    if (!next) return;
    place = next;
    fitted = false;
    render();
  };
  const pointerIn = (event) => {
    const rect = root.getBoundingClientRect();
    return { x: event.clientX - rect.left, y: event.clientY - rect.top };
  };
  const sizeFromBox = () => {
    natural = box();
    img.style.width = `${natural.width}px`;
    img.style.height = `${natural.height}px`;
  };

  const onMove = (event) => {
    if (!drag) return;
    place = { scale: place.scale, x: drag.x + event.clientX - drag.fromX, y: drag.y + event.clientY - drag.fromY };
    render();
  };
  const endDrag = () => {
    if (!drag) return;
    drag = null;
    root.classList.remove('grabbing');
    const view = globalThis.window || globalThis;
    view.removeEventListener('mousemove', onMove);
    view.removeEventListener('mouseup', endDrag);
  };

  root.addEventListener('wheel', (event) => {
    event.preventDefault();
    if (!loaded || !event.deltaY) return;
    zoomTo(event.deltaY < 0 ? place.scale * ZOOM_STEP : place.scale / ZOOM_STEP, pointerIn(event));
  }, { passive: false });
  root.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !canPan()) return;
    event.preventDefault();
    drag = { fromX: event.clientX, fromY: event.clientY, x: place.x, y: place.y };
    root.classList.add('grabbing');
    const view = globalThis.window || globalThis;
    view.addEventListener('mousemove', onMove);
    view.addEventListener('mouseup', endDrag);
  });
  root.addEventListener('dblclick', (event) => {
    if (!loaded) return;
    event.preventDefault();
    if (fitted) zoomTo(1, pointerIn(event));
    else fit();
  });

  img.addEventListener('load', () => {
    if (dead) return;
    ownSize = img.naturalWidth > 0 && img.naturalHeight > 0;
    if (ownSize) {
      natural = { width: img.naturalWidth, height: img.naturalHeight };
      img.style.width = `${natural.width}px`;
      img.style.height = `${natural.height}px`;
    } else {
      // An SVG without a size of its own takes the box's.
      sizeFromBox();
    }
    loaded = true;
    failed = false;
    fit();
    call(options.onReady, { width: natural.width, height: natural.height });
  });
  img.addEventListener('error', () => {
    if (dead) return;
    failed = true;
    loaded = false;
    root.classList.remove('pannable');
    report();
    call(options.onError);
  });

  const observer = typeof globalThis.ResizeObserver === 'function'
    ? new globalThis.ResizeObserver(() => {
      if (dead || !loaded) return;
      if (!ownSize) sizeFromBox();
      if (fitted) fit();
      else render();
    })
    : null;
  if (observer) observer.observe(root);

  return {
    kind: 'image',
    el: root,
    setSource: (address) => {
      const next = textOf(address);
      if (dead || (next === current && !failed)) return;
      current = next;
      failed = false;
      img.src = next;
    },
    status,
    statusTitle: () => (loaded ? `${pixelsText(natural.width, natural.height)}\n${IMAGE_HINT}` : ''),
    actions: [
      { icon: 'minus', title: 'Zoom out', run: () => zoomTo(place.scale / ZOOM_STEP) },
      { icon: 'plus', title: 'Zoom in', run: () => zoomTo(place.scale * ZOOM_STEP) },
      { icon: 'expand', title: 'Fit to the tile', run: () => { if (loaded) fit(); } },
    ],
    focus: () => root.focus(),
    destroy: () => {
      dead = true;
      if (observer) observer.disconnect();
      endDrag();
      img.removeAttribute('src');
      root.remove();
    },
    // What a test or the console may ask of the picture's placement.
    get place() { return { ...place }; },
    get fitted() { return fitted; },
  };
};

const createPlayerView = (host, options) => {
  const kind = options.kind === 'audio' ? 'audio' : 'video';
  const root = el('div', `media-view media-player media-${kind}`);
  const player = el(kind, 'media-element');
  player.controls = true;
  player.preload = 'metadata';
  if (kind === 'audio') root.append(el('div', 'media-audio-name', textOf(options.name)));
  root.append(player);
  host.append(root);

  let dead = false;
  let current = '';
  let failed = false;
  let about = null;

  player.addEventListener('loadedmetadata', () => {
    if (dead) return;
    failed = false;
    about = {
      duration: player.duration,
      width: kind === 'video' ? Number(player.videoWidth) || 0 : 0,
      height: kind === 'video' ? Number(player.videoHeight) || 0 : 0,
    };
    call(options.onReady, { ...about });
    call(options.onChange);
  });
  player.addEventListener('error', () => {
    if (dead) return;
    failed = true;
    call(options.onError);
  });

  return {
    kind,
    el: root,
    player,
    setSource: (address) => {
      const next = textOf(address);
      // The same address again would start the player over for nothing.
      if (dead || (next === current && !failed)) return;
      current = next;
      failed = false;
      player.src = next;
    },
    status: () => (about && Number.isFinite(about.duration) ? clock(about.duration) : ''),
    statusTitle: () => (kind === 'video' && about && about.width > 0 && about.height > 0 ? pixelsText(about.width, about.height) : ''),
    actions: [],
    focus: () => player.focus(),
    destroy: () => {
      dead = true;
      if (typeof player.pause === 'function') player.pause();
      player.removeAttribute('src');
      // Without a load the webview keeps the file open.
      if (typeof player.load === 'function') player.load();
      root.remove();
    },
  };
};

const createPdfView = (host, options) => {
  const root = el('div', 'media-view media-pdf');
  const frame = el('iframe', 'media-frame');
  frame.title = textOf(options.name) || 'PDF';
  // Not sandboxed: a sandbox without scripts stops the reader from drawing. The file comes from
  // another origin than the application's pages, which is the boundary.
  frame.referrerPolicy = 'no-referrer';
  frame.setAttribute('referrerpolicy', 'no-referrer');
  root.append(frame);
  host.append(root);
  let dead = false;
  let current = '';
  return {
    kind: 'pdf',
    el: root,
    setSource: (address) => {
      const next = textOf(address);
      if (dead || next === current) return;
      current = next;
      frame.src = next;
    },
    status: () => '',
    statusTitle: () => '',
    actions: [],
    focus: () => frame.focus(),
    destroy: () => {
      dead = true;
      frame.removeAttribute('src');
      root.remove();
    },
  };
};

export const createMediaView = (host, options = {}) => {
  switch (options.kind) {
    case 'image': return createImageView(host, options);
    case 'video':
    case 'audio': return createPlayerView(host, options);
    case 'pdf': return createPdfView(host, options);
    default: throw new TypeError(`no view shows ${textOf(options.kind) || 'that kind'}`);
  }
};

export const CorvantaMedia = Object.freeze({ EXT, kindForPath, isMediaPath, extensionOf, createMediaView, clock });
if (doc()) globalThis.CorvantaMedia = CorvantaMedia;
