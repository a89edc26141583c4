// The sidebar: the root label, the project list with its Recent, Pinned and folder sections, git
// sublines, pins and hiding, and the three right-click menus. The rules are plain functions on
// data (loadable without a page); `createSidebar` draws them and wires the events.
import { pretty } from '../browser/browser-view.js';
import { TYPE_META } from '../shared/elements.js';
import { failureText, isObject, textOf } from '../shared/helpers.js';
import { MENU_EDGE } from '../shared/menus.js';
import { pathEq, pathEqOrInside, pathNameText, pathParent } from '../shared/paths.js';

// One kind table for every view that shows a project's kind.
export const KIND_CHIPS = TYPE_META;

export const RECENT_MAX = 7;
export const COLLAPSE_OVER = 12;
export const STATUS_SHOW_MS = 8000;
export const ROOT_KEY = '__root__';
export const RECENT_KEY = '__recent__';
export const PINNED_KEY = '__pinned__';

const list = (value) => (Array.isArray(value) ? value : []);
const listHas = (values, path) => list(values).some((value) => typeof value === 'string' && pathEq(value, path));
const listWithout = (values, path) => list(values).filter((value) => !(typeof value === 'string' && pathEq(value, path)));

export const kindOf = (type) => (Object.prototype.hasOwnProperty.call(KIND_CHIPS, type) ? type : 'folder');
export const kindChip = (type) => KIND_CHIPS[kindOf(type)];

// The name a folder is shown by: its last component, or the whole text when it has none ("/").
const folderName = (path) => pathNameText(path) || textOf(path);

export const activeWorkspaceOf = (settings) => {
  const all = list(settings && settings.workspaces).filter(isObject);
  if (all.length === 0) return null;
  return all.find((ws) => ws.id === settings.activeWorkspace) || all[0];
};

export const activeRootOf = (settings, workspace) => {
  if (workspace && typeof workspace.root === 'string' && workspace.root) return workspace.root;
  return textOf(settings && settings.root);
};

export const rootLabel = ({ root, rootOk, workspace }) => {
  let title = root || 'No root folder set';
  if (workspace) title += `\nRoot for workspace: ${textOf(workspace.name)}`;
  title += '\n\nClick to point this workspace at another folder';
  return { text: root ? folderName(root) : 'Choose a root…', title, missing: Boolean(root) && !rootOk };
};

export const sectionKey = (group) => (group.isSelf ? ROOT_KEY : textOf(group.name));

const groupsOf = (discovery) => list(discovery && discovery.groups).filter(isObject);
const rowsOf = (group) => list(group.projects).filter((row) => isObject(row) && typeof row.path === 'string');

export const projectIndex = (discovery) => {
  const index = new Map();
  for (const group of groupsOf(discovery)) {
    const name = group.isSelf ? '' : textOf(group.name);
    for (const row of rowsOf(group)) index.set(row.path, { ...row, group: name });
  }
  return index;
};

const lookup = (map, path) => {
  if (map.has(path)) return map.get(path);
  for (const [key, value] of map) if (pathEq(key, path)) return value;
  return undefined;
};

export const projectFor = (path, index, meta) =>
  lookup(index, path) || lookup(meta, path) || { path, name: pathNameText(path), group: '', type: 'folder' };

// Big groups start collapsed, once in the settings' life, on the first list that has projects.
export const firstRunCollapse = (settings, discovery) => {
  if (settings._collapseInit === true || !discovery || discovery.ok !== true) return null;
  const collapsed = list(settings.collapsedGroups).slice();
  for (const group of groupsOf(discovery)) {
    const key = sectionKey(group);
    if (rowsOf(group).length > COLLAPSE_OVER && !collapsed.includes(key)) collapsed.push(key);
  }
  return { collapsedGroups: collapsed, _collapseInit: true };
};

export const filterText = (raw) => textOf(raw).trim().toLowerCase();

export const filterMatches = (project, filter) =>
  !filter || textOf(project.name).toLowerCase().includes(filter) || textOf(project.group).toLowerCase().includes(filter);

// The sections to draw, in order; each row is the project index's entry.
export const buildSections = ({ discovery, index, settings, filter }) => {
  const showHidden = settings.showHidden === true;
  const visible = (project) => showHidden || !listHas(settings.hidden, project.path);
  const sections = [];

  const recent = [];
  for (const path of list(settings.recents)) {
    if (typeof path !== 'string' || recent.length >= RECENT_MAX) continue;
    const project = lookup(index, path);
    if (!project || listHas(settings.pinned, project.path)) continue;
    if (recent.some((row) => row.path === project.path)) continue;
    if (visible(project) && filterMatches(project, filter)) recent.push(project);
  }
  if (recent.length) sections.push({ key: RECENT_KEY, title: 'Recent', icon: 'clock', rows: recent, group: null });

  const pinned = [];
  for (const group of groupsOf(discovery)) {
    for (const row of rowsOf(group)) {
      const project = index.get(row.path) || row;
      if (listHas(settings.pinned, row.path) && filterMatches(project, filter)) pinned.push(project);
    }
  }
  if (pinned.length) sections.push({ key: PINNED_KEY, title: 'Pinned', icon: 'star', rows: pinned, group: null });

  for (const group of groupsOf(discovery)) {
    const rows = rowsOf(group).map((row) => index.get(row.path) || row)
      .filter((project) => visible(project) && filterMatches(project, filter));
    if (!rows.length) continue;
    sections.push({
      key: sectionKey(group), title: textOf(group.name), icon: group.isSelf ? 'folder' : null, rows, group,
    });
  }
  return sections;
};

export const countBadgeText = (total, open) => `${Number(total) || 0} projects · ${Number(open) || 0} open`;

// What the list shows instead of sections, or null when it has sections.
export const emptyState = ({ root, rootOk, error, drawn, filter, settings }) => {
  if (error) return { title: 'The projects could not be listed', lines: [error] };
  if (!rootOk || !root) {
    if (root) {
      return {
        title: 'That folder is not there any more',
        path: root,
        lines: ['It may be on a drive that is not connected. Pick another, or reconnect it and press ⟳.'],
        button: 'Choose another folder…',
        foot: 'You can change this any time, and every workspace keeps its own.',
      };
    }
    return {
      title: 'Where do you keep your projects?',
      lines: ['Corvanta lists every project it finds in one folder and opens terminals in them. Point it at the folder your repositories live in.'],
      button: 'Choose a folder…',
      foot: 'You can change this any time, and every workspace keeps its own.',
    };
  }
  if (drawn) return null;
  if (filter) return { lines: ['No projects match your filter.'] };
  if (list(settings.hidden).length > 0) {
    return { lines: ['Every project in this folder is hidden.', 'Turn on Show hidden to see them again.'] };
  }
  return {
    title: 'No projects in this folder',
    path: root,
    lines: ['Corvanta looks one or two levels down for a folder with a git repository, a package.json, or a Rojo project in it. If your projects live somewhere else, point it there.'],
    button: 'Choose another folder…',
  };
};

// The subline's parts: {text, className?, color?, title?}.
export const sublineParts = (project, git) => {
  const chip = kindChip(project.type);
  const parts = [{ text: chip.label, className: 'kind', color: chip.color }];
  if (project.hasGit !== true) return parts;
  const dot = { text: '·', className: 'dot' };
  parts.push(dot);
  if (!isObject(git)) {
    parts.push({ text: '…', className: 'pending' });
    return parts;
  }
  if (git.isRepo !== true) {
    const part = { text: 'no repo', className: 'norepo' };
    // The folder holds .git, so "no repo" here means git itself did not answer.
    if (git.error === true) part.title = 'git did not answer for this folder';
    parts.push(part);
    return parts;
  }
  const branch = textOf(git.branch);
  parts.push({ text: branch || '?', className: 'branch', title: branch });
  parts.push(dot);
  const files = Number(git.files) || 0;
  if (git.dirty === true || files > 0) {
    parts.push({ text: `${files} ●`, className: 'dirty', title: `${files} files changed` });
  } else {
    parts.push({ text: 'clean', className: 'clean' });
  }
  const ahead = Number(git.ahead) || 0;
  const behind = Number(git.behind) || 0;
  if (ahead || behind) {
    parts.push(dot);
    const counts = [];
    if (ahead) counts.push(`↑${ahead}`);
    if (behind) counts.push(`↓${behind}`);
    parts.push({ text: counts.join(' '), className: 'sync' });
  }
  return parts;
};

// Folders a project can be moved to: the root, then every folder group, each once, except its own.
export const moveTargets = (root, discovery, projectPath) => {
  if (!root) return [];
  const targets = [{ path: root, label: `(${folderName(root)})` }];
  for (const group of groupsOf(discovery)) {
    if (group.isRoot || typeof group.path !== 'string') continue;
    if (targets.some((target) => pathEq(target.path, group.path))) continue;
    targets.push({ path: group.path, label: textOf(group.name) });
  }
  const current = projectPath ? pathParent(projectPath) : '';
  return targets.filter((target) => !(current && pathEq(target.path, current)));
};

// The command a new terminal types in this folder: the project's own, the workspace's, the default.
export const startupCommandFor = (settings, workspace, path) => {
  const own = isObject(settings.projectStartup) ? settings.projectStartup : {};
  if (Object.prototype.hasOwnProperty.call(own, path)) return textOf(own[path]);
  if (workspace && typeof workspace.startup === 'string') return workspace.startup;
  return textOf(settings.startup);
};

// Terminal tiles of a project: how many, and whether one waits or finished unseen.
export const tileSummary = (tiles, path) => {
  const here = list(tiles).filter((tile) => isObject(tile) && pathEq(tile.projectPath, path));
  return {
    count: here.length,
    waiting: here.some((tile) => tile.waiting === true),
    finished: here.some((tile) => tile.finishedUnseen === true),
  };
};

// Working folders of the open terminal tiles that git can say something about.
export const tileGitFolders = (tiles) => {
  const folders = [];
  for (const tile of list(tiles)) {
    if (!isObject(tile) || tile.outsideGit === true) continue;
    const folder = textOf(tile.cwd) || textOf(tile.projectPath);
    if (folder && !folders.includes(folder)) folders.push(folder);
  }
  return folders;
};

const heading = (label) => ({ type: 'heading', label });
const RULE = Object.freeze({ type: 'rule' });
const item = (label, action, args = {}, extra = {}) => ({ type: 'item', label, action, args, ...extra });

// The rows of the tile kinds a project can open, with the wording of the project's menu.
// `browserHome`: what a browser tile of the project would show first; without it, the address
// the settings remember.
export const tileCommandRows = (project, {
  settings, workspace, accountButtonShown = false, chordFor = () => '', commandWaits = () => '', browserHome = null,
}) => {
  const inPart = project.name ? ` in ${project.name}` : '';
  const startup = startupCommandFor(settings, workspace, project.path);
  const urls = isObject(settings.projectUrls) ? settings.projectUrls : {};
  const url = pretty(textOf(typeof browserHome === 'function' ? browserHome(project.path) : urls[project.path]));
  const rows = [
    ['terminal.new', `New terminal${inPart}${startup ? `  ·  ${startup}` : ''}`],
    startup ? ['terminal.plain', `Plain shell${inPart} (no startup command)`] : null,
    ['chat.new', `New chat${inPart}`],
    ['docs.open', 'Open a file…'],
    ['doc.new', `New document${inPart}…`],
    ['browser.new', url ? `Preview ${url}` : `Browser tile${inPart}`],
    ['startup.open', `Startup command${startup ? ` (${startup})` : ''}…`],
    accountButtonShown ? ['account.open', 'Account…'] : null,
  ];
  // A kind whose tiles are not built yet is listed switched off, saying so on hover.
  return rows.filter(Boolean).map(([id, label]) => {
    const waits = textOf(commandWaits(id));
    return item(label, 'command', { id, path: project.path }, { chord: textOf(chordFor(id)), ...(waits ? { disabled: true, title: waits } : {}) });
  });
};

export const projectMenu = (project, context) => {
  const { root, discovery } = context;
  const rows = [heading(textOf(project.name) || project.path), ...tileCommandRows(project, context)];
  rows.push(item('New workspace for this folder', 'workspaceFor', { path: project.path, name: project.name }));
  rows.push(RULE);
  rows.push(item('Open folder', 'openFolder', { path: project.path }));
  rows.push(item('Open in editor', 'openEditor', { path: project.path }));
  rows.push(item('Copy path', 'copyPath', { path: project.path }));
  rows.push(RULE);
  if (project.isRoot === true) {
    rows.push(item('New project here…', 'newProject', { parent: project.path, label: folderName(project.path) }));
    return rows;
  }
  const parent = pathParent(project.path);
  if (parent) {
    const label = folderName(parent);
    rows.push(item(`New project in ${label}…`, 'newProject', { parent, label }));
  }
  rows.push(item('Rename…', 'rename', { path: project.path }));
  const targets = moveTargets(root, discovery, project.path);
  if (targets.length) {
    rows.push({
      type: 'flyout',
      label: 'Move to',
      note: targets.length === 1 ? targets[0].label : `${targets.length} folders`,
      items: targets.map((target) => item(target.label, 'move', { path: project.path, parent: target.path })),
    });
  }
  rows.push(item('Delete…', 'delete', { path: project.path }));
  return rows;
};

export const folderMenu = (group, { root }) => [
  heading(textOf(group.name)),
  item('New project here…', 'newProject', { parent: group.path, label: folderName(group.path) }),
  RULE,
  item('New workspace for this folder', 'workspaceFor', { path: group.path, name: folderName(group.path) }),
  item('Use as root folder for this workspace', 'useAsRoot', { path: group.path },
    { disabled: Boolean(root) && pathEq(group.path, root) }),
  RULE,
  item('Open folder', 'openFolder', { path: group.path }),
  item('Copy path', 'copyPath', { path: group.path }),
];

export const sidebarMenu = ({ root, discovery }) => {
  const rows = [heading(root ? folderName(root) : 'This workspace')];
  rows.push(item('New project here…', 'newProject', { parent: root, label: root ? folderName(root) : '' },
    { disabled: !root }));
  const folders = groupsOf(discovery).filter((group) => !group.isRoot && typeof group.path === 'string');
  if (folders.length) {
    rows.push({
      type: 'flyout',
      label: 'New project in',
      note: `${folders.length} groups`,
      items: folders.map((group) => item(`${textOf(group.name)}…`, 'newProject',
        { parent: group.path, label: textOf(group.name) })),
    });
  }
  rows.push(RULE);
  rows.push(item('Open folder', 'openFolder', { path: root }, { disabled: !root }));
  rows.push(item('Rescan', 'rescan'));
  return rows;
};

// A rejected call's text, whatever shape the rejection took.

// Constant markup only: names and paths always go in through textContent and title.
const ICONS = {
  clock: '<svg viewBox="0 0 16 16"><circle cx="8" cy="8" r="6.2"/><path d="M8 4.6V8l2.4 1.6"/></svg>',
  star: '<svg viewBox="0 0 16 16"><path d="M8 1.9l1.85 3.8 4.15.6-3 2.93.7 4.13L8 11.4l-3.7 1.96.7-4.13-3-2.93 4.15-.6z"/></svg>',
  folder: '<svg viewBox="0 0 16 16"><path d="M1.8 4.2c0-.7.5-1.2 1.2-1.2h3l1.5 1.6h5.5c.7 0 1.2.5 1.2 1.2v6.2c0 .7-.5 1.2-1.2 1.2H3c-.7 0-1.2-.5-1.2-1.2z"/></svg>',
  openFolder: '<svg viewBox="0 0 16 16"><path d="M1.8 12.4V4.2c0-.7.5-1.2 1.2-1.2h3l1.5 1.6h4.6c.7 0 1.2.5 1.2 1.2v1.1"/><path d="M1.8 12.4l1.9-5.1c.2-.4.5-.6.9-.6h9.6l-2 5.7H1.8z"/></svg>',
  eye: '<svg viewBox="0 0 16 16"><path d="M1.5 8s2.4-4.4 6.5-4.4S14.5 8 14.5 8 12.1 12.4 8 12.4 1.5 8 1.5 8z"/><circle cx="8" cy="8" r="1.9"/></svg>',
  eyeOff: '<svg viewBox="0 0 16 16"><path d="M1.5 8s2.4-4.4 6.5-4.4S14.5 8 14.5 8 12.1 12.4 8 12.4 1.5 8 1.5 8z"/><path d="M2.5 13.5l11-11"/></svg>',
  bell: '<svg viewBox="0 0 16 16"><path d="M4 11.2V7.4a4 4 0 018 0v3.8l1.2 1.3H2.8zM6.6 13.6a1.5 1.5 0 002.8 0"/></svg>',
  check: '<svg viewBox="0 0 16 16"><path d="M3.2 8.4l3 3 6.6-6.8"/></svg>',
  caret: '<svg viewBox="0 0 16 16"><path d="M6 4l4 4-4 4"/></svg>',
};

export const createSidebar = (env) => {
  const { api, document } = env;
  const win = env.window;
  const settings = () => env.settings();
  const page = env.page;
  const tiles = () => list(env.tiles ? env.tiles() : []);

  const sb = {
    discovery: { groups: [], total: 0 },
    discoveryCache: new Map(),
    rootOk: true,
    error: '',
    index: new Map(),
    meta: new Map(),
    gitByPath: new Map(),
    badgeEls: new Map(),
    filter: '',
    shownRoot: null,
  };
  const ui = {};
  let statusTimer = null;
  let menu = null;

  const workspace = () => activeWorkspaceOf(settings());
  const activeRoot = () => activeRootOf(settings(), workspace());

  const el = (tag, className, text) => {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  };
  const icon = (name, className = 'icon') => {
    const node = el('span', className);
    node.innerHTML = ICONS[name];
    return node;
  };

  const showStatus = (text, kind = 'info') => {
    if (!ui.status) return;
    ui.status.textContent = text;
    ui.status.className = `sidebar-status ${kind}`;
    ui.status.hidden = false;
    if (statusTimer) win.clearTimeout(statusTimer);
    statusTimer = win.setTimeout(() => { ui.status.hidden = true; }, STATUS_SHOW_MS);
  };

  // A call whose failure is shown in the status line instead of being lost.
  const attempt = async (run, done) => {
    try {
      const value = await run();
      if (done) done(value);
      return value;
    } catch (error) {
      showStatus(failureText(error), 'error');
      return undefined;
    }
  };

  const drawRootLabel = () => {
    if (!ui.rootBtn) return;
    const label = rootLabel({ root: activeRoot(), rootOk: sb.rootOk, workspace: workspace() });
    if (ui.rootPath) ui.rootPath.textContent = label.text;
    ui.rootBtn.title = label.title;
    ui.rootBtn.classList.toggle('missing', label.missing);
  };

  const drawHiddenChip = () => {
    if (!ui.toggleHidden) return;
    const on = settings().showHidden === true;
    ui.toggleHidden.classList.toggle('active', on);
    ui.toggleHidden.setAttribute('aria-pressed', on ? 'true' : 'false');
  };

  // ---- git status

  const paintSubline = (node, project) => {
    node.replaceChildren();
    for (const part of sublineParts(project, sb.gitByPath.get(project.path))) {
      const span = el('span', `sub-${part.className}`, part.text);
      if (part.color) span.style.color = part.color;
      if (part.title) span.title = part.title;
      node.append(span);
    }
  };

  const takeGit = (answer) => {
    if (!isObject(answer)) return;
    for (const [path, status] of Object.entries(answer)) {
      sb.gitByPath.set(path, status);
      for (const entry of sb.badgeEls.get(path) || []) paintSubline(entry.node, entry.project);
      if (page.gitStatusChanged) page.gitStatusChanged(path, status);
    }
  };

  const requestGit = (paths, force = false) => {
    const unique = [...new Set(paths.filter((path) => typeof path === 'string' && path))];
    if (!unique.length) return Promise.resolve();
    return attempt(() => api.gitStatus(unique, force), takeGit);
  };

  const sublinePaths = () => [...sb.badgeEls.keys()];
  const requestVisibleGit = () => requestGit([...sublinePaths(), ...tileGitFolders(tiles())]);
  const refreshTileGit = () => requestGit(tileGitFolders(tiles()), true);
  // Only the tile folders the sidebar holds no git answer for yet; the others are kept fresh by
  // the readings.
  const requestMissingTileGit = () => requestGit(tileGitFolders(tiles()).filter((path) => !sb.gitByPath.has(path)));

  // ---- rendering

  const persist = (patch) => env.persist(patch);

  const toggleIn = (key, path) => {
    const current = list(settings()[key]);
    persist({ [key]: listHas(current, path) ? listWithout(current, path) : [...current, path] });
    render();
    requestVisibleGit();
  };

  const markButton = (title, iconName, onClick, className) => {
    const button = el('button', `mark-btn ${className}`);
    button.type = 'button';
    button.title = title;
    button.append(icon(iconName));
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      onClick();
    });
    return button;
  };

  const drawRow = (project) => {
    const s = settings();
    const summary = tileSummary(tiles(), project.path);
    const hidden = listHas(s.hidden, project.path);
    const pinned = listHas(s.pinned, project.path);
    const row = el('div', 'proj');
    row.dataset.path = project.path;
    if (summary.count > 0) row.classList.add('open');
    if (summary.waiting) row.classList.add('attn');
    if (hidden) row.classList.add('hiddenproj');

    const chip = kindChip(project.type);
    const chipEl = el('span', 'kind-chip', chip.chip);
    chipEl.style.setProperty('--kind', chip.color);
    chipEl.title = chip.label;
    if (!chip.chip) chipEl.append(icon('folder'));
    row.append(chipEl);

    const main = el('div', 'proj-main');
    const name = el('div', 'proj-name', textOf(project.name) || project.path);
    name.title = `${project.path}  ·  click to open a terminal here (click again for another)\n`
      + 'shift-click for a plain shell, with no startup command';
    const sub = el('div', 'proj-sub');
    paintSubline(sub, project);
    if (project.hasGit === true) {
      if (!sb.badgeEls.has(project.path)) sb.badgeEls.set(project.path, []);
      sb.badgeEls.get(project.path).push({ node: sub, project });
    }
    main.append(name, sub);
    row.append(main);

    const marks = el('div', 'proj-marks');
    if (summary.waiting) {
      const bell = icon('bell', 'marker bell');
      bell.title = 'A terminal here is waiting on you';
      marks.append(bell);
    } else if (summary.finished) {
      const done = icon('check', 'marker done');
      done.title = 'A terminal here has finished';
      marks.append(done);
    }
    if (summary.count > 1) {
      const count = el('span', 'marker count', `×${summary.count}`);
      count.title = `${summary.count} terminals open here`;
      marks.append(count);
    }
    marks.append(markButton(pinned ? 'Unpin' : 'Pin', 'star', () => toggleIn('pinned', project.path),
      pinned ? 'pin on' : 'pin'));
    marks.append(markButton('Open folder in the file manager', 'openFolder',
      () => attempt(() => api.openFolder(project.path)), 'open-folder'));
    marks.append(markButton(hidden ? 'Unhide' : 'Hide from list', hidden ? 'eyeOff' : 'eye',
      () => toggleIn('hidden', project.path), hidden ? 'hide on' : 'hide'));
    row.append(marks);

    row.addEventListener('click', (event) => page.openProjectTerminal(project.path, { plain: event.shiftKey === true }));
    row.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      event.stopPropagation();
      openMenu(projectMenu(project, menuContext()), event.clientX, event.clientY);
    });
    return row;
  };

  const drawSection = (section) => {
    const collapsed = list(settings().collapsedGroups).includes(section.key);
    const box = el('div', collapsed ? 'section collapsed' : 'section');
    box.dataset.key = section.key;
    const head = el('div', 'section-head');
    head.append(icon('caret', 'caret'));
    if (section.icon) head.append(icon(section.icon, `section-icon ${section.icon}`));
    head.append(el('span', 'section-title', section.title), el('span', 'section-count', String(section.rows.length)));
    if (section.group) head.title = textOf(section.group.path);
    // Recent and Pinned have no menu; their headers are not the list's empty space either.
    head.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      event.stopPropagation();
      if (section.group) openMenu(folderMenu(section.group, menuContext()), event.clientX, event.clientY);
      else closeMenu();
    });
    head.addEventListener('click', () => {
      const keys = list(settings().collapsedGroups);
      persist({ collapsedGroups: keys.includes(section.key)
        ? keys.filter((key) => key !== section.key) : [...keys, section.key] });
      render();
      requestVisibleGit();
    });
    box.append(head);
    if (!collapsed) {
      const rows = el('div', 'section-rows');
      for (const project of section.rows) rows.append(drawRow(project));
      box.append(rows);
    }
    return box;
  };

  const drawNote = (note) => {
    const box = el('div', 'list-note');
    if (note.title) box.append(el('div', 'note-title', note.title));
    if (note.path) box.append(el('div', 'note-path', note.path));
    for (const line of note.lines) box.append(el('div', 'note-text', line));
    if (note.button) {
      const button = el('button', 'note-btn', note.button);
      button.type = 'button';
      button.addEventListener('click', () => chooseRoot());
      box.append(button);
    }
    if (note.foot) box.append(el('div', 'note-foot', note.foot));
    return box;
  };

  const render = () => {
    if (!ui.projectList) return;
    const s = settings();
    sb.badgeEls = new Map();
    ui.projectList.replaceChildren();
    const sections = sb.error || !sb.rootOk ? []
      : buildSections({ discovery: sb.discovery, index: sb.index, settings: s, filter: filterText(sb.filter) });
    for (const section of sections) ui.projectList.append(drawSection(section));
    if (ui.countBadge) {
      const open = tiles().filter(isObject).length;
      ui.countBadge.textContent = countBadgeText(sb.discovery.total, open);
    }
    const note = emptyState({
      root: activeRoot(), rootOk: sb.rootOk, error: sb.error, drawn: sections.length > 0,
      filter: filterText(sb.filter), settings: s,
    });
    if (note) ui.projectList.append(drawNote(note));
    drawHiddenChip();
  };

  // ---- scanning

  const show = (root, discovery) => {
    sb.discovery = discovery;
    sb.rootOk = discovery.ok === true;
    sb.error = '';
    sb.shownRoot = root;
    drawRootLabel();
    sb.index = projectIndex(discovery);
    for (const [path, project] of sb.index) sb.meta.set(path, project);
    const collapse = firstRunCollapse(settings(), discovery);
    if (collapse) persist(collapse);
    render();
    if (page.projectsChanged) page.projectsChanged();
    requestVisibleGit();
  };

  const rescan = async (force = false) => {
    const root = activeRoot();
    drawRootLabel();
    let discovery = force ? undefined : sb.discoveryCache.get(root);
    if (!discovery) {
      try {
        discovery = await api.discover(root);
      } catch (error) {
        if (activeRoot() !== root) return;
        sb.discovery = { groups: [], total: 0 };
        sb.index = new Map();
        sb.error = failureText(error);
        drawRootLabel();
        render();
        return;
      }
      if (activeRoot() !== root) return;
      if (!isObject(discovery)) discovery = { root, ok: false, groups: [] };
      sb.discoveryCache.set(root, discovery);
    }
    show(root, discovery);
  };

  const rescanButton = async () => {
    await rescan(true);
    await requestGit(sublinePaths(), true);
  };

  // A chosen folder becomes the root of the workspace in front, or the global root without one.
  const setActiveRoot = (path) => {
    if (page.setWorkspaceRoot) return Promise.resolve(page.setWorkspaceRoot(path));
    const s = settings();
    const ws = workspace();
    if (ws) {
      persist({ workspaces: list(s.workspaces).map((entry) => (entry === ws ? { ...entry, root: path } : entry)) });
    } else {
      persist({ root: path });
    }
    return rescan();
  };

  const chooseRoot = () => attempt(() => api.chooseRoot(activeRoot()), (chosen) => {
    if (typeof chosen === 'string' && chosen) setActiveRoot(chosen);
  });

  // ---- menus

  const menuContext = () => ({
    root: activeRoot(),
    discovery: sb.discovery,
    settings: settings(),
    workspace: workspace(),
    accountButtonShown: env.accountButtonShown ? env.accountButtonShown() : false,
    chordFor: env.chordFor,
    commandWaits: env.commandWaits,
    browserHome: env.browserHome,
  });

  const actions = {
    command: ({ id, path }) => page.runCommand(id, { project: projectFor(path, sb.index, sb.meta) }),
    workspaceFor: ({ path, name }) => page.newWorkspaceFor(path, name),
    openFolder: ({ path }) => attempt(() => api.openFolder(path)),
    openEditor: ({ path }) => attempt(() => api.openEditor(path)),
    copyPath: ({ path }) => attempt(() => api.clipboardWrite(path), () => showStatus(`Copied ${path}`)),
    newProject: ({ parent, label }) => page.showNewProject(parent, label),
    rename: ({ path }) => page.renameProject(projectFor(path, sb.index, sb.meta)),
    move: ({ path, parent }) => page.moveProject(projectFor(path, sb.index, sb.meta), parent, null),
    delete: ({ path }) => page.deleteProject(projectFor(path, sb.index, sb.meta)),
    useAsRoot: ({ path }) => setActiveRoot(path),
    rescan: () => rescan(true),
  };

  const closeMenu = () => {
    if (!menu) return;
    menu.remove();
    menu = null;
  };

  // Keeps a menu inside the window, MENU_EDGE pixels from each edge.
  const place = (node, x, y) => {
    node.style.left = '0px';
    node.style.top = '0px';
    const box = node.getBoundingClientRect();
    const maxX = win.innerWidth - box.width - MENU_EDGE;
    const maxY = win.innerHeight - box.height - MENU_EDGE;
    node.style.left = `${Math.max(MENU_EDGE, Math.min(x, maxX))}px`;
    node.style.top = `${Math.max(MENU_EDGE, Math.min(y, maxY))}px`;
  };

  const drawMenu = (rows) => {
    const box = el('div', 'ctx-menu');
    box.setAttribute('role', 'menu');
    for (const row of rows) {
      if (row.type === 'heading') { box.append(el('div', 'menu-heading', row.label)); continue; }
      if (row.type === 'rule') { box.append(el('div', 'menu-rule')); continue; }
      const entry = el('div', row.disabled ? 'menu-row disabled' : 'menu-row');
      entry.setAttribute('role', 'menuitem');
      entry.append(el('span', 'menu-label', row.label));
      if (row.title) entry.title = row.title;
      if (row.type === 'flyout') {
        entry.classList.add('flyout');
        entry.append(el('span', 'menu-note', row.note), icon('caret', 'menu-caret'));
        let sub = null;
        const openSub = () => {
          if (sub) return;
          sub = drawMenu(row.items);
          sub.classList.add('sub');
          entry.append(sub);
          const at = entry.getBoundingClientRect();
          const width = sub.getBoundingClientRect().width;
          const right = at.right + width + MENU_EDGE <= win.innerWidth;
          place(sub, right ? at.right - 2 : at.left - width + 2, at.top - 4);
        };
        entry.addEventListener('mouseenter', openSub);
        entry.addEventListener('click', (event) => { event.stopPropagation(); openSub(); });
        entry.addEventListener('mouseleave', () => { if (sub) { sub.remove(); sub = null; } });
      } else {
        if (row.chord) entry.append(el('span', 'menu-chord', row.chord));
        if (!row.disabled) {
          entry.addEventListener('click', (event) => {
            event.stopPropagation();
            closeMenu();
            actions[row.action](row.args);
          });
        }
      }
      box.append(entry);
    }
    return box;
  };

  const openMenu = (rows, x, y) => {
    closeMenu();
    menu = drawMenu(rows);
    document.body.append(menu);
    place(menu, x, y);
  };

  // ---- wiring

  const mount = () => {
    for (const id of ['rootBtn', 'rootPath', 'rescanBtn', 'search', 'toggleHidden', 'projectList', 'countBadge']) {
      ui[id] = document.getElementById(id);
    }
    ui.status = document.getElementById('sidebarStatus');
    if (ui.rootBtn) {
      ui.rootBtn.addEventListener('click', () => (page.showRootMenu ? page.showRootMenu(ui.rootBtn) : chooseRoot()));
    }
    if (ui.rescanBtn) ui.rescanBtn.addEventListener('click', () => rescanButton());
    if (ui.search) {
      ui.search.addEventListener('input', () => {
        sb.filter = ui.search.value;
        render();
        requestVisibleGit();
      });
    }
    if (ui.toggleHidden) {
      ui.toggleHidden.addEventListener('click', () => {
        persist({ showHidden: settings().showHidden !== true });
        render();
        requestVisibleGit();
      });
    }
    if (ui.projectList) {
      ui.projectList.addEventListener('contextmenu', (event) => {
        event.preventDefault();
        openMenu(sidebarMenu(menuContext()), event.clientX, event.clientY);
      });
    }
    document.addEventListener('mousedown', (event) => {
      if (menu && !menu.contains(event.target)) closeMenu();
    }, true);
    document.addEventListener('keydown', (event) => {
      if (menu && event.key === 'Escape') closeMenu();
    });
    win.addEventListener('blur', closeMenu);
    win.addEventListener('resize', closeMenu);
    drawHiddenChip();
  };

  return {
    mount,
    rescan,
    render,
    showStatus,
    chooseRoot,
    setActiveRoot,
    refreshTileGit,
    requestVisibleGit,
    requestMissingTileGit,
    tileGitFolders: () => tileGitFolders(tiles()),
    projectFor: (path) => projectFor(path, sb.index, sb.meta),
    gitFor: (path) => sb.gitByPath.get(path),
    // A folder that moved or went: nothing cached for it or inside it may describe it any more.
    forgetPaths: (path) => {
      for (const map of [sb.meta, sb.gitByPath]) {
        for (const key of [...map.keys()]) if (pathEqOrInside(path, key)) map.delete(key);
      }
      sb.discoveryCache.clear();
    },
    activeRoot,
    // The project menu's rows for a workspace other than the one in front, and what a row does,
    // for the menus that offer them elsewhere (a tile's header menu).
    projectMenuRows: (path, ws) => projectMenu(projectFor(path, sb.index, sb.meta),
      { ...menuContext(), workspace: ws, root: activeRootOf(settings(), ws) }),
    runMenuRow: (row) => actions[row.action](row.args),
    discovery: () => sb.discovery,
    shownRoot: () => sb.shownRoot,
    scannedPaths: () => [...sb.index.keys()],
    // Why the last scan listed nothing, or '' when it did not fail.
    scanError: () => sb.error,
  };
};
