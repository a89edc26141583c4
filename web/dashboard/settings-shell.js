// The shell row's choices: the default, every shell found on the machine, a hand-set path the
// list does not hold (so it is never lost), and a way to type one.
import { isObject, isText, textOf } from '../shared/helpers.js';
import { shellFileName } from './readings.js';

export const CUSTOM = '\u0000custom';

export const SHELL_HELP = 'What every new terminal is spawned with. Terminals already open keep the shell they started in.';
export const CUSTOM_HINT = 'An executable name on PATH, or the full path to one. Empty means the default.';

export const storedShell = (settings) => (isObject(settings) && isText(settings.shell) ? settings.shell.trim() : '');

// candidates: the shell_candidates answer {candidates: [{value, path}], fallback}, or null before it.
export const shellOptions = (answer, stored) => {
  const found = isObject(answer) && Array.isArray(answer.candidates) ? answer.candidates : [];
  const fallback = isObject(answer) ? shellFileName(answer.fallback) : '';
  const options = [{ value: '', label: fallback ? `Default  (${fallback})` : 'Default' }];
  for (const candidate of found) {
    const value = isObject(candidate) ? textOf(candidate.value) : '';
    if (value && !options.some((option) => option.value === value)) {
      options.push({ value, label: value, title: textOf(candidate.path) });
    }
  }
  if (stored && !options.some((option) => option.value === stored)) options.push({ value: stored, label: stored });
  options.push({ value: CUSTOM, label: 'Custom…' });
  return options;
};
