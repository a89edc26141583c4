// The font-size stepper: minus, a number field and plus. A held button steps again after a pause
// and then quickly; a field left empty or unreadable shows the size in use again.
import { el, setBtnIcon } from '../shared/elements.js';
import { clamp, doc } from '../shared/helpers.js';

export const HOLD_DELAY_MS = 380;
export const HOLD_REPEAT_MS = 55;

// The size a typed text asks for, or null while it is not a number in range.
export const typedSize = (text, min, max) => {
  const trimmed = String(text).trim();
  if (!trimmed) return null;
  const n = Number(trimmed);
  if (!Number.isFinite(n)) return null;
  const size = Math.round(n);
  return size >= min && size <= max ? size : null;
};

// options: {min, max, current() → the size in use, apply(size)}; `timers` has setTimeout and
// clearTimeout. Answers {node, stop}: stop ends a repeat, for when the screen is redrawn.
export const fontStepper = ({ min, max, current, apply, timers = globalThis }) => {
  const node = el('div', 'settings-stepper');
  const minus = el('button', 'icon-btn stepper-btn stepper-minus');
  minus.type = 'button';
  setBtnIcon(minus, 'minus', 'Smaller');
  const field = el('input', 'settings-number');
  field.type = 'text';
  field.inputMode = 'numeric';
  field.spellcheck = false;
  const plus = el('button', 'icon-btn stepper-btn stepper-plus');
  plus.type = 'button';
  setBtnIcon(plus, 'plus', 'Larger');
  node.append(minus, field, plus);

  const paint = () => {
    const size = current();
    field.value = String(size);
    minus.disabled = size <= min;
    plus.disabled = size >= max;
  };

  let timer = null;
  // Letting go anywhere ends the repeat, also outside the button.
  const stop = () => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
    const document = doc();
    if (document) document.removeEventListener('pointerup', stop, true);
  };

  const step = (delta) => {
    const next = clamp(current() + delta, min, max);
    if (next !== current()) apply(next);
    paint();
    return delta > 0 ? next < max : next > min;
  };

  const repeat = (delta) => {
    timer = timers.setTimeout(() => {
      timer = null;
      if (step(delta)) repeat(delta);
    }, HOLD_REPEAT_MS);
  };

  const hold = (button, delta) => {
    button.addEventListener('pointerdown', (event) => {
      if (event.button !== undefined && event.button !== 0) return;
      stop();
      if (!step(delta)) return;
      const document = doc();
      if (document) document.addEventListener('pointerup', stop, true);
      timer = timers.setTimeout(() => {
        timer = null;
        if (step(delta)) repeat(delta);
      }, HOLD_DELAY_MS);
    });
    button.addEventListener('pointerleave', stop);
    button.addEventListener('pointercancel', stop);
    // A click from the keyboard comes with no press before it.
    button.addEventListener('click', (event) => {
      if (event.detail === 0) step(delta);
    });
  };
  hold(minus, -1);
  hold(plus, 1);

  field.addEventListener('input', () => {
    const size = typedSize(field.value, min, max);
    if (size === null || size === current()) return;
    apply(size);
    minus.disabled = size <= min;
    plus.disabled = size >= max;
  });
  const commit = () => {
    const trimmed = field.value.trim();
    const n = Number(trimmed);
    if (trimmed && Number.isFinite(n)) {
      const size = clamp(Math.round(n), min, max);
      if (size !== current()) apply(size);
    }
    paint();
  };
  field.addEventListener('change', commit);
  field.addEventListener('blur', commit);
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') commit();
  });

  paint();
  return { node, stop };
};
