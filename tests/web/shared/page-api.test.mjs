// window.corvanta, as the page API module installs it, against a recording stand-in for the shell's
// page API.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fakeHost, fakeDocument, recordingConsole, runPage, settle } from '../page-host.mjs';

// The router's command names, by owning area.
const routerCommands = `
  bridge_reply notify_show open_editor open_external open_file open_folder
  settings_get settings_set backend_info customize_state customize_set customize_reload accounts_list
  accounts_add accounts_remove
  discover root_choose project_name_check project_create project_template_pick project_move project_delete
  git_status worktree_list worktree_branches worktree_add worktree_remove
  term_create term_attach term_input term_broadcast term_resize term_ack term_kill term_activity shell_candidates
  view_cmd view_ask view_answer popout_open popout_info popout_pin popout_opacity popout_close popout_dock
  popout_kill popout_session popout_rename popout_move_to displays_list opacity_set opacity_status
  quickopen_status quickopen_set quickopen_preview
  hooks_install hooks_uninstall hooks_status
  chat_create chat_send chat_permit chat_interrupt chat_close plan_list plan_save plan_delete plan_prepare
  run_read run_tick
  browser_open browser_place browser_navigate browser_address browser_text browser_history browser_reload
  browser_devtools browser_close doc_list doc_read doc_write doc_create doc_watch doc_unwatch doc_pick
  doc_pick_new media_probe media_pick media_stash
  studio_list studio_focus studio_move studio_close studio_capture studio_compare studio_artefact_read
  studio_artefact_write studio_link
  studio_sessions studio_command studio_places studio_open studio_forget_place studio_face studio_faces
  studio_face_clear rojo_status rojo_toggle studio_plugin_status studio_plugin_install studio_plugin_uninstall
  plugins_list plugins_links plugins_collapsed plugins_action plugins_enable plugins_settings
  plugins_placement plugins_reload plugins_pick plugins_inspect plugins_add plugins_uninstall plugins_link
  plugins_unlink plugins_new
  mcp_status mcp_install mcp_uninstall codex_status codex_install codex_uninstall mcp_servers
  mcp_server_save mcp_server_remove mcp_server_enable mcp_check mcp_catalog mcp_catalog_install mcp_key_set
  discord_status discord_connect discord_configure discord_disconnect
  update_check update_status update_install release_notes support_logs support_context support_submit
`.trim().split(/\s+/);

// Method and the command it calls.
const methodCommands = Object.fromEntries(`
  getSettings settings_get  setSettings settings_set  backendInfo backend_info  shellCandidates shell_candidates
  discover discover  gitStatus git_status  chooseRoot root_choose  projectCreate project_create
  projectMove project_move  projectDelete project_delete  projectTemplatePick project_template_pick
  projectNameCheck project_name_check
  worktreeList worktree_list  worktreeBranches worktree_branches  worktreeAdd worktree_add
  worktreeRemove worktree_remove
  accountsList accounts_list  accountsAdd accounts_add  accountsRemove accounts_remove
  createTerminal term_create  attachTerminal term_attach  writeTerminal term_input  broadcast term_broadcast
  resizeTerminal term_resize  ackTerminal term_ack  killTerminal term_kill  termActivity term_activity  viewCmd view_cmd
  viewAsk view_ask  viewAnswer view_answer
  chatCreate chat_create  chatSend chat_send  chatPermit chat_permit  chatInterrupt chat_interrupt
  chatClose chat_close
  popoutOpen popout_open  popoutInfo popout_info  popoutPin popout_pin  popoutOpacity popout_opacity
  popoutClose popout_close  popoutDock popout_dock  popoutKill popout_kill  popoutSession popout_session
  popoutRename popout_rename  popoutMoveTo popout_move_to  displaysList displays_list
  quickOpenStatus quickopen_status  quickOpenSet quickopen_set  quickOpenPreview quickopen_preview
  opacityStatus opacity_status  opacitySet opacity_set
  updateStatus update_status  updateCheck update_check  installUpdate update_install  releaseNotes release_notes
  mcpStatus mcp_status  mcpInstall mcp_install  mcpUninstall mcp_uninstall  codexStatus codex_status
  codexInstall codex_install  codexUninstall codex_uninstall  mcpServers mcp_servers
  mcpServerSave mcp_server_save  mcpServerRemove mcp_server_remove  mcpServerEnable mcp_server_enable
  mcpCheck mcp_check  mcpCatalog mcp_catalog  mcpCatalogInstall mcp_catalog_install  mcpKeySet mcp_key_set
  hooksStatus hooks_status  hooksInstall hooks_install  hooksUninstall hooks_uninstall
  discordStatus discord_status  discordConfigure discord_configure  discordConnect discord_connect
  discordDisconnect discord_disconnect
  studioList studio_list  studioFocus studio_focus  studioMove studio_move  studioLinkStatus studio_link
  studioSessions studio_sessions  studioCommand studio_command  studioCapture studio_capture
  studioClose studio_close  studioCompare studio_compare  studioArtefactRead studio_artefact_read
  studioArtefactWrite studio_artefact_write  studioPlaces studio_places  studioOpen studio_open
  studioForgetPlace studio_forget_place  studioFace studio_face  studioFaces studio_faces
  studioFaceClear studio_face_clear  rojoStatus rojo_status  rojoToggle rojo_toggle
  studioPluginStatus studio_plugin_status  studioPluginInstall studio_plugin_install
  studioPluginUninstall studio_plugin_uninstall
  pluginList plugins_list  pluginAction plugins_action  pluginEnable plugins_enable
  pluginSettings plugins_settings  pluginPlacement plugins_placement  pluginCollapsed plugins_collapsed
  pluginReload plugins_reload  pluginPick plugins_pick  pluginInspect plugins_inspect  pluginAdd plugins_add
  pluginUninstall plugins_uninstall  pluginLinks plugins_links  pluginLink plugins_link  pluginNew plugins_new
  pluginUnlink plugins_unlink
  customizeState customize_state  customizeSet customize_set  customizeReload customize_reload
  planList plan_list  planSave plan_save  planDelete plan_delete  planPrepare plan_prepare  runRead run_read
  runTick run_tick
  docList doc_list  docRead doc_read  docWrite doc_write  docWatch doc_watch  docUnwatch doc_unwatch
  docPick doc_pick  docCreate doc_create  docPickNew doc_pick_new  mediaProbe media_probe
  mediaPick media_pick  mediaStash media_stash
  browserOpen browser_open  browserPlace browser_place  browserNavigate browser_navigate
  browserAddress browser_address  browserText browser_text  browserHistory browser_history
  browserReload browser_reload  browserDevtools browser_devtools  browserClose browser_close
  openFolder open_folder  openFile open_file  openEditor open_editor  openExternal open_external
  notify notify_show
  supportContext support_context  supportLogs support_logs  supportSubmit support_submit
  bridgeReply bridge_reply
`.trim().split(/\s+/).reduce((pairs, word, i, words) => (i % 2 ? pairs : [...pairs, [word, words[i + 1]]]), []));

const methodEvents = {
  onBridgeRequest: 'bridge:request', onBrowserState: 'browser:state', onBrowserTerminal: 'browser:terminal',
  onTermData: 'term:data', onChatFrame: 'chat:frame', onChatExit: 'chat:exit', onTermExit: 'term:exit',
  onViewCmd: 'view:cmd', onViewAsk: 'view:ask', onMenuCopy: 'menu:copy', onMenuPaste: 'menu:paste',
  onMenuSettings: 'menu:settings', onMenuSupport: 'menu:support', onMenuUpdate: 'menu:update',
  onMenuPluginBar: 'menu:plugin-bar', onMenuActivityChip: 'menu:activity-chip',
  onCustomizeChanged: 'customize:changed', onNotifyActivate: 'notify:activate', onPopoutClosed: 'popout:closed',
  onPopoutBounds: 'popout:bounds', onPopoutPinned: 'popout:pinned', onPopoutOpacity: 'popout:opacity',
  onOpacityChanged: 'opacity:changed', onPopoutSession: 'popout:session', onPopoutRenamed: 'popout:renamed',
  onClaudeChanged: 'claude:changed', onDocChanged: 'doc:changed', onUpdateStatus: 'update:status',
  onStudioSessions: 'studio:sessions', onStudioPlaces: 'studio:places', onStudioOutput: 'studio:output',
  onPluginEvent: 'plugins:event',
};

const fireAndForget = ['term_input', 'term_broadcast', 'term_resize', 'term_ack', 'view_cmd', 'view_answer', 'popout_session',
  'browser_place', 'browser_history', 'browser_reload', 'browser_devtools', 'browser_close', 'bridge_reply'];

const otherMembers = ['popoutToken', 'mediaUrl', 'clipboardRead', 'clipboardWrite', 'clipboardReadImage'];

// A page with the page API installed over a recording host, as an entry module installs it.
async function load(options = {}) {
  const fake = fakeHost(options);
  const log = recordingConsole();
  const page = await runPage(['shared/page-api.js'], { host: fake.host, console: log.console });
  page.module('shared/page-api.js').installPageApi();
  return { ...fake, log: log.lines, corvanta: page.window.corvanta };
}

// The page API module of a page, not installed yet.
const bareModule = async (options) => (await runPage(['shared/page-api.js'], options)).module('shared/page-api.js');

test('the surface holds exactly the commands, events and helpers, frozen', async () => {
  assert.equal(routerCommands.length, 151);
  assert.equal(new Set(routerCommands).size, 151);
  assert.deepEqual(new Set(Object.values(methodCommands)), new Set(routerCommands));

  const { corvanta, calls, listens } = await load();
  assert.ok(Object.isFrozen(corvanta));
  const expected = [...Object.keys(methodCommands), ...Object.keys(methodEvents), ...otherMembers];
  assert.equal(expected.length, 188);
  assert.deepEqual(Object.keys(corvanta).sort(), expected.sort());

  for (const [method, command] of Object.entries(methodCommands)) {
    corvanta[method]();
    assert.equal(calls.at(-1).name, command, method);
  }
  for (const [method, event] of Object.entries(methodEvents)) {
    corvanta[method](() => {});
    assert.equal(listens.at(-1), event, method);
  }
});

test('positional parameters reach the host in order, under their keys', async () => {
  const { corvanta, calls } = await load();
  // Keys the router reads, and the positional order they come in.
  const routerKeys = {
    bridgeReply: ['payload'], notify: ['payload'], openEditor: ['path'], openExternal: ['url'],
    openFile: ['path'], openFolder: ['path'], setSettings: ['patch'], customizeSet: ['patch'],
    accountsAdd: ['cli', 'name'], discover: ['root'], chooseRoot: ['current'], projectNameCheck: ['name'],
    projectCreate: ['payload'], projectTemplatePick: ['start'], worktreeBranches: ['repo'],
    studioForgetPlace: ['place'], chatPermit: ['id', 'requestId', 'decision', 'suggestion', 'message'],
    worktreeAdd: ['repo', 'branch', 'base', 'path'],
    pluginAdd: ['source', 'id', 'digest'],
    viewAsk: ['id', 'cmd', 'args'], chatSend: ['id', 'text', 'images'], docPickNew: ['start', 'name'],
  };
  for (const [method, keys] of Object.entries(routerKeys)) {
    const values = keys.map((_, i) => `v${i}`);
    corvanta[method](...values);
    assert.deepEqual(calls.at(-1).args, Object.fromEntries(keys.map((key, i) => [key, values[i]])), method);
  }
  corvanta.mcpKeySet('K', 'v', '/p');
  assert.deepEqual(calls.at(-1).args, { variable: 'K', value: 'v', project: '/p', projectOnly: false });
  for (const method of ['getSettings', 'backendInfo', 'accountsList', 'termActivity', 'studioPluginStatus']) {
    corvanta[method]('ignored');
    assert.deepEqual(calls.at(-1).args, {}, method);
  }
});

test('arguments the host reads with a fixed type are sent as that type', async () => {
  const { corvanta, calls } = await load();
  const cases = [
    [['gitStatus', ['/a']], { paths: ['/a'], force: false }],
    [['gitStatus', ['/a'], 1], { paths: ['/a'], force: true }],
    [['worktreeRemove', '/r', '/r/wt'], { repo: '/r', path: '/r/wt', force: false }],
    [['worktreeRemove', '/r', '/r/wt', 'yes'], { repo: '/r', path: '/r/wt', force: true }],
    [['accountsRemove', 'a1'], { id: 'a1', deleteDir: false }],
    [['accountsRemove', 'a1', true], { id: 'a1', deleteDir: true }],
    [['mcpServerEnable', 'user', '/p', 'srv', 0], { scope: 'user', project: '/p', name: 'srv', on: false }],
    [['mcpServerEnable', 'user', '/p', 'srv', 1], { scope: 'user', project: '/p', name: 'srv', on: true }],
    [['mcpCheck', 'user', '/p', 'srv', 30], { scope: 'user', project: '/p', name: 'srv', timeoutS: 30, approved: false }],
    [['mcpCheck', 'project', '/p', 'srv', 30, true], { scope: 'project', project: '/p', name: 'srv', timeoutS: 30, approved: true }],
    [['createTerminal', '/p', 80, 24],
      { projectPath: '/p', cols: 80, rows: 24, account: null, projectRoot: null }],
    [['createTerminal', '/p', 80, 24, '', ''],
      { projectPath: '/p', cols: 80, rows: 24, account: null, projectRoot: null }],
    [['createTerminal', '/p/wt', 80, 24, 'work', '/p'],
      { projectPath: '/p/wt', cols: 80, rows: 24, account: 'work', projectRoot: '/p' }],
    [['chatCreate', '/p', null, 'opus', 'default'],
      { projectPath: '/p', resume: null, model: 'opus', permissionMode: 'default', account: null, projectRoot: null }],
    [['chatCreate', '/p', 's1', 'opus', 'plan', 'work', '/root'],
      { projectPath: '/p', resume: 's1', model: 'opus', permissionMode: 'plan', account: 'work', projectRoot: '/root' }],
  ];
  for (const [[method, ...positional], args] of cases) {
    corvanta[method](...positional);
    assert.deepEqual(calls.at(-1).args, args, `${method}(${JSON.stringify(positional)})`);
  }
});

test('awaited commands resolve with the answer and reject with the host\'s text', async () => {
  const { corvanta } = await load({
    answer: (name) => {
      if (name === 'backend_info') return { backend: 'pty', shell: '/bin/bash' };
      throw 'invalid args `id` for command `term_kill`: command term_kill missing required key id';
    },
  });
  assert.deepEqual({ ...(await corvanta.backendInfo()) }, { backend: 'pty', shell: '/bin/bash' });
  await assert.rejects(corvanta.killTerminal(), (error) => error.startsWith('invalid args `id`'));
});

test('an invoke that throws at once still gives a rejected promise', async () => {
  const { host, corvanta } = await load();
  host.invoke = () => { throw new Error('gone'); };
  let promise;
  assert.doesNotThrow(() => { promise = corvanta.projectNameCheck('x'); });
  await assert.rejects(promise, /gone/);
});

test('fire-and-forget commands return nothing, are sent at once and log their failure', async () => {
  const { corvanta, calls, log } = await load({ answer: () => { throw 'no such session'; } });
  const returnedNothing = [];
  for (const [method, command] of Object.entries(methodCommands)) {
    const before = calls.length;
    const result = corvanta[method]('t1', 'x');
    assert.equal(calls.length, before + 1, `${method} reached the host before returning`);
    if (result === undefined) returnedNothing.push(command);
    else result.catch(() => {});
  }
  assert.deepEqual(returnedNothing.sort(), [...fireAndForget].sort());
  await settle();
  assert.deepEqual(log.error.map(([text]) => text).sort(), fireAndForget.map((c) => `corvanta: ${c} failed`).sort());
  assert.ok(log.error.every(([, error]) => error === 'no such session'));
  assert.deepEqual(calls.find((c) => c.name === 'term_input').args, { id: 't1', data: 'x' });
});

test('a fire-and-forget command whose invoke throws logs instead of throwing', async () => {
  const { host, corvanta, log } = await load();
  host.invoke = () => { throw new Error('gone'); };
  assert.equal(corvanta.writeTerminal('t1', 'ls\r'), undefined);
  assert.equal(log.error[0][0], 'corvanta: term_input failed');
});

test('subscribers of one event share one shell listener and leave independently', async () => {
  const { corvanta, listens, emit } = await load();
  const seen = [];
  const first = corvanta.onTermData((payload) => seen.push(['first', payload]));
  corvanta.onTermData((payload) => seen.push(['second', payload]));
  corvanta.onTermExit(() => seen.push(['exit']));
  assert.deepEqual(listens, ['term:data', 'term:exit']);

  emit('term:data', { id: 't1', data: 'a' });
  assert.deepEqual(seen.map(([who, payload]) => [who, payload && payload.data]), [['first', 'a'], ['second', 'a']]);

  first();
  emit('term:data', { id: 't1', data: 'b' });
  assert.deepEqual(seen.slice(2).map(([who, payload]) => [who, payload.data]), [['second', 'b']]);

  // The shell listener stays: subscribing again adds no second one.
  corvanta.onTermData(() => {});
  assert.deepEqual(listens, ['term:data', 'term:exit']);
});

test('a callback that throws is logged and the next one still runs', async () => {
  const { corvanta, emit, log } = await load();
  const seen = [];
  corvanta.onClaudeChanged(() => { throw new Error('boom'); });
  corvanta.onClaudeChanged((payload) => seen.push(payload));
  emit('claude:changed', 7);
  assert.deepEqual(seen, [7]);
  assert.equal(log.error.length, 1);
  assert.equal(log.error[0][0], 'corvanta: claude:changed handler threw');
  assert.match(String(log.error[0][1]), /boom/);
});

test('a callback removed by an earlier one in the same delivery is not called', async () => {
  const { corvanta, emit } = await load();
  const seen = [];
  let stopSecond;
  corvanta.onDocChanged(() => { seen.push('first'); stopSecond(); });
  stopSecond = corvanta.onDocChanged(() => seen.push('second'));
  emit('doc:changed', {});
  assert.deepEqual(seen, ['first']);
});

test('a refused listener is logged by event name', async () => {
  const { corvanta, log } = await load({ refuseListen: (event) => event === 'view:cmd' });
  corvanta.onViewCmd(() => {});
  corvanta.onViewAsk(() => {});
  await settle();
  assert.deepEqual(log.error.map(([text]) => text), ['corvanta: cannot listen to view:cmd']);
});

test('the popout token is the window label only for popout windows', async () => {
  for (const [label, token] of [['main', null], ['popout-3', 'popout-3'], ['popout-12', 'popout-12'],
    ['', null], [undefined, null], [42, null], ['my-popout-1', null]]) {
    assert.equal((await load({ label })).corvanta.popoutToken, token, String(label));
  }
});

test('mediaUrl formats the asset address and treats no path as the empty one', async () => {
  const { corvanta, calls } = await load();
  assert.equal(corvanta.mediaUrl('/home/u/a b.png'), 'asset://localhost/%2Fhome%2Fu%2Fa%20b.png');
  assert.equal(corvanta.mediaUrl(), 'asset://localhost/');
  assert.equal(corvanta.mediaUrl(null), 'asset://localhost/');
  assert.equal(calls.length, 0);
});

test('mediaUrl sends video and sound to the media endpoint and everything else to the asset scheme', async () => {
  const endpoint = 'http://127.0.0.1:41234/' + 'ab12'.repeat(12);
  const { corvanta, calls } = await load({ mediaEndpoint: endpoint });
  const cases = [
    ['/home/u/clip.mp4', `${endpoint}/%2Fhome%2Fu%2Fclip.mp4`],
    ['/home/u/My Clip #2.WEBM', `${endpoint}/%2Fhome%2Fu%2FMy%20Clip%20%232.WEBM`],
    ['/a/voice.mp3', `${endpoint}/%2Fa%2Fvoice.mp3`],
    ['/a/take.wav ', `${endpoint}/%2Fa%2Ftake.wav%20`],
    ['/a/b.ogg', `${endpoint}/%2Fa%2Fb.ogg`],
    ['/a/b.flac', `${endpoint}/%2Fa%2Fb.flac`],
    ['/a/shot.png', 'asset://localhost/%2Fa%2Fshot.png'],
    ['/a/doc.pdf', 'asset://localhost/%2Fa%2Fdoc.pdf'],
    ['/a/logo.svg', 'asset://localhost/%2Fa%2Flogo.svg'],
    ['/a/clip.mp4.txt', 'asset://localhost/%2Fa%2Fclip.mp4.txt'],
    ['/a/mp4', 'asset://localhost/%2Fa%2Fmp4'],
    ['', 'asset://localhost/'],
  ];
  for (const [path, url] of cases) assert.equal(corvanta.mediaUrl(path), url, path);
  // The page's "?v=" stays the query of the endpoint's address.
  assert.equal(new URL(corvanta.mediaUrl('/a/b.mp4') + '?v=17').searchParams.get('v'), '17');
  assert.equal(calls.length, 0);
});

test('without a media endpoint, or with a malformed one, video stays on the asset scheme', async () => {
  for (const mediaEndpoint of ['', undefined, null, 42, 'http://evil.test:1/ab', 'http://127.0.0.1:1/ab/../x',
    'javascript:alert(1)//127.0.0.1:1/ab']) {
    const { corvanta } = await load({ mediaEndpoint });
    assert.equal(corvanta.mediaUrl('/a/clip.mp4'), 'asset://localhost/%2Fa%2Fclip.mp4', String(mediaEndpoint));
  }
});

test('the clipboard methods never reject', async () => {
  const pixels = new Uint8Array([1, 2, 3, 4]);
  const cases = [
    [{ readText: async () => 'hello' }, 'hello', null],
    [{ readText: async () => null, readImage: async () => { throw 'the clipboard holds no image'; } }, '', null],
    [{ readText: async () => { throw 'denied'; }, readImage: async () => ({ width: 0, height: 3, rgba: pixels }) },
      '', null],
    [{ readText: () => { throw new Error('sync'); }, readImage: () => { throw new Error('sync'); } }, '', null],
    [{ readImage: async () => ({ width: 1, height: 1, rgba: pixels }) }, '', { width: 1, height: 1, rgba: pixels }],
  ];
  for (const [clipboard, text, image] of cases) {
    const { corvanta } = await load({ clipboard });
    assert.equal(await corvanta.clipboardRead(), text);
    const got = await corvanta.clipboardReadImage();
    if (image === null) assert.equal(got, null);
    else assert.deepEqual({ ...got }, image);
  }
  const { host, corvanta } = await load();
  host.clipboard = undefined;
  assert.equal(await corvanta.clipboardRead(), '');
  assert.equal(await corvanta.clipboardReadImage(), null);
});

test('clipboardWrite sends text, the empty text for none', async () => {
  const written = [];
  const { corvanta } = await load({ clipboard: { writeText: async (text) => { written.push(text); } } });
  await corvanta.clipboardWrite('copy me');
  await corvanta.clipboardWrite();
  await corvanta.clipboardWrite(12);
  assert.deepEqual(written, ['copy me', '', '12']);
});

test('without the shell\'s page API the page says so once loaded and the entry module stops', async () => {
  const message = 'Corvanta could not reach its host process. Try reopening the app.';
  for (const host of [undefined, {}, { invoke() {} }]) {
    const { document, fire } = fakeDocument([], { readyState: 'loading' });
    const api = await bareModule({ host, document });
    assert.throws(() => api.installPageApi(), (error) => error.message === message);
    assert.equal(document.body.textContent, 'page', 'nothing is written before the document has loaded');
    fire('DOMContentLoaded');
    assert.equal(document.body.textContent, message);
  }
  const { document } = fakeDocument([], { readyState: 'complete' });
  const api = await bareModule({ document });
  assert.throws(() => api.installPageApi());
  assert.equal(document.body.textContent, message);
});
