// Calls into a running dashboard's page from a test: each call is a file the page reads with
// doc_read, each answer a file it writes with doc_write. The page's side is a script given to the
// dashboard through CORVANTA_TEST_PAGE_SCRIPT that ends in `pageCallLoop`.
import { existsSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { until } from './studio-harness.mjs';

// The page's loop, for the end of a page script that has `api`, `helpers` and `sleep` in scope:
// a call names one of the helpers or a member of the page API.
export const pageCallLoop = (dir) => `  const dir = ${JSON.stringify(dir)};
  while (document.documentElement.dataset.ready !== 'true') await sleep(40);
  for (let n = 1; ; n++) {
    let call = null;
    while (!call) {
      const read = await api.docRead(dir + '/' + n + '.md');
      if (read && read.ok) call = JSON.parse(read.doc.text);
      else await sleep(20);
    }
    let answer;
    try {
      answer = { value: await (call.fn in helpers ? helpers[call.fn](...call.args) : api[call.fn](...call.args)) };
    } catch (error) {
      answer = { error: String((error && error.message) || error) };
    }
    await api.docWrite({ path: dir + '/' + n + '.answer.md', text: JSON.stringify(answer) });
  }`;

// What the page answers to `fn(...args)`; `gone` says why the dashboard can no longer answer, or
// nothing while it runs.
export function pageCaller(dir, gone = () => null) {
  let calls = 0;
  return async (fn, ...args) => {
    const file = path.join(dir, `${++calls}.md`);
    writeFileSync(`${file}.new`, JSON.stringify({ fn, args }));
    renameSync(`${file}.new`, file);
    const answered = file.replace(/\.md$/, '.answer.md');
    const text = await until(() => {
      const why = gone();
      if (why) throw new Error(`the dashboard ended before answering ${fn}:\n${why}`);
      return existsSync(answered) && readFileSync(answered, 'utf8');
    }, `the page to answer ${fn}`, 45000, 20);
    const answer = JSON.parse(text);
    if ('error' in answer) throw new Error(`${fn} failed in the page: ${answer.error}`);
    return answer.value;
  };
}
