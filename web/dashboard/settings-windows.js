// The Settings screen's Quick open and Transparency groups, and the recorder their two global
// shortcuts are set with. The host owns both shortcuts: every change goes through its commands,
// and its answer is what the groups show next.
import { el } from '../shared/elements.js';
import { failureText, isNumber, isObject, textOf } from '../shared/helpers.js';
import { accelKey, accelMods } from '../shared/keys.js';
import { pageApi } from '../shared/page-api.js';
import { WAITING } from './customize-recorder.js';
import { displayIdentity, displayRef, displaysLeftToRight, refreshDisplays, resolveDisplay } from './displays.js';
import { read } from './readings.js';
import { button, check, choice, group, row } from './settings-rows.js';
import { keepSetting, reading, setReading, settings } from './state.js';

export const OPACITY_MIN = 0.2;
export const OPACITY_TOP = 95;
const OPACITY_STEP = 5;
const OPACITY_AT_REST = Object.freeze({ level: 0.75, faded: false, hotkey: '', registered: false, error: '' });

const QUICK_SHORTCUT_HELP = 'Press it anywhere — in Studio, in a browser, in another terminal — and Corvanta comes forward. Click the field, then press the keys you want. Escape cancels, Backspace clears.';
const PLACE_HELP = 'Corvanta is centred on the monitor you pick each time the shortcut brings it forward. A window that was filling one screen fills the new one.';
const TOGGLE_HELP = 'The shortcut minimises Corvanta when it is already the window you are looking at, so the same key gets you in and back out.';
const FADE_SHORTCUT_HELP = 'Press it anywhere and the window in front of you fades — or, if you are in Studio or a browser rather than in Corvanta, whichever terminals you have pinned on top do. Press it again to make them solid. Click the field, then press the keys you want. Escape cancels, Backspace clears.';
const FADE_SELF_HELP = 'Whether the dashboard itself is faded, which the shortcut flips too. Popped-out terminals each carry their own — use the button beside the pin in their titlebar, or scroll on it to set that one window on its own.';

// ---- the recorder

// One key event while recording: {done, chord} (a null chord saves nothing), or the text to show
// while only modifiers are held. Unlike the Keys tab, a lone Shift counts: Shift+Backspace records.
export const hotkeyPress = (event) => {
  const mods = accelMods(event);
  if (event.type === 'keydown') {
    if (event.key === 'Escape') return { done: true, chord: null };
    if ((event.key === 'Backspace' || event.key === 'Delete') && !mods.length) return { done: true, chord: '' };
    const key = accelKey(event);
    if (key) return { done: true, chord: [...mods, key].join('+') };
  }
  return { done: false, text: mods.length ? `${mods.join('+')}+…` : WAITING };
};

// One recording at a time; it outlives a redraw of the screen, whose new field takes it over.
let recording = null;

export const stopHotkeyRecording = () => {
  if (recording) recording.stop(null);
};

// `id` names the shortcut, `current()` reads it, `save(chord)` stores one ("" for none).
export const hotkeyRecorder = ({ id, current, save }) => {
  const box = el('div', 'set-hotkey');
  const field = el('button', 'set-hotkey-key');
  field.type = 'button';
  const clear = button('Clear', () => save(''));
  box.append(field, clear);

  const idle = () => {
    const text = textOf(current());
    field.textContent = text || 'None';
    field.classList.toggle('unset', !text);
    field.classList.remove('recording');
    clear.disabled = !text;
  };
  const showRecording = (text) => {
    field.textContent = text;
    field.classList.remove('unset');
    field.classList.add('recording');
    clear.disabled = true;
  };

  const start = () => {
    stopHotkeyRecording();
    // Capture on the window runs ahead of every key handler of the page, the palette's included.
    const onKey = (event) => {
      if (recording !== session) return;
      event.preventDefault();
      event.stopPropagation();
      if (typeof event.stopImmediatePropagation === 'function') event.stopImmediatePropagation();
      const press = hotkeyPress(event);
      if (press.done) session.stop(press.chord);
      else session.show(press.text);
    };
    const session = {
      id,
      text: WAITING,
      show: (text) => { session.text = text; session.paint(text); },
      paint: showRecording,
      idle,
      stop(chord) {
        if (recording !== session) return;
        recording = null;
        globalThis.removeEventListener('keydown', onKey, true);
        globalThis.removeEventListener('keyup', onKey, true);
        if (chord !== null) save(chord);
        session.idle();
      },
    };
    recording = session;
    globalThis.addEventListener('keydown', onKey, true);
    globalThis.addEventListener('keyup', onKey, true);
    session.show(WAITING);
    if (typeof field.focus === 'function') field.focus();
  };

  const mine = () => recording !== null && recording.id === id && recording.paint === showRecording;
  field.addEventListener('click', () => (mine() ? stopHotkeyRecording() : start()));
  field.addEventListener('blur', () => { if (mine()) stopHotkeyRecording(); });

  if (recording && recording.id === id) {
    recording.paint = showRecording;
    recording.idle = idle;
    showRecording(recording.text);
  } else {
    idle();
  }
  return box;
};

// ---- the state both groups are drawn from

const quickOpen = () => (isObject(settings().quickOpen) ? settings().quickOpen : {});

export const opacityState = () => ({ ...OPACITY_AT_REST, ...(isObject(reading('opacity')) ? reading('opacity') : {}) });

// When the screen opens: the monitors, then the host's word on both shortcuts. A failed call
// leaves what was there.
export const refreshWindowSettings = async (redraw) => {
  await refreshDisplays();
  const status = await read('quickOpenStatus');
  if (isObject(status)) {
    setReading('quickOpen', status);
    if (isObject(status.quickOpen)) keepSetting({ quickOpen: status.quickOpen });
  }
  const opacity = await read('opacityStatus');
  if (isObject(opacity)) setReading('opacity', opacity);
  redraw();
};

export const watchOpacity = (redraw) => pageApi().onOpacityChanged((status) => {
  if (!isObject(status)) return;
  setReading('opacity', status);
  redraw();
});

const badLine = (status) => (isObject(status) && textOf(status.error) && textOf(status.hotkey)
  ? el('div', 'set-hotkey-bad', status.error) : null);

// ---- Quick open

// ctx: {note(text, bad), redraw()}.
export const saveQuickOpen = async (patch, ctx) => {
  const before = quickOpen();
  keepSetting({ quickOpen: { ...before, ...patch } });
  let status = null;
  try {
    status = await pageApi().quickOpenSet(patch);
  } catch (error) {
    console.debug('corvanta: quickopen_set failed', error);
  }
  if (isObject(status)) {
    setReading('quickOpen', status);
    if (isObject(status.quickOpen)) keepSetting({ quickOpen: status.quickOpen });
  } else {
    // Nothing was saved, so the controls go back to what is.
    keepSetting({ quickOpen: before });
    setReading('quickOpen', { hotkey: '', registered: false, error: 'Could not save that shortcut.' });
  }
  ctx.redraw();
  const error = textOf(reading('quickOpen').error);
  ctx.note(error || 'Saved', Boolean(error));
};

const DISPLAY_VALUE = 'd:';

// The saved monitor's entry while it is attached; an unplugged one shows "stay" and stays saved.
export const placeValue = (saved) => {
  if (saved.place === 'cursor') return 'cursor';
  if (saved.place !== 'display') return 'stay';
  const display = resolveDisplay(saved.display);
  return display ? `${DISPLAY_VALUE}${textOf(display.id)}` : 'stay';
};

const placeRow = (ctx) => {
  const saved = quickOpen();
  const monitors = displaysLeftToRight();
  const options = [
    { value: 'stay', label: 'Leave it where it is' },
    { value: 'cursor', label: 'The monitor the mouse is on' },
    ...monitors.map((display) => ({ value: `${DISPLAY_VALUE}${textOf(display.id)}`, label: displayIdentity(display) })),
  ];
  const control = el('div', 'set-place');
  control.append(choice(options, placeValue(saved), (value) => {
    if (!value.startsWith(DISPLAY_VALUE)) {
      saveQuickOpen({ place: value }, ctx);
      return;
    }
    const display = monitors.find((entry) => `${DISPLAY_VALUE}${textOf(entry.id)}` === value);
    if (display) saveQuickOpen({ place: 'display', display: displayRef(display) }, ctx);
  }));
  if (saved.place !== 'stay') {
    const show = button('Show me', async () => {
      try {
        const answer = await pageApi().quickOpenPreview();
        if (isObject(answer) && textOf(answer.error)) ctx.note(answer.error, true);
      } catch (error) {
        ctx.note(failureText(error), true);
      }
    });
    show.title = 'Move the window there now';
    control.append(show);
  }
  return row('Where it opens', control, PLACE_HELP);
};

export const quickOpenGroup = (ctx) => {
  const box = group('Quick open');
  box.append(row('Shortcut', hotkeyRecorder({
    id: 'quickOpen',
    current: () => quickOpen().hotkey,
    save: (hotkey) => saveQuickOpen({ hotkey }, ctx),
  }), QUICK_SHORTCUT_HELP));
  const bad = badLine(reading('quickOpen'));
  if (bad) box.append(bad);
  box.append(placeRow(ctx));
  box.append(row('Press again to hide', check(quickOpen().toggle !== false, (on) => saveQuickOpen({ toggle: on }, ctx)), TOGGLE_HELP));
  return box;
};

// ---- Transparency

export const saveOpacity = async (patch, ctx) => {
  let next = null;
  try {
    next = await pageApi().opacitySet(patch);
  } catch (error) {
    console.debug('corvanta: opacity_set failed', error);
  }
  const failed = !isObject(next);
  if (failed) next = { ...opacityState(), error: 'Could not save that.' };
  setReading('opacity', next);
  ctx.redraw();
  // A level or the check box cannot fail to register: an error still standing is the shortcut's,
  // unless the call itself failed.
  const error = failed || Object.prototype.hasOwnProperty.call(patch, 'hotkey') ? textOf(next.error) : '';
  ctx.note(error || 'Saved', Boolean(error));
};

// The slider's floor, on its own steps so that every level it writes is a multiple of 0.05.
export const opacityFloor = (state) => {
  const min = Math.round((isNumber(state.min) ? state.min : OPACITY_MIN) * 100);
  return Math.min(OPACITY_TOP, Math.ceil(min / OPACITY_STEP) * OPACITY_STEP);
};

const levelRow = (state, ctx) => {
  const floor = opacityFloor(state);
  const slider = el('input', 'set-opacity');
  slider.type = 'range';
  slider.min = String(floor);
  slider.max = String(OPACITY_TOP);
  slider.step = String(OPACITY_STEP);
  const shown = Math.round((isNumber(state.level) ? state.level : OPACITY_AT_REST.level) * 100);
  slider.value = String(shown);
  const readout = el('span', 'set-opacity-value', `${shown}%`);
  const valueOf = () => {
    const steps = Math.round(Number(slider.value) / OPACITY_STEP) * OPACITY_STEP;
    return Math.min(OPACITY_TOP, Math.max(floor, steps));
  };
  slider.addEventListener('input', () => { readout.textContent = `${valueOf()}%`; });
  slider.addEventListener('change', () => saveOpacity({ level: valueOf() / 100 }, ctx));
  const control = el('div', 'set-opacity-row');
  control.append(slider, readout);
  return row('Faded windows', control, `How solid a faded window is. The floor is ${floor}% on purpose — a window at nothing is one you cannot find to fix, and it still takes every click inside it.`);
};

export const transparencyGroup = (ctx) => {
  const state = opacityState();
  const box = group('Transparency');
  box.append(row('Shortcut', hotkeyRecorder({
    id: 'opacity',
    current: () => opacityState().hotkey,
    save: (hotkey) => saveOpacity({ hotkey }, ctx),
  }), FADE_SHORTCUT_HELP));
  const bad = badLine(state);
  if (bad) box.append(bad);
  box.append(levelRow(state, ctx));
  box.append(row('Fade this window', check(state.faded === true, (on) => saveOpacity({ faded: on }, ctx)), FADE_SELF_HELP));
  return box;
};
