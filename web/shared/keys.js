// Chords and the terminal's own key bindings: a chord read by the keys' positions, and the keys a
// terminal tile answers itself (word moves, scrolling, copy and paste) before the shell sees them.
import { copySelection, pasteInto } from './clipboard.js';
import { has, textOf } from './helpers.js';
import { pageApi } from './page-api.js';

export const KEYS = Object.freeze({
  shiftEnter: '\x1b\r',
  ctrlEnter: '\n',
  wordLeft: '\x1bb',
  wordRight: '\x1bf',
  deleteWordBack: '\x17',
  deleteWordForward: '\x1bd',
});

export const RECORD_KEYS = Object.freeze({
  ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right', ' ': 'Space', Enter: 'Return',
  Tab: 'Tab', Home: 'Home', End: 'End', PageUp: 'PageUp', PageDown: 'PageDown', Insert: 'Insert',
  Delete: 'Delete', Backspace: 'Backspace', Escape: 'Escape',
});

const LETTER_OR_DIGIT = /^[\p{L}\p{N}]$/u;

// Letters and digits by their physical position, so a chord reads the same on every layout.
export const accelKey = (event) => {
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

export const accelMods = (event) => {
  const mods = [];
  if (!event) return mods;
  if (event.ctrlKey) mods.push('Ctrl');
  if (event.altKey) mods.push('Alt');
  if (event.shiftKey) mods.push('Shift');
  if (event.metaKey) mods.push('Super');
  return mods;
};

// Shift alone makes a capital letter, not a chord.
export const chordOf = (event) => {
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
  const api = pageApi();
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
export const termKeyHandler = (event, tile) => {
  if (!event || event.type !== 'keydown') return true;
  // A chord the page took (its key handler runs first, in the capture phase) is not the shell's.
  if (event.defaultPrevented) return false;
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
