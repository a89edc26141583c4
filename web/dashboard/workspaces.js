// Workspaces: several named grids with their own root, columns and tile height, shown one at a
// time under a strip of tabs, saved in the settings and restored at the next start.
// Published as CorvantaWorkspaces; `install(page)` adds the page functions.
(() => {
  'use strict';

  const RECENT_ROOTS_MAX = 10;
  const TAB_MENU_GAP = 4;

  const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
  const textOf = (value) => (typeof value === 'string' ? value : '');
  const isText = (value) => typeof value === 'string';

  const WS_ID = /^ws(\d+)$/;
  const highestSeq = (ids) => ids.reduce((high, id) => {
    const match = isText(id) ? WS_ID.exec(id) : null;
    return match ? Math.max(high, Number(match[1])) : high;
  }, 0);

  // The saved form of a live tile: the kind's own members first, then the common ones.
  const serializeTile = (tile, own = {}) => ({
    ...own,
    path: textOf(tile.projectPath),
    title: tile.title ? tile.title : null,
    checked: tile.check ? tile.check.checked : tile.checked !== false,
    height: tile.height || (tile.tall ? tile.heightWas || null : null),
    span: tile.wide ? null : tile.span || null,
    offset: tile.wide ? null : tile.offset || null,
    wide: tile.wide === true,
    tall: tile.tall === true,
    minimized: tile.minimized === true,
    popped: tile.popped === true,
    popBounds: tile.popBounds || null,
    popPinned: tile.popPinned === true,
    popOpacity: typeof tile.popOpacity === 'number' ? tile.popOpacity : 1,
    plain: tile.plain === true,
    seed: tile.seed ? { cmd: tile.seed.cmd, prompt: textOf(tile.seed.prompt) } : null,
    homeDisplay: tile.homeDisplay || null,
    studioLink: isText(tile.studioLink) ? tile.studioLink : null,
    branch: tile.pin ? tile.pin.branch || null : null,
    worktree: tile.pin ? tile.pin.path : null,
    account: tile.account || null,
  });

  const tabTooltip = ({ name, root, startup, count }) => {
    let text = `${textOf(name)}  ·  ${root ? root : 'no root set'}`;
    if (isText(startup)) text += `\nNew terminals here run: ${startup === '' ? 'a plain shell' : startup}`;
    if (count > 1) text += '\n\nCtrl+Tab / Ctrl+Shift+Tab to switch workspaces';
    return text;
  };

  const install = (page) => {
    const { state, api } = page;
    const S = window.CorvantaShared;
    const { el } = S;
    const P = window.CorvantaPageSettings;
    let seq = 0;

    // ---- building

    const makeWorkspace = (saved) => {
      const ws = {
        id: saved.id,
        name: textOf(saved.name),
        autoNamed: saved.autoNamed === true,
        columns: P.columnsOf(saved.columns),
        tileHeight: P.tileHeightOf(saved.tileHeight),
        root: textOf(saved.root) || textOf(state.settings.root),
        startup: isText(saved.startup) ? saved.startup : null,
        lastProject: isText(saved.lastProject) ? saved.lastProject : null,
        terms: new Map(),
        restored: false,
        savedTerminals: Array.isArray(saved.terminals) ? saved.terminals.slice() : [],
      };
      ws.gridEl = el('div', 'ws-grid');
      ws.gridEl.dataset.ws = ws.id;
      ws.gridEl.style.setProperty('--tracks', String(page.TRACKS));
      ws.gridEl.style.setProperty('--sub', String(page.defaultSpan(ws)));
      ws.gridEl.style.setProperty('--tile-h', `${ws.tileHeight}px`);
      ws.minEl = el('div', 'min-tray');
      ws.minEl.dataset.ws = ws.id;
      page.ui.gridHost.append(ws.gridEl);
      if (page.ui.minTrays) page.ui.minTrays.append(ws.minEl);
      page.wireGridDnd(ws);
      return ws;
    };

    const initWorkspaces = async () => {
      const saved = state.settings.workspaces;
      seq = highestSeq(saved.map((entry) => entry.id));
      state.workspaces = saved.map(makeWorkspace);
      for (const ws of state.workspaces) if (!ws.name) ws.name = autoWsName(ws);
      renderTabs();
      const first = state.workspaces.find((ws) => ws.id === state.settings.activeWorkspace) || state.workspaces[0];
      await activateWorkspace(first);
    };

    const activateWorkspace = async (ws) => {
      if (!ws) return;
      const before = state.activeWs;
      if (before && before !== ws) {
        if (page.isWatching()) page.stampSeen(before);
        before.gridEl.classList.remove('active');
        before.minEl.classList.remove('active');
      }
      state.activeWs = ws;
      state.terms = ws.terms;
      ws.gridEl.classList.add('active');
      ws.minEl.classList.add('active');
      if (state.focused && state.focused.ws !== ws) state.focused = null;
      page.syncHeightSlider();
      page.markColumns(ws.columns);
      state.settings.activeWorkspace = ws.id;
      renderTabs();
      page.updateTargets();
      page.updateGroupChips();
      page.syncTallHeight();
      page.layoutAfterChange();
      saveWorkspaces();

      await page.rescanSidebar();
      if (state.activeWs !== ws) return;
      if (!ws.restored) {
        await restoreWorkspaceTerminals(ws);
        if (state.activeWs !== ws) return;
      }
      window.requestAnimationFrame(() => page.fitAll(ws));
    };

    const restoreWorkspaceTerminals = async (ws) => {
      ws.restored = true;
      const skipped = new Map();
      // Entries leave the saved list one by one, so a save meanwhile loses none of them.
      while (ws.savedTerminals.length) {
        const entry = ws.savedTerminals.shift();
        const common = {
          ws, title: textOf(entry.title), height: entry.height, span: entry.span, offset: entry.offset,
          wide: entry.wide === true, tall: entry.tall === true, focus: false, skipSave: true,
        };
        if (isText(entry.kind)) {
          const kind = window.CorvantaTiles.TILE_KINDS.get(entry.kind);
          if (!kind || typeof kind.restore !== 'function') {
            skipped.set(entry.kind, (skipped.get(entry.kind) || 0) + 1);
            continue;
          }
          await kind.restore(entry, ws, { ...common, duplicate: true });
          continue;
        }
        const seed = entry.seed && isText(entry.seed.cmd)
          ? { cmd: entry.seed.cmd, prompt: textOf(entry.seed.prompt), submit: false } : null;
        const pin = isText(entry.worktree) && entry.worktree ? { branch: textOf(entry.branch), path: entry.worktree } : null;
        const tile = await page.openProjectTerminal(entry.path, {
          ...common,
          checked: entry.checked !== false,
          plain: entry.plain === true,
          seed,
          pin,
          account: isText(entry.account) ? entry.account : null,
          skipRecent: true,
        });
        if (!tile) continue;
        tile.homeDisplay = entry.homeDisplay || null;
        if (isText(entry.studioLink)) tile.studioLink = entry.studioLink;
        if (entry.popped) {
          // Popping out is not in the page yet: the tile stays in the grid and says so.
          tile.popBounds = entry.popBounds || null;
          tile.popPinned = entry.popPinned === true;
          tile.popOpacity = typeof entry.popOpacity === 'number' ? entry.popOpacity : 1;
        }
      }
      for (const [kind, count] of skipped) {
        page.notice(`${count === 1 ? 'A saved tile' : `${count} saved tiles`} of the unknown kind “${kind}” ${count === 1 ? 'was' : 'were'} left out of ${ws.name}.`);
      }
      saveWorkspaces();
    };

    const cycleWorkspace = (direction) => {
      const list = state.workspaces;
      if (list.length < 2) return;
      const at = list.indexOf(state.activeWs);
      const next = list[(at + (direction < 0 ? -1 : 1) + list.length) % list.length];
      activateWorkspace(next);
      const tab = page.ui.wsTabs && page.ui.wsTabs.querySelector(`.ws-tab[data-ws="${next.id}"]`);
      if (tab) tab.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    };

    const newWorkspace = async (options = {}) => {
      const root = textOf(options.root) || activeRoot();
      const ws = makeWorkspace({
        id: `ws${++seq}`,
        name: isText(options.name) && options.name ? options.name : `Workspace ${state.workspaces.length + 1}`,
        autoNamed: !(isText(options.name) && options.name),
        columns: 2,
        tileHeight: 340,
        root,
        startup: null,
        lastProject: isText(options.lastProject) ? options.lastProject : null,
        terminals: [],
      });
      ws.restored = true;
      state.workspaces.push(ws);
      if (options.root) pushRecentRoot(options.root);
      await activateWorkspace(ws);
      return ws;
    };

    const newWorkspaceFor = (path, name) => newWorkspace({
      root: path, name: isText(name) && name ? name : S.basename(path), lastProject: path,
    });

    // The folder the user picks in the root dialog, or null when cancelled or it did not open.
    const pickFolder = async () => {
      try {
        const chosen = await api.chooseRoot(activeRoot());
        return isText(chosen) && chosen ? chosen : null;
      } catch (error) {
        page.notice(`The folder dialog did not open: ${page.failureText(error)}`, 'error');
        return null;
      }
    };

    const newWorkspaceForFolder = async () => {
      const chosen = await pickFolder();
      if (chosen) await newWorkspaceFor(chosen);
    };

    const closeWorkspace = async (ws) => {
      for (const tile of [...ws.terms.values()]) {
        if (tile.popped && tile.popToken) {
          tile.popped = false;
          api.popoutClose(tile.popToken).catch(() => {});
        }
        if (tile.id) {
          state.sessions.delete(tile.id);
          api.killTerminal(tile.id).catch(() => {});
          tile.id = null;
        }
        const kind = page.kindOf(tile);
        if (kind.dispose) kind.dispose(tile);
        page.setAttention(tile, false);
        if (state.focused === tile) state.focused = null;
      }
      ws.terms.clear();
      ws.gridEl.remove();
      ws.minEl.remove();
      const at = state.workspaces.indexOf(ws);
      state.workspaces.splice(at, 1);
      if (state.workspaces.length === 0) {
        seq = 0;
        await newWorkspace({ name: '' });
        return;
      }
      if (state.activeWs === ws) {
        state.activeWs = null;
        await activateWorkspace(state.workspaces[Math.max(0, at - 1)]);
      } else {
        renderTabs();
      }
      saveWorkspaces();
      page.sidebarChanged();
    };

    // ---- naming

    const autoWsName = (ws) => {
      const first = [...ws.terms.values()][0];
      if (first) return page.tileLabel(first);
      return `Workspace ${state.workspaces.indexOf(ws) + 1}`;
    };

    const renameWorkspace = (ws, name) => {
      const text = textOf(name).trim();
      if (!text) {
        resetWorkspaceName(ws);
        return;
      }
      ws.name = text;
      ws.autoNamed = false;
      renderTabs();
      saveWorkspaces();
    };

    const resetWorkspaceName = (ws) => {
      ws.autoNamed = true;
      ws.name = autoWsName(ws);
      renderTabs();
      saveWorkspaces();
    };

    // ---- saving

    const serializeWs = (ws) => {
      const terminals = [...ws.terms.values()].map((tile) => {
        const kind = page.kindOf(tile);
        return serializeTile(tile, kind.save ? kind.save(tile) : {});
      });
      // A workspace never brought to the front keeps the tiles it was saved with.
      terminals.push(...ws.savedTerminals);
      return {
        id: ws.id,
        name: ws.name,
        autoNamed: ws.autoNamed,
        columns: ws.columns,
        tileHeight: ws.tileHeight,
        root: ws.root,
        startup: ws.startup,
        lastProject: ws.lastProject,
        terminals,
      };
    };

    const saveWorkspaces = () => {
      if (!state.workspaces.length) return;
      page.persist({
        workspaces: state.workspaces.map(serializeWs),
        activeWorkspace: state.activeWs ? state.activeWs.id : state.settings.activeWorkspace,
      });
    };

    const wsTerminalCount = (ws) => {
      let count = 0;
      for (const tile of ws.terms.values()) if (page.hasSession(tile) && tile.id) count++;
      count += ws.savedTerminals.filter((entry) => !isText(entry.kind)).length;
      return count;
    };

    // ---- the tab strip

    const distinctRoots = () => new Set(state.workspaces.map((ws) => ws.root).filter(Boolean)).size;

    const renderTabs = () => {
      const strip = page.ui.wsTabs;
      if (!strip) return;
      strip.replaceChildren();
      const manyRoots = distinctRoots() > 1;
      for (const ws of state.workspaces) {
        const tab = el('div', ws === state.activeWs ? 'ws-tab active' : 'ws-tab');
        tab.dataset.ws = ws.id;
        tab.title = tabTooltip({ name: ws.name, root: ws.root, startup: ws.startup, count: state.workspaces.length });
        if (ws === state.activeWs) tab.append(el('span', 'ws-dot'));
        const name = el('span', 'ws-name', ws.name);
        tab.append(name);
        const rootName = ws.root ? S.basename(ws.root) : '';
        if (manyRoots && rootName && rootName !== ws.name) tab.append(el('span', 'ws-root', rootName));
        const count = wsTerminalCount(ws);
        if (count) tab.append(el('span', 'ws-count', String(count)));
        const waiting = page.wsAttentionCount(ws);
        if (waiting) {
          const mark = el('span', 'ws-wait', String(waiting));
          mark.title = `${waiting} terminal${waiting > 1 ? 's' : ''} waiting on you`;
          tab.append(mark);
        }
        if (page.wsHasFinished(ws)) {
          const mark = el('span', 'ws-done');
          mark.append(S.svgIcon('check'));
          mark.title = 'Something here has finished';
          tab.append(mark);
        }
        const close = el('button', 'ws-close');
        close.type = 'button';
        S.setBtnIcon(close, 'close', 'Close workspace');
        close.addEventListener('click', (event) => {
          event.stopPropagation();
          closeWorkspace(ws);
        });
        tab.append(close);
        tab.addEventListener('click', () => { if (state.activeWs !== ws) activateWorkspace(ws); });
        tab.addEventListener('dblclick', (event) => {
          event.stopPropagation();
          startRenameTab(tab, ws, name);
        });
        tab.addEventListener('contextmenu', (event) => {
          event.preventDefault();
          showWsMenu(event, tab, ws);
        });
        page.makeTabDraggable(tab, ws);
        strip.append(tab);
      }
      const add = el('button', 'ws-new');
      add.type = 'button';
      S.setBtnIcon(add, 'plus', 'New workspace');
      add.addEventListener('click', () => newWorkspace());
      strip.append(add);
      page.paintActivityChip();
    };

    const startRenameTab = (tab, ws, nameEl) => {
      S.inlineRename(nameEl, ws.autoNamed ? '' : ws.name, (text) => renameWorkspace(ws, text),
        { placeholder: ws.name, draggable: tab, className: 'ws-rename' });
    };

    // ---- menus

    const menuBox = (className, heading) => {
      const menu = el('div', `ctx-menu ${className}`);
      menu.setAttribute('role', 'menu');
      if (heading) menu.append(el('div', 'ctx-head', heading));
      return menu;
    };

    const menuItem = (menu, label, action, { enabled = true, note = '', checked = false, title = '' } = {}) => {
      const row = el('div', enabled ? 'ctx-item' : 'ctx-item disabled');
      row.setAttribute('role', 'menuitem');
      if (checked) row.classList.add('checked');
      row.append(el('span', 'ctx-label', label));
      if (note) row.append(el('span', 'ctx-item-note', note));
      if (title) row.title = title;
      row.addEventListener('mouseenter', () => S.closeCtxSubs(menu));
      row.addEventListener('mousedown', (event) => {
        event.preventDefault();
        event.stopPropagation();
        if (!enabled) return;
        S.hideCtxMenu();
        action();
      });
      menu.append(row);
      return row;
    };

    const menuRule = (menu) => menu.append(el('div', 'ctx-sep'));

    const openAt = (menu, x, y) => S.openCtxMenu(menu, (width, height) =>
      S.menuPlace(x, y, width, height, window.innerWidth, window.innerHeight));

    const showWsMenu = (event, tab, ws) => {
      const menu = menuBox('ws-menu', ws.name);
      menuItem(menu, 'Rename workspace…', () => {
        const name = tab.querySelector('.ws-name');
        if (name) startRenameTab(tab, ws, name);
      });
      menuItem(menu, `Reset name to ${autoWsName(ws)}`, () => resetWorkspaceName(ws), { enabled: !ws.autoNamed });
      menuRule(menu);
      menuItem(menu, 'Change root folder…', async () => {
        await activateWorkspace(ws);
        showRootMenu(page.ui.rootBtn);
      });
      const override = isText(ws.startup) ? ` (${ws.startup || 'plain shell'})` : '';
      menuItem(menu, `Startup command${override}…`, () => page.notAvailable('The startup command menu is not available yet'));
      menuItem(menu, 'New workspace', () => newWorkspace());
      menuItem(menu, 'New workspace for a folder…', () => newWorkspaceForFolder());
      menuRule(menu);
      menuItem(menu, 'Close workspace', () => closeWorkspace(ws));
      const box = tab.getBoundingClientRect();
      openAt(menu, event.clientX, box.bottom + TAB_MENU_GAP);
    };

    // ---- roots

    const activeRoot = () => (state.activeWs && state.activeWs.root) || textOf(state.settings.root);

    const pushRecentRoot = (root) => {
      if (!isText(root) || !root) return;
      const roots = (Array.isArray(state.settings.recentRoots) ? state.settings.recentRoots : []).filter((entry) => entry !== root);
      page.persist({ recentRoots: [root, ...roots].slice(0, RECENT_ROOTS_MAX) });
    };

    const setWorkspaceRoot = async (root) => {
      const ws = state.activeWs;
      if (!isText(root) || !root || !ws || ws.root === root) return;
      ws.root = root;
      pushRecentRoot(root);
      saveWorkspaces();
      renderTabs();
      await page.rescanSidebar();
      if (state.activeWs !== ws || ws.root !== root) return;
      const listed = page.scannedProjects();
      const samePath = window.CorvantaPaths.pathEq;
      if (ws.lastProject && !listed.some((path) => samePath(path, ws.lastProject))) {
        ws.lastProject = listed.some((path) => samePath(path, root)) ? root : null;
        saveWorkspaces();
        page.syncNewTermBtn();
      }
    };

    const browseForRoot = async () => {
      const chosen = await pickFolder();
      if (chosen) await setWorkspaceRoot(chosen);
    };

    const showRootMenu = (anchor) => {
      const ws = state.activeWs;
      const menu = menuBox('root-menu', `Root for ${ws && ws.name ? ws.name : 'workspace'}`);
      const roots = Array.isArray(state.settings.recentRoots) ? state.settings.recentRoots.filter(isText) : [];
      for (const root of roots) {
        const row = menuItem(menu, S.basename(root), () => setWorkspaceRoot(root), { checked: Boolean(ws) && ws.root === root });
        row.append(el('span', 'ctx-item-line', root));
        row.classList.add('two-line');
      }
      if (roots.length) menuRule(menu);
      const browse = menuItem(menu, 'Browse for a folder…', () => browseForRoot());
      browse.append(el('span', 'ctx-item-line', 'Re-roots this workspace'));
      browse.classList.add('two-line');
      menuItem(menu, 'Open a folder in a new workspace…', () => newWorkspaceForFolder());
      const box = anchor ? anchor.getBoundingClientRect() : { left: 8, bottom: 8, width: 220 };
      menu.style.minWidth = `${Math.max(220, Math.round(box.width))}px`;
      openAt(menu, box.left, box.bottom + TAB_MENU_GAP);
    };

    Object.assign(page, {
      initWorkspaces, activateWorkspace, restoreWorkspaceTerminals, cycleWorkspace, newWorkspace, newWorkspaceFor,
      newWorkspaceForFolder, closeWorkspace, renameWorkspace, resetWorkspaceName, autoWsName, serializeWs,
      saveWorkspaces, wsTerminalCount, renderTabs, startRenameTab, showWsMenu, pushRecentRoot, setWorkspaceRoot,
      browseForRoot, showRootMenu, activeRoot, menuBox, menuItem, menuRule, openAt,
    });
  };

  window.CorvantaWorkspaces = Object.freeze({
    RECENT_ROOTS_MAX, highestSeq, serializeTile, tabTooltip, install,
  });
})();
