// Files dropped on a popped-out terminal: over the tile they are typed into the session as quoted
// paths; anywhere else in the window the drop is refused.
import { dragHasFiles, droppedPaths, quoteForShell } from '../shared/clipboard.js';

// `live()`: a session is attached and running; `type(text)` writes to it.
export const wireDrops = (box, { live, type }) => {
  const over = (event) => box.contains(event.target) && live();
  document.addEventListener('dragover', (event) => {
    if (!dragHasFiles(event)) return;
    // Refused or not, the drop is the page's: the webview must never navigate to the file.
    event.preventDefault();
    const here = over(event);
    event.dataTransfer.dropEffect = here ? 'copy' : 'none';
    box.classList.toggle('file-over', here);
  });
  box.addEventListener('dragleave', (event) => {
    if (!event.relatedTarget || !box.contains(event.relatedTarget)) box.classList.remove('file-over');
  });
  document.addEventListener('drop', (event) => {
    if (!dragHasFiles(event)) return;
    event.preventDefault();
    box.classList.remove('file-over');
    if (!over(event)) return;
    const paths = droppedPaths(event);
    // Typed at the prompt with a space after, never run: the user decides what the paths are for.
    if (paths.length) type(`${paths.map(quoteForShell).join(' ')} `);
  });
};
