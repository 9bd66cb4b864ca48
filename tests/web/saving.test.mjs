// Failures that stay visible: the banner while saves fail, any fault of a save
// shown, what the page answers the host before the process ends, and a
// notebook changed outside this window.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { T0, launch, notebook, openApp, until } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const banner = (page) => page.$eval('#saveProblem', (el) => (el.classList.contains('open') ? el.querySelector('span').textContent : null));
const isOpen = (page, id) => page.$eval('#' + id, (el) => el.classList.contains('open'));

describe('a banner while saves fail', () => {
  it('says since when nothing was saved and why, until a save succeeds', async () => {
    const page = await openApp(browser, { host: {}, settle: 500 });
    const since = await page.evaluate(() => app.dates.dateText(app.saving.lastSaved));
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
    await page.close();
  });
});

describe('saves while typing goes on, and after failures', () => {
  const saves = (page) => page.evaluate(() => window.fakeHost.calls.filter((c) => c[0] === 'save_notebook').length);
  const storedContent = (page) => page.evaluate(() => JSON.parse(window.fakeHost.store.get('ideaweave_data_v1') || '{"pages":{"home":{}}}').pages.home.content);

  it('saves at least every few seconds of steady typing, not only after a pause', async () => {
    const page = await openApp(browser, { host: {}, settle: 500 });
    const before = await saves(page);
    await page.click('#editor');
    for (let i = 0; i < 20; i++) {  // a key every 300 ms: never a 400 ms pause
      await page.keyboard.type('a');
      await page.clock.runFor(300);
    }
    assert.ok(await saves(page) - before >= 2, 'saved while typing');
    assert.match(await storedContent(page), /^a{10,}$/);
    await page.close();
  });

  it('tries a failed save again, less and less often, until it works; a close then saves too', async () => {
    const page = await openApp(browser, { host: {}, settle: 500 });
    await page.evaluate(() => { window.fakeHost.failSet = 'database is locked'; });
    await page.click('#editor');
    await page.keyboard.type('kept');
    await page.clock.runFor(401);
    const first = await saves(page);
    // Tried again after 1, 2, 4 and then every 5 seconds.
    for (const wait of [1000, 2000, 4000, 5000, 5000]) {
      await page.clock.runFor(wait - 1);
      const before = await saves(page);
      await page.clock.runFor(1);
      await until(page, (n) => window.fakeHost.calls.filter((c) => c[0] === 'save_notebook').length > n, before);
    }
    assert.equal(await saves(page), first + 5);
    assert.match(await banner(page), /database is locked$/);
    await page.evaluate(() => { window.fakeHost.failSet = null; });
    await page.clock.runFor(5000);
    await until(page, () => !document.getElementById('saveProblem').classList.contains('open'));
    assert.equal(await storedContent(page), 'kept');

    // After a failure that is gone by the time the window closes, the close saves and asks nobody.
    await page.evaluate(() => { window.fakeHost.failSet = 'database is locked'; });
    await page.keyboard.type(' more');
    await page.clock.runFor(401);
    await until(page, () => document.getElementById('saveProblem').classList.contains('open'));
    await page.evaluate(() => { window.fakeHost.failSet = null; });
    assert.equal(await page.evaluate(() => app.saving.beforeClose('signal')), true);
    assert.equal(await storedContent(page), 'kept more');
    assert.deepEqual(await page.evaluate(() => window.fakeHost.backups.map((b) => b.kind)), []);
    await page.close();
  });
});

describe('changes a closed window could not save', () => {
  const stored = notebook([['home', 'Home', 'as stored']]);  // edited at time 1
  const unsaved = (time) => ({ name: 'unsaved-1.json', kind: 'unsaved', time, text: notebook([['home', 'Home', 'typed before the close']]) });
  const toast = (page) => page.evaluate(() => app.dom.$('toast').classList.contains('open') ? app.dom.$('toastText').textContent : null);

  it('are offered back once at the next start, and restored on a yes', async () => {
    const page = await openApp(browser, { host: { store: { ideaweave_data_v1: stored }, backups: [unsaved(T0 - 60000)] } });
    await until(page, () => app.dom.$('toast').classList.contains('open'));
    assert.match(await toast(page), /^Changes made until .+ could not be saved before the app closed\. They were kept as a backup\.$/);
    assert.equal(await page.$eval('#toastAction', (el) => el.textContent), 'Bring them back…');
    await page.click('#toastAction');
    await page.click('#replaceConfirm');
    await until(page, () => app.notebook.data.pages.home.content === 'typed before the close');
    assert.equal(await page.$eval('#editor', (el) => el.textContent), 'typed before the close');
    assert.equal(await page.evaluate(() => window.fakeHost.store.get('ideaweave_unsaved_offered')), 'unsaved-1.json');
    await page.reload();
    await until(page, () => window.app?.notebook.data !== undefined && document.getElementById('crumbs').childElementCount > 0);
    await page.clock.runFor(1000);
    assert.equal(await toast(page), null, 'offered once');
    await page.close();
  });

  it('are not offered when the stored notebook is newer, nor in an ordinary browser', async () => {
    const newer = notebook([['home', 'Home', 'edited later']]).replace('"updated":1', `"updated":${T0 - 1000}`);
    const page = await openApp(browser, { host: { store: { ideaweave_data_v1: newer }, backups: [unsaved(T0 - 60000)] } });
    await page.clock.runFor(1000);
    assert.equal(await toast(page), null);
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
    assert.equal(await page.$eval('#notice', (el) => el.textContent), 'The other version was kept as a backup: backup-1-other.json');
    await page.close();
  });

  it('"Keep my version" says where a file in the notebook\'s place that was no database went', async () => {
    const page = await changedOutside();
    await page.evaluate(() => { window.fakeHost.setAside = '/data/ideaweave.db.unusable-20261215T040000Z'; });
    await page.click('#outsideKeepMine');
    await until(page, () => document.getElementById('notice').textContent.includes('unusable'));
    assert.equal(await page.$eval('#notice', (el) => el.textContent), 'The other version was kept as a backup: backup-1-other.json ' +
      'The file found in the notebook\'s place was not a notebook database; it was kept as /data/ideaweave.db.unusable-20261215T040000Z, and a new one holds yours.');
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
    // Set aside by choice: not offered back at the next start.
    await page.clock.runFor(1000);
    assert.equal(await page.evaluate(() => app.dom.$('toast').classList.contains('open')), false);
    await page.close();
  });

  it('"Reload from disk" keeps the settings this window chose, also when the store is another file', async () => {
    const page = await changedOutside();
    await page.evaluate(() => {
      window.fakeHost.fileAtPath = { ideaweave_data_v1: window.fakeHost.store.get('ideaweave_data_v1'), ideaweave_theme: 'light' };
      app.panels.setTheme('dark');
    });
    const reloaded = page.waitForEvent('load');
    await page.click('#outsideReload');
    await reloaded;
    await page.clock.runFor(1);
    await until(page, () => document.getElementById('pageTitle').innerText === 'Theirs');
    assert.deepEqual(await page.evaluate(() => [window.fakeHost.store.get('ideaweave_theme'), document.documentElement.dataset.theme]), ['dark', 'dark']);
    await page.close();
  });
});
