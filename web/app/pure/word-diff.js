// Word by word differences between two texts, for the page history: what an
// older version had that the text now lacks (removed) and what the text now
// has that the version lacked (added). Needs no document.

// A token: a word (as words.js counts one), a run of spaces and line breaks,
// or one other character.
const TOKEN = /[\p{L}\p{M}\p{N}]+(?:['’-][\p{L}\p{M}\p{N}]+)*|\s+|[^\s\p{L}\p{M}\p{N}]/gu;
const IS_WORD = /[\p{L}\p{M}\p{N}]/u;
// Past this many differences the two texts are told apart as a whole: the
// older one removed, the newer one added.
const MAX_EDITS = 2000;

export function tokens(text) {
  return text.match(TOKEN) || [];
}

// The edit script between token lists `a` and `b` (Myers' greedy method),
// as runs: [{kind: 'same' | 'removed' | 'added', text}], in reading order.
export function diffWords(oldText, newText) {
  const a = tokens(oldText);
  const b = tokens(newText);
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) { endA--; endB--; }
  const runs = [];
  const push = (kind, list) => {
    if (list.length === 0) return;
    const text = list.join('');
    const last = runs[runs.length - 1];
    if (last && last.kind === kind) last.text += text;
    else runs.push({ kind, text });
  };
  push('same', a.slice(0, start));
  const middle = script(a.slice(start, endA), b.slice(start, endB));
  for (const step of middle) push(step.kind, step.tokens);
  push('same', a.slice(endA));
  return joinChanges(runs);
}

// Changes parted only by spaces are one change: a phrase rewritten reads as
// one removed phrase and one added one, not word against word.
function joinChanges(runs) {
  const out = [];
  for (let i = 0; i < runs.length;) {
    if (runs[i].kind === 'same') { out.push(runs[i++]); continue; }
    let removed = '';
    let added = '';
    for (;;) {
      for (; i < runs.length && runs[i].kind !== 'same'; i++) {
        if (runs[i].kind === 'removed') removed += runs[i].text;
        else added += runs[i].text;
      }
      if (i + 1 >= runs.length || !/^\s+$/.test(runs[i].text) || runs[i + 1].kind === 'same') break;
      removed += runs[i].text;
      added += runs[i].text;
      i++;
    }
    if (removed) out.push({ kind: 'removed', text: removed });
    if (added) out.push({ kind: 'added', text: added });
  }
  return out;
}

// The steps from `a` to `b`: removals before additions where both come.
function script(a, b) {
  const n = a.length;
  const m = b.length;
  if (n === 0 || m === 0) return [{ kind: 'removed', tokens: a }, { kind: 'added', tokens: b }];
  const max = Math.min(n + m, MAX_EDITS);
  const offset = max + 1;
  let v = new Int32Array(2 * max + 3);
  const trace = [];
  for (let d = 0; d <= max; d++) {
    trace.push(v.slice(offset - d, offset + d + 1));  // what rounds before d found, k from -d to d
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) { x++; y++; }
      v[offset + k] = x;
      if (x >= n && y >= m) return backtrack(trace, a, b, d);
    }
  }
  return [{ kind: 'removed', tokens: a }, { kind: 'added', tokens: b }];
}

function backtrack(trace, a, b, last) {
  const steps = [];
  let x = a.length;
  let y = b.length;
  for (let d = last; d > 0; d--) {
    const v = trace[d];
    const at = (k) => v[k + d];
    const k = x - y;
    const down = k === -d || (k !== d && at(k - 1) < at(k + 1));
    const prevK = down ? k + 1 : k - 1;
    const prevX = at(prevK);
    const prevY = prevX - prevK;
    while (x > prevX && y > prevY) steps.push({ kind: 'same', tokens: [a[--x]] }), y--;
    if (down) steps.push({ kind: 'added', tokens: [b[--y]] });
    else steps.push({ kind: 'removed', tokens: [a[--x]] });
  }
  while (x > 0 && y > 0) steps.push({ kind: 'same', tokens: [a[--x]] }), y--;
  return steps.reverse();
}

// How many words the runs add and remove.
export function changedWords(runs) {
  let added = 0;
  let removed = 0;
  for (const run of runs) {
    if (run.kind === 'same') continue;
    const words = tokens(run.text).filter((t) => IS_WORD.test(t)).length;
    if (run.kind === 'added') added += words;
    else removed += words;
  }
  return { added, removed };
}

// A quick measure of how much two texts differ, for a list of many: the
// words one has more often than the other, each way, order aside.
export function wordsApart(oldText, newText) {
  const counts = new Map();
  for (const t of tokens(oldText)) if (IS_WORD.test(t)) counts.set(t, (counts.get(t) || 0) + 1);
  let added = 0;
  for (const t of tokens(newText)) {
    if (!IS_WORD.test(t)) continue;
    const n = counts.get(t) || 0;
    if (n > 0) counts.set(t, n - 1);
    else added++;
  }
  let removed = 0;
  for (const n of counts.values()) removed += n;
  return { added, removed };
}
