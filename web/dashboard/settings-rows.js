// What the Settings screen is drawn from: a group, a row with its help line, and the small
// controls, each handing its new value to a callback.
import { el } from '../shared/elements.js';

export const group = (title) => {
  const node = el('section', 'settings-group');
  node.append(el('div', 'settings-group-title', title));
  return node;
};

export const row = (label, control, help) => {
  const node = el('div', 'settings-row');
  const head = el('div', 'settings-row-head');
  head.append(el('div', 'settings-label', label), control);
  node.append(head);
  if (help) node.append(el('div', 'settings-help', help));
  return node;
};

export const help = (text) => el('div', 'settings-help', text);

// options: [{value, label}]. The shown value must be one of them.
export const choice = (options, value, onChange) => {
  const select = el('select', 'settings-choice');
  for (const option of options) {
    const node = el('option', '', option.label);
    node.value = option.value;
    select.append(node);
  }
  select.value = value;
  select.addEventListener('change', () => onChange(select.value, select));
  return select;
};

export const check = (checked, onChange) => {
  const box = el('input', 'settings-check');
  box.type = 'checkbox';
  box.checked = checked;
  box.addEventListener('change', () => onChange(box.checked));
  return box;
};

// Saved when the field is left or Enter is pressed, and only when the trimmed text changed.
export const textField = (value, placeholder, onChange) => {
  const input = el('input', 'settings-text');
  input.type = 'text';
  input.spellcheck = false;
  input.placeholder = placeholder;
  input.value = value;
  let last = value;
  const commit = () => {
    const text = input.value.trim();
    if (text === last) return;
    last = text;
    onChange(text);
  };
  input.addEventListener('change', commit);
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') commit();
  });
  return input;
};

export const button = (label, onClick, className = 'chip') => {
  const node = el('button', className, label);
  node.type = 'button';
  node.addEventListener('click', () => onClick(node));
  return node;
};
