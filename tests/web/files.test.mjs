// JSON and Markdown exports, the import and its refusals, and the reset.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, notebook, link, stored, until, importText, downloadBytes, unfold } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

async function download(page, button) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.evaluate((b) => document.getElementById(b).click(), button)]);
  return { name: file.suggestedFilename(), text: (await downloadBytes(file)).toString('utf8') };
}

describe('exports', () => {
  it('JSON export holds the notebook in memory, unsaved typing included', async () => {
    const page = await openApp(browser, { settle: 500 });
    await page.click('#editor');
    await page.keyboard.type('just typed');
    const file = await download(page, 'exportBtn');
    assert.equal(file.name, 'lumoranotes.json');
    assert.equal(file.text, await page.evaluate(() => JSON.stringify(app.notebook.data)));
    assert.equal(JSON.parse(file.text).pages.home.content, 'just typed');
    assert.deepEqual(Object.keys(JSON.parse(file.text).pages), ['home']);
    await page.close();
  });

  // [title, file name, heading]: the title escaped where it would read as
  // markup (the Markdown reader's view of it is tested under node).
  const names = [
    ['Plot Overview', 'Plot_Overview.md', '# Plot Overview'],
    ['Themes & Motifs', 'Themes_Motifs.md', '# Themes & Motifs'],
    ['The end.', 'The_end_.md', '# The end.'],
    ['«»', '_.md', '# «»'],
    ['Ünïcode_ok 2', '_n_code_ok_2.md', '# Ünïcode_ok 2'],
    ['  spaced  ', '_spaced_.md', '# spaced'],
    ['*Two*\nlines #', '_Two_lines_.md', '# \\*Two\\* lines \\#'],
  ];
  it('Markdown export: heading, empty line, the text as Markdown, and the file name rule', async () => {
    const page = await openApp(browser);
    for (const [title, name, heading] of names) {
      await page.evaluate((t) => { app.notebook.data.pages.home.title = t; app.notebook.data.pages.home.content = ''; }, title);
      const file = await download(page, 'exportMd');
      assert.equal(file.name, name, title);
      assert.equal(file.text, heading + '\n\n', title);
    }
    await page.evaluate(() => {
      app.notebook.data.pages.home.title = 'Port';
      app.notebook.data.pages.home.content = '<br>Key Landmarks:<br><br>Cultural Notes:<br>' + '<span class="link-word" data-id="x">Tide</span>\u200B &amp; <b>salt</b>';
    });
    const file = await download(page, 'exportMd');
    assert.equal(file.text, '# Port\n\nKey Landmarks:\n\nCultural Notes:\\\nTide & **salt**');
    await page.close();
  });
});

describe('what the host reports of a download', () => {
  const toast = (page) => page.evaluate(() => ({
    open: document.getElementById('toast').classList.contains('open'),
    text: document.getElementById('toastText').textContent,
    action: getComputedStyle(document.getElementById('toastAction')).display === 'none' ? null : document.getElementById('toastAction').textContent,
  }));

  it('saved: where, in a toast whose "Open folder" has the host open that folder; cancelled: nothing; failed: why, for a few seconds', async () => {
    const page = await openApp(browser, { host: {} });
    await page.evaluate(() => window.__HOST__.onDownload({ ok: true, path: '/home/ana/Novels/lumoranotes.json', folder: '/home/ana/Novels' }));
    assert.deepEqual(await toast(page), { open: true, text: 'Exported to /home/ana/Novels/lumoranotes.json', action: 'Open folder' });
    await page.click('#toastAction');
    await until(page, () => fakeHost.opened.length === 1);
    assert.deepEqual(await page.evaluate(() => fakeHost.opened), ['/home/ana/Novels']);
    assert.equal((await toast(page)).open, false);

    const cancelled = await page.evaluate(() => {
      const report = app.downloads.nextDownloadReport();
      window.__HOST__.onDownload({ ok: false, cancelled: true });
      return report;
    });
    assert.deepEqual(cancelled, { ok: false, cancelled: true });
    assert.deepEqual([(await toast(page)).open, await page.evaluate(() => document.getElementById('notice').textContent)], [false, '']);

    await page.evaluate(() => window.__HOST__.onDownload({ ok: false, error: 'No space left on device (os error 28)' }));
    assert.deepEqual(await toast(page), { open: true, text: 'Export failed: No space left on device (os error 28)', action: null });
    await page.clock.runFor(7900);
    assert.equal((await toast(page)).open, true);
    await page.clock.runFor(100);
    assert.equal((await toast(page)).open, false);
    await page.close();
  });
});

describe('import', () => {
  const book = notebook([['home', 'Home', 'mine'], ['p1', 'Mine', '']]);

  it('round-trips an export: every page back, Home current, trail reset', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book, ideaweave_path: '["home","p1"]', ideaweave_theme: 'dark' } });
    const exported = await download(page, 'exportBtn');
    await page.evaluate(() => { app.notebook.useNotebook({ pages: { home: { id: 'home', title: 'Home', content: 'changed', updated: 1 } } }); app.view.go('home'); });
    await importText(page, exported.text);
    assert.deepEqual(await page.evaluate(() => [app.trail.current, app.trail.path, Object.keys(app.notebook.data.pages)]), ['home', ['home'], ['home', 'p1']]);
    assert.equal(await page.$eval('#editor', (el) => el.textContent), 'mine');
    assert.equal(await stored(page, 'ideaweave_path'), '["home"]');
    await page.clock.runFor(400);
    assert.equal(JSON.parse(await stored(page, 'ideaweave_data_v1')).pages.p1.title, 'Mine');
    assert.equal(await stored(page, 'ideaweave_theme'), 'dark');
    assert.equal(await stored(page, 'ideaweave_onboarding_seen'), 'true');
    await page.close();
  });

  // What the notebook rule refuses, case by case, is tested without a
  // browser (tests/unit/page/shape.test.mjs): here, a file that is no JSON
  // and one the rule refuses leave the notebook as it was.
  const bad = [
    ['not JSON', '{"pages": ', /not a JSON backup/],
    ['no Home', '{"pages":{"p1":{"id":"p1","title":"A","content":"","updated":1}}}', /no Home page/],
  ];
  for (const [name, text, reason] of bad) {
    it(`refuses ${name} and keeps the notebook`, async () => {
      const page = await openApp(browser, { storage: { ideaweave_data_v1: book, ideaweave_path: '["home","p1"]' }, settle: 500 });
      const before = await page.evaluate(() => JSON.stringify([app.notebook.data, app.trail.current, app.trail.path]));
      const storedBefore = await stored(page, 'ideaweave_data_v1');
      await importText(page, text);
      await page.clock.runFor(1000);
      assert.equal(await page.evaluate(() => JSON.stringify([app.notebook.data, app.trail.current, app.trail.path])), before);
      assert.equal(await stored(page, 'ideaweave_data_v1'), storedBefore);
      assert.equal(await stored(page, 'ideaweave_path'), '["home","p1"]');
      const msg = await page.$eval('#loadProblem', (el) => ({ shown: el.classList.contains('open'), text: el.textContent }));
      assert.ok(msg.shown);
      assert.match(msg.text, reason);
      assert.match(msg.text, /Your notebook is unchanged/);
      await page.close();
    });
  }
});

describe('import over a stored notebook that could not be read', () => {
  const backup = notebook([['home', 'Home', 'from the backup'], ['p1', 'Kept', '']]);
  const unreadable = [
    ['a read that fails', { store: { ideaweave_data_v1: 'the unreadable text' }, failGet: { ideaweave_data_v1: 'disk I/O error' } }],
    ['a notebook that is not JSON', { store: { ideaweave_data_v1: '{"pages":{"home":' } }],
  ];
  for (const [name, host] of unreadable) {
    it(`${name}: keeps the stored text aside, then the backup becomes the notebook and saving resumes`, async () => {
      const page = await openApp(browser, { host });
      await importText(page, backup);
      const store = await page.evaluate(() => Object.fromEntries(window.fakeHost.store));
      const spare = Object.keys(store).filter((k) => k.startsWith('ideaweave_data_v1_unreadable_'));
      assert.equal(spare.length, 1);
      assert.equal(store[spare[0]], host.store.ideaweave_data_v1);
      assert.match(await page.$eval('#notice', (el) => el.textContent), new RegExp(spare[0]));
      assert.equal(await page.$eval('#loadProblem', (el) => el.classList.contains('open')), false);
      assert.equal(await page.$eval('#editor', (el) => el.isContentEditable), true);
      await page.click('#editor');
      await page.keyboard.press('End');
      await page.keyboard.type(', and more');
      await page.clock.runFor(500);
      const saved = JSON.parse(await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1')));
      assert.deepEqual(Object.keys(saved.pages), ['home', 'p1']);
      assert.equal(saved.pages.home.content, 'from the backup, and more');
      await page.close();
    });
  }

  it('refuses the import, changing nothing, when the stored text cannot be kept aside', async () => {
    const page = await openApp(browser, { host: unreadable[0][1] });
    await page.evaluate(() => { window.fakeHost.failSet = 'database is locked'; });
    await importText(page, backup);
    await page.clock.runFor(1000);
    assert.equal(await page.$eval('#loadProblemText', (el) => el.textContent),
      'Import refused: the notebook that could not be read could not be kept aside first (database is locked). Your notebook is unchanged.');
    const writes = await page.evaluate(() => window.fakeHost.calls.filter((c) => c[0] === 'set_store' && c[1] === 'ideaweave_data_v1').length);
    assert.equal(writes, 0);
    assert.deepEqual(await page.evaluate(() => [Object.keys(app.notebook.data.pages), app.notebook.data.pages.home.content, editor.isContentEditable]), [['home'], '', false]);
    await page.close();
  });
});

describe('reset', () => {
  it('cancels the pending save, removes four keys at once, reloads with the theme kept', async () => {
    const book = notebook([['home', 'Home', 'old'], ['p1', 'P', '']]);
    const page = await openApp(browser, { host: { store: { ideaweave_data_v1: book, ideaweave_theme: 'dark' } }, settle: 500 });
    await page.click('#editor');
    await page.keyboard.type('x');  // a save is now pending
    await page.evaluate(() => { window.fakeHost.calls.length = 0; });
    await page.click('#hamburger');
    await unfold(page, 'toolsFold');
    await page.click('#resetBtn');
    assert.equal(await page.$eval('#resetModal', (el) => el.classList.contains('open')), true);
    await page.mouse.click(20, 780);  // the backdrop does not close it
    assert.equal(await page.$eval('#resetModal', (el) => el.classList.contains('open')), true);
    // Removals answer only when let go; meanwhile the pending save falls due.
    await page.evaluate(() => { window.fakeHost.hold = new Promise((r) => { window.letGo = r; }); });
    await page.click('#resetConfirm');
    await page.clock.runFor(1000);
    const reloaded = page.waitForEvent('load');
    await page.evaluate(() => window.letGo());
    await reloaded;
    await until(page, () => window.app?.notebook.data !== undefined);  // the start-up's reads are done
    await page.clock.runFor(1000);
    const calls = await page.evaluate(() => window.fakeHost.calls);
    const removals = calls.filter((c) => c[0].startsWith('remove_'));
    assert.deepEqual(removals, [['remove_stores', ['ideaweave_data_v1', 'ideaweave_onboarding_seen', 'ideaweave_newpage_tour_seen', 'ideaweave_path']]]);
    // The save that fell due meanwhile was cancelled: nothing wrote the notebook
    // back before the reload, whose start-up reads the store again.
    const afterRemoval = calls.slice(calls.findIndex((c) => c[0] === 'remove_stores') + 1);
    const reload = afterRemoval.findIndex((c) => c[0] === 'get_store');
    assert.ok(reload >= 0);
    assert.deepEqual(afterRemoval.slice(0, reload).filter((c) => (c[0] === 'set_store' || c[0] === 'save_notebook') && c[1] === 'ideaweave_data_v1'), []);
    // After the reload: a fresh notebook, the kept theme, and the tour again.
    assert.deepEqual(await page.evaluate(() => [Object.keys(app.notebook.data.pages), document.documentElement.dataset.theme]), [['home'], 'dark']);
    assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), '');
    assert.equal(await page.$eval('#spotlightOverlay', (el) => el.classList.contains('active')), true);
    await page.close();
  });

  it('a removal that fails removes nothing and says so: no reload, the dialog stays, the edit is still saved', async () => {
    const page = await openApp(browser, { host: {}, settle: 500 });
    await page.click('#editor');
    await page.keyboard.type('keep me');
    await page.evaluate(() => { window.fakeHost.failSet = 'database is locked'; });
    const storeBefore = await page.evaluate(() => JSON.stringify([...window.fakeHost.store]));
    await page.evaluate(() => { window.marker = 1; document.getElementById('resetBtn').click(); });
    await page.click('#resetConfirm');
    await page.clock.runFor(100);
    assert.equal(await page.evaluate(() => window.marker), 1);
    assert.equal(await page.evaluate(() => JSON.stringify([...window.fakeHost.store])), storeBefore);
    assert.equal(await page.$eval('#resetModal', (el) => el.classList.contains('open')), true);
    assert.equal(await page.$eval('#resetError', (el) => el.textContent), 'Reset failed: database is locked. Nothing was deleted.');
    await page.click('#resetCancel');
    assert.equal(await page.$eval('#resetError', (el) => el.textContent), '');
    assert.equal(await page.$eval('#resetModal', (el) => el.classList.contains('open')), false);
    await page.evaluate(() => { window.fakeHost.failSet = null; });
    await page.clock.runFor(500);
    const saved = await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1'));
    assert.equal(JSON.parse(saved).pages.home.content, 'keep me');
    await page.close();
  });
});
