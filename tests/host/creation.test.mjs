// One page creation end to end in the real window, with real input: a double
// click on a word, a click on a page type, the link stored, the page shown.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Host, tempHome, removeHome, readKv, clickAt } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

it('a double click on a word and a page type make a linked page', async () => {
  const host = await Host.start(home);
  await host.ready();
  // The first start's tour comes 400 ms after the page shows; skipped before
  // it came, its overlay would take the clicks below.
  await host.until(`app.tours.spotlightActive`);
  await host.eval(`app.tours.finishOnboarding(); app.storage.hostStore.set(app.storage.newPageTourSeenKey, 'true');
    app.notebook.data.pages.home.content = 'Meet Mara today.'; app.view.render(); return true;`);
  const word = await host.eval(`
    const t = document.getElementById('editor').firstChild;
    const r = document.createRange(); r.setStart(t, 5); r.setEnd(t, 9);
    const b = r.getBoundingClientRect();
    return { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2) };`);
  const origin = await host.request('origin');
  clickAt(origin.x + word.x, origin.y + word.y, '--repeat', 2, '--delay', 60, 1);
  await host.until(`getComputedStyle(document.getElementById('pageTypePopup')).display === 'block'`);
  assert.equal(await host.eval(`return app.popup.pendingRange.toString().trim();`), 'Mara');

  const entry = await host.eval(`
    const e = [...document.querySelectorAll('#pageTypePopup .type-option')].find((el) => el.textContent === 'Character');
    const b = e.getBoundingClientRect();
    return { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2) };`);
  clickAt(origin.x + entry.x, origin.y + entry.y);
  await host.until(`app.trail.current !== 'home'`);
  const id = await host.eval(`return app.trail.current;`);
  const shown = await host.eval(`return { title: document.getElementById('pageTitle').innerText,
    crumbs: document.getElementById('crumbs').textContent };`);
  assert.deepEqual(shown, { title: 'Mara', crumbs: 'Home / Mara' });
  await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved' && !app.saving.savePending()
    && app.saving.savesRunning() === 0 && app.storage.writesUnderWay().length === 0`);
  assert.equal(await host.close(), 0);

  const kv = readKv(home);
  const pages = JSON.parse(kv.ideaweave_data_v1).pages;
  assert.deepEqual(Object.keys(pages), ['home', id]);
  assert.match(pages.home.content, new RegExp(`Meet <span class="link-word pulse" data-id="${id}" contenteditable="false">Mara</span>\u200B today\\.`));
  assert.ok(pages[id].content.startsWith('<br>Name: Mara<br><br>Age:'));
  assert.equal(kv.ideaweave_path, `["home","${id}"]`);
});
