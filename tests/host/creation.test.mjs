// Page creation end to end in the real window, with real input: a double
// click on a word, a click on a page type, the link stored, the page shown;
// and words selected with the keys, given to the popup by the button above
// them or by Ctrl+Enter.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Host, tempHome, removeHome, readKv, clickAt, wordRect, keys } from './harness.mjs';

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

it('words selected with Shift+Ctrl+Right get a button that opens the popup, and so does Ctrl+Enter: Character makes a page of both words', async () => {
  const host = await Host.start(home);
  await host.ready();
  await host.skipTour();
  await host.eval(`app.storage.hostStore.set(app.storage.newPageTourSeenKey, 'true');
    app.notebook.data.pages.home.content = 'The ferry waits for Jonah Reed at the pier. Ask Mara Vell about the tide.';
    app.view.render(); return true;`);
  const origin = await host.request('origin');
  // The caret put before `first` with a real click, then two words selected.
  const selectTwoWords = async (first) => {
    const r = await wordRect(host, first);
    clickAt(origin.x + Math.round(r.left + 1), origin.y + Math.round(r.y));
    await host.until(`document.activeElement === editor && getSelection().isCollapsed`);
    await keys(host, 'shift+ctrl+Right', 'shift+ctrl+Right');
  };
  const button = () => host.eval(`const b = selectionButton.getBoundingClientRect();
    const s = getSelection().getRangeAt(0).getBoundingClientRect();
    return { shown: app.selectionButton.isSelectionButtonShown(), x: b.left + b.width / 2, y: b.top + b.height / 2,
      clear: b.bottom <= s.top || b.top >= s.bottom, selected: getSelection().toString() };`);
  const chooseCharacter = async () => {
    const entry = await host.eval(`const e = [...document.querySelectorAll('#pageTypePopup .type-option')].find((el) => el.textContent === 'Character');
      const b = e.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`);
    clickAt(origin.x + Math.round(entry.x), origin.y + Math.round(entry.y));
    await host.until(`app.trail.current !== 'home'`);
    return host.eval(`return [pageTitle.innerText, app.notebook.data.pages[app.trail.current].content.startsWith('<br>Name: ' + pageTitle.innerText + '<br>')];`);
  };

  await selectTwoWords('Jonah');
  await host.until(`app.selectionButton.isSelectionButtonShown()`);
  const shown = await button();
  assert.deepEqual([shown.selected, shown.clear], ['Jonah Reed', true]);
  clickAt(origin.x + Math.round(shown.x), origin.y + Math.round(shown.y));
  await host.until(`app.popup.isPopupShown()`);
  assert.deepEqual(await host.eval(`return [app.popup.pendingRange.toString(), app.selectionButton.isSelectionButtonShown()];`), ['Jonah Reed', false]);
  assert.deepEqual(await chooseCharacter(), ['Jonah Reed', true]);

  await host.eval(`await app.view.go('home'); return true;`);
  await selectTwoWords('Mara');
  await host.until(`app.selectionButton.isSelectionButtonShown()`);
  // Escape takes the button away; the shortcut still opens the popup.
  await keys(host, 'Escape');
  assert.deepEqual(await host.eval(`return [app.selectionButton.isSelectionButtonShown(), getSelection().toString()];`), [false, 'Mara Vell']);
  await keys(host, 'ctrl+Return');
  await host.until(`app.popup.isPopupShown()`);
  assert.equal(await host.eval(`return app.popup.pendingRange.toString();`), 'Mara Vell');
  assert.deepEqual(await chooseCharacter(), ['Mara Vell', true]);

  await host.eval(`await app.view.go('home'); return true;`);
  const links = await host.eval(`return [...editor.querySelectorAll('.link-word')].map((l) => [l.textContent, app.notebook.data.pages[l.dataset.id].title]);`);
  assert.deepEqual(links, [['Jonah Reed', 'Jonah Reed'], ['Mara Vell', 'Mara Vell']]);
  assert.equal(await host.close(), 0);
});
