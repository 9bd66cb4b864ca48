// Automatic backups in the real host: one at each start, listed in the side
// panel and restored from it in one action after the current notebook is
// kept; a folder that cannot be written is reported and stops nothing; a
// backup cut short by SIGKILL never leaves a file the panel would offer.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Host, APP, APP_ID, tempHome, removeHome, readKv, dbPath, typeInto, clickOn, sleep, startHelper, storedHome } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

const folder = () => join(home, APP_ID, 'backups');
const saved = `document.getElementById('autosaveStatus').textContent === 'Saved' && !app.saving.savePending() && app.saving.savesRunning() === 0`;

async function ready(host) {
  await host.ready();
  if (await host.eval(`return !app.storage.hostStore.get(app.storage.onboardingSeenKey);`)) {
    await host.skipTour();
  }
}

// A database holding a notebook whose Home says `words`, with `pages` more
// pages of `size` random hex digits each (made by SQLite, so large ones are quick).
function storeNotebook(words, pages = 0, size = 0) {
  mkdirSync(join(home, APP_ID), { recursive: true });
  execFileSync('sqlite3', [dbPath(home), `CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    INSERT OR REPLACE INTO kv SELECT 'ideaweave_data_v1',
      '{"pages":{"home":{"id":"home","title":"Home","content":"${words}","updated":1}' ||
      coalesce(group_concat(',"p' || i || '":{"id":"p' || i || '","title":"P' || i ||
        '","content":"' || hex(randomblob(${size / 2})) || '","updated":1}', ''), '') || '}}'
      FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${pages}) SELECT i FROM n WHERE ${pages} > 0);
    INSERT OR REPLACE INTO kv VALUES ('ideaweave_onboarding_seen', 'true');`]);
}

it('a backup written at start is listed in the panel and restored from it', async () => {
  let host = await Host.start(home);
  await ready(host);
  await host.eval(typeInto('#editor', 'The first draft.'));
  await host.until(saved);
  assert.equal(await host.close(), 0);
  const firstDraft = readKv(home).ideaweave_data_v1;

  host = await Host.start(home);
  await ready(host);
  await host.eval(typeInto('#editor', ' Rewritten badly.'));
  await host.until(saved);

  await clickOn(host, '#hamburger');
  await host.until(`slidePanel.getBoundingClientRect().left === 0`);
  // The backups are a group of the panel that folds: its heading unfolds it.
  await clickOn(host, '#backupsFold > summary');
  await host.until(`document.querySelector('#backupList .backup-entry')`);
  await host.eval(`document.querySelector('#backupList .backup-entry').scrollIntoView({ block: 'nearest' }); return true;`);
  const entry = await host.eval(`const e = document.querySelector('#backupList .backup-entry');
    return e.querySelector('.backup-meta').textContent;`);
  assert.equal(entry, `1 page \u00b7 ${Buffer.byteLength(firstDraft)} bytes \u00b7 at start`);
  await clickOn(host, '#backupList .backup-entry');
  await host.until(`document.getElementById('replaceModal').classList.contains('open')`);
  assert.match(await host.eval(`return document.getElementById('replaceText').textContent;`),
    /^Replace your notebook \(1 page\) with the backup of .+ \(1 page\)\? Your current notebook is kept as a backup\.$/);
  await clickOn(host, '#replaceConfirm');
  await host.until(`document.getElementById('editor').textContent === 'The first draft.' && ${saved}`);
  assert.equal(await host.close(), 0);

  assert.equal(storedHome(home), 'The first draft.');
  const restoreCopies = readdirSync(folder()).filter((name) => name.includes('-restore-'));
  assert.equal(restoreCopies.length, 1);
  assert.equal(JSON.parse(readFileSync(join(folder(), restoreCopies[0]), 'utf8')).pages.home.content, 'The first draft. Rewritten badly.');
});

it('a backup folder that cannot be written is reported, and writing goes on', async () => {
  storeNotebook('kept in the store');
  writeFileSync(folder(), 'a file where the folder should be');
  const host = await Host.start(home);
  await ready(host);
  await host.until(`document.getElementById('backupProblem').classList.contains('open')`);
  assert.equal(await host.eval(`return document.getElementById('backupProblemText').textContent;`),
    `Automatic backups could not be written to ${folder()}: Not a directory (os error 20). Your notebook is still saved as usual.`);
  await host.eval(typeInto('#editor', ' and more'));
  await host.until(saved);
  assert.equal(await host.close(), 0);
  assert.equal(storedHome(home), 'kept in the store and more');
});

it('a backup cut short by SIGKILL leaves no file the panel would offer', async () => {
  let cutShort = 0;
  for (let round = 0; round < 5; round++) {
    // A 30 MB notebook, different each round, so that each start writes it.
    storeNotebook(`round ${round}`, 3000, 10000);
    const app = startHelper(APP, [], { env: { ...process.env, XDG_DATA_HOME: home }, stdio: 'ignore' });
    // Killed as soon as a backup is being written, or after a while.
    const writing = () => existsSync(folder()) && readdirSync(folder()).some((name) => name.endsWith('.tmp'));
    for (let waited = 0; waited < 5000 && !writing(); waited += 2) await sleep(2);
    app.kill('SIGKILL');
    await new Promise((resolve) => app.on('exit', resolve));
    for (const name of existsSync(folder()) ? readdirSync(folder()) : []) {
      if (name.endsWith('.tmp')) { cutShort++; continue; }
      const whole = JSON.parse(readFileSync(join(folder(), name), 'utf8'));  // a cut file does not parse
      assert.equal(Object.keys(whole.pages).length, 3001, name);
    }
  }
  // What the kills left; the next start's own backup may be on its way as a
  // file of this kind when the folder is looked at again.
  const leftOvers = readdirSync(folder()).filter((name) => name.endsWith('.tmp'));
  const host = await Host.start(home);
  await host.until(`window.app?.notebook.data !== undefined`);
  const listed = await host.eval(`return (await __HOST__.invoke('list_backups', {})).backups.map((b) => [b.name, b.size]);`);
  for (const [name, size] of listed) {
    assert.equal(statSync(join(folder(), name)).size, size);
    assert.doesNotThrow(() => JSON.parse(readFileSync(join(folder(), name), 'utf8')), name);
  }
  assert.deepEqual(readdirSync(folder()).filter((name) => leftOvers.includes(name)), [], 'left-overs removed at start');
  assert.equal(await host.close(), 0);
  console.log(`# ${cutShort} of 5 kills found a backup being written`);
});
