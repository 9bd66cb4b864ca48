// Storage, notebook, autosave, page view, trail and start-up, in headless
// Chromium with the page's clock under the test's control.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, notebook, link, stored, crumbsText, T0, unfold, until } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const status = (page) => page.$eval('#autosaveStatus', (el) => ({ text: el.textContent, visible: el.classList.contains('visible') }));

describe('first start and autosave', () => {
  it('makes the default notebook and stores it 400 ms after start-up', async () => {
    const page = await openApp(browser);
    assert.deepEqual(await page.evaluate(() => app.notebook.data), {
      pages: { home: { id: 'home', title: 'Home', content: '', updated: T0 } },
    });
    assert.equal(await page.$eval('#pageTitle', (el) => el.innerText), 'Home');
    assert.equal(await crumbsText(page), 'Home');
    assert.deepEqual(await status(page), { text: 'Saving…', visible: true });
    await page.clock.runFor(399);
    assert.equal(await stored(page, 'ideaweave_data_v1'), null);
    await page.clock.runFor(1);
    const saved = JSON.parse(await stored(page, 'ideaweave_data_v1'));
    assert.deepEqual(Object.keys(saved.pages), ['home']);
    // Made at T0 and not written in since.
    assert.equal(saved.pages.home.updated, T0);
    assert.deepEqual(await status(page), { text: 'Saved', visible: true });
    await page.clock.runFor(1000);
    assert.equal((await status(page)).visible, false);
    await page.close();
  });

  it('writes a burst of keystrokes once, 400 ms after the last', async () => {
    const page = await openApp(browser, { settle: 1000 });
    const before = await page.evaluate(() => window.writes.ideaweave_data_v1);
    await page.click('#editor');
    for (let i = 0; i < 10; i++) {
      await page.keyboard.type('a');
      await page.clock.runFor(100);
      assert.equal((await status(page)).text, 'Saving…');
    }
    assert.equal(await page.evaluate(() => window.writes.ideaweave_data_v1), before);
    await page.clock.runFor(300);
    assert.equal(await page.evaluate(() => window.writes.ideaweave_data_v1), before + 1);
    assert.equal(JSON.parse(await stored(page, 'ideaweave_data_v1')).pages.home.content, 'aaaaaaaaaa');
    await page.close();
  });

  it('keeps unknown members of the stored document through saves', async () => {
    const text = JSON.stringify({
      pages: { home: { id: 'home', title: 'Home', content: 'x', updated: 1, mood: 'calm' } },
      meta: { author: 'Ana' },
    });
    const page = await openApp(browser, { storage: { ideaweave_data_v1: text } });
    await page.click('#editor');
    await page.keyboard.type('y');
    await page.clock.runFor(500);
    const saved = JSON.parse(await stored(page, 'ideaweave_data_v1'));
    assert.deepEqual(saved.meta, { author: 'Ana' });
    assert.equal(saved.pages.home.mood, 'calm');
    assert.deepEqual(Object.keys(saved), ['pages', 'meta']);
    await page.close();
  });

  it('leaves a stored document without pages alone when no copy of it can be kept', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: '{"other":1}' }, settle: 500 });
    await page.evaluate(() => app.saving.doSave());
    assert.equal(await stored(page, 'ideaweave_data_v1'), '{"other":1}');
    assert.match(await page.$eval('#loadProblemText', (el) => el.textContent),
      /^Your stored notebook could not be used as it stands: the stored notebook has no pages\. A copy of it could not be kept .*saving is paused\.$/);
    assert.equal(await page.$eval('#editor', (el) => el.isContentEditable), false);
    await page.close();
  });

  it('Save writes at once and again when the pending timer fires', async () => {
    const page = await openApp(browser, { settle: 500 });
    const n = await page.evaluate(() => window.writes.ideaweave_data_v1);
    await page.click('#editor');
    await page.keyboard.type('z');
    await page.evaluate(() => app.saving.doSave());
    assert.equal(await page.evaluate(() => window.writes.ideaweave_data_v1), n + 1);
    await page.clock.runFor(400);
    assert.equal(await page.evaluate(() => window.writes.ideaweave_data_v1), n + 2);
    await page.close();
  });
});

describe('titles', () => {
  const cases = [
    { typed: '', expected: 'Untitled' },
    { typed: '    ', expected: 'Untitled' },
    { typed: '  Chapter One  ', expected: 'Chapter One' },
    { typed: '<b>Tom & "Jerry"</b>', expected: '<b>Tom & "Jerry"</b>' },
  ];
  for (const { typed, expected } of cases) {
    it(`stores ${JSON.stringify(typed)} as ${JSON.stringify(expected)}`, async () => {
      const page = await openApp(browser, { settle: 500 });
      await page.click('#pageTitle');
      await page.keyboard.press('Control+A');
      await page.keyboard.press('Backspace');
      if (typed) await page.keyboard.type(typed);
      else await page.evaluate(() => document.getElementById('pageTitle').dispatchEvent(new Event('input')));
      assert.equal(await page.evaluate(() => app.notebook.data.pages.home.title), expected);
      // Shown as text after the next render, in the field and in the trail.
      await page.evaluate(() => app.view.render());
      assert.equal(await page.$eval('#pageTitle', (el) => el.innerText), expected);
      assert.equal(await crumbsText(page), expected);
      assert.equal(await page.$$eval('#pageTitle b, #crumbs b', (els) => els.length), 0);
      await page.close();
    });
  }

  it('is one line: Shift+Enter ends it too, and what is typed next starts the text', async () => {
    const page = await openApp(browser, { settle: 500 });
    await page.click('#pageTitle');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('First');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('Second');
    assert.deepEqual(await page.evaluate(() => [app.notebook.data.pages.home.title, editor.textContent.startsWith('Second')]), ['First', true]);
    await page.close();
  });
});

describe('trail and navigation', () => {
  const book = notebook([
    ['home', 'Home', link('a', 'to A') + link('b', 'to B')],
    ['a', 'A', link('b', 'to B')],
    ['b', 'B', link('a', 'back to A') + link('c', 'to C') + link('missing', 'nowhere')],
    ['c', '', ''],
  ]);

  it('appends a new page and cuts back to one already on the trail', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    await page.click('#editor [data-id="a"]');
    await page.click('#editor [data-id="b"]');
    assert.equal(await crumbsText(page), 'Home / A / B');
    await page.click('#editor [data-id="a"]');
    assert.equal(await crumbsText(page), 'Home / A');
    assert.equal(await stored(page, 'ideaweave_path'), '["home","a"]');
    await page.click('#editor [data-id="b"]');
    await page.click('#editor [data-id="c"]');
    assert.equal(await crumbsText(page), 'Home / A / B / Untitled');
    // A link to a page that does not exist does nothing.
    await page.click('#crumbs [data-index="2"]');
    await page.click('#editor [data-id="missing"]');
    assert.equal(await crumbsText(page), 'Home / A / B');
    assert.equal(await page.$eval('#crumbs .crumb.current', (el) => el.dataset.id), 'b');
    await page.close();
  });

  it('crumb clicks keep the trail up to the crumb and store it', async () => {
    const page = await openApp(browser, {
      storage: { ideaweave_data_v1: book, ideaweave_path: '["home","a","b"]' },
    });
    assert.equal(await page.evaluate(() => app.trail.current), 'b');
    await page.click('#crumbs [data-index="2"]');
    assert.equal(await crumbsText(page), 'Home / A / B');
    assert.equal(await stored(page, 'ideaweave_path'), '["home","a","b"]');
    await page.click('#crumbs [data-index="0"]');
    assert.equal(await crumbsText(page), 'Home');
    assert.equal(await stored(page, 'ideaweave_path'), '["home"]');
    assert.equal(await page.$eval('#pageTitle', (el) => el.innerText), 'Home');
    await page.close();
  });

  it('following links and going back by crumb stamp no page and write only the trail; what was typed goes with its page', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book }, settle: 500 });
    const times = () => page.evaluate(() => Object.values(app.notebook.data.pages).map((p) => p.updated));
    const statusSeen = [];
    await page.exposeFunction('statusShown', (text) => statusSeen.push(text));
    await page.evaluate(() => new MutationObserver(() => window.statusShown(app.dom.$('autosaveStatus').textContent))
      .observe(app.dom.$('autosaveStatus'), { childList: true, attributes: true }));
    const before = { times: await times(), writes: await page.evaluate(() => window.writes.ideaweave_data_v1 || 0) };
    for (const [how, target] of [['link', 'a'], ['link', 'b'], ['crumb', '0'], ['link', 'b'], ['link', 'a']]) {
      await page.click(how === 'link' ? `#editor [data-id="${target}"]` : `#crumbs [data-index="${target}"]`);
      await page.clock.runFor(1000);
    }
    assert.equal(await crumbsText(page), 'Home / B / A');
    assert.equal(await stored(page, 'ideaweave_path'), '["home","b","a"]');
    assert.deepEqual({ times: await times(), writes: await page.evaluate(() => window.writes.ideaweave_data_v1 || 0) }, before);
    assert.deepEqual(statusSeen, []);

    // Typed on A, then a link followed at once: A is stamped and saved with
    // what was typed, B (shown) is not.
    await page.click('#editor');
    await page.keyboard.press('End');
    await page.keyboard.type('!');
    await page.clock.runFor(100);
    await page.click('#editor [data-id="b"]');
    const t = await page.evaluate(() => Date.now());
    const saved = JSON.parse(await stored(page, 'ideaweave_data_v1')).pages;
    assert.deepEqual([saved.a.content.endsWith('!'), saved.a.updated, saved.b.updated], [true, t, before.times[2]]);
    await page.close();
  });

  // Each step: what is done, then the trail shown. Alt+Left and Alt+Right
  // also work from the editor, where they move nothing.
  const backAndForth = [
    ['Alt+ArrowLeft', 'Home / A / B'],
    ['Alt+ArrowLeft', 'Home / A'],
    ['Alt+ArrowLeft', 'Home'],
    ['Alt+ArrowLeft', 'Home'],               // the trail's start
    ['Alt+ArrowRight', 'Home / A'],
    ['Alt+ArrowRight', 'Home / A / B'],
    ['Alt+ArrowRight', 'Home / A / B / Untitled'],
    ['Alt+ArrowRight', 'Home / A / B / Untitled'],  // nothing left forward
    ['Alt+ArrowLeft', 'Home / A / B'],
    ['Alt+ArrowLeft', 'Home / A'],
    ['link b', 'Home / A / B'],              // elsewhere: the way forward is gone
    ['Alt+ArrowRight', 'Home / A / B'],
    ['dialog Alt+ArrowLeft', 'Home / A / B'],  // the help dialog holds the window
    ['Alt+ArrowLeft', 'Home / A'],
    ['crumb 0', 'Home'],                     // a crumb is elsewhere too
    ['Alt+ArrowRight', 'Home'],
  ];
  it('Alt+Left and Alt+Right go back and forward along the trail until the writer goes elsewhere, not while a dialog or a tour is open', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book, ideaweave_path: '["home","a","b","c"]' }, settle: 500 });
    await page.click('#editor');
    for (const [step, shown] of backAndForth) {
      const [what, arg] = step.split(' ');
      if (what === 'link') await page.click(`#editor [data-id="${arg}"]`);
      else if (what === 'crumb') await page.click(`#crumbs [data-index="${arg}"]`);
      else if (what === 'dialog') {
        await page.click('#hamburger');
        await unfold(page, 'toolsFold');
        await page.click('#helpBtn');
        await page.keyboard.press(arg);
        assert.equal(await crumbsText(page), shown, step);
        await page.keyboard.press('Escape');
      } else await page.keyboard.press(step);
      assert.equal(await crumbsText(page), shown, step);
    }
    await page.evaluate(() => app.view.go('a'));
    await page.evaluate(() => app.tours.startOnboardingMain());
    await page.keyboard.press('Alt+ArrowLeft');
    assert.equal(await crumbsText(page), 'Home / A', 'during the tour');
    await page.evaluate(() => app.tours.finishOnboarding());
    await page.keyboard.press('Alt+ArrowLeft');
    assert.equal(await crumbsText(page), 'Home');
    // The trail goes back as it is stored; the way forward is not stored.
    await page.clock.runFor(400);
    assert.equal(await stored(page, 'ideaweave_path'), '["home"]');
    await page.close();
  });

  const restored = [
    { path: '["home","a","b"]', shown: 'Home / A / B' },
    { path: '["home","gone","b"]', shown: 'Home / B' },
    { path: '["gone","also-gone"]', shown: 'Home' },
    { path: 'not json', shown: 'Home' },
    { path: '{"0":"a"}', shown: 'Home' },
    { path: '["constructor","a"]', shown: 'A' },
  ];
  for (const { path, shown } of restored) {
    it(`restores the stored trail ${path} as ${shown}`, async () => {
      const page = await openApp(browser, { storage: { ideaweave_data_v1: book, ideaweave_path: path } });
      assert.equal(await crumbsText(page), shown);
      await page.close();
    });
  }

  it('shows a page with markup characters in its title as text', async () => {
    const text = notebook([['home', 'Home', link('x', 'x')], ['x', '<img src=x onerror=alert(1)> & co', '']]);
    const page = await openApp(browser, { storage: { ideaweave_data_v1: text } });
    await page.click('#editor [data-id="x"]');
    assert.equal(await crumbsText(page), 'Home / <img src=x onerror=alert(1)> & co');
    assert.equal(await page.$$eval('#crumbs img, #pageTitle img', (els) => els.length), 0);
    await page.close();
  });

  it('render falls back to Home when the page on screen no longer exists', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    await page.evaluate(() => { app.view.go('a'); delete app.notebook.data.pages.a; app.view.render(); });
    assert.equal(await page.evaluate(() => [app.trail.current, app.trail.path]).then(JSON.stringify), '["home",["home"]]');
    assert.equal(await page.$eval('#pageTitle', (el) => el.innerText), 'Home');
    await page.close();
  });
});

describe('theme', () => {
  const cases = [
    { name: 'stored dark', storage: { ideaweave_theme: 'dark' }, scheme: 'light', expected: 'dark' },
    { name: 'stored light over a dark preference', storage: { ideaweave_theme: 'light' }, scheme: 'dark', expected: 'light' },
    { name: 'nothing stored, dark preference', storage: {}, scheme: 'dark', expected: 'dark' },
    { name: 'empty stored theme counts as none', storage: { ideaweave_theme: '' }, scheme: 'dark', expected: 'dark' },
    { name: 'nothing stored, light preference', storage: {}, scheme: 'light', expected: 'light' },
  ];
  for (const c of cases) {
    it(`${c.name} gives ${c.expected} and stores it`, async () => {
      const page = await openApp(browser, { storage: c.storage, colorScheme: c.scheme });
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), c.expected);
      assert.equal(await stored(page, 'ideaweave_theme'), c.expected);
      const bg = await page.evaluate(() => getComputedStyle(document.body).getPropertyValue('--bg').trim());
      assert.equal(bg, c.expected === 'dark' ? '#020617' : '#f5f5f7');
      await page.close();
    });
  }
});

describe('toolbar and zoom', () => {
  it('formats the block and the selection, and scales the main column', async () => {
    const page = await openApp(browser, { settle: 500 });
    await page.click('#editor');
    await page.keyboard.type('Heading');
    await page.click('#toolbar button:has-text("H2")');
    await page.keyboard.press('Control+A');
    await page.click('#toolbar button[data-cmd="italic"]');
    assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), '<h2><i>Heading</i></h2>');
    await page.selectOption('#viewZoom', '24');
    assert.equal(await page.$eval('main', (el) => getComputedStyle(el).fontSize), '24px');
    assert.equal(await page.$eval('#pageTitle', (el) => getComputedStyle(el).fontSize), '36px');
    await page.close();
  });

  // Each key and the choice it leaves, from Normal: every way a keyboard
  // gives the plus and the minus, and the ends of the choice.
  const zoomKeys = [
    ['Control+Shift+Equal', '20'], ['Control+Equal', '24'], ['Control+NumpadAdd', '24'],
    ['Control+0', '16'], ['Control+Minus', '14'], ['Control+NumpadSubtract', '14'],
    ['Control+NumpadAdd', '16'], ['Control+NumpadAdd', '20'], ['Control+Numpad0', '16'],
  ];
  it('Ctrl+plus, Ctrl+minus and Ctrl+0 step through the zoom choice and go back to Normal', async () => {
    const page = await openApp(browser);
    await page.click('#editor');
    for (const [key, value] of zoomKeys) {
      await page.keyboard.press(key);
      assert.deepEqual(await page.evaluate(() => [app.dom.$('viewZoom').value, document.querySelector('main').style.fontSize]), [value, value + 'px'], key);
    }
    assert.equal(await page.evaluate(() => editor.textContent), '', 'nothing typed');
    await page.close();
  });
});

describe('with a failing host', () => {
  it('shows a failed write and retries it with the next edit', async () => {
    const page = await openApp(browser, { host: {}, settle: 500 });
    await page.evaluate(() => { window.fakeHost.failSet = 'attempt to write a readonly database'; });
    await page.click('#editor');
    await page.keyboard.type('precious');
    await page.clock.runFor(401);
    assert.deepEqual(await status(page), { text: 'Save failed: attempt to write a readonly database', visible: true });
    assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), 'precious');
    await page.clock.runFor(1000);
    assert.equal((await status(page)).visible, false);
    await page.evaluate(() => { window.fakeHost.failSet = null; });
    await page.keyboard.type('!');
    await page.clock.runFor(401);
    const saved = JSON.parse(await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1')));
    assert.equal(saved.pages.home.content, 'precious!');
    assert.equal((await status(page)).text, 'Saved');
    await page.close();
  });

  it('reports a failed trail write of a crumb click', async () => {
    const page = await openApp(browser, { host: {}, settle: 500 });
    await page.evaluate(() => { window.fakeHost.failSet = 'database is locked'; });
    await page.click('#crumbs [data-index="0"]');
    await page.clock.runFor(1);
    await until(page, () => document.getElementById('autosaveStatus').textContent === 'Save failed: database is locked');
    await page.close();
  });

  const unreadable = [
    { name: 'a read that fails', host: { store: { ideaweave_data_v1: notebook([['home', 'Home', 'my novel']]) }, failGet: { ideaweave_data_v1: 'disk I/O error' } }, shows: 'disk I/O error' },
    { name: 'a notebook that is not JSON', host: { store: { ideaweave_data_v1: '{"pages":{"home":' } }, shows: 'damaged' },
  ];
  for (const c of unreadable) {
    it(`never overwrites the stored notebook after ${c.name}`, async () => {
      const page = await openApp(browser, { host: c.host });
      const storedBefore = await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1'));
      await page.clock.runFor(2000);
      await page.evaluate(() => app.saving.doSave());
      await page.clock.runFor(500);
      const writes = await page.evaluate(() => window.fakeHost.calls.filter((c) => c[0] !== 'get_store' && c[1] === 'ideaweave_data_v1').length);
      assert.equal(writes, 0);
      assert.equal(await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1')), storedBefore);
      const problem = await page.$eval('#loadProblem', (el) => ({ shown: getComputedStyle(el).display !== 'none', text: el.textContent }));
      assert.ok(problem.shown);
      assert.match(problem.text, new RegExp(c.shows));
      assert.match(problem.text, /Nothing has been overwritten/);
      assert.equal(await page.$eval('#editor', (el) => el.isContentEditable), false);
      // No tour over a page that could not load.
      assert.equal(await page.$eval('#spotlightOverlay', (el) => el.classList.contains('active')), false);
      await page.close();
    });
  }

  it('picks up the notebook once a later read succeeds', async () => {
    const book = notebook([['home', 'Home', 'my novel']]);
    const page = await openApp(browser, { host: { store: { ideaweave_data_v1: book }, failGet: { ideaweave_data_v1: 'disk I/O error' } } });
    await page.evaluate(() => window.fakeHost.failGet.clear());
    await page.click('#loadRetry');
    await page.clock.runFor(10);
    assert.equal(await page.$eval('#editor', (el) => el.innerHTML), 'my novel');
    assert.equal(await page.$eval('#editor', (el) => el.isContentEditable), true);
    await page.click('#editor');
    await page.keyboard.press('End');
    await page.keyboard.type(', chapter two');
    await page.clock.runFor(500);
    const saved = JSON.parse(await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1')));
    assert.equal(saved.pages.home.content, 'my novel, chapter two');
    await page.close();
  });

  it('saves a long notebook whole through the bridge, in the order of the saves', async () => {
    // The bridge sends the notebook as UTF-8 pieces (and in parts when long);
    // the store must get exactly the page's text, and the last save must win.
    const page = await openApp(browser, { host: {}, settle: 500 });
    const long = await page.evaluate(async () => {
      app.notebook.data.pages.home.content = 'Zürich ✍️ \u200b'.repeat(4000) + '𝄞';
      const first = app.saving.doSave();
      app.notebook.data.pages.home.content += ' and one more line';
      await Promise.all([first, app.saving.doSave()]);
      return app.notebook.data.pages.home.content;
    });
    const saved = JSON.parse(await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1')));
    assert.ok(long.length > 32 * 1024);
    assert.equal(saved.pages.home.content, long);
    assert.equal((await status(page)).text, 'Saved');
    await page.close();
  });

  it('reads the small keys one after another, asks for a preview, then reads the notebook, and nothing more at start-up', async () => {
    const page = await openApp(browser, { host: {} });
    const reads = await page.evaluate(() => window.fakeHost.calls.filter((c) => c[0] === 'get_store' || c[0] === 'notebook_preview')
      .map((c) => (c[0] === 'get_store' ? c[1] : c[0])));
    assert.deepEqual(reads, ['ideaweave_theme', 'ideaweave_onboarding_seen', 'ideaweave_newpage_tour_seen',
      'ideaweave_path', 'ideaweave_compile', 'notebook_preview', 'ideaweave_data_v1']);
    await page.close();
  });
});
