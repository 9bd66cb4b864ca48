// The side panel: its arrangement (the page, finding pages, settings and
// files in groups that fold), its lists and search and how they follow the
// notebook, opening and closing (clicks and swipes), and the appearance and
// accessibility switches and how they look.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, notebook, link, stored, unfold, until } from './harness.mjs';
import { installLiteral } from './literal.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const texts = (page, box) => page.$$eval(`#${box} > div`, (els) => els.map((e) => e.textContent));
const isOpen = (page) => page.evaluate(() => [slidePanel.classList.contains('open'), document.body.classList.contains('sidebar-open')]);

// The lists are built while the panel is open (and as it opens).
const openWith = async (opts) => {
  const page = await openApp(browser, opts);
  await page.evaluate(() => app.panels.openPanel());
  return page;
};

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
    const page = await openWith({ storage: { ideaweave_data_v1: book, ideaweave_path: '["home","a"]' } });
    assert.deepEqual(await texts(page, 'backlinks'), ['Home']);
    await page.evaluate(() => app.view.go('home'));
    assert.deepEqual(await texts(page, 'backlinks'), ['Beta']);
    await page.evaluate(() => app.view.go('self'));
    assert.deepEqual(await texts(page, 'backlinks'), ['No pages link here yet.']);
    await page.close();
  });

  it('orphans: the closing quote counts, Home never is one, a self-link is a link', async () => {
    const page = await openWith({ storage: { ideaweave_data_v1: book } });
    assert.deepEqual(await texts(page, 'orphans'), ['Twelve']);
    await page.close();
  });

  it('timeline: ten latest, ties in document order', async () => {
    const rows = Array.from({ length: 14 }, (_, i) => [i ? 'p' + i : 'home', 'Page ' + i, '']);
    const doc = JSON.parse(notebook(rows));
    for (const [i, p] of Object.values(doc.pages).entries()) p.updated = i < 6 ? 100 : 50 + i;
    const page = await openWith({ storage: { ideaweave_data_v1: JSON.stringify(doc) } });
    // Home is shown, but its stamp comes with the save after this render.
    assert.deepEqual(await texts(page, 'timeline'),
      ['Page 0', 'Page 1', 'Page 2', 'Page 3', 'Page 4', 'Page 5', 'Page 13', 'Page 12', 'Page 11', 'Page 10']);
    await page.close();
  });

  // An empty list says so in a muted line, never a blank sliver.
  it('a new notebook says its lists are empty, and shows one timeline entry', async () => {
    const page = await openApp(browser);
    await page.click('#hamburger');
    const lines = await page.$$eval('#slidePanel .panel', (boxes) => boxes.map((box) =>
      [box.id, [...box.children].map((e) => (e.querySelector('.row-title') || e).textContent), box.firstElementChild.classList.contains('muted')]));
    assert.deepEqual(lines, [
      ['backlinks', ['No pages link here yet.'], true],
      ['searchResults', ['Type to search…'], true],
      ['allPages', ['Home'], false],
      ['orphans', ['No orphans.'], true],
      ['timeline', ['Home'], false],
      ['trashList', ['The trash is empty'], true],
      ['backupList', ['Backups are kept by the desktop app'], true],
    ]);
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
              // Blocks nested, left open, in tables and in foreign content.
              `<ul><li>${w}</li><li><b>${w}</b>${w}</li></ul>`,
              `<p>${w}<p>${w}<div>${w}`,
              `<table><tr><td>${w}</td><td>${w}</td></tr></table>${w}`,
              `<svg><text>${w}</text><a>${w}</a></svg>${w}<img>${w}`,
              `<template>${w}</template>${w}`,
            ][rand(10)];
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
    await unfold(page, 'appearanceFold', 'accessibilityFold', 'exportFold');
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
      for (const fold of slidePanel.querySelectorAll('details')) fold.open = true;
      document.getElementById('hamburger').click();
      // Spelling shows only where the host has dictionaries to offer.
      return [...slidePanel.querySelectorAll('button, input, summary, [tabindex]')].filter((el) => !el.closest('[hidden]')).filter((el) => {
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
    await unfold(page, 'toolsFold');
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

describe('arrangement', () => {
  // The landmarks of the panel, top to bottom, each with the heading it
  // comes under (null: none).
  const order = [
    ['backlinks', 'Backlinks'],
    ['searchBox', null], ['searchResults', null], ['allPages', 'All pages'], ['orphans', 'Orphans'],
    ['timeline', 'Timeline'], ['trashList', 'Trash'],
    ['themeLight', 'Appearance'], ['themeDark', 'Appearance'],
    ['fontUp', 'Accessibility'], ['fontDown', 'Accessibility'], ['highContrast', 'Accessibility'],
    ['helpBtn', 'Tools'], ['saveBtn', 'Tools'], ['importBtn', 'Tools'], ['resetBtn', 'Tools'],
    ['exportBtn', 'Export'], ['exportMd', 'Export'], ['exportNotebookMd', 'Export'],
    ['backupList', 'Backups'],
  ];
  const folds = ['appearanceFold', 'accessibilityFold', 'toolsFold', 'exportFold', 'backupsFold'];
  // Home and 40 orphans.
  const longBook = [['home', 'Home', ''], ...Array.from({ length: 40 }, (_, i) => ['p' + i, 'Page ' + String(i).padStart(2, '0'), ''])];
  // Each landmark: [id, the last h3 above it in its part of the panel,
  // whether it is shown].
  const layout = (page) => page.evaluate((ids) => {
    const before = (a, b) => !!(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
    return ids.map((id) => {
      const el = document.getElementById(id);
      const part = el.closest('details, section');
      const heading = [...part.querySelectorAll('h3')].filter((h) => before(h, el)).at(-1);
      return [id, heading ? heading.firstChild.textContent : null, el.checkVisibility()];
    });
  }, order.map(([id]) => id));

  it('the page first, then finding pages, then settings and files in groups folded under their headings', async () => {
    const page = await openApp(browser);
    await page.click('#hamburger');
    const sorted = await page.evaluate((ids) => ids.slice().sort((a, b) =>
      document.getElementById(a).compareDocumentPosition(document.getElementById(b)) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1),
    order.map(([id]) => id));
    assert.deepEqual(sorted, order.map(([id]) => id));
    const folded = new Set(folds.flatMap((fold) => order.filter(([, h]) => h && fold.startsWith(h.toLowerCase())).map(([id]) => id)));
    assert.deepEqual(await layout(page), order.map(([id, heading]) => [id, heading, !folded.has(id)]));
    // Each group's heading is in sight and unfolds it; the panel stays open.
    assert.deepEqual(await page.$$eval('#slidePanel details:not([hidden]) summary', (els) => els.map((e) => [e.textContent, e.checkVisibility()])),
      ['Appearance', 'Accessibility', 'Tools', 'Export', 'Backups'].map((h) => [h, true]));
    await unfold(page, ...folds);
    assert.deepEqual(await layout(page), order.map(([id, heading]) => [id, heading, true]));
    assert.deepEqual(await isOpen(page), [true, true]);
    await page.click('#exportFold > summary');
    assert.equal(await page.$eval('#exportMd', (el) => el.checkVisibility()), false);
    await page.close();
  });

  // In a narrow window too, the header keeps its place and its button: the
  // panel comes in below it, and the main column moves by the panel's width.
  for (const width of [1200, 600]) {
    it(`opens below the header, whose button stays in reach, in a window ${width} px wide`, async () => {
      const page = await openApp(browser, { viewport: { width, height: 800 } });
      await page.click('#hamburger');
      await page.waitForFunction(() => slidePanel.getBoundingClientRect().left === 0 &&
        getComputedStyle(document.querySelector('main')).marginLeft === '280px');
      const geometry = await page.evaluate(() => {
        const header = document.querySelector('header').getBoundingClientRect();
        const panel = slidePanel.getBoundingClientRect();
        const ham = hamburger.getBoundingClientRect();
        const hit = document.elementFromPoint(ham.left + ham.width / 2, ham.top + ham.height / 2);
        return { top: panel.top - header.bottom, bottom: innerHeight - panel.bottom, hamburger: hit === hamburger };
      });
      assert.deepEqual(geometry, { top: 0, bottom: 0, hamburger: true });
      await page.click('#hamburger');
      assert.deepEqual(await isOpen(page), [false, false]);
      assert.equal(await page.getAttribute('#hamburger', 'aria-expanded'), 'false');
      await page.close();
    });
  }

  it('brings a group unfolded at its foot into sight, and reopens at its top', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: notebook(longBook) } });
    await page.click('#hamburger');
    await page.evaluate(() => { slidePanel.scrollTop = 10000; });
    await page.click('#backupsFold > summary');
    await until(page, () => document.getElementById('backupRules').getBoundingClientRect().bottom <= slidePanel.getBoundingClientRect().bottom)
      .catch(() => {});
    assert.ok(await page.evaluate(() => backupRules.getBoundingClientRect().bottom <= slidePanel.getBoundingClientRect().bottom), 'the group in sight');
    assert.ok(await page.$eval('#slidePanel', (el) => el.scrollTop) > 100);
    // Closed with a key: a click on "✕" would scroll the panel up to it.
    await page.keyboard.press('Escape');
    assert.deepEqual(await isOpen(page), [false, false]);
    await page.click('#hamburger');
    assert.equal(await page.$eval('#slidePanel', (el) => el.scrollTop), 0);
    await page.close();
  });

  it('no list scrolls by itself: the wheel moves the panel; a long list shows its first entries and "Show all"', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: notebook(longBook) } });
    await page.click('#hamburger');
    await page.fill('#searchBox', 'page');
    const shown = (box) => page.$$eval(`#${box} > [role="link"]`, (els) => els.length);
    assert.deepEqual([await shown('allPages'), await shown('orphans'), await shown('searchResults')], [15, 15, 15]);
    assert.deepEqual(await page.$$eval('#slidePanel .panel', (boxes) => boxes.filter((b) => b.scrollHeight > b.clientHeight).map((b) => b.id)), []);
    // A turn of the wheel over a list moves the panel, not the list. The
    // panel slides in for a quarter of a second: a point taken from a list
    // before it is in place can lie outside the window.
    await page.waitForFunction(() => slidePanel.getAnimations().length === 0);
    const box = await page.$eval('#orphans', (el) => { const r = el.getBoundingClientRect(); return { x: r.left + r.width / 2, y: Math.min(r.top + 20, innerHeight - 20) }; });
    await page.mouse.move(box.x, box.y);
    await page.mouse.wheel(0, 300);
    await page.waitForFunction(() => slidePanel.scrollTop > 0);
    assert.equal(await page.$eval('#orphans', (el) => el.scrollTop), 0);
    // "Show all" shows the rest and keeps the panel open.
    await page.click('#allPages .show-all');
    assert.equal(await shown('allPages'), 41);
    assert.equal(await page.$eval('#allPages .show-all', (el) => el.checkVisibility()), false);
    assert.deepEqual(await isOpen(page), [true, true]);
    // A new query shows the first results again.
    await page.click('#searchResults .show-all');
    assert.equal(await shown('searchResults'), 40);
    await page.fill('#searchBox', 'page 3');
    await page.fill('#searchBox', 'page');
    assert.equal(await shown('searchResults'), 15);
    await page.close();
  });
});

describe('lists follow the notebook', () => {
  const book = notebook([
    ['home', 'Home', '<p>See ' + link('a', 'Alpha') + '</p>'],
    ['a', 'Alpha', ''],
    ['b', 'Beta', 'beta text'],
  ]);
  const lists = (page) => page.evaluate(() => Object.fromEntries(['orphans', 'timeline', 'allPages', 'searchResults'].map((id) =>
    [id, [...document.querySelectorAll(`#${id} > [role="link"]`)].map((e) => (e.querySelector('b, .row-title') || e).textContent)])));

  it('a rename, a link removed and its undo reach the open panel\'s lists once the changes pause, without a page switch', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    await page.click('#hamburger');
    await page.fill('#searchBox', 'h');
    assert.deepEqual(await lists(page), { orphans: ['Beta'], timeline: ['Beta', 'Alpha', 'Home'], allPages: ['Alpha', 'Beta', 'Home'], searchResults: ['Home', 'Alpha'] });

    // Typing renames the page. The fields take the focus from the keyboard
    // here: a click in them would close the panel.
    await page.focus('#pageTitle');
    await page.keyboard.press('End');
    await page.keyboard.type('stead');
    await page.clock.runFor(1000);
    let got = await lists(page);
    assert.deepEqual([got.timeline[0], got.allPages, got.searchResults], ['Homestead', ['Alpha', 'Beta', 'Homestead'], ['Homestead', 'Alpha']]);

    // The link to Alpha goes: Alpha is an orphan; an undo brings it back.
    await page.focus('#editor');
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Delete');
    await page.clock.runFor(1000);
    assert.deepEqual((await lists(page)).orphans, ['Alpha', 'Beta']);
    await page.keyboard.press('Control+Z');
    await page.clock.runFor(1000);
    assert.deepEqual((await lists(page)).orphans, ['Beta']);
    assert.deepEqual([await page.evaluate(() => app.trail.current), await isOpen(page)], ['home', [true, true]]);
    await page.close();
  });

  it('a change while the panel is closed is in its lists as soon as it opens', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    await page.click('#editor');
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Delete');
    await page.clock.runFor(1000);
    await page.click('#hamburger');
    assert.deepEqual((await lists(page)).orphans, ['Alpha', 'Beta']);
    await page.close();
  });
});

describe('switches', () => {
  // Each switch's aria-pressed, by id.
  const pressed = (page) => page.evaluate(() => ['themeLight', 'themeDark', 'fontUp', 'fontDown', 'highContrast']
    .filter((id) => document.getElementById(id).getAttribute('aria-pressed') === 'true'));
  const body = (page) => page.evaluate(() => [document.body.classList.contains('large-text'), document.body.classList.contains('high-contrast')]);

  it('theme, large text and high contrast show pressed while on; only the theme is stored', async () => {
    const page = await openApp(browser);
    await page.click('#hamburger');
    await unfold(page, 'appearanceFold', 'accessibilityFold');
    // [button clicked, theme, [large text, high contrast], pressed]
    const steps = [
      [null, 'light', [false, false], ['themeLight', 'fontDown']],
      ['#themeDark', 'dark', [false, false], ['themeDark', 'fontDown']],
      ['#fontDown', 'dark', [false, false], ['themeDark', 'fontDown']],
      ['#fontUp', 'dark', [true, false], ['themeDark', 'fontUp']],
      ['#fontUp', 'dark', [true, false], ['themeDark', 'fontUp']],
      ['#highContrast', 'dark', [true, true], ['themeDark', 'fontUp', 'highContrast']],
      ['#themeLight', 'light', [true, true], ['themeLight', 'fontUp', 'highContrast']],
      ['#themeDark', 'dark', [true, true], ['themeDark', 'fontUp', 'highContrast']],
      ['#highContrast', 'dark', [true, false], ['themeDark', 'fontUp']],
    ];
    for (const [button, theme, classes, on] of steps) {
      if (button) await page.click(button);
      const got = [await page.evaluate(() => document.documentElement.dataset.theme), await body(page), await pressed(page)];
      assert.deepEqual(got, [theme, classes, on], String(button));
    }
    assert.deepEqual(await isOpen(page), [true, true]);
    assert.equal(await stored(page, 'ideaweave_theme'), 'dark');
    await page.reload();
    await page.waitForFunction(() => window.app?.notebook.data !== undefined, null, { polling: 50 }).catch(() => {});
    assert.deepEqual(await body(page), [false, false]);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    assert.deepEqual(await pressed(page), ['themeDark', 'fontDown']);
    await page.close();
  });

  it('large text enlarges the page title with the text, and the panel, the status line and the toolbar', async () => {
    const page = await openApp(browser);
    await page.click('#hamburger');
    await page.evaluate(() => app.status.showStatus('Saved'));
    const parts = ['#pageTitle', '#editor', '#slidePanel h3', '#timeline > div', '#searchBox', '#sortByTitle', '#autosaveStatus', '#wordCount', '#crumbs', '#toolbar button', '#viewZoom'];
    const sizes = () => page.evaluate((sel) => sel.map((s) => parseFloat(getComputedStyle(document.querySelector(s)).fontSize)), parts);
    const normal = await sizes();
    assert.equal(normal[0], 24);  // 1.5em
    await unfold(page, 'accessibilityFold');
    await page.click('#fontUp');
    await page.evaluate(() => { for (const a of document.getAnimations()) a.finish(); });  // size transitions
    const large = await sizes();
    assert.ok(Math.abs(large[0] - 24 * 1.15) < 0.01, String(large[0]));
    assert.deepEqual(parts.filter((_, i) => !(large[i] > normal[i])), []);
    await page.close();
  });

  // The colours of each mode, read from the page: contrast ratios as WCAG
  // defines them.
  const looks = (page) => page.evaluate(() => {
    const rgb = (c) => c.match(/[\d.]+/g).slice(0, 3).map(Number);
    const lum = (c) => {
      const [r, g, b] = rgb(c).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return Math.round((x + 0.05) / (y + 0.05) * 100) / 100; };
    const style = (sel) => getComputedStyle(document.querySelector(sel));
    const bg = style('body').backgroundColor;
    const panel = style('#slidePanel').backgroundColor;
    return {
      filters: [style('html').filter, style('body').filter],
      ink: ratio(style('body').color, bg),
      buttonBorder: ratio(style('#saveBtn').borderTopColor, panel),
      buttonFill: ratio(style('#saveBtn').backgroundColor, panel),
      editorBorder: ratio(style('#editor').borderTopColor, bg),
      primary: ratio(style('#spotlightNext').color, style('#spotlightNext').backgroundColor),
      pressed: ratio(style('#sortByTitle').color, style('#sortByTitle').backgroundColor),
      linkLine: style('.link-word').textDecorationStyle,
    };
  });

  for (const theme of ['light', 'dark']) {
    it(`high contrast in the ${theme} theme raises the contrast through the colours, with no filter`, async () => {
      const page = await openApp(browser, { storage: { ideaweave_data_v1: notebook([['home', 'Home', 'See ' + link('home', 'here')]]), ideaweave_theme: theme } });
      await page.click('#hamburger');
      await unfold(page, 'accessibilityFold', 'toolsFold');
      const before = await looks(page);
      // Primary buttons and pressed switches are legible in either mode.
      assert.ok(before.primary >= 4.5 && before.pressed >= 4.5, JSON.stringify(before));
      await page.click('#highContrast');
      await page.evaluate(() => { for (const a of document.getAnimations()) a.finish(); });  // colour transitions
      const after = await looks(page);
      assert.deepEqual(after.filters, ['none', 'none']);
      assert.ok(after.ink >= 15 && after.ink >= before.ink, `ink ${after.ink}`);
      assert.ok(after.buttonBorder >= 3 && after.editorBorder >= 3, JSON.stringify(after));
      assert.ok(after.buttonFill > 1.1, `button fill ${after.buttonFill}`);
      assert.ok(after.primary >= 4.5 && after.pressed >= 4.5, JSON.stringify(after));
      assert.equal(after.linkLine, 'solid');
      // Fixed elements stay fixed to the window.
      await page.evaluate(() => { document.getElementById('editor').style.minHeight = '3000px'; window.scrollTo(0, 1500); });
      assert.equal(await page.evaluate(() => slidePanel.getBoundingClientRect().top === document.querySelector('header').getBoundingClientRect().bottom), true);
      await page.close();
    });
  }

  it('the toolbar shows B, I and the heading level pressed where the caret is', async () => {
    const book = notebook([['home', 'Home', '<h2>Scene</h2><p><b>bold</b> <i>slanted</i> plain</p>']]);
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    const shownPressed = () => page.$$eval('#toolbar button[aria-pressed="true"]', (els) => els.map((e) => e.textContent));
    // The caret into the middle of `word`, as a click puts it.
    const caretIn = (word) => page.evaluate((w) => {
      const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
      for (let n; (n = walker.nextNode());) {
        const i = n.data.indexOf(w);
        if (i >= 0) { editor.focus(); getSelection().collapse(n, i + 2); return; }
      }
    }, word);
    // A heading's text is bold, as B would undo: B shows pressed there too.
    const cases = [['Scene', ['H2', 'B']], ['bold', ['B']], ['slanted', ['I']], ['plain', []]];
    for (const [word, want] of cases) {
      await caretIn(word);
      await until(page, (w) => JSON.stringify([...document.querySelectorAll('#toolbar button[aria-pressed="true"]')].map((e) => e.textContent)) === w, JSON.stringify(want)).catch(() => {});
      assert.deepEqual(await shownPressed(), want, word);
    }
    // A picture chosen alone has no text to be bold or slanted, and no words.
    await page.evaluate(() => {
      const img = document.createElement('img');
      img.src = '/picture/' + 'ab'.repeat(32);
      img.alt = 'Mara';
      editor.querySelector('b').append(img);
      editor.focus();
      const r = document.createRange();
      r.selectNode(img);
      getSelection().removeAllRanges();
      getSelection().addRange(r);
    });
    await page.clock.runFor(20);
    await until(page, () => !document.querySelector('#toolbar button[aria-pressed="true"]')).catch(() => {});
    assert.deepEqual(await shownPressed(), []);
    assert.doesNotMatch(await page.$eval('#wordCount', (el) => el.textContent), /selected/);
    await caretIn('plain');
    // B at a caret: what is typed next is bold, and B shows it.
    await page.click('#toolbar button:has-text("B")');
    assert.deepEqual(await shownPressed(), ['B']);
    // Outside the editor nothing shows pressed.
    await page.click('#hamburger');
    await page.click('#searchBox');
    await until(page, () => !document.querySelector('#toolbar button[aria-pressed="true"]')).catch(() => {});
    assert.deepEqual(await shownPressed(), []);
    await page.close();
  });
});
