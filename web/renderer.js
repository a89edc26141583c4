// The dashboard page.
(() => {
  'use strict';
  const shell = window.__CORVANTA__;
  document.documentElement.dataset.window = shell ? shell.label : '';
  document.documentElement.dataset.ready = 'true';
})();
