// The table of bridge verbs the main page answers, the two that tidy up ("workspace" and
// "close"), and the answers of verbs whose part of Corvanta is not built yet. `install(page,
// verbs)` fills the intake's verb table. Published as CorvantaBridgeVerbs.
(() => {
  'use strict';

  const R = window.CorvantaBridgeRefs;

  // A verb that arrives while the page is still starting waits for it this long at most; the
  // dashboard itself gives up on the page after 30 seconds.
  const READY_WAIT_MS = 20000;
  const STILL_STARTING = 'Corvanta is still starting up — try again in a few seconds';

  const STUDIO_VERBS = Object.freeze(['studio', 'eval', 'bridge', 'key', 'mouse', 'text', 'capture', 'children', 'tree',
    'search', 'setprop', 'create', 'destroy', 'scenario', 'source', 'sources', 'codegrep', 'sourcewrite', 'launch',
    'shut', 'logs', 'compare', 'rojo']);
  const STUDIO_NOT_YET = 'the Roblox Studio integration is not available yet';
  const DOCS_NOT_YET = 'document and media tiles are not available yet';
  const BROWSER_NOT_YET = 'browser tiles are not available yet';
  const PLUGINS_NOT_YET = 'the plugin runtime is not available yet, so no plugin offers a tile';
  const RUNNER_NOT_YET = 'the checklist runner is not available yet';
  const MARKDOWN = /\.(md|markdown|mdx)$/i;

  const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

  const install = (page, verbs) => {
    const { state } = page;
    const watch = window.CorvantaBridgeWatch.install(page);
    const plan = window.CorvantaBridgePlan.install(page);

    const workspaceRef = (reference) => {
      const found = R.resolveWorkspaceRef(reference, state.workspaces, state.activeWs);
      if (found.error) throw new Error(found.error);
      return found.workspace;
    };

    const bridgeWorkspace = async (args) => {
      const action = R.argWord(args.action);
      if (!['switch', 'rename', 'close'].includes(action)) throw new Error('action must be one of: switch, rename, close');
      const ws = workspaceRef(args.workspace);
      if (action === 'switch') {
        if (state.activeWs !== ws) await page.activateWorkspace(ws);
        return { action, id: ws.id, workspace: ws.name, active: true };
      }
      if (action === 'rename') {
        page.renameWorkspace(ws, R.argText(args.name));
        return { action, id: ws.id, workspace: ws.name, autoNamed: ws.autoNamed === true };
      }
      const name = ws.name;
      const held = ws.terms.size;
      await page.closeWorkspace(ws);
      return { action, workspace: name, closed: true, terminalsEnded: held };
    };

    const bridgeClose = async (args) => {
      const tile = watch.findTerminalTile(args.tile);
      await page.closeTile(tile);
      return { tile: R.argText(args.tile), closed: true };
    };

    // The file a verb names, as the shared rule reads it.
    const filePath = (args) => {
      const found = R.bridgeFilePath(args, {
        project: (reference) => R.resolveProjectRef(reference, window.CorvantaBridgePlan.projectRows(page.sidebar.state.discovery, page.gitFor)),
        tileFolder: (id) => {
          const tile = watch.tileById(id);
          return tile ? tile.projectPath || null : null;
        },
        focusedFolder: state.focused ? state.focused.projectPath : '',
        rootFolder: page.activeRoot(),
      });
      if (found.error) throw new Error(found.error);
      return found.path;
    };

    // What the verbs of the missing parts can already check is checked, so the agent hears about
    // its own mistakes first; then they say what is missing.
    const bridgeDoc = async (args) => {
      const path = filePath(args);
      if (!window.CorvantaBridgePlan.fileKind(path)) {
        throw new Error(`a tile cannot show that kind of file: ${path}. Markdown (md, markdown, mdx), images (png, jpg, gif, webp, svg, avif), video (mp4, webm), audio (mp3, wav, ogg, flac) and pdf.`);
      }
      throw new Error(`${DOCS_NOT_YET}, so ${path} cannot be put on screen`);
    };

    const bridgeBrowse = async (args) => {
      const url = R.argText(args.url);
      if (!url) throw new Error('no address or search given');
      throw new Error(`${BROWSER_NOT_YET}, so ${url} cannot be opened in one`);
    };

    const bridgePlugin = async () => { throw new Error(PLUGINS_NOT_YET); };

    // No runner exists, so no run is ever active: "status" and "stop" say so as the runner would.
    const bridgeRun = async (args) => {
      const action = R.argWord(args.action);
      if (!['start', 'status', 'stop'].includes(action)) throw new Error('action must be one of: start, status, stop');
      if (action === 'stop') throw new Error('no plan is running');
      if (action === 'status') {
        return { running: false, note: 'no plan is running. The checklist runner is not available yet, so corvanta_run cannot start one.' };
      }
      const path = filePath({ path: args.file, project: args.project });
      if (!MARKDOWN.test(path)) throw new Error(`a plan is a markdown checklist, and ${path} is not markdown`);
      throw new Error(`${RUNNER_NOT_YET}, so ${path} cannot be run`);
    };

    const studioVerb = async () => { throw new Error(STUDIO_NOT_YET); };

    const table = {
      ...plan,
      run: bridgeRun,
      ...watch.verbs,
      doc: bridgeDoc,
      browse: bridgeBrowse,
      plugin: bridgePlugin,
      workspace: bridgeWorkspace,
      close: bridgeClose,
    };
    for (const name of STUDIO_VERBS) table[name] = studioVerb;

    const ready = () => new Promise((resolve, reject) => {
      const timer = window.setTimeout(() => reject(new Error(STILL_STARTING)), READY_WAIT_MS);
      Promise.resolve(page.ready).then(() => {
        window.clearTimeout(timer);
        resolve();
      });
    });

    for (const [name, verb] of Object.entries(table)) {
      verbs[name] = async (args) => {
        await ready();
        return verb(isObject(args) ? args : {});
      };
    }
    return table;
  };

  window.CorvantaBridgeVerbs = Object.freeze({
    READY_WAIT_MS, STILL_STARTING, STUDIO_VERBS, STUDIO_NOT_YET, DOCS_NOT_YET, BROWSER_NOT_YET, PLUGINS_NOT_YET,
    RUNNER_NOT_YET, install,
  });
})();
