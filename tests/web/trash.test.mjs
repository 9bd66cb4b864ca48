// The trash (pages moved out of the notebook's pages, restored with their
// ids or deleted for good, ids never given twice, links to them shown as
// missing) and the side panel's list of all pages.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, notebook, link, stored, T0, importText, downloadBytes } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const texts = (page, box) => page.$$eval(`#${box} > div`, (els) => els.map((e) => e.querySelector('.row-title')?.textContent ?? e.textContent));
const linkColor = (page, id) => page.$eval(`#editor .link-word[data-id="${id}"]`, (el) => getComputedStyle(el).color);
// The colour a theme token gives text.
const token = (page, name) => page.evaluate((t) => {
  const probe = document.createElement('span');
  probe.style.color = `var(${t})`;
  document.body.append(probe);
  const color = getComputedStyle(probe).color;
  probe.remove();
  return color;
}, name);
const confirmShown = (page) => page.evaluate(() => app.dom.$('confirmModal').classList.contains('open') ? [app.dom.$('confirmHeading').textContent, app.dom.$('confirmOk').textContent] : null);

describe('the trash', () => {
  const book = notebook([
    ['home', 'Home', 'See ' + link('mara', 'Mara') + '\u200B and ' + link('gone', 'the lost one') + '\u200B.'],
    ['mara', 'Mara', 'Mara smuggles salt.'],
    ['bee', 'Bee', 'Bee links ' + link('mara', 'her') + '.'],
  ]);

  it('takes a page from the page itself: out of the lists, search and trail; its links muted, not rewritten; a click restores it with its id', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book, ideaweave_path: '["home","bee","mara"]' }, settle: 500 });
    assert.equal(await page.isVisible('#trashPage'), true);
    await page.click('#trashPage');
    const after = await page.evaluate(() => ({ pages: Object.keys(app.notebook.data.pages), trash: Object.keys(app.notebook.data.trash), trashed: app.notebook.data.trash.mara.trashed,
      record: { ...app.notebook.data.trash.mara, trashed: 0 }, current: app.trail.current, path: app.trail.path }));
    assert.deepEqual(after, { pages: ['home', 'bee'], trash: ['mara'], trashed: T0 + 500,
      record: { id: 'mara', title: 'Mara', content: 'Mara smuggles salt.', updated: 2, trashed: 0 }, current: 'bee', path: ['home', 'bee'] });
    assert.match(await page.$eval('#toastText', (el) => el.textContent), /“Mara” is in the trash/);
    await page.clock.runFor(400);
    const saved = JSON.parse(await stored(page, 'ideaweave_data_v1'));
    assert.deepEqual([Object.keys(saved.pages), Object.keys(saved.trash)], [['home', 'bee'], ['mara']]);
    assert.equal(await stored(page, 'ideaweave_path'), '["home","bee"]');

    await page.click('#hamburger');
    await page.fill('#searchBox', 'salt');
    assert.deepEqual(await texts(page, 'searchResults'), ['No matches']);
    assert.deepEqual([await texts(page, 'timeline'), await texts(page, 'allPages'), await texts(page, 'trashList')],
      [['Bee', 'Home'], ['Bee', 'Home'], ['Mara']]);
    await page.fill('#searchBox', '');
    await page.click('#closeSidebar');

    // Links to it show as missing; the stored content is what it was.
    await page.evaluate(() => app.view.go('home'));
    const [accent, muted] = [await token(page, '--accent'), await token(page, '--muted')];
    assert.deepEqual([await linkColor(page, 'mara'), await linkColor(page, 'gone')], [muted, muted]);
    assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), JSON.parse(book).pages.home.content);
    assert.equal(await page.evaluate(() => editor.innerHTML), JSON.parse(book).pages.home.content);

    // A page gone from everywhere: the click says so and goes nowhere.
    await page.click('#editor .link-word[data-id="gone"]');
    assert.deepEqual(await page.evaluate(() => [app.trail.current, app.dom.$('notice').textContent]), ['home', 'The page this link led to was deleted.']);
    assert.equal(await confirmShown(page), null);

    // A trashed page: the click offers to restore it; Cancel keeps it there.
    await page.click('#editor .link-word[data-id="mara"]');
    assert.deepEqual(await confirmShown(page), ['This page is in the trash', 'Restore and open']);
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => [app.trail.current, Object.keys(app.notebook.data.trash)]), ['home', ['mara']]);
    await page.click('#editor .link-word[data-id="mara"]');
    await page.click('#confirmOk');
    assert.deepEqual(await page.evaluate(() => [app.trail.current, app.trail.path, Object.keys(app.notebook.data.pages), Object.keys(app.notebook.data.trash), app.notebook.data.pages.mara]),
      ['mara', ['home', 'mara'], ['home', 'bee', 'mara'], [], { id: 'mara', title: 'Mara', content: 'Mara smuggles salt.', updated: 2 }]);
    await page.evaluate(() => app.view.go('home'));
    assert.deepEqual([await linkColor(page, 'mara'), await linkColor(page, 'gone')], [accent, muted]);
    await page.close();
  });

  it('Home cannot be trashed; the toast\'s Undo brings a page back at once', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    assert.equal(await page.isVisible('#trashPage'), false);
    await page.evaluate(() => app.trash.moveToTrash('home'));
    assert.deepEqual(await page.evaluate(() => [Object.keys(app.notebook.data.pages), app.notebook.data.trash]), [['home', 'mara', 'bee'], undefined]);
    await page.evaluate(() => app.view.go('bee'));
    await page.click('#trashPage');
    await page.click('#toastAction');
    assert.deepEqual(await page.evaluate(() => [app.trail.current, Object.keys(app.notebook.data.pages), Object.keys(app.notebook.data.trash)]), ['bee', ['home', 'mara', 'bee'], []]);
    await page.close();
  });

  it('restores a page whose title another page now has, and says so', async () => {
    const withTwin = notebook([['home', 'Home', ''], ['bee', 'Bee', 'first']], { trash: { b2: { id: 'b2', title: 'bee ', content: 'second', updated: 5, trashed: 9 } } });
    const page = await openApp(browser, { storage: { ideaweave_data_v1: withTwin } });
    await page.click('#hamburger');
    await page.click('#trashList button:has-text("Restore")');
    assert.deepEqual(await page.evaluate(() => [app.trail.current, Object.keys(app.notebook.data.pages), app.notebook.data.pages.b2.title, app.dom.$('notice').textContent]),
      ['b2', ['home', 'bee', 'b2'], 'bee ', 'Restored “bee”. Another page has the same title.']);
    await page.close();
  });

  // A deleted id is "p" + a time (+ a section's number); the clock is then
  // set back to before that time, and pages and a story are made.
  const deleted = [
    ['a page', 'p1768467600000', 1768467600000],
    ['a story section', 'p1768467600000123', 1768467600000],
  ];
  for (const [name, id, time] of deleted) {
    it(`deletes ${name} forever only when confirmed, and never gives its id again`, async () => {
      const doc = notebook([['home', 'Home', 'Her: ' + link(id, 'Mara') + '\u200B<br>Word words more']],
        { trash: { [id]: { id, title: 'Mara', content: 'x', updated: 1, trashed: 2 } } });
      const page = await openApp(browser, { storage: { ideaweave_data_v1: doc }, time: time - 60000 });
      await page.click('#hamburger');
      await page.click('#trashList button:has-text("Delete forever")');
      assert.deepEqual(await confirmShown(page), ['Delete this page forever?', 'Delete forever']);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'confirmCancel');
      await page.click('#confirmCancel');
      assert.deepEqual(await page.evaluate(() => Object.keys(app.notebook.data.trash)), [id]);
      await page.click('#hamburger');
      await page.click('#trashList button:has-text("Delete forever")');
      await page.click('#confirmOk');
      assert.deepEqual(await page.evaluate(() => [app.notebook.data.trash, app.notebook.data.idFloor]), [{}, time]);
      assert.equal(await linkColor(page, id), await token(page, '--muted'));
      await page.clock.runFor(400);
      assert.equal(JSON.parse(await stored(page, 'ideaweave_data_v1')).idFloor, time);

      // Made at a time before the deleted id's: the ids come after it.
      const made = await page.evaluate(async () => {
        const t = [...editor.childNodes].at(-1);
        const r = document.createRange();
        r.setStart(t, 0);
        r.setEnd(t, 4);
        await app.create.createPageFromSelection(r, 'story');
        return Object.keys(app.notebook.data.pages).filter((p) => p !== 'home');
      });
      assert.equal(made.length, 9);
      for (const made1 of made) {
        assert.notEqual(made1, id);
        assert.ok(Number(made1.slice(1, 14)) > time, made1);
      }
      await page.close();
    });
  }

  it('avoids ids in the trash', async () => {
    const taken = Array.from({ length: 3 }, (_, i) => 'p' + (T0 + i));
    const doc = notebook([['home', 'Home', '']], { trash: Object.fromEntries(taken.map((id) => [id, { id, title: id, content: '', updated: 1, trashed: 1 }])) });
    const page = await openApp(browser, { storage: { ideaweave_data_v1: doc } });
    assert.equal(await page.evaluate(() => app.notebook.newPageId()), 'p' + (T0 + 3));
    await page.close();
  });
});

describe('the trash in files', () => {
  const record = (id, extra = {}) => ({ id, title: 'T ' + id, content: '', updated: 1, trashed: 2, ...extra });
  const withTrash = (trash, extra = {}) => notebook([['home', 'Home', ''], ['p1', 'One', '']], { trash, ...extra });

  it('imports a notebook with a trash: its pages listed there, cleaned, and carried by the export', async () => {
    const page = await openApp(browser);
    const text = withTrash({ p7: record('p7', { title: '<i>Old</i> draft', content: 'kept<script>alert(1)</script><b>bold</b>' }) }, { idFloor: 5 });
    await importText(page, text);
    await page.click('#hamburger');
    assert.deepEqual(await texts(page, 'trashList'), ['<i>Old</i> draft']);
    assert.deepEqual(await page.evaluate(() => [app.notebook.data.trash.p7.content, app.notebook.data.idFloor]), ['kept<b>bold</b>', 5]);
    const [file] = await Promise.all([page.waitForEvent('download'), page.evaluate(() => document.getElementById('exportBtn').click())]);
    const exported = JSON.parse((await downloadBytes(file)).toString('utf8'));
    assert.deepEqual([Object.keys(exported.pages), exported.trash.p7.title, exported.idFloor], [['home', 'p1'], '<i>Old</i> draft', 5]);
    await page.close();
  });

  // The trash's rules, case by case, are tested without a browser
  // (tests/unit/page/shape.test.mjs): here, one the page refuses.
  const bad = [
    ['Home in the trash', withTrash({ home: record('home') }), /the Home page is in the trash/],
  ];
  it('refuses a notebook whose trash is unusable, and keeps its own', async () => {
    const page = await openApp(browser);
    for (const [name, text, reason] of bad) {
      await importText(page, text);
      assert.match(await page.$eval('#loadProblem', (el) => el.textContent), reason, name);
      assert.deepEqual(await page.evaluate(() => Object.keys(app.notebook.data.pages)), ['home'], name);
      await page.click('#loadDismiss');
    }
    await page.close();
  });
});

describe('all pages', () => {
  const rows = [
    ['home', 'Home', '<p>one two</p><p>three</p>'],
    ['a', 'chapter 10', 'a b c d'],
    ['b', 'Chapter 2', link('home', 'Home') + '\u200B'],
    ['c', 'Église', 'x'],
    ['d', 'echo', ''],
    ['e', '', 'nothing but a title'],
    ['f', '<b>Bold</b>\nsecond line', 'y z'],
  ];
  const book = notebook(rows);

  it('lists every page with its word count, by title or by last edit, titles as one line of text', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    assert.equal(await page.$eval('#allPages', (el) => el.childElementCount), 0, 'built only when the panel opens');
    await page.click('#hamburger');
    const rowsShown = () => page.$$eval('#allPages > div', (els) => els.map((e) => [e.querySelector('.row-title').textContent, e.querySelector('.row-note').textContent]));
    assert.deepEqual(await rowsShown(), [['<b>Bold</b> second line', '2'], ['Chapter 2', '1'], ['chapter 10', '4'], ['echo', '0'],
      ['Église', '1'], ['Home', '3'], ['Untitled', '4']]);
    assert.equal(await page.$eval('#allPagesCount', (el) => el.textContent), '7');
    assert.equal(await page.$$eval('#allPages .row-title', (els) => els.every((e) => e.childElementCount === 0)), true);
    // Home is shown, which is no edit: it keeps its place, the earliest.
    await page.clock.runFor(400);
    await page.click('#sortByEdit');
    assert.deepEqual((await rowsShown()).map(([t]) => t), ['<b>Bold</b> second line', 'Untitled', 'echo', 'Église', 'Chapter 2', 'chapter 10', 'Home']);
    assert.deepEqual(await page.$$eval('.sort-row button', (els) => els.map((e) => e.getAttribute('aria-pressed'))), ['false', 'true']);

    // An entry opens its page, by click or by Enter.
    await page.click('#allPages > div:has-text("echo")');
    assert.deepEqual(await page.evaluate(() => [app.trail.current, app.panels.isPanelOpen()]), ['d', false]);
    await page.click('#hamburger');
    await page.focus('#allPages > div:has-text("Chapter 2")');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => app.trail.current), 'b');
    await page.close();
  });
});
