// Chat tiles: a conversation with Claude Code in a tile. The transcript view draws it; this module
// starts and closes the agent on the host, routes its frames and its end to the right tile, keeps
// the agent's session id for a restored workspace, and answers the registry's questions.
import { basename, el, svgIcon } from '../shared/elements.js';
import { failureText, isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { chipText, tileAccountChips } from './account-choices.js';
import { CorvantaChat } from './chat-view.js';
import { askConfirm } from './confirm.js';
import { activeWs, saveWorkspaces } from './workspaces.js';
import { closeTile, placeOpenedTile, tileCwd } from './grid.js';
import { projectFor } from './projects.js';
import {
  autoLabel, defineTileKind, makeTile, minimizeButton, paintName, setTileTitle, startRename, tileAction, tileButton,
} from './tiles.js';

const CHAT_CHIP_TITLE = 'A chat with Claude';
const ACCOUNT_TITLE = 'The account this chat is running on — set it on the project, then start a new chat';
const RESET_QUESTION = 'Start this chat again? The conversation so far is lost.';
const RESUMED_NOTE = 'Picking up where this conversation left off.';
const ENDED_NOTE = 'This chat session ended.';
export const CHAT_CANNOT_SEND = 'that tile is a chat, not a terminal. It has no shell to type into — the human types into it.';
export const CHAT_CANNOT_READ = 'that tile is a chat, not a terminal. There is no screen to read back off it.';

// Host chat id → tile; chat ids and terminal ids are separate namespaces.
export const chatTiles = new Map();

// Frames and an end that arrive for a chat whose chat_create answer is still on the way: an agent
// that dies at once can report its end before the page learns its id. Kept only while a start is
// pending, so an event for a chat already closed is dropped.
const EARLY_FRAMES_MAX = 512;
const early = { pending: 0, frames: new Map(), exits: new Map() };

const startEnded = () => {
  early.pending -= 1;
  if (early.pending > 0) return;
  early.frames.clear();
  early.exits.clear();
};

const chatChip = (className) => {
  const chip = el('span', className);
  chip.append(svgIcon('chat'));
  chip.title = CHAT_CHIP_TITLE;
  return chip;
};

const repaintCard = (tile) => {
  const card = tileAction('card');
  if (card && tile.minCard) card(tile);
};

// Only accounts other than the built-in login are shown; the chip has no menu, since a chat's
// account is chosen when it starts.
const paintChatAccount = (tile) => {
  const chip = tile.accountEl;
  if (!chip) return;
  const chips = tileAccountChips(tile);
  chip.hidden = chips.length === 0;
  chip.textContent = chipText(chips);
};

// ---- the view

const permitChat = async (tile, requestId, decision, suggestion) => {
  try {
    await pageApi().chatPermit(tile.chatId, requestId, decision, suggestion, null);
  } catch (error) {
    // A lost answer leaves the agent waiting on it, so this failure is the one shown.
    if (tile.chatView) tile.chatView.note(`That answer did not reach the session: ${failureText(error)}`, 'bad');
  }
};

const attachChatView = (tile) => {
  tile.chatView = CorvantaChat.createChatView(tile.host, {
    onSend: (text, images) => sendChat(tile, text, images),
    onStop: () => stopChat(tile),
    onPermit: (requestId, decision, suggestion) => permitChat(tile, requestId, decision, suggestion),
    onReady: (sessionId) => {
      if (!isText(sessionId) || !sessionId || sessionId === tile.chatSession) return;
      tile.chatSession = sessionId;
      saveWorkspaces();
    },
  });
  return tile.chatView;
};

const buildChatBody = (tile) => {
  const chip = el('span', 'account-chip chat-account');
  chip.hidden = true;
  chip.title = ACCOUNT_TITLE;
  tile.accountEl = chip;
  const actions = tile.btns.parentNode;
  if (actions && actions.parentNode === tile.head) tile.head.insertBefore(chip, actions);
  else tile.head.append(chip);
  tile.btns.append(
    tileButton('tile-btn', 'restart', 'Start the conversation again from nothing', () => resetChat(tile)),
    minimizeButton(tile, 'Minimize — tuck this chat into the bar below'),
    tile.maxBtn,
  );
  tile.host = el('div', 'chat-host');
  tile.body.append(tile.host);
  attachChatView(tile);
  paintName(tile);
};

// ---- the host's chat

export const startChat = async (tile, resume = null) => {
  const wanted = isText(resume) && resume ? resume : null;
  early.pending += 1;
  let reply;
  try {
    reply = await pageApi().chatCreate(tileCwd(tile), wanted, null, null, tile.account || null, textOf(tile.projectPath));
  } catch (error) {
    startEnded();
    if (tile.chatView) tile.chatView.note(failureText(error), 'bad');
    return false;
  }
  if (!isObject(reply) || !isText(reply.id) || !reply.id) {
    startEnded();
    if (tile.chatView) tile.chatView.note('The chat could not start: the host gave no chat id.', 'bad');
    return false;
  }
  if (!tile.el || !tile.ws) {
    // Closed while the agent was starting.
    startEnded();
    pageApi().chatClose(reply.id).catch(() => {});
    return false;
  }
  tile.chatId = reply.id;
  tile.exited = false;
  tile.accounts = Array.isArray(reply.accounts) ? reply.accounts : [];
  paintChatAccount(tile);
  chatTiles.set(tile.chatId, tile);
  if (wanted && tile.chatView) tile.chatView.note(RESUMED_NOTE);
  const frames = early.frames.get(tile.chatId) || [];
  const ended = early.exits.get(tile.chatId);
  early.frames.delete(tile.chatId);
  early.exits.delete(tile.chatId);
  startEnded();
  for (const frame of frames) takeChatFrame({ id: tile.chatId, frame });
  if (ended) takeChatExit(ended);
  return true;
};

export const sendChat = async (tile, text, images) => {
  // A tile whose chat never started has nothing to send to; the view must not stay busy for it.
  if (!tile.chatId) {
    if (tile.chatView) tile.chatView.setBusy(false);
    return;
  }
  try {
    await pageApi().chatSend(tile.chatId, text, Array.isArray(images) ? images : []);
  } catch (error) {
    if (!tile.chatView) return;
    tile.chatView.setBusy(false);
    tile.chatView.note(failureText(error), 'bad');
  }
};

export const stopChat = async (tile) => {
  if (!tile.chatId) return;
  try {
    await pageApi().chatInterrupt(tile.chatId);
  } catch (error) {
    if (tile.chatView) tile.chatView.note(`Could not stop that turn: ${failureText(error)}`, 'bad');
  }
};

// The tile leaves chatTiles before the close, so the end the host reports for it finds no tile.
export const disposeChat = (tile) => {
  if (!tile.chatId) return;
  const id = tile.chatId;
  chatTiles.delete(id);
  tile.chatId = null;
  pageApi().chatClose(id).catch(() => {});
};

// The session id is exactly what a reset throws away, so the new chat starts without it.
export const resetChat = async (tile) => {
  if (!(await askConfirm({ text: RESET_QUESTION, yes: 'Start again', no: 'Keep it' }))) return;
  if (!tile.el || !tile.ws) return;
  disposeChat(tile);
  tile.chatSession = null;
  tile.exited = false;
  if (tile.chatView) tile.chatView.destroy();
  tile.host.replaceChildren();
  attachChatView(tile);
  await startChat(tile, null);
  repaintCard(tile);
  saveWorkspaces();
};

// ---- opening

export const openChat = async (project, options = {}) => {
  const ws = options.ws || activeWs();
  if (!ws) return null;
  const given = isObject(project) ? project : {};
  const path = textOf(given.path);
  const tile = makeTile('chat', {
    index: 1,
    projectPath: path,
    name: textOf(given.name) || (path ? basename(path) : '') || 'Chat',
    group: textOf(given.group),
    type: textOf(given.type) || 'folder',
    hasGit: given.hasGit === true,
    chatId: null,
    // A resumed conversation keeps its id until the agent names one, so a save meanwhile keeps it.
    chatSession: isText(options.resume) && options.resume ? options.resume : null,
    chatView: null,
    accounts: [],
  });
  return placeOpenedTile(tile, ws, options, () => startChat(tile, options.resume || null));
};

// ---- the host's events

export const takeChatFrame = (payload) => {
  if (!isObject(payload) || !isText(payload.id)) return;
  const tile = chatTiles.get(payload.id);
  if (!tile) {
    if (early.pending <= 0) return;
    const held = early.frames.get(payload.id) || [];
    if (held.length < EARLY_FRAMES_MAX) held.push(payload.frame);
    early.frames.set(payload.id, held);
    return;
  }
  if (!tile.chatView) return;
  const busy = tile.chatView.isBusy();
  tile.chatView.frame(payload.frame);
  if (busy !== tile.chatView.isBusy()) repaintCard(tile);
};

export const takeChatExit = (payload) => {
  if (!isObject(payload) || !isText(payload.id)) return;
  const tile = chatTiles.get(payload.id);
  if (!tile) {
    if (early.pending > 0) early.exits.set(payload.id, payload);
    return;
  }
  tile.exited = true;
  if (!tile.chatView) return;
  tile.chatView.setBusy(false);
  const stderr = textOf(payload.stderr).trim();
  tile.chatView.note(stderr ? `${ENDED_NOTE}\n${stderr}` : ENDED_NOTE, 'bad');
  repaintCard(tile);
};

// ---- what the registry asks of a chat tile

const turnRunning = (tile) => Boolean(tile.chatView && tile.chatView.isBusy());

export const chatTileMenu = (tile, rows, { head } = {}) => {
  rows.add('Rename this tile…', true, () => {
    // The name is edited in the header, which a minimized tile hides.
    const show = tileAction('show');
    if (tile.minimized && show) show(tile, { skipFocus: true });
    startRename(tile);
  });
  if (textOf(tile.title)) rows.add(`Reset name to ${autoLabel(tile)}`, true, () => setTileTitle(tile, ''));
  rows.sep();
  rows.add('Start this chat again', true, () => resetChat(tile));
  rows.add('Stop the current turn', turnRunning(tile), () => stopChat(tile));
  if (textOf(tile.projectPath) && rows.project) rows.project(tile, head);
  rows.sep();
  const minimize = tileAction('minimize');
  rows.add(tile.minimized ? 'Put back in the grid' : 'Minimize to the bar below', Boolean(minimize), () => { if (minimize) minimize(tile); });
  rows.add('Close chat', true, () => closeTile(tile));
  return true;
};

// The basis is always "observed": every chat state is something the page saw on the wire.
export const chatListRow = (tile, ws) => {
  const row = {
    tile: tile.instId, kind: 'chat', workspace: ws ? ws.name : '', activeWorkspace: Boolean(ws) && ws === activeWs(),
    path: textOf(tile.projectPath), title: tile.title || null,
    status: tile.exited === true ? 'exited' : (tile.chatView ? tile.chatView.state() : 'idle'),
    basis: 'observed',
  };
  const accounts = (Array.isArray(tile.accounts) ? tile.accounts : []).filter(isObject);
  if (accounts.length) {
    row.accounts = accounts.map((view) => ({ cli: textOf(view.cli), account: textOf(view.id), name: textOf(view.name), from: textOf(view.source) }));
  }
  row.busy = turnRunning(tile);
  row.ended = tile.exited === true;
  row.minimized = tile.minimized === true;
  return row;
};

// A transcript is not offered as a screen.
export const chatReadRow = () => {
  throw new Error(CHAT_CANNOT_READ);
};

const restoreChat = (entry, ws, options = {}) => {
  const path = textOf(entry.path);
  const known = path ? projectFor(path) : null;
  const project = { ...(isObject(known) ? known : {}), path, name: (path ? basename(path) : '') || 'Chat' };
  return openChat(project, { ...options, ws, resume: isText(entry.chatSession) && entry.chatSession ? entry.chatSession : null });
};

defineTileKind({
  id: 'chat',
  session: false,
  noun: 'a chat',
  closeTitle: 'Close this chat',
  chip: () => chatChip('ptype type-chip chat-chip'),
  minChip: () => chatChip('ptype chat-chip'),
  minNote: (tile) => (turnRunning(tile) ? 'a chat, mid-answer' : 'a chat'),
  build: buildChatBody,
  dispose: (tile) => {
    disposeChat(tile);
    if (tile.chatView) tile.chatView.destroy();
    tile.chatView = null;
  },
  // Every press in the tile focuses it; one inside the transcript keeps its own focus.
  focus: (tile) => {
    const active = globalThis.document ? globalThis.document.activeElement : null;
    if (tile.chatView && !(active && tile.el && tile.el.contains(active))) tile.chatView.focus();
  },
  menu: chatTileMenu,
  open: openChat,
  row: chatListRow,
  read: chatReadRow,
  save: (tile) => ({ kind: 'chat', chatSession: tile.chatSession || null }),
  restore: restoreChat,
  cannotSend: () => CHAT_CANNOT_SEND,
});
