// Copy and paste for terminals, the quoting of a path typed into a shell, and the paths of
// files dropped on the page.
import { debug, doc, textOf } from './helpers.js';
import { pageApi } from './page-api.js';

export const copySelection = (term) => {
  if (!term || typeof term.hasSelection !== 'function' || !term.hasSelection()) return false;
  const text = term.getSelection();
  if (!text) return false;
  const api = pageApi();
  if (api) api.clipboardWrite(text).catch((error) => debug('the selection was not copied', error));
  return true;
};

export const base64OfBytes = (bytes) => {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes || []);
  let binary = '';
  // fromCharCode takes its arguments on the stack: a whole screenshot at once would overflow it.
  for (let at = 0; at < view.length; at += 0x8000) {
    binary += String.fromCharCode.apply(null, view.subarray(at, at + 0x8000));
  }
  return globalThis.btoa(binary);
};

const pngOfRgba = async ({ rgba, width, height }) => {
  if (!(rgba instanceof Uint8Array) || rgba.length !== width * height * 4) throw new Error('malformed clipboard image');
  const canvas = doc().createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length);
  canvas.getContext('2d').putImageData(new globalThis.ImageData(pixels, width, height), 0, 0);
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('the image could not be encoded');
  return new Uint8Array(await blob.arrayBuffer());
};

// Text wins over an image; a screenshot is stored by the host and its path is pasted.
export const pasteInto = async (term) => {
  const api = pageApi();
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
export const quoteForShell = (path) => pathQuoter(textOf(path));
export const setPathQuoter = (quoter) => { pathQuoter = typeof quoter === 'function' ? quoter : defaultQuoter; };

export const dragHasFiles = (event) => {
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

export const fileUrlToPath = (value) => {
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

export const droppedPaths = (event) => {
  const data = event && event.dataTransfer;
  if (!data || typeof data.getData !== 'function') return [];
  return textOf(data.getData('text/uri-list'))
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '' && !line.startsWith('#'))
    .map(fileUrlToPath)
    .filter((path) => path !== '');
};
