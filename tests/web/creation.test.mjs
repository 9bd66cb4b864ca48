// Pages from a selection: the popup, the eleven templates, the story hub, the
// long-title question, links, double taps and unique ids.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, notebook, link, stored, selectText, until } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// Opens the app with `html` as Home's content.
const withHome = (html, opts = {}) => openApp(browser, { storage: { ideaweave_data_v1: notebook([['home', 'Home', html]]) }, ...opts });

// Creates a page of `type` from the selected `text`, through the page's own call.
async function create(page, text, type) {
  await selectText(page, text);
  await page.evaluate((ty) => app.create.createPageFromSelection(getSelection().getRangeAt(0), ty), type);
  return page.evaluate(() => app.trail.current);
}

const popupState = (page) => page.$eval('#pageTypePopup', (el) => ({
  shown: getComputedStyle(el).display !== 'none',
  left: parseFloat(el.style.left), top: parseFloat(el.style.top), width: el.offsetWidth,
  entries: [...el.querySelectorAll('.type-option')].map((e) => e.textContent),
}));

describe('the popup', () => {
  it('opens at the right and top of a double-clicked word, with the eleven types', async () => {
    const page = await withHome('Call the witness Ishmael to the stand.');
    const rect = await selectText(page, 'witness');
    await page.mouse.dblclick(rect.x, rect.y);
    await page.clock.runFor(10);
    const p = await popupState(page);
    assert.ok(p.shown);
    assert.ok(Math.abs(p.left - rect.right) < 0.01);
    assert.ok(Math.abs(p.top - rect.top) < 0.01);
    assert.deepEqual(p.entries, ['Blank Page', 'New Story', 'Character', 'Cast Overview', 'Location', 'Plot Overview',
      'Timeline', 'Conflict Map', 'Themes & Motifs', 'World Rules', 'Scene']);
    // A click elsewhere closes it and creates nothing.
    await page.mouse.click(5, 700);
    assert.equal((await popupState(page)).shown, false);
    assert.deepEqual(Object.keys(await page.evaluate(() => app.notebook.data.pages)), ['home']);
    await page.close();
  });

  it('ends 10 px before the right edge near it, and is never moved up', async () => {
    const page = await withHome('far right edge', { viewport: { width: 700, height: 500 } });
    await page.evaluate(() => { document.getElementById('editor').style.textAlign = 'right'; });
    const rect = await selectText(page, 'edge');
    await page.mouse.dblclick(rect.x, rect.y);
    await page.clock.runFor(10);
    const p = await popupState(page);
    assert.equal(p.left, 700 - p.width - 10);
    assert.ok(Math.abs(p.top - rect.top) < 0.01);
    await page.close();
  });

  it('stays 10 px inside the window: moved left, reaching up, or scrolling within it', async () => {
    // Words at (x, y) to (x, bottom) in a window vw x vh; where the popup goes,
    // from its width w and height h. Lower than the window, it scrolls inside.
    const cases = [
      { name: 'room below', vw: 1200, vh: 800, x: 300, y: 100, bottom: 120, at: () => [300, 100] },
      { name: 'near the right edge', vw: 1200, vh: 800, x: 1150, y: 100, bottom: 120, at: (w) => [1200 - w - 10, 100] },
      { name: 'no room below', vw: 1200, vh: 800, x: 300, y: 700, bottom: 720, at: (w, h) => [300, 720 - h] },
      { name: 'no room below, near the right edge', vw: 700, vh: 500, x: 690, y: 470, bottom: 490, at: (w, h) => [700 - w - 10, 490 - h] },
      { name: 'room neither way', vw: 1200, vh: 300, x: 300, y: 200, bottom: 220, at: () => [300, 10] },
      { name: 'a window lower than the popup', vw: 400, vh: 200, x: 20, y: 150, bottom: 170, at: () => [20, 10] },
    ];
    const page = await withHome('x');
    for (const c of cases) {
      await page.setViewportSize({ width: c.vw, height: c.vh });
      const p = await page.evaluate(({ x, y, bottom }) => {
        const words = document.createRange();
        words.selectNodeContents(editor);
        app.create.offerPageFor(words);
        const popup = document.getElementById('pageTypePopup');
        app.popup.placePopup(popup, x, y, bottom);
        const r = popup.getBoundingClientRect();
        return { left: r.left, top: r.top, w: r.width, h: r.height };
      }, { x: c.x, y: c.y, bottom: c.bottom });
      const [left, top] = c.at(p.w, p.h);
      assert.ok(Math.abs(p.left - left) < 0.5 && Math.abs(p.top - top) < 0.5, `${c.name}: ${p.left},${p.top} vs ${left},${top}`);
      assert.ok(p.left >= 10 && p.top >= 10 && p.left + p.w <= c.vw - 10 + 0.5 && p.top + p.h <= c.vh - 10 + 0.5, c.name);
    }
    await page.close();
  });

  it('choosing an entry creates the page, links the words and opens it', async () => {
    const page = await withHome('Meet Mara today.');
    const rect = await selectText(page, 'Mara');
    await page.mouse.dblclick(rect.x, rect.y);
    await page.clock.runFor(10);
    await page.click('#pageTypePopup .type-option:has-text("Character")');
    const id = await page.evaluate(() => app.trail.current);
    assert.match(id, /^p\d+$/);
    assert.equal((await popupState(page)).shown, false);
    assert.equal(await page.$eval('#crumbs', (el) => el.textContent), 'Home / Mara');
    const home = await page.evaluate(() => app.notebook.data.pages.home);
    assert.equal(home.content, `Meet <span class="link-word pulse" data-id="${id}" contenteditable="false">Mara</span>\u200B today.`);
    assert.equal(home.updated, await page.evaluate(() => Date.now()));
    // The page that received the link is stored with it, and so is the trail.
    assert.equal(JSON.parse(await stored(page, 'ideaweave_data_v1')).pages.home.content, home.content);
    assert.equal(await stored(page, 'ideaweave_path'), `["home","${id}"]`);
    await page.close();
  });

  it('a double click on a link opens no popup; a click follows it', async () => {
    const book = notebook([['home', 'Home', 'See ' + link('p1', 'Mara') + ' and ' + link('gone', 'Tobias') + ' now'], ['p1', 'Mara', '']]);
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    // A link whose page is gone stays on screen when its first click is followed.
    const box = await page.$eval('#editor [data-id="gone"]', (el) => { const r = el.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; });
    await page.mouse.dblclick(box.x, box.y);
    await page.clock.runFor(20);
    assert.equal((await popupState(page)).shown, false);
    await page.click('#editor [data-id="p1"]');
    assert.equal(await page.evaluate(() => app.trail.current), 'p1');
    await page.close();
  });
});

describe('templates', () => {
  const br = (...lines) => '<br>' + lines.join('<br><br>') + '<br>';
  const cases = [
    ['blank', ''],
    ['character', br('Name: Mara &amp; &lt;Co&gt;', 'Age:', 'Pronouns:', 'Role in Story:', 'Archetype: (e.g., Wounded Idealist, Reluctant Mentor)')],
    ['cast', '<br>Main Characters:<br><br>Supporting Characters:<br><br>Antagonistic Forces: (not always a person)<br><br>Relationship Map: (who wants what from whom)<br>'],
    ['location', br('Name:', 'Type: (city, village, ship, bunker, station, forest)', 'Atmosphere: (humid, sterile, claustrophobic, neon-lit)', 'Key Landmarks:', 'Cultural Notes:', 'Story Function: (sanctuary, battleground, secret, turning point)')],
    ['plot', br('Premise (1\u20132 sentences):', 'Inciting Incident:', 'Major Turning Points:', 'Climax:', 'Resolution:', 'What the story proves: (your thematic spine)')],
    ['timeline', br('Era / Year:', 'Key Historical Events:', 'Story Timeline: (Day 1 \u2192 Day 30, or Season \u2192 Season)', 'Character Ages at Key Events:', 'Foreshadowing Seeds:')],
    ['conflict', br('External Conflict: (war, chase, investigation, survival)', 'Internal Conflict: (identity, guilt, loyalty, fear)', 'Interpersonal Conflict: (betrayal, rivalry, unspoken tension)', 'Societal Conflict: (class, ideology, generational divide)')],
    ['themes', br('Primary Theme:', 'Secondary Themes:', 'Recurring Motifs: (mirrors, rust, birds, clocks)', 'Symbolic Oppositions: (order vs chaos, memory vs forgetting)')],
    ['world', br('Technology Level / Magic System:', 'Economy / Power Structures:', 'Cultural Norms:', 'Taboos:', 'What\u2019s scarce:', 'What\u2019s sacred:')],
    ['scene', br('Purpose: (reveal, escalate, shift power, deepen wound)', 'POV:', 'Setting:', 'Conflict:', 'Outcome:', 'New question raised:')],
    ['no-such-type', ''],
  ];
  it('fills each type from its template, character by character', async () => {
    const page = await withHome('x');
    for (const [type, expected] of cases) {
      // Home alone again: the page made before is titled the same.
      await page.evaluate(() => {
        app.notebook.useNotebook({ pages: { home: { ...app.notebook.data.pages.home, content: 'word Mara &amp; &lt;Co&gt; end' } } });
        app.trail.resetTrail();
        app.view.render();
      });
      const id = await create(page, 'Mara & <Co>', type);
      const made = await page.evaluate((i) => app.notebook.data.pages[i], id);
      assert.equal(made.content, expected, type);
      assert.equal(made.title, 'Mara & <Co>', type);
      assert.equal(await page.$eval('#pageTitle', (el) => el.innerText), 'Mara & <Co>');
      const linkText = await page.evaluate((i) => { const l = new DOMParser().parseFromString(app.notebook.data.pages.home.content, 'text/html').querySelector(`[data-id="${i}"]`); return [l.textContent, l.children.length]; }, id);
      assert.deepEqual(linkText, ['Mara & <Co>', 0]);
      await page.clock.runFor(5);
    }
    await page.close();
  });

  it('a story hub adds eight empty sections before the hub, linked in order', async () => {
    const page = await withHome('The Salt Road');
    const hub = await create(page, 'Salt Road', 'story');
    const pages = await page.evaluate(() => Object.values(app.notebook.data.pages));
    assert.equal(pages.length, 10);
    assert.equal(pages[9].id, hub);
    const sections = pages.slice(1, 9);
    assert.deepEqual(sections.map((p) => p.title), ['Cast Overview', 'Locations', 'Plot Overview', 'Timeline',
      'Conflict Map', 'Themes & Motifs', 'World Rules', 'Scene List']);
    assert.ok(sections.every((p) => p.content === '' && /^p\d+$/.test(p.id)));
    assert.equal(new Set(sections.map((p) => p.id)).size, 8);
    assert.equal(pages[9].content, '<h2>Story Hub</h2><br>' +
      sections.map((p) => `<div class="link-word" data-id="${p.id}">${p.title.replace('&', '&amp;')}</div>`).join(''));
    // A section link opens its page and extends the trail.
    await page.click(`#editor [data-id="${sections[2].id}"]`);
    assert.equal(await page.$eval('#crumbs', (el) => el.textContent), 'Home / Salt Road / Plot Overview');
    await page.close();
  });
});

describe('long selections', () => {
  // The title is asked for in the page's own dialog; `answer` is how it is
  // answered: text typed over the offer and Enter, a button, or Escape.
  const forty = 'abcdefghij'.repeat(4);
  const cases = [
    { name: 'exactly 40 characters need no question', text: forty, answer: undefined, title: forty },
    { name: '41 characters are asked for, with the first 40 offered', text: forty + 'k', answer: 'Short title', title: 'Short title' },
    { name: 'the answer is kept as typed', text: forty + 'k', answer: '  spaced  ', title: '  spaced  ' },
    { name: 'the offer taken as it stands', text: forty + 'k', answer: 'click:titleConfirm', title: forty },
    { name: 'cancelling creates nothing', text: forty + 'k', answer: 'click:titleCancel', title: null },
    { name: 'Escape creates nothing', text: forty + 'k', answer: 'key:Escape', title: null },
    { name: 'an empty answer creates nothing', text: forty + 'k', answer: '', title: null },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const page = await withHome('before ' + c.text + ' after');
      await selectText(page, c.text);
      await page.evaluate(() => { window.made = app.create.createPageFromSelection(getSelection().getRangeAt(0), 'story'); });
      const open = () => page.$eval('#titleModal', (el) => el.classList.contains('open'));
      if (c.answer === undefined) {
        assert.equal(await open(), false);
      } else {
        assert.equal(await open(), true);
        const asked = await page.evaluate(() => [document.getElementById('titleModal').textContent.includes('Page title:'),
          document.getElementById('titleInput').value, document.activeElement.id]);
        assert.deepEqual(asked, [true, forty, 'titleInput']);
        const [how, what] = c.answer.split(':');
        if (how === 'click') await page.click('#' + what);
        else if (how === 'key') await page.keyboard.press(what);
        else {
          await page.keyboard.press('Control+A');
          if (c.answer) await page.keyboard.type(c.answer);
          else await page.keyboard.press('Backspace');
          await page.keyboard.press('Enter');
        }
        assert.equal(await open(), false);
      }
      await page.evaluate(() => window.made);
      const pages = await page.evaluate(() => Object.values(app.notebook.data.pages));
      if (c.title === null) {
        assert.equal(pages.length, 1);  // not even the story's sections
        assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), 'before ' + c.text + ' after');
      } else {
        assert.equal(pages.at(-1).title, c.title);
        // The link always shows the whole selection.
        assert.match(await page.evaluate(() => app.notebook.data.pages.home.content), new RegExp('>' + c.text + '</span>'));
      }
      await page.close();
    });
  }
});

describe('double tap', () => {
  // A touch end on the word at `text`, as a finger lifted there.
  const tap = (page, rect) => page.evaluate(({ x, y }) => {
    const editor = document.getElementById('editor');
    const target = document.elementFromPoint(x, y);
    const touch = new Touch({ identifier: 1, target, clientX: x, clientY: y });
    target.dispatchEvent(new TouchEvent('touchend', { bubbles: true, cancelable: true, changedTouches: [touch] }));
    return editor.contains(target);
  }, rect);

  it('opens the popup on the second tap within 300 ms, and again on a quick third', async () => {
    const page = await withHome('Under the lighthouse lamp.', { hasTouch: true });
    const rect = await selectText(page, 'lighthouse');
    await page.evaluate(() => getSelection().removeAllRanges());
    assert.ok(await tap(page, rect));
    await page.clock.runFor(200);
    assert.equal((await popupState(page)).shown, false);
    await tap(page, rect);
    assert.equal((await popupState(page)).shown, true);
    assert.equal(await page.evaluate(() => app.popup.pendingRange.toString()), 'lighthouse');
    await page.evaluate(() => app.popup.hidePageTypePopup());
    await page.clock.runFor(200);
    await tap(page, rect);
    assert.equal((await popupState(page)).shown, true);
    await page.close();
  });

  it('two touch ends in the same millisecond, or 300 ms apart, open nothing', async () => {
    const page = await withHome('Under the lighthouse lamp.', { hasTouch: true });
    const rect = await selectText(page, 'lighthouse');
    await tap(page, rect);
    await tap(page, rect);
    assert.equal((await popupState(page)).shown, false);
    await page.clock.runFor(300);
    await tap(page, rect);
    assert.equal((await popupState(page)).shown, false);
    await page.close();
  });
});

describe('page ids', () => {
  it('stay unique when pages are made in the same millisecond', async () => {
    const page = await withHome('one two three four');
    await page.evaluate(() => { Math.random = () => 0.5; });  // every section draws 500
    const ids = [];
    for (const word of ['one', 'two', 'three']) {
      await page.evaluate(() => { app.trail.resetTrail(); app.view.render(); });
      ids.push(await create(page, word, 'story'));
    }
    const all = await page.evaluate(() => Object.keys(app.notebook.data.pages));
    assert.equal(all.length, 1 + 3 * 9);
    assert.equal(new Set(all).size, all.length);
    assert.ok(all.every((id) => id === 'home' || /^p\d+$/.test(id)));
    assert.equal(new Set(ids).size, 3);
    // Every hub links to its own eight sections.
    for (const hub of ids) {
      const targets = await page.evaluate((h) => [...app.notebook.data.pages[h].content.matchAll(/data-id="([^"]+)"/g)].map((m) => m[1]), hub);
      assert.equal(new Set(targets).size, 8);
    }
    await page.close();
  });
});

describe('a page titled like the words', () => {
  const book = notebook([['home', 'Home', 'Ask Hesper about the tide.'], ['h', ' hesper ', 'The lighthouse keeper.']]);
  const home = 'Ask Hesper about the tide.';
  // How the question is answered, and what follows: the pages, the page on
  // screen, and where Home's words lead (null: they stay words).
  const cases = [
    { answer: 'click:confirmOk', pages: 2, current: 'home', target: 'h' },
    { answer: 'click:confirmOther', pages: 3, current: 'made', target: 'made' },
    { answer: 'click:confirmCancel', pages: 2, current: 'home', target: null },
    { answer: 'key:Escape', pages: 2, current: 'home', target: null },
  ];
  it('is offered first; choosing a type asks whether to make another, and the answer links to it, makes one or does nothing', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    for (const c of cases) {
      await page.evaluate((b) => { app.notebook.useNotebook(JSON.parse(b)); app.trail.resetTrail(); app.view.render(); }, book);
      await selectText(page, 'Hesper');
      const entries = await page.evaluate(() => {
        app.create.offerPageFor(getSelection().getRangeAt(0));
        return [...document.getElementById('pageTypePopup').children].map((e) => e.textContent);
      });
      assert.equal(entries[0], 'Link to “hesper”');
      await page.click('#pageTypePopup .type-option:has-text("Character")');
      const asked = await page.evaluate(() => [document.getElementById('confirmModal').classList.contains('open'),
        document.getElementById('confirmText').textContent, document.activeElement.id,
        [...document.querySelectorAll('#confirmModal .dialog-actions button')].filter((b) => b.offsetWidth > 0).map((b) => b.textContent)]);
      assert.deepEqual(asked, [true, 'A page named “hesper” already exists. Make another?', 'confirmOk', ['Cancel', 'Make another', 'Link to “hesper”']]);
      const [how, what] = c.answer.split(':');
      if (how === 'click') await page.click('#' + what);
      else await page.keyboard.press(what);
      await until(page, () => !document.getElementById('confirmModal').classList.contains('open'));
      const state = await page.evaluate(() => {
        const link = app.notebook.data.pages.home.content.match(/data-id="([^"]+)"/);
        return { pages: Object.keys(app.notebook.data.pages), current: app.trail.current, target: link && link[1] };
      });
      const made = state.pages.find((id) => id !== 'home' && id !== 'h');
      assert.equal(state.pages.length, c.pages, c.answer);
      assert.equal(state.current, c.current === 'made' ? made : c.current, c.answer);
      assert.equal(state.target, c.target === 'made' ? made : c.target, c.answer);
      if (made) assert.equal(await page.evaluate((id) => app.notebook.data.pages[id].title, made), 'Hesper');
      if (!c.target) assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), home);
    }
    await page.close();
  });
});

describe('an undone creation', () => {
  const book = notebook([['home', 'Home', 'Meet Mara today.'], ['b', 'Bee', 'Nothing yet.']]);
  // What happens to the page made (and a story's sections) before the undo
  // on Home, and whether the undo takes them away.
  const cases = [
    { name: 'a blank page left as made', type: 'blank', change: null, away: true },
    { name: 'a story hub and its sections, visited but unwritten', type: 'story', change: 'visit a section', away: true },
    { name: 'a page typed in and undone to its template', type: 'character', change: 'type and undo', away: true },
    { name: 'a page typed in', type: 'character', change: 'type', away: false },
    { name: 'a story whose section was typed in', type: 'story', change: 'type in a section', away: false },
    { name: 'a renamed page', type: 'blank', change: 'rename', away: false },
    { name: 'a page another page links to', type: 'blank', change: 'link from Bee', away: false },
  ];
  const changes = {
    'visit a section': (page) => page.click('#editor .link-word >> nth=3'),
    'type and undo': async (page) => { await page.keyboard.type('Tall'); await page.keyboard.press('Control+Z'); },
    type: (page) => page.keyboard.type('Tall'),
    'type in a section': async (page) => { await page.click('#editor .link-word >> nth=3'); await page.focus('#editor'); await page.keyboard.type('Cast'); },
    rename: async (page) => { await page.focus('#pageTitle'); await page.keyboard.press('End'); await page.keyboard.type(' Vell'); },
    'link from Bee': (page) => page.evaluate(() => {
      app.notebook.setContent('b', 'See <span class="link-word" data-id="' + app.trail.current + '">her</span>');
    }),
  };
  const pageIds = (page) => page.evaluate(() => Object.keys(app.notebook.data.pages));

  for (const c of cases) {
    it(`${c.name}: ${c.away ? 'goes with the link, and comes back with it on redo' : 'stays'}`, async () => {
      const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
      await selectText(page, 'Mara');
      const made = await page.evaluate(async (type) => {
        await app.create.createPageFromSelection(getSelection().getRangeAt(0), type);
        return app.trail.current;
      }, c.type);
      const all = await pageIds(page);
      if (c.change) await changes[c.change](page);
      await page.click('#crumbs .crumb[data-index="0"]');
      await page.focus('#editor');
      await page.keyboard.press('Control+Z');
      assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), 'Meet Mara today.');
      assert.deepEqual(await pageIds(page), c.away ? ['home', 'b'] : all);
      await page.clock.runFor(400);
      assert.deepEqual(Object.keys(JSON.parse(await stored(page, 'ideaweave_data_v1')).pages), c.away ? ['home', 'b'] : all);

      await page.keyboard.press('Control+Y');
      assert.deepEqual(await pageIds(page), all);
      await page.click('#editor .link-word');
      assert.deepEqual(await page.evaluate(() => [app.trail.current, app.trail.path]), [made, ['home', made]]);
      await page.close();
    });
  }
});

describe('words selected in the editor', () => {
  const lines = Array.from({ length: 60 }, (_, i) => 'Line ' + i).join('<br>');
  const book = notebook([['home', 'Home', 'The ferry waits for Jonah Reed at ' + link('p1', 'the pier') + '\u200B.<br>' + lines], ['p1', 'Pier', '']]);
  const open = (opts = {}) => openApp(browser, { storage: { ideaweave_data_v1: book }, ...opts });

  // `text` in the editor selected from its start with Shift and the arrows.
  async function selectWithKeys(page, text) {
    await page.evaluate((t) => {
      editor.focus();
      const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
      for (let n; (n = walker.nextNode());) {
        const at = n.data.indexOf(t);
        if (at >= 0) return getSelection().collapse(n, at);
      }
      throw new Error('no ' + t);
    }, text);
    for (let i = 0; i < text.length; i++) await page.keyboard.press('Shift+ArrowRight');
  }
  // `text` (in the editor or the title) selected with a drag of the mouse.
  async function drag(page, text, field = 'editor') {
    const r = await page.evaluate(([t, id]) => {
      const walker = document.createTreeWalker(document.getElementById(id), NodeFilter.SHOW_TEXT);
      for (let n; (n = walker.nextNode());) {
        const at = n.data.indexOf(t);
        if (at < 0) continue;
        const range = document.createRange();
        range.setStart(n, at);
        range.setEnd(n, at + t.length);
        const b = range.getBoundingClientRect();
        return { left: b.left, right: b.right, y: (b.top + b.bottom) / 2 };
      }
      throw new Error('no ' + t);
    }, [text, field]);
    await page.mouse.move(r.left + 1, r.y);
    await page.mouse.down();
    await page.mouse.move(r.right - 1, r.y, { steps: 4 });
    await page.mouse.up();
    await page.clock.runFor(1);
  }
  // The window scrolled so that the first line's top is `dy` px below the
  // header; done when the page has heard of it.
  const scrollFirstLine = (page, dy) => page.evaluate((d) => new Promise((resolve) => {
    // The top of the text's view: the header, and the bars held below it
    // once the page scrolls.
    const bar = document.getElementById('toolbar');
    const bars = parseFloat(getComputedStyle(bar).top) + bar.offsetHeight;
    window.addEventListener('scroll', resolve, { once: true });
    window.scrollBy(0, editor.getBoundingClientRect().top + 14 - bars - d);
  }), dy);
  const state = (page) => page.evaluate(() => {
    const b = document.getElementById('selectionButton').getBoundingClientRect();
    const s = getSelection();
    const rects = s.rangeCount ? [...s.getRangeAt(0).getClientRects()].filter((r) => r.width > 0) : [];
    return {
      shown: app.selectionButton.isSelectionButtonShown(),
      covers: rects.some((r) => b.left < r.right && b.right > r.left && b.top < r.bottom && b.bottom > r.top),
      above: rects.length > 0 && b.bottom <= rects[0].top,
    };
  });

  // How the selection is made and what follows; whether the button shows
  // then, and above the words or below them.
  const cases = [
    ['with Shift and the arrows', (page) => selectWithKeys(page, 'Jonah Reed'), 'above'],
    ['with a drag', (page) => drag(page, 'Jonah Reed'), 'above'],
    ['and typed over', async (page) => { await selectWithKeys(page, 'Jonah Reed'); await page.keyboard.type('Jo'); }, null],
    ['and given up with a click', async (page) => { await drag(page, 'Jonah Reed'); await page.mouse.click(400, 400); await page.clock.runFor(1); }, null],
    // As find's bar leaves its match selected when it closes.
    ['by the page, then a click outside the editor', async (page) => {
      await selectText(page, 'Jonah Reed');
      await page.click('#hamburger');
      await page.clock.runFor(1);
    }, null],
    ['and Escape pressed', async (page) => { await selectWithKeys(page, 'Jonah Reed'); await page.keyboard.press('Escape'); }, null],
    ['in a link word', (page) => drag(page, 'the pier'), null],
    ['in the title', (page) => drag(page, 'Home', 'pageTitle'), null],
    ['while the popup is open', async (page) => {
      await selectWithKeys(page, 'Jonah');
      await page.keyboard.press('Control+Enter');
      await page.keyboard.press('Shift+ArrowRight');
    }, null],
    ['at the top of the window', async (page) => { await scrollFirstLine(page, 4); await selectWithKeys(page, 'Jonah Reed'); }, 'below'],
    ['and scrolled out of sight', async (page) => { await selectWithKeys(page, 'Jonah Reed'); await scrollFirstLine(page, -40); }, null],
  ];
  for (const [name, select, where] of cases) {
    it(`selected ${name}: ${where ? 'the button shows ' + where + ' them' : 'no button'}`, async () => {
      const page = await open({ viewport: { width: 1200, height: 600 } });
      await select(page);
      const s = await state(page);
      assert.equal(s.shown, where !== null);
      if (where) assert.deepEqual([s.covers, s.above], [false, where === 'above']);
      await page.close();
    });
  }

  it('the button, Ctrl+Enter and the host\'s context menu open the popup for them, the menu the finder too; nothing without words', async () => {
    const page = await open({ host: { store: { ideaweave_data_v1: book } } });
    const shown = () => page.evaluate(() => [app.popup.isPopupShown(), app.link.isFinderShown(),
      app.popup.isPopupShown() || app.link.isFinderShown() ? app.popup.pendingRange.toString() : null]);
    // Each way in: how the words reach it, and what it opens.
    const ways = [
      [async () => { await selectWithKeys(page, 'Jonah Reed'); await page.click('#selectionButton'); }, [true, false, 'Jonah Reed']],
      [async () => { await selectWithKeys(page, 'ferry waits'); await page.keyboard.press('Control+Enter'); }, [true, false, 'ferry waits']],
      [async () => { await selectWithKeys(page, 'Reed'); await page.evaluate(() => window.__HOST__.onEditCommand('newPageFromSelection')); }, [true, false, 'Reed']],
      [async () => { await selectWithKeys(page, 'Jonah Reed'); await page.evaluate(() => window.__HOST__.onEditCommand('linkToExistingPage')); }, [false, true, 'Jonah Reed']],
    ];
    for (const [way, opened] of ways) {
      await way();
      assert.deepEqual(await shown(), opened);
      if (opened[1]) assert.equal(await page.$eval('#finderInput', (el) => el.value), 'Jonah Reed');
      await page.keyboard.press('Escape');
    }
    // Choosing a type from there makes the page of those words.
    await selectWithKeys(page, 'Jonah Reed');
    await page.click('#selectionButton');
    await page.click('#pageTypePopup .type-option:has-text("Character")');
    assert.equal(await page.$eval('#pageTitle', (el) => el.innerText), 'Jonah Reed');

    await page.evaluate(() => app.view.go('home'));
    const nothing = await page.evaluate(() => {
      getSelection().collapse(editor.firstChild, 3);
      return [app.popup.offerPageForSelection(), app.link.offerLinkForSelection(), app.popup.isPopupShown(), app.link.isFinderShown()];
    });
    assert.deepEqual(nothing, [false, false, false, false]);
    await page.close();
  });
});
