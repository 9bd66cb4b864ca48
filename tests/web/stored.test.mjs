// A stored notebook the page cannot use as it stands is kept as a backup
// before anything replaces it; the page says so, and typing is accepted only
// once it can be saved.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, until } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const page1 = { id: 'p1', title: 'Kept', content: 'kept words', updated: 1 };
// The notebook rule's reasons and its repairs, case by case, are tested
// without a browser (tests/unit/page/shape.test.mjs); here, what the page
// does with one it repairs and one it starts afresh.
const shapes = [
  ['home of null', `{"pages":{"home":null,"p1":${JSON.stringify(page1)}}}`, 'page "home" is not a page record', 'It was repaired'],
  ['pages of 5', '{"pages":5}', 'the stored notebook has no pages', 'A new notebook was started in its place'],
];

describe('a stored notebook the page cannot use as it stands', () => {
  for (const [name, text, reason, outcome] of shapes) {
    it(`${name}: kept as a copy first, then repaired, and typing is saved`, async () => {
      const page = await openApp(browser, { host: { store: { ideaweave_data_v1: text } } });
      await until(page, () => document.getElementById('editor').isContentEditable);
      const backups = await page.evaluate(() => window.fakeHost.backups);
      assert.deepEqual(backups.map((b) => [b.kind, b.text]), [['unusable', text]]);
      assert.equal(await page.$eval('#loadProblemText', (el) => el.textContent),
        `Your stored notebook could not be used as it stands: ${reason}. ${outcome}; the stored version was kept as a copy in the backups folder (backup-1-unusable.json).`);

      await page.click('#editor');
      await page.keyboard.press('End');
      await page.keyboard.type('typed after');
      await page.clock.runFor(401);
      const calls = await page.evaluate(() => window.fakeHost.calls);
      const firstWrite = calls.findIndex((c) => c[1] === 'ideaweave_data_v1' && c[0] !== 'get_store');
      assert.ok(calls.findIndex((c) => c[0] === 'backup_now') < firstWrite, 'the copy comes first');
      const saved = JSON.parse(await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1')));
      assert.equal(await page.evaluate((doc) => app.shape.notebookProblem(doc), saved), null);
      assert.match(saved.pages[await page.evaluate(() => app.trail.current)].content, /typed after$/);
      if (text.includes('"p1"')) assert.deepEqual(saved.pages.p1, page1);
      assert.equal(await page.$eval('#autosaveStatus', (el) => el.textContent), 'Saved');
      await page.close();
    });
  }

  it('is left alone, with typing refused, while no copy can be kept', async () => {
    const text = '{"pages":{"home":null}}';
    const page = await openApp(browser, { host: { store: { ideaweave_data_v1: text }, failBackup: 'No space left on device (os error 28)' } });
    await until(page, () => document.getElementById('loadProblemText').textContent.includes('could not be kept'));
    assert.equal(await page.$eval('#loadProblemText', (el) => el.textContent),
      'Your stored notebook could not be used as it stands: page "home" is not a page record. A copy of it could not be kept (No space left on device (os error 28)). Nothing has been overwritten; saving is paused.');
    assert.equal(await page.$eval('#editor', (el) => el.isContentEditable), false);
    await page.evaluate(() => app.saving.doSave());
    await page.clock.runFor(2000);
    assert.equal(await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1')), text);

    await page.evaluate(() => { window.fakeHost.failBackup = null; });
    await page.click('#loadRetry');
    await until(page, () => document.getElementById('editor').isContentEditable);
    await page.clock.runFor(401);
    assert.equal(await page.evaluate(() => window.fakeHost.backups.at(-1).text), text);
    assert.equal(await page.evaluate(() => app.shape.notebookProblem(JSON.parse(window.fakeHost.store.get('ideaweave_data_v1')))), null);
    await page.close();
  });

  // A large notebook shows the stored trail's records before the whole of it
  // is read; a damaged one among them must not end the start.
  const damaged = [null, 'garbage', 5, ['a'], { id: 'p1', title: 5, content: null, updated: 'soon' }];
  it('shows a preview whose trail holds a damaged record, then the repaired notebook, in a window that works', async () => {
    for (const record of damaged) {
      const text = JSON.stringify({ pages: { home: { id: 'home', title: 'Home', content: 'See', updated: 1 }, p1: record } });
      const page = await openApp(browser, { host: { preview: true, store: { ideaweave_data_v1: text, ideaweave_path: '["home","p1"]' } } });
      await page.clock.runFor(20);  // the preview waits a frame for its picture
      await until(page, () => document.getElementById('editor').isContentEditable);
      assert.equal(await page.evaluate(() => document.body.inert), false, JSON.stringify(record));
      assert.match(await page.$eval('#loadProblemText', (el) => el.textContent), /^Your stored notebook could not be used as it stands: page "p1" /);
      assert.ok(await page.evaluate(() => window.fakeHost.calls.some((c) => c[0] === 'notebook_preview')));
      await page.close();
    }
  });

  // Opens the app on `pages` stored, once the preview of them takes typing;
  // the whole notebook's read waits for fakeHost.letRead(). `host` adds to
  // the fake host's seed.
  async function openPreview(pages, host = {}) {
    const page = await openApp(browser, { host: { preview: true, holdRead: true, ...host, store: { ideaweave_data_v1: JSON.stringify({ pages }) } } });
    await page.clock.runFor(20);
    await until(page, () => app.notebook.partial && document.getElementById('editor').isContentEditable);
    return page;
  }

  // While the whole notebook is read, the page on screen takes typing; what
  // needs the other pages waits, saying so, and the page stays as the writer
  // left it when the notebook is in.
  it('takes typing in its preview and keeps it, caret and all, once the whole notebook is in', async () => {
    const pages = {
      home: { id: 'home', title: 'Home', content: '<p>See <span class="link-word" data-id="p1" contenteditable="false">one</span></p>', updated: 1 },
      p1: { id: 'p1', title: 'One', content: '<p>First words</p>', updated: 2 },
      p2: { id: 'p2', title: 'Two', content: '<p>Links to <span class="link-word" data-id="home" contenteditable="false">home</span></p>', updated: 3 },
    };
    const page = await openPreview(pages);
    const before = await page.evaluate(() => [document.body.inert, ...['toolsFold', 'exportFold', 'backupsFold', 'trashPage'].map((id) => document.getElementById(id).inert)]);
    assert.deepEqual(before, [false, true, true, true, true]);
    await page.click('#editor');
    await page.keyboard.press('End');
    await page.keyboard.type(' and more');
    await page.evaluate(() => app.panels.openPanel());
    assert.equal(await page.$eval('#backlinks', (el) => el.textContent), 'Loading…');
    await page.fill('#searchBox', 'words');
    assert.equal(await page.$eval('#searchResults', (el) => el.textContent), 'Loading…');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    // A link followed meanwhile opens once the notebook is in.
    await page.click('#editor .link-word');
    assert.equal(await page.$eval('#autosaveStatus', (el) => el.textContent), 'Loading…');
    assert.equal(await page.evaluate(() => app.trail.current), 'home');
    // Nothing was written while the notebook was read.
    assert.ok(!(await page.evaluate(() => window.fakeHost.calls.some((c) => c[0] === 'save_notebook'))));
    await page.evaluate(() => window.fakeHost.letRead());
    await page.clock.runFor(450);  // the start waits for a pause in the typing
    await until(page, () => !app.notebook.partial);
    await until(page, () => app.trail.current === 'p1');
    await page.evaluate(() => app.view.go('home'));
    await page.clock.runFor(401);
    await until(page, () => JSON.parse(window.fakeHost.store.get('ideaweave_data_v1')).pages.home.content.includes('and more'));
    const stored = JSON.parse(await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1'))).pages;
    assert.equal(stored.home.content, '<p>See <span class="link-word" data-id="p1" contenteditable="false">one</span>&nbsp;and more</p>');
    assert.deepEqual([stored.p1, stored.p2], [pages.p1, pages.p2]);
    await page.evaluate(() => app.panels.openPanel());
    assert.equal(await page.$eval('#backlinks', (el) => el.textContent), 'Two');
    await page.close();
  });

  it('types what was typed after a link was followed in its preview into the page it leads to, unless a click in the text stays', async () => {
    const pages = {
      home: { id: 'home', title: 'Home', content: '<p>See <span class="link-word" data-id="p1" contenteditable="false">one</span> now</p>', updated: 1 },
      p1: { id: 'p1', title: 'One', content: '<p>First words</p>', updated: 2 },
    };
    for (const stays of [false, true]) {
      const page = await openPreview(pages);
      await page.click('#editor .link-word');
      await page.keyboard.type('Hello');
      await page.keyboard.press('Backspace');
      await page.keyboard.press('Enter');
      await page.keyboard.type('there');
      if (stays) {
        await page.click('#editor p', { position: { x: 2, y: 5 } });
        await page.keyboard.type('!');
      }
      assert.equal(await page.$eval('#editor', (el) => el.textContent), stays ? 'Hellthere!See one now' : 'See one now');
      await page.evaluate(() => window.fakeHost.letRead());
      await page.clock.runFor(450);  // the start waits for a pause in the typing
      await until(page, () => !app.notebook.partial);
      await page.clock.runFor(1);
      const shown = await page.evaluate(() => [app.trail.current, editor.innerHTML]);
      if (stays) {
        assert.deepEqual(shown[0], 'home');
        assert.match(shown[1], /^<p>Hell<\/p><p>there!See/);
      } else {
        assert.deepEqual(shown, ['p1', '<p>Hell</p><p>thereFirst words</p>']);
        assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), pages.home.content);
      }
      await page.close();
    }
  });

  it('keeps what was typed in its preview in the editor itself: the nodes and the caret stay as the notebook comes in', async () => {
    const pages = { home: { id: 'home', title: 'Home', content: '<p>Start</p>', updated: 1 }, p1: { id: 'p1', title: 'One', content: '', updated: 2 } };
    const page = await openPreview(pages);
    await page.click('#editor');
    await page.keyboard.press('End');
    await page.keyboard.type(' here');
    await page.evaluate(() => { window.typedInto = document.querySelector('#editor p'); });
    await page.evaluate(() => window.fakeHost.letRead());
    await page.clock.runFor(450);  // the start waits for a pause in the typing
    await until(page, () => !app.notebook.partial);
    await page.keyboard.type(' and on');
    assert.deepEqual(await page.evaluate(() => [window.typedInto.isConnected, editor.innerHTML, app.notebook.data.pages.home.content]),
      [true, '<p>Start here and on</p>', '<p>Start here and on</p>']);
    await page.close();
  });

  // The web view hands keys and clicks over in queues of their own: on a
  // busy page the first keys can come before the click made before them.
  it('keeps what was typed in its preview on screen when the whole notebook cannot be read, and in the notebook once a later read succeeds', async () => {
    const pages = { home: { id: 'home', title: 'Home', content: '<p>Start</p>', updated: 1 }, p1: { id: 'p1', title: 'One', content: '<p>Kept</p>', updated: 2 } };
    const page = await openPreview(pages, { failGet: { ideaweave_data_v1: 'disk I/O error' } });
    await page.click('#editor');
    await page.keyboard.press('End');
    await page.keyboard.type(' and more');
    await page.evaluate(() => window.fakeHost.letRead());
    await page.clock.runFor(450);  // the start waits for a pause in the typing
    await until(page, () => document.getElementById('loadProblem').classList.contains('open'));
    assert.deepEqual(await page.evaluate(() => [editor.textContent, editor.isContentEditable, document.getElementById('loadProblemText').textContent]),
      ['Start and more', false, 'Your notebook could not be read (disk I/O error). Nothing has been overwritten; saving is paused until it can be read. What you typed meanwhile stays on screen, and is kept once it can be read.']);
    await page.clock.runFor(1000);
    assert.ok(!(await page.evaluate(() => window.fakeHost.calls.some((c) => c[0] === 'save_notebook'))), 'nothing written');
    // The read succeeds again: what was typed goes into the notebook and is saved.
    await page.evaluate(() => window.fakeHost.failGet.clear());
    await page.click('#loadRetry');
    await until(page, () => !app.notebook.partial);
    await page.clock.runFor(1000);
    assert.deepEqual(await page.evaluate(() => [editor.textContent, editor.isContentEditable]), ['Start and more', true]);
    const stored = JSON.parse(await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1'))).pages;
    assert.equal(stored.home.content, '<p>Start and more</p>');
    assert.deepEqual(stored.p1, pages.p1);
    await page.close();
  });

  it('types keys that came before the click, while the notebook is read, where the click puts the caret', async () => {
    const pages = { home: { id: 'home', title: 'Home', content: '<p>Start</p>', updated: 1 } };
    const page = await openPreview(pages);
    await page.keyboard.type('ab');
    await page.click('#editor');
    await page.keyboard.press('End');
    await page.keyboard.type('cd');
    await page.clock.runFor(1);
    assert.equal(await page.$eval('#editor', (el) => el.innerHTML), '<p>Startabcd</p>');
    // Without a click they go nowhere, as keys typed with the focus nowhere do.
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.type('x');
    await page.clock.runFor(1001);
    await page.click('#pageTitle');
    await page.clock.runFor(1);
    assert.deepEqual(await page.evaluate(() => [pageTitle.textContent, editor.textContent]), ['Home', 'Startabcd']);
    await page.close();
  });

  it('that is not valid text is kept as a copy, then opened with each bad sequence shown as U+FFFD', async () => {
    const shown = JSON.stringify({ pages: { home: { id: 'home', title: 'Home', content: 'caf\uFFFD words', updated: 1 } } });
    // The fake store's string stands for the stored bytes, which only a lossy read gives.
    const page = await openApp(browser, { host: {
      store: { ideaweave_data_v1: shown },
      failGet: { ideaweave_data_v1: 'invalid utf-8 sequence of 1 bytes from index 62 at index 0' },
      lossy: { ideaweave_data_v1: shown },
    } });
    await until(page, () => document.getElementById('editor').isContentEditable);
    assert.equal(await page.$eval('#editor', (el) => el.textContent), 'caf\uFFFD words');
    assert.equal(await page.$eval('#loadProblemText', (el) => el.textContent),
      'Your stored notebook could not be used as it stands: it held bytes that are not valid text (each is now shown as \u201C\uFFFD\u201D). It was repaired; the stored version was kept as a copy in the backups folder (backup-1-unusable.json).');
    await page.click('#editor');
    await page.keyboard.press('End');
    await page.keyboard.type('!');
    await page.clock.runFor(401);
    await until(page, () => JSON.parse(window.fakeHost.store.get('ideaweave_data_v1') || '{}').pages?.home.content === 'caf\uFFFD words!');
    const calls = await page.evaluate(() => window.fakeHost.calls.map((c) => c[0]));
    assert.ok(calls.indexOf('backup_now') >= 0 && calls.indexOf('backup_now') < calls.indexOf('save_notebook'), 'the copy comes before the first save');
    await page.close();
  });
});
