// What the page knows of its terminals' activity: whether the user is looking, which tiles wait
// on the user or have finished, the activity chip, and jumping to a tile. Published as
// CorvantaActivity; `install(page)` adds the page functions.
(() => {
  'use strict';

  // The chip's words for the current workspace set: waiting tiles first, then finished ones.
  const chipText = (waiting, finished) => {
    if (waiting) return { text: `${waiting} waiting`, className: 'activity-chip hot' };
    if (finished) return { text: `${finished} done`, className: 'activity-chip done' };
    return { text: 'All quiet', className: 'activity-chip' };
  };

  const install = (page) => {
    const { state, ui } = page;

    const isWatching = () => !document.hidden && document.hasFocus();

    const stampSeen = (ws) => {
      const now = Date.now();
      for (const tile of ws.terms.values()) if (page.hasSession(tile) && !tile.minimized) tile.lastSeen = now;
    };

    const statusOf = (tile) => tile.status || null;
    const wsAttentionCount = (ws) => [...ws.terms.values()].filter((tile) => tile.attention
      || (statusOf(tile) && statusOf(tile).state === 'needs-you')).length;
    const finished = (tile) => {
      const status = statusOf(tile);
      return Boolean(status) && (status.state === 'done' || status.state === 'exited') && status.news === true;
    };
    const wsHasFinished = (ws) => [...ws.terms.values()].some(finished);

    const paintActivityChip = () => {
      const chip = ui.activityChip;
      if (!chip) return;
      let waiting = 0;
      let done = 0;
      for (const ws of state.workspaces) {
        waiting += wsAttentionCount(ws);
        done += [...ws.terms.values()].filter(finished).length;
      }
      const look = chipText(waiting, done);
      chip.textContent = look.text;
      chip.className = look.className;
      chip.title = 'Terminals waiting on you or finished, across every workspace';
    };

    // Every tile's status from the latest activity reading.
    const repaintStatuses = () => {
      for (const tile of page.allTiles()) page.paintStatus(tile);
      if (isWatching()) for (const tile of page.allTiles()) if (page.onScreen(tile)) tile.lastSeen = Date.now();
      page.renderTabs();
      page.sidebarChanged();
    };

    const jumpToTile = async (key) => {
      const tile = page.allTiles().find((one) => one.instId === key || one.id === key);
      if (!tile) return;
      page.setAttention(tile, false);
      if (tile.ws !== state.activeWs) await page.activateWorkspace(tile.ws);
      page.focusTile(tile);
      if (tile.el) tile.el.scrollIntoView({ block: 'nearest' });
    };

    Object.assign(page, {
      isWatching, stampSeen, wsAttentionCount, wsHasFinished, paintActivityChip, repaintStatuses, jumpToTile,
    });
  };

  window.CorvantaActivity = Object.freeze({ chipText, install });
})();
