// The whole dashboard against a recording host, for the Settings screen and the account menus:
// the host answers from a table the test hands over, and the page's menus and boxes are found in
// the document by their classes.
import {
  fakeHost, fakeDom, fakeEvent, fakeTerminalLibrary, manualTimers, recordingConsole, runPage, settle, dashboardEntry, UI_IDS, nextFrame,
} from '../page-host.mjs';

const OVERLAY_OF = ['newProject'];
const OVERLAY_IDS = ['settings', 'settingsNote', 'settingsList', 'settingsWhere', 'settingsBackend', 'prompt', 'promptInput',
  'promptHint', 'promptNote'];

export const project = (name) => ({ name, path: `/w/${name}`, hasGit: false, type: 'node' });
const discovery = { root: '/w', ok: true, total: 2, groups: [{ name: '(w)', path: '/w', isRoot: true, projects: [project('app'), project('api')] }] };

export const cliEntry = (cli, label, accounts = [], extra = {}) => ({
  cli,
  label,
  envVar: cli === 'claude' ? 'CLAUDE_CONFIG_DIR' : 'CODEX_HOME',
  loginCommand: cli === 'claude' ? 'claude' : 'codex login',
  startupCommand: cli,
  default: null,
  accounts: [
    { id: 'default', name: `Default (${label})`, cli, dir: '', isDefault: true },
    ...accounts.map(([id, name]) => ({ id, name, cli, dir: `/data/accounts/${cli}/${id.split(':')[1]}`, isDefault: false })),
  ],
  ...extra,
});

// The host's list with the given named accounts per tool: {claude: [[id, name]], codex: [...]}.
export const accountsAnswer = ({ claude = [], codex = [] } = {}) => ({
  clis: [cliEntry('claude', 'Claude Code', claude), cliEntry('codex', 'Codex', codex)],
});

// answers: command name → value, or a function (args, page) → value; a thrown value rejects.
// `ids` and `inputs` add elements for screens beyond the Settings screen; `projects` replaces the
// listed projects; `entries` are further page scripts the page loads (the document editor view).
// `standIn` answers the commands of its own table (the browser stand-in) and gets the host's
// event delivery before the page starts; `globals` adds to the page's window.
export async function dashboard({
  settings = {}, answers: given = {}, ids = [], inputs = [], projects = null, entries = [], standIn = null, globals = {},
} = {}) {
  let next = 0;
  const holder = {};
  const answers = { ...(standIn ? standIn.answers : {}), ...given };
  const fake = fakeHost({
    answer: (name, args) => {
      if (Object.prototype.hasOwnProperty.call(answers, name)) {
        const entry = answers[name];
        return typeof entry === 'function' ? entry(args, holder.page) : entry;
      }
      if (name === 'settings_get') return settings;
      if (name === 'accounts_list') return accountsAnswer();
      if (name === 'discover') {
        return projects ? { ...discovery, total: projects.length, groups: [{ ...discovery.groups[0], projects }] } : discovery;
      }
      if (name === 'backend_info') return { backend: 'pty', shell: '/bin/bash', platform: 'linux', settingsPath: '/data/corvanta-settings.json' };
      if (name === 'shell_candidates') return { candidates: [{ value: 'bash', path: '/bin/bash' }, { value: 'zsh', path: '/bin/zsh' }], fallback: 'bash' };
      if (name === 'term_create') return { id: `t${++next}`, backend: 'pty', cwd: args.projectPath, accounts: [] };
      if (name === 'term_kill') return true;
      if (name === 'term_activity') return { now: Date.now(), sessions: {} };
      if (name === 'settings_set') return null;
      if (name === 'plugins_list') return { plugins: [], views: {}, alive: false, hostError: null, userDir: null };
      if (name === 'customize_state') return { dir: '/data/customize', packs: [], themeId: null, theme: {}, terminal: {}, actions: [], keys: {}, userKeys: {}, conflicts: [], commands: [] };
      throw `Command ${name} not found`;
    },
  });
  if (standIn) standIn.attach(fake.emit);
  const dom = fakeDom([...UI_IDS, ...OVERLAY_IDS, ...ids], { inputs: ['broadcast', 'search', 'rowHeight', 'promptInput', ...inputs] });
  for (const id of ['settings', 'prompt', ...ids.filter((id) => OVERLAY_OF.includes(id))]) dom.byId(id).hidden = true;
  const log = recordingConsole();
  const xterm = fakeTerminalLibrary();
  const timers = manualTimers();
  const { window, module } = await runPage([dashboardEntry, 'dashboard/settings-screen.js', 'dashboard/accounts.js', ...entries], {
    host: fake.host, document: dom.document, timers, console: log.console,
    globals: {
      ...xterm.globals,
      requestAnimationFrame: nextFrame,
      getComputedStyle: () => ({ getPropertyValue: () => '', rowGap: '10px', columnGap: '10px' }),
      removeEventListener: () => {},
      CustomEvent: class { constructor(type, init = {}) { Object.assign(this, fakeEvent(type), { detail: init.detail }); } },
      innerWidth: 1400,
      innerHeight: 900,
      ...globals,
    },
  });
  for (let i = 0; i < 300 && dom.document.documentElement.dataset.ready !== 'true'; i++) await settle();
  const calls = (name) => fake.calls.filter((call) => call.name === name);
  const patches = () => calls('settings_set').map((call) => call.args.patch);
  const page = {
    ...fake, ...dom, window, module, xterm, timers, log: log.lines, calls, patches, allCalls: fake.calls,
    screen: module('dashboard/settings-screen.js'),
    accounts: module('dashboard/accounts.js'),
    tiles: () => dom.byId('gridHost').querySelectorAll('.tile').filter((tile) => tile.parentNode.classList.contains('active')),
  };
  holder.page = page;
  return page;
}

// Lets the page's promise chains run out.
export const drain = async (rounds = 20) => { for (let i = 0; i < rounds; i++) await settle(); };

export const text = (node) => node.textContent;

// A monitor as displays_list answers it.
export const monitor = (id, label, x, y, { width = 1920, height = 1080, primary = false } = {}) => ({
  id, label, primary, scaleFactor: 1, bounds: { x, y, width, height }, workArea: { x, y, width, height: height - 40 }, x, y,
});

// ---- menus

export const menus = (page) => page.document.body.children.filter((node) => node.classList.contains('ctx-menu'));

// The rows of a menu as the user reads them: headings, items (with their note) and notes.
export const menuLines = (menu) => menu.children.map((node) => {
  if (node.classList.contains('ctx-sep')) return '—';
  if (node.classList.contains('ctx-item')) {
    const label = node.querySelector('.ctx-label').textContent;
    const note = node.querySelector('.ctx-item-note');
    return `${node.classList.contains('checked') ? '✓ ' : ''}${label}${note ? ` [${note.textContent}]` : ''}`;
  }
  return `# ${node.textContent}`;
});

// `at` picks among rows of the same label, as an array index (-1 is the last).
export const rowOf = (menu, label, at = 0) => {
  const found = menu.children.filter((node) => node.classList.contains('ctx-item') && node.querySelector('.ctx-label').textContent === label).at(at);
  if (!found) throw new Error(`no row "${label}" in ${JSON.stringify(menuLines(menu))}`);
  return found;
};

// Opens a submenu and answers it.
export const openSub = (page, menu, label, at = 0) => {
  rowOf(menu, label, at).dispatchEvent(fakeEvent('mouseenter'));
  return menus(page).at(-1);
};

export const pick = (menu, label) => rowOf(menu, label).dispatchEvent(fakeEvent('mousedown', { button: 0 }));

// ---- the prompt and the confirmation box

export const answerPrompt = (page, value) => {
  const input = page.byId('promptInput');
  input.value = value;
  input.dispatchEvent(fakeEvent('keydown', { key: 'Enter' }));
};

export const confirmBox = (page) => page.document.body.children.find((node) => node.classList.contains('confirm-overlay')) || null;

export { fakeEvent, settle };
