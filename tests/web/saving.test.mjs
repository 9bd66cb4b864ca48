// Failures that stay visible: the banner while saves fail, any fault of a save
// shown, what the page answers the host before the process ends, and a
// notebook changed outside this window.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, until } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const banner = (page) => page.$eval('#saveProblem', (el) => (el.classList.contains('open') ? el.querySelector('span').textContent : null));
const isOpen = (page, id) => page.$eval('#' + id, (el) => el.classList.contains('open'));

describe('a banner while saves fail', () => {
  it('says since when nothing was saved and why, until a save succeeds', async () => {
    const page = await openApp(browser, { host: {}, settle: 500 });
    const since = await page.evaluate(() => app.saving.whenText(app.saving.lastSaved));
    await page.evaluate(() => { window.fakeHost.failSet = 'database or disk is full'; });
    await page.click('#editor');
    await page.keyboard.type('lost?');
    await page.clock.runFor(401);
    assert.equal(await banner(page), `Not saved since ${since} \u2014 database or disk is full`);
    await page.clock.runFor(60000);  // it stays, unlike the status line
    assert.equal(await banner(page), `Not saved since ${since} \u2014 database or disk is full`);
    assert.equal(await page.$eval('#autosaveStatus', (el) => el.classList.contains('visible')), false);
    await page.evaluate(() => { window.fakeHost.failSet = null; });
    await page.click('#saveRetry');
    await page.clock.runFor(1);
    await until(page, () => !document.getElementById('saveProblem').classList.contains('open'));
    assert.equal(JSON.parse(await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1'))).pages.home.content, 'lost?');
    await page.close();
  });

  it('shows a save that throws before it reaches the store', async () => {
    const page = await openApp(browser, { settle: 500 });
    await page.evaluate(() => { app.notebook.data.pages.home.loop = app.notebook.data; });  // cannot be serialised
    await page.click('#editor');
    await page.keyboard.type('x');
    await page.clock.runFor(401);
    assert.match(await page.$eval('#autosaveStatus', (el) => el.textContent), /^Save failed: .*circular/i);
    assert.match(await banner(page), /^Not saved since .+ \u2014 .*circular/i);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('before the process ends', () => {
  async function failing() {
    const page = await openApp(browser, { host: {}, settle: 500 });
    await page.evaluate(() => { window.fakeHost.failSet = 'disk I/O error'; });
    await page.click('#editor');
    await page.keyboard.type('unsaved words');
    return page;
  }

  it('closes at once when everything is stored, asking nobody', async () => {
    const page = await openApp(browser, { host: {}, settle: 500 });
    await page.click('#editor');
    await page.keyboard.type('saved on the way out');
    assert.equal(await page.evaluate(() => app.saving.beforeClose('window')), true);
    assert.equal(await isOpen(page, 'closeModal'), false);
    assert.equal(JSON.parse(await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1'))).pages.home.content, 'saved on the way out');
    await page.close();
  });

  const answers = [
    ['closeKeepWorking', false],
    ['closeDiscard', true],
  ];
  for (const [button, closes] of answers) {
    it(`after a failure asks first; ${button} answers ${closes}`, async () => {
      const page = await failing();
      await page.evaluate(() => { window.answer = app.saving.beforeClose('window'); });
      // The last save is made and fails first, through the host's answers.
      await until(page, () => document.getElementById('closeModal').classList.contains('open'));
      assert.match(await page.$eval('#closeText', (el) => el.textContent), /^Not saved since .+ \u2014 disk I\/O error$/);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'closeSaveCopy');
      await page.click('#' + button);
      assert.equal(await page.evaluate(() => window.answer), closes);
      assert.equal(await isOpen(page, 'closeModal'), false);
      assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), 'unsaved words');
      await page.close();
    });
  }

  it('on a signal asks nobody', async () => {
    const page = await failing();
    assert.equal(await page.evaluate(() => app.saving.beforeClose('signal')), true);
    assert.equal(await isOpen(page, 'closeModal'), false);
    await page.close();
  });

  // What is under way when the close comes, and how the store shows it done.
  const underWay = [
    ['a save', async (page) => { await page.click('#editor'); await page.keyboard.type('slow'); },
      (store) => JSON.parse(store.ideaweave_data_v1).pages.home.content === 'slow'],
    ['a setting\'s write', (page) => page.evaluate(() => { app.panels.openPanel(); document.getElementById('themeDark').click(); }),
      (store) => store.ideaweave_theme === 'dark'],
  ];
  for (const [what, begin, stored] of underWay) {
    it(`waits for ${what} under way, however long, and shows that it does`, async () => {
      const page = await openApp(browser, { host: {}, settle: 500 });
      await page.evaluate(() => { window.fakeHost.hold = new Promise((r) => { window.letGo = r; }); });
      await begin(page);
      await page.evaluate(() => { window.done = false; app.saving.beforeClose('window').then((v) => { window.done = v; }); });
      await page.clock.runFor(60000);
      assert.equal(await page.evaluate(() => window.done), false);
      assert.equal(await isOpen(page, 'closingModal'), true);
      await page.evaluate(() => window.letGo());
      await until(page, () => window.done === true);
      assert.equal(await isOpen(page, 'closingModal'), false);
      assert.ok(stored(await page.evaluate(() => Object.fromEntries(window.fakeHost.store))));
      await page.close();
    });
  }
});

describe('a notebook changed outside this window', () => {
  const why = 'The notebook\'s database file was replaced by another file.';
  async function changedOutside() {
    const page = await openApp(browser, { host: {}, settle: 500 });
    await page.evaluate((text) => {
      window.fakeHost.store.set('ideaweave_data_v1', '{"pages":{"home":{"id":"home","title":"Theirs","content":"","updated":1}}}');
      window.fakeHost.outside = text;
    }, why);
    await page.click('#editor');
    await page.keyboard.type('mine');
    await page.clock.runFor(401);
    return page;
  }
  const storedTitle = (page) => page.evaluate(() => JSON.parse(window.fakeHost.store.get('ideaweave_data_v1')).pages.home.title);

  it('writes nothing and asks; "Keep my version" keeps theirs as a backup, then saves mine', async () => {
    const page = await changedOutside();
    assert.equal(await isOpen(page, 'outsideModal'), true);
    assert.equal(await page.$eval('#outsideText', (el) => el.textContent), why);
    assert.match(await banner(page), new RegExp(`^Not saved since .+ \u2014 ${why.replace(/[.']/g, '.')}$`));
    await page.evaluate(() => app.saving.doSave());  // a later save writes nothing either

    assert.equal(await storedTitle(page), 'Theirs');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'outsideKeepMine');

    await page.click('#outsideKeepMine');
    await page.clock.runFor(1);
    await until(page, () => !document.getElementById('saveProblem').classList.contains('open'));
    assert.equal(await isOpen(page, 'outsideModal'), false);
    const backups = await page.evaluate(() => window.fakeHost.backups);
    assert.deepEqual(backups.map((b) => [b.kind, JSON.parse(b.text).pages.home.title]), [['other', 'Theirs']]);
    const saved = JSON.parse(await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1')));
    assert.deepEqual([saved.pages.home.title, saved.pages.home.content], ['Home', 'mine']);
    assert.equal(await banner(page), null);
    await page.close();
  });

  it('"Reload from disk" keeps what this window holds as a backup, then shows the stored notebook', async () => {
    const page = await changedOutside();
    const reloaded = page.waitForEvent('load');
    await page.click('#outsideReload');
    await reloaded;
    await page.clock.runFor(1);
    await until(page, () => document.getElementById('pageTitle').innerText === 'Theirs');
    const backups = await page.evaluate(() => window.fakeHost.backups);
    assert.deepEqual(backups.map((b) => [b.kind, JSON.parse(b.text).pages.home.content]), [['unsaved', 'mine']]);
    await page.close();
  });
});
