// Benchmark: the Markdown exports on notebooks of 1,000 and 10,000 pages, in
// headless Chromium, or with --host in the real WebKitGTK window (needs a
// display: xvfb-run -a node bench/markdown.mjs --host).
//
//   node bench/markdown.mjs [--sizes 1000,10000] [--host]
//
// Prints, per size: the old export's plain text (strip) of every page as the
// baseline; the converter over every page; the whole notebook export from the
// click to the saved .zip, the longest slice of it that ran without letting
// the window work, and the longest gap between timer ticks meanwhile (on a
// loaded machine also time the process was not running); the archive's
// size; and what a
// compressor per file (CompressionStream) would cost, from a sample.
import { launch, openApp } from '../tests/web/harness.mjs';
import { makeNotebook } from './notebook-gen.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const sizes = arg('--sizes', '1000,10000').split(',').map(Number);
const inHost = process.argv.includes('--host');

// Runs in the page, as the body of an async function, with `text` the
// notebook's JSON. Saving the archive is left out (the Blob's address is
// taken and nothing is downloaded) so that both web views are timed on the
// same work. The export's slices are told apart by the message it yields on:
// the longest slice runs from the resumption after one yield to the next.
async function measure(text) {
  const { exportMarkdown, facts, fileNames, notebook } = window.app;
  const utf8 = new TextEncoder();
  notebook.useNotebook(JSON.parse(text));
  const pages = exportMarkdown.exportablePages();
  let t = performance.now();
  let chars = 0;
  for (const p of pages) chars += ('# ' + p.title + '\n\n' + facts.strip(p.content)).length;
  const plain = performance.now() - t;
  const names = fileNames.notebookFileNames(pages);
  const nameOf = (id) => names.get(id) || null;
  t = performance.now();
  for (const p of pages) chars += exportMarkdown.pageMarkdown(p, nameOf).length;
  const convert = performance.now() - t;

  const sample = pages.slice(0, 100).map((p) => utf8.encode(exportMarkdown.pageMarkdown(p, nameOf)));
  t = performance.now();
  for (const b of sample) await new Response(new Blob([b]).stream().pipeThrough(new CompressionStream('deflate-raw'))).arrayBuffer();
  const deflatePerFile = (performance.now() - t) / sample.length;

  let longest = 0;
  let last = performance.now();
  const timer = setInterval(() => { const now = performance.now(); longest = Math.max(longest, now - last); last = now; }, 0);
  let slice = 0;
  let resumed = performance.now();
  const Channel = window.MessageChannel;
  window.MessageChannel = class extends Channel {
    constructor() {
      super();
      slice = Math.max(slice, performance.now() - resumed);
      this.port1.addEventListener('message', () => { resumed = performance.now(); });
    }
  };
  const toUrl = URL.createObjectURL;
  const click = HTMLAnchorElement.prototype.click;
  let size = 0;
  const done = new Promise((resolve) => {
    URL.createObjectURL = (blob) => { size = blob.size; resolve(); return 'about:blank'; };
  });
  HTMLAnchorElement.prototype.click = function () {};
  t = performance.now();
  last = t;
  resumed = t;
  document.getElementById('exportNotebookMd').click();
  await done;
  const exportMs = performance.now() - t;
  slice = Math.max(slice, performance.now() - resumed);
  clearInterval(timer);
  window.MessageChannel = Channel;
  URL.createObjectURL = toUrl;
  HTMLAnchorElement.prototype.click = click;
  return { plain, convert, exportMs, longest, slice, size, deflatePerFile, chars };
}

async function chromiumRunner() {
  const browser = await launch();
  return {
    async run(json) {
      const page = await openApp(browser, { clock: false });
      page.setDefaultTimeout(300000);
      const result = await page.evaluate(measure, json);
      await page.close();
      return result;
    },
    close: () => browser.close(),
  };
}

async function hostRunner() {
  const { Host, tempHome, removeHome } = await import('../tests/host/harness.mjs');
  return {
    async run(json) {
      const home = tempHome();
      const host = await Host.start(home);
      await host.until(`window.app?.notebook.data !== undefined && document.getElementById('crumbs').childElementCount > 0`);
      const result = await host.eval(`return await (${measure})(${JSON.stringify(json)});`, 600000);
      host.kill();
      removeHome(home);
      return result;
    },
    close() {},
  };
}

const runner = inHost ? await hostRunner() : await chromiumRunner();
const f = (x, w = 8) => x.toFixed(1).padStart(w);
console.log(`${inHost ? 'WebKitGTK window' : 'headless Chromium'}; times in ms`);
console.log('pages   plain text (old)   Markdown   ratio   export to .zip   longest slice / timer gap   .zip MB   deflate/file (x pages)');
for (const size of sizes) {
  const r = await runner.run(JSON.stringify(makeNotebook(size)));
  console.log(`${String(size).padStart(5)}   ${f(r.plain, 16)}   ${f(r.convert)}   ${(r.convert / r.plain).toFixed(1).padStart(5)}x   ` +
    `${f(r.exportMs, 14)}   ${f(r.slice, 13)} / ${f(r.longest, 9)}   ${(r.size / 1e6).toFixed(1).padStart(7)}   ${r.deflatePerFile.toFixed(2)} (${f(r.deflatePerFile * size, 0)})`);
}
await runner.close();
