// The table of bridge verbs the main page answers, the two that tidy up ("workspace" and
// "close"), and the answers of verbs whose part of Corvanta is not built yet. "doc" and "browse"
// are show.js', "plugin" the plugin tiles'; "capture", "compare", "launch", "shut" and "rojo" are studio-verbs.js', the verbs
// on a Studio plugin session studio-session-verbs.js'.
import * as R from './refs.js';
import { isObject } from '../shared/helpers.js';
import { closeTile } from '../dashboard/grid.js';
import { bridgePluginVerb } from '../dashboard/plugin-offers.js';
import {
  activateWorkspace,
  activeWs,
  closeWorkspace,
  renameWorkspace,
  workspaceList,
} from '../dashboard/workspaces.js';
import { planVerbs } from './plan.js';
import { bridgeRun } from './run.js';
import { bridgeRobloxScenario } from './scenario-run.js';
import { bridgeBrowse, bridgeDoc } from './show.js';
import { sessionVerbs } from './studio-session-verbs.js';
import { studioVerbs } from './studio-verbs.js';
import { findTerminalTile, watchVerbs } from './watch.js';

// A verb that arrives while the page is still starting waits for it this long at most; the
// dashboard itself gives up on the page after 30 seconds.
export const READY_WAIT_MS = 20000;
export const STILL_STARTING = 'Corvanta is still starting up — try again in a few seconds';

export const STUDIO_VERBS = Object.freeze(['studio', 'eval', 'bridge', 'key', 'mouse', 'text', 'capture', 'children', 'tree',
  'search', 'setprop', 'create', 'destroy', 'scenario', 'source', 'sources', 'codegrep', 'sourcewrite', 'launch',
  'shut', 'logs', 'compare', 'rojo']);
export const STUDIO_NOT_YET = 'the Roblox Studio integration is not available yet';

const workspaceRef = (reference) => {
  const found = R.resolveWorkspaceRef(reference, workspaceList(), activeWs());
  if (found.error) throw new Error(found.error);
  return found.workspace;
};

const bridgeWorkspace = async (args) => {
  const action = R.argWord(args.action);
  if (!['switch', 'rename', 'close'].includes(action)) throw new Error('action must be one of: switch, rename, close');
  const ws = workspaceRef(args.workspace);
  if (action === 'switch') {
    if (activeWs() !== ws) await activateWorkspace(ws);
    return { action, id: ws.id, workspace: ws.name, active: true };
  }
  if (action === 'rename') {
    renameWorkspace(ws, R.argText(args.name));
    return { action, id: ws.id, workspace: ws.name, autoNamed: ws.autoNamed === true };
  }
  const name = ws.name;
  const held = ws.terms.size;
  await closeWorkspace(ws);
  return { action, workspace: name, closed: true, terminalsEnded: held };
};

const bridgeClose = async (args) => {
  const tile = findTerminalTile(args.tile);
  await closeTile(tile);
  return { tile: R.argText(args.tile), closed: true };
};

// The active workspace, or the one named, brought to the front.
const pluginWorkspace = async (args) => {
  if (R.argText(args.workspace)) {
    const ws = workspaceRef(args.workspace);
    if (ws !== activeWs()) await activateWorkspace(ws);
    return ws;
  }
  const ws = activeWs();
  if (!ws) throw new Error('there is no active workspace');
  return ws;
};

const bridgePlugin = (args) => bridgePluginVerb(args, pluginWorkspace);

const studioVerb = async () => { throw new Error(STUDIO_NOT_YET); };

// The verbs the dashboard answers, each waiting for `pageReady` (the start-up's end) first.
export const readyVerbs = (pageReady) => {
  const table = {
    ...planVerbs,
    run: bridgeRun,
    ...watchVerbs,
    doc: bridgeDoc,
    browse: bridgeBrowse,
    plugin: bridgePlugin,
    workspace: bridgeWorkspace,
    close: bridgeClose,
  };
  for (const name of STUDIO_VERBS) table[name] = studioVerbs[name] || sessionVerbs[name] || studioVerb;
  table.scenario = bridgeRobloxScenario;

  // Once the page has started a verb runs at once, without a timer armed and cleared for it.
  let started = false;
  Promise.resolve(pageReady).then(() => { started = true; });
  const ready = () => new Promise((resolve, reject) => {
    const timer = window.setTimeout(() => reject(new Error(STILL_STARTING)), READY_WAIT_MS);
    Promise.resolve(pageReady).then(() => {
      window.clearTimeout(timer);
      resolve();
    });
  });

  const verbs = {};
  for (const [name, verb] of Object.entries(table)) {
    verbs[name] = async (args) => {
      if (!started) await ready();
      return verb(isObject(args) ? args : {});
    };
  }
  return verbs;
};
