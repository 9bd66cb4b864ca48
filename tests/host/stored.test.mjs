// Nothing stored is destroyed without a copy, in the real host: a stored value
// the page cannot use as it stands is written to a backup file before the
// repaired notebook replaces it; an import that could never be saved is
// refused; a table kv that would keep a row per save is refused at start.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Host, tempHome, removeHome, readKv, runApp, dbPath, typeInto, APP_ID } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

async function ready(host) {
  await host.ready();
  await host.skipTour();
}

const backupsIn = (h) => readdirSync(join(h, APP_ID, 'backups')).map((name) => ({ name, text: readFileSync(join(h, APP_ID, 'backups', name), 'utf8') }));
const storedNotebook = () => JSON.parse(readKv(home).ideaweave_data_v1);

const shapes = [
  ['{"pages":{"home":null,"p1":{"id":"p1","title":"Kept","content":"kept words","updated":1}}}', 'page "home" is not a page record'],
  ['{"pages":{"home":"Home"}}', 'page "home" is not a page record'],
  ['{"pages":{"home":5}}', 'page "home" is not a page record'],
  ['{"pages":5}', 'the stored notebook has no pages'],
  ['{"pages":true}', 'the stored notebook has no pages'],
  ['{"pages":[]}', 'the stored notebook has no pages'],
  ['{"pages":"abc"}', 'the stored notebook has no pages'],
  ['{"notes":{"home":"my chapter"}}', 'the stored notebook has no pages'],
];

it('each unusable stored shape is kept in a backup file first, and typing then is saved', async () => {
  const host = await Host.start(home);
  await ready(host);
  for (const [text, reason] of shapes) {
    // Stored through the app's own connection, as a hand edit would leave it.
    const loads = host.loads;
    await host.eval(`await __HOST__.invoke('set_store', { key: 'ideaweave_data_v1', value: ${JSON.stringify(text)} });
      setTimeout(app.storage.reloadPage, 0); return true;`);
    await host.loaded(loads + 1);
    await host.until(`document.getElementById('editor').isContentEditable && document.getElementById('loadProblemText').textContent.includes('kept as a copy')`);
    const shown = await host.eval(`return document.getElementById('loadProblemText').textContent;`);
    assert.match(shown, new RegExp(`^Your stored notebook could not be used as it stands: ${reason}\\. (It was repaired|A new notebook was started in its place); the stored version was kept as a copy in the backups folder \\(backup-[^)]+-unusable-[^)]+\\.json\\)\\.$`));
    const copy = shown.match(/\((backup-[^)]+)\)/)[1];
    assert.equal(readFileSync(join(home, APP_ID, 'backups', copy), 'utf8'), text, reason);

    await host.eval(typeInto('#editor', 'typed after'));
    await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved' && !app.saving.savePending()`);
    const saved = storedNotebook();
    assert.equal(await host.eval(`return app.shape.notebookProblem(${JSON.stringify(saved)});`), null);
    assert.match(saved.pages.home.content, /typed after$/);
    if (text.includes('"p1"')) assert.equal(saved.pages.p1.content, 'kept words');
  }
  assert.equal(backupsIn(home).filter((b) => b.name.includes('-unusable-')).length, shapes.length);
  assert.equal(await host.close(), 0);
});

it('an import nested 100,000 deep is refused, and the notebook keeps saving', async () => {
  const file = join(home, 'deep.json');
  writeFileSync(file, '{"pages":{"home":{"id":"home","title":"Deep","content":"","updated":1,"x":' +
    '['.repeat(100000) + ']'.repeat(100000) + '}}}');
  const host = await Host.start(home);
  await ready(host);
  await host.eval(typeInto('#editor', 'Before the import.'));
  await host.request('chooseFile', { path: file });
  await host.eval(`document.getElementById('importBtn').click(); return true;`);
  await host.until(`document.getElementById('loadProblem').classList.contains('open')`);
  assert.equal(await host.eval(`return document.getElementById('loadProblemText').textContent;`),
    'Import refused: the file is nested too deeply to be saved. Your notebook is unchanged.');
  await host.eval(typeInto('#editor', ' And after it.'));
  await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved' && !app.saving.savePending()`);
  assert.equal(await host.close(), 0);
  assert.equal(storedNotebook().pages.home.content, 'Before the import. And after it.');
});

it('a table kv without a unique key is refused at start, and nothing is written', () => {
  mkdirSync(join(home, APP_ID));
  execFileSync('sqlite3', [dbPath(home), "CREATE TABLE kv (key TEXT, value TEXT); INSERT INTO kv VALUES ('ideaweave_data_v1', '{}')"]);
  const r = runApp(home);
  assert.equal(r.code, 101);
  assert.equal(r.stderr.trim(), 'error while running ideaweave_writers application: table kv has no unique key: each save would add a row instead of replacing the stored one');
  assert.equal(execFileSync('sqlite3', [dbPath(home), 'SELECT count(*) FROM kv'], { encoding: 'utf8' }).trim(), '1');
});

it('a large stored notebook shows the page of its trail, taking typing, before the whole of it is in, and typing once it is in is saved', async () => {
  // About 1.5 MB, enough for a preview: 600 pages, each linking to the next.
  const ids = ['home', ...Array.from({ length: 599 }, (_, i) => 'p' + (1767000000000 + i))];
  const pages = Object.fromEntries(ids.map((id, i) => [id, {
    id, title: i ? 'Chapter ' + i : 'Home', updated: 1767000000000 + i,
    content: '<p>' + 'words of the harbour '.repeat(120) + `<span class="link-word" data-id="${ids[(i + 1) % ids.length]}" contenteditable="false">next</span></p>`,
  }]));
  const file = join(home, 'notebook.json');
  writeFileSync(file, JSON.stringify({ pages }));
  mkdirSync(join(home, APP_ID), { recursive: true });
  execFileSync('sqlite3', [dbPath(home), 'CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);' +
    "INSERT INTO kv VALUES ('ideaweave_onboarding_seen', 'true'), ('ideaweave_newpage_tour_seen', 'true');" +
    `INSERT INTO kv VALUES ('ideaweave_path', '["home","${ids[5]}"]');` +
    `INSERT INTO kv VALUES ('ideaweave_data_v1', CAST(readfile('${file}') AS TEXT));`]);
  // What the editor's first filling shows, before the page's own script goes on.
  const probe = `document.addEventListener('DOMContentLoaded', () => new MutationObserver((_, seen) => {
    seen.disconnect();
    window.firstShown = { inert: document.body.inert, editable: document.getElementById('editor').isContentEditable,
      title: document.getElementById('pageTitle').innerText, crumbs: document.getElementById('crumbs').textContent,
      missingLinks: app.missingLinks.missingLinkIds, pages: Object.keys(app.notebook.data.pages).length };
  }).observe(document.getElementById('editor'), { childList: true }));`;
  const host = await Host.start(home, { DRIVER_START_SCRIPT: probe });
  await host.until(`window.app?.notebook.data !== undefined && !document.body.inert && editor.isContentEditable`, 20000);
  assert.deepEqual(await host.eval(`return window.firstShown;`),
    { inert: false, editable: true, title: 'Chapter 5', crumbs: 'Home / Chapter 5', missingLinks: '', pages: 600 });
  await host.eval(typeInto('#editor', ' Added at the end.'));
  await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved' && !app.saving.savePending() && app.saving.savesRunning() === 0`);
  assert.equal(await host.close(), 0);
  const stored = JSON.parse(execFileSync('sqlite3', [dbPath(home), "SELECT value FROM kv WHERE key = 'ideaweave_data_v1'"],
    { encoding: 'utf8', maxBuffer: 1 << 26 }));
  assert.deepEqual(Object.keys(stored.pages), ids);
  assert.ok(stored.pages[ids[5]].content.endsWith('Added at the end.</p>'), 'the typing is saved');
  assert.deepEqual(stored.pages[ids[9]], pages[ids[9]]);
});

it('a large notebook read in parts is the one stored: every member and record as the text holds it, in its order', async () => {
  // About 2.9 MB in parts of about 1 MB: names a parse puts first, names
  // escaped and not, a page larger than a part, records in the trash, and
  // members the page does not know.
  const page = (id, words) => ({ id, title: 'Page ' + id, updated: 1767000000000, content: '<p>' + 'harbour lantern '.repeat(words) + '</p>' });
  const ids = ['home', '7', '2', 'caf\u00e9', 'q"uote', 'line\u2028sep', ...Array.from({ length: 1000 }, (_, i) => 'p' + i)];
  const pages = Object.fromEntries(ids.map((id) => [id, page(id, 100)]));
  pages.p400 = page('p400', 80000);
  const notebook = { idFloor: 9, pages, trash: { t1: { ...page('t1', 10), trashed: 1767000000001 } }, yetUnknown: { kept: [1, 'two'] } };
  const text = JSON.stringify(notebook);
  assert.ok(text.length > 2.5e6);
  const file = join(home, 'notebook.json');
  writeFileSync(file, text);
  mkdirSync(join(home, APP_ID), { recursive: true });
  execFileSync('sqlite3', [dbPath(home), 'CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);' +
    "INSERT INTO kv VALUES ('ideaweave_onboarding_seen', 'true'), ('ideaweave_newpage_tour_seen', 'true');" +
    `INSERT INTO kv VALUES ('ideaweave_data_v1', CAST(readfile('${file}') AS TEXT));`]);
  // Counts the parts the page parses.
  const probe = `window.partsRead = 0;
    const parse = JSON.parse;
    JSON.parse = (t, ...rest) => {
      if (typeof t === 'string' && t.startsWith('{"set":')) window.partsRead++;
      return parse(t, ...rest);
    };`;
  const host = await Host.start(home, { DRIVER_START_SCRIPT: probe });
  await host.until(`window.app?.notebook.data !== undefined && !document.body.inert && app.saving.loadProblem === null`, 20000);
  assert.ok(await host.eval(`return window.partsRead;`) >= 3, 'read in parts');
  assert.equal(await host.eval(`return JSON.stringify(app.notebook.data);`), text);
  assert.equal(await host.close(), 0);
});
