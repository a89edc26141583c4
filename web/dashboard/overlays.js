// The page's overlays: each is hidden until its screen opens it, and every one closes on Escape
// and on a press outside its panel. Published as CorvantaOverlays.
(() => {
  'use strict';

  const OVERLAY_IDS = ['palette', 'shortcuts', 'whatsNew', 'docPicker', 'pluginManager', 'mcpManager', 'customize',
    'settings', 'support', 'prompt', 'newProject'];

  const install = (page) => {
    const overlays = () => OVERLAY_IDS.map((id) => document.getElementById(id)).filter(Boolean);

    const closeOverlay = (node) => {
      if (!node || node.hidden) return;
      node.hidden = true;
      node.dispatchEvent(new CustomEvent('overlay-closed'));
    };

    const openOverlays = () => overlays().filter((node) => !node.hidden);

    const wireOverlays = () => {
      for (const node of overlays()) {
        node.addEventListener('mousedown', (event) => { if (event.target === node) closeOverlay(node); });
      }
      document.addEventListener('keydown', (event) => {
        if (event.key !== 'Escape') return;
        const open = openOverlays();
        if (!open.length) return;
        event.preventDefault();
        for (const node of open) closeOverlay(node);
      });
    };

    Object.assign(page, { wireOverlays, closeOverlay, openOverlays });
  };

  window.CorvantaOverlays = Object.freeze({ OVERLAY_IDS, install });
})();
