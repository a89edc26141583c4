// The entry module of a popped-out terminal window: it knows which popout it is through its token.
import { installPageApi } from '../shared/page-api.js';
import { startTheme } from '../shared/theme.js';

const start = () => {
  const api = installPageApi();
  startTheme();
  const root = document.documentElement;
  root.dataset.popout = api.popoutToken || '';
  root.dataset.ready = 'true';
};

start();
