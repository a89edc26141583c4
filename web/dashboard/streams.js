// The host's events as the dashboard page takes them: terminal output and exits, chat frames, view requests
// for the terminals it draws, menu commands and notification clicks.
import { copySelection, pasteInto } from '../shared/clipboard.js';
import { pageApi } from '../shared/page-api.js';
import { answerViewAsk, runViewCmd } from '../shared/view-requests.js';
import { jumpToTile } from './activity.js';
import { takeChatExit, takeChatFrame } from './chat-tiles.js';
import { focusedTile, onTermData, onTermExit, tileBySession } from './grid.js';
import { failureText, isObject } from '../shared/helpers.js';
import { notAvailable } from './projects.js';
import { toggleSettings } from './settings-screen.js';
import { setReading } from './state.js';
import { toggleSupport } from './support-form.js';
import { setActivityChipHidden, setPluginBarHidden } from './topbar.js';

// "view:cmd" and "view:ask" for the terminals this window draws; an ask for any other is answered null.
export const onViewCmd = (payload) => runViewCmd(isObject(payload) ? tileBySession(payload.id) : null, payload);
export const onViewAsk = (payload) => answerViewAsk(isObject(payload) ? tileBySession(payload.id) : null, payload);

// Every character of "term:data" is acknowledged once, so the host never waits on this page for
// output it will not draw: a tile's view reports what it drew; output no view takes (no tile,
// a tile without a view, or held until a tile learns its session) is acknowledged at once, which
// for the held kind counts it twice and leaves the host's count below the truth, never above.
const acking = new WeakSet();

const heedDrawn = (tile) => {
  if (acking.has(tile.view) || typeof tile.view.onDrawn !== 'function') return acking.has(tile.view);
  acking.add(tile.view);
  tile.view.onDrawn((count) => {
    if (typeof tile.id === 'string') pageApi().ackTerminal(tile.id, count);
  });
  return true;
};

export const takeTermData = (payload) => {
  if (isObject(payload) && typeof payload.id === 'string' && typeof payload.data === 'string') {
    const tile = tileBySession(payload.id);
    const drawn = tile && tile.term && tile.view ? heedDrawn(tile) : false;
    if (!drawn && payload.data.length > 0) pageApi().ackTerminal(payload.id, payload.data.length);
  }
  onTermData(payload);
};

const focusedTerm = () => {
  const tile = focusedTile();
  return tile && tile.term ? tile.term : null;
};

export const wireStreams = () => {
  const api = pageApi();
  api.onTermData(takeTermData);
  api.onTermExit((payload) => onTermExit(payload));
  api.onViewCmd(onViewCmd);
  api.onViewAsk(onViewAsk);
  api.onChatFrame(takeChatFrame);
  api.onChatExit(takeChatExit);
  api.onMenuCopy(() => { const term = focusedTerm(); if (term) copySelection(term); });
  api.onMenuPaste(() => { const term = focusedTerm(); if (term) pasteInto(term); });
  api.onMenuSettings(() => {
    try {
      toggleSettings();
    } catch (error) {
      notAvailable(failureText(error));
    }
  });
  api.onMenuSupport(() => { toggleSupport(); });
  // The payload is the wanted state, so a check box that drifted is put right by the next press.
  api.onMenuPluginBar((shown) => setPluginBarHidden(shown !== true));
  api.onMenuActivityChip((shown) => setActivityChipHidden(shown !== true));
  api.onNotifyActivate((payload) => {
    const tag = isObject(payload) && typeof payload.tag === 'string' ? payload.tag : '';
    if (tag) jumpToTile(tag);
  });
  api.onOpacityChanged((status) => setReading('opacity', status));
};
