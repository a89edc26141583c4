// The page's one-line text prompt, shared by the screens that ask for a name or a command.
import { closeOverlay } from './overlays.js';

let open = null;

// options: {value, placeholder, hint, note, onSave(text)}. Enter hands the trimmed text over;
// Escape or a press outside closes without it. One prompt at a time.
export const askText = (options = {}) => {
  const overlay = document.getElementById('prompt');
  const input = document.getElementById('promptInput');
  if (!overlay || !input) return;
  if (open) open.finish(false);
  const hint = document.getElementById('promptHint');
  const note = document.getElementById('promptNote');
  input.value = typeof options.value === 'string' ? options.value : '';
  input.placeholder = typeof options.placeholder === 'string' ? options.placeholder : '';
  if (hint) hint.textContent = typeof options.hint === 'string' ? options.hint : '';
  if (note) note.textContent = typeof options.note === 'string' ? options.note : '';
  const onKey = (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      event.stopPropagation();
      state.finish(true);
    }
  };
  const onClosed = () => state.finish(false);
  const state = {
    finish(save) {
      if (open !== state) return;
      open = null;
      input.removeEventListener('keydown', onKey);
      overlay.removeEventListener('overlay-closed', onClosed);
      const text = input.value.trim();
      closeOverlay(overlay);
      if (save && typeof options.onSave === 'function') options.onSave(text);
    },
  };
  open = state;
  input.addEventListener('keydown', onKey);
  overlay.addEventListener('overlay-closed', onClosed);
  overlay.hidden = false;
  input.focus();
  input.select();
};

export const promptOpen = () => open !== null;
