// The Settings screen: the preferences that have no other place to be asked. Every control saves
// at once through persist; there is no Save button.
import { el } from '../shared/elements.js';
import { isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { FONT_MAX, FONT_MIN } from '../shared/term-view.js';
import { cliLabel, namedAccounts } from './account-choices.js';
import { accountList, addAccount, onAccountsChanged } from './accounts.js';
import { closeOverlay } from './overlays.js';
import { askText, promptOpen } from './prompt.js';
import { backendBadge, read, shellFileName } from './readings.js';
import { fontStepper } from './settings-font.js';
import { button, check, choice, group, help, row, textField } from './settings-rows.js';
import { CUSTOM, CUSTOM_HINT, SHELL_HELP, shellOptions, storedShell } from './settings-shell.js';
import { quickOpenGroup, refreshWindowSettings, stopHotkeyRecording, transparencyGroup, watchOpacity } from './settings-windows.js';
import { persist, reading, settings } from './state.js';
import { refreshRojo } from './studio-state.js';
import { paintBellBtn, setFontSize, syncNewTermBtn } from './topbar.js';
import { ui } from './ui.js';

export const NOTE_CLEAR_MS = 2500;

export const SEARCH_ENGINES = [
  { value: 'duckduckgo', label: 'DuckDuckGo' },
  { value: 'bing', label: 'Bing' },
  { value: 'google', label: 'Google' },
];

export const SEARCH_HELP = 'What a browser tile searches when what you typed into it is not an address. DuckDuckGo is the default because a tile is a webview with no login and no cookies of its own, which is the request Google is most likely to answer with a consent page or a sign-in instead of results.';

// The engine the settings name, when they name one of the three.
export const searchEngine = () => {
  const stored = settings().searchEngine;
  return SEARCH_ENGINES.some((engine) => engine.value === stored) ? stored : 'duckduckgo';
};

const PLAN_MODES = [
  { value: 'fired', label: 'Run straight away' },
  { value: 'armed', label: 'Wait for me to press Enter' },
];

const screen = {
  open: false,
  wired: false,
  shells: null,
  backend: null,
  noteTimer: null,
  stopStepper: () => {},
};

const node = (id) => document.getElementById(id);

export const isSettingsOpen = () => screen.open;

// ---- the header note

const showNote = (text, bad = false) => {
  const note = node('settingsNote');
  if (!note) return;
  note.textContent = text;
  note.classList.toggle('bad', bad);
  if (screen.noteTimer !== null) clearTimeout(screen.noteTimer);
  screen.noteTimer = setTimeout(() => {
    screen.noteTimer = null;
    note.textContent = '';
    note.classList.remove('bad');
  }, NOTE_CLEAR_MS);
};

const save = (patch) => {
  persist(patch);
  showNote('Saved');
};

// ---- the footer

const paintFooter = () => {
  const info = isObject(screen.backend) ? screen.backend : null;
  const where = node('settingsWhere');
  if (where) where.textContent = info ? textOf(info.settingsPath) : '';
  const badge = node('settingsBackend');
  if (badge) {
    badge.textContent = info && isText(info.backend)
      ? `${info.backend === 'pty' ? 'PTY' : 'Piped'} · ${shellFileName(info.shell)}`
      : '';
  }
};

const readBackend = async () => {
  const info = await read('backendInfo');
  if (info === undefined) return;
  screen.backend = info;
  if (ui.backendBadge) {
    const shown = backendBadge(info);
    ui.backendBadge.textContent = shown.text;
    ui.backendBadge.title = shown.title;
  }
  if (screen.open) paintFooter();
};

// ---- the groups

const saveShell = (value) => {
  save({ shell: value || null });
  readBackend();
  renderSettings();
};

const shellRow = () => {
  const stored = storedShell(settings());
  const options = shellOptions(screen.shells, stored);
  const select = choice(options, stored, (value, control) => {
    if (value !== CUSTOM) {
      saveShell(value);
      return;
    }
    control.value = stored;
    askText({
      value: stored,
      placeholder: 'pwsh.exe',
      hint: CUSTOM_HINT,
      note: 'applies to new terminals',
      onSave: (text) => saveShell(text),
    });
  });
  for (const [at, option] of options.entries()) if (option.title) select.children[at].title = option.title;
  return row('Shell', select, SHELL_HELP);
};

const terminalGroup = () => {
  const box = group('Terminal');
  box.append(shellRow());
  const stepper = fontStepper({
    min: FONT_MIN,
    max: FONT_MAX,
    current: () => settings().fontSize,
    apply: (size) => {
      setFontSize(size);
      showNote('Saved');
    },
  });
  screen.stopStepper = stepper.stop;
  box.append(row('Font size', stepper.node, 'Ctrl+= and Ctrl+− do the same thing, Ctrl+0 returns to 13.'));
  box.append(row('Copy on select', check(settings().copyOnSelect !== false, (on) => save({ copyOnSelect: on })),
    'Selecting text in a terminal puts it on the clipboard.'));
  return box;
};

const newTerminalsGroup = () => {
  const box = group('New terminals');
  box.append(row('Startup command', textField(textOf(settings().startup), 'plain shell', (text) => {
    save({ startup: text });
    syncNewTermBtn();
  }), 'Typed into every new terminal once its shell is up. Per-project overrides live on the New terminal caret.'));
  box.append(row('Bell notifications', check(settings().bellNotify !== false, (on) => {
    save({ bellNotify: on });
    paintBellBtn();
  }), 'A terminal that rings the bell raises a desktop toast.'));
  const mode = settings().planMode === 'armed' ? 'armed' : 'fired';
  box.append(row('Planned terminals', choice(PLAN_MODES, mode, (value) => save({ planMode: value }))));
  return box;
};

const projectsGroup = () => {
  const box = group('Projects');
  const root = textOf(settings().root);
  const control = el('div', 'settings-path');
  const path = el('span', 'settings-path-text', root || '—');
  path.title = root;
  control.append(path, button('Browse…', async () => {
    const chosen = await read('chooseRoot', root);
    if (!isText(chosen) || !chosen) return;
    save({ root: chosen });
    renderSettings();
  }));
  box.append(row('Default root', control, 'Where a new workspace scans for projects.'));
  return box;
};

const browserGroup = () => {
  const box = group('Browser tiles');
  box.append(row('Search with', choice(SEARCH_ENGINES, searchEngine(), (value) => save({ searchEngine: value })), SEARCH_HELP));
  return box;
};

// Only where the Studio plugin can be installed and is, or says what went wrong.
export const studioPluginShown = (status) => isObject(status) && status.supported === true
  && (status.installed === true || Boolean(status.error));

const robloxGroup = () => {
  if (!studioPluginShown(reading('status').studioPlugin)) return null;
  const box = group('Roblox');
  box.append(row('Rojo shortcut', textField(textOf(settings().rojoChord), 'no shortcut — bring Studio forward instead', async (text) => {
    save({ rojoChord: text });
    // A reading already out would still carry the old shortcut.
    await refreshRojo({ fresh: true });
  })));
  return box;
};

const accountsGroup = () => {
  const box = group('Accounts');
  const clis = accountList();
  if (!clis.length) box.append(help('Corvanta could not read the account list.'));
  for (const cli of clis) {
    const control = el('div', 'settings-accounts');
    const named = namedAccounts(cli);
    if (named.length) {
      for (const account of named) {
        const chip = el('span', 'chip settings-account', textOf(account.name) || account.id);
        chip.title = textOf(account.dir);
        control.append(chip);
      }
    } else {
      control.append(el('span', 'settings-muted', 'Only the login already on this machine.'));
    }
    control.append(button('Add…', (anchor) => addAccount(cli, { anchor })));
    box.append(row(cliLabel(cli), control));
  }
  if (clis.length) {
    const vars = clis.map((cli) => textOf(cli.envVar)).filter(Boolean).join(' or ');
    box.append(help(`Each account is a credentials folder Corvanta owns. A terminal is put on one by setting ${vars} when its shell starts. Adding one opens a terminal running the tool's login command, where you log in. To give a tile or a project an account, right-click it.`));
  }
  return box;
};

// ---- drawing, opening and closing

export const renderSettings = () => {
  if (!screen.open) return;
  const list = node('settingsList');
  if (!list) return;
  screen.stopStepper();
  const windows = { note: showNote, redraw: renderSettings };
  const groups = [terminalGroup(), newTerminalsGroup(), quickOpenGroup(windows), transparencyGroup(windows), projectsGroup(),
    browserGroup(), robloxGroup(), accountsGroup()];
  list.replaceChildren(...groups.filter(Boolean));
  paintFooter();
};

// Escape with the text prompt open answers the prompt and leaves the screen open.
const onEscape = (event) => {
  if (event.key !== 'Escape' || !screen.open || !promptOpen()) return;
  event.preventDefault();
  event.stopPropagation();
  closeOverlay(node('prompt'));
};

const wire = (overlay) => {
  if (screen.wired) return;
  screen.wired = true;
  overlay.addEventListener('overlay-closed', () => {
    screen.open = false;
    screen.stopStepper();
    stopHotkeyRecording();
  });
  document.addEventListener('keydown', onEscape, true);
  onAccountsChanged(() => renderSettings());
  watchOpacity(renderSettings);
};

export const openSettings = async () => {
  const overlay = node('settings');
  if (!overlay) return;
  wire(overlay);
  screen.open = true;
  overlay.hidden = false;
  renderSettings();
  const shells = read('shellCandidates').then((answer) => {
    if (!isObject(answer)) return;
    screen.shells = answer;
    renderSettings();
  }).then(() => refreshWindowSettings(renderSettings));
  await Promise.all([shells, readBackend()]);
};

export const closeSettings = () => closeOverlay(node('settings'));

export const toggleSettings = () => (screen.open ? closeSettings() : openSettings());
