// Building blocks the Customize screen's tabs share: buttons, chips, the warning box, and the count of
// packs that did not load, which every tab shows first.
import { el } from '../shared/elements.js';
import { isObject, textOf } from '../shared/helpers.js';

export const packsOf = (state) => (isObject(state) && Array.isArray(state.packs) ? state.packs.filter(isObject) : []);
export const healthyPacks = (state) => packsOf(state).filter((pack) => pack.error === null || pack.error === undefined);
export const brokenPacks = (state) => packsOf(state).filter((pack) => pack.error !== null && pack.error !== undefined);

export const button = (text, onClick, className = 'chip') => {
  const node = el('button', className, text);
  node.type = 'button';
  node.addEventListener('click', (event) => onClick(event));
  return node;
};

export const chip = (text, className = '') => el('span', `cz-chip${className ? ` ${className}` : ''}`, text);

export const section = (title) => el('div', 'cz-section', title);

export const warningBox = (title, lines) => {
  const box = el('div', 'cz-warning');
  box.append(el('div', 'cz-warning-title', title));
  for (const line of lines) box.append(el('div', 'cz-warning-line', line));
  return box;
};

export const brokenTitle = (count) => (count === 1 ? 'One customization did not load' : `${count} customizations did not load`);

export const brokenBox = (state) => {
  const broken = brokenPacks(state);
  if (!broken.length) return null;
  return warningBox(brokenTitle(broken.length), broken.map((pack) => `${textOf(pack.id)} — ${String(pack.error)}`));
};

export const emptyNote = (text, help) => {
  const box = el('div', 'cz-empty');
  box.append(el('div', 'cz-empty-title', text));
  if (help) box.append(el('div', 'cz-empty-help', help));
  return box;
};
