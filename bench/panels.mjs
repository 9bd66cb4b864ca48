// Benchmark: a page switch (render with the side panel's lists), a search
// keystroke, opening the list of all pages and the word counts after an edit
// on notebooks of 1,000 and 10,000 pages, in headless Chromium, against the
// plain definitions measured in the same run.
//
//   node bench/panels.mjs [--sizes 1000,10000] [--runs 15]
import { launch, openApp } from '../tests/web/harness.mjs';
import { installLiteral } from '../tests/web/literal.mjs';
import { makeNotebook } from './notebook-gen.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const sizes = arg('--sizes', '1000,10000').split(',').map(Number);
const runs = Number(arg('--runs', '15'));

// Runs in the page: medians of a page switch (a render) and of search
// keystrokes. The plain way cannot be swapped into the page's modules: it is
// measured as the page's own render or keystroke with the time of the page's
// lists taken out and the time of the plain definitions put in.
function measure({ runs, plain, literalRuns }) {
  const { facts, notebook, panels, saving, trail, view } = window.app;
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const time = (fn) => { const t = performance.now(); fn(); return performance.now() - t; };
  const data = notebook.data;
  const ids = Object.keys(data.pages);
  const n = plain ? literalRuns : runs;
  const switches = [];
  for (let i = 0; i < n; i++) {
    const id = ids[(i * 7919) % ids.length];
    trail.resetTrail();
    trail.trailTo(id);
    let ms = time(() => view.render());
    if (plain) {
      const pages = notebook.pageList();
      ms += time(() => { literal.backlinks(data, id); literal.orphans(data); literal.timeline(data); }) -
        time(() => { facts.backlinksOf(id, pages); facts.orphansIn(pages); facts.timelineOf(pages); });
    }
    switches.push(ms);
  }
  const box = document.getElementById('searchBox');
  const keystrokes = [];
  for (const word of ['lanter', 'harbou', 'storm le'].slice(0, plain ? 1 : 3)) {
    for (let k = 1; k <= word.length; k++) {
      box.value = word.slice(0, k);
      const q = box.value.trim();
      let ms = time(() => panels.runSearch(q));
      if (plain) ms += time(() => literal.search(data, q)) - time(() => panels.searchPages(q));
      keystrokes.push(ms);
    }
  }
  box.value = '';
  saving.cancelPendingSave();
  return { render: median(switches), search: median(keystrokes) };
}

// Runs in the page: medians of opening the list of all pages (sorted, its
// first slice built; by title and by last edit in turn) and of bringing the
// word counts up to date after a keystroke. The plain way sorts with the
// locale's comparison and builds every entry, each count from the page's
// markup parsed afresh, and counts the whole notebook again after an edit.
function measureAids({ runs, plain }) {
  const { allpages, notebook, trail, wordcount } = window.app;
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const data = notebook.data;
  const box = document.getElementById('allPages');
  const lists = [];
  for (let i = 0; i < runs; i++) {
    const order = i % 2 ? 'edited' : 'title';
    const t = performance.now();
    if (plain) {
      const pages = Object.values(data.pages).sort(order === 'title'
        ? (a, b) => a.title.localeCompare(b.title) : (a, b) => b.updated - a.updated);
      box.replaceChildren(...pages.map((p) => {
        const entry = document.createElement('div');
        entry.textContent = p.title + ' ' + literal.words(p.content);
        return entry;
      }));
    } else {
      allpages.sortAllPages(order);
    }
    lists.push(performance.now() - t);
  }
  const counts = [];
  const page = data.pages[trail.current];
  for (let i = 0; i < runs; i++) {
    page.content += ' word';
    const t = performance.now();
    if (plain) {
      let total = 0;
      for (const p of Object.values(data.pages)) total += literal.words(p.content);
      document.getElementById('wordCount').textContent = String(total);
    } else {
      wordcount.pageTextChanged();
      wordcount.flushWordCounts();
    }
    counts.push(performance.now() - t);
  }
  return { first: lists[0], list: median(lists), count: median(counts) };
}

const browser = await launch();
const results = [];
console.log('pages   JSON MB   render ms (fast / plain / ratio)   search keystroke ms (fast / plain / ratio)');
for (const size of sizes) {
  const page = await openApp(browser, { clock: false });
  const book = makeNotebook(size);
  const json = JSON.stringify(book);
  await page.evaluate((text) => {
    localStorage.clear();
    app.notebook.useNotebook(JSON.parse(text));
    app.facts.clearFacts();
    app.view.render();  // as the start-up does: the first render, then the search warm-up
    app.saving.cancelPendingSave();
    window.warmed = app.wordcount.warmSearch();
  }, json);
  await page.evaluate(() => window.warmed);
  await page.addScriptTag({ content: `(${installLiteral})()` });
  const fast = await page.evaluate(measure, { runs, plain: false });
  const plain = await page.evaluate(measure, { runs, plain: true, literalRuns: size > 2000 ? 3 : 7 });
  // The first count of the whole notebook, as after start-up (in slices there).
  const firstCount = await page.evaluate(() => {
    app.facts.clearFacts();
    const t = performance.now();
    for (const p of app.notebook.pageList()) app.wordcount.countPage(p);
    return performance.now() - t;
  });
  const aids = await page.evaluate(measureAids, { runs, plain: false });
  const aidsPlain = await page.evaluate(measureAids, { runs: size > 2000 ? 3 : 5, plain: true });
  results.push({ size, firstCount, aids, aidsPlain });
  const f = (x) => x.toFixed(1).padStart(8);
  console.log(`${String(size).padStart(5)}   ${(json.length / 1e6).toFixed(1).padStart(7)}   ` +
    `${f(fast.render)} / ${f(plain.render)} / ${(plain.render / fast.render).toFixed(0).padStart(4)}x      ` +
    `${f(fast.search)} / ${f(plain.search)} / ${(plain.search / fast.search).toFixed(0).padStart(4)}x`);
  await page.close();
}
console.log('\npages   all pages list ms (first open, then fast / plain / ratio)   word count after an edit ms (fast / plain / ratio)   first count of all pages ms');
for (const { size, firstCount, aids, aidsPlain } of results) {
  const f = (x) => x.toFixed(1).padStart(8);
  console.log(`${String(size).padStart(5)}   ${f(aids.first)}, then ${f(aids.list)} / ${f(aidsPlain.list)} / ${(aidsPlain.list / aids.list).toFixed(0).padStart(4)}x      ` +
    `${f(aids.count)} / ${f(aidsPlain.count)} / ${(aidsPlain.count / aids.count).toFixed(0).padStart(5)}x              ${f(firstCount)}`);
}
await browser.close();
