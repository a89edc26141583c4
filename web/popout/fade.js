// This window's own see-through level: the wheel's steps over the fade button and the words on
// the pin and fade buttons.
import { clamp } from '../shared/helpers.js';

export const OPACITY_MIN = 0.2;
export const OPACITY_STEP = 0.05;

// The level one wheel notch leads to: up (a negative delta) is more solid.
export const wheelLevel = (level, deltaY) => {
  const next = clamp(level + (deltaY < 0 ? OPACITY_STEP : -OPACITY_STEP), OPACITY_MIN, 1);
  // Whole steps, without the binary fraction's tail (0.7000000000000001).
  return Number((Math.round(next / OPACITY_STEP) * OPACITY_STEP).toFixed(2));
};

const percent = (level) => `${Math.round(level * 100)}%`;

export const fadeButton = (opacity, fadeLevel) => {
  const faded = opacity < 1;
  const lead = faded
    ? `Faded to ${percent(opacity)} — click to make it solid again`
    : `See through this window — click to fade it to ${percent(fadeLevel)}`;
  return { icon: faded ? 'fade' : 'fadeOff', title: `${lead}\nScroll here to adjust this window only`, active: faded };
};

export const pinButton = (pinned) => ({
  icon: pinned ? 'pin' : 'pinOff',
  title: pinned
    ? 'Staying on top of other windows — click to let it fall behind'
    : 'Keep this terminal on top of other windows',
  active: pinned,
});
