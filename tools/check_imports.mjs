// Build step: checks the front end's module graph as the bundler saw it (its
// metafile). Imports run one way, from start-up down to the pure parts: no
// module may import itself back through others (a cycle); and a module under
// a `pure/` folder needs no document, so it imports only other pure modules
// and uses neither `document` nor `window`.
//
//   node check_imports.mjs <metafile.json>
//
// Prints each fault and exits 1, or exits 0 in silence.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

// The faults of a module graph: {path: [imported paths]} -> [text].
// `sourceOf(path)` gives a module's text, for the checks of pure modules.
export function importFaults(graph, sourceOf) {
  const faults = [];
  const isPure = (path) => /(^|\/)pure\//.test(path);
  for (const [path, imports] of Object.entries(graph)) {
    if (!isPure(path)) continue;
    for (const imported of imports) {
      if (!isPure(imported)) faults.push(`${path}: a pure module imports ${imported}`);
    }
    // Comments and strings aside (whichever starts first), a use is
    // `window.` or `document.`.
    const source = sourceOf(path).replace(/\/\/[^\n]*|\/\*[\s\S]*?\*\/|'(?:\\.|[^'\\\n])*'|"(?:\\.|[^"\\\n])*"|`(?:\\.|[^`\\])*`/g, '');
    for (const name of ['document', 'window']) {
      if (new RegExp('\\b' + name + '\\s*[.[]').test(source)) faults.push(`${path}: a pure module uses ${name}`);
    }
  }
  // Depth-first, marking each module as under way while its imports are
  // walked: meeting one under way closes a cycle.
  const state = new Map();  // path -> 'walking' | 'done'
  const walk = (path, trail) => {
    if (state.get(path) === 'done') return;
    if (state.get(path) === 'walking') {
      faults.push('an import cycle: ' + [...trail.slice(trail.indexOf(path)), path].join(' -> '));
      return;
    }
    state.set(path, 'walking');
    for (const imported of graph[path] || []) walk(imported, [...trail, path]);
    state.set(path, 'done');
  };
  for (const path of Object.keys(graph)) walk(path, []);
  return faults;
}

// The graph in an esbuild metafile: each input's static imports.
export function graphOf(metafile) {
  return Object.fromEntries(Object.entries(metafile.inputs).map(([path, input]) =>
    [path, input.imports.filter((i) => i.kind === 'import-statement').map((i) => i.path)]));
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const metafile = JSON.parse(readFileSync(process.argv[2], 'utf8'));
  // Input paths are relative to the folder the bundler ran in.
  const faults = importFaults(graphOf(metafile), (path) => readFileSync(path, 'utf8'));
  for (const fault of faults) console.error('check_imports: ' + fault);
  process.exit(faults.length ? 1 : 0);
}
