// The dashboard's elements, found once at start-up; the other modules read them from here.
export const UI_IDS = ['app', 'sidebar', 'backendBadge', 'wsTabs', 'topbar', 'broadcast', 'targetMini', 'sendBtn',
  'topbarToggle', 'newTermBtn', 'newTermCmd', 'newTermCaret', 'accountBtn', 'targetInfo', 'selAll', 'selNone',
  'groupChips', 'bellBtn', 'activityChip', 'sigint', 'clearAll', 'rowHeight', 'pluginBarRow', 'pluginBar',
  'customizeBtn', 'pluginManagerBtn', 'gridHost', 'empty', 'emptyKinds', 'emptyFoot', 'minBar', 'minTrays',
  'sidebarToggle', 'railExpand', 'railJump', 'rootBtn', 'jumpBtn', 'search', 'settingsBtn', 'versionLabel', 'mcpBtn', 'mcpLabel',
  'pluginBtn', 'pluginLabel'];

export const ui = {};

export const findElements = () => {
  for (const id of UI_IDS) ui[id] = globalThis.document.getElementById(id);
};
