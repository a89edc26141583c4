// Bridge requests in the dashboard page: agents' tool calls arrive as "bridge:request", run one
// at a time in arrival order (except the verbs that must not wait in line) and are answered with
// bridge_reply.

// "wait" can stay open for minutes and only reads; a "scenario" must be able to stop a running
// one. Everything else rearranges tiles and must not interleave.
export const UNQUEUED = new Set(['wait', 'scenario']);

const messageOf = (error) => {
  if (error && typeof error.message === 'string' && error.message !== '') return error.message;
  return String(error);
};

// `verbs`: verb name → function(args) returning the verb's result or a promise of it. The verbs
// are filled in by the code that performs them; a name that is not there is refused.
export const createBridgeIntake = ({ api, verbs = {}, console: log = console } = {}) => {
  let bridgeQueue = Promise.resolve();

  const verbFor = (cmd) => (Object.prototype.hasOwnProperty.call(verbs, cmd) ? verbs[cmd] : null);

  const perform = (cmd, args) => {
    const verb = verbFor(cmd);
    if (typeof verb !== 'function') throw new Error(`unknown command: ${cmd}`);
    return verb(args);
  };

  const runBridgeCommand = (cmd, args) => {
    if (UNQUEUED.has(cmd)) return Promise.resolve().then(() => perform(cmd, args));
    const run = bridgeQueue.then(() => perform(cmd, args));
    bridgeQueue = run.then(() => undefined, () => undefined);
    return run;
  };

  const bridgeReply = (payload) => {
    try {
      api.bridgeReply(payload);
    } catch (error) {
      log.error('corvanta: bridge_reply failed', error);
    }
  };

  const onRequest = (request) => {
    const rid = request && request.rid;
    const cmd = request && typeof request.cmd === 'string' ? request.cmd : '';
    const args = request && request.args !== undefined && request.args !== null ? request.args : {};
    Promise.resolve()
      .then(() => runBridgeCommand(cmd, args))
      .then(
        (data) => bridgeReply(data === undefined ? { rid, ok: true } : { rid, ok: true, data }),
        (error) => bridgeReply({ rid, ok: false, error: messageOf(error) }),
      );
  };

  const wireBridge = () => api.onBridgeRequest(onRequest);

  return { wireBridge, runBridgeCommand, UNQUEUED };
};
