// The readings and texts of the named agent accounts, without the page: which account a tile, a
// project or every new terminal has chosen, what the chip and the account button say, the patches
// that change a choice, and the sentences of adding and removing.
import { has, isObject, isText, textOf } from '../shared/helpers.js';

export const DEFAULT_ID = 'default';
export const MACHINE_LOGIN = 'The login already on this machine';

const SOURCE_WORDS = {
  tile: 'set on this terminal',
  project: 'the project\'s default',
  global: 'the default for every terminal',
};

// The tools of an accounts_list answer, in the host's order (Claude Code's first).
export const accountClis = (list) => (Array.isArray(list) ? list.filter((cli) => isObject(cli) && isText(cli.cli) && cli.cli) : []);

export const cliLabel = (cli) => textOf(cli.label) || cli.cli;

export const isDefaultAccount = (account) => account.isDefault === true || account.id === DEFAULT_ID;

// Every account of a tool, the built-in one first, as the host listed them.
export const accountsOf = (cli) => (Array.isArray(cli.accounts) ? cli.accounts : [])
  .filter((account) => isObject(account) && isText(account.id) && account.id);

export const namedAccounts = (cli) => accountsOf(cli).filter((account) => !isDefaultAccount(account));

export const anyNamed = (clis) => clis.some((cli) => namedAccounts(cli).length > 0);

// An id counts as a tool's choice only when it names an account of that tool.
export const accountOf = (cli, id) => (isText(id) && id ? accountsOf(cli).find((account) => account.id === id) || null : null);

export const accountName = (account) => (isDefaultAccount(account) ? MACHINE_LOGIN : textOf(account.name).trim() || account.id);

// ---- the three layers of choice

// Project paths compare as the host compares them: either separator, no trailing one, ASCII case folded.
export const accountPathKey = (path) => textOf(path).replace(/\//g, '\\').replace(/\\+$/, '')
  .replace(/[A-Z]/g, (letter) => letter.toLowerCase());

const mapOf = (settings, key) => (isObject(settings) && isObject(settings[key]) ? settings[key] : {});

// The first member of projectAccounts that names this project decides, as it does on the host.
const projectKey = (settings, path) => {
  const wanted = accountPathKey(path);
  if (!wanted) return null;
  return Object.keys(mapOf(settings, 'projectAccounts')).find((key) => accountPathKey(key) === wanted) || null;
};

const memberId = (entry, word) => (isObject(entry) && isText(entry[word]) ? entry[word].trim() : '');

export const tileChoice = (tile, cli) => accountOf(cli, tile && tile.account);

export const projectChoice = (settings, path, cli) => {
  const key = projectKey(settings, path);
  return key === null ? null : accountOf(cli, memberId(mapOf(settings, 'projectAccounts')[key], cli.cli));
};

export const globalChoice = (settings, cli) => accountOf(cli, memberId(mapOf(settings, 'accountDefault'), cli.cli));

// projectAccounts with the tool's member of this project set to `id`, or removed for null; a
// project left with no member goes.
export const withProjectChoice = (settings, path, word, id) => {
  const next = { ...mapOf(settings, 'projectAccounts') };
  const key = projectKey(settings, path) || path;
  const entry = isObject(next[key]) ? { ...next[key] } : {};
  if (id) entry[word] = id;
  else delete entry[word];
  if (Object.keys(entry).length) next[key] = entry;
  else delete next[key];
  return next;
};

export const withGlobalChoice = (settings, word, id) => {
  const next = { ...mapOf(settings, 'accountDefault') };
  if (id) next[word] = id;
  else delete next[word];
  return next;
};

// What the host drops from the settings when it removes an account, for the page's copy: without
// it a later choice would write the removed id back, and a re-added account whose folder was
// deleted gets the same id again.
export const withoutAccount = (settings, id) => {
  const patch = {};
  const defaults = mapOf(settings, 'accountDefault');
  const kept = Object.fromEntries(Object.entries(defaults).filter(([, value]) => value !== id));
  if (Object.keys(kept).length !== Object.keys(defaults).length) patch.accountDefault = kept;
  const projects = mapOf(settings, 'projectAccounts');
  let changed = false;
  const next = {};
  for (const [key, entry] of Object.entries(projects)) {
    if (!isObject(entry)) { changed = true; continue; }
    const inner = Object.fromEntries(Object.entries(entry).filter(([, value]) => value !== id));
    if (Object.keys(inner).length !== Object.keys(entry).length) changed = true;
    if (Object.keys(inner).length) next[key] = inner;
    else changed = true;
  }
  if (changed) patch.projectAccounts = next;
  return patch;
};

// ---- the chip of a terminal tile

// The named accounts the tile's terminal runs on, as the host answered when it started.
export const tileAccountChips = (tile) => (tile && Array.isArray(tile.accounts) ? tile.accounts : [])
  .filter((view) => isObject(view) && view.isDefault !== true && view.id !== DEFAULT_ID && isText(view.name) && view.name);

const labelFor = (clis, word) => {
  const cli = clis.find((entry) => entry.cli === word);
  return cli ? cliLabel(cli) : textOf(word);
};

export const chipText = (chips) => chips.map((view) => view.name).join(' · ');

export const chipTitle = (chips, clis) => [
  ...chips.map((view) => `${labelFor(clis, view.cli)}: ${view.name}${has(SOURCE_WORDS, view.source) ? `  (${SOURCE_WORDS[view.source]})` : ''}`),
  'Click to change — the shell restarts on the new account.',
].join('\n');

export const chipSetOnTile = (chips) => chips.some((view) => view.source === 'tile');

// ---- the account button of the top bar

const namedGlobals = (settings, clis) => clis.map((cli) => {
  const account = globalChoice(settings, cli);
  return account && !isDefaultAccount(account) ? account : null;
});

export const buttonText = (settings, clis) => {
  const names = namedGlobals(settings, clis).filter(Boolean).map(accountName);
  return names.length ? names.join(' · ') : 'Default account';
};

export const buttonTitle = (settings, clis) => {
  const globals = namedGlobals(settings, clis);
  return [
    ...clis.map((cli, at) => `${cliLabel(cli)}: ${globals[at] ? accountName(globals[at]) : 'the login already on this machine'}`),
    'What every new terminal runs on — click to change.',
  ].join('\n');
};

// ---- adding and removing

export const addPlaceholder = (cli) => (cli.cli === 'codex' ? 'Work' : 'Personal');

export const addHint = (cli) => {
  const login = textOf(cli.loginCommand) || cli.cli;
  return `Corvanta creates a credentials folder of its own for this ${cliLabel(cli)} account and opens a terminal running ${login} in it — you do the login there.`;
};

export const loginTitle = (name) => `Log in · ${name}`;

export const noProjectFailure = (name, loginCommand) =>
  `${name} was created, but there is no project open to run ${loginCommand} in. Open a terminal anywhere and run it there.`;

// The login stays in its folder, but a re-added name gets a folder of its own, so the question
// does not promise that adding it back finds the old login.
export const removeQuestion = (account) =>
  `Remove ${accountName(account)} from the account list?\n\nThe login itself is kept, in ${textOf(account.dir)}.`;

export const deleteQuestion = (account) =>
  `Delete the ${accountName(account)} login?\n\n${textOf(account.dir)} and everything in it goes, and you will have to log in again to use this account. The account is removed from the list too.`;
