// Small rules on values that every page module reads its inputs with: one copy each, so that the
// same input is judged the same way everywhere.

export const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
export const has = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
export const isText = (value) => typeof value === 'string';
export const textOf = (value) => (typeof value === 'string' ? value : '');
export const isNumber = (value) => typeof value === 'number' && Number.isFinite(value);
// "a terminal" → "terminals".
export const nounPlural = (noun) => `${textOf(noun).replace(/^an? /, '')}s`;
export const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

// A rejected call's text, whatever shape the rejection took.
export const failureText = (error) => {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
};

// The same, with an object that carries no message spelled out rather than "[object Object]".
export const failureDetail = (error) => {
  if (typeof error === 'string' || (error && typeof error.message === 'string')) return failureText(error);
  try { return JSON.stringify(error); } catch { return String(error); }
};

export const debug = (what, error) => { if (globalThis.console) globalThis.console.debug(`corvanta: ${what}`, error); };

// The page's document, read when it is needed so that the modules load without one.
export const doc = () => globalThis.document || null;
