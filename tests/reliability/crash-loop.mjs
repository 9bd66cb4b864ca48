// Kills the real host with SIGKILL while its page does the work that writes
// the notebook, and checks after every kill what a person would find at the
// next start. Each round ends in one of three ways, taken in turn:
//   save     the page's own save path (app.saving.doSave) stores a large
//            notebook again and again: its UTF-8 pieces go to save_notebook
//            in parts of 1 MiB;
//   backup   between such saves the page asks for backups of the notebook,
//            once with its text sent in parts, once of the stored notebook;
//   refused  another program wrote the notebook, so every save the page
//            sends is refused by the guarded write.
// After each kill: the database passes its integrity check; the stored
// notebook is whole and is the last one the page reported saved, or the one
// it was sending (for a refused round: the one written outside, unchanged);
// every file under a backup's name holds a whole notebook; and the next start
// opens that notebook and lists no backup that is not whole.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Host, APP_ID, dbPath, sleep } from '../host/harness.mjs';

const NOTEBOOK_KEY = 'ideaweave_data_v1';
const WAYS = ['save', 'backup', 'refused'];

// Version n of the notebook: 120 to 320 pages (about 0.7 to 2 MB, one to
// three parts), whose text says which version it is. The page builds the
// same notebook from the same rule. Home's time is the page's to stamp.
export function notebook(n) {
  const pages = { home: { id: 'home', title: 'Home', content: `v${n}`, updated: 1 } };
  const count = 120 + (n % 6) * 40;
  for (let i = 0; i < count; i++) {
    pages['p' + i] = { id: 'p' + i, title: 'Page ' + i, content: `v${n} `.repeat(1000 + i), updated: n };
  }
  return { pages, version: n };
}

// The version a stored text holds whole, or why it is not one.
function versionOf(text) {
  let doc;
  try {
    doc = JSON.parse(text);
  } catch {
    return { problem: `does not parse (${text.length} bytes)` };
  }
  if (!Number.isSafeInteger(doc?.version) || !doc.pages?.home) return { problem: 'is no notebook of this loop' };
  const want = notebook(doc.version);
  want.pages.home.updated = doc.pages.home.updated;
  if (JSON.stringify(doc) !== JSON.stringify(want)) return { problem: `mixes versions (says ${doc.version})` };
  return { version: doc.version };
}

const sql = (home, statement) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', dbPath(home), statement],
  { encoding: 'utf8', maxBuffer: 1 << 30 });

function storedText(home) {
  const out = sql(home, `SELECT value FROM kv WHERE key = '${NOTEBOOK_KEY}'`);
  return out.endsWith('\n') ? out.slice(0, -1) : out;
}

const backupFolder = (home) => join(home, APP_ID, 'backups');
const isBackupName = (name) => /^backup-.*\.json$/.test(name);
function folderNames(home) {
  try {
    return readdirSync(backupFolder(home));
  } catch {
    return [];
  }
}

// What the page runs in each round. After each save it reported, and before
// the next one begins, it writes the version under ACK_KEY: after a kill the
// store holds the version there, or the next one (saved, or reported saved
// and not yet noted). What it finds wrong it keeps in crashRound.failed.
const ACK_KEY = 'crash_loop_saved';
const pageRound = (way) => `
  const notebook = ${notebook};
  const { saving, storage, pieces } = app;
  const round = window.crashRound = { done: 0, took: 0, failed: null };
  const reported = () => saving.saveProblemText() === null && document.getElementById('autosaveStatus').textContent === 'Saved';
  let n = Number(app.notebook.data.version) || 0;
  const way = ${JSON.stringify(way)};
  (async () => {
    try {
      if (way === 'refused') {
        // The page's own save meets the change made outside first: the
        // window says so and asks; then the saves keep coming, refused.
        app.notebook.useNotebook(notebook(++n));
        await saving.doSave();
        if (!document.getElementById('outsideModal').classList.contains('open')) throw new Error('the outside change went unnoticed');
        for (;;) {
          const began = performance.now();
          const answer = await storage.hostStore.saveNotebook({ value: pieces.notebookPieces(notebook(++n)) });
          if (!answer || typeof answer.changed !== 'string') throw new Error('accepted: ' + JSON.stringify(answer));
          round.took = performance.now() - began;
          round.done++;
        }
      }
      for (;;) {
        const began = performance.now();
        const next = notebook(++n);
        // A backup of the version about to be saved, its text sent in parts.
        if (way === 'backup') await storage.hostBackups.keep('restore', pieces.notebookPieces(next));
        app.notebook.useNotebook(next);
        await saving.doSave();
        if (!reported()) throw new Error('not saved: ' + saving.saveProblemText());
        // A backup of the stored notebook, which the host reads itself.
        if (way === 'backup') await storage.hostBackups.keep('import');
        await __HOST__.invoke('set_store', { key: '${ACK_KEY}', value: String(n) });
        round.took = performance.now() - began;
        round.done++;
      }
    } catch (e) {
      round.failed = n + ': ' + String(e && e.message || e);
    }
  })();
  return n;`;

// Runs `kills` rounds on the data folder `home`; returns the problems found
// and the version last stored.
export async function crashLoop(home, kills, log = () => {}) {
  const problems = [];
  let stored = null;  // what the last kill left: {version}
  let previous = [];  // the files the last kill left under a backup's name, each looked at
  for (let round = 0; round <= kills; round++) {
    // The start after a kill opens what it left, and lists no backup that is
    // not whole: the backups that round left were checked on disk, and a
    // temporary file the kill cut short is not listed.
    const host = await Host.start(home);
    await host.ready();
    // A large notebook is shown from a preview first (which takes typing);
    // the start goes on once the whole of it is in.
    await host.until(`!document.body.inert && !app.notebook.partial`, 60000);
    const opened = await host.eval(`
      const listed = await __HOST__.invoke('list_backups', {});
      return { version: app.notebook.data.version ?? null, paused: app.saving.loadProblem,
               listed: listed.backups.map((b) => b.name) };`);
    if (opened.paused) problems.push(`round ${round}: the start could not use the notebook (${opened.paused})`);
    if (stored && opened.version !== stored.version) {
      problems.push(`round ${round}: the start shows version ${opened.version}, the store held ${stored.version}`);
    }
    for (const name of opened.listed) {
      if (!previous.includes(name) && !/^backup-\w+-start-/.test(name)) problems.push(`round ${round}: lists ${name}, which the last round did not leave whole`);
    }
    // Removed once listed, so that the rounds do not fill the disk.
    for (const name of previous) rmSync(join(backupFolder(home), name), { force: true });
    if (round === kills) {
      host.kill();
      await host.exit().catch(() => {});
      break;
    }

    const way = WAYS[round % WAYS.length];
    let outside = null;
    if (way === 'refused') {
      // Another program writes the next version while the window is open.
      outside = JSON.stringify(notebook((opened.version ?? 0) + 1));
      const file = join(home, 'outside.json');
      writeFileSync(file, outside);
      sql(home, `UPDATE kv SET value = CAST(readfile('${file}') AS TEXT) WHERE key = '${NOTEBOOK_KEY}'`);
      rmSync(file);
    }
    const base = await host.eval(pageRound(way));
    // The kill comes once the page has done the work once, at a random
    // moment of doing it again: a page that does not get that far is a
    // failure, not a kill.
    await host.until(`crashRound.done > 0 || crashRound.failed !== null`, 60000);
    const first = await host.eval(`return crashRound;`);
    await sleep(Math.floor(Math.random() * 1.5 * first.took));
    const failed = await host.eval(`return crashRound.failed;`);
    if (failed) problems.push(`round ${round} (${way}): ${failed}`);
    host.kill();
    await host.exit().catch(() => {});

    const integrity = sql(home, 'PRAGMA integrity_check').trim();
    if (integrity !== 'ok') problems.push(`round ${round} (${way}): integrity check: ${integrity}`);
    const text = storedText(home);
    if (way === 'refused') {
      if (text !== outside) problems.push(`round ${round} (refused): the version written outside was replaced`);
      stored = { version: (opened.version ?? 0) + 1 };
    } else {
      // The last version the page reported saved, or the next one.
      const noted = Number(sql(home, `SELECT value FROM kv WHERE key = '${ACK_KEY}'`).trim());
      const last = Math.max(base, noted);
      const got = versionOf(text);
      if (got.problem) problems.push(`round ${round} (${way}): the stored notebook ${got.problem}`);
      else if (got.version !== last && got.version !== last + 1) {
        problems.push(`round ${round} (${way}): stored version ${got.version}, the page last reported ${last} saved`);
      }
      stored = { version: got.version ?? last };
    }
    // Every file under a backup's name holds a whole notebook; files under
    // other names (a write the kill cut short) stay for the next start.
    previous = folderNames(home).filter(isBackupName);
    for (const name of previous) {
      const got = versionOf(readFileSync(join(backupFolder(home), name), 'utf8'));
      if (got.problem) problems.push(`round ${round} (${way}): backup ${name} ${got.problem}`);
    }
    log(`round ${round} (${way}): version ${stored.version} stored`);
  }
  return { problems, lastVersion: stored?.version ?? 0 };
}
