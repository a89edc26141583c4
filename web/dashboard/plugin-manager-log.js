// The Marketplace's log pane: what plugins said and how they failed, and the plugin host's comings
// and goings, newest last, for as long as the page lives.
import { el } from '../shared/elements.js';
import { textOf } from '../shared/helpers.js';
import { manager } from './plugin-manager-state.js';

export const PLUGIN_LOG_MAX = 300;
// The pane keeps following new lines only for a reader who was already at the bottom.
const FOLLOW_SLACK = 24;

export const pluginLog = [];

let pane = null;

export const notePluginLog = (id, text, bad = false) => {
  const line = textOf(text);
  if (!line) return;
  pluginLog.push({ id: textOf(id) || 'plugins', text: line, bad: bad === true, at: Date.now() });
  if (pluginLog.length > PLUGIN_LOG_MAX) pluginLog.splice(0, pluginLog.length - PLUGIN_LOG_MAX);
  if (manager.open) paintPluginLog();
};

export const paintPluginLog = () => {
  if (!pane) return;
  const following = pane.scrollHeight - pane.scrollTop - pane.clientHeight <= FOLLOW_SLACK;
  const rows = pluginLog.map((line) => el('div', line.bad ? 'pm-log-line bad' : 'pm-log-line', `${line.id}  ${line.text}`));
  if (!rows.length) rows.push(el('div', 'pm-log-empty', 'Nothing yet.'));
  pane.replaceChildren(...rows);
  if (following) pane.scrollTop = pane.scrollHeight;
};

// One pane for the page's life, moved into each redraw; `settle` puts the reader back where they
// were, or at the bottom when they were following.
export const pluginLogPane = () => {
  const fresh = pane === null;
  if (fresh) pane = el('div', 'pm-log');
  const following = fresh || pane.scrollHeight - pane.scrollTop - pane.clientHeight <= FOLLOW_SLACK;
  const top = pane.scrollTop;
  paintPluginLog();
  const settle = () => { pane.scrollTop = following ? pane.scrollHeight : top; };
  return { pane, settle };
};
