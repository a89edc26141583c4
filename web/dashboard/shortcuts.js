// The shortcuts sheet: every command by group with its chord, the custom actions that have one,
// and the native menu bar's own keys.
import { el } from '../shared/elements.js';
import { failureText, textOf } from '../shared/helpers.js';
import { COMMAND_GROUPS, COMMAND_LIST } from './commands.js';
import { CorvantaCustomize } from './customize.js';
import { closeOverlay } from './overlays.js';
import { notAvailable } from './projects.js';

// The window's menu bar answers these itself; the page never sees them.
export const MENU_BAR_KEYS = [
  ['Settings', 'Ctrl+,'],
  ['Reload the window', 'F5'],
  ['Toggle developer tools', 'F12'],
  ['Actual size', 'Ctrl+0'],
  ['Zoom in', 'Ctrl+Plus'],
  ['Zoom out', 'Ctrl+-'],
  ['Toggle full screen', 'F11'],
];

// [{title, rows: [{label, chord, note}]}] from the command list and the held customization.
export const shortcutGroups = (custom = CorvantaCustomize) => {
  const groups = COMMAND_GROUPS.map((title) => ({
    title,
    rows: COMMAND_LIST.filter((entry) => entry.group === title)
      .map((entry) => ({ label: entry.label, chord: custom.accelFor(entry.id), note: '' })),
  }));
  const seen = new Set();
  const yours = [];
  for (const place of ['sidebar', 'tile', 'palette']) {
    for (const action of custom.actions(place)) {
      if (seen.has(action.id)) continue;
      seen.add(action.id);
      const chord = custom.accelFor(`action:${action.id}`);
      if (chord) yours.push({ label: textOf(action.label), chord, note: textOf(action.packName) });
    }
  }
  if (yours.length) groups.push({ title: 'Yours', rows: yours });
  groups.push({ title: 'From the menu bar', rows: MENU_BAR_KEYS.map(([label, chord]) => ({ label, chord, note: '' })) });
  return groups;
};

const node = (id) => globalThis.document.getElementById(id);
let wired = false;

const paint = () => {
  const list = node('shortcutsList');
  const groups = shortcutGroups();
  let bound = 0;
  if (list) list.replaceChildren();
  for (const group of groups) {
    const box = el('div', 'shortcuts-group');
    box.append(el('div', 'shortcuts-title', group.title));
    for (const row of group.rows) {
      if (row.chord) bound++;
      const line = el('div', row.chord ? 'shortcuts-row' : 'shortcuts-row unbound');
      line.append(el('span', 'shortcuts-label', row.label));
      if (row.note) line.append(el('span', 'shortcuts-note', row.note));
      line.append(el('span', 'shortcuts-key', row.chord || 'no key'));
      box.append(line);
    }
    if (list) list.append(box);
  }
  const note = node('shortcutsNote');
  if (note) note.textContent = `${bound} bound`;
};

const wire = () => {
  if (wired) return;
  wired = true;
  const button = node('shortcutsKeysBtn');
  if (!button) return;
  button.addEventListener('click', () => {
    closeShortcuts();
    try {
      CorvantaCustomize.open('keys');
    } catch (error) {
      notAvailable(failureText(error));
    }
  });
};

export const isShortcutsOpen = () => Boolean(node('shortcuts')) && !node('shortcuts').hidden;

export const openShortcuts = () => {
  const overlay = node('shortcuts');
  if (!overlay) return;
  wire();
  closeOverlay(node('palette'));
  paint();
  overlay.hidden = false;
};

export const closeShortcuts = () => closeOverlay(node('shortcuts'));
export const toggleShortcuts = () => (isShortcutsOpen() ? closeShortcuts() : openShortcuts());
