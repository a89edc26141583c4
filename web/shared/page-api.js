// window.corvanta: the one way page modules reach the host. Each host command becomes a method with
// positional parameters, each host event a subscription method. The entry module of a page installs
// it before anything asks the host.

// [method, command, positional parameters, options]. Options: `send` for commands whose answer
// nobody waits for; `keys` when the argument keys differ from the parameter names; `booleans` and
// `nullWhenEmpty` for arguments the host reads with a fixed type.
const SEND = { send: true };
const commands = [
  ['getSettings', 'settings_get', []],
  ['setSettings', 'settings_set', ['patch']],
  ['backendInfo', 'backend_info', []],
  ['shellCandidates', 'shell_candidates', []],

  ['discover', 'discover', ['root']],
  ['gitStatus', 'git_status', ['paths', 'force'], { booleans: ['force'] }],
  ['chooseRoot', 'root_choose', ['current']],
  ['projectCreate', 'project_create', ['payload']],
  ['projectMove', 'project_move', ['payload']],
  ['projectDelete', 'project_delete', ['payload']],
  ['projectTemplatePick', 'project_template_pick', ['start']],
  ['projectNameCheck', 'project_name_check', ['name']],

  ['worktreeList', 'worktree_list', ['repo']],
  ['worktreeBranches', 'worktree_branches', ['repo']],
  ['worktreeAdd', 'worktree_add', ['repo', 'branch', 'base', 'path']],
  ['worktreeRemove', 'worktree_remove', ['repo', 'path', 'force'], { booleans: ['force'] }],

  ['accountsList', 'accounts_list', []],
  ['accountsAdd', 'accounts_add', ['cli', 'name']],
  ['accountsRemove', 'accounts_remove', ['id', 'deleteDir'], { booleans: ['deleteDir'] }],

  ['createTerminal', 'term_create', ['projectPath', 'cols', 'rows', 'account', 'projectRoot'],
    { nullWhenEmpty: ['account', 'projectRoot'] }],
  ['attachTerminal', 'term_attach', ['id', 'cols', 'rows']],
  ['writeTerminal', 'term_input', ['id', 'data'], SEND],
  ['broadcast', 'term_broadcast', ['ids', 'data'], SEND],
  ['resizeTerminal', 'term_resize', ['id', 'cols', 'rows'], SEND],
  ['ackTerminal', 'term_ack', ['id', 'count'], SEND],
  ['killTerminal', 'term_kill', ['id']],
  ['termActivity', 'term_activity', []],
  ['viewCmd', 'view_cmd', ['id', 'cmd', 'text'], SEND],
  ['viewAsk', 'view_ask', ['id', 'cmd', 'args']],
  ['viewAnswer', 'view_answer', ['payload'], SEND],

  ['chatCreate', 'chat_create', ['projectPath', 'resume', 'model', 'permissionMode', 'account', 'projectRoot'],
    { nullWhenEmpty: ['account', 'projectRoot'] }],
  ['chatSend', 'chat_send', ['id', 'text', 'images']],
  ['chatPermit', 'chat_permit', ['id', 'requestId', 'decision', 'suggestion', 'message']],
  ['chatInterrupt', 'chat_interrupt', ['id']],
  ['chatClose', 'chat_close', ['id']],

  ['popoutOpen', 'popout_open', ['payload']],
  ['popoutInfo', 'popout_info', ['token']],
  ['popoutPin', 'popout_pin', ['on']],
  ['popoutOpacity', 'popout_opacity', ['level']],
  ['popoutClose', 'popout_close', ['token']],
  ['popoutDock', 'popout_dock', []],
  ['popoutKill', 'popout_kill', []],
  ['popoutSession', 'popout_session', ['sessionId'], SEND],
  ['popoutRename', 'popout_rename', ['token', 'title']],
  ['popoutMoveTo', 'popout_move_to', ['payload']],
  ['displaysList', 'displays_list', []],
  ['quickOpenStatus', 'quickopen_status', []],
  ['quickOpenSet', 'quickopen_set', ['patch']],
  ['quickOpenPreview', 'quickopen_preview', []],
  ['opacityStatus', 'opacity_status', []],
  ['opacitySet', 'opacity_set', ['patch']],

  ['updateStatus', 'update_status', []],
  ['updateCheck', 'update_check', []],
  ['installUpdate', 'update_install', []],
  ['releaseNotes', 'release_notes', []],

  ['mcpStatus', 'mcp_status', []],
  ['mcpInstall', 'mcp_install', []],
  ['mcpUninstall', 'mcp_uninstall', []],
  ['codexStatus', 'codex_status', []],
  ['codexInstall', 'codex_install', []],
  ['codexUninstall', 'codex_uninstall', []],
  ['mcpServers', 'mcp_servers', ['project']],
  ['mcpServerSave', 'mcp_server_save', ['payload']],
  ['mcpServerRemove', 'mcp_server_remove', ['scope', 'project', 'name']],
  ['mcpServerEnable', 'mcp_server_enable', ['scope', 'project', 'name', 'on'], { booleans: ['on'] }],
  ['mcpCheck', 'mcp_check', ['scope', 'project', 'name', 'timeoutS', 'approved'], { booleans: ['approved'] }],
  ['mcpCatalog', 'mcp_catalog', ['project']],
  ['mcpCatalogInstall', 'mcp_catalog_install', ['payload']],
  ['mcpKeySet', 'mcp_key_set', ['variable', 'value', 'project', 'projectOnly'], { booleans: ['projectOnly'] }],
  ['hooksStatus', 'hooks_status', []],
  ['hooksInstall', 'hooks_install', []],
  ['hooksUninstall', 'hooks_uninstall', []],
  ['discordStatus', 'discord_status', []],
  ['discordConfigure', 'discord_configure', ['clientId', 'clientSecret']],
  ['discordConnect', 'discord_connect', []],
  ['discordDisconnect', 'discord_disconnect', []],

  ['studioList', 'studio_list', []],
  ['studioFocus', 'studio_focus', ['target']],
  ['studioMove', 'studio_move', ['payload']],
  ['studioLinkStatus', 'studio_link', []],
  ['studioSessions', 'studio_sessions', []],
  ['studioCommand', 'studio_command', ['payload']],
  ['studioCapture', 'studio_capture', ['payload']],
  ['studioClose', 'studio_close', ['hwnd']],
  ['studioCompare', 'studio_compare', ['payload']],
  ['studioArtefactRead', 'studio_artefact_read', ['path']],
  ['studioArtefactWrite', 'studio_artefact_write', ['path', 'text']],
  ['studioPlaces', 'studio_places', []],
  ['studioOpen', 'studio_open', ['place']],
  ['studioForgetPlace', 'studio_forget_place', ['place']],
  ['studioFace', 'studio_face', ['key', 'lines']],
  ['studioFaces', 'studio_faces', []],
  ['studioFaceClear', 'studio_face_clear', ['key']],
  ['rojoStatus', 'rojo_status', []],
  ['rojoToggle', 'rojo_toggle', ['payload']],
  ['studioPluginStatus', 'studio_plugin_status', []],
  ['studioPluginInstall', 'studio_plugin_install', []],
  ['studioPluginUninstall', 'studio_plugin_uninstall', []],

  ['pluginList', 'plugins_list', []],
  ['pluginAction', 'plugins_action', ['id', 'action']],
  ['pluginEnable', 'plugins_enable', ['id', 'on']],
  ['pluginSettings', 'plugins_settings', ['id', 'settings']],
  ['pluginPlacement', 'plugins_placement', ['id', 'slot']],
  ['pluginCollapsed', 'plugins_collapsed', ['id', 'collapsed']],
  ['pluginReload', 'plugins_reload', []],
  ['pluginPick', 'plugins_pick', ['kind']],
  ['pluginInspect', 'plugins_inspect', ['source']],
  ['pluginAdd', 'plugins_add', ['source', 'id', 'digest']],
  ['pluginUninstall', 'plugins_uninstall', ['id']],
  ['pluginLinks', 'plugins_links', []],
  ['pluginLink', 'plugins_link', ['source']],
  ['pluginNew', 'plugins_new', ['source']],
  ['pluginUnlink', 'plugins_unlink', ['source']],

  ['customizeState', 'customize_state', []],
  ['customizeSet', 'customize_set', ['patch']],
  ['customizeReload', 'customize_reload', []],

  ['planList', 'plan_list', []],
  ['planSave', 'plan_save', ['payload']],
  ['planDelete', 'plan_delete', ['file']],
  ['planPrepare', 'plan_prepare', ['payload']],
  ['runRead', 'run_read', ['path']],
  ['runTick', 'run_tick', ['payload']],

  ['docList', 'doc_list', ['root']],
  ['docRead', 'doc_read', ['path']],
  ['docWrite', 'doc_write', ['payload']],
  ['docWatch', 'doc_watch', ['path']],
  ['docUnwatch', 'doc_unwatch', ['path']],
  ['docPick', 'doc_pick', ['start']],
  ['docCreate', 'doc_create', ['payload']],
  ['docPickNew', 'doc_pick_new', ['start', 'name']],
  ['mediaProbe', 'media_probe', ['path']],
  ['mediaPick', 'media_pick', ['start']],
  ['mediaStash', 'media_stash', ['name', 'data']],

  ['browserOpen', 'browser_open', ['label', 'bounds']],
  ['browserPlace', 'browser_place', ['label', 'bounds'], SEND],
  ['browserNavigate', 'browser_navigate', ['label', 'url']],
  ['browserAddress', 'browser_address', ['url']],
  ['browserText', 'browser_text', ['label']],
  ['browserHistory', 'browser_history', ['label', 'delta'], SEND],
  ['browserReload', 'browser_reload', ['label'], SEND],
  ['browserDevtools', 'browser_devtools', ['label'], SEND],
  ['browserClose', 'browser_close', ['label'], SEND],

  ['openFolder', 'open_folder', ['p'], { keys: ['path'] }],
  ['openFile', 'open_file', ['p'], { keys: ['path'] }],
  ['openEditor', 'open_editor', ['p'], { keys: ['path'] }],
  ['openExternal', 'open_external', ['url']],
  ['notify', 'notify_show', ['payload']],

  ['supportContext', 'support_context', []],
  ['supportLogs', 'support_logs', []],
  ['supportSubmit', 'support_submit', ['report']],
  ['bridgeReply', 'bridge_reply', ['payload'], SEND],
];

const events = [
  ['onBridgeRequest', 'bridge:request'],
  ['onBrowserState', 'browser:state'],
  ['onBrowserTerminal', 'browser:terminal'],
  ['onTermData', 'term:data'],
  ['onChatFrame', 'chat:frame'],
  ['onChatExit', 'chat:exit'],
  ['onTermExit', 'term:exit'],
  ['onViewCmd', 'view:cmd'],
  ['onViewAsk', 'view:ask'],
  ['onMenuCopy', 'menu:copy'],
  ['onMenuPaste', 'menu:paste'],
  ['onMenuSettings', 'menu:settings'],
  ['onMenuSupport', 'menu:support'],
  ['onMenuUpdate', 'menu:update'],
  ['onMenuPluginBar', 'menu:plugin-bar'],
  ['onMenuActivityChip', 'menu:activity-chip'],
  ['onCustomizeChanged', 'customize:changed'],
  ['onNotifyActivate', 'notify:activate'],
  ['onPopoutClosed', 'popout:closed'],
  ['onPopoutBounds', 'popout:bounds'],
  ['onPopoutPinned', 'popout:pinned'],
  ['onPopoutOpacity', 'popout:opacity'],
  ['onOpacityChanged', 'opacity:changed'],
  ['onPopoutSession', 'popout:session'],
  ['onPopoutRenamed', 'popout:renamed'],
  ['onClaudeChanged', 'claude:changed'],
  ['onDocChanged', 'doc:changed'],
  ['onUpdateStatus', 'update:status'],
  ['onStudioSessions', 'studio:sessions'],
  ['onStudioPlaces', 'studio:places'],
  ['onStudioOutput', 'studio:output'],
  ['onPluginEvent', 'plugins:event'],
];

// Extensions the webview's own player plays.
const STREAMED = new Set(['mp4', 'webm', 'mp3', 'wav', 'ogg', 'flac']);

// The lower-cased run of ASCII letters and digits after the last dot at the end of the trimmed
// path; empty when there is none.
const extensionOf = (path) => {
  const found = /\.([A-Za-z0-9]+)$/.exec(path.trim());
  return found ? found[1].toLowerCase() : '';
};

const isEmpty = (value) => value === undefined || value === null || value === '';

const argumentsOf = (params, options, positional) => {
  const keys = options.keys || params;
  const args = {};
  params.forEach((_, i) => {
    const key = keys[i];
    let value = positional[i];
    if (options.booleans && options.booleans.includes(key)) value = Boolean(value);
    else if (options.nullWhenEmpty && options.nullWhenEmpty.includes(key) && isEmpty(value)) value = null;
    args[key] = value;
  });
  return args;
};

const deliver = (event, callbacks, payload) => {
  for (const callback of Array.from(callbacks)) {
    // A callback removed by an earlier one in this round is not called.
    if (!callbacks.has(callback)) continue;
    try {
      callback(payload);
    } catch (error) {
      console.error(`corvanta: ${event} handler threw`, error);
    }
  }
};

// Publishes window.corvanta over the shell's page API; a page without one says so and stops.
export const installPageApi = () => {
  if (globalThis.corvanta) return globalThis.corvanta;
  const host = globalThis.__CORVANTA__;
  if (!host || typeof host.invoke !== 'function' || typeof host.listen !== 'function') {
    const message = 'Corvanta could not reach its host process. Try reopening the app.';
    const { document } = globalThis;
    const show = () => { document.body.textContent = message; };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', show, { once: true });
    else show();
    throw new Error(message);
  }

  const commandMethod = ([, command, params, options = {}]) => {
    if (options.send) {
      const failed = (error) => console.error(`corvanta: ${command} failed`, error);
      return (...positional) => {
        // Sent at once, not from a later tick, so that input stays ordered with the awaited commands.
        try {
          Promise.resolve(host.invoke(command, argumentsOf(params, options, positional))).catch(failed);
        } catch (error) {
          failed(error);
        }
      };
    }
    return (...positional) => {
      try {
        return Promise.resolve(host.invoke(command, argumentsOf(params, options, positional)));
      } catch (error) {
        return Promise.reject(error);
      }
    };
  };

  // One shell listener per event name for the page's life; callbacks come and go in the set.
  const channels = new Map();

  const channelOf = (event) => {
    let callbacks = channels.get(event);
    if (callbacks) return callbacks;
    callbacks = new Set();
    channels.set(event, callbacks);
    const cannot = (error) => console.error(`corvanta: cannot listen to ${event}`, error);
    try {
      Promise.resolve(host.listen(event, (message) => deliver(event, callbacks, message && message.payload)))
        .catch(cannot);
    } catch (error) {
      cannot(error);
    }
    return callbacks;
  };

  const subscriptionMethod = ([method, event]) => (callback) => {
    if (typeof callback !== 'function') throw new TypeError(`corvanta.${method} takes a function`);
    const callbacks = channelOf(event);
    callbacks.add(callback);
    return () => { callbacks.delete(callback); };
  };

  const windowLabel = () => {
    try {
      return typeof host.label === 'string' ? host.label : '';
    } catch {
      return '';
    }
  };

  const label = windowLabel();
  const surface = {};
  for (const row of commands) surface[row[0]] = commandMethod(row);
  for (const row of events) surface[row[0]] = subscriptionMethod(row);

  surface.popoutToken = label.startsWith('popout-') ? label : null;

  // The webview's player takes no custom scheme: video and sound go to the host's loopback media
  // endpoint when it has one, pictures and PDFs (and everything without an endpoint) to the asset
  // scheme. The endpoint is read once: it is fixed for the page's life.
  const mediaEndpoint = (() => {
    try {
      const base = host.mediaEndpoint;
      return typeof base === 'string' && /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]+$/.test(base) ? base : '';
    } catch {
      return '';
    }
  })();
  surface.mediaUrl = (path) => {
    const text = path === undefined || path === null ? '' : String(path);
    if (mediaEndpoint && STREAMED.has(extensionOf(text))) return mediaEndpoint + '/' + encodeURIComponent(text);
    return host.convertFileSrc(text);
  };

  surface.clipboardRead = async () => {
    try {
      const text = await host.clipboard.readText();
      return typeof text === 'string' ? text : '';
    } catch {
      return '';
    }
  };

  surface.clipboardWrite = async (text) =>
    host.clipboard.writeText(text === undefined || text === null ? '' : String(text));

  surface.clipboardReadImage = async () => {
    try {
      const image = await host.clipboard.readImage();
      if (!image || !(image.width > 0) || !(image.height > 0) || !image.rgba) return null;
      return { rgba: image.rgba, width: image.width, height: image.height };
    } catch {
      return null;
    }
  };

  Object.defineProperty(globalThis, 'corvanta', { value: Object.freeze(surface), enumerable: true });
  return globalThis.corvanta;
};

// The page API as installed, or null on a page (or under node) without one.
export const pageApi = () => globalThis.corvanta || null;
