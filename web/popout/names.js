// What a popped-out terminal calls itself: the tile's automatic label, a name the user gave it,
// and the lines and tooltips the header and the window title show.
import { isNumber, isObject, textOf } from '../shared/helpers.js';

export const autoLabelOf = (info) => {
  if (!isObject(info)) return 'Corvanta';
  const name = textOf(info.name);
  return isNumber(info.index) && info.index > 1 ? `${name}  #${info.index}` : name;
};

export const labelOf = (info) => (isObject(info) && textOf(info.customTitle)) || autoLabelOf(info);

// {name, nameTitle, sub, subTitle, windowTitle} for the header and the document.
export const namesOf = (info) => {
  const auto = autoLabelOf(info);
  const custom = isObject(info) ? textOf(info.customTitle) : '';
  const path = isObject(info) ? textOf(info.projectPath) : '';
  const group = isObject(info) ? textOf(info.group) : '';
  const label = custom || auto;
  return {
    name: label,
    nameTitle: `${custom ? `${auto}  ·  ` : ''}${path}\n\nDouble-click to rename`,
    sub: custom ? auto : group || path,
    subTitle: path,
    windowTitle: `${label} — Corvanta`,
  };
};
