// How the process ends without losing words: a signal (as at logout) finishes
// the pending save like a window close does; a close waits for a slow save and
// asks before dropping changes that could not be saved.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { Host, tempHome, withDownloads, removeHome, dbPath, typeInto, clickOn, APP_ID, descendants, startReady, storedHome } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

for (const signal of ['SIGTERM', 'SIGHUP', 'SIGINT']) {
  it(`${signal} shortly after typing stores the words and exits 0`, async () => {
    const host = await startReady(home);
    await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);
    const words = `Typed just before ${signal}.`;
    await host.eval(typeInto('#editor', words));
    // The signal comes while the save waits for the pause after typing: what
    // is flushed is a save not yet begun.
    await host.until(`app.saving.savePending()`);
    host.proc.kill(signal);
    assert.equal(await host.exit(), 0);
    assert.equal(storedHome(home), words);
  });
}

// Saves fail (the database immutable) and so does the unsaved copy in the
// backup folder (immutable too) when the session ends: the copy goes to the
// first spare folder that takes it (runtime, temporary, home), standard error
// says where, and the next start moves it among the backups and says so.
// Where no folder takes it, the exit status says the words are lost.
it('a signal after failing saves keeps the unsaved copy where it can, or exits non-zero', async () => {
  const spare = Object.fromEntries(['run', 'tmp', 'home'].map((name) => [name, join(home, name)]));
  Object.values(spare).forEach((dir) => mkdirSync(dir));
  const env = { XDG_RUNTIME_DIR: spare.run, TMPDIR: spare.tmp, HOME: spare.home };
  const backups = join(home, APP_ID, 'backups');
  const cases = [
    { what: 'the runtime folder takes it', refusing: [], keptIn: spare.run, status: 0 },
    { what: 'only the home folder takes it', refusing: [spare.run, spare.tmp], keptIn: spare.home, status: 0 },
    { what: 'no folder takes it', refusing: Object.values(spare), keptIn: null, status: 1 },
  ];
  for (const c of cases) {
    const words = `Words for ${c.what}.`;
    const host = await Host.start(home, env);
    await host.ready();
    if (c === cases[0]) await host.skipTour();
    await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);
    mkdirSync(backups, { recursive: true });  // a first start makes none
    const frozen = [dbPath(home), backups, ...c.refusing];
    execFileSync('chattr', ['+i', ...frozen]);
    try {
      await host.eval(`document.getElementById('editor').textContent = ''; return true;`);
      await host.eval(typeInto('#editor', words));
      await host.until(`document.getElementById('saveProblem').classList.contains('open')`);
      host.proc.kill('SIGTERM');
      assert.equal(await host.exit(), c.status, c.what);
    } finally {
      execFileSync('chattr', ['-i', ...frozen]);
    }
    if (c.keptIn) {
      const folder = join(c.keptIn, `${APP_ID}-unsaved`);
      const [name] = readdirSync(folder);
      assert.match(name, /^backup-.*-unsaved-1p-[0-9a-f]{16}\.json$/, c.what);
      assert.equal(JSON.parse(readFileSync(join(folder, name), 'utf8')).pages.home.content, words, c.what);
      assert.ok(host.stderr.includes(`they were kept in ${join(folder, name)}\n`), `${c.what}: ${host.stderr}`);

      const next = await Host.start(home, env);
      await next.ready();
      // Moved before the page's first call is answered.
      const listed = await next.eval(`return (await app.storage.hostBackups.list()).backups.map((b) => b.name);`);
      assert.ok(listed.includes(name), `${c.what}: ${JSON.stringify(listed)} ${next.stderr}`);
      await next.saidOnStderr(`kept in ${join(folder, name)} are now among the backups: ${join(backups, name)}\n`);
      assert.equal(JSON.parse(readFileSync(join(backups, name), 'utf8')).pages.home.content, words, c.what);
      assert.equal(await next.close(), 0);
    } else {
      assert.match(host.stderr, /the unsaved changes could not be kept anywhere: /, c.what);
    }
  }
});

it('a close after failing saves asks first, and "Save a copy…" keeps the words in a file', async () => {
  const { downloads, env } = withDownloads(home);
  const host = await startReady(home, env);
  await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);
  execFileSync('chattr', ['+i', dbPath(home)]);
  try {
    await host.eval(typeInto('#editor', 'Words the disk refused.'));
    await host.until(`document.getElementById('saveProblem').classList.contains('open')`);
    await host.request('close');
    await host.until(`document.getElementById('closeModal').classList.contains('open')`);
    assert.match(await host.eval(`return document.getElementById('closeText').textContent;`), /^Not saved since .+ \u2014 /);
    await clickOn(host, '#closeSaveCopy');
    // Cancelled, the save dialog leaves the question as it was; saved, the window closes.
    await host.saveDialog();
    await host.request('answerSave', {});
    await host.until(`!document.getElementById('closeSaveCopy').disabled`);
    assert.deepEqual(await host.eval(`return [document.getElementById('closeModal').classList.contains('open'), document.getElementById('closeError').textContent];`), [true, '']);
    await clickOn(host, '#closeSaveCopy');
    assert.equal((await host.saveDialog()).name, 'lumoranotes.json');
    await host.request('answerSave', { path: join(downloads, 'lumoranotes.json') });
    assert.equal(await host.exit(), 0);
  } finally {
    execFileSync('chattr', ['-i', dbPath(home)]);
  }
  const copy = JSON.parse(readFileSync(join(downloads, 'lumoranotes.json'), 'utf8'));
  assert.equal(copy.pages.home.content, 'Words the disk refused.');
});

it('a close waits for a save that takes seconds, and the window shows it', async () => {
  const host = await startReady(home);
  await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);
  // A save that takes seconds on its way to the store, as a huge notebook's
  // does: longer than the close's notice takes to show (0.3 s) and than a
  // tick of its watch on the page (1 s). When its time is up it notes
  // whether the window still shows that it is closing, and holds its write
  // until the test has looked: a window that gave up on the save earlier is
  // gone by then, and the wait fails.
  await host.eval(`const store = app.storage.hostStore;
    const write = store.saveNotebook;
    store.saveNotebook = (pieces) => new Promise((r) => setTimeout(r, 2500))
      .then(() => new Promise((r) => {
        window.slowSave = { closing: document.getElementById('closingModal').classList.contains('open'), write: r };
      }))
      .then(() => write.call(store, pieces));
    return true;`);
  await host.eval(typeInto('#editor', 'The last words before a slow save.'));
  await host.request('close');
  await host.until(`document.getElementById('closingModal').classList.contains('open')`);
  await host.until(`window.slowSave !== undefined`, 30000);
  assert.equal(await host.eval(`const closing = window.slowSave.closing; window.slowSave.write(); return closing;`), true);
  assert.equal(await host.exit(), 0);
  assert.equal(storedHome(home), 'The last words before a slow save.');
});

it('a close gives up on a page that stops answering', async () => {
  const host = await startReady(home, { DRIVER_UNRESPONSIVE_MS: '3000' });
  await host.eval(typeInto('#editor', 'Typed before the page hung.'));
  // The page stops for good, as one caught in a loop does: its web process
  // is stopped (a loop would take a core of the machine all the while).
  const [web] = descendants(host.proc.pid, 'WebKitWebProces');
  process.kill(web, 'SIGSTOP');
  await host.request('close');
  assert.equal(await host.exit(), 0);
});
