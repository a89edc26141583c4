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

// Inside single quotes PowerShell reads only a quote as special, and takes the typographic single
// quotes for quotes too; each is doubled. The text reaches the program as it is: no backslash
// escaping for a Windows argument parser, which a native program on Linux does not have.
export const psQuote = (value) =>
  `'${textOf(value).replace(LINE_BREAK, ' ').replace(/['\u2018\u2019\u201a\u201b]/g, (quote) => quote + quote)}'`;

// One argument for a POSIX shell.
export const shQuote = (value) => `'${textOf(value).replace(LINE_BREAK, ' ').replace(/'/g, "'\\''")}'`;

// Inside fish's single quotes a backslash escapes a quote or another backslash.
export const fishQuote = (value) =>
  `'${textOf(value).replace(LINE_BREAK, ' ').replace(/[\\']/g, (ch) => `\\${ch}`)}'`;

const POSIX_SHELLS = Object.freeze(['sh', 'bash', 'dash', 'zsh', 'ksh', 'mksh', 'ash']);

// The file name of the terminal's shell, as the quoting looks at it: "/usr/bin/fish" is fish.
const shellName = (shell) => textOf(shell).trim().split(/[\\/]/).pop().toLowerCase().replace(/\.exe$/, '');

// The quoting for the shell, or null for a shell whose rules the dashboard does not know.
// A line break would make the line editor submit part of the prompt, so each form turns it
// into a space.
export const quoterFor = (shell) => {
  const name = shellName(shell);
  if (/powershell|pwsh/.test(name)) return psQuote;
  if (name === 'fish') return fishQuote;
  if (POSIX_SHELLS.includes(name)) return shQuote;
  return null;
};

// Why a prompt cannot be seeded into this shell, or '' when it can. A prompt quoted by the
// wrong rules runs as commands, so an unknown shell gets none.
export const seedRefusal = (shell) => {
  if (quoterFor(shell)) return '';
  const name = textOf(shell).trim();
  if (!name) return 'the terminal\'s shell is not known, so a prompt cannot be quoted for it; leave the prompt out, or set the terminal shell in Settings';
  return `${name} is not a shell the dashboard can quote a prompt for; leave the prompt out, or set the terminal shell to bash, zsh, sh, fish or PowerShell`;
};

// The prompt as one argument for the terminal's shell; throws for a shell with no known quoting.
export const quoteArg = (text, { shell } = {}) => {
  const quote = quoterFor(shell);
  if (!quote) throw new Error(seedRefusal(shell));
  return quote(promptClean(text));
};

// The seed's command: the base command, and the quoted prompt when there is one.
export const seedCommand = (base, prompt, shellInfo) =>
  (textOf(prompt) === '' ? textOf(base) : `${textOf(base)} ${quoteArg(prompt, shellInfo)}`);
