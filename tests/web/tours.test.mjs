// The two tours, the spotlight's geometry, the "?" key and the help dialog.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, notebook, stored, selectText, unfold } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const tour = (page) => page.evaluate(() => {
  const shown = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
  const box = document.getElementById('spotlightBox');
  return {
    active: document.getElementById('spotlightOverlay').classList.contains('active'),
    card: document.getElementById('spotlightTooltip').classList.contains('visible'),
    mode: app.tours.onboardingMode, index: app.tours.onboardingIndex,
    progress: document.getElementById('spotlightProgress').textContent,
    buttons: ['spotlightBack', 'spotlightSkip', 'spotlightNext', 'spotlightFinish'].filter(shown).map((id) => id.slice(9)),
    box: [box.style.left, box.style.top, box.style.width, box.style.height, box.style.borderRadius].map(parseFloat),
  };
});

const flag = (page, key) => stored(page, key);

// Goes on to step `index` (from 0) of the tour on show, with Next.
async function toStep(page, index) {
  for (let i = 0; i < index; i++) {
    await page.click('#spotlightNext');
    await page.clock.runFor(100);
  }
}

describe('main tour', () => {
  it('starts 400 ms after the first render of a first start, at step 1', async () => {
    const page = await openApp(browser, { tours: true });
    await page.clock.runFor(399);
    assert.equal((await tour(page)).active, false);
    await page.clock.runFor(1);
    await page.clock.runFor(20);  // the card appears in the next frame
    const t = await tour(page);
    assert.deepEqual([t.active, t.card, t.mode, t.progress, t.buttons], [true, true, 'main', 'Step 1 of 6', ['Skip', 'Next']]);
    assert.deepEqual(t.box, [600 - 130, 400 - 60, 260, 120, 24]);
    assert.equal(await page.$eval('#spotlightText', (el) => el.innerHTML),
      '<b>Welcome to Lumora Notes (Writers Edition).</b><br>Capture ideas, link them together, and watch your thinking turn into a living map.');
    await page.close();
  });

  it('steps through with Back and Next, each re-shown 80 ms later', async () => {
    const page = await openApp(browser, { tours: true, settle: 420 });
    const labels = [];
    for (let i = 0; i < 6; i++) {
      await page.click('#spotlightNext');
      assert.equal((await tour(page)).card, false);
      await page.clock.runFor(79);
      assert.equal((await tour(page)).index, i + 1);
      await page.clock.runFor(1);
      await page.clock.runFor(20);
      const t = await tour(page);
      labels.push([t.progress, t.buttons.join(' '), t.box[4]]);
    }
    assert.deepEqual(labels, [
      ['Step 2 of 6', 'Back Skip Next', 24],
      ['Step 3 of 6', 'Back Skip Next', 24],   // the trail, as wide as the column
      ['Step 4 of 6', 'Back Skip Next', 24],   // the editor
      ['Step 5 of 6', 'Back Skip Next', 12],   // the 32 px hamburger
      ['Step 6 of 6', 'Back Skip Next', 18],   // "Export JSON", 252 px wide
      ['Step 6 of 6', 'Back Skip Finish', 24],
    ]);
    await page.click('#spotlightBack');
    await page.clock.runFor(100);
    assert.equal((await tour(page)).progress, 'Step 6 of 6');
    assert.equal((await tour(page)).index, 5);
    await page.close();
  });

  // The export buttons sit in a folded group of the closed panel: the step
  // opens the panel and unfolds the group, so that what it points at is in
  // sight. The next click (outside the panel) closes the panel again.
  it('points at the hamburger, and at the export button in the panel it opens and unfolds', async () => {
    const page = await openApp(browser, { tours: true, settle: 420 });
    await toStep(page, 4);
    const ham = await page.$eval('#hamburger', (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; });
    assert.deepEqual((await tour(page)).box.slice(0, 4), ham);
    assert.equal(await page.evaluate(() => app.panels.isPanelOpen()), false);
    await toStep(page, 1);
    const exportBtn = await page.$eval('#exportBtn', (el) => {
      const r = el.getBoundingClientRect();
      return { box: [r.left, r.top, r.width, r.height], shown: el.checkVisibility() && r.left >= 0 && r.bottom <= innerHeight,
        at: document.elementsFromPoint(r.left + r.width / 2, r.top + r.height / 2).includes(el) };
    });
    assert.deepEqual([exportBtn.shown, exportBtn.at, await page.evaluate(() => [app.panels.isPanelOpen(), exportFold.open])],
      [true, true, [true, true]]);
    assert.deepEqual((await tour(page)).box.slice(0, 4), exportBtn.box);
    await toStep(page, 1);
    assert.equal(await page.evaluate(() => app.panels.isPanelOpen()), false);
    await page.close();
  });

  for (const button of ['Finish', 'Skip']) {
    it(`${button} hides the tour, marks it seen, and a reload starts nothing`, async () => {
      const page = await openApp(browser, { tours: true, settle: 420 });
      if (button === 'Finish') await toStep(page, 6);
      await page.click('#spotlight' + button);
      assert.equal((await tour(page)).active, false);
      assert.equal(await page.evaluate(() => [app.tours.spotlightActive, app.tours.onboardingMode]).then(JSON.stringify), '[false,null]');
      await page.clock.runFor(1);
      assert.equal(await flag(page, 'ideaweave_onboarding_seen'), 'true');
      assert.equal(await flag(page, 'ideaweave_newpage_tour_seen'), null);
      await page.reload();
      await page.clock.runFor(1000);
      assert.equal((await tour(page)).active, false);
      await page.close();
    });
  }

  it('a re-show that falls due after the tour ended does nothing', async () => {
    const page = await openApp(browser, { tours: true, settle: 420 });
    await page.click('#spotlightNext');
    await page.click('#spotlightSkip');
    await page.clock.runFor(200);
    assert.equal((await tour(page)).active, false);
    await page.close();
  });

  it('any stored flag, not only "true", keeps it from starting', async () => {
    const page = await openApp(browser, { tours: true, storage: { ideaweave_onboarding_seen: 'yes' }, settle: 1000 });
    assert.equal((await tour(page)).active, false);
    await page.close();
  });
});

describe('the "?" key', () => {
  it('types in the editor and the title, starts the tour from a button', async () => {
    const page = await openApp(browser, { settle: 500 });
    await page.click('#editor');
    await page.keyboard.type('Why?');
    await page.click('#pageTitle');
    await page.keyboard.type('?');
    assert.equal((await tour(page)).active, false);
    assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), 'Why?');
    await page.focus('#hamburger');
    await page.keyboard.press('Control+?');
    assert.equal((await tour(page)).active, false);
    await page.keyboard.press('?');
    await page.clock.runFor(20);
    assert.deepEqual([(await tour(page)).mode, (await tour(page)).index], ['main', 0]);
    await page.close();
  });

  it('replaces a running new-page tour, whose flag stays unset', async () => {
    const page = await openApp(browser, { storage: { ideaweave_newpage_tour_seen: '' }, settle: 500 });
    await page.evaluate(() => app.tours.startOnboardingNewPage());
    await page.focus('#hamburger');
    await page.keyboard.press('?');
    assert.equal((await tour(page)).mode, 'main');
    await page.click('#spotlightSkip');
    await page.clock.runFor(1);
    assert.equal(await flag(page, 'ideaweave_newpage_tour_seen'), '');
    await page.close();
  });
});

describe('new-page tour', () => {
  it('follows a page creation by 400 ms until it is finished or skipped', async () => {
    const book = notebook([['home', 'Home', 'a lighthouse keeper']]);
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book, ideaweave_newpage_tour_seen: '' }, settle: 500 });
    const make = async (word) => {
      await page.evaluate(() => { app.trail.resetTrail(); app.view.render(); });
      await selectText(page, word);
      await page.evaluate(() => app.create.createPageFromSelection(getSelection().getRangeAt(0), 'blank'));
    };
    await make('lighthouse');
    await page.clock.runFor(399);
    assert.equal((await tour(page)).active, false);
    await page.clock.runFor(21);
    let t = await tour(page);
    assert.deepEqual([t.mode, t.progress, t.buttons], ['newpage', 'New page tour \u00b7 1 of 3', ['Skip', 'Next']]);
    assert.equal(await page.$eval('#spotlightText', (el) => el.textContent), 'New page created.Give it a clear title so you can find it again later.');
    await page.click('#spotlightNext');
    await page.clock.runFor(100);
    await page.click('#spotlightNext');
    await page.clock.runFor(100);
    t = await tour(page);
    assert.deepEqual([t.progress, t.buttons], ['New page tour \u00b7 3 of 3', ['Back', 'Skip', 'Finish']]);
    await page.click('#spotlightFinish');
    await page.clock.runFor(1);
    assert.equal(await flag(page, 'ideaweave_newpage_tour_seen'), 'true');
    await make('keeper');
    await page.clock.runFor(1000);
    assert.equal((await tour(page)).active, false);
    await page.close();
  });
});

describe('tooltip placement', () => {
  const cases = [
    { name: 'below when there is more room below', rect: { top: 100, left: 500, width: 200, height: 40 }, top: 148, left: null },
    { name: 'above when there is more room above', rect: { top: 600, left: 500, width: 200, height: 40 }, top: 'above', left: null },
    { name: 'below when it does not fit above, though less room below', rect: { top: 50, left: 500, width: 200, height: 700 }, top: 758, left: null },
    { name: 'clamped 12 px from the left', rect: { top: 100, left: 0, width: 10, height: 10 }, top: 118, left: 12 },
    { name: 'clamped 12 px from the right', rect: { top: 100, left: 1190, width: 10, height: 10 }, top: 118, left: 'right' },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const page = await openApp(browser);
      const r = await page.evaluate((rect) => {
        app.tours.startOnboardingMain();
        const card = document.getElementById('spotlightTooltip');
        app.tours.positionTooltip(rect);
        return { top: parseFloat(card.style.top), left: parseFloat(card.style.left), w: card.offsetWidth, h: card.offsetHeight };
      }, c.rect);
      const top = c.top === 'above' ? c.rect.top - r.h - 8 : c.top;
      const left = c.left === null ? c.rect.left + c.rect.width / 2 - r.w / 2 : c.left === 'right' ? 1200 - r.w - 12 : c.left;
      assert.ok(Math.abs(r.top - top) < 0.01, `${r.top} vs ${top}`);
      assert.ok(Math.abs(r.left - left) < 0.01, `${r.left} vs ${left}`);
      await page.close();
    });
  }
});

describe('help dialog', () => {
  it('opens from the panel, stays on clicks inside, closes on the backdrop and Close', async () => {
    const page = await openApp(browser);
    const open = () => page.$eval('#helpModal', (el) => el.classList.contains('open'));
    await page.click('#hamburger');
    await unfold(page, 'toolsFold');
    await page.click('#helpBtn');
    assert.equal(await open(), true);
    assert.equal(await page.$$eval('#helpModal p', (ps) => ps.length), 18);
    await page.click('#helpModal h2');
    assert.equal(await open(), true);
    await page.mouse.click(10, 10);
    assert.equal(await open(), false);
    await page.evaluate(() => document.getElementById('helpModal').classList.add('open'));
    await page.click('#closeHelp');
    assert.equal(await open(), false);
    await page.evaluate(() => document.getElementById('helpModal').classList.add('open'));
    await page.click('#showOnboardingAgain');
    assert.equal(await open(), false);
    assert.deepEqual([(await tour(page)).mode, (await tour(page)).index], ['main', 0]);
    await page.close();
  });
});
