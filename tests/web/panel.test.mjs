// The side panel: its lists and search, opening and closing (clicks and
// swipes), and the appearance and accessibility switches.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, notebook, link, stored } from './harness.mjs';
import { installLiteral } from './literal.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const texts = (page, box) => page.$$eval(`#${box} > div`, (els) => els.map((e) => e.textContent));
const isOpen = (page) => page.evaluate(() => [slidePanel.classList.contains('open'), document.body.classList.contains('sidebar-open')]);

describe('lists', () => {
  const book = notebook([
    ['home', 'Home', link('a', 'A') + link('a', 'A again') + link('p1', 'one')],
    ['a', 'Alpha', link('a', 'me') + link('b', 'B')],
    ['b', 'Beta', link('home', 'home')],
    ['p1', 'One', ''],
    ['p12', 'Twelve', 'mentions p1 and data-id=p12 without quotes'],
    ['self', 'Selfish', link('self', 'me')],
  ]);

  it('backlinks: once per page, never the page itself', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book, ideaweave_path: '["home","a"]' } });
    assert.deepEqual(await texts(page, 'backlinks'), ['Home']);
    await page.evaluate(() => app.view.go('home'));
    assert.deepEqual(await texts(page, 'backlinks'), ['Beta']);
    await page.evaluate(() => app.view.go('self'));
    assert.deepEqual(await texts(page, 'backlinks'), []);
    await page.close();
  });

  it('orphans: the closing quote counts, Home never is one, a self-link is a link', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    assert.deepEqual(await texts(page, 'orphans'), ['Twelve']);
    await page.close();
  });

  it('timeline: ten latest, ties in document order', async () => {
    const rows = Array.from({ length: 14 }, (_, i) => [i ? 'p' + i : 'home', 'Page ' + i, '']);
    const doc = JSON.parse(notebook(rows));
    for (const [i, p] of Object.values(doc.pages).entries()) p.updated = i < 6 ? 100 : 50 + i;
    const page = await openApp(browser, { storage: { ideaweave_data_v1: JSON.stringify(doc) } });
    // Home is shown, but its stamp comes with the save after this render.
    assert.deepEqual(await texts(page, 'timeline'),
      ['Page 0', 'Page 1', 'Page 2', 'Page 3', 'Page 4', 'Page 5', 'Page 13', 'Page 12', 'Page 11', 'Page 10']);
    await page.close();
  });

  it('a new notebook shows empty backlinks and orphans and one timeline entry', async () => {
    const page = await openApp(browser);
    assert.deepEqual([await texts(page, 'backlinks'), await texts(page, 'orphans'), await texts(page, 'timeline')], [[], [], ['Home']]);
    await page.close();
  });
});

describe('search', () => {
  const book = notebook([
    ['home', 'Home', '<p>Harbour lights</p><p>at dusk</p>'],
    ['a', 'The Lighthouse Keeper', '<span class="link-word" data-id="home">Ishmael</span> keeps watch'],
    ['b', 'Café Noir', 'Strong COFFEE'],
  ]);
  const cases = [
    ['', ['Type to search…']],
    ['   ', ['Type to search…']],
    ['zebra', ['No matches']],
    ['coffee', ['Café Noir']],
    ['CAFÉ', ['Café Noir']],
    ['keeper ishmael', ['The Lighthouse Keeper']],  // last word of the title, first of the text
    ['lightsat', ['Home']],                          // lines run together
    ['lights at', ['No matches']],
    ['span', ['No matches']],                        // markup never matches
    ['data-id', ['No matches']],
    ['e', ['Home', 'The Lighthouse Keeper', 'Café Noir']],
  ];
  it('matches title and text, case-insensitively, never markup', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    await page.click('#hamburger');
    for (const [query, expected] of cases) {
      await page.fill('#searchBox', query);
      const got = await page.$$eval('#searchResults > div', (els) => els.map((e) => (e.querySelector('b') || e).textContent));
      assert.deepEqual(got, expected, JSON.stringify(query));
    }
    await page.close();
  });

  it('a result opens its page and closes the panel; the query survives renders', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    await page.click('#hamburger');
    await page.fill('#searchBox', 'noir');
    await page.click('#searchResults > div');
    assert.equal(await page.evaluate(() => app.trail.current), 'b');
    assert.deepEqual(await isOpen(page), [false, false]);
    assert.deepEqual(await page.$$eval('#searchResults b', (els) => els.map((e) => e.textContent)), ['Café Noir']);
    await page.close();
  });

  it('gives the same lists and word counts as the plain definitions on random notebooks', async () => {
    const page = await openApp(browser);
    await page.addScriptTag({ content: `(${installLiteral})()` });
    const mismatches = await page.evaluate(() => {
      let s = 7 | 0;  // xorshift32
      const rand = (n) => { s ^= s << 13; s ^= s >>> 17; s ^= s << 5; return (s >>> 0) % n; };
      const words = ['rust', 'Mirror', 'bird', 'ÉCLAT', 'p1', 'data', 'span', 'class', 'quote"', 'Σ', 'night'];
      const found = [];
      const ids = (list) => list.map((p) => p.id).join(',');
      for (let round = 0; round < 40; round++) {
        const n = 2 + rand(30);
        const idList = ['home', ...Array.from({ length: n }, (_, i) => ['p1', 'p12', 'p123', 'x"y', 'p' + (1000 + i)][i < 4 ? i : 4])];
        const pages = {};
        for (const id of idList) {
          let content = '';
          for (let k = rand(6); k > 0; k--) {
            const target = rand(5) ? idList[rand(idList.length)] : 'missing' + rand(3);
            const w = words[rand(words.length)];
            content += [
              `<span class="link-word" data-id="${target.replace(/"/g, '&quot;')}">${w}</span>\u200B`,
              `<div class="link-word" data-id="${target}">${w}</div>`,
              `<p>${w} ${words[rand(words.length)]}</p>`,
              `<br>${w}`,
              `data-id=&quot;${target}&quot;`,
            ][rand(5)];
          }
          pages[id] = { id, title: words[rand(words.length)] + ' ' + words[rand(words.length)], content, updated: rand(5) };
        }
        app.notebook.useNotebook({ pages });
        app.facts.clearFacts();
        const list = Object.values(pages);
        for (const id of idList) {
          if (ids(app.facts.backlinksOf(id, list)) !== ids(literal.backlinks(app.notebook.data, id))) found.push(['backlinks', round, id]);
        }
        if (ids(app.facts.orphansIn(list)) !== ids(literal.orphans(app.notebook.data))) found.push(['orphans', round]);
        if (ids(app.facts.timelineOf(list)) !== ids(literal.timeline(app.notebook.data))) found.push(['timeline', round]);
        for (const p of list) if (app.facts.wordsOf(p) !== literal.words(p.content)) found.push(['words', round, p.id]);
        for (let k = 0; k < 15; k++) {
          const p = list[rand(list.length)];
          const hay = (p.title + ' ' + literal.strip(p.content));
          const start = rand(hay.length);
          const queries = [hay.slice(start, start + 1 + rand(8)), words[rand(words.length)], 'data-id', 'class'];
          for (const q of queries) {
            if (q && ids(app.panels.searchPages(q)) !== ids(literal.search(app.notebook.data, q))) found.push(['search', round, q]);
          }
        }
      }
      return found;
    });
    assert.deepEqual(mismatches, []);
    await page.close();
  });
});

describe('opening and closing', () => {
  const book = notebook([['home', 'Home', link('a', 'A')], ['a', 'Alpha', ''], ['b', 'Beta', '']]);

  it('hamburger toggles; close button and outside clicks close; the panel keeps its own clicks', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    assert.deepEqual(await isOpen(page), [false, false]);
    await page.click('#hamburger');
    assert.deepEqual(await isOpen(page), [true, true]);
    for (const inside of ['#searchBox', '#themeLight', '#fontUp', '#exportBtn', '#exportMd', '#slidePanel h3']) {
      await page.click(inside);
      assert.deepEqual(await isOpen(page), [true, true], inside);
    }
    await page.click('#closeSidebar');
    assert.deepEqual(await isOpen(page), [false, false]);
    await page.click('#hamburger');
    await page.mouse.click(900, 500);
    assert.deepEqual(await isOpen(page), [false, false]);
    await page.close();
  });

  // The panel slides in over a quarter second; its controls must be in
  // reach of the focus from the first frame, not when their own transitions
  // catch up (on a busy machine, many frames later).
  it('every control in the panel takes the focus at once as it opens', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    const unreachable = await page.evaluate(() => {
      document.getElementById('hamburger').click();
      return [...slidePanel.querySelectorAll('button, input, [tabindex]')].filter((el) => {
        el.focus();
        return document.activeElement !== el;
      }).map((el) => el.id || el.textContent);
    });
    assert.deepEqual(unreachable, []);
    await page.close();
  });

  it('choosing a list entry opens the page and closes the panel', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    await page.click('#hamburger');
    await page.click('#orphans > div:has-text("Beta")');
    assert.equal(await page.evaluate(() => app.trail.current), 'b');
    assert.deepEqual(await isOpen(page), [false, false]);
    assert.equal(await page.$eval('main', (el) => getComputedStyle(el).marginLeft) !== '280px', true);
    await page.close();
  });

  it('Import JSON closes the panel as the file chooser opens', async () => {
    const page = await openApp(browser);
    await page.click('#hamburger');
    const chooser = page.waitForEvent('filechooser');
    await page.click('#importBtn');
    await chooser;
    assert.deepEqual(await isOpen(page), [false, false]);
    await page.close();
  });

  // One finger: start, moves, end.
  const swipe = (page, points) => page.evaluate((pts) => {
    const fire = (type, [x, y], list) => {
      const t = new Touch({ identifier: 1, target: document.body, clientX: x, clientY: y });
      document.body.dispatchEvent(new TouchEvent(type, { bubbles: true, touches: list ? [t] : [], changedTouches: [t] }));
    };
    fire('touchstart', pts[0], true);
    for (const p of pts.slice(1)) fire('touchmove', p, true);
    fire('touchend', pts.at(-1), false);
  }, points);

  const swipes = [
    { name: 'from the left edge, 41 px right, opens', open: false, points: [[10, 300], [51, 300]], after: true },
    { name: 'starting at x = 24 does not open', open: false, points: [[24, 300], [90, 300]], after: false },
    { name: 'exactly 40 px right does not open', open: false, points: [[5, 300], [45, 300]], after: false },
    { name: '25 px sideways and 35 px down is not a swipe', open: false, points: [[5, 300], [30, 335], [80, 335]], after: false },
    { name: 'recognised first, then far enough, opens', open: false, points: [[5, 300], [26, 310], [60, 340]], after: true },
    { name: 'inside the open panel, 41 px left, closes', open: true, points: [[200, 300], [159, 300]], after: false },
    { name: 'outside the open panel does not close it', open: true, points: [[300, 300], [100, 300]], after: true },
  ];
  for (const s of swipes) {
    it('swipe ' + s.name, async () => {
      const page = await openApp(browser, { hasTouch: true });
      if (s.open) await page.evaluate(() => app.panels.openPanel());
      await swipe(page, s.points);
      assert.deepEqual(await isOpen(page), [s.after, s.after]);
      await page.close();
    });
  }
});

describe('switches', () => {
  it('theme, large text and high contrast; only the theme is stored', async () => {
    const page = await openApp(browser);
    await page.click('#hamburger');
    await page.click('#themeDark');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    assert.equal(await stored(page, 'ideaweave_theme'), 'dark');
    const body = () => page.evaluate(() => [document.body.classList.contains('large-text'), document.body.classList.contains('high-contrast')]);
    await page.click('#fontDown');
    assert.deepEqual(await body(), [false, false]);
    await page.click('#fontUp');
    await page.click('#fontUp');
    assert.deepEqual(await body(), [true, false]);
    assert.equal(await page.$eval('#pageTitle', (el) => getComputedStyle(el).fontSize), '18.4px');  // 1.15em, below 1.5em
    await page.click('#highContrast');
    assert.deepEqual(await body(), [true, true]);
    assert.deepEqual(await isOpen(page), [true, true]);
    // The filter sits on the root, so fixed elements stay fixed to the window.
    await page.evaluate(() => { document.getElementById('editor').style.minHeight = '3000px'; window.scrollTo(0, 1500); });
    assert.equal(await page.$eval('#slidePanel', (el) => Math.round(el.getBoundingClientRect().top)), 0);
    await page.click('#highContrast');
    assert.deepEqual(await body(), [true, false]);
    await page.reload();
    await page.waitForFunction(() => window.app?.notebook.data !== undefined, null, { polling: 50 }).catch(() => {});
    assert.deepEqual(await body(), [false, false]);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    await page.close();
  });
});
