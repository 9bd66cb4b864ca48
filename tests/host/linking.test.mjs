// A word linked to a page that exists, in the real window with real input:
// a double click, the popup and the page finder answered with keys; after a
// restart the stored link still opens that page.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { Host, tempHome, removeHome, readKv, wordRect, clickAt, keys, startReady } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

function xdotool(...args) {
  execFileSync('xdotool', args.map(String));
}


// The window point of the middle of the first `text` in the editor.
async function wordPoint(host, origin, text) {
  const r = await wordRect(host, text);
  return [origin.x + Math.round(r.x), origin.y + Math.round(r.y)];
}

// Starts the host with both tours seen, out of the way of the clicks.
it('links a double-clicked word to an existing page with the finder, and the link still opens it after a restart', async () => {
  let host = await startReady(home, {}, 'all');
  await host.eval(`app.notebook.data.pages.p1 = { id: 'p1', title: 'Captain Tobias Vell', content: 'Commands the ferry.', updated: Date.now() };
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

it('a story hub\'s line opens its section only on its words: a click beside them puts the caret there, and typing stays on the hub', async () => {
  const sections = ['Cast Overview', 'Locations', 'Plot Overview', 'Timeline', 'Conflict Map', 'Themes & Motifs', 'World Rules', 'Scene List'];
  const host = await Host.start(home);
  await host.ready();
  await host.skipTour();
  // The hub's markup as every stored notebook holds it.
  await host.eval(`const sections = ${JSON.stringify(sections)};
    let hub = '<h2>Story Hub</h2><br>';
    sections.forEach((title, i) => {
      app.notebook.addPage({ id: 's' + i, title, content: '', updated: Date.now() });
      hub += '<div class="link-word" data-id="s' + i + '">' + app.content.escapeHtml(title) + '</div>';
    });
    app.notebook.addPage({ id: 'hub', title: 'Salt Road', content: hub, updated: Date.now() });
    app.notebook.data.pages.home.content = 'See ' + '<span class="link-word" data-id="hub" contenteditable="false">Salt Road</span>';
    await app.view.go('hub'); return true;`);
  const origin = await host.request('origin');
  // The window point `dx` px after the end of a line's words (negative: on them).
  const beside = async (title, dx) => {
    const b = await host.eval(`const l = [...editor.querySelectorAll('.link-word')].find((e) => e.textContent === ${JSON.stringify(title)});
      const r = document.createRange(); r.selectNodeContents(l); const b = r.getBoundingClientRect();
      return { x: b.right, y: (b.top + b.bottom) / 2 };`);
    return [origin.x + Math.round(b.x + dx), origin.y + Math.round(b.y)];
  };
  // Where the caret is: after which of the editor's children.
  const caret = () => host.eval(`const s = getSelection();
    return [app.trail.current, document.activeElement.id, s.isCollapsed, s.anchorNode === editor ? editor.childNodes[s.anchorOffset - 1]?.textContent : null];`);

  for (const title of ['Timeline', 'Scene List']) {
    clickAt(...(await beside(title, 80)));
    await host.until(`document.activeElement === editor`);
    assert.deepEqual(await caret(), ['hub', 'editor', true, title], title);
  }
  xdotool('type', '--delay', 60, 'Ferry');
  await host.until(`app.notebook.data.pages.hub.content.endsWith('Scene List</div>Ferry')`);
  assert.deepEqual(await host.eval(`return [app.trail.current, app.notebook.data.pages.s7.content];`), ['hub', '']);

  clickAt(...(await beside('Scene List', -20)));
  await host.until(`app.trail.current === 's7'`);
  assert.equal(await host.eval(`return document.getElementById('crumbs').textContent;`), 'Home / Salt Road / Scene List');
  assert.equal(await host.close(), 0);
});

it('a link followed from the middle of a line gives the page it opens the caret at its start, and so does a step back', async () => {
  const host = await startReady(home, {}, 'all');
  await host.eval(`app.notebook.data.pages.p1 = { id: 'p1', title: 'One', content: '<p>First words</p><p>and a second line, longer than the first one is</p>', updated: Date.now() };
    app.notebook.data.pages.home.content = '<p>Start <span class="link-word" data-id="p1" contenteditable="false">one</span> and the end of the line</p>';
    app.view.render(); return true;`);
  const origin = await host.request('origin');
  // The caret at the end of a word far along the line, then the link.
  clickAt(...(await wordPoint(host, origin, 'line')));
  await keys(host, 'End');
  clickAt(...(await wordPoint(host, origin, 'one')));
  await host.until(`app.trail.current === 'p1'`);
  xdotool('type', '--delay', 40, 'Y');
  await host.until(`editor.textContent.includes('Y')`);
  assert.equal(await host.eval(`return editor.innerHTML;`), '<p>YFirst words</p><p>and a second line, longer than the first one is</p>');
  await keys(host, 'End', 'alt+Left');
  await host.until(`app.trail.current === 'home'`);
  xdotool('type', '--delay', 40, 'Z');
  await host.until(`editor.textContent.includes('Z')`);
  assert.equal(await host.eval(`return editor.textContent;`), 'ZStart one and the end of the line');
  assert.equal(await host.close(), 0);
});
