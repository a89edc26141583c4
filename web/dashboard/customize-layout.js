// The Layout tab: the grid's defaults, which panels show, the saved workspace presets and the
// layouts that packs carry. Everything here goes through the dashboard's layout host.
import { el } from '../shared/elements.js';
import { clamp, failureText, isObject, textOf } from '../shared/helpers.js';
import { COLUMNS_DEFAULT, COLUMNS_MAX, COLUMNS_MIN, TILE_HEIGHT_DEFAULT, TILE_HEIGHT_MAX, TILE_HEIGHT_MIN } from './limits.js';
import { button, healthyPacks, section } from './customize-parts.js';

export const PANELS = [['sidebar', 'Sidebar'], ['topbar', 'Top bar'], ['pluginBar', 'Plugins bar'], ['activityChip', 'Activity chip']];
const HEIGHT_STEP = 10;
export const LAUNCH_NOTHING = 'Nothing — start where you left off';

// An entry is rounded and held to the range; one that is no number keeps the last value.
export const stepperValue = (text, last, low, high) => {
  const trimmed = textOf(text).trim();
  const number = trimmed === '' ? NaN : Number(trimmed);
  if (!Number.isFinite(number)) return last;
  return clamp(Math.round(number), low, high);
};

const plural = (count, word) => `${count} ${word}${count === 1 ? '' : 's'}`;

export const presetSummary = (preset) => {
  const columns = Number.isFinite(preset.columns) ? preset.columns : COLUMNS_DEFAULT;
  const projects = Array.isArray(preset.projects) ? preset.projects.length : Number(preset.projects) || 0;
  return `${columns} col${columns === 1 ? '' : 's'} · ${plural(projects, 'project')}`;
};

const stepper = (title, value, low, high, step, store) => {
  const row = el('div', 'cz-row');
  row.append(el('div', 'cz-row-label cz-grow', title));
  const minus = button('−', () => store(value - step), 'chip cz-step');
  const field = el('input', 'cz-number');
  field.type = 'text';
  field.inputMode = 'numeric';
  field.value = String(value);
  const plus = button('+', () => store(value + step), 'chip cz-step');
  minus.disabled = value <= low;
  plus.disabled = value >= high;
  field.addEventListener('change', () => {
    const next = stepperValue(field.value, value, low, high);
    field.value = String(next);
    if (next !== value) store(next);
  });
  row.append(minus, field, plus);
  return row;
};

const numberOr = (value, fallback) => (Number.isFinite(value) ? value : fallback);

const readLayout = (layout) => {
  const read = layout.read();
  return isObject(read) ? read : {};
};

const presetsOf = (layout) => {
  const presets = layout.presets();
  return Array.isArray(presets) ? presets.filter(isObject) : [];
};

export const drawLayout = (ctx) => {
  const { host, note, close, redraw, state } = ctx;
  const layout = host.layout;
  // Each change is the host's, not the customization's: the tab is drawn again to show it.
  const then = (result) => Promise.resolve(result).then(() => redraw(), (error) => note(failureText(error), true));
  const now = readLayout(layout);
  const columns = clamp(numberOr(now.columns, COLUMNS_DEFAULT), COLUMNS_MIN, COLUMNS_MAX);
  const height = clamp(numberOr(now.tileHeight, TILE_HEIGHT_DEFAULT), TILE_HEIGHT_MIN, TILE_HEIGHT_MAX);
  const panels = isObject(now.panels) ? now.panels : {};

  const nodes = [section('Grid')];
  nodes.push(stepper('Columns', columns, COLUMNS_MIN, COLUMNS_MAX, 1,
    (n) => then(layout.setColumns(clamp(n, COLUMNS_MIN, COLUMNS_MAX)))));
  nodes.push(stepper('Tile height', height, TILE_HEIGHT_MIN, TILE_HEIGHT_MAX, HEIGHT_STEP,
    (n) => then(layout.setTileHeight(clamp(n, TILE_HEIGHT_MIN, TILE_HEIGHT_MAX)))));

  nodes.push(section('Panels'));
  for (const [name, title] of PANELS) {
    const row = el('label', 'cz-row cz-check');
    const box = el('input');
    box.type = 'checkbox';
    box.checked = panels[name] !== false;
    box.dataset.panel = name;
    box.addEventListener('change', () => then(layout.setPanel(name, box.checked)));
    row.append(box, el('span', '', title));
    nodes.push(row);
  }

  nodes.push(section('Workspace presets'));
  const presets = presetsOf(layout);
  if (!presets.length) nodes.push(el('div', 'cz-empty-help', 'Nothing saved yet.'));
  for (const preset of presets) {
    const row = el('div', 'cz-row');
    const main = el('div', 'cz-row-main');
    main.append(el('div', 'cz-row-label', textOf(preset.name)), el('div', 'cz-row-command', presetSummary(preset)));
    row.append(main,
      button('Apply', () => {
        const applied = layout.applyPreset(preset.id);
        close();
        Promise.resolve(applied).catch((error) => console.error('[customize] the preset did not apply:', error));
      }),
      button('Delete', () => then(layout.deletePreset(preset.id))));
    nodes.push(row);
  }
  nodes.push(button('Save this workspace', () => Promise.resolve(layout.savePreset()).then((saved) => {
    redraw();
    if (isObject(saved)) note(`Saved “${textOf(saved.name)}”`);
    else note('There is nothing open to save', true);
  }, (error) => note(failureText(error), true))));

  const launchRow = el('label', 'cz-row');
  launchRow.append(el('div', 'cz-row-label cz-grow', 'Open on launch'));
  const choice = el('select', 'cz-select');
  const option = (value, text) => {
    const node = el('option', '', text);
    node.value = value;
    return node;
  };
  choice.append(option('', LAUNCH_NOTHING), ...presets.map((preset) => option(textOf(preset.id), textOf(preset.name))));
  const launch = textOf(layout.launchPreset());
  choice.value = presets.some((preset) => preset.id === launch) ? launch : '';
  choice.addEventListener('change', () => then(layout.setLaunchPreset(choice.value)));
  launchRow.append(choice);
  nodes.push(launchRow);

  const carried = healthyPacks(state).filter((pack) => isObject(pack.layout));
  if (carried.length) {
    nodes.push(section('From a customization'));
    for (const pack of carried) {
      const row = el('div', 'cz-row');
      row.append(el('div', 'cz-row-label cz-grow', textOf(pack.name) || textOf(pack.id)),
        button('Apply layout', () => Promise.resolve(layout.applyPack(pack.layout)).then(() => {
          redraw();
          note('Applied');
        }, (error) => note(failureText(error), true))));
      nodes.push(row);
    }
  }
  return nodes;
};
