// Link words to pages that exist: the popup's first entries, the page finder,
// and renamed pages whose link words are offered for update.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, notebook, link, stored, selectText } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// Selects the first occurrence of `text` in the editor and opens the popup
// for it as a double click does.
async function offer(page, text) {
  await selectText(page, text);
  return page.evaluate(() => {
    app.create.offerPageFor(getSelection().getRangeAt(0));
    return [...document.getElementById('pageTypePopup').children].map((e) => e.textContent);
  });
}

const linked = (id, text) => `<span class="link-word pulse" data-id="${id}" contenteditable="false">${text}</span>\u200B`;
const finderRows = (page) => page.$$eval('#finderList > div', (els) => els.map((e) => e.querySelector('.row-title')?.textContent ?? e.textContent));
const TYPES = ['Blank Page', 'New Story', 'Character', 'Cast Overview', 'Location', 'Plot Overview',
  'Timeline', 'Conflict Map', 'Themes & Motifs', 'World Rules', 'Scene'];

describe('the popup offers the page titled like the words', () => {
  const book = notebook([
    ['home', 'Home', 'Ask  tobias  now. TOBIAS too. Tobia no. Home here.'],
    ['p3', '  Tobias ', 'An older sailor, edited earlier.'],
    ['p2', 'Tobias', 'A sailor.'],
  ]);
  // The selected words, and the first entries of the popup.
  const cases = [
    [' tobias ', ['Link to “Tobias”', 'Link to existing page…']],
    ['TOBIAS', ['Link to “Tobias”', 'Link to existing page…']],
    ['Tobia', ['Link to existing page…']],
    ['Home', ['Link to existing page…']],  // the page on screen is never offered
  ];
  it('ignoring case and spaces at either end, the latest edited of equals, never the page itself; then the eleven types', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    for (const [words, first] of cases) {
      const entries = await offer(page, words);
      assert.deepEqual(entries.slice(0, first.length), first, words);
      assert.deepEqual(entries.slice(first.length), TYPES, words);
    }
    await page.close();
  });

  it('one click links the words to it with a new link\'s markup; the trail stays; one undo takes it back', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book }, settle: 500 });
    await offer(page, 'TOBIAS');
    await page.click('#pageTypePopup .link-option >> nth=0');
    const content = 'Ask  tobias  now. ' + linked('p2', 'TOBIAS') + ' too. Tobia no. Home here.';
    const state = await page.evaluate(() => ({ content: app.notebook.data.pages.home.content, editor: editor.innerHTML, current: app.trail.current, path: app.trail.path,
      pages: Object.keys(app.notebook.data.pages), popup: app.popup.isPopupShown(), focus: document.activeElement.id, stamped: app.notebook.data.pages.home.updated }));
    assert.deepEqual(state, { content, editor: content, current: 'home', path: ['home'], pages: ['home', 'p3', 'p2'],
      popup: false, focus: 'editor', stamped: Date.parse('2026-01-15T09:00:00.500Z') });
    // Typing goes on after the link.
    await page.keyboard.type('!');
    assert.ok(await page.evaluate(() => app.notebook.data.pages.home.content.includes('TOBIAS</span>\u200B! too.')));
    await page.clock.runFor(400);
    assert.equal(JSON.parse(await stored(page, 'ideaweave_data_v1')).pages.home.content, content.replace('\u200B', '\u200B!'));
    // The link leads there.
    await page.keyboard.press('Control+Z');
    await page.keyboard.press('Control+Z');
    assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), 'Ask  tobias  now. TOBIAS too. Tobia no. Home here.');
    await page.keyboard.press('Control+Y');
    await page.click('#editor .link-word');
    assert.deepEqual(await page.evaluate(() => [app.trail.current, app.trail.path]), ['p2', ['home', 'p2']]);
    await page.close();
  });
});

describe('the page finder', () => {
  const rows = [
    ['home', 'Home', 'The ship mara sails.'],
    ['a', 'Tamara', ''],           // inside a word
    ['b', 'Marathon', ''],          // begins with it
    ['c', 'Old Mara', ''],          // a word begins with it
    ['d', 'Mara', ''],              // the title itself
    ['e', 'Mara Vell', ''],         // begins with it, edited later
    ['f', 'Harbour', ''],
    ['g', '', ''],
    ['h', '<b>Bold</b> & "quoted"\nsecond line ' + 'very long '.repeat(40), ''],
  ];
  const book = notebook(rows);

  it('opens with the words as the query, best matches first; arrows and Enter link the words, the trail stays', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    await offer(page, 'mara');
    await page.click('#pageTypePopup .link-option:has-text("Link to existing page")');
    assert.deepEqual(await page.evaluate(() => [app.link.isFinderShown(), app.popup.isPopupShown(), document.activeElement.id, finderInput.value]),
      [true, false, 'finderInput', 'mara']);
    assert.deepEqual(await finderRows(page), ['Mara', 'Mara Vell', 'Marathon', 'Old Mara', 'Tamara']);

    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.$eval('#finderInput', (el) => el.getAttribute('aria-activedescendant')), 'finderOption1');
    await page.keyboard.press('Enter');
    const content = 'The ship ' + linked('e', 'mara') + ' sails.';
    assert.deepEqual(await page.evaluate(() => [app.link.isFinderShown(), app.notebook.data.pages.home.content, app.trail.current, app.trail.path, Object.keys(app.notebook.data.pages).length]),
      [false, content, 'home', ['home'], rows.length]);
    await page.close();
  });

  it('filters as the query is typed; a click chooses; Escape gives the selection back to the editor', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    await offer(page, 'ship');
    await page.click('#pageTypePopup .link-option');
    assert.deepEqual(await finderRows(page), ['No page has that in its title']);
    // Empty: every page but the one on screen, the latest edited first.
    await page.keyboard.press('Backspace');
    assert.deepEqual(await finderRows(page), ['<b>Bold</b> & "quoted" second line ' + 'very long '.repeat(40).trim(), 'Untitled',
      'Harbour', 'Mara Vell', 'Mara', 'Old Mara', 'Marathon', 'Tamara']);
    // Titles of markup, line feeds and great length stay text, on one line.
    const shown = await page.$$eval('#finderList .finder-option', (els) => els.slice(0, 3).map((e) =>
      [e.querySelector('.row-title').childElementCount, e.offsetHeight, e.querySelector('.row-title').scrollWidth > e.querySelector('.row-title').clientWidth]));
    assert.deepEqual(shown.map(([elements, , cut]) => [elements, cut]), [[0, true], [0, false], [0, false]]);
    assert.equal(new Set(shown.map(([, height]) => height)).size, 1);

    await page.keyboard.type('HARB');
    assert.deepEqual(await finderRows(page), ['Harbour']);
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => [app.link.isFinderShown(), document.activeElement.id, getSelection().toString(), app.notebook.data.pages.home.content]),
      [false, 'editor', 'ship', 'The ship mara sails.']);

    await offer(page, 'ship');
    await page.click('#pageTypePopup .link-option');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('harb');
    await page.click('#finderList .finder-option');
    assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), 'The ' + linked('f', 'ship') + ' mara sails.');
    // A click outside closes it and links nothing.
    await offer(page, 'sails');
    await page.click('#pageTypePopup .link-option');
    await page.mouse.click(5, 700);
    assert.deepEqual(await page.evaluate(() => [app.link.isFinderShown(), app.notebook.data.pages.home.content.includes('sails.')]), [false, true]);
    await page.close();
  });

  it('the popup\'s entries are reached with Down, and Enter opens the finder', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    await offer(page, 'Mara'.toLowerCase());
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Link to existing page…');
    await page.keyboard.press('Enter');
    assert.deepEqual(await page.evaluate(() => [app.link.isFinderShown(), document.activeElement.id]), [true, 'finderInput']);
    await page.close();
  });
});

describe('a renamed page', () => {
  // Mara (p1) is linked from Home twice (once by another name) and from
  // Bee; Cee links a different page that reads "Mara" too.
  const book = notebook([
    ['home', 'Home', 'See ' + link('p1', 'Mara') + '\u200B, ' + link('p1', 'the smuggler') + '\u200B.'],
    ['p1', 'Mara', 'A smuggler.'],
    ['bee', 'Bee', '<p>Ask ' + link('p1', 'Mara') + '\u200B and ' + link('p1', ' Mara ') + '</p>'],
    ['cee', 'Cee', 'Not her: ' + link('p9', 'Mara')],
    ['p9', 'Mara', 'Another Mara.'],
  ]);
  const open = () => openApp(browser, { storage: { ideaweave_data_v1: book, ideaweave_path: '["home","p1"]' } });

  async function retitle(page, title) {
    await page.click('#pageTitle');
    await page.keyboard.press('Control+A');
    if (title) await page.keyboard.type(title);
    else await page.keyboard.press('Backspace');
  }
  const toast = (page) => page.evaluate(() => app.dom.$('toast').classList.contains('open') ? [app.dom.$('toastText').textContent, app.dom.$('toastAction').textContent] : null);

  it('offers, once the title field is left, to update the link words that read the old title', async () => {
    const page = await open();
    await retitle(page, 'Mara Vell');
    assert.equal(await toast(page), null, 'nothing is offered while typing');
    await page.click('#editor');
    assert.deepEqual(await toast(page), ['3 links on other pages still read “Mara”.', 'Update 3 links to the new name']);
    await page.click('#toastAction');
    const contents = await page.evaluate(() => Object.fromEntries(Object.values(app.notebook.data.pages).map((p) => [p.id, p.content])));
    const ce = (id, text) => `<span class="link-word" data-id="${id}" contenteditable="false">${text}</span>`;
    assert.equal(contents.home, 'See ' + ce('p1', 'Mara Vell') + '\u200B, ' + ce('p1', 'the smuggler') + '\u200B.');
    assert.equal(contents.bee, '<p>Ask ' + ce('p1', 'Mara Vell') + '\u200B and ' + ce('p1', 'Mara Vell') + '</p>');
    assert.equal(contents.cee, 'Not her: ' + ce('p9', 'Mara'));
    assert.match(await page.$eval('#notice', (el) => el.textContent), /Updated 3 links to “Mara Vell”/);
    // The pages changed are stamped; the others are not.
    assert.deepEqual(await page.evaluate(() => ['home', 'bee', 'cee'].map((id) => app.notebook.data.pages[id].updated === Date.now())), [true, true, false]);
    await page.clock.runFor(400);
    assert.equal(JSON.parse(await stored(page, 'ideaweave_data_v1')).pages.bee.content, contents.bee);

    // On each page the update is one step of that page's own history.
    await page.evaluate(() => app.view.go('bee'));
    await page.click('#editor');
    await page.keyboard.press('Control+Z');
    assert.equal(await page.evaluate(() => app.notebook.data.pages.bee.content), JSON.parse(book).pages.bee.content);
    assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), contents.home);
    await page.keyboard.press('Control+Y');
    assert.equal(await page.evaluate(() => app.notebook.data.pages.bee.content), contents.bee);
    await page.close();
  });

  it('updates the page on screen there too: the next keystroke keeps the new name, and undo takes it back', async () => {
    const page = await open();
    await retitle(page, 'Mara Vell');
    await page.click('.crumb[data-id="home"]');
    await page.click('#toastAction');
    const updated = 'See ' + link('p1', 'Mara Vell');
    assert.ok((await page.$eval('#editor', (el) => el.innerHTML)).startsWith(updated), 'the editor shows the new name');
    await page.click('#editor');
    await page.keyboard.press('End');
    await page.keyboard.type('!');
    const content = await page.evaluate(() => app.notebook.data.pages.home.content);
    assert.ok(content.startsWith(updated) && content.endsWith('!'), content);
    await page.clock.runFor(400);
    assert.equal(JSON.parse(await stored(page, 'ideaweave_data_v1')).pages.home.content, content);
    await page.keyboard.press('Control+Z');
    assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), content.slice(0, -1));
    await page.keyboard.press('Control+Z');
    assert.equal(await page.$eval('#editor', (el) => el.textContent), 'See Mara\u200B, the smuggler\u200B.');
    await page.close();
  });

  it('offers nothing when no link reads the old title, for an emptied title, or when kept; an offer left open carries its old title on', async () => {
    const page = await open();
    await retitle(page, 'Mara');  // the same title again
    await page.click('#editor');
    assert.equal(await toast(page), null);
    await retitle(page, '');
    await page.click('#editor');
    assert.equal(await toast(page), null);

    await retitle(page, 'Mara V');
    await page.click('#editor');
    assert.deepEqual((await toast(page))[1], 'Update 3 links to the new name');
    await retitle(page, 'Mara Vell');
    await page.click('#editor');
    assert.deepEqual(await toast(page), ['3 links on other pages still read “Mara”.', 'Update 3 links to the new name']);
    await page.click('#toastDismiss');
    assert.equal(await toast(page), null);
    await retitle(page, 'Captain Vell');  // the links still read "Mara", not the title kept
    await page.click('#editor');
    assert.equal(await toast(page), null);

    // A page nobody links to by its title.
    await page.evaluate(() => app.view.go('bee'));
    await retitle(page, 'Bee Two');
    await page.click('#editor');
    assert.equal(await toast(page), null);
    assert.deepEqual(await page.evaluate(() => app.notebook.data.pages.home.content), JSON.parse(book).pages.home.content);
    await page.close();
  });
});
