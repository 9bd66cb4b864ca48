// The front end in the real host: what the user writes reaches the database,
// survives restarts, and is not lost when the window closes mid-save.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { tempHome, removeHome, readKv, dbPath, typeInto, clickOn, startReady } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

it('keeps edits, the trail and the theme across a restart', async () => {
  let host = await startReady(home, {}, 'keep');
  await host.skipTour();  // it comes 400 ms after the page: finished before, it would come after all
  await host.eval(`
    app.notebook.data.pages.p1 = { id: 'p1', title: 'Mara', content: 'A smuggler.', updated: Date.now() };
    app.notebook.data.pages.home.content = '<span class="link-word" data-id="p1">Mara</span>';
    app.view.render();
    await app.panels.setTheme('dark');
    await app.view.go('p1');
    return true;`);
  await host.eval(typeInto('#editor', ' Owes a debt.'));
  await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);
  assert.equal(await host.close(), 0);

  const kv = readKv(home);
  assert.equal(kv.ideaweave_path, '["home","p1"]');
  assert.equal(kv.ideaweave_theme, 'dark');
  assert.equal(JSON.parse(kv.ideaweave_data_v1).pages.p1.content, 'A smuggler. Owes a debt.');

  host = await startReady(home, {}, 'keep');
  const shown = await host.eval(`return { crumbs: document.getElementById('crumbs').textContent,
    text: document.getElementById('editor').textContent, theme: document.documentElement.dataset.theme,
    tour: document.getElementById('spotlightOverlay').classList.contains('active') };`);
  assert.deepEqual(shown, { crumbs: 'Home / Mara', text: 'A smuggler. Owes a debt.', theme: 'dark', tour: false });
  assert.equal(await host.close(), 0);
});

it('stores text typed just before the window closes', async () => {
  const host = await startReady(home, {}, 'keep');
  await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);
  await host.eval(typeInto('#editor', 'The last line, typed in a hurry.'));
  assert.equal(await host.close(), 0);  // well inside the 400 ms debounce
  assert.equal(JSON.parse(readKv(home).ideaweave_data_v1).pages.home.content, 'The last line, typed in a hurry.');
});

it('shows a read-only database and loses nothing in memory', async () => {
  let host = await startReady(home, {}, 'keep');
  await host.eval(typeInto('#editor', 'Saved before.'));
  await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);
  assert.equal(await host.close(), 0);

  execFileSync('chattr', ['+i', dbPath(home)]);  // read-only, for root too
  host = await startReady(home, {}, 'keep');
  assert.equal(await host.eval(`return app.notebook.data.pages.home.content;`), 'Saved before.');
  await host.eval(typeInto('#editor', ' And after.'));
  await host.until(`document.getElementById('autosaveStatus').textContent.startsWith('Save failed')`);
  const r = await host.eval(`return { status: document.getElementById('autosaveStatus').textContent, content: app.notebook.data.pages.home.content,
    banner: document.getElementById('saveProblem').classList.contains('open') && document.getElementById('saveProblemText').textContent };`);
  assert.equal(r.status, 'Save failed: attempt to write a readonly database');
  assert.equal(r.content, 'Saved before. And after.');
  assert.match(r.banner, /^Not saved since .+ \u2014 attempt to write a readonly database$/);

  // Closing asks; "Keep working" keeps the window, "Close without saving" ends it.
  await host.request('close');
  await host.until(`document.getElementById('closeModal').classList.contains('open')`);
  await clickOn(host, '#closeKeepWorking');
  // The click reaches the page after xdotool returns.
  await host.until(`!document.getElementById('closeModal').classList.contains('open')`);
  await host.request('close');
  await host.until(`document.getElementById('closeModal').classList.contains('open')`);
  await clickOn(host, '#closeDiscard');
  assert.equal(await host.exit(), 0);
  execFileSync('chattr', ['-i', dbPath(home)]);
  assert.equal(JSON.parse(readKv(home).ideaweave_data_v1).pages.home.content, 'Saved before.');
});
