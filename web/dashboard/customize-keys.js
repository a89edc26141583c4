// The Keys tab: every command with its chord, a recorder to change it, and the chords that two
// commands share.
import { el } from '../shared/elements.js';
import { isObject, textOf } from '../shared/helpers.js';
import { button, warningBox } from './customize-parts.js';
import { keyRecorder } from './customize-recorder.js';

const PLACES = ['sidebar', 'tile', 'palette'];

// The table's commands in their order, then every action offered somewhere, each once.
export const keyRows = (state, actionsAt) => {
  const rows = [];
  const seen = new Set();
  const commands = isObject(state) && Array.isArray(state.commands) ? state.commands : [];
  for (const entry of commands) {
    if (!isObject(entry) || typeof entry.id !== 'string' || seen.has(entry.id)) continue;
    seen.add(entry.id);
    rows.push({ command: entry.id, fallback: textOf(entry.default) });
  }
  for (const place of PLACES) {
    for (const action of actionsAt(place)) {
      const command = `action:${action.id}`;
      if (seen.has(command)) continue;
      seen.add(command);
      rows.push({ command, fallback: '' });
    }
  }
  return rows;
};

// The user's layer with one binding changed: the default itself is no binding of the user's.
export const keysWith = (state, command, chord, fallback) => {
  const keys = isObject(state) && isObject(state.userKeys) ? { ...state.userKeys } : {};
  if (chord === fallback) delete keys[command];
  else keys[command] = chord;
  return keys;
};

export const conflictLine = (conflict, label) => {
  const commands = Array.isArray(conflict.commands) ? conflict.commands : [];
  const labels = commands.map(label);
  return `${textOf(conflict.accel)} — ${labels.join(', ')}. ${labels[0]} is what happens.`;
};

export const drawKeys = (ctx) => {
  const { state, save, label, accelFor } = ctx;
  const nodes = [];
  const conflicts = isObject(state) && Array.isArray(state.conflicts) ? state.conflicts.filter(isObject) : [];
  if (conflicts.length) {
    nodes.push(warningBox('Two things want the same key', conflicts.map((conflict) => conflictLine(conflict, label))));
  }
  const list = el('div', 'cz-keys');
  for (const { command, fallback } of keyRows(state, ctx.actions)) {
    const chord = accelFor(command);
    const row = el('div', 'cz-row');
    row.dataset.command = command;
    row.append(el('div', 'cz-row-label cz-grow', label(command)));
    row.append(keyRecorder(chord, (recorded) => save({ keys: keysWith(state, command, recorded, fallback) })));
    if (chord !== fallback) {
      const reset = button('Reset', () => save({ keys: keysWith(state, command, fallback, fallback) }));
      reset.title = fallback ? `Back to ${fallback}` : 'Back to no shortcut';
      row.append(reset);
    } else if (fallback) {
      row.append(el('span', 'cz-default', 'default'));
    } else {
      row.append(el('span', 'cz-default'));
    }
    list.append(row);
  }
  nodes.push(list);
  nodes.push(button('Reset every key', () => save({ keys: {} })));
  return nodes;
};
