// The page history as the page gathers and shows it, over the host's bridge
// (a stand-in host that keeps what it is given): versions ride on the saves,
// at most one a page every five minutes, the page as it was before it
// changed; pages replaced whole are kept first (an import), a page deleted
// forever takes its history; a stored version the cleaner refuses is shown
// and restored cleaned.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, notebook, importText, until } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const kept = (page) => page.evaluate(() => window.fakeHost.versions.map((v) => [v.page, v.content, v.time, v.words]));
const MINUTE = 60 * 1000;

async function typeAtEnd(page, text) {
  await page.click('#editor');
  await page.keyboard.press('End');
  await page.keyboard.type(text);
  await page.clock.runFor(500);  // the save after the pause
}

describe('page history', () => {
  const book = notebook([
    ['home', 'Home', 'Mara was born in the north.'],
    ['bee', 'Bee', 'Bee keeps bees.'],
  ]);

  it('keeps the page as it was before it changed, with the save, at most once every five minutes', async () => {
    const page = await openApp(browser, { host: { store: { ideaweave_data_v1: book } }, settle: 500 });
    await typeAtEnd(page, ' She left.');
    assert.deepEqual(await kept(page), [['home', 'Mara was born in the north.', 1, 6]]);
    await typeAtEnd(page, ' At dawn.');
    assert.equal((await kept(page)).length, 1);
    // Typed and taken back: the page is as it was, and nothing is kept.
    await page.clock.runFor(5 * MINUTE);
    await page.keyboard.type('x');
    await page.keyboard.press('Backspace');
    await page.clock.runFor(500);
    assert.equal((await kept(page)).length, 1);
    await typeAtEnd(page, ' Alone.');
    const versions = await kept(page);
    assert.equal(versions.length, 2);
    assert.equal(versions[1][1], 'Mara was born in the north. She left. At dawn.');
    // The stored notebook is as it ever was: no history in it.
    const stored = JSON.parse(await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1')));
    assert.deepEqual(Object.keys(stored.pages.home).sort(), ['content', 'id', 'title', 'updated']);
  });

  it('keeps the pages an import replaces before it does, and none it leaves as they are', async () => {
    const page = await openApp(browser, { host: { store: { ideaweave_data_v1: book } }, settle: 500 });
    const incoming = notebook([['home', 'Home', 'Mara was born in the south.'], ['bee', 'Bee', 'Bee keeps bees.']]);
    assert.equal(await importText(page, incoming), true);
    await until(page, () => window.fakeHost.versions.length > 0);
    assert.deepEqual((await kept(page)).map((v) => v.slice(0, 2)), [['home', 'Mara was born in the north.']]);
    assert.equal(await page.$eval('#editor', (el) => el.textContent), 'Mara was born in the south.');
  });

  it('a page deleted forever takes its history, as the question says', async () => {
    const page = await openApp(browser, { host: { store: { ideaweave_data_v1: book }, versions: [
      { version: 1, page: 'bee', time: 5, title: 'Bee', content: 'Old bees.', words: 2 },
      { version: 2, page: 'home', time: 5, title: 'Home', content: 'Old home.', words: 2 }] }, settle: 500 });
    await page.evaluate(() => { app.trash.moveToTrash('bee'); });
    await page.click('#hamburger');
    await page.evaluate(() => { document.getElementById('trashFold')?.setAttribute('open', ''); });
    await page.evaluate(() => document.querySelector('#trashList .danger').click());
    await until(page, () => document.getElementById('confirmModal').classList.contains('open'));
    assert.match(await page.$eval('#confirmText', (el) => el.textContent), /its earlier versions in the page history too/);
    await page.click('#confirmOk');
    await until(page, () => window.fakeHost.versions.length === 1);
    assert.deepEqual((await kept(page)).map((v) => v[0]), ['home']);
  });

  it('shows and restores a stored version the cleaner refuses as cleaned, and undo takes the restore back', async () => {
    const dirty = '<div>Kept words<script>alert(1)</script><img src="x" onerror="alert(2)"></div><iframe>gone</iframe>';
    const page = await openApp(browser, { host: { store: { ideaweave_data_v1: book }, versions: [
      { version: 1, page: 'home', time: Date.UTC(2026, 0, 14, 9), title: 'Old home', content: dirty, words: 2 }] }, settle: 500 });
    await page.click('#pageHistoryBtn');
    await until(page, () => document.querySelectorAll('#pageVersions .version-entry').length === 1);
    assert.equal(await page.$eval('#versionText', (el) => el.textContent), 'Kept words');
    assert.deepEqual(await page.$$eval('#versionText .diff-removed', (els) => els.map((e) => e.textContent)), ['Kept words']);
    assert.deepEqual(await page.$$eval('#currentText .diff-added', (els) => els.map((e) => e.textContent)), ['Mara was born in the north.']);
    await page.click('#versionRestore');
    await until(page, () => !document.getElementById('pageHistoryModal').classList.contains('open'));
    const restored = await page.evaluate(() => app.notebook.data.pages.home);
    assert.equal(restored.title, 'Old home');
    assert.doesNotMatch(restored.content, /script|onerror|iframe|alert/);
    assert.match(restored.content, /Kept words/);
    // The page as it was went into the history first.
    assert.deepEqual((await kept(page)).at(-1).slice(0, 2), ['home', 'Mara was born in the north.']);
    await page.keyboard.press('Control+z');
    assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), 'Mara was born in the north.');
  });
});
