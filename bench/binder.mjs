// Benchmark: the binder at 1,000 and 10,000 pages in headless Chromium:
// opening it (the tree built from the records and the rows in sight made),
// a scroll step (the rows in sight made again), a keyboard move (the moved
// page's record changed, the tree built again), and the tree alone, against
// the plain way measured in the same run: every row of the unfolded tree
// made at once, as a tree that is not virtualised opens.
//
//   node bench/binder.mjs [--sizes 1000,10000] [--runs 15]
import { launch, openApp } from '../tests/web/harness.mjs';
import { makeNotebook } from './notebook-gen.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const sizes = arg('--sizes', '1000,10000').split(',').map(Number);
const runs = Number(arg('--runs', '15'));

// A notebook with a binder's shape: a manuscript of chapters of 20 scenes
// each for half the pages, the rest at the top level in no order.
function shaped(size) {
  const doc = makeNotebook(size);
  const ids = Object.keys(doc.pages).filter((id) => id !== 'home');
  const book = ids.slice(0, ids.length / 2);
  doc.pages[book[0]].title = 'Manuscript';
  let chapter = null;
  for (const [i, id] of book.slice(1).entries()) {
    if (i % 21 === 0) {
      chapter = id;
      Object.assign(doc.pages[id], { parent: book[0], rank: i });
    } else {
      Object.assign(doc.pages[id], { parent: chapter, rank: i % 21 });
    }
  }
  doc.manuscript = { root: book[0] };
  return doc;
}

function measure({ runs, plain }) {
  const { binder, binderPanel, notebook } = window.app;
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const time = (fn) => { const t = performance.now(); fn(); return performance.now() - t; };
  const tree = binder.binderTree(notebook.data);
  for (const [id] of tree.children) if (id !== null) binderPanel.unfoldRow(id);
  const box = document.getElementById('binderTree');
  const opens = [];
  const scrolls = [];
  const moves = [];
  const trees = [];
  for (let i = 0; i < runs; i++) {
    binderPanel.closeBinder();
    notebook.useNotebook(notebook.data);  // the tree is built afresh
    for (const [id] of tree.children) if (id !== null) binderPanel.unfoldRow(id);
    if (plain) {
      opens.push(time(() => {
        const rows = binder.binderRows(binder.binderTree(notebook.data), () => true);
        document.getElementById('binder').classList.add('open');
        const frag = document.createDocumentFragment();
        for (const r of rows) {
          const row = document.createElement('div');
          row.className = 'binder-row';
          row.style.position = 'static';
          row.style.paddingLeft = 4 + r.depth * 16 + 'px';
          const title = document.createElement('span');
          title.className = 'row-title';
          title.textContent = notebook.data.pages[r.id].title;
          row.append(title);
          frag.append(row);
        }
        document.getElementById('binderSpacer').replaceChildren(frag);
        void box.scrollHeight;  // laid out, as a shown tree is
      }));
      continue;
    }
    opens.push(time(() => { binderPanel.openBinder(); void box.scrollHeight; }));
    scrolls.push(time(() => { box.scrollTop = (i + 1) * box.scrollHeight / (runs + 2); binderPanel.paint(); void box.scrollHeight; }));
    trees.push(time(() => binder.binderTree(notebook.data)));
    const scene = binderPanel.currentTree().children.get(tree.children.get(null).find((id) => notebook.data.pages[id].title === 'Manuscript'))[0];
    const first = binderPanel.currentTree().children.get(scene)[0];
    moves.push(time(() => { binderPanel.moveByKey(first, i % 2 ? 'up' : 'down'); binderPanel.paint(); }));
  }
  window.app.saving.cancelPendingSave();
  return { open: median(opens), scroll: median(scrolls), move: median(moves), tree: median(trees) };
}

const browser = await launch();
console.log('pages   open ms (virtual / every row / ratio)   scroll step ms   move ms   tree alone ms');
for (const size of sizes) {
  const page = await openApp(browser, { clock: false });
  await page.evaluate((text) => {
    localStorage.clear();
    app.notebook.useNotebook(JSON.parse(text));
    app.view.render();
    app.saving.cancelPendingSave();
  }, JSON.stringify(shaped(size)));
  const fast = await page.evaluate(measure, { runs, plain: false });
  const plain = await page.evaluate(measure, { runs: Math.min(runs, 5), plain: true });
  const f = (x) => x.toFixed(1).padStart(8);
  console.log(`${String(size).padStart(5)}   ${f(fast.open)} / ${f(plain.open)} / ${(plain.open / fast.open).toFixed(0).padStart(4)}x` +
    `          ${f(fast.scroll)}   ${f(fast.move)}   ${f(fast.tree)}`);
  await page.close();
}
await browser.close();
