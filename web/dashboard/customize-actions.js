// The Actions tab: each pack with actions or keys, its switch, and its actions with a way to run one.
import { basename, el } from '../shared/elements.js';
import { isObject, textOf } from '../shared/helpers.js';
import { button, chip, emptyNote, healthyPacks, packsOf } from './customize-parts.js';

export const actionPacks = (state) => healthyPacks(state)
  .filter((pack) => isObject(pack.has) && (pack.has.actions === true || pack.has.keys === true));

// The host replaces `enabled` whole, so one switch carries every pack's.
export const enabledPatch = (state, id, on) => {
  const enabled = {};
  for (const pack of packsOf(state)) enabled[pack.id] = pack.enabled === true;
  enabled[id] = Boolean(on);
  return { enabled };
};

const projectName = (host, path) => {
  if (host && typeof host.projectName === 'function') {
    try {
      const name = host.projectName(path);
      if (typeof name === 'string' && name !== '') return name;
    } catch (error) {
      console.error('[customize] a project name could not be read:', error);
    }
  }
  return basename(path);
};

const actionLine = (ctx, action, on) => {
  const line = el('div', `cz-row${on ? '' : ' cz-off'}`);
  const text = el('div', 'cz-row-main');
  text.append(el('div', 'cz-row-label', textOf(action.label) || textOf(action.id)));
  text.append(el('div', 'cz-row-command', textOf(action.command)));
  const chips = el('div', 'cz-chips');
  for (const place of Array.isArray(action.where) ? action.where : []) chips.append(chip(String(place)));
  if (typeof action.project === 'string' && action.project !== '') chips.append(chip(projectName(ctx.host, action.project)));
  if (action.submit === false) chips.append(chip('types only'));
  const accel = ctx.accelFor(`action:${action.id}`);
  if (accel) chips.append(chip(accel, 'cz-chord'));
  text.append(chips);
  line.append(text, button('Run', () => {
    ctx.close();
    if (ctx.host && typeof ctx.host.run === 'function') ctx.host.run(action);
  }));
  return line;
};

export const drawActions = (ctx) => {
  const { state, save } = ctx;
  const packs = actionPacks(state);
  if (!packs.length) return [emptyNote('No custom actions yet.')];
  return packs.map((pack) => {
    const on = pack.enabled === true;
    const card = el('div', 'cz-card');
    const head = el('label', 'cz-card-head');
    const box = el('input');
    box.type = 'checkbox';
    box.checked = on;
    box.addEventListener('change', () => save(enabledPatch(state, pack.id, box.checked)));
    head.append(box, el('span', 'cz-card-name', textOf(pack.name) || textOf(pack.id)));
    if (pack.version !== undefined && pack.version !== null) head.append(el('span', 'cz-card-version', `v${pack.version}`));
    card.append(head);
    if (textOf(pack.description)) card.append(el('div', 'cz-card-text', pack.description));
    for (const action of Array.isArray(pack.actions) ? pack.actions : []) {
      if (isObject(action)) card.append(actionLine(ctx, action, on));
    }
    return card;
  });
};
