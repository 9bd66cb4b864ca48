// The real window with a large notebook (needs a display: run under
// `xvfb-run -a -s "-screen 0 1600x1000x24"`; build first with
// `cmake --build build --target host_driver`). For notebooks of 1, 1,000 and
// 10,000 generated pages (bench/notebook-gen.mjs), stored beforehand in a
// fresh data folder, it measures in each run:
//  - start: from spawning the host to the first frame that shows the stored
//    page (a probe in the page watches the editor fill and waits one frame),
//    and to the first frame in which the page takes typing (its editor
//    editable and nothing holding the page inert);
//  - a burst: the moment the page takes typing, a click in a word of its
//    text and 39 letters typed 12 ms apart; how many reached the
//    editor, and how late the last one did after it was typed;
//  - a link opened: a real click on a link word at the top of Home, until
//    the frame after the editor shows the page it leads to (Alt+Left goes
//    back between the opens); the median of five;
//  - typing: real key presses (xdotool, 25 ms apart) in the editor, a pause
//    just over the 400 ms save delay so that a save begins, then typing on:
//    the worst gap between two keystrokes as the page receives them while
//    that save runs (beyond the pause itself), for four pause lengths; the
//    median of the four (one save each), and the worst of them;
//  - "Saved": from the last keystroke to the status line saying "Saved";
//  - peak memory (VmHWM) of the host, web and network processes, after all
//    of the above;
//  - close: the window closed as a person closes it, until the process ends;
//    the stored notebook is then compared with the page's own serialisation.
// Sizes alternate within each run; figures are medians over the runs, each
// with its ratio to the 1-page figure of the same run (its difference, for
// the keystroke gaps), the median of those over the runs.
//   node bench/window.mjs [--runs 5] [--sizes 1,1000,10000]
// BENCH_VERBOSE=1 prints every round's gaps and save statuses. HOST_DRIVER
// names another build's driver (one with DRIVER_START_SCRIPT) to compare.
import { spawn, execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { peakTree } from './proc.mjs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { DRIVER, APP_ID, tempHome, removeHome, dbPath, sleep } from '../tests/host/harness.mjs';
import { makeNotebook } from './notebook-gen.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const runs = Number(arg('--runs', 5));
const sizes = arg('--sizes', '1,1000,10000').split(',').map(Number);
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const epochNow = () => performance.timeOrigin + performance.now();

// Runs in the page before its own script: the time of the first frame after
// the editor is filled, every keystroke as the page receives it, and every
// text of the save status.
const PROBE = `(() => {
  const now = () => performance.timeOrigin + performance.now();
  const bench = window.__bench = { firstRender: null, editable: null, inputs: [], statuses: [], drawn: [] };
  document.addEventListener('input', () => bench.inputs.push(now()), true);
  document.addEventListener('DOMContentLoaded', () => {
    const editor = document.getElementById('editor');
    const status = document.getElementById('autosaveStatus');
    // Typing counts from the frame in which the stored page is shown in an
    // editor that takes it.
    const takesTyping = () => {
      if (editor.isContentEditable && !editor.closest('[inert]')) bench.editable = now();
      else requestAnimationFrame(takesTyping);
    };
    new MutationObserver((_, seen) => {
      seen.disconnect();
      requestAnimationFrame(() => {
        bench.firstRender = now();
        takesTyping();
      });
    }).observe(editor, { childList: true, subtree: true, characterData: true });
    // A page shown afresh (the editor's children replaced): the frame after it.
    new MutationObserver((seen) => {
      if (!seen.some((m) => m.target === editor && m.removedNodes.length > 0)) return;
      requestAnimationFrame(() => setTimeout(() => bench.drawn.push([now(), document.getElementById('pageTitle').innerText]), 0));
    }).observe(editor, { childList: true });
    new MutationObserver(() => bench.statuses.push([now(), status.textContent]))
      .observe(status, { childList: true, subtree: true, characterData: true });
  });
})();`;

// Pauses after the first burst of keys: each a little over the save delay, so
// that the second burst meets the save at a different point of its work.
const PAUSES = [0.41, 0.43, 0.46, 0.5];

// Home's first line starts with a link word to the page the link opens test
// goes to (in a notebook of one page, a second, short page).
const LINK_TARGET_TITLE = 'The lighthouse keeper';
function withOpeningLink(doc) {
  const ids = Object.keys(doc.pages);
  const target = ids.length > 1 ? ids[1] : 'p1767000000001';
  if (ids.length === 1) doc.pages[target] = { id: target, title: '', content: '<p>A short page.</p>', updated: 1767000000001 };
  doc.pages[target].title = LINK_TARGET_TITLE;
  doc.pages.home.content = `<p><span class="link-word pulse" data-id="${target}" contenteditable="false">Opening</span>\u200B</p>` +
    doc.pages.home.content;
  return doc;
}

// A data folder whose store holds `json` as the notebook, with the tours seen.
function seededHome(jsonFile) {
  const home = tempHome();
  mkdirSync(join(home, APP_ID), { recursive: true });
  const rows = [
    ['ideaweave_theme', "'light'"], ['ideaweave_onboarding_seen', "'true'"],
    ['ideaweave_newpage_tour_seen', "'true'"], ['ideaweave_path', `'["home"]'`],
    ['ideaweave_data_v1', `CAST(readfile('${jsonFile}') AS TEXT)`],
  ];
  // With the page size the app gives the databases it creates.
  execFileSync('sqlite3', [dbPath(home),
    'PRAGMA page_size = 65536; CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);' +
    rows.map(([k, v]) => `INSERT INTO kv VALUES ('${k}', ${v});`).join('')]);
  return home;
}

class Window {
  constructor(home) {
    this.nextId = 1;
    this.pending = new Map();
    this.t0 = epochNow();
    this.proc = spawn(DRIVER, [], {
      env: { ...process.env, XDG_DATA_HOME: home, DRIVER_START_SCRIPT: PROBE },
      stdio: ['pipe', 'pipe', 'ignore'],
    });
    this.exited = new Promise((resolve) => this.proc.on('exit', () => resolve(epochNow())));
    createInterface({ input: this.proc.stdout }).on('line', (line) => {
      let msg;
      try { msg = JSON.parse(line); } catch { return; }
      const waiter = this.pending.get(msg.id);
      if (!waiter) return;
      this.pending.delete(msg.id);
      if (msg.ok) waiter.resolve(msg.value);
      else waiter.reject(new Error(msg.error || 'failed'));
    });
  }

  request(op, fields = {}) {
    const id = this.nextId++;
    const answer = new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
    this.proc.stdin.write(JSON.stringify({ id, op, ...fields }) + '\n');
    return answer;
  }

  eval(js) { return this.request('eval', { js }); }

  async until(js, ms = 120000) {
    const end = Date.now() + ms;
    for (;;) {
      try {
        if (await this.eval(`return !!(${js});`)) return;
      } catch { /* no page yet */ }
      if (Date.now() > end) throw new Error('timed out waiting for ' + js);
      await sleep(50);
    }
  }
}

// What is typed: a first burst, then, after the pause, the second.
const FIRST = 'lantern ';
const SECOND = 'the harbour keeps its salt and its ledger of storms ';
const keys = (text) => [...text].map((c) => (c === ' ' ? 'space' : c));

const gaps = (times) => times.slice(1).map((t, i) => t - times[i]);

async function measure(size, jsonFile) {
  const home = seededHome(jsonFile);
  const win = new Window(home);
  await win.until('window.__bench && window.__bench.firstRender && window.__bench.editable');
  const start = (await win.eval('return window.__bench.firstRender;')) - win.t0;
  const editable = (await win.eval('return window.__bench.editable;')) - win.t0;
  const burst = await burstAtStart(win);
  // Typing starts once the page is idle: its first save done, the side
  // panel's lists warmed.
  await win.until('app.wordcount.wordTotal.ready && !app.saving.savePending() && app.saving.savesRunning() === 0');
  await win.eval(`editor.focus(); const s = getSelection(); s.selectAllChildren(editor); s.collapseToEnd(); return true;`);
  const worstGaps = [];
  const saved = [];
  for (const pause of PAUSES) {
    await win.eval('window.__bench.inputs = []; window.__bench.statuses = []; return true;');
    execFileSync('xdotool', ['key', '--delay', '25', ...keys(FIRST), 'sleep', String(pause),
      'key', '--delay', '25', ...keys(SECOND)]);
    await win.until(`window.__bench.statuses.some(([t, s]) => s === 'Saved' && t > window.__bench.inputs.at(-1))`, 60000);
    const { inputs, statuses } = await win.eval('return window.__bench;');
    // A save that holds up the page from before the second burst delays its
    // first key: that gap counts beyond the pause.
    if (inputs.length !== FIRST.length + SECOND.length) throw new Error(`${inputs.length} keystrokes arrived`);
    const between = gaps(inputs.slice(FIRST.length - 1));
    between[0] -= pause * 1000;
    worstGaps.push(Math.max(...between));
    if (process.env.BENCH_VERBOSE) {
      console.error(size, pause, between.map((g) => g.toFixed(0)).join(' '));
      console.error('  statuses', statuses.map(([t, s]) => `${(t - inputs[0]).toFixed(0)} ${s}`).join(', '));
    }
    const last = inputs.at(-1);
    saved.push(statuses.find(([t, s]) => s === 'Saved' && t > last)[0] - last);
    await win.until('!app.saving.savePending() && app.saving.savesRunning() === 0');
  }
  const linkOpen = await openLinks(win);
  const memory = peakTree(win.proc.pid);
  const digest = await win.eval(`
    const bytes = new TextEncoder().encode(JSON.stringify(app.notebook.data));
    const hash = await crypto.subtle.digest('SHA-256', bytes);
    return [...new Uint8Array(hash)].map((b) => b.toString(16).padStart(2, '0')).join('');`);
  const closeAt = epochNow();
  await win.request('close');
  const close = (await win.exited) - closeAt;
  const stored = execFileSync('sqlite3', [dbPath(home), "SELECT value FROM kv WHERE key = 'ideaweave_data_v1'"], { maxBuffer: 1 << 28 });
  const same = createHash('sha256').update(stored.subarray(0, stored.length - 1)).digest('hex') === digest;
  removeHome(home);
  return { start, editable, burstLanded: burst.landed, burstLag: burst.lag, linkOpen, worstGap: median(worstGaps), worstOfAll: Math.max(...worstGaps), saved: median(saved), memory, close, same };
}

// The moment the page takes typing: a click in a word of its text and
// BURST typed as a quick typist does (12 ms apart, real key presses). Gives
// how many of its keys reached the editor, and how long after the last was
// typed it reached it.
const BURST = 'quietharbourlanternsaltledgerstormbells';
async function burstAtStart(win) {
  const origin = await win.request('origin');
  await win.eval('window.__bench.inputs = []; return true;');
  // Clicked in the middle of a word of the page's text, not on a link word.
  const at = await win.eval(`
    const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
    let text = walker.nextNode();
    while (text.data.length < 20 || text.parentElement.closest('.link-word')) text = walker.nextNode();
    const r = document.createRange(); r.setStart(text, 2); r.setEnd(text, 3);
    const b = r.getBoundingClientRect();
    return { x: Math.round((b.left + b.right) / 2), y: Math.round((b.top + b.bottom) / 2) };`);
  const [x, y] = [origin.x + at.x, origin.y + at.y];
  execFileSync('xdotool', ['mousemove', x, y + 1, 'mousemove', '--sync', x, y, 'click', 1, 'type', '--delay', 12, BURST].map(String));
  const typed = epochNow();
  await sleep(3000);
  const inputs = await win.eval('return window.__bench.inputs;');
  return { landed: inputs.length, lag: inputs.length ? inputs.at(-1) - typed : NaN };
}

// Clicks the link word at the top of Home five times, going back with Alt+Left
// in between; the median time from the click to the frame after the page it
// leads to is in the editor.
async function openLinks(win) {
  const origin = await win.request('origin');
  const times = [];
  for (let i = 0; i < 5; i++) {
    await win.until(`app.trail.current === 'home' && !app.saving.savePending() && app.saving.savesRunning() === 0`);
    await sleep(300);  // the switch back settled
    const at = await win.eval(`
      document.scrollingElement.scrollTop = 0;
      const b = document.querySelector('#editor .link-word').getBoundingClientRect();
      window.__bench.drawn = [];
      return { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2) };`);
    const [x, y] = [origin.x + at.x, origin.y + at.y];
    execFileSync('xdotool', ['mousemove', String(x), String(y + 1), 'mousemove', '--sync', String(x), String(y)]);
    await sleep(100);
    const clicked = epochNow();
    execFileSync('xdotool', ['click', '1']);
    await win.until(`window.__bench.drawn.some(([, title]) => title === ${JSON.stringify(LINK_TARGET_TITLE)})`, 20000);
    const drawn = await win.eval(`return window.__bench.drawn.find(([, title]) => title === ${JSON.stringify(LINK_TARGET_TITLE)})[0];`);
    times.push(drawn - clicked);
    if (process.env.BENCH_VERBOSE) console.error('  link opened in', (drawn - clicked).toFixed(0), 'ms');
    await win.until(`!app.saving.savePending() && app.saving.savesRunning() === 0`);
    execFileSync('xdotool', ['key', 'alt+Left']);
  }
  await win.until(`app.trail.current === 'home'`);
  return median(times);
}

const notebooks = new Map();
const dir = tempHome();
for (const size of sizes) {
  const file = join(dir, `notebook-${size}.json`);
  writeFileSync(file, JSON.stringify(withOpeningLink(makeNotebook(size))));
  notebooks.set(size, file);
}
const results = new Map(sizes.map((s) => [s, []]));
for (let r = 0; r < runs; r++) {
  for (const size of sizes) {
    const m = await measure(size, notebooks.get(size));
    results.get(size).push(m);
    console.error(`run ${r + 1} ${size} pages: start ${m.start.toFixed(0)} ms, editable ${m.editable.toFixed(0)} ms, ` +
      `burst ${m.burstLanded} of ${BURST.length} keys, the last ${m.burstLag.toFixed(0)} ms late, ` +
      `link opened ${m.linkOpen.toFixed(0)} ms, worst gap ${m.worstGap.toFixed(0)} ms ` +
      `(of all saves ${m.worstOfAll.toFixed(0)}), ` +
      `Saved ${m.saved.toFixed(0)} ms, peak ${m.memory.all.toFixed(0)} MiB (host ${m.memory.host.toFixed(0)} / web ` +
      `${m.memory.web.toFixed(0)} / network ${m.memory.network.toFixed(0)}), close ${m.close.toFixed(0)} ms` +
      (m.same ? '' : ', STORED NOTEBOOK DIFFERS'));
  }
}
removeHome(dir);

// Each figure is the median over the runs; beside it, the median over the
// runs of its ratio to (or, for the keystroke gaps, its difference from) the
// 1-page figure of the same run.
const base = sizes[0];
const med = (size, f) => median(results.get(size).map(f));
const perRun = (size, f, compare) => median(results.get(size).map((m, r) => compare(f(m), f(results.get(base)[r]))));
const ratio = (f) => (size) => `(${perRun(size, f, (a, b) => a / b).toFixed(2)}x)`;
const beyond = (f) => (size) => {
  const d = perRun(size, f, (a, b) => a - b);
  return `(${d >= 0 ? '+' : ''}${d.toFixed(0)})`;
};
const rows = [
  ['start to first render, ms', (m) => m.start, ratio],
  ['start to the page taking typing, ms', (m) => m.editable, ratio],
  ['a burst typed then: keys that reached the editor', (m) => m.burstLanded, ratio],
  ['  the last key, after it was typed, ms', (m) => m.burstLag, beyond],
  ['a link opened, click to page drawn, ms', (m) => m.linkOpen, ratio],
  ['worst keystroke gap as a save begins, ms', (m) => m.worstGap, beyond],
  ['  the worst of the run\'s saves, ms', (m) => m.worstOfAll, beyond],
  ['last keystroke to "Saved", ms', (m) => m.saved, ratio],
  ['peak memory, all processes, MiB', (m) => m.memory.all, ratio],
  ['  host / web / network, MiB', null],
  ['close to exit, ms', (m) => m.close, ratio],
];
console.log(`real window, medians of ${runs} runs` + ' '.repeat(8) + sizes.map((s) => `${s} pages`.padStart(18)).join(''));
for (const [label, f, beside] of rows) {
  const cells = sizes.map((size) => (f
    ? med(size, f).toFixed(0) + (size === base ? '' : ' ' + beside(f)(size))
    : ['host', 'web', 'network'].map((k) => med(size, (m) => m.memory[k]).toFixed(0)).join(' / ')).padStart(18));
  console.log(label.padEnd(44) + cells.join(''));
}
const differs = [...results.values()].flat().filter((m) => !m.same).length;
console.log(differs ? `the stored notebook differed from the page's in ${differs} runs` : 'the stored notebook matched the page\'s own serialisation after every close');
