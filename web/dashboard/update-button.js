// The version button at the foot of the sidebar: the running version, the updater's phase and the
// news dot; its click, and the update action, the one place that installs an update.
import { isObject, textOf } from '../shared/helpers.js';
import { el } from '../shared/elements.js';
import { pageApi } from '../shared/page-api.js';
import { askConfirm } from './confirm.js';
import { settings } from './state.js';
import { allTiles } from './grid.js';
import { hasSession } from './tiles.js';
import {
  hasNews, onUpdateChange, readReleaseNotes, readUpdateStatus, releaseNotesNow, runUpdateCheck, setUpdateStatus, updateStatusNow,
} from './update-state.js';
import { openWhatsNew, toggleWhatsNew } from './whats-new.js';

const LOOKS = ['is-ready', 'is-working', 'is-failed', 'is-off'];

// Label, tooltip and look of the button for one status.
export const versionLook = (status) => {
  // Until the status is in, the label the markup starts with.
  if (!isObject(status)) return { label: 'v…', tooltip: '', look: '' };
  const current = `v${textOf(status.current)}`;
  const version = textOf(status.version);
  const percent = Number.isFinite(status.percent) ? status.percent : 0;
  switch (status.state) {
    case 'ready':
      return {
        label: `Update to v${version} — restart`,
        tooltip: `v${version} is downloaded and installs when you close Corvanta.\n`
          + 'Click to restart into it now — this closes every open terminal.',
        look: 'is-ready',
      };
    case 'downloading':
      return {
        label: version ? `${current} · downloading v${version} ${percent}%` : `${current} · downloading ${percent}%`,
        tooltip: 'A newer version is downloading in the background. Nothing restarts on its own.',
        look: 'is-working',
      };
    case 'checking':
      return { label: `${current} · checking…`, tooltip: 'Asking the update service whether a newer release is out.', look: 'is-working' };
    case 'error':
      return {
        label: `${current} · update check failed`,
        tooltip: `${textOf(status.message)}\n\nClick to try again. Corvanta retries on its own every few hours.`,
        look: 'is-failed',
      };
    case 'disabled':
      return { label: current, tooltip: textOf(status.message), look: 'is-off' };
    default:
      return { label: current, tooltip: 'Up to date. Click for what’s new in this version.', look: '' };
  }
};

// The look with the news folded in: the dot, and the news line before the state's tooltip.
export const versionButtonView = (status, notes, seen) => {
  const look = versionLook(status);
  if (!hasNews(notes, seen)) return { ...look, dot: false };
  return { ...look, dot: true, tooltip: `What’s new in v${textOf(notes.current)}. Click to read it.\n\n${look.tooltip}` };
};

export const restartQuestion = (version, terminals) => {
  const question = `Restart Corvanta to install v${textOf(version)}?`;
  if (!terminals) return question;
  return `${question}\n\nThis closes ${terminals} open ${terminals === 1 ? 'terminal' : 'terminals'}.`;
};

export const openTerminalCount = () => allTiles().filter(hasSession).length;

// The menu's update item and a click on a ready or failed button.
export const activateUpdate = async () => {
  const status = updateStatusNow();
  if (!isObject(status) || status.state === 'disabled') return;
  if (status.state === 'ready') {
    const agreed = await askConfirm({ text: restartQuestion(status.version, openTerminalCount()), yes: 'Restart', no: 'Not now' });
    if (agreed) await pageApi().installUpdate().catch((error) => console.error('corvanta: update_install failed', error));
    return;
  }
  if (status.state === 'checking' || status.state === 'downloading') return;
  await runUpdateCheck();
};

const button = () => globalThis.document.getElementById('versionBtn');

export const paintVersionButton = () => {
  const node = button();
  if (!node) return;
  const view = versionButtonView(updateStatusNow(), releaseNotesNow(), settings().seenNotes);
  const label = globalThis.document.getElementById('versionLabel');
  if (label) label.textContent = view.label;
  let dot = node.querySelector('.version-dot');
  if (!dot) {
    dot = el('span', 'version-dot');
    node.append(dot);
  }
  dot.hidden = !view.dot;
  node.title = view.tooltip;
  for (const look of LOOKS) node.classList.toggle(look, look === view.look);
};

const clickVersionButton = () => {
  const status = updateStatusNow();
  if (isObject(status) && (status.state === 'ready' || status.state === 'error')) return activateUpdate();
  return toggleWhatsNew();
};

// After the workspaces are back, so that the count of open terminals is real.
export const startUpdates = () => {
  const api = pageApi();
  api.onUpdateStatus(setUpdateStatus);
  api.onMenuUpdate(() => { activateUpdate(); });
  onUpdateChange(paintVersionButton);
  const node = button();
  if (node) node.addEventListener('click', () => { clickVersionButton(); });
  const statusRead = readUpdateStatus();
  const notesRead = readReleaseNotes().then(() => {
    if (hasNews() && openTerminalCount() === 0) openWhatsNew();
  });
  return Promise.all([statusRead, notesRead]);
};
