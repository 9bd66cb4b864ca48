// Saves of a large notebook in the real host send only what changed, and the
// store holds exactly JSON.stringify of the notebook after each; a patch
// against a store another program changed is refused, never applied, and
// "Keep my version" then saves the notebook whole.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Host, tempHome, removeHome, readKv, dbPath, typeInto, clickOn, APP_ID } from './harness.mjs';
import { makeNotebook } from '../../bench/notebook-gen.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

// A data folder whose store holds `doc` (over 1 MB) as the notebook, the tours seen.
function seed(doc) {
  mkdirSync(join(home, APP_ID), { recursive: true });
  const file = join(home, 'notebook.json');
  writeFileSync(file, JSON.stringify(doc));
  execFileSync('sqlite3', [dbPath(home), `CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    INSERT INTO kv VALUES ('ideaweave_onboarding_seen', 'true'), ('ideaweave_newpage_tour_seen', 'true'),
      ('ideaweave_data_v1', CAST(readfile('${file}') AS TEXT));`]);
}

const saved = `document.getElementById('autosaveStatus').textContent === 'Saved' && !app.saving.savePending() && app.saving.savesRunning() === 0`;
const stored = () => readKv(home).ideaweave_data_v1;

it('a large notebook is saved by patches that leave the store holding JSON.stringify of it', async () => {
  seed(makeNotebook(600));
  const host = await Host.start(home);
  await host.until(`app.wordcount.wordTotal.ready && !document.body.inert && app.notebook.data.pages.p1767000000037`, 60000);
  // Each save's kind, as the page hands it to the store.
  await host.eval(`const store = app.storage.hostStore;
    const save = store.saveNotebook;
    window.sent = [];
    store.saveNotebook = (args) => { window.sent.push(args.patch !== undefined ? 'patch' : 'whole'); return save.call(store, args); };
    return true;`);
  const edits = [
    ['typed in the editor', typeInto('#editor', ' Typed ünïcödé 🖋 "quoted" \\ here.')],
    ['a page written in', `app.notebook.data.pages.p1767000000370.content += '<p>line\\nbreak \u2028 \u200B</p>';`],
    ['a page added', `app.notebook.addPage({ id: 'p1', title: 'New \u{1F58B}', content: '', updated: 1, kind: 'scene', rank: 1.5 });`],
    ['a page moved to the trash', `const d = app.notebook.data; d.trash = d.trash || {};
      d.trash.p1767000000074 = { ...d.pages.p1767000000074, trashed: 2 }; delete d.pages.p1767000000074;`],
    ['the pages reordered', `const d = app.notebook.data; const last = Object.keys(d.pages).at(-2);
      const r = d.pages[last]; delete d.pages[last]; d.pages = { [last]: r, ...d.pages };`],
    ['another member', `app.notebook.data.manuscript = ['p1', 'home'];`],
    ['a page deleted and one back from the trash', `const d = app.notebook.data; delete d.pages.p1767000000111;
      d.pages.p1767000000074 = d.trash.p1767000000074; delete d.trash.p1767000000074;`],
  ];
  for (const [what, edit] of edits) {
    await host.eval(`${edit}; app.saving.scheduleSave('home'); return true;`);
    await host.until(saved);
    assert.equal(stored(), await host.eval('return JSON.stringify(app.notebook.data);'), what);
  }
  assert.deepEqual(await host.eval('return window.sent;'), edits.map(() => 'patch'));

  // Another program writes the notebook: the next patch is refused and
  // nothing is written over theirs.
  const theirs = JSON.stringify({ pages: { home: { id: 'home', title: 'Home', content: 'Theirs.', updated: 1 } } });
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', dbPath(home), `UPDATE kv SET value = '${theirs}' WHERE key = 'ideaweave_data_v1';`]);
  await host.eval(`${typeInto('#editor', ' After theirs.')}; return true;`);
  await host.until(`document.getElementById('outsideModal').classList.contains('open')`);
  assert.equal(await host.eval(`return document.getElementById('outsideText').textContent;`),
    'Another program changed the notebook since this window read it.');
  assert.equal(stored(), theirs);
  assert.equal(await host.eval('return window.sent.at(-1);'), 'patch');

  // "Keep my version": the notebook goes whole, then by patches again.
  await clickOn(host, '#outsideKeepMine');
  await host.until(`!document.getElementById('outsideModal').classList.contains('open') && ${saved}`);
  assert.equal(stored(), await host.eval('return JSON.stringify(app.notebook.data);'));
  await host.eval(`${typeInto('#editor', ' And on.')}; return true;`);
  await host.until(saved);
  assert.equal(stored(), await host.eval('return JSON.stringify(app.notebook.data);'));
  assert.deepEqual((await host.eval('return window.sent;')).slice(-2), ['whole', 'patch']);
  await host.close();
});
