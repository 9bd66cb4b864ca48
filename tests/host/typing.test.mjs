// Typing from the first moment, in the real window with real key presses: a
// large notebook's page takes a click and typing while the whole notebook is
// still being read, and keeps every key; a burst typed the moment the page
// takes typing, with the window closed right after it, keeps every word.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Host, tempHome, removeHome, readKv, dbPath, clickAt, wordRect, APP_ID } from './harness.mjs';
import { makeNotebook } from '../../bench/notebook-gen.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

const PAGE = 'p1767000000037';
const TEXT = '<p>The harbour was quiet.</p><p>Night came down.</p>';

// A store holding a generated notebook of `pages` pages (about 2 KB each),
// its trail at a page with two short paragraphs, the tours seen.
function seed(pages) {
  const doc = makeNotebook(pages);
  doc.pages[PAGE].content = TEXT;
  const file = join(home, 'notebook.json');
  writeFileSync(file, JSON.stringify(doc));
  mkdirSync(join(home, APP_ID), { recursive: true });
  execFileSync('sqlite3', [dbPath(home), 'CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);' +
    "INSERT INTO kv VALUES ('ideaweave_onboarding_seen', 'true'), ('ideaweave_newpage_tour_seen', 'true'), ('ideaweave_theme', 'light');" +
    `INSERT INTO kv VALUES ('ideaweave_path', '["home","${PAGE}"]');` +
    `INSERT INTO kv VALUES ('ideaweave_data_v1', CAST(readfile('${file}') AS TEXT));`]);
  return doc;
}

// Notes, before the page's own script runs, whether the notebook was still
// being read at the first press of the mouse and of a key.
const PROBE = `(() => {
  const seen = window.__seen = { click: null, key: null };
  const partial = () => !window.app || window.app.notebook.partial;
  document.addEventListener('mousedown', () => { if (seen.click === null) seen.click = partial(); }, true);
  document.addEventListener('keydown', () => { if (seen.key === null) seen.key = partial(); }, true);
})();`;

const storedPage = () => JSON.parse(readKv(home).ideaweave_data_v1).pages[PAGE];

// The screen point just after the last letter of `word` in the editor.
async function after(host, word) {
  const origin = await host.request('origin');
  const r = await wordRect(host, word);
  return [origin.x + r.right - 1, origin.y + r.y];
}

it('a click and typing while a 10 MB notebook is read land where the click put the caret, and every key is stored', async () => {
  const doc = seed(5000);
  const host = await Host.start(home, { DRIVER_START_SCRIPT: PROBE });
  await host.until(`window.app?.notebook.partial && editor.isContentEditable && editor.textContent.includes('quiet.')`, 20000);
  // One xdotool for both, so that no start of a program comes between.
  const [x, y] = await after(host, 'quiet.');
  execFileSync('xdotool', ['mousemove', x, y + 1, 'mousemove', '--sync', x, y, 'click', 1,
    'type', '--delay', 25, ' Then the bell rang.'].map(String));
  await host.until(`!app.notebook.partial && !app.saving.savePending() && app.saving.savesRunning() === 0`, 30000);
  assert.deepEqual(await host.eval(`return window.__seen;`), { click: true, key: true }, 'clicked and typed while the notebook was read');
  // On screen as typed, and in the notebook the page holds.
  assert.equal(await host.eval(`return editor.innerHTML;`), '<p>The harbour was quiet. Then the bell rang.</p><p>Night came down.</p>');
  assert.equal(await host.eval(`return Object.keys(app.notebook.data.pages).length;`), 5000);
  assert.equal(await host.eval(`return document.getElementById('backlinks').textContent;`), '', 'no list was built for the closed panel');
  assert.equal(await host.close(), 0);
  const stored = storedPage();
  assert.equal(stored.content, '<p>The harbour was quiet. Then the bell rang.</p><p>Night came down.</p>');
  assert.ok(stored.updated > doc.pages[PAGE].updated, 'the page written in is stamped');
  assert.deepEqual(JSON.parse(readKv(home).ideaweave_data_v1).pages.home, doc.pages.home, 'the other pages as they were');
});

// Forty letters in about half a second, as a quick typist types them, from
// the first moment the page takes typing; the window is closed at once. In a
// small notebook the page is kept busy as the burst ends (as a long save's
// pieces or a list can keep it), so that keys are still on their way to it
// as the close comes.
for (const [name, pages, busy] of [['a 10 MB notebook, shown from its preview', 5000, false], ['a small notebook, the page busy as the burst ends', 200, true]]) {
  it(`a burst typed the moment the page takes typing, the window closed right after it, keeps every word (${name})`, async () => {
    seed(pages);
    const host = await Host.start(home);
    await host.until(`editor.isContentEditable && !editor.closest('[inert]') && editor.textContent.includes('down.')`, 20000);
    clickAt(...(await after(host, 'down.')));
    if (busy) await host.eval(`setTimeout(() => { const end = performance.now() + 500; while (performance.now() < end); }, 300); return true;`);
    const burst = ' salt rope tide bell oar gull mast keel';
    execFileSync('xdotool', ['type', '--delay', '12', burst]);
    assert.equal(await host.close(), 0);
    assert.equal(storedPage().content, '<p>The harbour was quiet.</p><p>Night came down.' + burst + '</p>');
  });
}
