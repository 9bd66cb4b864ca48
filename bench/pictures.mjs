// Pictures at scale in the real window (needs a display: run under
// `xvfb-run -a -s "-screen 0 1600x1000x24"`; build the host_driver first).
// Two data folders hold the same notebook of 50 pages, one with 200 pictures
// of 2–5 MB (four on each page, twenty on one page of its own) and one with
// none; the pictures are stored beforehand in the store's own table. In each
// run, alternating the two, it measures:
//  - start: from spawning the host to the page showing the stored notebook;
//  - save: one word typed in by script, then the page's own save, to its end;
//  - open: from showing the page of twenty pictures (or its twin without
//    them) to the first frame after it;
//  - memory: the peak resident memory of the web process after scrolling the
//    twenty pictures through the window, top to bottom, each decoded.
// Figures are medians over the runs, each with its ratio to the notebook
// without pictures.
//   node bench/pictures.mjs [--runs 3]
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pngFromRows } from '../tests/png.mjs';
import { Host, APP_ID, tempHome, removeHome, dbPath } from '../tests/host/harness.mjs';
import { peakTree } from './proc.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const runs = Number(arg('--runs', 3));
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// A PNG of noise (which does not compress) of about `mb` megabytes, made
// distinct by `n`.
function noisePng(n, mb) {
  const width = 1024;
  const height = Math.round((mb * 1e6) / (width * 3));
  const raw = Buffer.alloc((width * 3 + 1) * height);
  let x = (n + 1) * 2654435761 >>> 0;
  for (let i = 0; i < raw.length; i++) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    raw[i] = i % (width * 3 + 1) === 0 ? 0 : x & 255;
  }
  return { bytes: pngFromRows(width, height, raw, 0), width, height };
}

const text = (i) => `<p>Chapter ${i}: the harbour at dawn, the lighthouse keeper's log, salt on the windows and the long road inland.</p>`;

function notebook(keys) {
  const pages = { home: { id: 'home', title: 'Home', content: text(0), updated: 1 } };
  for (let p = 1; p <= 50; p++) {
    const own = keys ? keys.slice((p - 1) * 4, p * 4).map((k) => `<img src="/picture/${k}" alt="" data-size="medium" loading="lazy" decoding="async">`).join('') : '';
    pages['p' + p] = { id: 'p' + p, title: 'Page ' + p, content: text(p) + own + text(p), updated: 1 };
  }
  const gallery = keys ? keys.slice(0, 20).map((k) => `<img src="/picture/${k}" alt="" data-size="full" loading="lazy" decoding="async">` + text(1)).join('') : text(1).repeat(20);
  pages.gallery = { id: 'gallery', title: 'Gallery', content: gallery, updated: 1 };
  return JSON.stringify({ pages });
}

function storeFolder(home, value, pictures) {
  mkdirSync(join(home, APP_ID), { recursive: true });
  const sql = [
    'PRAGMA page_size = 65536;',
    'CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);',
    'CREATE TABLE pictures (key TEXT PRIMARY KEY, type TEXT NOT NULL, size INTEGER NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL, added INTEGER NOT NULL, bytes BLOB NOT NULL);',
    `INSERT INTO kv VALUES ('ideaweave_data_v1', readfile('${join(home, 'notebook.json')}'));`,
    "INSERT INTO kv VALUES ('ideaweave_onboarding_seen', 'true');",
    ...pictures.map((p) => `INSERT INTO pictures VALUES ('${p.key}', 'image/png', ${p.bytes.length}, ${p.width}, ${p.height}, ${Date.now()}, readfile('${p.path}'));`),
  ];
  writeFileSync(join(home, 'notebook.json'), value);
  execFileSync('sqlite3', [dbPath(home)], { input: sql.join('\n') });
}

async function measure(home) {
  const t0 = performance.now();
  const host = await Host.start(home);
  await host.ready();
  const start = performance.now() - t0;
  // The first save after the start waits for the start's own work on the
  // bridge's thread; the figure is the median of the three after it.
  const saves = [];
  for (let i = 0; i < 4; i++) {
    saves.push(await host.eval(`
      app.notebook.setContent('p3', app.notebook.data.pages.p3.content + 'y');
      const t = performance.now();
      await app.saving.doSave();
      return performance.now() - t;`));
  }
  if (process.env.BENCH_VERBOSE) console.log('# saves', saves.map((t) => t.toFixed(1)).join(' '));
  const save = median(saves.slice(1));
  const open = await host.eval(`
    const t = performance.now();
    app.view.go('gallery');
    await new Promise(requestAnimationFrame);
    return performance.now() - t;`);
  await host.eval(`
    const step = innerHeight / 2;
    for (let y = 0; y < document.documentElement.scrollHeight; y += step) {
      scrollTo(0, y);
      await new Promise(requestAnimationFrame);
      await Promise.all([...editor.querySelectorAll('img')].filter((i) => i.getBoundingClientRect().top < innerHeight * 2).map((i) => i.decode().catch(() => {})));
    }
    return true;`, 120000);
  const memory = peakTree(host.proc.pid).web;
  await host.close();
  return { start, save, open, memory };
}

const homes = { without: tempHome(), with: tempHome() };
try {
  const files = join(homes.with, 'pictures');
  mkdirSync(files);
  const pictures = [];
  for (let n = 0; n < 200; n++) {
    const made = noisePng(n, 2 + (n % 4));
    const path = join(files, n + '.png');
    writeFileSync(path, made.bytes);
    pictures.push({ ...made, path, key: createHash('sha256').update(made.bytes).digest('hex') });
  }
  const total = pictures.reduce((s, p) => s + p.bytes.length, 0);
  storeFolder(homes.with, notebook(pictures.map((p) => p.key)), pictures);
  storeFolder(homes.without, notebook(null), []);
  console.log(`# 200 pictures, ${(total / 1e6).toFixed(0)} MB; notebook ${readFileSync(join(homes.with, 'notebook.json')).length} bytes with them, ${readFileSync(join(homes.without, 'notebook.json')).length} without`);
  const seen = { without: [], with: [] };
  for (let r = 0; r < runs; r++) {
    for (const kind of r % 2 ? ['with', 'without'] : ['without', 'with']) seen[kind].push(await measure(homes[kind]));
  }
  for (const figure of ['start', 'save', 'open', 'memory']) {
    const a = median(seen.without.map((m) => m[figure]));
    const b = median(seen.with.map((m) => m[figure]));
    const unit = figure === 'memory' ? 'MiB' : 'ms';
    console.log(`${figure.padEnd(7)} without ${a.toFixed(1)} ${unit}   with ${b.toFixed(1)} ${unit}   ratio ${(b / a).toFixed(2)}`);
  }
} finally {
  removeHome(homes.without);
  removeHome(homes.with);
}
