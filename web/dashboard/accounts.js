// The page side of the named agent accounts: the chip on a terminal tile's header, the top bar's
// account button, the account menu, and adding and removing accounts. The host resolves which
// account a terminal gets; the page only writes the choices and shows what the host answered.
import { basename, el } from '../shared/elements.js';
import { failureText, isObject, textOf } from '../shared/helpers.js';
import { closeCtxSubs, ctxSubmenu, hideCtxMenu, menuPlace, openCtxMenu } from '../shared/menus.js';
import { pageApi } from '../shared/page-api.js';
import {
  accountClis,
  accountName,
  accountsOf,
  addHint,
  addPlaceholder,
  anyNamed,
  buttonText,
  buttonTitle,
  chipSetOnTile,
  chipText,
  chipTitle,
  cliLabel,
  deleteQuestion,
  globalChoice,
  isDefaultAccount,
  loginTitle,
  namedAccounts,
  noProjectFailure,
  projectChoice,
  removeQuestion,
  tileAccountChips,
  tileChoice,
  withGlobalChoice,
  withoutAccount,
  withProjectChoice,
} from './account-choices.js';
import { askConfirm } from './confirm.js';
import { allTiles, restartTile } from './grid.js';
import { openProjectTerminal, projectFor } from './projects.js';
import { askText } from './prompt.js';
import { keepSetting, persist, reading, setReading, settings } from './state.js';
import { newTermTarget } from './topbar.js';
import { ui } from './ui.js';
import { saveWorkspaces } from './workspaces.js';

export { tileAccountChips };

const MENU_GAP = 4;
const TILE_NOTE = 'Picking one restarts this shell — the account is chosen when the process starts, so a running session cannot be moved to another one.';

export const accountList = () => accountClis(reading('accounts'));

// ---- who else wants to know

const listeners = new Set();

export const onAccountsChanged = (listener) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};

const tell = () => {
  for (const listener of [...listeners]) {
    try { listener(); } catch (error) { console.error('corvanta: an account listener threw', error); }
  }
};

const changed = () => {
  paintAccountButton();
  for (const tile of allTiles()) paintAccountChip(tile);
  tell();
};

// A failed reading keeps the list before it.
export const refreshAccounts = async () => {
  try {
    const answer = await pageApi().accountsList();
    if (isObject(answer) && Array.isArray(answer.clis)) setReading('accounts', answer.clis);
  } catch (error) {
    console.debug('corvanta: accounts_list failed, the last list stands', error);
  }
  changed();
};

// ---- the chip and the button

export const accountButtonShown = () => anyNamed(accountList());

export const paintAccountButton = () => {
  const button = ui.accountBtn;
  if (!button) return;
  const clis = accountList();
  button.hidden = !anyNamed(clis);
  button.textContent = buttonText(settings(), clis);
  button.title = buttonTitle(settings(), clis);
};

// The header's chip of a terminal tile, empty until its shell has started.
export const accountChip = (tile) => {
  const chip = el('button', 'account-chip');
  chip.type = 'button';
  chip.hidden = true;
  chip.addEventListener('mousedown', (event) => event.stopPropagation());
  chip.addEventListener('click', (event) => {
    event.stopPropagation();
    showAccountMenu(chip, { tile });
  });
  return chip;
};

export const paintAccountChip = (tile) => {
  const chip = tile && tile.accountEl;
  if (!chip) return;
  const chips = tileAccountChips(tile);
  chip.hidden = chips.length === 0;
  chip.textContent = chipText(chips);
  chip.title = chips.length ? chipTitle(chips, accountList()) : '';
  chip.classList.toggle('own', chipSetOnTile(chips));
};

// ---- choosing

// The account is picked when the process starts, so the shell starts again on it; a popped-out
// tile runs in its own window and only its chip changes here.
const chooseForTile = (tile, id) => {
  const next = id || null;
  if ((tile.account || null) === next) return;
  tile.account = next;
  saveWorkspaces();
  if (tile.popped) paintAccountChip(tile);
  else restartTile(tile);
};

const chooseForProject = (path, cli, id) => {
  persist({ projectAccounts: withProjectChoice(settings(), path, cli.cli, id) });
};

const chooseGlobal = (cli, id) => {
  persist({ accountDefault: withGlobalChoice(settings(), cli.cli, id) });
  paintAccountButton();
  tell();
};

// ---- adding and removing

const reopen = (context, failure) => showAccountMenu(context.anchor, { tile: context.tile, project: context.project, failure });

const add = async (cli, name, context) => {
  let added;
  try {
    added = await pageApi().accountsAdd(cli.cli, name);
  } catch (error) {
    reopen(context, failureText(error));
    return null;
  }
  await refreshAccounts();
  const account = isObject(added) ? added : {};
  const shown = textOf(account.name) || name;
  const login = textOf(account.loginCommand) || textOf(cli.loginCommand) || cli.cli;
  const path = newTermTarget();
  if (!path) {
    reopen(context, noProjectFailure(shown, login));
    return null;
  }
  return openProjectTerminal(path, {
    account: textOf(account.id), title: loginTitle(shown), seed: { cmd: login, submit: false },
  });
};

// Asks for the new account's name; `context` {anchor, tile, project} is where a failure shows.
export const addAccount = (cli, context = {}) => new Promise((resolve) => {
  askText({
    placeholder: addPlaceholder(cli),
    hint: addHint(cli),
    onSave: (name) => {
      if (!name) {
        resolve(null);
        return;
      }
      add(cli, name, context).then(resolve, (error) => {
        console.error('corvanta: the account was not added', error);
        resolve(null);
      });
    },
  });
});

export const removeAccount = async (account, deleteDir, context = {}) => {
  const agreed = await askConfirm({
    text: deleteDir ? deleteQuestion(account) : removeQuestion(account),
    yes: deleteDir ? 'Delete' : 'Remove',
  });
  if (!agreed) return false;
  let failure = '';
  try {
    await pageApi().accountsRemove(account.id, deleteDir === true);
    keepSetting(withoutAccount(settings(), account.id));
  } catch (error) {
    failure = failureText(error);
  }
  await refreshAccounts();
  if (failure) reopen(context, failure);
  return !failure;
};

// ---- the menu

const box = (className) => {
  const menu = el('div', `ctx-menu ${className}`);
  menu.setAttribute('role', 'menu');
  return menu;
};

const heading = (menu, text) => menu.append(el('div', 'ctx-head', text));
const rule = (menu) => menu.append(el('div', 'ctx-sep'));

const item = (menu, label, action, { checked = false } = {}) => {
  const row = el('div', checked ? 'ctx-item checked' : 'ctx-item');
  row.setAttribute('role', 'menuitem');
  row.append(el('span', 'ctx-label', label));
  row.addEventListener('mouseenter', () => closeCtxSubs(menu));
  row.addEventListener('mousedown', (event) => {
    event.preventDefault();
    event.stopPropagation();
    hideCtxMenu();
    action();
  });
  menu.append(row);
  return row;
};

const submenu = (menu, label, note, build) => ctxSubmenu(menu, { label, note, className: 'account-menu sub', build });

const choiceNote = (account, otherwise) => (account ? accountName(account) : otherwise);

const tileSection = (menu, clis, tile, context) => {
  heading(menu, 'This terminal');
  for (const cli of clis) {
    const label = cliLabel(cli);
    if (!namedAccounts(cli).length) {
      item(menu, `Add a ${label} account…`, () => addAccount(cli, context));
      continue;
    }
    const chosen = tileChoice(tile, cli);
    submenu(menu, label, choiceNote(chosen, 'follows the default'), (sub) => {
      item(sub, 'Follow the project and global defaults', () => chooseForTile(tile, null), { checked: !chosen });
      for (const account of accountsOf(cli)) {
        item(sub, accountName(account), () => chooseForTile(tile, account.id), { checked: chosen === account });
      }
      rule(sub);
      item(sub, 'Add an account…', () => addAccount(cli, context));
    });
  }
  menu.append(el('div', 'ctx-note', TILE_NOTE));
};

const projectSection = (menu, clis, project, context) => {
  heading(menu, `Every terminal in ${project.name}`);
  for (const cli of clis) {
    const chosen = projectChoice(settings(), project.path, cli);
    submenu(menu, cliLabel(cli), choiceNote(chosen, 'follows the default'), (sub) => {
      item(sub, 'Follow the default', () => chooseForProject(project.path, cli, null), { checked: !chosen });
      for (const account of accountsOf(cli)) {
        item(sub, accountName(account), () => chooseForProject(project.path, cli, account.id), { checked: chosen === account });
      }
      rule(sub);
      item(sub, 'Add an account…', () => addAccount(cli, context));
    });
  }
};

const removeRows = (menu, cli, context) => {
  heading(menu, 'Forgetting one keeps its login on disk.');
  for (const account of namedAccounts(cli)) {
    rule(menu);
    heading(menu, accountName(account));
    item(menu, 'Remove from the list', () => removeAccount(account, false, context));
    item(menu, 'Remove and delete its login', () => removeAccount(account, true, context));
  }
};

const globalSection = (menu, clis, context) => {
  heading(menu, 'Every new terminal');
  for (const cli of clis) {
    const chosen = globalChoice(settings(), cli);
    submenu(menu, cliLabel(cli), choiceNote(chosen, 'the login already on this machine'), (sub) => {
      for (const account of accountsOf(cli)) {
        const checked = chosen ? chosen === account : isDefaultAccount(account);
        item(sub, accountName(account), () => chooseGlobal(cli, account.id), { checked });
      }
      rule(sub);
      item(sub, 'Add an account…', () => addAccount(cli, context));
      if (namedAccounts(cli).length) submenu(sub, 'Remove an account', '', (rows) => removeRows(rows, cli, context));
    });
  }
};

// The project the menu speaks of: the one given, the tile's, or where a new terminal would open.
const projectOf = (project, tile) => {
  const path = (isObject(project) && textOf(project.path)) || textOf(project) || (tile && textOf(tile.projectPath)) || newTermTarget();
  if (!path) return null;
  const known = projectFor(path);
  return { path, name: textOf(isObject(known) && known.name) || basename(path) };
};

const placeBy = (anchor) => (width, height) => {
  // A hidden anchor measures nothing; the menu then opens near the top of the window.
  const box = anchor && anchor.isConnected ? anchor.getBoundingClientRect() : null;
  const at = box && (box.width > 0 || box.height > 0) ? box : null;
  const x = at ? at.left : Math.max(0, (globalThis.innerWidth - width) / 2);
  const y = at ? at.bottom + MENU_GAP : 60;
  return menuPlace(x, y, width, height, globalThis.innerWidth, globalThis.innerHeight);
};

// anchor: the element the menu opens at; options: {tile, project, failure}.
export const showAccountMenu = (anchor, { tile = null, project = null, failure = '' } = {}) => {
  const clis = accountList();
  const menu = box('account-menu');
  const context = { anchor, tile, project };
  if (failure) menu.append(el('div', 'ctx-note account-failure', failure));
  if (!clis.length) {
    heading(menu, 'Accounts');
    menu.append(el('div', 'ctx-note', 'Corvanta could not read the account list.'));
    return openCtxMenu(menu, placeBy(anchor));
  }
  if (tile) tileSection(menu, clis, tile, context);
  const where = projectOf(project, tile);
  if (where) {
    if (tile) rule(menu);
    projectSection(menu, clis, where, context);
  }
  if (tile || where) rule(menu);
  globalSection(menu, clis, context);
  return openCtxMenu(menu, placeBy(anchor));
};
