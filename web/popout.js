// The page of a popped-out terminal window.
(() => {
  'use strict';
  const shell = window.__CORVANTA__;
  document.documentElement.dataset.window = shell ? shell.label : '';
})();
