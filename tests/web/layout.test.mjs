// What surrounds the page: the status row's messages each read on their own,
// every date shown in one format, the status row and the toolbar held in
// view over a long page, and the toolbar scrolled sideways in a narrow window.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, notebook, selectText, until, T0 } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

describe('the status row', () => {
  // What the page says, in order, and then: whether the save status and the
  // notice show, and whether a rule parts them.
  const steps = [
    ['status Saved', { status: true, notice: false, rule: false }],
    ['notice Restored “Bee”.', { status: false, notice: true, rule: false }],  // the older message goes
    ['status Saving…', { status: true, notice: true, rule: true }],
    ['wait 1000', { status: false, notice: true, rule: false }],
    ['notice The page this link led to was deleted.', { status: false, notice: true, rule: false }],
  ];
  it('shows each message on its own: a notice replaces the save status before it, and a rule parts the two side by side', async () => {
    const page = await openApp(browser, { settle: 2000 });
    for (const step of steps.map(([s]) => s)) {
      const [what, ...words] = step.split(' ');
      if (what === 'wait') await page.clock.runFor(Number(words[0]));
      else await page.evaluate(([w, text]) => (w === 'status' ? app.status.showStatus(text) : app.status.showNotice(text)), [what, words.join(' ')]);
      const shown = await page.evaluate(() => {
        const status = app.dom.$('autosaveStatus');
        const notice = app.dom.$('notice');
        const style = getComputedStyle(notice);
        return {
          status: status.classList.contains('visible'), notice: notice.classList.contains('visible'),
          rule: style.borderLeftWidth === '1px' && style.borderLeftColor !== 'rgba(0, 0, 0, 0)',
          gap: notice.getBoundingClientRect().left - status.getBoundingClientRect().right,
          text: notice.textContent,
        };
      });
      const expected = steps.find(([s]) => s === step)[1];
      assert.deepEqual({ status: shown.status, notice: shown.notice, rule: shown.rule }, expected, step);
      if (what === 'notice') assert.equal(shown.text, words.join(' '), 'the notice is replaced, not added to');
      assert.ok(shown.gap >= 8, `${step}: ${shown.gap} px between the two`);
    }
    await page.close();
  });
});

describe('dates', () => {
  it('reads every date the page shows in one format: the locale\'s medium date and short time', async () => {
    const when = Date.UTC(2025, 11, 15, 14, 5);
    const book = notebook([['home', 'Home', 'Ask Mara about salt.'], ['p1', 'Mara', 'A smuggler.']])
      .replace('"updated":2', `"updated":${when}`);
    const page = await openApp(browser, { host: { store: { ideaweave_data_v1: book }, backups: [{ name: 'b-1', kind: 'start', text: book, time: when }] }, settle: 500 });
    const expected = await page.evaluate((t) => new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' }).format(t), when);

    await page.click('#hamburger');
    await page.fill('#searchBox', 'smuggler');
    await until(page, () => document.querySelector('#backupList .backup-entry'));
    const search = await page.$eval('#searchResults .result-date', (el) => el.textContent);
    const backup = await page.$eval('#backupList .backup-entry span', (el) => el.textContent);
    await page.click('#closeSidebar');

    await selectText(page, 'Mara');
    await page.evaluate(() => app.create.offerPageFor(getSelection().getRangeAt(0)));
    await page.click('#pageTypePopup .link-option:has-text("Link to existing page")');
    const finder = await page.$eval('#finderList .row-note', (el) => el.textContent);
    await page.keyboard.press('Escape');

    const since = await page.evaluate(() => new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' }).format(app.saving.lastSaved));
    await page.evaluate(() => { window.fakeHost.failSet = 'disk I/O error'; });
    await page.click('#editor');
    await page.keyboard.type('!');
    await page.clock.runFor(401);
    const banner = await page.$eval('#saveProblemText', (el) => el.textContent);

    assert.deepEqual({ search, backup, finder }, { search: expected, backup: expected, finder: expected });
    assert.equal(banner, `Not saved since ${since} \u2014 disk I/O error`);
    await page.close();
  });
});

describe('the bars over a long page', () => {
  const lines = Array.from({ length: 120 }, (_, i) => `Line ${i} of a long chapter.`).join('<br>');
  const book = notebook([['home', 'Home', lines]]);
  // What lies at a point of the window: the element, or the one whose
  // pseudo-element is there.
  const bars = (page) => page.evaluate(() => {
    const headerBottom = document.querySelector('header').getBoundingClientRect().bottom;
    const rect = (el) => el.getBoundingClientRect();
    const at = (r) => document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    const toolbar = rect(app.dom.$('toolbar'));
    const status = rect(document.querySelector('.status-row'));
    return {
      statusHeld: Math.abs(status.top - headerBottom) < 1,
      toolbarBelowStatus: toolbar.top >= status.bottom,
      wordCountOnTop: app.dom.$('wordCount').contains(at(rect(app.dom.$('wordCount')))),
      toolbarOnTop: app.dom.$('toolbar').contains(at(toolbar)),
      // The gap between the two shows no text of the page.
      gapCovered: !app.dom.$('editor').contains(at({ left: toolbar.left + 40, top: status.bottom + 1, width: 0, height: 0 })),
    };
  });
  const held = { statusHeld: true, toolbarBelowStatus: true, wordCountOnTop: true, toolbarOnTop: true, gapCovered: true };

  for (const viewport of [{ width: 1200, height: 700 }, { width: 480, height: 640 }]) {
    it(`holds the status row and the toolbar under the header in a ${viewport.width} px window, clear of the find bar, and keeps the caret clear of them`, async () => {
      const page = await openApp(browser, { storage: { ideaweave_data_v1: book }, viewport });
      // As a page scrolled by the writer, once its scroll event has come.
      await page.evaluate(() => new Promise((resolve) => {
        addEventListener('scroll', resolve, { once: true });
        window.scrollTo(0, document.documentElement.scrollHeight);
      }));
      assert.deepEqual(await bars(page), held);

      // A caret moved up under the bars brings its line below them.
      const [left, bottom] = await page.evaluate(() => [app.dom.$('editor').getBoundingClientRect().left, app.sticky.barsBottom()]);
      await page.mouse.click(left + 30, bottom + 12);
      for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowUp');
      const caretTop = await page.evaluate(() => getSelection().getRangeAt(0).getBoundingClientRect().top);
      assert.ok(caretTop >= bottom, `the caret at ${caretTop}, the bars end at ${bottom}`);

      // The find bar shows whole, in the header, over neither of them.
      await page.keyboard.press('Control+F');
      assert.deepEqual(await page.evaluate(() => {
        const r = app.dom.$('findBar').getBoundingClientRect();
        return [app.dom.$('findBar').contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)),
          r.bottom <= document.querySelector('header').getBoundingClientRect().bottom];
      }), [true, true]);
      await page.close();
    });
  }
});

describe('the toolbar in a narrow window', () => {
  it('keeps each button\'s label on one line and scrolls sideways to the last of them', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: notebook([['home', 'Home', 'Words.'], ['p1', 'Scene', 'More words.']]) }, viewport: { width: 480, height: 640 } });
    await page.evaluate(() => app.view.go('p1'));
    const shown = await page.evaluate(() => {
      const toolbar = app.dom.$('toolbar');
      const buttons = [...toolbar.querySelectorAll('button')].filter((b) => b.offsetParent !== null);
      const lines = (el) => {
        const r = document.createRange();
        r.selectNodeContents(el);
        return new Set([...r.getClientRects()].map((rect) => Math.round(rect.top))).size;
      };
      const wrapped = buttons.filter((b) => lines(b) > 1).map((b) => b.textContent);
      toolbar.scrollLeft = toolbar.scrollWidth;
      const last = buttons.at(-1).getBoundingClientRect();
      const bar = toolbar.getBoundingClientRect();
      return { buttons: buttons.length, wrapped, scrolls: toolbar.scrollWidth > toolbar.clientWidth, lastInView: last.right <= bar.right && last.left >= bar.left };
    });
    assert.ok(shown.buttons >= 6, String(shown.buttons));
    assert.deepEqual({ wrapped: shown.wrapped, scrolls: shown.scrolls, lastInView: shown.lastInView }, { wrapped: [], scrolls: true, lastInView: true });
    await page.close();
  });
});
