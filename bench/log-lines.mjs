// The output the drawing benchmarks print: log-like lines, a third of them coloured. It is the
// source text of a function, so that node (the file cat prints) and the page (fed to terminals
// directly) make the same bytes.
export const logLinesSource = (ending) => `(bytes) => {
  const words = ['build', 'compile', 'src/main.cpp', 'warning:', 'linking', 'ok', 'test', 'passed',
    '[12/340]', 'module', 'cache', 'hit', 'miss', 'fetch', 'resolve', 'done', 'error:', 'note:'];
  const colours = ['\\x1b[32m', '\\x1b[33m', '\\x1b[36m', '\\x1b[1;31m', '\\x1b[35m'];
  const lines = [];
  let size = 0;
  let seed = 12345;
  const next = () => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed; };
  while (size < bytes) {
    const count = 6 + (next() % 14);
    let line = String(lines.length).padStart(7, '0') + ' ';
    for (let i = 0; i < count; i++) line += words[next() % words.length] + ' ';
    if (next() % 3 === 0) line = colours[next() % colours.length] + line + '\\x1b[0m';
    line += ${JSON.stringify(ending)};
    lines.push(line);
    size += line.length;
  }
  return lines.join('');
}`;
