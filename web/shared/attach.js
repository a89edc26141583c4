// Joining a running session from a terminal view, as a grid tile coming back and a popped-out
// window both do: attaching makes this window the session's owner, its history is replayed at the
// size it was printed at, and only then is the view fitted to its own box.
import { debug, isNumber, isObject, isText } from './helpers.js';
import { pageApi } from './page-api.js';

// Output for a tile's session. While an attach is on its way, output that overtakes the answer
// was printed after the history in it, so it waits behind it.
export const takeSessionData = (tile, data) => {
  if (tile.held) tile.held.push(data);
  else if (tile.view) tile.view.write(data);
};

// From now until the attach is answered, output waits and the view keeps the size the history
// will be replayed at: a fit meanwhile would resize the session before its history is read.
export const holdForAttach = (tile) => { if (!tile.held) tile.held = []; };
export const attaching = (tile) => Boolean(tile && tile.held);

const drawn = (view, data) => new Promise((resolve) => view.write(data, resolve));

// `tile`: {id, term, view}. `fit` runs once the history is drawn. Answers the host's answer, or
// null when the session is gone or the call failed.
export const attachSession = async (tile, { fit } = {}) => {
  holdForAttach(tile);
  let answer = null;
  try {
    answer = await pageApi().attachTerminal(tile.id);
  } catch (error) {
    debug(`${tile.id} was not attached`, error);
  }
  const held = tile.held;
  tile.held = null;
  if (!isObject(answer)) return null;
  if (!tile.term || !tile.view) return answer;
  if (isNumber(answer.cols) && isNumber(answer.rows) && answer.cols > 0 && answer.rows > 0) {
    tile.term.resize(answer.cols, answer.rows);
  }
  await drawn(tile.view, isText(answer.backlog) ? answer.backlog : '');
  for (const data of held) tile.view.write(data);
  if (!tile.term) return answer;
  if (typeof fit === 'function') fit();
  tile.term.scrollToBottom();
  return answer;
};
