// Word counts (the page's, the selection's, the notebook's, kept as pages
// change) and find in page.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, notebook, link, stored, chooseImport } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const wordCount = (page) => page.$eval('#wordCount', (el) => el.textContent);

describe('word counts', () => {
  // Content, and the words it holds.
  const cases = [
    ['', 0],
    ['   &nbsp; <br> \u200B <p> </p>', 0],
    [link('a', 'Mara') + '\u200B' + link('b', 'Tobias Vell') + '\u200B', 3],
    ['<p>one</p><p>two</p>three<br>four', 4],
    ['<div class="link-word" data-id="a">Cast</div><div class="link-word" data-id="b">Locations</div>', 2],
    ['Ma<b>ra</b> <i>and</i>&nbsp;To<span>bias</span>', 3],
    ['don’t stop, well-known — rock’n’roll', 4],
    ['naïve cafe\u0301 Ünïcode 42 3.5', 6],
    ['<h2>Story Hub</h2><br>', 2],
    ['Key Landmarks:<br><br>Cultural Notes:', 4],
    ['<ul><li>a</li><li>b</li></ul>', 2],
  ];
  it('counts words across formatting and link words, parted by blocks and line breaks; white space alone is none', async () => {
    const page = await openApp(browser);
    await page.clock.runFor(10);  // the notebook's first count
    for (const [content, words] of cases) {
      const shown = await page.evaluate((c) => {
        app.notebook.data.pages.home.content = c;
        app.view.render();
        return document.getElementById('wordCount').textContent;
      }, content);
      assert.equal(shown, `${words} ${words === 1 ? 'word' : 'words'} · ${words} in the notebook`, content);
    }
    await page.close();
  });

  it('shows the selection\'s count, and keeps the notebook\'s total as pages are typed in, made, trashed, restored and imported', async () => {
    const book = notebook([
      ['home', 'Home', 'One two three four five.'],
      ['a', 'A', '<p>alpha beta</p>'],
      ['b', 'B', 'gamma'],
    ]);
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    // The whole notebook is counted in slices after start-up.
    await page.clock.runFor(50);
    assert.equal(await wordCount(page), '5 words · 8 in the notebook');
    // Every count the page shows must equal a count made afresh.
    const recount = () => page.evaluate(() => Object.values(app.notebook.data.pages).reduce((n, p) => {
      const el = document.createElement('div');
      el.innerHTML = p.content.replace(/<(br|\/p|\/div|\/li|\/h[1-6])>/g, ' $&');
      return n + (el.textContent.match(/[\p{L}\p{N}]+(?:['’-][\p{L}\p{N}]+)*/gu) || []).length;
    }, 0));

    await page.evaluate(() => {
      const t = editor.firstChild;
      const r = document.createRange();
      r.setStart(t, 4);
      r.setEnd(t, 13);
      getSelection().removeAllRanges();
      getSelection().addRange(r);
    });
    await page.clock.runFor(20);
    assert.equal(await wordCount(page), '5 words · 2 selected · 8 in the notebook');

    await page.click('#editor');
    await page.keyboard.press('End');
    await page.keyboard.type(' six seven');
    await page.clock.runFor(300);
    assert.equal(await wordCount(page), '7 words · 10 in the notebook');

    // A character page from "six": the template's words and the name.
    await page.evaluate(async () => {
      const t = editor.firstChild;
      const r = document.createRange();
      r.setStart(t, t.data.indexOf('six'));
      r.setEnd(t, t.data.indexOf('six') + 3);
      await app.create.createPageFromSelection(r, 'character');
    });
    await page.clock.runFor(300);
    assert.equal(await page.evaluate(() => app.wordcount.wordTotal.sum), await recount());
    const withCharacter = await recount();

    await page.click('#trashPage');
    await page.clock.runFor(300);
    assert.equal(await page.evaluate(() => app.wordcount.wordTotal.sum), await recount());
    assert.ok(await recount() < withCharacter);
    await page.click('#toastAction');
    await page.clock.runFor(300);
    assert.equal(await page.evaluate(() => app.wordcount.wordTotal.sum), withCharacter);

    // Undo on a page counts too.
    await page.click('#crumbs .crumb[data-index="0"]');
    await page.click('#editor');
    await page.keyboard.press('Control+Z');
    await page.clock.runFor(300);
    assert.equal(await page.evaluate(() => app.wordcount.wordTotal.sum), await recount());

    // An import is counted afresh.
    await chooseImport(page, notebook([['home', 'Home', 'solo'], ['x', 'X', 'two words']]), 'in.json');
    await page.click('#replaceConfirm');
    await page.waitForFunction(() => app.notebook.data.pages.x);
    await page.clock.runFor(50);
    assert.equal(await wordCount(page), '1 word · 3 in the notebook');
    await page.close();
  });
});

describe('find in page', () => {
  const home = '<p>Mara sails. ' + link('m', 'Mara') + '\u200B today, and Ma<b>ra</b> again.</p><p>MARA</p><p>salt</p><p>rust at dusk</p>';
  const book = notebook([['home', 'Home', home], ['m', 'Mara', 'Mara alone. Not mara-like, MARA.']]);
  const findState = (page) => page.evaluate(() => ({
    open: app.find.isFindOpen(), count: app.dom.$('findCount').textContent, focus: document.activeElement.id,
    painted: new Set([...document.querySelectorAll('#findMarks .find-mark')].map((m) => m.dataset.match)).size,
    current: [...new Set([...document.querySelectorAll('#findMarks .find-mark.current')].map((m) => m.dataset.match))]
      .map((i) => app.find.findMatches().ranges[i].toString()).join(),
  }));

  it('Ctrl+F finds across formatting and link words; Enter, Shift+Enter and the arrows step round; nothing enters the page', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book }, settle: 500 });
    await page.click('#editor');
    await page.keyboard.press('Control+F');
    assert.deepEqual(await findState(page), { open: true, count: '', focus: 'findInput', painted: 0, current: '' });
    await page.keyboard.type('mara');
    assert.deepEqual(await findState(page), { open: true, count: '1 of 4', focus: 'findInput', painted: 4, current: 'Mara' });
    const steps = [['Enter', '2 of 4'], ['Enter', '3 of 4'], ['ArrowDown', '4 of 4'], ['Enter', '1 of 4'], ['Shift+Enter', '4 of 4'], ['ArrowUp', '3 of 4']];
    for (const [key, count] of steps) {
      await page.keyboard.press(key);
      assert.equal((await findState(page)).count, count, key);
    }
    // The third match runs across the bold; the marks are not markup.
    assert.equal((await findState(page)).current, 'Mara');
    assert.equal(await page.evaluate(() => editor.innerHTML), home);
    await page.clock.runFor(1000);
    assert.equal(JSON.parse(await stored(page, 'ideaweave_data_v1')).pages.home.content, home);

    // Escape: closed, back in the editor with that match selected.
    await page.keyboard.press('Escape');
    assert.deepEqual(await findState(page), { open: false, count: '', focus: 'editor', painted: 0, current: '' });
    assert.deepEqual(await page.evaluate(() => {
      const r = getSelection().getRangeAt(0);
      return [r.toString(), r.startContainer.data, r.endContainer.parentElement.localName];
    }), ['Mara', '\u200B today, and Ma', 'b']);
    await page.close();
  });

  // Queries and what they find in Home.
  const queries = [
    ['MARA', '1 of 4'],
    ['sails. mara today', '1 of 1'],   // over the link word and its zero-width space
    ['saltrust', 'No matches'],        // never across blocks
    ['salt', '1 of 1'],
    ['  ', ''],
    ['span', 'No matches'],            // never in markup
    ['xyz', 'No matches'],
  ];
  it('matches ignore case, never cross blocks or reach markup; typing in the page and another page update it', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    await page.click('#editor');
    await page.keyboard.press('Control+F');
    for (const [query, count] of queries) {
      await page.fill('#findInput', query);
      assert.equal((await findState(page)).count, count, query);
    }
    await page.fill('#findInput', 'dusk');
    await page.click('#editor');
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' and dusk');
    await page.clock.runFor(200);
    assert.deepEqual(await findState(page), { open: true, count: '1 of 2', focus: 'editor', painted: 2, current: 'dusk' });
    // Escape from the editor closes the bar and leaves the caret where it is.
    await page.keyboard.press('Escape');
    assert.deepEqual([(await findState(page)).open, await page.evaluate(() => getSelection().isCollapsed)], [false, true]);

    // Ctrl+F takes the selected words; another page is searched from its start.
    await page.evaluate(() => {
      const t = editor.querySelector('p').firstChild;
      const r = document.createRange();
      r.setStart(t, 0);
      r.setEnd(t, 4);
      getSelection().removeAllRanges();
      getSelection().addRange(r);
    });
    await page.keyboard.press('Control+F');
    assert.deepEqual([await page.inputValue('#findInput'), (await findState(page)).count], ['Mara', '1 of 4']);
    await page.evaluate(() => app.view.go('m'));
    assert.equal((await findState(page)).count, '1 of 3');
    await page.close();
  });

  it('marks the matches on screen in a long chapter, and those it scrolls to', async () => {
    const lines = Array.from({ length: 400 }, (_, i) => '<p>Line ' + i + ' of the tide.</p>').join('');
    const page = await openApp(browser, { storage: { ideaweave_data_v1: notebook([['home', 'Home', lines]]) } });
    await page.click('#editor');
    await page.keyboard.press('Control+Home');
    await page.keyboard.press('Control+F');
    await page.keyboard.type('tide');
    const marks = () => page.evaluate(() => {
      const shown = [...document.querySelectorAll('#findMarks .find-mark')].filter((m) => {
        const b = m.getBoundingClientRect();
        return b.bottom > 0 && b.top < innerHeight;
      });
      return { drawn: document.querySelectorAll('#findMarks .find-mark').length, shown: shown.length,
        current: shown.filter((m) => m.classList.contains('current')).map((m) => m.dataset.match) };
    });
    const first = await marks();
    assert.equal((await findState(page)).count, '1 of 400');
    assert.deepEqual(first.current, ['0']);
    assert.ok(first.shown > 5 && first.drawn < 200, JSON.stringify(first));
    // Back from the first match to the last: the page scrolls there and its
    // marks are drawn on the next frame.
    await page.keyboard.press('Shift+Enter');
    await page.clock.runFor(50);
    const last = await marks();
    assert.equal((await findState(page)).count, '400 of 400');
    assert.deepEqual(last.current, ['399']);
    assert.ok(last.shown > 5, JSON.stringify(last));
    await page.close();
  });
});
