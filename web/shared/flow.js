// The flow-controlled writer behind every terminal view: output handed to xterm.js in pieces, so
// that a flood never leaves a terminal minutes behind and deaf to keys.
import { debug } from './helpers.js';

// xterm.js keeps everything it is given and parses it in slices of up to 12 ms per terminal, so
// a flood handed over at once leaves it minutes behind, deaf to keys. Each view therefore keeps at
// most a high watermark of characters inside its terminal (counted back by the write callbacks)
// and queues the rest here, handing it on in pieces. Two settings: while nobody types, large
// pieces refilled at once from the callback (throughput: xterm draws rarely and parses much);
// for FLOW_TYPING_MS after input into any view, small pieces whose refills wait for a shared
// task, so that eight busy views never hold the thread for long and an echo gets its turn. A
// write to an idle view goes in at once. A view whose backlog passes FLOW_PAUSE tells its pause
// hook, and tells it again once the backlog is back under FLOW_RESUME.
//
// The host stops reading a terminal whose view is far behind, until the view says it drew the
// output: each view counts the characters its terminal parsed (or dropped, so they are never
// waited for) and reports them to its drawn hook in steps of FLOW_ACK_STEP. The step stays below
// the host's low mark, so what is kept back unreported can never hold a terminal still.
export const FLOW_HIGH = 256 * 1024;
export const FLOW_CHUNK = 64 * 1024;
export const FLOW_TYPING_HIGH = 16 * 1024;
export const FLOW_TYPING_CHUNK = 8 * 1024;
export const FLOW_TYPING_MS = 1000;
export const FLOW_TYPING_TURN = 2;
export const FLOW_TYPING_GAP_MS = 4;
export const FLOW_PAUSE = 4 * 1024 * 1024;
export const FLOW_RESUME = 512 * 1024;
export const FLOW_ACK_STEP = 64 * 1024;

const clock = () => (globalThis.performance && typeof globalThis.performance.now === 'function' ? globalThis.performance.now() : Date.now());
let lastInput = -Infinity;
// Input into a terminal: the views favour short turns for a while.
export const noteInput = () => { lastInput = clock(); };
const typing = () => clock() - lastInput < FLOW_TYPING_MS;

const flows = new WeakMap();
const refills = new Set();
let refillTimer = null;

const flowOf = (term) => {
  let flow = flows.get(term);
  if (!flow) {
    flow = { term, queue: [], queued: 0, inFlight: 0, paused: false, dead: false, onPause: null, drawn: 0, onDrawn: null };
    flows.set(term, flow);
  }
  return flow;
};

const flowSignal = (flow) => {
  const backlog = flow.queued + flow.inFlight;
  let change = null;
  if (!flow.paused && backlog > FLOW_PAUSE) change = true;
  else if (flow.paused && backlog <= FLOW_RESUME) change = false;
  if (change === null) return;
  flow.paused = change;
  if (typeof flow.onPause !== 'function') return;
  try {
    flow.onPause(change);
  } catch (error) {
    debug('the pause hook threw', error);
  }
};

// `all`: the view is gone, so nothing further would ever carry the rest.
const flowDrawn = (flow, count, all) => {
  flow.drawn += count;
  if (typeof flow.onDrawn !== 'function' || flow.drawn === 0 || (!all && flow.drawn < FLOW_ACK_STEP)) return;
  const drawn = flow.drawn;
  flow.drawn = 0;
  try {
    flow.onDrawn(drawn);
  } catch (error) {
    debug('the drawn hook threw', error);
  }
};

const runCallbacks = (callbacks) => {
  for (const callback of callbacks) {
    try {
      callback();
    } catch (error) {
      debug('a write callback threw', error);
    }
  }
};

const flowKill = (flow) => {
  if (flow.dead) return;
  flow.dead = true;
  const dropped = flow.queued + flow.inFlight;
  flow.queue = [];
  flow.queued = 0;
  flow.inFlight = 0;
  refills.delete(flow);
  flowDrawn(flow, dropped, true);
};

// The next piece of at most `size` characters, and the callbacks of the writes it ends.
const takePiece = (flow, size) => {
  let text = '';
  const done = [];
  while (flow.queue.length > 0 && text.length < size) {
    const item = flow.queue[0];
    const room = size - text.length;
    if (item.data.length <= room) {
      text += item.data;
      if (item.done) done.push(item.done);
      flow.queue.shift();
      continue;
    }
    // Never between the two halves of a surrogate pair.
    let cut = room;
    const unit = item.data.charCodeAt(cut - 1);
    if (unit >= 0xd800 && unit <= 0xdbff) cut--;
    if (cut <= 0) {
      if (text !== '') break;
      cut = Math.min(2, item.data.length);
    }
    text += item.data.slice(0, cut);
    item.data = item.data.slice(cut);
    break;
  }
  flow.queued -= text.length;
  return { text, done };
};

const flowPump = (flow) => {
  const short = typing();
  const high = short ? FLOW_TYPING_HIGH : FLOW_HIGH;
  const size = short ? FLOW_TYPING_CHUNK : FLOW_CHUNK;
  while (!flow.dead && flow.inFlight < high && flow.queue.length > 0) {
    const { text, done } = takePiece(flow, size);
    flow.inFlight += text.length;
    try {
      flow.term.write(text, () => {
        if (flow.dead) return;
        flow.inFlight -= text.length;
        flowDrawn(flow, text.length, false);
        runCallbacks(done);
        if (flow.queue.length > 0) {
          if (typing()) scheduleRefill(flow);
          else if (!refills.has(flow)) flowPump(flow);
        }
        flowSignal(flow);
      });
    } catch (error) {
      // A disposed terminal: nothing more is drawn into it.
      flowKill(flow);
      debug('a terminal refused output', error);
      return;
    }
  }
  flowSignal(flow);
};

// While someone types, a refill task serves only FLOW_TYPING_TURN busy views, in turn, so that a
// frame redraws few of them and the echo is not kept behind all.
const runRefills = () => {
  refillTimer = null;
  const due = Array.from(refills);
  const turn = typing() ? due.slice(0, FLOW_TYPING_TURN) : due;
  for (const flow of turn) {
    refills.delete(flow);
    flowPump(flow);
  }
  if (refills.size > 0) scheduleRefills();
};

const scheduleRefills = () => {
  if (refillTimer === null) refillTimer = globalThis.setTimeout(runRefills, typing() ? FLOW_TYPING_GAP_MS : 0);
};

const scheduleRefill = (flow) => {
  refills.add(flow);
  scheduleRefills();
};

// Output for a terminal, drawn in order; `done` runs once this piece has been parsed.
export const termWrite = (term, data, done) => {
  if (!term) return;
  const text = typeof data === 'string' ? data : data === undefined || data === null ? '' : String(data);
  const flow = flowOf(term);
  if (flow.dead) return;
  if (text === '' && typeof done !== 'function') return;
  flow.queue.push({ data: text, done: typeof done === 'function' ? done : null });
  flow.queued += text.length;
  // Behind output already waiting for its turn, this write waits too, in order.
  if (!refills.has(flow)) flowPump(flow);
  else flowSignal(flow);
};

// Characters given to a view and not drawn yet.
export const termBacklog = (term) => {
  const flow = term && flows.get(term);
  return flow ? flow.queued + flow.inFlight : 0;
};

// Drops output not yet handed to the terminal (a reset or a replayed history replaces it); the
// callbacks of what was dropped still run, so nobody waits for them forever.
export const termDiscard = (term) => {
  const flow = term && flows.get(term);
  if (!flow) return;
  const callbacks = flow.queue.map((item) => item.done).filter(Boolean);
  const dropped = flow.queued;
  flow.queued = 0;
  flow.queue = [];
  refills.delete(flow);
  flowDrawn(flow, dropped, false);
  runCallbacks(callbacks);
  flowSignal(flow);
};

export const termOnPause = (term, hook) => {
  if (!term) return;
  flowOf(term).onPause = typeof hook === 'function' ? hook : null;
};

// `hook(count)`: `count` more characters of this view's output were drawn or dropped. What was
// counted before the hook came is reported with its first step.
export const termOnDrawn = (term, hook) => {
  if (!term) return;
  const flow = flowOf(term);
  flow.onDrawn = typeof hook === 'function' ? hook : null;
  flowDrawn(flow, 0, flow.dead);
};

// A disposed terminal: its queue is dropped and nothing more is handed to it.
export const termRelease = (term) => {
  const flow = term && flows.get(term);
  if (flow) flowKill(flow);
};
