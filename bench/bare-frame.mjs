// The floor of the drawing benchmarks: an empty frame of the dashboard's own origin holding only
// xterm.js and its style sheet. Source text of a page function: (frame style, body style) =>
// the frame's window once the library has loaded.
export const bareFrameSource = `async (frameCss, bodyCss) => {
  const frameEl = document.createElement('iframe');
  frameEl.style.cssText = frameCss;
  document.body.append(frameEl);
  const inner = frameEl.contentWindow.document;
  inner.body.style.cssText = bodyCss;
  const sheet = inner.createElement('link');
  sheet.rel = 'stylesheet';
  sheet.href = new URL('vendor/xterm/xterm.css', location.href).href;
  const library = inner.createElement('script');
  library.src = new URL('vendor/xterm/xterm.js', location.href).href;
  const loaded = Promise.all([sheet, library].map((node) => new Promise((resolve, reject) => {
    node.onload = resolve;
    node.onerror = () => reject(new Error('the bare page did not load ' + (node.src || node.href)));
  })));
  inner.head.append(sheet, library);
  await loaded;
  return frameEl.contentWindow;
}`;
