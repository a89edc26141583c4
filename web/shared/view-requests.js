// What the host relays to the window that draws a session: instructions for its view
// ("view:cmd") and questions about it ("view:ask"), the same in the grid and in a popped-out window.
import { debug, isNumber, isObject, isText } from './helpers.js';
import { pageApi } from './page-api.js';
import { readTermText } from './term-text.js';

// `tile`: the one drawing payload.id, or null.
export const runViewCmd = (tile, payload) => {
  if (!isObject(payload) || !tile || !tile.term) return;
  const text = isText(payload.text) ? payload.text : '';
  if (payload.cmd === 'clear') tile.term.clear();
  else if (payload.cmd === 'paste') tile.term.paste(text);
  else if (payload.cmd === 'send') {
    tile.term.paste(text);
    pageApi().writeTerminal(tile.id, '\r');
  }
};

// Every ask is answered: null for a word or a session this window cannot answer.
export const answerViewAsk = (tile, payload) => {
  if (!isObject(payload) || !isNumber(payload.rid)) return;
  let data = null;
  if (tile && tile.term && payload.cmd === 'text') {
    try {
      data = readTermText(tile.term, isObject(payload.args) ? payload.args : {});
    } catch (error) {
      debug('the terminal text was not read', error);
      data = null;
    }
  }
  pageApi().viewAnswer({ rid: payload.rid, data });
};
