// The command line a seeded terminal types: the agent command and the prompt as its one argument,
// quoted for the shell the terminal runs.
import { textOf } from '../shared/helpers.js';

export const SEED_COMMAND = 'claude';

const LINE_BREAK = /\r\n|\r|\n/g;
// Control characters are keys to a line editor: a Ctrl-C cancels the line typed so far and the
// rest of the prompt would then run as a command of its own; ESC starts editing sequences. The
// line breaks are left to the quoting; a tab reads as a space so words stay apart.
const KEY_CONTROLS = /[\x00-\x08\x0b\x0c\x0e-\x1f\x7f\x80-\x9f]/g;
const ANY_CONTROL = /[\x00-\x1f\x7f\x80-\x9f]/;

export const promptClean = (text) => textOf(text).replace(/\t/g, ' ').replace(KEY_CONTROLS, '');

// Whether a command holds anything a line editor would take as a key rather than as text.
export const hasControl = (text) => ANY_CONTROL.test(textOf(text));

// One argument for PowerShell: first for the program's own argument parser (backslashes before a
// quote doubled and the quote escaped), then for PowerShell's double-quoted string.
export const psQuote = (value) => {
  const text = textOf(value);
  let out = '';
  let slashes = 0;
  for (const ch of text) {
    if (ch === '\\') {
      out += ch;
      slashes += 1;
      continue;
    }
    if (ch === '"') out += `${'\\'.repeat(slashes)}\\"`;
    else out += ch;
    slashes = 0;
  }
  // The shell wraps such an argument in quotes, behind which a trailing backslash would escape.
  if (text === '' || /\s/u.test(text)) out += '\\'.repeat(slashes);
  const escaped = out
    .replace(/`/g, '``')
    .replace(/\$/g, '`$')
    .replace(/"/g, '`"')
    .replace(LINE_BREAK, '`n');
  return `"${escaped}"`;
};

// One argument for a POSIX shell. A line break would make the line editor submit part of the
// prompt, so it becomes a space.
export const shQuote = (value) => `'${textOf(value).replace(LINE_BREAK, ' ').replace(/'/g, "'\\''")}'`;

export const isPowerShell = (shell) => /powershell|pwsh/i.test(textOf(shell));

// The prompt as one argument for the terminal's shell. With no shell name known, a Linux
// dashboard runs a POSIX shell, any other one PowerShell.
export const quoteArg = (text, { shell, platform } = {}) => {
  const clean = promptClean(text);
  const name = textOf(shell);
  const powershell = name ? isPowerShell(name) : platform !== 'linux';
  return powershell ? psQuote(clean) : shQuote(clean);
};

// The seed's command: the base command, and the quoted prompt when there is one.
export const seedCommand = (base, prompt, shellInfo) =>
  (textOf(prompt) === '' ? textOf(base) : `${textOf(base)} ${quoteArg(prompt, shellInfo)}`);
