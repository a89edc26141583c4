// The host's events as the dashboard page takes them: terminal output and exits, view requests
// for the terminals it draws, menu commands and notification clicks. Published as
// CorvantaStreams; `install(page)` adds `wireStreams` and the view answers.
(() => {
  'use strict';

  const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

  const install = (page) => {
    const { state, api } = page;
    const S = window.CorvantaShared;

    const tileBySession = (id) => (typeof id === 'string' ? state.sessions.get(id) || null : null);

    // "view:cmd": the host relays an instruction for a terminal this window draws.
    const onViewCmd = (payload) => {
      if (!isObject(payload)) return;
      const tile = tileBySession(payload.id);
      if (!tile || !tile.term) return;
      const text = typeof payload.text === 'string' ? payload.text : '';
      if (payload.cmd === 'clear') tile.term.clear();
      else if (payload.cmd === 'paste') tile.term.paste(text);
      else if (payload.cmd === 'send') {
        tile.term.paste(text);
        api.writeTerminal(tile.id, '\r');
      }
    };

    // "view:ask": answered with view_answer, null for any word or session this window cannot answer.
    const onViewAsk = (payload) => {
      if (!isObject(payload) || typeof payload.rid !== 'number') return;
      const tile = tileBySession(payload.id);
      let data = null;
      if (tile && tile.term && payload.cmd === 'text') {
        try {
          data = S.readTermText(tile.term, isObject(payload.args) ? payload.args : {});
        } catch (error) {
          console.debug('corvanta: the terminal text was not read', error);
          data = null;
        }
      }
      api.viewAnswer({ rid: payload.rid, data });
    };

    const focusedTerm = () => (state.focused && state.focused.term ? state.focused.term : null);

    const wireStreams = () => {
      api.onTermData((payload) => page.onTermData(payload));
      api.onTermExit((payload) => page.onTermExit(payload));
      api.onViewCmd(onViewCmd);
      api.onViewAsk(onViewAsk);
      // No chat tiles in the page yet: frames and exits for chat sessions find no tile and are dropped.
      api.onChatFrame(() => {});
      api.onChatExit(() => {});
      api.onMenuCopy(() => { const term = focusedTerm(); if (term) S.copySelection(term); });
      api.onMenuPaste(() => { const term = focusedTerm(); if (term) S.pasteInto(term); });
      api.onMenuSettings(() => page.notAvailable('The settings screen is not available yet'));
      api.onMenuSupport(() => page.notAvailable('The support form is not available yet'));
      // The payload is the wanted state, so a check box that drifted is put right by the next press.
      api.onMenuPluginBar((shown) => page.setPluginBarHidden(shown !== true));
      api.onMenuActivityChip((shown) => page.setActivityChipHidden(shown !== true));
      api.onNotifyActivate((payload) => {
        const tag = isObject(payload) && typeof payload.tag === 'string' ? payload.tag : '';
        if (tag) page.jumpToTile(tag);
      });
      api.onOpacityChanged((status) => { state.opacity = status; });
    };

    Object.assign(page, { wireStreams, onViewCmd, onViewAsk, tileBySession });
  };

  window.CorvantaStreams = Object.freeze({ install });
})();
