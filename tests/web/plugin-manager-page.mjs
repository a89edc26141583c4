// The whole dashboard against a recording host, with the Marketplace's overlay in the page: the
// host's plugin commands answer from the test's table, the integration table holds only the cards
// a test puts there, and time for the note line and the slow-read wording moves by hand.
import {
  fakeDom, fakeEvent, fakeHost, fakeTerminalLibrary, manualClock, manualTimers, recordingConsole, runPage, settle, UI_IDS,
} from './page-host.mjs';

export { fakeEvent, settle };
export const drain = async (rounds = 30) => { for (let i = 0; i < rounds; i++) await settle(); };

export const record = (id, extra = {}) => ({
  id, ok: true, manifest: { id, name: `${id} plugin`, version: '1.0.0', category: 'general', permissions: {} },
  error: null, origin: 'installed', installed: true, enabled: true, loaded: true,
  slot: 'topbar', slots: ['topbar'], tiles: [], collapsed: false, settings: null, dir: `/data/plugins/${id}`, ...extra,
});

// The first descendant (or all) whose class list holds every given class.
export const find = (node, classes) => node.querySelector(classes);
export const findAll = (node, classes) => node.querySelectorAll(classes);
export const texts = (node, classes) => findAll(node, classes).map((found) => found.textContent);
export const buttonsOf = (node) => findAll(node, 'button').map((button) => button.textContent);
export const buttonNamed = (node, label) => findAll(node, 'button').find((button) => button.textContent === label) || null;

export const managerPage = async ({ list = { plugins: [], views: {}, alive: true, hostError: null, userDir: '/data/plugins' },
  answers = {}, integrations = [], status = {} } = {}) => {
  const clock = manualClock();
  const holder = { list };
  const fake = fakeHost({
    answer: (name, args) => {
      if (Object.prototype.hasOwnProperty.call(answers, name)) return answers[name](args);
      if (name === 'plugins_list') return typeof holder.list === 'function' ? holder.list() : holder.list;
      if (name === 'plugins_links') return { ok: true, links: [] };
      if (name === 'settings_get') return { root: '/w' };
      if (name === 'discover') return { root: '/w', ok: true, groups: [], total: 0 };
      if (name === 'term_activity') return { now: 0, sessions: {} };
      if (name === 'customize_state') return { keys: {}, actions: [] };
      if (Object.prototype.hasOwnProperty.call(status, name)) return status[name];
      if (name === 'settings_set' || name === 'bridge_reply') return null;
      throw `Command ${name} not found`;
    },
  });
  const dom = fakeDom([...UI_IDS, 'pluginDock', 'pluginBar', 'pluginBarRow', 'pluginManagerBtn', 'pluginManager', 'pluginBtn',
    'pluginLabel'], { inputs: ['broadcast', 'search', 'rowHeight'] });
  const overlay = dom.byId('pluginManager');
  overlay.hidden = true;
  const log = recordingConsole();
  const { window, module } = await runPage(['dashboard/renderer.js'], {
    host: fake.host, document: dom.document, timers: manualTimers(), console: log.console,
    globals: {
      ...fakeTerminalLibrary().globals,
      setTimeout: clock.setTimeout,
      clearTimeout: clock.clearTimeout,
      CustomEvent: class { constructor(type) { Object.assign(this, fakeEvent(type)); } },
      requestAnimationFrame: () => 0,
      getComputedStyle: () => ({ getPropertyValue: () => '', rowGap: '10px', columnGap: '10px' }),
      innerWidth: 1400,
      innerHeight: 900,
    },
  });
  for (let i = 0; i < 300 && dom.document.documentElement.dataset.ready !== 'true'; i++) await settle();
  await drain();
  const table = module('dashboard/integrations.js');
  table.INTEGRATIONS.splice(0, table.INTEGRATIONS.length, ...integrations);
  const manager = module('dashboard/plugin-manager.js');
  const body = () => find(overlay, '.pm-body');
  const page = {
    ...fake, ...dom, window, module, clock, holder, overlay, manager, log: log.lines,
    integrations: table,
    state: module('dashboard/plugin-manager-state.js').manager,
    calls: (name) => fake.calls.filter((call) => call.name === name).map((call) => call.args),
    body,
    note: () => find(overlay, '.pm-note'),
    cards: () => findAll(body(), '.pm-card'),
    card: (id) => findAll(body(), '.pm-card').find((card) => card.dataset.plugin === id || card.dataset.integration === id) || null,
    chip: () => dom.byId('pluginManagerBtn'),
    open: async (category) => {
      await manager.openPluginManager(category);
      await drain();
    },
    // A click and every answer that follows it.
    click: async (node) => {
      if (!node) throw new Error('nothing to click');
      node.click();
      await drain();
    },
    change: async (node, value) => {
      if (typeof value === 'boolean') node.checked = value; else node.value = value;
      node.dispatchEvent(fakeEvent('change'));
      await drain();
    },
    type: async (node, text) => {
      node.value = text;
      node.dispatchEvent(fakeEvent('input'));
      node.dispatchEvent(fakeEvent('keydown', { key: 'Enter' }));
      await drain();
    },
  };
  return page;
};
