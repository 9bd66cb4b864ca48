// Page kinds, the binder (its moves by key and by mouse, new pages in it,
// the rows it builds, the repair of a damaged notebook's places) and the
// manuscript (made on request, its view with counts and targets).
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, notebook, selectText, stored, until } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// A notebook from [id, title, {members}] rows.
function book(rows, extra = {}) {
  const doc = JSON.parse(notebook(rows.map(([id, title]) => [id, title, 'Text of ' + id + '.'])));
  for (const [id, , members] of rows) Object.assign(doc.pages[id], members || {});
  return JSON.stringify({ ...doc, ...extra });
}

// The binder's rows as "  title" with two spaces a level, unfolding them all.
async function binderText(page) {
  await page.evaluate(() => {
    const tree = app.binderPanel.currentTree();
    for (const [id, kids] of tree.children) if (id !== null && kids.length) app.binderPanel.unfoldRow(id);
  });
  await page.clock.runFor(50);
  return page.$$eval('#binderSpacer .binder-row', (rows) => rows
    .map((r) => '  '.repeat(Number(r.getAttribute('aria-level')) - 1) + r.querySelector('.row-title').textContent));
}

const storedPages = async (page) => JSON.parse(await stored(page, 'ideaweave_data_v1')).pages;

async function openBinder(page) {
  await page.click('#binderToggle');
  await page.clock.runFor(50);
}

async function chooseRow(page, title) {
  await page.click(`#binderSpacer .binder-row:has(.row-title:text-is("${title}"))`);
  await page.clock.runFor(50);
}

describe('page kinds', () => {
  it('a page made from a template keeps its kind; the control beside the title shows and changes it', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book([['home', 'Home']]) } });
    await page.evaluate(() => { app.notebook.data.pages.home.content = 'Meet Mara and Quay.'; app.view.render(); });
    assert.equal(await page.$eval('#pageKind', (el) => el.selectedOptions[0].textContent), 'Page');
    const made = async (word, type) => {
      const rect = await selectText(page, word);
      await page.mouse.dblclick(rect.x, rect.y);
      await page.clock.runFor(10);
      await page.click(`#pageTypePopup .type-option:text-is("${type}")`);
      return page.evaluate(() => app.trail.current);
    };
    const mara = await made('Mara', 'Character');
    assert.equal(await page.$eval('#pageKind', (el) => el.selectedOptions[0].textContent), 'Character');
    await page.selectOption('#pageKind', 'location');
    await page.clock.runFor(1000);
    assert.equal((await storedPages(page))[mara].kind, 'location');
    await page.click('#crumbs .crumb[data-index="0"]');
    const quay = await made('Quay', 'Blank Page');
    assert.equal(await page.$eval('#pageKind', (el) => el.value), '');
    await page.clock.runFor(1000);
    assert.equal('kind' in (await storedPages(page))[quay], false);
  });

  it('a story hub\'s sections are its children in order, each with the kind it overviews', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book([['home', 'Home']]) } });
    await page.evaluate(() => { app.notebook.data.pages.home.content = 'The Salt Road'; app.view.render(); });
    await page.focus('#editor');
    await selectText(page, 'Salt Road');
    await page.keyboard.press('Control+Enter');
    await page.clock.runFor(10);
    await page.click('#pageTypePopup .type-option:text-is("New Story")');
    await openBinder(page);
    assert.deepEqual(await binderText(page), ['Home', 'Salt Road', '  Cast Overview', '  Locations', '  Plot Overview', '  Timeline',
      '  Conflict Map', '  Themes & Motifs', '  World Rules', '  Scene List']);
    const kinds = await page.evaluate(() => app.notebook.pageList().map((p) => p.kind ?? ''));
    assert.deepEqual(kinds, ['', 'cast', '', 'plot', 'timeline', 'conflict', 'themes', 'world', '', 'story']);
  });

  it('the side panel lists and searches the pages of one kind', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book([['home', 'Home'], ['mara', 'Mara', { kind: 'character' }],
      ['bee', 'Bee', { kind: 'character' }], ['quay', 'Quay', { kind: 'location' }], ['odd', 'Odd', { kind: 'dragon' }]]) } });
    await page.click('#hamburger');
    const listed = () => page.$$eval('#allPages .row-title', (els) => els.map((e) => e.textContent));
    const found = () => page.$$eval('#searchResults [role="link"] b', (els) => els.map((e) => e.textContent));
    await page.selectOption('#kindFilter', 'character');
    assert.deepEqual(await listed(), ['Bee', 'Mara']);
    assert.deepEqual(await found(), ['Mara', 'Bee']);
    await page.fill('#searchBox', 'bee');
    assert.deepEqual(await found(), ['Bee']);
    // A kind this version does not know reads as a page of no kind.
    await page.fill('#searchBox', '');
    await page.selectOption('#kindFilter', '');
    assert.deepEqual(await listed(), ['Home', 'Odd']);
    await page.selectOption('#kindFilter', 'themes');
    assert.deepEqual(await page.$eval('#allPages', (el) => el.textContent), 'No pages of this kind.');
    await page.selectOption('#kindFilter', 'all');
    assert.equal((await listed()).length, 5);
  });
});

describe('the binder', () => {
  const draft = () => book([['home', 'Home', { rank: 1 }], ['m', 'Book', { rank: 2 }], ['c1', 'One', { parent: 'm', rank: 1 }],
    ['c2', 'Two', { parent: 'm', rank: 2 }], ['s1', 'Storm', { parent: 'c1', rank: 1 }], ['s2', 'Dawn', { parent: 'c1', rank: 2 }],
    ['s3', 'Ferry', { parent: 'c2', rank: 1 }], ['loose', 'Loose']]);

  // [row chosen, keys, the binder after]
  const moves = [
    ['Dawn', ['Alt+Shift+ArrowUp'], ['Home', 'Book', '  One', '    Dawn', '    Storm', '  Two', '    Ferry', 'Loose']],
    ['Storm', ['Alt+Shift+ArrowDown', 'Alt+Shift+ArrowDown'], ['Home', 'Book', '  One', '    Dawn', '    Storm', '  Two', '    Ferry', 'Loose']],
    ['Dawn', ['Alt+Shift+ArrowLeft'], ['Home', 'Book', '  One', '    Storm', '  Dawn', '  Two', '    Ferry', 'Loose']],
    ['Two', ['Alt+Shift+ArrowRight'], ['Home', 'Book', '  One', '    Storm', '    Dawn', '    Two', '      Ferry', 'Loose']],
    ['Loose', ['Alt+Shift+ArrowUp', 'Alt+Shift+ArrowRight'], ['Home', '  Loose', 'Book', '  One', '    Storm', '    Dawn', '  Two', '    Ferry']],
    ['Home', ['Alt+Shift+ArrowUp', 'Alt+Shift+ArrowLeft'], ['Home', 'Book', '  One', '    Storm', '    Dawn', '  Two', '    Ferry', 'Loose']],
  ];
  for (const [title, keys, after] of moves) {
    it(`${title}: ${keys.join(', ')}`, async () => {
      const page = await openApp(browser, { storage: { ideaweave_data_v1: draft() } });
      await openBinder(page);
      await binderText(page);
      await chooseRow(page, title);
      for (const key of keys) {
        await page.keyboard.press(key);
        await page.clock.runFor(20);
      }
      assert.deepEqual(await binderText(page), after);
      await page.clock.runFor(1000);
      const kept = await storedPages(page);
      const parentOf = (id) => kept[id].parent ?? null;
      assert.deepEqual(await page.evaluate(() => Object.fromEntries(app.notebook.pageList().map((p) => [p.id, p.parent ?? null]))),
        Object.fromEntries(Object.keys(kept).map((id) => [id, parentOf(id)])));
    });
  }

  it('drags a scene with the mouse onto another chapter, and between two scenes', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: draft() } });
    await openBinder(page);
    await binderText(page);
    const box = async (title) => page.locator(`#binderSpacer .binder-row:has(.row-title:text-is("${title}"))`).boundingBox();
    const dragTo = async (title, x, y) => {
      const from = await box(title);
      await page.mouse.move(from.x + 40, from.y + from.height / 2);
      await page.mouse.down();
      for (let i = 1; i <= 5; i++) await page.mouse.move(from.x + 40, from.y + from.height / 2 + (y - from.y - from.height / 2) * i / 5);
      await page.mouse.up();
      await page.clock.runFor(50);
    };
    const two = await box('Two');
    await dragTo('Storm', two.x + 40, two.y + two.height / 2);
    assert.deepEqual(await binderText(page), ['Home', 'Book', '  One', '    Dawn', '  Two', '    Ferry', '    Storm', 'Loose']);
    const ferry = await box('Ferry');
    await dragTo('Dawn', ferry.x + 40, ferry.y + ferry.height * 0.9);
    assert.deepEqual(await binderText(page), ['Home', 'Book', '  One', '  Two', '    Ferry', '    Dawn', '    Storm', 'Loose']);
    await page.clock.runFor(1000);
    const kept = await storedPages(page);
    assert.deepEqual([kept.s1.parent, kept.s2.parent], ['c2', 'c2']);
    assert.ok(kept.s3.rank < kept.s2.rank && kept.s2.rank < kept.s1.rank);
    // A page cannot go under itself: dropped on its own child, nothing moves.
    const ferryRow = await box('Ferry');
    await dragTo('Two', ferryRow.x + 40, ferryRow.y + ferryRow.height / 2);
    assert.deepEqual(await binderText(page), ['Home', 'Book', '  One', '  Two', '    Ferry', '    Dawn', '    Storm', 'Loose']);
  });

  it('makes a page beside the one chosen and one under it, and opens it', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: draft() } });
    await openBinder(page);
    await binderText(page);
    await chooseRow(page, 'Storm');
    await page.click('#binderNewHere');
    await page.keyboard.type('Squall');
    await page.clock.runFor(50);
    await chooseRow(page, 'Two');
    await page.click('#binderNewChild');
    await page.keyboard.type('Harbour');
    await page.clock.runFor(1000);
    assert.deepEqual(await binderText(page), ['Home', 'Book', '  One', '    Storm', '    Squall', '    Dawn', '  Two', '    Ferry',
      '    Harbour', 'Loose']);
    assert.equal(await page.evaluate(() => app.notebook.data.pages[app.trail.current].title), 'Harbour');
  });

  it('builds only the rows in sight of a long notebook, goes to the last by key and opens it; Escape closes the binder', async () => {
    const rows = [['home', 'Home']];
    for (let i = 0; i < 5000; i++) rows.push(['p' + String(i).padStart(5, '0'), 'Page ' + i]);
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book(rows) } });
    await openBinder(page);
    const built = () => page.$$eval('#binderSpacer .binder-row', (els) => els.length);
    assert.ok(await built() < 80, 'rows built: ' + await built());
    await page.focus('#binderTree');
    await page.keyboard.press('End');
    await page.clock.runFor(50);
    assert.ok(await built() < 80);
    const last = await page.$$eval('#binderSpacer .binder-row .row-title', (els) => els.map((e) => e.textContent));
    assert.ok(last.includes('Page 4999'));
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => app.trail.current), 'p04999');
    await page.focus('#binderTree');
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => [app.binderPanel.isBinderOpen(), document.activeElement.id]), [false, 'binderToggle']);
  });

  it('places the pages of a damaged notebook, mends lost places with a notice, and keeps a trashed parent\'s pages for its return', async () => {
    const trashed = { id: 'old', title: 'Old', content: '', updated: 1, trashed: 2 };
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book([['home', 'Home'], ['a', 'Ant', { parent: 'b' }],
      ['b', 'Bee', { parent: 'c' }], ['c', 'Cat', { parent: 'a' }], ['d', 'Dog', { parent: 'd' }], ['e', 'Eel', { parent: 'gone', rank: 'x' }],
      ['f', 'Fox', { parent: 'old' }]], { trash: { old: trashed } }) } });
    await page.clock.runFor(50);
    assert.match(await page.$eval('#notice', (el) => el.textContent),
      /could not follow the place of 3 pages \(“Ant”, “Dog”, “Eel”\); they are now at the top level of the binder/);
    await openBinder(page);
    assert.deepEqual(await binderText(page), ['Home', 'Ant', '  Cat', '    Bee', 'Dog', 'Eel', 'Fox']);
    await page.clock.runFor(1000);
    const kept = await storedPages(page);
    assert.deepEqual(['a', 'b', 'c', 'd', 'e', 'f'].map((id) => kept[id].parent ?? null), [null, 'c', 'a', null, null, 'old']);
    await page.click('#hamburger');
    await page.click('#trashList button:text-is("Restore")');
    await page.clock.runFor(50);
    assert.deepEqual(await binderText(page), ['Home', 'Ant', '  Cat', '    Bee', 'Dog', 'Eel', 'Old', '  Fox']);
  });
});

describe('the manuscript', () => {
  it('waits for the whole notebook while a start still reads it: the binder says "Loading…" and nothing is made', async () => {
    const doc = book([['home', 'Home'], ['m', 'Novel'], ['c', 'Part', { parent: 'm', rank: 1 }], ['s', 'Scene', { parent: 'c', rank: 1 }]],
      { manuscript: { root: 'm' } });
    const page = await openApp(browser, { host: { preview: true, holdRead: true, store: { ideaweave_data_v1: doc } } });
    await page.clock.runFor(20);
    await until(page, () => app.notebook.partial);
    await openBinder(page);
    assert.equal(await page.$eval('#binderSpacer', (el) => el.textContent), 'Loading…');
    for (const button of ['#manuscriptCreate', '#manuscriptMark']) {
      if (!await page.isVisible(button)) continue;
      await page.click(button);
      assert.equal(await page.$eval('#autosaveStatus', (el) => el.textContent), 'Loading…');
    }
    assert.equal(await page.evaluate(() => Object.keys(app.notebook.data.pages).length), 4);
    await page.evaluate(() => window.fakeHost.letRead());
    await page.clock.runFor(450);
    await until(page, () => !app.notebook.partial);
    await page.clock.runFor(50);
    assert.deepEqual(await binderText(page), ['Home', 'Novel', '  Part', '    Scene']);
    assert.equal(await page.isVisible('#manuscriptOpen'), true);
    assert.equal(JSON.stringify(JSON.parse(await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1'))).manuscript), '{"root":"m"}');
  });

  it('is made on request with a chapter and a scene, never on its own', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book([['home', 'Home']]) } });
    await openBinder(page);
    await page.clock.runFor(1000);
    assert.equal('manuscript' in JSON.parse(await stored(page, 'ideaweave_data_v1')), false);
    assert.equal(await page.isVisible('#manuscriptOpen'), false);
    await page.click('#manuscriptCreate');
    await page.clock.runFor(1000);
    assert.deepEqual(await binderText(page), ['Home', 'Manuscript', '  Chapter 1', '    Scene 1']);
    const doc = JSON.parse(await stored(page, 'ideaweave_data_v1'));
    const root = doc.manuscript.root;
    assert.equal(doc.pages[root].kind, 'manuscript');
    assert.equal(await page.evaluate(() => app.notebook.data.pages[app.trail.current].title), 'Scene 1');
    assert.equal(await page.isVisible('#manuscriptCreate'), false);
  });

  it('shows the book as one text with each scene\'s words, the total, and targets with their progress', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book([['home', 'Home'],
      ['m', '<b>My</b> <script>Book</script>', { kind: 'manuscript' }],
      ['c1', 'One', { parent: 'm', rank: 1 }], ['s1', 'Storm', { parent: 'c1', rank: 1, target: 6 }], ['beat', 'Beat', { parent: 's1' }],
      ['c2', 'Two', { parent: 'm', rank: 2 }]], { manuscript: { root: 'm', target: 40 } }) } });
    await openBinder(page);
    await page.click('#manuscriptOpen');
    const view = () => page.evaluate(() => ({
      heading: app.dom.$('manuscriptHeading').textContent,
      total: document.getElementById('manuscriptTotal').textContent,
      parts: [...document.querySelectorAll('.manuscript-part')].map((p) => [p.querySelector('.part-title').textContent,
        p.querySelector('.part-count').textContent, p.querySelector('.progress').hidden ? null : p.querySelector('.progress').getAttribute('aria-valuenow')]),
      text: [...document.querySelectorAll('.manuscript-text')].map((t) => t.textContent),
      book: document.getElementById('manuscriptProgress').getAttribute('aria-valuetext'),
    }));
    // Every page holds three words ("Text of x."); a scene counts the pages under it.
    assert.deepEqual(await view(), {
      heading: '<b>My</b> <script>Book</script>',
      total: '12 of 40 words',
      parts: [['Storm', '6 of 6 words', '6'], ['Two', '3 words', null]],
      text: ['Text of c1.', 'Text of s1.Text of beat.', 'Text of c2.'],
      book: '30 %',
    });
    // A title of markup is its text, in the binder too.
    assert.ok((await page.$$eval('#binderSpacer .row-title', (els) => els.map((e) => e.textContent))).includes('<b>My</b> <script>Book</script>'));
    assert.equal(await page.$$eval('#binderSpacer b, #binderSpacer script, #manuscriptModal script', (els) => els.length), 0);
    await page.fill('.manuscript-part.level-chapter .target-field', '12');
    await page.press('.manuscript-part.level-chapter .target-field', 'Tab');
    await page.fill('#manuscriptTarget', '');
    await page.press('#manuscriptTarget', 'Tab');
    assert.deepEqual((await view()).parts[1], ['Two', '3 of 12 words', '3']);
    await page.clock.runFor(1000);
    const doc = JSON.parse(await stored(page, 'ideaweave_data_v1'));
    assert.equal(doc.pages.c2.target, 12);
    assert.deepEqual(doc.manuscript, { root: 'm' });
    // A scene's title opens it in the editor.
    await page.click('.part-title:text-is("Storm")');
    assert.equal(await page.evaluate(() => app.trail.current), 's1');
    assert.equal(await page.isVisible('#manuscriptModal'), false);
  });

  it('any page chosen in the binder can be used as the manuscript', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book([['home', 'Home'], ['n', 'Novel'], ['c', 'Part', { parent: 'n' }]]) } });
    await openBinder(page);
    await chooseRow(page, 'Novel');
    await page.click('#manuscriptMark');
    await page.click('#manuscriptOpen');
    assert.equal(await page.$eval('#manuscriptHeading', (el) => el.textContent), 'Novel');
    assert.deepEqual(await page.$$eval('.part-title', (els) => els.map((e) => e.textContent)), ['Part']);
  });
});
