// A word linked to a page that exists, in the real window with real input:
// a double click, the popup and the page finder answered with keys; after a
// restart the stored link still opens that page.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { Host, tempHome, removeHome, readKv, sleep, wordRect, clickAt } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

function xdotool(...args) {
  execFileSync('xdotool', args.map(String));
}

async function keys(host, ...names) {
  for (const name of names) {
    xdotool('key', name);
    await sleep(80);
  }
  await host.eval(`await new Promise(requestAnimationFrame); return true;`);
}

// The window point of the middle of the first `text` in the editor.
async function wordPoint(host, origin, text) {
  const r = await wordRect(host, text);
  return [origin.x + Math.round(r.x), origin.y + Math.round(r.y)];
}

it('links a double-clicked word to an existing page with the finder, and the link still opens it after a restart', async () => {
  let host = await Host.start(home);
  await host.ready();
  await host.until(`app.tours.spotlightActive`);
  await host.eval(`app.tours.finishOnboarding(); app.storage.hostStore.set(app.storage.newPageTourSeenKey, 'true');
    app.notebook.data.pages.p1 = { id: 'p1', title: 'Captain Tobias Vell', content: 'Commands the ferry.', updated: Date.now() };
    app.notebook.data.pages.p2 = { id: 'p2', title: 'Harbour', content: '', updated: Date.now() };
    app.notebook.data.pages.home.content = 'Ask Tobias about the tide.'; app.view.render(); return true;`);
  let origin = await host.request('origin');

  clickAt(...(await wordPoint(host, origin, 'Tobias')), '--repeat', 2, '--delay', 60, 1);
  await host.until(`app.popup.isPopupShown()`);
  // No page is titled "Tobias": the finder is the first entry.
  await keys(host, 'Down');
  assert.equal(await host.eval(`return document.activeElement.textContent;`), 'Link to existing page…');
  await keys(host, 'Return');
  await host.until(`app.link.isFinderShown() && document.activeElement.id === 'finderInput'`);
  assert.equal(await host.eval(`return finderInput.value;`), 'Tobias');
  xdotool('type', '--delay', 60, 'vell');
  await host.until(`finderList.textContent.startsWith('Captain Tobias Vell')`);
  await keys(host, 'Return');
  await host.until(`!app.link.isFinderShown() && app.notebook.data.pages.home.content.includes('data-id="p1"')`);
  const content = 'Ask <span class="link-word pulse" data-id="p1" contenteditable="false">Tobias</span>\u200B about the tide.';
  assert.deepEqual(await host.eval(`return [app.notebook.data.pages.home.content, app.trail.current, app.trail.path, document.activeElement.id];`),
    [content, 'home', ['home'], 'editor']);
  await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);
  assert.equal(await host.close(), 0);
  assert.equal(JSON.parse(readKv(home).ideaweave_data_v1).pages.home.content, content);

  host = await Host.start(home);
  await host.ready();
  origin = await host.request('origin');
  clickAt(...(await wordPoint(host, origin, 'Tobias')));
  await host.until(`app.trail.current === 'p1'`);
  assert.deepEqual(await host.eval(`return [document.getElementById('crumbs').textContent, pageTitle.innerText];`),
    ['Home / Captain Tobias Vell', 'Captain Tobias Vell']);
  assert.equal(await host.close(), 0);
});
