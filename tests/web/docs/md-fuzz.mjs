// Random markdown for the splitter's round trip and the renderer's audit, from a seed, so that a
// failing text can be made again. Each function is self-contained: the real-window test sends
// their source into the page as text.

// next() → the next text. Lines come from the constructs the splitter tells apart, broken and
// mixed: fences of both kinds, setext lines, tables with and without delimiters, quotes and
// callouts, details, tags, front matter, tasks, tabs, CR, lone surrogates and no final newline.
export function markdownTexts(seed) {
  let state = seed >>> 0;
  const random = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = (list) => list[Math.floor(random() * list.length)];
  const words = ['plan', 'snake_case_name', '**bold**', '*em*', '_u_', '~~gone~~', '`code`', '``a ` b``', '\\*',
    '[link](http://x.test "t")', '![pic](shot.png)', '![p](data:image/png;base64,AA)', '![x](javascript:alert(1))',
    '<kbd onclick="x()">K</kbd>', '<script>alert(1)</script>', '<a href="javascript:x">a</a>', '<img src=x onerror=y>',
    '<b>', '</i>', '<br/>', '<https://example.test/a>', '<mailto:a@b.test>', 'a|b', '\\|', '\\', '[', ']', '(', ')',
    '<', '>', '*', '_', '**', '~~', '|', ':', '#', '-', '\t', '\r', 'é', '😀', '\ud800', '<details>', '</details>', '&amp;'];
  const phrase = () => {
    const count = 1 + Math.floor(random() * 5);
    const parts = [];
    for (let i = 0; i < count; i++) parts.push(pick(words));
    return parts.join(pick([' ', '', '  ']));
  };
  const lineKinds = [
    () => '', () => '   ', () => '\t',
    () => phrase(), () => phrase(), () => phrase(),
    () => `${'#'.repeat(1 + Math.floor(random() * 7))}${pick([' ', '', '\t'])}${phrase()}${pick(['', ' ##', '#'])}`,
    () => pick(['```', '~~~', '````', '  ```', '    ```', '``` js', '~~~~ py ']),
    () => pick(['---', '***', '___', '- - -', ' * * *', '--', '===', '=', '-', '+++', '---  ']),
    () => `${pick(['', '  ', '    ', '\t'])}${pick(['-', '*', '+', '1.', '2)', '10.', '1234567890.'])}${pick([' ', '', '  '])}${pick(['', '[ ] ', '[x] ', '[X] ', '[y] '])}${phrase()}`,
    () => `${pick(['>', '> ', ' >', '>>', '> > '])}${pick(['', '[!NOTE] ', '[!warning]', '[!FOO] ', '[!TIP]\t'])}${phrase()}`,
    () => `${pick(['|', '', ' |'])} ${phrase()} | ${phrase()} ${pick(['|', '', '| '])}`,
    () => pick(['|---|---|', '---|---', '| :-- | --: | :-: |', '|-|', '| --- |', ':---:', '|:-', '| - | x |']),
    () => pick(['<details>', '<details open>', '<DETAILS class="x">', '<summary>More</summary>', '</details>', '<div>', '<!-- c -->', '<?x?>', '</p>']),
  ];
  return () => {
    const count = Math.floor(random() * 24);
    const eol = random() < 0.2 ? '\r\n' : '\n';
    const lines = [];
    if (random() < 0.1) lines.push(pick(['---', '+++']), phrase(), pick(['---', '+++', '--- ']));
    for (let i = 0; i < count; i++) lines.push(pick(lineKinds)());
    let out = lines.join(eol);
    if (random() < 0.6) out += eol;
    if (random() < 0.05) out += '\r';
    return out;
  };
}

// The rendered tree's faults, as texts: elements outside the allowed list, event handler
// attributes, any href, a src that is neither the asset protocol nor inline image data, markup
// assigned as HTML. Works on the real DOM and on the page tests' element stand-in (which keeps
// attributes in a Map and properties as its own fields).
export function renderFaults(root) {
  const allowed = new Set(['p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'div', 'span', 'pre', 'code', 'strong', 'em', 'del',
    'a', 'img', 'br', 'ul', 'ol', 'li', 'table', 'thead', 'tbody', 'tr', 'th', 'td', 'details', 'summary', 'blockquote',
    'b', 'i', 'u', 'kbd', 'sub', 'sup', 'mark', 'small', 'ins', 's']);
  const faults = [];
  const srcOk = (value) => /^asset:\/\//i.test(value) || /^data:image\//i.test(value);
  const walk = (node) => {
    const tag = String(node.tagName || '').toLowerCase();
    if (tag === '#text') return;
    if (!allowed.has(tag)) faults.push(`element ${tag}`);
    const names = node.attributes instanceof Map
      ? [...node.attributes.keys(), ...Object.keys(node)]
      : [...node.attributes].map((attribute) => attribute.name);
    for (const name of names) {
      const lower = name.toLowerCase();
      if (lower.startsWith('on')) faults.push(`${tag} ${name}`);
      if (lower === 'href' || lower === 'innerhtml' || lower === 'outerhtml' || lower === 'srcdoc') faults.push(`${tag} ${name}`);
    }
    const src = node.getAttribute('src') ?? (node.attributes instanceof Map ? node.src : null);
    if (src !== null && src !== undefined && !srcOk(String(src))) faults.push(`${tag} src ${src}`);
    for (const child of node.children) walk(child);
  };
  walk(root);
  return faults;
}
