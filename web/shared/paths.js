// Project path rules of the page: the same answers as the host's, so that a path the page compares
// names the same project the host means. Text only; nothing here touches the disk.
//
// Windows-form texts (a drive letter and a colon, or two leading backslashes) follow the Windows
// rules: "/" reads as "\", trailing separators do not count, equality ignores letter case. Every
// other text is a Linux path: only "/" separates, and letter case and "\" count.

export const isWindowsForm = (text) => /^[A-Za-z]:/.test(text) || text.startsWith('\\\\');

const separatorTest = (windows) => (windows ? (ch) => ch === '\\' || ch === '/' : (ch) => ch === '/');

const text = (value) => (typeof value === 'string' ? value : '');

export const pathNorm = (value) => {
  const t = text(value);
  return isWindowsForm(t) ? t.replace(/\//g, '\\') : t;
};

// Trailing separators dropped; a text of separators only stays whole.
const trimTrailing = (t, windows) => {
  const isSep = separatorTest(windows);
  let end = t.length;
  while (end > 0 && isSep(t[end - 1])) end--;
  return end === 0 ? t : t.slice(0, end);
};

// The parent side of a prefix test. The Linux root "/" trims to nothing, so that "/home" lies in it.
const prefixTrim = (t, windows) => (windows ? trimTrailing(t, true) : t.replace(/\/+$/, ''));

const comparisonKey = (t) => {
  const windows = isWindowsForm(t);
  const trimmed = trimTrailing(windows ? pathNorm(t) : t, windows);
  return windows ? trimmed.toLowerCase() : trimmed;
};

export const pathEq = (a, b) => {
  const first = text(a);
  if (first === '') return false;
  return comparisonKey(first) === comparisonKey(text(b));
};

const foldAscii = (ch) => (ch >= 'A' && ch <= 'Z' ? ch.toLowerCase() : ch);

// The rest of `value` after `prefix`, or null. Windows-form prefixes match with A–Z folded only.
export const pathStripPrefix = (value, prefix) => {
  const t = text(value);
  const p = text(prefix);
  const fold = isWindowsForm(p) ? foldAscii : (ch) => ch;
  const textChars = Array.from(t);
  const prefixChars = Array.from(p);
  if (prefixChars.length > textChars.length) return null;
  for (let i = 0; i < prefixChars.length; i++) {
    if (fold(prefixChars[i]) !== fold(textChars[i])) return null;
  }
  return textChars.slice(prefixChars.length).join('');
};

// A rest that starts a deeper component: a separator followed by at least one more character.
const restGoesDeeper = (rest, windows) => {
  if (rest === null) return false;
  const chars = Array.from(rest);
  return chars.length > 1 && separatorTest(windows)(chars[0]);
};

export const pathInside = (parent, child) => {
  const p = text(parent);
  const c = text(child);
  if (p === '' || c === '') return false;
  const windows = isWindowsForm(p);
  // A Windows path never lies inside a Linux one, nor the other way round.
  if (windows !== isWindowsForm(c)) return false;
  const rest = pathStripPrefix(pathNorm(c), prefixTrim(pathNorm(p), windows));
  return restGoesDeeper(rest, windows);
};

export const pathEqOrInside = (parent, child) => pathEq(child, parent) || pathInside(parent, child);

// Where `path` ends up when the folder `oldRoot` becomes `newRoot`; null when it is not under it.
export const pathRebase = (path, oldRoot, newRoot) => {
  const t = text(path);
  const old = text(oldRoot);
  // Without an old root every rooted path would look like it lay under it.
  if (t === '' || old === '') return null;
  const target = text(newRoot);
  const windows = isWindowsForm(t);
  const normalised = pathNorm(t);
  const oldWindows = isWindowsForm(old);
  if (pathEq(normalised, trimTrailing(pathNorm(old), oldWindows))) return target;
  if (windows !== oldWindows) return null;
  const rest = pathStripPrefix(normalised, prefixTrim(pathNorm(old), windows));
  if (!restGoesDeeper(rest, windows)) return null;
  return prefixTrim(target, isWindowsForm(target)) + rest;
};

// The length of a Windows path's prefix: a drive, a share, or a verbatim or device prefix.
const windowsPrefixLength = (t) => {
  if (/^[A-Za-z]:/.test(t)) return 2;
  const parts = (from, count) => {
    let at = from;
    for (let n = 0; n < count; n++) {
      const next = t.indexOf('\\', at);
      if (next < 0) return t.length;
      at = next + (n + 1 < count ? 1 : 0);
    }
    return at;
  };
  if (t.startsWith('\\\\?\\UNC\\')) return parts(8, 2);
  if (/^\\\\\?\\[A-Za-z]:/.test(t)) return 6;
  if (t.startsWith('\\\\?\\') || t.startsWith('\\\\.\\')) return parts(4, 1);
  return parts(2, 2);
};

// The last normal component; empty text when the path ends in a root, a prefix or "..".
export const pathNameText = (value) => {
  let t = text(value);
  const windows = isWindowsForm(t);
  if (windows) {
    t = pathNorm(t);
    t = t.slice(windowsPrefixLength(t));
  }
  const parts = t.split(windows ? /[\\/]/ : '/').filter((part) => part !== '' && part !== '.');
  const last = parts.length ? parts[parts.length - 1] : '';
  return last === '..' ? '' : last;
};

// The folder a path sits in, as text: "/" for a folder at the top, "" when there is none.
export const pathParent = (value) => {
  const t = text(value);
  const windows = isWindowsForm(t);
  const trimmed = trimTrailing(windows ? pathNorm(t) : t, windows);
  const at = trimmed.lastIndexOf(windows ? '\\' : '/');
  if (at < 0) return '';
  if (at === 0) return windows ? '' : (trimmed.length > 1 ? '/' : '');
  if (windows && at < windowsPrefixLength(trimmed)) return '';
  return trimmed.slice(0, at);
};

// ---- document paths

// The key two document tiles are compared by. Windows-form paths come back in whatever case and
// with whichever separator they were typed, so they fold; a Linux path is its own key, since two
// names that differ in case are two files there.
export const docKey = (value) => {
  const t = text(value);
  return isWindowsForm(t) ? pathNorm(t).toLowerCase() : t;
};

// "." steps dropped and ".." steps taken back, never above the root; a path that does not start
// at the root keeps the ".." steps it cannot take back.
const resolveSteps = (t) => {
  const rooted = t.startsWith('/');
  const kept = [];
  for (const part of t.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') {
      if (kept.length && kept[kept.length - 1] !== '..') kept.pop();
      else if (!rooted) kept.push('..');
      continue;
    }
    kept.push(part);
  }
  const joined = kept.join('/');
  return rooted ? `/${joined}` : joined;
};

// A folder written the Windows way; a Linux path always starts at "/".
const windowsFolder = (t) => isWindowsForm(t) || (!t.startsWith('/') && t.includes('\\'));

// Windows forms take one left-to-right pass each for "\.\" and "\name\..\", as they always have.
const windowsSteps = (t) => t.replace(/\\\.(?=\\)/g, '').replace(/\\(?!\.\.\\)[^\\]+\\\.\.(?=\\)/g, '');

export const joinPath = (folder, name) => {
  const base = text(folder);
  const rest = text(name);
  if (windowsFolder(base)) return `${base.replace(/[\\/]+$/, '')}\\${rest}`;
  return resolveSteps(`${base.replace(/\/+$/, '')}/${rest}`);
};

// A link target of a document made into a full path against the document's folder.
export const docAbsolute = (folder, target) => {
  const t = text(target);
  if (/^[A-Za-z]:[\\/]/.test(t) || t.startsWith('\\\\')) return t;
  const base = text(folder);
  if (windowsFolder(base)) return windowsSteps(`${base.replace(/[\\/]+$/, '')}\\${t.replace(/\//g, '\\')}`);
  if (t.startsWith('/')) return resolveSteps(t);
  return joinPath(base, t);
};
