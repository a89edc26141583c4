// Renaming in place: a label gives way to a text field until Enter, Escape or a click elsewhere.
import { el } from './elements.js';
import { textOf } from './helpers.js';

export const inlineRename = (label, value, commit, options = {}) => {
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
