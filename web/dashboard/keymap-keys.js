// The page's one key handler for commands: a chord the composed keymap binds runs its command
// and reaches nothing else, a focused terminal included.
import { chordOf } from '../shared/keys.js';
import { runCommand } from './commands.js';
import { CorvantaCustomize } from './customize.js';

// While the user types a name or a command into one of these, chords are theirs.
const TYPING_OVERLAYS = ['prompt', 'newProject'];

const typingInOverlay = (document) => TYPING_OVERLAYS.some((id) => {
  const node = document.getElementById(id);
  return Boolean(node) && !node.hidden;
});

export const keymapCommand = (event, document) => {
  if (!event || (!event.ctrlKey && !event.altKey && !event.metaKey)) return null;
  if (typingInOverlay(document)) return null;
  return CorvantaCustomize.commandFor(chordOf(event));
};

export const wireKeymapKeys = (document = globalThis.document) => {
  // The capture phase on the document runs before the terminal's own handlers on its textarea.
  document.addEventListener('keydown', (event) => {
    const command = keymapCommand(event, document);
    if (!command) return;
    event.preventDefault();
    if (typeof event.stopImmediatePropagation === 'function') event.stopImmediatePropagation();
    event.stopPropagation();
    runCommand(command);
  }, true);
};
