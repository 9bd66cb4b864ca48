// What benchmarks read about running processes from /proc.
import { readFileSync, readdirSync } from 'node:fs';

// Peak resident memory (VmHWM) of a process and its descendants, in MiB, by
// kind of process.
export function peakTree(pid) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch { /* gone */ }
  }
  const peak = { host: 0, web: 0, network: 0, other: 0 };
  const visit = (p) => {
    try {
      const status = readFileSync(`/proc/${p}/status`, 'utf8');
      const m = /VmHWM:\s+(\d+) kB/.exec(status);
      const name = /Name:\s+(\S+)/.exec(status)[1];
      const kind = p === pid ? 'host' : /^WebKitWebProc/.test(name) ? 'web' : /^WebKitNetwork/.test(name) ? 'network' : 'other';
      if (m) peak[kind] += Number(m[1]) / 1024;
    } catch { /* gone */ }
    for (const c of children.get(p) || []) visit(c);
  };
  visit(pid);
  peak.all = peak.host + peak.web + peak.network + peak.other;
  return peak;
}
