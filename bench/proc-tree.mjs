// A program and everything it started (web processes, shells), found by parent links in /proc,
// with their memory and processor time.
import { readdirSync, readFileSync } from 'node:fs';

// Linux counts processor time in clock ticks of 1/100 s on every architecture we build for.
const TICKS_PER_SECOND = 100;

const statFields = (pid) => {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  // The command name may hold spaces and parentheses; the fields after it do not.
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
};

export const treeOf = (root) => {
  const parents = new Map();
  for (const name of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      parents.set(Number(name), Number(statFields(name)[1]));
    } catch { /* gone meanwhile */ }
  }
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents) if (!tree.has(pid) && tree.has(parent)) { tree.add(pid); grew = true; }
  }
  return tree;
};

// Proportional set size of the tree's processes, in MiB, summed by process name.
export const treePssByName = (root) => {
  const byName = new Map();
  for (const pid of treeOf(root)) {
    try {
      const match = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      if (match) byName.set(name, (byName.get(name) || 0) + Number(match[1]) / 1024);
    } catch { /* gone meanwhile */ }
  }
  return byName;
};

// Proportional set size of the whole tree, in MiB.
export const treePss = (root) => {
  let total = 0;
  for (const mib of treePssByName(root).values()) total += mib;
  return total;
};

// The largest names of a treePssByName reading, as "name N MB, ...".
export const largestPss = (byName, count = 3) =>
  Array.from(byName).sort((a, b) => b[1] - a[1]).slice(0, count).map(([name, mib]) => `${name} ${mib.toFixed(0)} MB`).join(', ');

// User and system time the tree's live processes have used so far, in seconds, with their names,
// by pid so that a process that starts or ends between two readings is neither counted from zero
// nor lost whole.
export const treeCpu = (root) => {
  const times = new Map();
  for (const pid of treeOf(root)) {
    try {
      const fields = statFields(pid);
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      times.set(pid, { name, seconds: (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND });
    } catch { /* gone meanwhile */ }
  }
  return times;
};

// Cores the tree used on average over `ms`, counting only processes alive at both ends, in all
// and by process name.
export const treeCores = async (root, ms) => {
  const before = treeCpu(root);
  const started = performance.now();
  await new Promise((resolve) => setTimeout(resolve, ms));
  const after = treeCpu(root);
  const seconds = (performance.now() - started) / 1000;
  let used = 0;
  const byName = {};
  for (const [pid, { name, seconds: time }] of after) {
    if (!before.has(pid)) continue;
    const spent = Math.max(0, time - before.get(pid).seconds) / seconds;
    used += spent;
    byName[name] = (byName[name] || 0) + spent;
  }
  return { cores: used, byName };
};

// The busiest processes of a reading, for telling where the time went.
export const busiest = ({ byName }, count = 3) => Object.entries(byName).sort((a, b) => b[1] - a[1]).slice(0, count)
  .filter(([, cores]) => cores >= 0.005).map(([name, cores]) => `${name} ${cores.toFixed(3)}`).join(', ') || 'none';
