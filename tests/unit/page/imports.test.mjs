// The build's check of the front end's module graph: imports run one way,
// and the pure modules need no document.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { graphOf, importFaults } from '../../../tools/check_imports.mjs';

const sources = {
  'web/app/pure/a.js': "import { b } from './b.js';\n// a window of time, in words only\nexport const a = 'document.title';",
  'web/app/pure/b.js': 'export const b = 1;',
  'web/app/pure/reaches.js': 'export const size = () => window.innerWidth;',
  'web/app/view.js': "import { a } from './pure/a.js';",
};
const faults = (graph) => importFaults(graph, (path) => sources[path] ?? '');

describe('the module graph', () => {
  it('accepts imports that run one way, down to pure modules that need no document', () => {
    assert.deepEqual(faults({ 'web/app/main.js': ['web/app/view.js'], 'web/app/view.js': ['web/app/pure/a.js'],
      'web/app/pure/a.js': ['web/app/pure/b.js'], 'web/app/pure/b.js': [] }), []);
  });

  it('finds a cycle, however long, and says where it runs', () => {
    assert.deepEqual(faults({ 'main.js': ['view.js'], 'view.js': ['panels.js'], 'panels.js': ['view.js'] }),
      ['an import cycle: view.js -> panels.js -> view.js']);
    assert.deepEqual(faults({ 'a.js': ['a.js'] }), ['an import cycle: a.js -> a.js']);
  });

  it('finds a pure module that imports one that is not, or uses the document or the window', () => {
    assert.deepEqual(faults({ 'web/app/pure/a.js': ['web/app/view.js'], 'web/app/view.js': [] }),
      ['web/app/pure/a.js: a pure module imports web/app/view.js']);
    assert.deepEqual(faults({ 'web/app/pure/reaches.js': [] }), ['web/app/pure/reaches.js: a pure module uses window']);
  });

  it('reads the static imports of each input from the bundler\'s metafile', () => {
    const metafile = { inputs: {
      'web/app/main.js': { imports: [{ path: 'web/app/view.js', kind: 'import-statement' }, { path: 'web/app/lazy.js', kind: 'dynamic-import' }] },
      'web/app/view.js': { imports: [] },
    } };
    assert.deepEqual(graphOf(metafile), { 'web/app/main.js': ['web/app/view.js'], 'web/app/view.js': [] });
  });
});
