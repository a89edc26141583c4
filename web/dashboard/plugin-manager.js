// The Marketplace overlay: every plugin the host knows and every integration, on category shelves,
// the add flow, linked folders gone missing, and the log. Drawn whole from the host's answers after
// every action; the page keeps nothing of a plugin's own beyond the last list.
import { el } from '../shared/elements.js';
import { failureText, isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { refreshIntegrations } from './integrations.js';
import { closeOverlay } from './overlays.js';
import { pluginAddSection } from './plugin-manager-add.js';
import { managerEntries } from './plugin-manager-cards.js';
import { refreshLinks, staleLinkRows } from './plugin-manager-links.js';
import { notePluginLog, paintPluginLog, pluginLogPane } from './plugin-manager-log.js';
import {
  CATEGORY_ORDER, adoptList, answerError, categoryName, manager, managerButton, managerNote, managerParts,
  useManagerHooks,
} from './plugin-manager-state.js';
import { mountPlugin, pluginView, pluginViews, PLUGIN_SLOTS, togglePluginFold, unmountPlugin } from './plugin-slots.js';
import { plugins, usePluginManager } from './plugin-state.js';
import { ui } from './ui.js';

// ---- the chip

export const paintPluginChip = () => {
  const chip = ui.pluginManagerBtn;
  if (!chip) return;
  const bad = plugins.records.some((record) => record.ok === false || textOf(record.error) !== '');
  chip.hidden = false;
  chip.classList.toggle('bad', bad);
  chip.title = bad ? 'A plugin needs attention' : 'Plugins, MCP and integrations';
  chip.textContent = 'Marketplace';
  if (ui.pluginBarRow) ui.pluginBarRow.classList.add('has-content');
};

// ---- drawing

// The shelves that hold entries, in their order, with counts; a pressed chip without entries
// falls back to "all".
export const managerShelves = (entries) => {
  const counts = new Map();
  for (const entry of entries) counts.set(entry.category, (counts.get(entry.category) || 0) + 1);
  return CATEGORY_ORDER.filter((key) => counts.has(key)).map((key) => ({ key, count: counts.get(key) }));
};

const renderManagerTabs = (entries) => {
  const shelves = managerShelves(entries);
  if (manager.category !== 'all' && !shelves.some((shelf) => shelf.key === manager.category)) manager.category = 'all';
  const row = el('div', 'pm-tabs');
  if (shelves.length < 2) {
    row.hidden = true;
    return row;
  }
  const chip = (key, label, count) => {
    const node = managerButton(`chip${manager.category === key ? ' active' : ''}`, `${label} ${count}`, '', () => {
      manager.category = key;
      renderPluginManager();
    });
    node.dataset.category = key;
    return node;
  };
  row.append(chip('all', 'All', entries.length));
  for (const shelf of shelves) row.append(chip(shelf.key, categoryName(shelf.key), shelf.count));
  return row;
};

let retrying = false;

const hostBanner = () => {
  const box = el('div', 'pm-banner');
  box.append(el('div', 'pm-banner-title', 'Plugins are not running'), el('div', 'pm-banner-text', plugins.hostError));
  box.append(managerButton('chip', 'Try again', '', async () => {
    retrying = true;
    renderPluginManager();
    try {
      adoptList(await pageApi().pluginReload());
    } catch (error) {
      console.debug('corvanta: the plugin reload failed', error);
    }
    retrying = false;
    renderPluginManager();
  }, retrying));
  return box;
};

const drawSafely = (entry) => {
  try {
    return entry.draw();
  } catch (error) {
    console.error(`corvanta: the ${entry.id} card could not be drawn`, error);
    return el('div', 'pm-card is-bad', `${entry.id}: ${failureText(error)}`);
  }
};

// Controls are made anew by each redraw; the one the user was in gets the keyboard back.
const focusKeyOf = (body) => {
  const active = globalThis.document ? globalThis.document.activeElement : null;
  if (!active || !body.contains(active) || !active.dataset || !active.dataset.focus) return null;
  const range = isText(active.value) && typeof active.selectionStart === 'number'
    ? [active.selectionStart, active.selectionEnd] : null;
  return { key: active.dataset.focus, range };
};

const restoreFocus = (body, kept) => {
  if (!kept) return;
  const found = Array.from(body.querySelectorAll('input, select')).find((node) => node.dataset.focus === kept.key);
  if (!found || found.disabled) return;
  found.focus();
  if (kept.range && typeof found.setSelectionRange === 'function') {
    try { found.setSelectionRange(kept.range[0], kept.range[1]); } catch { /* not a text control */ }
  }
};

export const renderPluginManager = () => {
  const { body, foot } = managerParts();
  if (!body) return;
  const kept = focusKeyOf(body);
  const entries = managerEntries();
  const nodes = [];
  if (textOf(plugins.hostError)) nodes.push(hostBanner());
  nodes.push(renderManagerTabs(entries));
  const all = manager.category === 'all';
  const label = categoryName(manager.category);
  const shown = all ? entries : entries.filter((entry) => entry.category === manager.category);

  const installed = shown.filter((entry) => entry.installed);
  const list = el('div', 'pm-list');
  if (installed.length) list.append(...installed.map(drawSafely));
  else {
    list.append(el('div', 'pm-empty', all
      ? 'Nothing installed yet. Set up an integration below, or add a plugin from a folder.'
      : `Nothing under ${label} is set up yet — see below.`));
  }
  nodes.push(list);

  const available = shown.filter((entry) => !entry.installed);
  const offered = el('div', 'pm-list');
  if (available.length) offered.append(...available.map(drawSafely));
  else {
    offered.append(el('div', 'pm-empty', all
      ? 'Every integration Corvanta knows about is already set up.'
      : `Everything on offer under ${label} is already set up.`));
  }
  nodes.push(el('div', 'pm-section', 'Available'), offered);
  nodes.push(...staleLinkRows());
  nodes.push(pluginAddSection());
  const log = pluginLogPane();
  nodes.push(el('div', 'pm-section', 'Log'), log.pane);
  body.replaceChildren(...nodes);
  log.settle();
  if (foot) {
    foot.textContent = textOf(plugins.userDir);
    foot.title = textOf(plugins.userDir);
  }
  restoreFocus(body, kept);
};

export const repaintManager = () => {
  paintPluginChip();
  if (manager.open) renderPluginManager();
};

// ---- opening and closing

const overlay = () => managerParts().root;

export const openPluginManager = async (category) => {
  const root = overlay();
  if (!root) return;
  manager.open = true;
  if (isText(category) && category) manager.category = category;
  root.hidden = false;
  renderPluginManager();
  try {
    const list = await pageApi().pluginList();
    if (isObject(list)) {
      adoptList(list);
      if (isText(list.userDir)) plugins.userDir = list.userDir;
      if (list.hostError !== undefined) plugins.hostError = isText(list.hostError) ? list.hostError : null;
    }
    await refreshLinks();
    if (manager.open) renderPluginManager();
    paintPluginChip();
  } catch (error) {
    console.debug('corvanta: the Marketplace could not read the plugin list', error);
  }
  await refreshIntegrations();
  if (manager.open) renderPluginManager();
};

export const closePluginManager = () => closeOverlay(overlay());

export const togglePluginManager = (category) => {
  const root = overlay();
  if (!root) return;
  if (root.hidden) openPluginManager(category);
  else closePluginManager();
};

const reloadPlugins = async () => {
  const { reload } = managerParts();
  if (reload) reload.disabled = true;
  managerNote('Reloading…');
  try {
    const answer = await pageApi().pluginReload();
    adoptList(answer);
    if (isObject(answer) && answer.ok === true) managerNote('Reloaded');
    else managerNote(answerError(answer, 'could not reload'), true);
  } catch (error) {
    managerNote(failureText(error), true);
  }
  if (reload) reload.disabled = false;
  repaintManager();
};

// ---- the console

const DEMO_TREE = Object.freeze({
  kind: 'row', id: 'demo', children: [
    { kind: 'label', id: 'demo-text', text: 'A widget drawn by the page alone' },
    { kind: 'button', id: 'demo-button', text: 'click me' },
  ],
});

const consoleMembers = () => {
  const api = () => pageApi();
  return Object.freeze({
    mount: (options) => mountPlugin(options),
    unmount: (id) => unmountPlugin(id),
    view: (id) => pluginView(id),
    // Draws a sample widget without any plugin, to look at the renderer on its own.
    demo: (slot = 'topbar') => {
      const view = mountPlugin({ id: 'demo', slot, order: 0, onAction: (action) => console.log('[plugins] demo action', action) });
      if (view) view.render(JSON.parse(JSON.stringify(DEMO_TREE)));
      return view;
    },
    slots: PLUGIN_SLOTS,
    fold: (id) => togglePluginFold(id),
    manager: (category) => openPluginManager(category),
    list: () => plugins.records,
    reload: () => api().pluginReload(),
    enable: (id, on) => api().pluginEnable(id, on === undefined ? true : on),
    settings: (id, values) => api().pluginSettings(id, values),
    placement: (id, slot) => api().pluginPlacement(id, slot),
    inspect: (source) => api().pluginInspect(source),
    add: (source, id, digest) => api().pluginAdd(source, id, digest),
    uninstall: (id) => api().pluginUninstall(id),
    links: () => api().pluginLinks(),
    link: (source) => api().pluginLink(source),
    make: (source) => api().pluginNew(source),
    unlink: (source) => api().pluginUnlink(source),
  });
};

// A plugin that was unlinked or removed, with nothing of its id left, is not told to unmount;
// its widget goes with it.
const dropGoneWidgets = () => {
  const known = new Set(plugins.records.map((record) => record.id));
  for (const id of [...pluginViews.keys()]) if (!known.has(id)) unmountPlugin(id);
};

// ---- wiring, once at start-up

let wired = false;

export const wirePluginManager = () => {
  if (wired) return;
  wired = true;
  const parts = managerParts();
  useManagerHooks({ redraw: renderPluginManager, close: closePluginManager, adopted: dropGoneWidgets });
  usePluginManager({
    open: (category) => { openPluginManager(category); },
    repaint: repaintManager,
    repaintChip: paintPluginChip,
    note: (id, text, bad) => {
      notePluginLog(id, text, bad);
      // The plugin host's comings and goings change the banner, which is set just after the line.
      if (id === 'plugins') Promise.resolve().then(() => { if (manager.open) renderPluginManager(); });
    },
  });
  if (parts.root) parts.root.addEventListener('overlay-closed', () => { manager.open = false; });
  if (parts.reload) parts.reload.addEventListener('click', () => reloadPlugins());
  const chip = ui.pluginManagerBtn;
  if (chip) chip.addEventListener('click', () => togglePluginManager());
  paintPluginChip();
  paintPluginLog();
  globalThis.CorvantaPlugins = consoleMembers();
};
