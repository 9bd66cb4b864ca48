// JSON and Markdown exports, the import and its refusals, and the reset.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, openApp, notebook, link, stored, until } from './harness.mjs';

let browser;
let dir;
before(async () => { browser = await launch(); dir = mkdtempSync(join(tmpdir(), 'ideaweave-files-')); });
after(async () => { await browser?.close(); rmSync(dir, { recursive: true, force: true }); });

async function download(page, button) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.evaluate((b) => document.getElementById(b).click(), button)]);
  return { name: file.suggestedFilename(), text: readFileSync(await file.path(), 'utf8') };
}

// Imports `text` through the file chooser; a file that is accepted is then
// confirmed in the dialog that asks first.
async function importText(page, text, name = 'backup.json') {
  const file = join(dir, name);
  writeFileSync(file, text);
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.evaluate(() => document.getElementById('importBtn').click())]);
  await chooser.setFiles(file);
  // The file is read asynchronously; then it is refused or offered.
  await until(page, () => document.getElementById('loadProblem').classList.contains('open') ||
    document.getElementById('replaceModal').classList.contains('open'));
  if (await page.$eval('#replaceModal', (el) => el.classList.contains('open'))) {
    await page.click('#replaceConfirm');
    await until(page, () => !document.getElementById('replaceModal').classList.contains('open'));
  }
}

describe('exports', () => {
  it('JSON export holds the notebook in memory, unsaved typing included', async () => {
    const page = await openApp(browser, { settle: 500 });
    await page.click('#editor');
    await page.keyboard.type('just typed');
    const file = await download(page, 'exportBtn');
    assert.equal(file.name, 'lumoranotes.json');
    assert.equal(file.text, await page.evaluate(() => JSON.stringify(data)));
    assert.equal(JSON.parse(file.text).pages.home.content, 'just typed');
    assert.deepEqual(Object.keys(JSON.parse(file.text).pages), ['home']);
    await page.close();
  });

  const names = [
    ['Plot Overview', 'Plot_Overview.md'],
    ['Themes & Motifs', 'Themes_Motifs.md'],
    ['The end.', 'The_end_.md'],
    ['«»', '_.md'],
    ['Ünïcode_ok 2', '_n_code_ok_2.md'],
    ['  spaced  ', '_spaced_.md'],
  ];
  it('Markdown export: heading, empty line, the text run together, and the file name rule', async () => {
    const page = await openApp(browser);
    for (const [title, name] of names) {
      await page.evaluate((t) => { data.pages.home.title = t; data.pages.home.content = ''; }, title);
      const file = await download(page, 'exportMd');
      assert.equal(file.name, name, title);
      assert.equal(file.text, '# ' + title + '\n\n', title);
    }
    await page.evaluate(() => {
      data.pages.home.title = 'Port';
      data.pages.home.content = '<br>Key Landmarks:<br><br>Cultural Notes:<br>' + '<span class="link-word" data-id="x">Tide</span>\u200B &amp; <b>salt</b>';
    });
    const file = await download(page, 'exportMd');
    assert.equal(file.text, '# Port\n\nKey Landmarks:Cultural Notes:Tide\u200B & salt');
    await page.close();
  });
});

describe('import', () => {
  const book = notebook([['home', 'Home', 'mine'], ['p1', 'Mine', '']]);

  it('round-trips an export: every page back, Home current, trail reset', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book, ideaweave_path: '["home","p1"]', ideaweave_theme: 'dark' } });
    const exported = await download(page, 'exportBtn');
    await page.evaluate(() => { data = { pages: { home: { id: 'home', title: 'Home', content: 'changed', updated: 1 } } }; go('home'); });
    await importText(page, exported.text);
    assert.deepEqual(await page.evaluate(() => [current, path, Object.keys(data.pages)]), ['home', ['home'], ['home', 'p1']]);
    assert.equal(await page.$eval('#editor', (el) => el.textContent), 'mine');
    assert.equal(await stored(page, 'ideaweave_path'), '["home"]');
    await page.clock.runFor(400);
    assert.equal(JSON.parse(await stored(page, 'ideaweave_data_v1')).pages.p1.title, 'Mine');
    assert.equal(await stored(page, 'ideaweave_theme'), 'dark');
    assert.equal(await stored(page, 'ideaweave_onboarding_seen'), 'true');
    await page.close();
  });

  const bad = [
    ['not JSON', '{"pages": ', /not a JSON backup/],
    ['an array', '[]', /does not hold a notebook/],
    ['a number', '42', /does not hold a notebook/],
    ['no pages', '{"notes":{}}', /has no pages/],
    ['pages as a list', '{"pages":[]}', /has no pages/],
    ['no Home', '{"pages":{"p1":{"id":"p1","title":"A","content":"","updated":1}}}', /no Home page/],
    ['a page that is null', '{"pages":{"home":null}}', /not a page record/],
    ['an id that differs', '{"pages":{"home":{"id":"p1","title":"A","content":"","updated":1}}}', /different id/],
    ['a title that is a number', '{"pages":{"home":{"id":"home","title":5,"content":"","updated":1}}}', /no title text/],
    ['content missing', '{"pages":{"home":{"id":"home","title":"H","updated":1}}}', /no content text/],
    ['a time that is text', '{"pages":{"home":{"id":"home","title":"H","content":"","updated":"today"}}}', /no valid time/],
    ['truncated', '{"pages":{"home":{"id":"home","title":"H","content":"', /not a JSON backup/],
    ['a member nested 100,000 deep', '{"pages":{"home":{"id":"home","title":"H","content":"","updated":1,"x":' +
      '['.repeat(100000) + ']'.repeat(100000) + '}}}', /nested too deeply to be saved/],
  ];
  for (const [name, text, reason] of bad) {
    it(`refuses ${name} and keeps the notebook`, async () => {
      const page = await openApp(browser, { storage: { ideaweave_data_v1: book, ideaweave_path: '["home","p1"]' }, settle: 500 });
      const before = await page.evaluate(() => JSON.stringify([data, current, path]));
      const storedBefore = await stored(page, 'ideaweave_data_v1');
      await importText(page, text);
      await page.clock.runFor(1000);
      assert.equal(await page.evaluate(() => JSON.stringify([data, current, path])), before);
      assert.equal(await stored(page, 'ideaweave_data_v1'), storedBefore);
      assert.equal(await stored(page, 'ideaweave_path'), '["home","p1"]');
      const msg = await page.$eval('#loadProblem', (el) => ({ shown: el.classList.contains('open'), text: el.textContent }));
      assert.ok(msg.shown);
      assert.match(msg.text, reason);
      assert.match(msg.text, /Your notebook is unchanged/);
      await page.close();
    });
  }
});

describe('reset', () => {
  it('cancels the pending save, removes four keys in order, reloads with the theme kept', async () => {
    const book = notebook([['home', 'Home', 'old'], ['p1', 'P', '']]);
    const page = await openApp(browser, { host: { store: { ideaweave_data_v1: book, ideaweave_theme: 'dark' } }, settle: 500 });
    await page.click('#editor');
    await page.keyboard.type('x');  // a save is now pending
    await page.evaluate(() => { window.fakeHost.calls.length = 0; });
    await page.click('#hamburger');
    await page.click('#resetBtn');
    assert.equal(await page.$eval('#resetModal', (el) => el.classList.contains('open')), true);
    await page.mouse.click(20, 780);  // the backdrop does not close it
    assert.equal(await page.$eval('#resetModal', (el) => el.classList.contains('open')), true);
    // Removals answer only when let go; meanwhile the pending save falls due.
    await page.evaluate(() => { window.fakeHost.hold = new Promise((r) => { window.letGo = r; }); });
    await page.click('#resetConfirm');
    await page.clock.runFor(1000);
    const reloaded = page.waitForEvent('load');
    await page.evaluate(() => window.letGo());
    await reloaded;
    await page.clock.runFor(1000);
    const calls = await page.evaluate(() => window.fakeHost.calls);
    const removals = calls.filter((c) => c[0] === 'remove_store').map((c) => c[1]);
    assert.deepEqual(removals, ['ideaweave_data_v1', 'ideaweave_onboarding_seen', 'ideaweave_newpage_tour_seen', 'ideaweave_path']);
    const firstRemoval = calls.findIndex((c) => c[0] === 'remove_store');
    const lastRemoval = calls.findLastIndex((c) => c[0] === 'remove_store');
    assert.equal(calls.slice(firstRemoval, lastRemoval).filter((c) => c[0] === 'set_store' || c[0] === 'save_notebook').length, 0);
    // After the reload: a fresh notebook, the kept theme, and the tour again.
    assert.deepEqual(await page.evaluate(() => [Object.keys(data.pages), document.documentElement.dataset.theme]), [['home'], 'dark']);
    assert.equal(await page.evaluate(() => data.pages.home.content), '');
    assert.equal(await page.$eval('#spotlightOverlay', (el) => el.classList.contains('active')), true);
    await page.close();
  });

  it('stops at a removal that fails: no reload, the dialog stays, the edit is still saved', async () => {
    const page = await openApp(browser, { host: {}, settle: 500 });
    await page.click('#editor');
    await page.keyboard.type('keep me');
    await page.evaluate(() => { window.fakeHost.failSet = 'database is locked'; });
    await page.evaluate(() => { window.marker = 1; document.getElementById('resetBtn').click(); });
    await page.click('#resetConfirm');
    await page.clock.runFor(100);
    assert.equal(await page.evaluate(() => window.marker), 1);
    assert.equal(await page.evaluate(() => window.fakeHost.calls.filter((c) => c[0] === 'remove_store').length), 1);
    assert.equal(await page.$eval('#resetModal', (el) => el.classList.contains('open')), true);
    await page.click('#resetCancel');
    assert.equal(await page.$eval('#resetModal', (el) => el.classList.contains('open')), false);
    await page.evaluate(() => { window.fakeHost.failSet = null; });
    await page.clock.runFor(500);
    const saved = await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1'));
    assert.equal(JSON.parse(saved).pages.home.content, 'keep me');
    await page.close();
  });
});
