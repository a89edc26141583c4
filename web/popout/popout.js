// The page of a popped-out terminal window: it knows which popout it is through its token.
(() => {
  'use strict';
  const api = window.corvanta;
  if (!api) return;
  const root = document.documentElement;
  root.dataset.popout = api.popoutToken || '';
  root.dataset.ready = 'true';
})();
