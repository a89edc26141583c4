// Tiles: the registry of tile kinds, the names tiles go by, and the shell every tile is built in
// (header, body, grips), with the terminal kind's body and the placeholder kinds whose viewers
// are not in the page yet.
import { copySelection, pasteInto } from '../shared/clipboard.js';
import { el, setBtnIcon, svgIcon, typeChip } from '../shared/elements.js';
import { isObject, textOf } from '../shared/helpers.js';
import { termKeyHandler } from '../shared/keys.js';
import { showTermMenu } from '../shared/menus.js';
import { pageApi } from '../shared/page-api.js';
import { inlineRename } from '../shared/rename.js';
import { createTermView } from '../shared/term-view.js';
import { formatQuiet, statusNote } from '../shared/tile-status.js';
import { accountChip } from './accounts.js';
import { paintTileActions } from './actions.js';
import { onTileBell, statusOf } from './activity.js';
import { beat } from './pulse.js';
import { updateTargets } from './broadcast.js';
import {
  closeTile,
  dropFocus,
  focusTile,
  makeTileDraggable,
  openPlaceholder,
  queueFit,
  resetTileToDefault,
  restartTile,
  tileSizeIsDefault,
  toggleMax,
  wireGrips,
} from './grid.js';
import { notAvailable, sidebarChanged } from './projects.js';
import { settings } from './state.js';
import { syncHeightSlider } from './topbar.js';
import { autoWsName, renderTabs, saveWorkspaces } from './workspaces.js';

// The branch menu sits above the grid in the import order, so it hands itself in when it loads.
let branchMenu = null;
export const useBranchMenu = (show) => { branchMenu = show; };
// Filled in by the modules that pop tiles out, minimize them and draw the tile menu; they import
// this one, so they register here rather than being imported by it.
// `card` repaints a minimized tile's card whenever the tile's name or state is painted. Answers
// the actions as registered so far, so that other places can offer the same menu.
const windowActions = { pop: null, dock: null, minimize: null, menu: null, card: null };
export const useTileActions = (actions) => {
  Object.assign(windowActions, actions);
  return windowActions;
};
// Files dropped on a terminal land in its prompt; the module that reads drops hands itself in.
let termDrop = null;
export const useTermDrop = (wire) => { termDrop = wire; };
// The Studio chip, the Rojo chip and the flip to a tile's Studio face act through the modules
// that draw them, which register here for the same reason; the grid and the popouts reach the
// face the same way.
const studioActions = {
  studioClick: null, studioMenu: null, rojoClick: null, flip: null, paintFlip: null, fitFace: null, disposeFace: null,
};
export const useStudioActions = (actions) => Object.assign(studioActions, actions);
export const studioAction = (name, ...args) => { if (typeof studioActions[name] === 'function') studioActions[name](...args); };
const paintCard = (tile) => { if (tile.minCard && windowActions.card) windowActions.card(tile); };
// The registered action of that name, or null while its module is not in the page.
export const tileAction = (name) => (typeof windowActions[name] === 'function' ? windowActions[name] : null);

export const TILE_KINDS = new Map();

export const defineTileKind = (entry) => {
  if (!isObject(entry) || typeof entry.id !== 'string' || entry.id === '') throw new TypeError('a tile kind needs an id');
  TILE_KINDS.set(entry.id, { ...entry, session: entry.session === true });
  return TILE_KINDS.get(entry.id);
};

export const kindOf = (tile) => TILE_KINDS.get(tile && tile.kind) || TILE_KINDS.get('term');
export const hasSession = (tile) => Boolean(kindOf(tile) && kindOf(tile).session);
export const isDoc = (tile) => Boolean(tile) && tile.kind === 'doc';

export const autoLabel = (tile) => {
  const name = textOf(tile.name) || textOf(tile.kindLabel) || 'tile';
  return tile.index > 1 ? `${name}  #${tile.index}` : name;
};
export const tileLabel = (tile) => textOf(tile.title) || autoLabel(tile);


export const cannotSendText = (tile) => {
  const kind = kindOf(tile);
  if (kind && typeof kind.cannotSend === 'function') return kind.cannotSend(tile);
  return `that tile is ${(kind && kind.noun) || 'a tile'}, not a terminal — there is no shell in it to type into.`;
};

// Members every saved tile carries after its kind's own; a placeholder keeps the rest as it found them.
export const COMMON_SAVED = ['path', 'title', 'checked', 'height', 'span', 'offset', 'wide', 'tall', 'minimized', 'popped',
  'popBounds', 'popPinned', 'popOpacity', 'plain', 'seed', 'homeDisplay', 'studioLink', 'branch', 'worktree', 'account'];

// Kinds whose tiles other parts of the dashboard bring; until they do, a saved tile of one of
// them is kept as it was and shown as a placeholder saying what it waits for.
export const PLACEHOLDER_KINDS = [];

const placeholderDetail = (kind, entry) => {
  if (!isObject(entry)) return '';
  const named = entry.doc || entry.media || entry.url || entry.plugin || entry.path;
  return typeof named === 'string' ? named : '';
};

let instCounter = 0;

const button = (className, icon, title, onClick) => {
  const node = el('button', className);
  node.type = 'button';
  setBtnIcon(node, icon, title);
  node.addEventListener('click', (event) => {
    event.stopPropagation();
    onClick(event);
  });
  // A press on a header button must not start a drag or move the focus away from the terminal.
  node.addEventListener('mousedown', (event) => event.stopPropagation());
  return node;
};
export const tileButton = button;

// The minimize button of a tile kind that brings its own header: the bar's action when the
// page has one.
export const minimizeButton = (tile, title) => button('tile-btn', 'minimize', title, () => {
  const minimize = tileAction('minimize');
  if (minimize) minimize(tile);
  else notAvailable('Minimizing tiles to the bar is not available yet');
});

// ---- names

const whereOf = (tile) => {
  const path = textOf(tile.projectPath);
  if (tile.pin && tile.pin.path) return `${path}\n⎇ ${tile.pin.branch || 'worktree'} · ${tile.pin.path}`;
  return path;
};

export const paintName = (tile) => {
  if (!tile.nameEl) return;
  const kind = kindOf(tile);
  const label = tileLabel(tile);
  tile.nameEl.textContent = label;
  paintCard(tile);
  if (kind.paintName) {
    kind.paintName(tile);
    return;
  }
  const where = whereOf(tile);
  tile.nameEl.title = `${tile.title ? `${autoLabel(tile)}  ·  ` : ''}${where}\n\nDouble-click to rename`;
  if (tile.subEl) {
    tile.subEl.textContent = tile.title ? autoLabel(tile) : (textOf(tile.group) || textOf(tile.projectPath));
    tile.subEl.title = where;
  }
};

// A title of the tile's own; an empty one gives the automatic label back.
export const setTileTitle = (tile, text) => {
  if (text === textOf(tile.title)) return;
  tile.title = text;
  paintName(tile);
  const ws = tile.ws;
  if (ws && ws.autoNamed && [...ws.terms.values()][0] === tile) {
    ws.name = autoWsName(ws);
    renderTabs();
  }
  if (tile.popped && tile.popToken) {
    pageApi().popoutRename(tile.popToken, tile.title).catch(() => {});
  }
  saveWorkspaces();
};

export const startRename = (tile) => {
  if (!tile.nameEl || !tile.nameEl.isConnected) return;
  inlineRename(tile.nameEl, tile.title, (text) => {
    paintName(tile);
    setTileTitle(tile, text);
  }, { placeholder: autoLabel(tile), draggable: tile.head, className: 'tile-rename' });
};

// ---- the status on the tile

const STATE_WORDS = { working: 'working', 'needs-you': 'needs you', done: 'done', exited: 'exited' };

export const paintStatus = (tile) => {
  if (!tile.statusEl) return;
  const status = statusOf(tile);
  tile.status = status;
  paintCard(tile);
  if (!status) {
    tile.statusEl.hidden = true;
    beat(tile, null, paintStatus);
    return;
  }
  tile.statusEl.hidden = false;
  tile.statusEl.className = `tile-status is-${status.state === 'needs-you' ? 'needs' : status.state}`;
  let word = STATE_WORDS[status.state];
  if (status.state === 'done' && status.quietMs !== null) word += ` · ${formatQuiet(status.claude ? status.sinceMs : status.quietMs)}`;
  if (status.state === 'exited' && typeof tile.exitCode === 'number') word += ` · ${tile.exitCode}`;
  tile.statusWord.textContent = word;
  tile.statusEl.title = statusNote(status);
  tile.el.classList.toggle('needs-you', status.state === 'needs-you');
  beat(tile, status, paintStatus);
};

// Only a tile that is drawn carries the mark, and only a change repaints.
export const setAttention = (tile, on) => {
  const value = Boolean(on);
  if (!tile || !tile.el || tile.attention === value) return;
  tile.attention = value;
  tile.el.classList.toggle('attention', value);
  paintStatus(tile);
  renderTabs();
  sidebarChanged();
};

// ---- terminal views

export const mountView = (tile) => {
  if (!tile.termHost || tile.term) return;
  const view = createTermView(tile.termHost, settings().fontSize);
  tile.view = view;
  tile.term = view.term;
  tile.fit = view.fit;
  tile.term.attachCustomKeyEventHandler((event) => termKeyHandler(event, tile));
  tile.bellOff = tile.term.onBell(() => onTileBell(tile));
  tile.inputOff = tile.term.onData((data) => {
    if (!tile.id || tile.exited) return;
    if (tile.armed) {
      tile.armed = false;
      setAttention(tile, false);
    }
    if (tile.attention) setAttention(tile, false);
    pageApi().writeTerminal(tile.id, data);
  });
  if (typeof ResizeObserver === 'function') {
    tile.resizer = new ResizeObserver(() => queueFit(tile));
    tile.resizer.observe(tile.termHost);
  }
};

export const unmountView = (tile) => {
  for (const key of ['bellOff', 'inputOff']) {
    if (tile[key]) {
      try { tile[key].dispose(); } catch { /* already gone */ }
      tile[key] = null;
    }
  }
  if (tile.resizer) tile.resizer.disconnect();
  tile.resizer = null;
  if (tile.term) {
    try { tile.term.dispose(); } catch { /* already gone */ }
  }
  tile.term = null;
  tile.fit = null;
  tile.view = null;
  if (tile.termHost) tile.termHost.replaceChildren();
  setAttention(tile, false);
  if (dropFocus(tile)) syncHeightSlider();
};

// ---- the shell

export const makeTile = (kindId, seed = {}) => {
  instCounter += 1;
  return {
    instId: `inst${instCounter}`,
    kind: kindId,
    title: '',
    id: null,
    exited: false,
    popped: false,
    ws: null,
    span: null,
    offset: 0,
    wide: false,
    tall: false,
    lift: 0,
    height: null,
    heightWas: null,
    attention: false,
    armed: false,
    lastSeen: 0,
    ...seed,
  };
};

export const buildShell = (tile) => {
  const kind = kindOf(tile);
  const root = el('div', `tile tile-is-${kind.id}`);
  root.dataset.inst = tile.instId;
  tile.el = root;

  const head = el('div', 'tile-head');
  tile.head = head;
  if (kind.session) {
    root.classList.add('targeted');
    const check = el('input', 'tile-check');
    check.type = 'checkbox';
    check.checked = true;
    check.title = 'Broadcast target';
    check.addEventListener('mousedown', (event) => event.stopPropagation());
    check.addEventListener('change', () => {
      root.classList.toggle('targeted', check.checked);
      updateTargets();
      saveWorkspaces();
    });
    tile.check = check;
    head.append(check);
  }
  const chip = kind.chip ? kind.chip(tile) : typeChip('folder');
  chip.classList.add('tile-chip');
  head.append(chip);

  const titles = el('div', 'tile-titles');
  tile.nameEl = el('div', 'tile-name');
  tile.subEl = el('div', 'tile-sub');
  titles.append(tile.nameEl, tile.subEl);
  titles.addEventListener('dblclick', (event) => {
    event.stopPropagation();
    startRename(tile);
  });
  head.append(titles);

  tile.statusEl = el('span', 'tile-status');
  tile.statusEl.hidden = true;
  tile.statusDot = el('span', 'status-dot');
  tile.statusWord = el('span', 'status-word');
  tile.statusEl.append(tile.statusDot, tile.statusWord);
  head.append(tile.statusEl);

  tile.gitEl = el('span', 'git-chip');
  tile.gitEl.hidden = true;
  if (kind.session) {
    tile.gitEl.addEventListener('mousedown', (event) => event.stopPropagation());
    tile.gitEl.addEventListener('click', (event) => {
      event.stopPropagation();
      if (branchMenu) branchMenu(tile);
    });
  }
  head.append(tile.gitEl);

  if (kind.session) {
    tile.studioEl = el('span', 'tile-studio');
    tile.studioEl.hidden = true;
    tile.studioEl.addEventListener('mousedown', (event) => event.stopPropagation());
    tile.studioEl.addEventListener('click', (event) => {
      event.stopPropagation();
      studioAction('studioClick', tile, tile.studioEl, event);
    });
    tile.studioEl.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      event.stopPropagation();
      studioAction('studioMenu', tile, tile.studioEl);
    });
    tile.rojoEl = el('span', 'tile-rojo');
    tile.rojoEl.hidden = true;
    tile.rojoEl.addEventListener('mousedown', (event) => event.stopPropagation());
    tile.rojoEl.addEventListener('click', (event) => {
      event.stopPropagation();
      studioAction('rojoClick', tile, tile.rojoEl, event);
    });
    head.append(tile.studioEl, tile.rojoEl);
    tile.accountEl = accountChip(tile);
    head.append(tile.accountEl);
  }

  const actions = el('div', 'tile-actions');
  tile.btns = el('div', 'tile-btns');
  tile.maxBtn = button('tile-btn max-btn', 'expand', 'Maximize · shift-click for the full row, alt-click for the full height',
    (event) => toggleMax(tile, event.shiftKey, event.altKey));
  const close = button('tile-btn close-btn', 'close', kind.closeTitle || 'Close', () => closeTile(tile));
  actions.append(tile.btns, close);
  head.append(actions);
  head.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    if (windowActions.menu) windowActions.menu(event, tile);
    else notAvailable('The tile menu is not available yet');
  });
  root.append(head);

  tile.body = el('div', 'tile-body');
  root.append(tile.body);
  root.addEventListener('mousedown', () => focusTile(tile), true);

  const grip = (className, title) => {
    const node = el('div', `grip ${className}`);
    node.title = title;
    root.append(node);
    return node;
  };
  const bottom = grip('grip-b', 'Drag to resize this tile · shift-drag to resize every tile · double-click to reset');
  const left = grip('grip-l', 'Drag to share this row differently · double-click to even it out');
  const right = grip('grip-r', 'Drag to share this row differently · double-click to even it out');
  // Corners come after the side grips so that they win where they overlap.
  const cornerL = grip('grip-cl', 'Drag to resize both ways at once · double-click to reset');
  const cornerR = grip('grip-cr', 'Drag to resize both ways at once · double-click to reset');
  wireGrips(tile, { bottom, left, right, cornerL, cornerR });
  makeTileDraggable(tile);
  return root;
};

// ---- kinds

const buildTermBody = (tile) => {
  tile.face = 'term';
  tile.flipBtn = button('tile-btn tile-flip', 'studio', 'Show Studio\'s output', () => studioAction('flip', tile));
  tile.flipBtn.hidden = true;
  tile.btns.append(
    tile.flipBtn,
    button('tile-btn', 'clear', 'Clear screen', () => { if (tile.term) tile.term.clear(); }),
    button('tile-btn', 'restart', 'Restart shell', () => restartTile(tile)),
    button('tile-btn', 'popout', 'Pop out into its own window',
      () => (windowActions.pop ? windowActions.pop(tile) : notAvailable('Popping tiles out into windows of their own is not available yet'))),
    button('tile-btn', 'minimize', 'Minimize — tuck this terminal into the bar below, still running',
      () => (windowActions.minimize ? windowActions.minimize(tile) : notAvailable('Minimizing tiles to the bar is not available yet'))),
    tile.maxBtn,
  );
  paintTileActions(tile);
  tile.termHost = el('div', 'term-host');
  tile.exitMsg = el('div', 'exit-note');
  tile.exitText = el('span', 'exit-text', 'process exited');
  const restart = el('button', 'note-action', 'Restart');
  restart.type = 'button';
  restart.addEventListener('click', () => restartTile(tile));
  tile.exitMsg.append(tile.exitText, restart);
  tile.popNote = el('div', 'pop-note');
  const back = el('button', 'note-action', 'Bring back');
  back.type = 'button';
  back.addEventListener('click', () => { if (windowActions.dock) windowActions.dock(tile); });
  tile.popNote.append(el('span', 'pop-text', 'popped out'), back);
  tile.problemEl = el('div', 'tile-problem');
  tile.problemEl.hidden = true;
  tile.faceEl = el('div', 'tile-face');
  tile.faceEl.hidden = true;
  tile.body.append(tile.termHost, tile.faceEl, tile.exitMsg, tile.popNote, tile.problemEl);

  tile.termHost.addEventListener('contextmenu', (event) => {
    showTermMenu(event, tile, () => focusTile(tile), [{
      label: 'Reset size', enabled: !tileSizeIsDefault(tile), action: () => resetTileToDefault(tile),
    }]);
  });
  tile.termHost.addEventListener('mousedown', (event) => {
    if (event.button !== 1) return;
    event.preventDefault();
    focusTile(tile);
    if (tile.term) pasteInto(tile.term);
  });
  tile.termHost.addEventListener('mouseup', (event) => {
    if (event.button === 0 && settings().copyOnSelect !== false && tile.term && tile.term.hasSelection()) {
      copySelection(tile.term);
    }
  });
  paintName(tile);
  mountView(tile);
  if (termDrop) termDrop(tile, tile.el);
};

// A sentence in the tile's body about something that went wrong, with the reason.
export const showProblem = (tile, text) => {
  if (!tile.problemEl) return;
  tile.problemEl.textContent = text;
  tile.problemEl.hidden = !text;
  if (tile.el) tile.el.classList.toggle('has-problem', Boolean(text));
};

defineTileKind({
  id: 'term',
  session: true,
  noun: 'a terminal',
  closeTitle: 'Close terminal',
  chip: (tile) => typeChip(tile.type),
  build: buildTermBody,
  dispose: (tile) => {
    studioAction('disposeFace', tile);
    unmountView(tile);
  },
  // While the Studio face lies over the shell the keys go to the face, which takes none: typing
  // into a shell nobody can see would run commands unseen.
  focus: (tile) => {
    if (tile.face === 'studio' && tile.faceTerm) tile.faceTerm.focus();
    else if (tile.term) tile.term.focus();
  },
});

for (const [id, noun, icon, label, waitsFor] of PLACEHOLDER_KINDS) {
  defineTileKind({
    id,
    session: false,
    noun,
    placeholder: true,
    closeTitle: 'Close',
    chip: () => {
      const chip = el('span', 'ptype kind-file');
      chip.append(svgIcon(icon));
      chip.title = label;
      return chip;
    },
    file: (tile) => placeholderDetail(id, tile.entry),
    build: (tile) => {
      tile.btns.append(tile.maxBtn);
      const box = el('div', 'placeholder');
      const face = el('div', 'placeholder-icon');
      face.append(svgIcon(icon));
      const detail = placeholderDetail(id, tile.entry);
      box.append(
        face,
        el('div', 'placeholder-title', `${label} tiles are not available yet`),
        el('div', 'placeholder-text', `This tile waits for ${waitsFor}. It is kept as it was saved and opens for real once that part of Corvanta is in place.`),
      );
      if (detail) box.append(el('div', 'placeholder-path', detail));
      tile.body.append(box);
      paintName(tile);
      if (tile.subEl) tile.subEl.textContent = detail || noun;
    },
    // Whatever the saved entry held beyond the members every tile writes goes back unchanged.
    save: (tile) => {
      const own = {};
      for (const [key, value] of Object.entries(tile.entry || {})) if (!COMMON_SAVED.includes(key)) own[key] = value;
      own.kind = id;
      return own;
    },
    restore: (entry, ws, options) => openPlaceholder(id, label, entry, ws, options),
  });
}
