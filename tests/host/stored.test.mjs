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
  await host.until(`typeof data !== 'undefined' && document.getElementById('crumbs').childElementCount > 0`);
  await host.until(`spotlightActive`);
  await host.eval(`finishOnboarding(); return true;`);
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
      setTimeout(reloadPage, 0); return true;`);
    await host.loaded(loads + 1);
    await host.until(`document.getElementById('editor').isContentEditable && document.getElementById('loadProblemText').textContent.includes('kept as a copy')`);
    const shown = await host.eval(`return document.getElementById('loadProblemText').textContent;`);
    assert.match(shown, new RegExp(`^Your stored notebook could not be used as it stands: ${reason}\\. (It was repaired|A new notebook was started in its place); the stored version was kept as a copy in the backups folder \\(backup-[^)]+-unusable-[^)]+\\.json\\)\\.$`));
    const copy = shown.match(/\((backup-[^)]+)\)/)[1];
    assert.equal(readFileSync(join(home, APP_ID, 'backups', copy), 'utf8'), text, reason);

    await host.eval(typeInto('#editor', 'typed after'));
    await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved' && !saveTimer`);
    const saved = storedNotebook();
    assert.equal(await host.eval(`return notebookProblem(${JSON.stringify(saved)});`), null);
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
  await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved' && !saveTimer`);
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
