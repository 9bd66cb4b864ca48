// Pasting in the real window: WebKit's own clipboard and insertion. A paste
// from another program keeps its formatting and nothing else; a link word
// copied in the app stays a working link and is stored as it shows; text the
// web view cannot read from the clipboard comes through the host.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { Host, tempHome, removeHome, readKv, clickAt, offerClipboard } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

// Offers `content` on the clipboard as `type` alone (text/html unless
// told), as another program would.
const offer = (content, type = 'text/html') => offerClipboard(home, type, content);

it('Ctrl+V of HTML from outside and of a link word from inside', async () => {
  const host = await Host.start(home);
  await host.ready();
  await host.until(`app.tours.spotlightActive`);
  await host.eval(`app.tours.finishOnboarding();
    app.notebook.data.pages.p1 = { id: 'p1', title: 'Mara', content: '', updated: 1 };
    app.notebook.data.pages.home.content = 'Start'; app.view.render(); return true;`);
  const origin = await host.request('origin');
  const box = await host.eval(`const b = document.getElementById('editor').getBoundingClientRect();
    return { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2) };`);
  clickAt(origin.x + box.x, origin.y + box.y);
  // The key reaches the page after xdotool returns: wait for the pasted words
  // before waiting for the save they start.
  const pasteAtEnd = async (html, words) => {
    await offer(html);
    await host.eval(`const s = getSelection(); s.selectAllChildren(document.getElementById('editor')); s.collapseToEnd(); return true;`);
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+v']);
    await host.until(`document.getElementById('editor').textContent.endsWith(${JSON.stringify(words)})`);
    await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);
  };

  await pasteAtEnd('<meta charset="utf-8"><b style="font-weight:normal" id="docs-internal-guid-1"><p style="margin:0"><span style="font-weight:700">Bold</span> <span style="font-style:italic">slanted</span></p><h2 style="color:red"><img src="x" onerror="window.pwned=1">Part</h2></b><style>#editor{display:none}</style>', 'Part');
  await pasteAtEnd('<span class="link-word pulse" data-id="p1" contenteditable="false" style="color:red"><br class="Apple-interchange-newline">Mara</span>\u200B met', 'met');
  const shown = await host.eval(`return { html: document.getElementById('editor').innerHTML, pwned: window.pwned || null };`);
  const stored = JSON.parse(readKv(home).ideaweave_data_v1).pages.home.content;
  assert.equal(shown.pwned, null);
  assert.equal(stored, shown.html);
  // The second paste lands at the end of the heading the first one left.
  assert.match(stored, /^Start<b>Bold<\/b>(&nbsp;| )<i>slanted<\/i><h2>Part<span class="link-word pulse" data-id="p1" contenteditable="false">Mara<\/span>\u200B(&nbsp;| )met<\/h2>$/);
  assert.equal(await host.eval(`return app.content.cleanContent(app.notebook.data.pages.home.content) === app.notebook.data.pages.home.content;`), true);

  // Undo takes the last paste back whole; the link it brought works.
  assert.equal(await host.eval(`document.execCommand('undo'); return document.querySelectorAll('#editor .link-word').length;`), 0);
  await host.eval(`document.execCommand('redo'); document.querySelector('#editor .link-word').click(); return true;`);
  await host.until(`app.trail.current === 'p1'`);
  assert.equal(await host.close(), 0);
});

// An older program (a terminal, say) offers its text only as X's own
// UTF8_STRING, which the web view does not read: the host does, and the
// words go where the paste was made, as plain text, never taken for a
// picture (xclip answers a request for a picture with them too).
it('Ctrl+V of text offered only in X\'s own form, in the text and in the title', async () => {
  const host = await Host.start(home);
  await host.ready();
  await host.until(`app.tours.spotlightActive`);
  await host.eval(`app.tours.finishOnboarding(); app.storage.hostStore.set(app.storage.newPageTourSeenKey, 'true');
    app.notebook.data.pages.p1 = { id: 'p1', title: 'Mara', content: '<p>Start</p>', updated: 1 };
    app.view.go('p1'); return true;`);
  await host.until(`app.trail.current === 'p1'`);
  await offer('Two lines\nof <b>words</b>', 'UTF8_STRING');
  const origin = await host.request('origin');
  for (const field of ['editor', 'pageTitle']) {
    const box = await host.eval(`const b = document.getElementById('${field}').getBoundingClientRect();
      return { x: Math.round(b.left + 10), y: Math.round(b.top + b.height / 2) };`);
    clickAt(origin.x + box.x, origin.y + box.y);
    await host.until(`document.activeElement.id === '${field}'`);
    execFileSync('xdotool', ['key', 'End', 'ctrl+v']);
    await host.until(`document.getElementById('${field}').textContent.endsWith('words</b>')`);
  }
  await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved' && !app.saving.savePending()`);
  assert.equal(await host.eval(`return document.getElementById('notice').textContent;`), '');
  assert.equal(await host.close(), 0);
  const stored = JSON.parse(readKv(home).ideaweave_data_v1).pages.p1;
  assert.equal(stored.content, '<p>StartTwo lines<br>of &lt;b&gt;words&lt;/b&gt;</p>');
  assert.equal(stored.title, 'MaraTwo lines of <b>words</b>');
});
