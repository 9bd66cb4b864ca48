// Changes made outside the app are noticed before each write, in the real
// host: a database file replaced by rename, overwritten in place, or deleted.
// Nothing is overwritten until the person chooses, and whichever version is
// set aside is kept as a backup file.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, readdirSync, readFileSync, renameSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { Host, tempHome, removeHome, readKv, dbPath, typeInto, clickOn, APP_ID, storedHome } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

// A database file of its own whose notebook's Home says `words`.
function otherDatabase(name, words) {
  const path = join(home, name);
  const book = JSON.stringify({ pages: { home: { id: 'home', title: 'Home', content: words, updated: 1 } } });
  execFileSync('sqlite3', [path, `CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    INSERT INTO kv VALUES ('ideaweave_data_v1', '${book}');`]);
  return path;
}

const backupWith = (kind, words) => readdirSync(join(home, APP_ID, 'backups'))
  .filter((name) => name.includes(`-${kind}-`))
  .some((name) => readFileSync(join(home, APP_ID, 'backups', name), 'utf8').includes(words));
const saved = `document.getElementById('autosaveStatus').textContent === 'Saved' && !app.saving.savePending() && app.saving.savesRunning() === 0`;

it('a replaced, overwritten or deleted database file is never written over unasked', async () => {
  let host = await Host.start(home);
  await host.skipTour();
  await host.eval(typeInto('#editor', 'Mine.'));
  await host.until(saved);

  const cases = [
    ['replaced by rename', () => renameSync(otherDatabase('renamed.db', 'Theirs, renamed.'), dbPath(home)),
      "The notebook's database file was replaced by another file.", '#outsideKeepMine'],
    ['overwritten in place', () => copyFileSync(otherDatabase('copied.db', 'Theirs, copied.'), dbPath(home)),
      'Another program changed the notebook since this window read it.', '#outsideReload'],
    ['deleted', () => rmSync(dbPath(home)),
      "The notebook's database file was deleted or moved away.", '#outsideKeepMine'],
  ];
  let last;
  for (const [what, change, why, choice] of cases) {
    change();
    const theirs = what === 'deleted' ? null : JSON.parse(readKv(home).ideaweave_data_v1).pages.home.content;
    const mine = await host.eval(`return app.notebook.data.pages.home.content;`) + ` Typed after the file was ${what}.`;
    await host.eval(typeInto('#editor', ` Typed after the file was ${what}.`));
    await host.until(`document.getElementById('outsideModal').classList.contains('open')`);
    assert.equal(await host.eval(`return document.getElementById('outsideText').textContent;`), why, what);
    assert.match(await host.eval(`return document.getElementById('saveProblemText').textContent;`), /^Not saved since /, what);
    if (theirs) assert.equal(storedHome(home), theirs, what);  // nothing written over it

    const loads = host.loads;
    await clickOn(host, choice);
    if (choice === '#outsideKeepMine') {
      await host.until(`!document.getElementById('outsideModal').classList.contains('open') && ${saved}`);
      assert.equal(storedHome(home), mine, what);
      if (theirs) assert.ok(backupWith('other', theirs), `${what}: their version kept`);
    } else {
      await host.loaded(loads + 1);
      await host.until(`window.app?.notebook.data !== undefined && document.getElementById('editor').textContent === ${JSON.stringify(theirs)}`);
      assert.ok(backupWith('unsaved', mine), `${what}: this window's version kept`);
      // The other file had no tour flag: this window's settings went into it.
      assert.equal(readKv(home).ideaweave_onboarding_seen, 'true', what);
    }
    last = mine;
  }
  assert.equal(await host.close(), 0);

  // After the file was deleted, "Keep my version" made a new one that holds it all.
  host = await Host.start(home);
  await host.ready();
  await host.until(`!app.saving.savePending()`);
  assert.deepEqual(await host.eval(`return [document.getElementById('editor').textContent, app.storage.hostStore.get(app.storage.onboardingSeenKey)];`),
    [last, 'true']);
  assert.equal(await host.close(), 0);
});
