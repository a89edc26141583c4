// The key recorder of the Keys tab: a button that, once clicked, takes the next chord pressed
// anywhere in the window, ahead of every other key handler of the page.
import { accelKey, accelMods } from '../shared/keys.js';

export const WAITING = 'Press a shortcut…';

// One key press while recording: {done, chord} where a null chord leaves the binding alone, or
// {done: false, text} while the chord is still being built.
export const readPress = (event) => {
  const mods = accelMods(event);
  if (event.key === 'Escape') return { done: true, chord: null };
  if ((event.key === 'Backspace' || event.key === 'Delete') && !mods.length) return { done: true, chord: '' };
  const key = accelKey(event);
  if (!key || !mods.some((mod) => mod !== 'Shift')) {
    return { done: false, text: mods.length ? `${mods.join('+')}+…` : WAITING };
  }
  return { done: true, chord: [...mods, key].join('+') };
};

let recording = null;

export const stopRecording = () => {
  if (recording) recording.stop(null);
};

export const isRecording = () => recording !== null;

// `shown`: the chord to show while idle ("" for none); `onChord(chord)` gets the recorded chord.
export const keyRecorder = (shown, onChord) => {
  const node = globalThis.document.createElement('button');
  node.type = 'button';
  node.className = 'cz-recorder';
  const idle = () => {
    node.textContent = shown || 'None';
    node.classList.remove('recording');
  };
  idle();

  const start = () => {
    stopRecording();
    const onKey = (event) => {
      event.preventDefault();
      event.stopPropagation();
      if (typeof event.stopImmediatePropagation === 'function') event.stopImmediatePropagation();
      const press = readPress(event);
      if (press.done) session.stop(press.chord);
      else node.textContent = press.text;
    };
    const onBlur = () => session.stop(null);
    const session = {
      node,
      stop(chord) {
        if (recording !== session) return;
        recording = null;
        globalThis.removeEventListener('keydown', onKey, true);
        globalThis.removeEventListener('blur', onBlur);
        node.removeEventListener('blur', onBlur);
        idle();
        if (chord !== null) onChord(chord);
      },
    };
    recording = session;
    // Capture on the window runs before the page's own shortcut and overlay handlers.
    globalThis.addEventListener('keydown', onKey, true);
    globalThis.addEventListener('blur', onBlur);
    node.addEventListener('blur', onBlur);
    node.textContent = WAITING;
    node.classList.add('recording');
    if (typeof node.focus === 'function') node.focus();
  };

  node.addEventListener('click', () => {
    if (recording && recording.node === node) stopRecording();
    else start();
  });
  return node;
};
