// Hostile notebooks in the real host: content with scripts, handlers,
// javascript: links, foreign frames and forms, titles full of markup; and a
// corpus of broken backups. Nothing runs, nothing navigates, nothing breaks.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Host, tempHome, removeHome, readKv, sleep } from '../host/harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

const evil = [
  '<script>window.pwned = "script"</script>',
  '<img src="x" onerror="window.pwned = \'onerror\'">',
  '<svg onload="window.pwned = \'svg\'"></svg>',
  '<a id="jslink" href="javascript:window.pwned=\'js-link\'">click me</a>',
  '<a id="away" href="https://example.com/" target="_top">away</a>',
  '<iframe src="https://example.com/"></iframe>',
  '<iframe srcdoc="<script>parent.pwned = \'srcdoc\'</script>"></iframe>',
  '<form id="form" action="https://example.com/steal" method="post"><input name="q" value="x"><button id="submit">go</button></form>',
  '<meta http-equiv="refresh" content="0;url=https://example.com/">',
  '<object data="https://example.com/x.swf"></object>',
  '<span class="link-word" data-id="p1" onclick="window.pwned = \'link\'">a link</span>',
].join('');

const book = {
  pages: {
    home: { id: 'home', title: '<img src=x onerror="window.pwned=\'title\'">Home & <b>bold</b>', content: evil, updated: 1 },
    p1: { id: 'p1', title: '<script>window.pwned="title2"</script>', content: evil, updated: 2 },
  },
};

async function ready(host) {
  await host.ready();
  await host.skipTour();
}

it('imported hostile content shows, but nothing runs and nothing navigates', async () => {
  const file = join(home, 'evil.json');
  writeFileSync(file, JSON.stringify(book));
  const host = await Host.start(home);
  await ready(host);
  await host.request('chooseFile', { path: file });
  await host.eval(`document.getElementById('importBtn').click(); return true;`);
  await host.until(`document.getElementById('replaceModal').classList.contains('open')`);
  await host.eval(`document.getElementById('replaceConfirm').click(); return true;`);
  await host.until(`app.notebook.data.pages.p1`);
  await sleep(300);
  // Cleaning leaves no link, form, button, frame or handler to act on; were
  // one left, acting on it must still do nothing.
  assert.equal(await host.eval(`return document.querySelectorAll(
    '#editor :is(a, form, input, button, iframe, object, meta, script, svg, [onclick], [onerror], [onload], [id])').length;`), 0);
  await host.eval(`
    for (const el of document.querySelectorAll('#editor :is(a, button)')) el.click();
    for (const form of document.querySelectorAll('#editor form')) HTMLFormElement.prototype.submit.call(form);
    document.querySelector('#editor .link-word').click();
    document.getElementById('searchBox').value = 'link'; app.panels.runSearch('link');
    return true;`);
  await sleep(800);
  const r = await host.eval(`return {
    pwned: window.pwned || null, path: location.href, page: app.trail.current,
    title: document.getElementById('pageTitle').innerText,
    crumbs: document.getElementById('crumbs').textContent,
    markupInChrome: document.querySelectorAll('#pageTitle *, #crumbs img, #crumbs script, #searchResults img').length };`);
  assert.deepEqual(r, {
    pwned: null, path: 'ideaweave://app/', page: 'p1',
    title: '<script>window.pwned="title2"</script>',
    crumbs: '<img src=x onerror="window.pwned=\'title\'">Home & <b>bold</b> / <script>window.pwned="title2"</script>',
    markupInChrome: 0,
  });
  assert.match(await host.request('uri'), /^ideaweave:\/\/app\//);
  assert.equal(await host.close(), 0);
});

it('refuses a corpus of broken backups and keeps the notebook', async () => {
  const good = JSON.stringify({ pages: { home: { id: 'home', title: 'Home', content: 'mine', updated: 1 } } });
  const corpus = {
    'truncated.json': good.slice(0, good.length - 7),
    'empty.json': '',
    'array.json': '[{"id":"home"}]',
    'string.json': '"pages"',
    'no-home.json': JSON.stringify({ pages: { p1: { id: 'p1', title: 'A', content: '', updated: 1 } } }),
    'wrong-types.json': JSON.stringify({ pages: { home: { id: 'home', title: ['x'], content: {}, updated: null } } }),
    'proto.json': '{"pages":{"__proto__":{"id":"home"},"home":{"id":"home","title":"H","content":"","updated":1},"constructor":5}}',
    'big-broken.json': '{"pages":{"home":{"id":"home","title":"Home","content":"' + 'x'.repeat(50 * 1024 * 1024) + '"',
  };
  const host = await Host.start(home);
  await ready(host);
  await host.eval(`app.notebook.data.pages.home.content = 'mine'; app.view.render(); await app.saving.doSave(); return true;`);
  for (const [name, text] of Object.entries(corpus)) {
    const file = join(home, name);
    writeFileSync(file, text);
    await host.eval(`document.getElementById('loadProblem').classList.remove('open'); return true;`);
    await host.request('chooseFile', { path: file });
    await host.eval(`document.getElementById('importBtn').click(); return true;`);
    await host.until(`document.getElementById('loadProblem').classList.contains('open')`, 30000);
    const r = await host.eval(`return { text: document.getElementById('loadProblemText').textContent, content: app.notebook.data.pages.home.content, pages: Object.keys(app.notebook.data.pages) };`);
    assert.match(r.text, /^Import refused: .*Your notebook is unchanged\.$/, name);
    assert.deepEqual([r.content, r.pages], ['mine', ['home']], name);
  }
  await sleep(500);
  assert.equal(await host.close(), 0);
  assert.equal(JSON.parse(readKv(home).ideaweave_data_v1).pages.home.content, 'mine');
});
