// Another process holds a write lock on the database: a save waits for it off
// the window's thread, so the window keeps taking keys and answering; after the
// 5 s busy timeout the save fails with "database is locked", nothing in memory
// is lost, and the next save after the lock is gone stores everything. A write
// still waiting when the window closes is stored before the process ends.
import { it, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { Host, tempHome, removeHome, readKv, dbPath, sleep, typeInto, clickOn } from '../host/harness.mjs';

// A failed test leaves no lock holder behind to keep the run alive.
const holders = [];
afterEach(() => { for (const h of holders.splice(0)) h.kill(); });

// Holds a write lock on the database from another process until release().
// The holder waits its turn (the start's backup may be reading) and says when
// it holds the lock.
async function holdLock(home) {
  const holder = spawn('sqlite3', [dbPath(home)], { stdio: ['pipe', 'pipe', 'inherit'] });
  holders.push(holder);
  const exited = new Promise((r) => holder.on('exit', r));
  await new Promise((resolve, reject) => {
    let out = '';
    holder.stdout.on('data', (d) => { out += d; if (out.includes('holding')) resolve(); });
    exited.then(() => reject(new Error('the lock holder ended before taking the lock')));
    holder.stdin.write(".timeout 20000\nBEGIN IMMEDIATE;\nINSERT OR REPLACE INTO kv VALUES ('holder', 'x');\nSELECT 'holding';\n");
  });
  return async () => {
    holder.stdin.end('ROLLBACK;\n');
    await exited;
  };
}

it('a save under a foreign write lock fails after the busy timeout and the next one succeeds', async () => {
  const home = tempHome();
  try {
    const host = await Host.start(home);
    await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);
    await host.skipTour();  // the tour is out of the way of the click below

    const release = await holdLock(home);
    const lockedAt = Date.now();

    await host.eval(typeInto('#editor', 'Written while the file was locked.'));
    // While the save waits for the lock, the window answers and takes real keys.
    // (The save of these words, not one of the start's still under way: it
    // waits for the pause after typing first.)
    await host.until(`app.saving.savesRunning() > 0 && !app.saving.savePending()`);
    await clickOn(host, '#editor');
    execFileSync('xdotool', ['key', 'ctrl+End', 'type', '!']);
    await host.until(`app.notebook.data.pages.home.content.endsWith('!')`);
    assert.equal(await host.eval(`return app.saving.savesRunning();`), 1, 'the first save still waits for the lock');
    await host.until(`document.getElementById('autosaveStatus').textContent.startsWith('Save failed')`, 30000);
    const waited = Date.now() - lockedAt;
    assert.equal(await host.eval(`return document.getElementById('autosaveStatus').textContent;`), 'Save failed: database is locked');
    assert.ok(waited >= 4500, `failed after ${waited} ms, before the busy timeout`);
    assert.equal(await host.eval(`return app.notebook.data.pages.home.content;`), 'Written while the file was locked.!');

    await release();
    await host.eval(typeInto('#editor', ' And saved after.'));
    await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);
    assert.equal(await host.close(), 0);
    const kv = readKv(home);
    assert.equal(JSON.parse(kv.ideaweave_data_v1).pages.home.content, 'Written while the file was locked.! And saved after.');
    assert.ok(!('holder' in kv));
  } finally {
    removeHome(home);
  }
});

it('a write still waiting for a foreign lock when the window closes is stored before the process ends', async () => {
  const home = tempHome();
  try {
    const host = await Host.start(home);
    await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);
    await host.eval(`app.tours.finishOnboarding(); return true;`);
    const release = await holdLock(home);
    // Nothing waits for this write: the page lets the window close at once.
    await host.eval(`__HOST__.invoke('set_store', { key: 'late', value: 'kept' }); return true;`);
    await sleep(300);
    await host.request('close');
    await sleep(1000);
    await release();
    assert.equal(await host.exit(), 0);
    assert.equal(readKv(home).late, 'kept');
  } finally {
    removeHome(home);
  }
});
