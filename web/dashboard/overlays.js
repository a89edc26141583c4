// The page's overlays: each is hidden until its screen opens it, and every one closes on Escape
// and on a press outside its panel.

export const OVERLAY_IDS = ['palette', 'shortcuts', 'whatsNew', 'docPicker', 'pluginManager', 'mcpManager', 'customize',
  'settings', 'support', 'prompt', 'newProject'];

const overlays = () => OVERLAY_IDS.map((id) => document.getElementById(id)).filter(Boolean);

export const closeOverlay = (node) => {
  if (!node || node.hidden) return;
  node.hidden = true;
  node.dispatchEvent(new CustomEvent('overlay-closed'));
};

export const openOverlays = () => overlays().filter((node) => !node.hidden);

export const wireOverlays = () => {
  for (const node of overlays()) {
    node.addEventListener('mousedown', (event) => { if (event.target === node) closeOverlay(node); });
  }
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    const open = openOverlays();
    if (!open.length) return;
    event.preventDefault();
    // The text prompt stands over whatever asked for it: Escape answers the prompt alone.
    const prompt = open.find((node) => node.id === 'prompt');
    for (const node of prompt ? [prompt] : open) closeOverlay(node);
  });
};
