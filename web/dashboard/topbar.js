// The top bar and the grid's sizes: new-terminal button, broadcast controls, bell, column count,
// tile height, the window toggles and the terminals' font size. Published as CorvantaTopbar;
// `install(page)` adds the page functions.
(() => {
  'use strict';

  const HEIGHT_MIN = 180;
  const HEIGHT_MAX = 760;

  const textOf = (value) => (typeof value === 'string' ? value : '');
  const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

  const bellTitle = (on) => (on
    ? 'Desktop notifications ON — a terminal that rings the bell (e.g. Claude Code finishing a prompt) raises a toast.\nClick to mute.'
    : 'Desktop notifications OFF — terminals still highlight in-app when they ring.\nClick to unmute.');

  const sidebarToggleText = (collapsed) => {
    const verb = collapsed ? 'Expand' : 'Collapse';
    return { title: `${verb} sidebar  (Ctrl+Shift+B)`, label: `${verb} sidebar` };
  };

  const topbarToggleText = (collapsed) => {
    const verb = collapsed ? 'Show' : 'Minimize';
    return { title: `${verb} the top bar  (Ctrl+Shift+M)`, label: `${verb} the top bar` };
  };

  const install = (page) => {
    const { state, ui } = page;
    const S = window.CorvantaShared;
    const P = window.CorvantaPageSettings;
    const frame = (fn) => window.requestAnimationFrame(fn);

    // ---- columns and heights

    const markColumns = (n) => {
      for (const button of document.querySelectorAll('.col-btn')) {
        button.classList.toggle('active', Number(button.dataset.cols) === n);
      }
    };

    const applyColumns = (n) => {
      const ws = state.activeWs;
      if (!ws) return;
      ws.columns = P.columnsOf(n);
      ws.gridEl.style.setProperty('--sub', String(page.defaultSpan(ws)));
      // Tiles that follow the column width take the new one from --sub; a dragged width is a
      // share of the row's 24 tracks and keeps it.
      markColumns(ws.columns);
      page.saveWorkspaces();
      page.scheduleLayoutSync();
      frame(() => page.fitAll(ws));
    };

    const heightTarget = () => {
      const tile = state.focused;
      if (!tile || tile.popped || tile.ws !== state.activeWs) return null;
      return tile;
    };

    const syncHeightSlider = () => {
      const slider = ui.rowHeight;
      const ws = state.activeWs;
      if (!slider || !ws) return;
      const tile = heightTarget();
      slider.value = String(tile && tile.height ? tile.height : ws.tileHeight);
    };

    const applyOneTileHeight = (tile, px, save) => {
      const height = clamp(Math.round(px), HEIGHT_MIN, HEIGHT_MAX);
      page.setTall(tile, false);
      tile.height = height;
      page.applyHeight(tile);
      page.packRows(tile.ws);
      if (save) page.saveWorkspaces();
      frame(() => page.fitTile(tile));
    };

    const applyTileHeight = (px, save) => {
      const ws = state.activeWs;
      if (!ws) return;
      const height = clamp(Math.round(px), HEIGHT_MIN, HEIGHT_MAX);
      ws.tileHeight = height;
      ws.gridEl.style.setProperty('--tile-h', `${height}px`);
      for (const tile of ws.terms.values()) {
        page.setTall(tile, false);
        tile.height = null;
        tile.heightWas = null;
        page.applyHeight(tile);
      }
      page.packRows(ws);
      if (save) page.saveWorkspaces();
      frame(() => page.fitAll(ws));
    };

    // ---- toggles

    const paintBellBtn = () => {
      const button = ui.bellBtn;
      if (!button) return;
      const on = state.settings.bellNotify !== false;
      S.setBtnIcon(button, on ? 'bell' : 'bellOff', bellTitle(on));
      button.setAttribute('aria-pressed', on ? 'true' : 'false');
      button.classList.toggle('active', on);
    };

    // At start the stored flags are applied without being saved again.
    const toggleFlag = (key, className, flag, after) => {
      const value = Boolean(flag);
      if (state.flagsApplied) {
        if (state.settings[key] === value) return;
        page.persist({ [key]: value });
      }
      if (ui.app) ui.app.classList.toggle(className, value);
      if (after) after(value);
    };

    const setSidebarCollapsed = (flag) => toggleFlag('sidebarCollapsed', 'sidebar-collapsed', flag, (value) => {
      const text = sidebarToggleText(value);
      for (const button of [ui.sidebarToggle, ui.railExpand]) {
        if (!button) continue;
        button.title = text.title;
        button.setAttribute('aria-label', text.label);
        button.setAttribute('aria-expanded', value ? 'false' : 'true');
      }
      frame(() => { page.syncTallHeight(); page.scheduleLayoutSync(); page.fitAll(); });
    });

    const setTopbarCollapsed = (flag) => toggleFlag('topbarCollapsed', 'topbar-collapsed', flag, (value) => {
      const text = topbarToggleText(value);
      if (ui.topbarToggle) {
        ui.topbarToggle.title = text.title;
        ui.topbarToggle.setAttribute('aria-label', text.label);
        ui.topbarToggle.setAttribute('aria-expanded', value ? 'false' : 'true');
        S.setIcon(ui.topbarToggle, 'panelTop');
      }
      frame(() => { page.syncTallHeight(); page.scheduleLayoutSync(); page.fitAll(); });
    });

    const setPluginBarHidden = (flag) => toggleFlag('pluginBarHidden', 'plugins-hidden', flag);
    const setActivityChipHidden = (flag) => toggleFlag('activityChipHidden', 'activity-hidden', flag);

    // Applied once at start; afterwards each toggle does nothing when the flag is already stored.
    const applyWindowFlags = () => {
      state.flagsApplied = false;
      setSidebarCollapsed(state.settings.sidebarCollapsed === true);
      setTopbarCollapsed(state.settings.topbarCollapsed === true);
      setPluginBarHidden(state.settings.pluginBarHidden === true);
      setActivityChipHidden(state.settings.activityChipHidden === true);
      state.flagsApplied = true;
    };

    const setFontSize = (n) => {
      const size = P.fontSizeOf(n);
      if (size === state.settings.fontSize) return;
      page.persist({ fontSize: size });
      for (const tile of page.allTiles()) {
        for (const term of [tile.term, tile.face2 && tile.face2.term]) {
          if (term) term.options.fontSize = size;
        }
      }
      page.fitAll();
    };

    // ---- the new-terminal button

    // Where a new terminal goes: the focused tile's project, else the folder the workspace last used.
    const newTermTarget = () => {
      const ws = state.activeWs;
      if (!ws) return null;
      const tile = state.focused && state.focused.ws === ws && page.hasSession(state.focused) ? state.focused : null;
      return (tile && tile.projectPath) || ws.lastProject || null;
    };

    const syncNewTermBtn = () => {
      const button = ui.newTermBtn;
      if (!button) return;
      const path = newTermTarget();
      const cmd = path ? window.CorvantaLaunch.commandFor(state.settings, state.activeWs, path) : '';
      if (ui.newTermCmd) {
        ui.newTermCmd.textContent = cmd;
        ui.newTermCmd.hidden = !cmd;
      }
      button.title = path
        ? `New terminal in ${S.basename(path)}${cmd ? ` running ${cmd}` : ''}  ·  shift-click for a plain shell`
        : 'New terminal · pick a project in the sidebar first';
    };

    const newTerminal = (plain) => {
      const path = newTermTarget();
      if (!path) {
        page.notice('Pick a project in the sidebar to open a terminal there.', 'warn');
        return null;
      }
      return page.openProjectTerminal(path, { plain: plain === true });
    };

    // ---- wiring

    const on = (element, type, handler) => { if (element) element.addEventListener(type, handler); };

    const wireTopbar = () => {
      on(ui.newTermBtn, 'click', (event) => newTerminal(event.shiftKey));
      const newMenu = (event) => {
        event.preventDefault();
        page.notAvailable('The menu of other tile kinds is not available yet');
      };
      on(ui.newTermCaret, 'click', newMenu);
      on(ui.newTermCaret, 'contextmenu', newMenu);
      on(ui.newTermBtn, 'contextmenu', newMenu);
      on(ui.accountBtn, 'click', () => page.notAvailable('The account menu is not available yet'));
      syncNewTermBtn();
      page.wireBroadcast();
      on(ui.sendBtn, 'click', () => page.doBroadcast());
      on(ui.topbarToggle, 'click', () => setTopbarCollapsed(!state.settings.topbarCollapsed));
      on(ui.selAll, 'click', () => page.setAllChecked(true));
      on(ui.selNone, 'click', () => page.setAllChecked(false));
      on(ui.sigint, 'click', () => page.interruptTargeted());
      on(ui.clearAll, 'click', () => page.clearTargeted());
      paintBellBtn();
      on(ui.bellBtn, 'click', () => {
        page.persist({ bellNotify: state.settings.bellNotify === false });
        paintBellBtn();
      });
      page.paintActivityChip();
      on(ui.activityChip, 'click', () => page.notAvailable('The hub of sessions, plans and runs is not available yet'));
      for (const button of document.querySelectorAll('.col-btn')) {
        button.addEventListener('click', () => applyColumns(Number(button.dataset.cols)));
      }
      let shiftLatched = false;
      const latch = (event) => { shiftLatched = event.shiftKey === true; };
      on(ui.rowHeight, 'pointerdown', latch);
      on(ui.rowHeight, 'keydown', latch);
      on(ui.rowHeight, 'input', () => {
        const value = Number(ui.rowHeight.value);
        const tile = heightTarget();
        if (!tile || shiftLatched) applyTileHeight(value, true);
        else applyOneTileHeight(tile, value, true);
      });
      on(ui.sidebarToggle, 'click', () => setSidebarCollapsed(true));
      on(ui.railExpand, 'click', () => setSidebarCollapsed(false));
      on(ui.railJump, 'click', () => page.notAvailable('The command palette is not available yet'));
      on(ui.jumpBtn, 'click', () => page.notAvailable('The command palette is not available yet'));
      on(ui.settingsBtn, 'click', () => page.notAvailable('The settings screen is not available yet'));
      on(ui.customizeBtn, 'click', () => page.notAvailable('The Customize screen is not available yet'));
      on(ui.pluginManagerBtn, 'click', () => page.notAvailable('The Marketplace is not available yet'));
    };

    // Keys that work anywhere on the page.
    const wireKeys = () => {
      document.addEventListener('keydown', (event) => {
        if (event.ctrlKey && !event.altKey && event.key === 'Tab') {
          event.preventDefault();
          page.cycleWorkspace(event.shiftKey ? -1 : 1);
          return;
        }
        const chord = S.chordOf(event);
        if (chord === 'Ctrl+Shift+L' && ui.broadcast) {
          event.preventDefault();
          ui.broadcast.focus();
        } else if (chord === 'Ctrl+Shift+B') {
          event.preventDefault();
          setSidebarCollapsed(!state.settings.sidebarCollapsed);
        } else if (chord === 'Ctrl+Shift+M') {
          event.preventDefault();
          setTopbarCollapsed(!state.settings.topbarCollapsed);
        } else if (chord === 'Ctrl+Shift+K' && ui.search) {
          event.preventDefault();
          ui.search.focus();
        }
      }, true);
    };

    Object.assign(page, {
      applyColumns, markColumns, heightTarget, syncHeightSlider, applyOneTileHeight, applyTileHeight, paintBellBtn,
      setSidebarCollapsed, setTopbarCollapsed, setPluginBarHidden, setActivityChipHidden, applyWindowFlags,
      setFontSize, syncNewTermBtn, newTerminal, wireTopbar, wireKeys,
    });
  };

  window.CorvantaTopbar = Object.freeze({ bellTitle, sidebarToggleText, topbarToggleText, install });
})();
