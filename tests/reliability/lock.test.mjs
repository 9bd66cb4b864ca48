// Another process holds a write lock on the database for 6 s: the save fails
// after the 5 s busy timeout with "database is locked", nothing in memory is
// lost, and the next save after the lock is gone stores everything.
import { it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { Host, tempHome, removeHome, readKv, dbPath, typeInto } from '../host/harness.mjs';

it('a save under a foreign write lock fails after the busy timeout and the next one succeeds', async () => {
  const home = tempHome();
  let holder;
  try {
    const host = await Host.start(home);
    await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);
    await host.eval(`finishOnboarding(); return true;`);

    // The holder waits its turn (the start's backup may be reading) and says
    // when it holds the lock.
    holder = spawn('sqlite3', [dbPath(home)], { stdio: ['pipe', 'pipe', 'inherit'] });
    const holding = new Promise((resolve, reject) => {
      let out = '';
      holder.stdout.on('data', (d) => { out += d; if (out.includes('holding')) resolve(); });
      holder.on('exit', () => reject(new Error('the lock holder ended before taking the lock')));
    });
    holder.stdin.write(".timeout 20000\nBEGIN IMMEDIATE;\nINSERT OR REPLACE INTO kv VALUES ('holder', 'x');\nSELECT 'holding';\n");
    await holding;
    const lockedAt = Date.now();

    await host.eval(typeInto('#editor', 'Written while the file was locked.'));
    // Each write queued behind the lock waits out the 5 s busy timeout.
    await host.until(`document.getElementById('autosaveStatus').textContent.startsWith('Save failed')`, 30000);
    const waited = Date.now() - lockedAt;
    assert.equal(await host.eval(`return document.getElementById('autosaveStatus').textContent;`), 'Save failed: database is locked');
    assert.ok(waited >= 4500, `failed after ${waited} ms, before the busy timeout`);
    assert.equal(await host.eval(`return data.pages.home.content;`), 'Written while the file was locked.');

    holder.stdin.end('ROLLBACK;\n');
    await new Promise((r) => holder.on('exit', r));
    await host.eval(typeInto('#editor', ' And saved after.'));
    await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);
    assert.equal(await host.close(), 0);
    const kv = readKv(home);
    assert.equal(JSON.parse(kv.ideaweave_data_v1).pages.home.content, 'Written while the file was locked. And saved after.');
    assert.ok(!('holder' in kv));
  } finally {
    holder?.kill();  // a failed test leaves no lock holder behind to keep the run alive
    removeHome(home);
  }
});
