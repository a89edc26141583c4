// A yes-or-no question drawn in the page. window.confirm would stop the page's whole event loop
// in WebKitGTK while it is up, terminals included.
import { el } from '../shared/elements.js';
import { doc } from '../shared/helpers.js';

let open = null;

export const confirmOpen = () => open !== null;

// options: {text, yes, no}; answers true only when the user agrees. Escape, a press outside the
// box and the other button all answer false. A second question answers the first with false.
export const askConfirm = ({ text = '', yes = 'OK', no = 'Cancel' } = {}) => new Promise((resolve) => {
  const document = doc();
  if (!document || !document.body) {
    resolve(false);
    return;
  }
  if (open) open.finish(false);
  const overlay = el('div', 'overlay confirm-overlay');
  const panel = el('div', 'overlay-panel confirm-panel');
  panel.setAttribute('role', 'alertdialog');
  const message = el('div', 'confirm-text', text);
  const buttons = el('div', 'confirm-buttons');
  const cancel = el('button', 'chip confirm-no', no);
  cancel.type = 'button';
  const agree = el('button', 'chip confirm-yes', yes);
  agree.type = 'button';
  buttons.append(cancel, agree);
  panel.append(message, buttons);
  overlay.append(panel);

  // In the capture phase, so that Escape answers this box and leaves the screens under it open.
  const onKey = (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    state.finish(false);
  };
  const state = {
    finish(answer) {
      if (open !== state) return;
      open = null;
      document.removeEventListener('keydown', onKey, true);
      overlay.remove();
      resolve(answer);
    },
  };
  open = state;
  overlay.addEventListener('mousedown', (event) => { if (event.target === overlay) state.finish(false); });
  cancel.addEventListener('click', () => state.finish(false));
  agree.addEventListener('click', () => state.finish(true));
  document.addEventListener('keydown', onKey, true);
  document.body.append(overlay);
  // The safe answer has the focus, so an Enter pressed out of habit keeps everything.
  cancel.focus();
});
