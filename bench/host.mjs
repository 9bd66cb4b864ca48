// Benchmarks of the host (needs a display: run under xvfb-run -a; build first
// with `cmake --build build --target bench_tools`):
//  1. start-up: process start to the page's load, and the peak memory of all
//     its processes (UI, web, network), against a bare WebKitGTK host that
//     loads the same document with nothing else;
//  2. the save path: one set_store of a 1k- and a 10k-page notebook through the
//     real bridge, the page's call to its settlement, against the same SQLite
//     write done directly in C++;
//  3. the notebook's save: save_notebook with the notebook whole, against the
//     patch of one changed page that a save sends once the host holds the
//     text, at 1k and 10k pages (medians of 5).
//   node bench/host.mjs [--runs 7]
import { spawn, execFileSync } from 'node:child_process';
import { writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { peakTree } from './proc.mjs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Host, tempHome, removeHome, sleep } from '../tests/host/harness.mjs';
import { makeNotebook } from './notebook-gen.mjs';

const build = new URL('../build/', import.meta.url).pathname;
const i = process.argv.indexOf('--runs');
const runs = i > 0 ? Number(process.argv[i + 1]) : 7;
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Starts a host; resolves with [ms to its load line, peak MiB] and stops it.
async function startOnce(cmd, loadedLine, env) {
  const t0 = process.hrtime.bigint();
  const proc = spawn(cmd, [], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'ignore'] });
  const ms = await new Promise((resolve) => {
    createInterface({ input: proc.stdout }).on('line', (line) => {
      if (loadedLine(line)) resolve(Number(process.hrtime.bigint() - t0) / 1e6);
    });
  });
  await sleep(1500);  // let the page settle: the app reads its keys and renders
  const mib = peakTree(proc.pid).all;
  proc.stdin.end();
  proc.kill('SIGTERM');
  await new Promise((r) => proc.on('exit', r));
  return [ms, mib];
}

const bare = [], app = [];
for (let r = 0; r < runs; r++) {
  bare.push(await startOnce(join(build, 'bare_host'), (l) => l === 'loaded', {}));
  const home = tempHome();
  app.push(await startOnce(join(build, 'tests/host_driver'), (l) => l.includes('"event":"loaded"'), { XDG_DATA_HOME: home }));
  removeHome(home);
}
const col = (xs, k) => median(xs.map((x) => x[k]));
console.log('start-up (median of ' + runs + ')        app      bare    ratio');
console.log(`  start to page load, ms      ${col(app, 0).toFixed(0).padStart(6)}    ${col(bare, 0).toFixed(0).padStart(6)}    ${(col(app, 0) / col(bare, 0)).toFixed(2)}`);
console.log(`  peak memory, all processes, MiB ${col(app, 1).toFixed(0).padStart(3)}    ${col(bare, 1).toFixed(0).padStart(6)}    ${(col(app, 1) / col(bare, 1)).toFixed(2)}`);

console.log('save path (median of 5)       bridge    direct   ratio');
const home = tempHome();
const host = await Host.start(home);
const dir = mkdtempSync(join(tmpdir(), 'ideaweave-bench-'));
for (const size of [1000, 10000]) {
  const json = JSON.stringify(makeNotebook(size));
  const file = join(dir, `notebook-${size}.json`);
  writeFileSync(file, json);
  // The value is made in the page first; only the calls are timed.
  await host.eval(`window.benchValue = ${JSON.stringify(json)}; return true;`, 300000);
  const bridge = await host.eval(`
    const value = window.benchValue;
    const times = [];
    for (let i = 0; i < 5; i++) {
      const t = performance.now();
      await __HOST__.invoke('set_store', { key: 'ideaweave_bench', value });
      times.push(performance.now() - t);
    }
    return times.sort((a, b) => a - b)[2];`, 300000);
  const direct = Number(execFileSync(join(build, 'direct_write'), [file, '5'], { encoding: 'utf8' }));
  console.log(`  ${String(size).padStart(5)} pages, ${(json.length / 1e6).toFixed(1).padStart(4)} MB    ${bridge.toFixed(1).padStart(7)}   ${direct.toFixed(1).padStart(7)}    ${(bridge / direct).toFixed(2)}`);
}

console.log('notebook save (median of 5)    whole     patch   ratio');
for (const size of [1000, 10000]) {
  const json = JSON.stringify(makeNotebook(size));
  await host.eval(`window.benchValue = ${JSON.stringify(json)}; return true;`, 300000);
  const [whole, patch] = await host.eval(`
    const value = window.benchValue;
    const median = (xs) => xs.sort((a, b) => a - b)[2];
    const wholes = [];
    const patches = [];
    let base = null;
    for (let i = 0; i < 5; i++) {
      base = 'whole-' + i;
      const t = performance.now();
      await __HOST__.invoke('save_notebook', { id: base, value });
      wholes.push(performance.now() - t);
    }
    const home = JSON.parse(value).pages.home;
    for (let i = 0; i < 5; i++) {
      home.content += ' more words ' + i;
      const patch = JSON.stringify({ members: [{ key: '"pages"', records: { put: [['"home"', JSON.stringify(home)]] } }] });
      const id = 'patch-' + i;
      const t = performance.now();
      const answer = await __HOST__.invoke('save_notebook', { id, base, patch });
      patches.push(performance.now() - t);
      if (answer !== null) throw new Error('not saved: ' + JSON.stringify(answer));
      base = id;
    }
    return [median(wholes), median(patches)];`, 300000);
  console.log(`  ${String(size).padStart(5)} pages, ${(json.length / 1e6).toFixed(1).padStart(4)} MB    ${whole.toFixed(1).padStart(7)}   ${patch.toFixed(1).padStart(7)}    ${(patch / whole).toFixed(2)}`);
}
await host.close();
removeHome(home);
rmSync(dir, { recursive: true, force: true });
