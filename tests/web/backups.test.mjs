// Backups as the page uses them: an import and a restore say what they will
// replace and keep the current notebook as a backup first; the reset keeps one
// too; the side panel lists the backups; a failing backup folder is reported
// once.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, until, chooseImport, unfold } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// A notebook of `n` pages: Home saying `words`, then p1, p2, …
function book(n, words = '') {
  const pages = { home: { id: 'home', title: 'Home', content: words, updated: 1 } };
  for (let i = 1; i < n; i++) pages['p' + i] = { id: 'p' + i, title: 'Page ' + i, content: '', updated: 1 };
  return JSON.stringify({ pages });
}

async function chooseFile(page, text, name) {
  await chooseImport(page, text, name);
  await until(page, () => document.getElementById('replaceModal').classList.contains('open'));
}

const isOpen = (page, id) => page.$eval('#' + id, (el) => el.classList.contains('open'));
const backups = (page) => page.evaluate(() => window.fakeHost.backups.map((b) => [b.kind, b.text]));
const homeWords = (page) => page.evaluate(() => app.notebook.data.pages.home.content);

describe('import', () => {
  it('says what it replaces, waits for a yes, and keeps the current notebook first', async () => {
    const mine = book(1204, 'mine');
    const page = await openApp(browser, { host: { store: { ideaweave_data_v1: mine } }, settle: 500 });
    const stored = await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1'));
    await chooseFile(page, book(1180, 'theirs'), 'lumoranotes.json');
    assert.equal(await page.$eval('#replaceText', (el) => el.textContent),
      'Replace your notebook (1,204 pages) with lumoranotes.json (1,180 pages)? Your current notebook is kept as a backup.');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'replaceCancel');
    await page.click('#replaceCancel');
    assert.equal(await homeWords(page), 'mine');
    assert.deepEqual(await backups(page), []);

    await chooseFile(page, book(1180, 'theirs'), 'lumoranotes.json');
    await page.click('#replaceConfirm');
    await until(page, () => app.notebook.data.pages.home.content === 'theirs');
    assert.deepEqual(await backups(page), [['import', stored]]);
    await page.clock.runFor(401);
    assert.equal(JSON.parse(await page.evaluate(() => window.fakeHost.store.get('ideaweave_data_v1'))).pages.home.content, 'theirs');
    await page.close();
  });

  it('replaces nothing when the current notebook cannot be kept', async () => {
    const page = await openApp(browser, { host: { store: { ideaweave_data_v1: book(2, 'mine') }, failBackup: 'Permission denied (os error 13)' }, settle: 500 });
    await chooseFile(page, book(3, 'theirs'), 'other.json');
    await page.click('#replaceConfirm');
    await until(page, () => document.getElementById('replaceError').textContent !== '');
    assert.equal(await page.$eval('#replaceError', (el) => el.textContent),
      'Nothing was replaced: your current notebook could not be kept as a backup (Permission denied (os error 13)).');
    assert.equal(await homeWords(page), 'mine');
    await page.close();
  });
});

describe('reset', () => {
  it('says a backup is kept, and keeps one before removing anything', async () => {
    const page = await openApp(browser, { host: { store: { ideaweave_data_v1: book(2, 'mine') } }, settle: 500 });
    await page.click('#editor');
    await page.keyboard.type(' and more');  // not saved yet: the backup still holds it
    await page.evaluate(() => document.getElementById('resetBtn').click());
    assert.match(await page.$eval('#resetText', (el) => el.textContent), /Your notebook is kept as a backup first/);
    const reloaded = page.waitForEvent('load');
    await page.click('#resetConfirm');
    await reloaded;
    const kept = await backups(page);
    assert.deepEqual(kept.map(([kind]) => kind), ['reset']);
    assert.equal(JSON.parse(kept[0][1]).pages.home.content, 'mine and more');
    const calls = await page.evaluate(() => window.fakeHost.calls.map((c) => c[0]));
    assert.ok(calls.indexOf('backup_now') !== -1 && calls.indexOf('backup_now') < calls.indexOf('remove_stores'));
    await page.close();
  });

  it('removes nothing when no backup can be kept', async () => {
    const page = await openApp(browser, { host: { store: { ideaweave_data_v1: book(2, 'mine') }, failBackup: 'No space left on device (os error 28)' }, settle: 500 });
    await page.evaluate(() => document.getElementById('resetBtn').click());
    await page.click('#resetConfirm');
    await until(page, () => document.getElementById('resetError').textContent !== '');
    assert.equal(await page.$eval('#resetError', (el) => el.textContent),
      'Nothing was reset: your notebook could not be kept as a backup (No space left on device (os error 28)).');
    assert.equal(await page.evaluate(() => window.fakeHost.calls.filter((c) => c[0].startsWith('remove_store')).length), 0);
    await page.close();
  });
});

describe('the backups in the side panel', () => {
  it('lists them and restores one after keeping the current notebook', async () => {
    const page = await openApp(browser, { host: { store: { ideaweave_data_v1: book(1, 'now') } }, settle: 500 });
    await page.evaluate((older) => {
      window.fakeHost.backups.push({ name: 'b-1', kind: 'start', text: older }, { name: 'b-2', kind: 'unusable', text: '{"pages":5}' });
    }, book(2, 'older'));
    await page.click('#hamburger');
    await unfold(page, 'backupsFold');
    await until(page, () => document.querySelectorAll('#backupList .backup-entry').length === 2);
    const shown = await page.$$eval('#backupList .backup-meta', (els) => els.map((el) => el.textContent));
    assert.deepEqual(shown, ['1 page \u00b7 11 bytes \u00b7 a stored notebook that could not be used',
      `1 page \u00b7 ${book(2, 'older').length} bytes \u00b7 at start`]);
    assert.equal(await page.$eval('#backupFolder', (el) => el.textContent), 'Kept in /data/backups');
    assert.equal(await page.$eval('#backupRules', (el) => el.textContent),
      'Backups made before an import, a restore or a reset are kept for at least 14 days.');

    // A backup the notebook rule refuses is not offered as a notebook.
    await page.click('#backupList .backup-entry >> nth=0');
    await until(page, () => document.getElementById('loadProblem').classList.contains('open'));
    assert.equal(await page.$eval('#loadProblemText', (el) => el.textContent), 'Restore refused: the backup has no pages. Your notebook is unchanged.');

    await page.click('#backupList .backup-entry >> nth=1');
    await until(page, () => document.getElementById('replaceModal').classList.contains('open'));
    assert.match(await page.$eval('#replaceText', (el) => el.textContent),
      /^Replace your notebook \(1 page\) with the backup of .+ \(2 pages\)\? Your current notebook is kept as a backup\.$/);
    await page.click('#replaceConfirm');
    await until(page, () => app.notebook.data.pages.home.content === 'older');
    assert.deepEqual((await backups(page)).slice(2).map(([kind, text]) => [kind, JSON.parse(text).pages.home.content]), [['restore', 'now']]);
    await page.close();
  });

  it('deletes one only after a yes, and says when it could not', async () => {
    const page = await openApp(browser, { host: { store: { ideaweave_data_v1: book(1, 'now') } }, settle: 500 });
    await page.evaluate(() => {
      window.fakeHost.backups.push({ name: 'b-1', kind: 'unsaved', text: '{}' }, { name: 'b-2', kind: 'other', text: '{}' });
    });
    const names = () => page.evaluate(() => window.fakeHost.backups.map((b) => b.name));
    // An answer in the dialog closes the panel, as any click outside it does.
    const askDelete = async (nth) => {
      await page.click('#hamburger');
      await unfold(page, 'backupsFold');
      await until(page, (n) => document.querySelectorAll('#backupList .backup-delete').length > n, nth);
      await page.click(`#backupList .backup-delete >> nth=${nth}`);
      await until(page, () => document.getElementById('confirmModal').classList.contains('open'));
    };

    await askDelete(0);
    assert.equal(await page.$eval('#confirmHeading', (el) => el.textContent), 'Delete this backup?');
    assert.match(await page.$eval('#confirmText', (el) => el.textContent),
      /^The backup of .+ \(1 page · 2 bytes · the version written outside\) will be gone for good\. This cannot be undone\.$/);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'confirmCancel');
    await page.click('#confirmCancel');
    assert.equal(await isOpen(page, 'confirmModal'), false);
    assert.deepEqual(await names(), ['b-1', 'b-2']);

    await askDelete(0);
    await page.click('#confirmOk');
    await until(page, () => document.querySelectorAll('#backupList .backup-entry').length === 1);
    assert.deepEqual(await names(), ['b-1']);
    assert.equal(await page.evaluate(() => window.fakeHost.calls.filter((c) => c[0] === 'delete_backup').length), 1);

    // Gone meanwhile: the host's refusal is shown, and the list is read again.
    await askDelete(0);
    await page.evaluate(() => window.fakeHost.backups.splice(0, 1));
    await page.click('#confirmOk');
    await until(page, () => document.getElementById('loadProblem').classList.contains('open'));
    assert.equal(await page.$eval('#loadProblemText', (el) => el.textContent),
      'The backup could not be deleted: no backup is named b-1.');
    await until(page, () => document.querySelectorAll('#backupList .backup-entry').length === 0);
    await page.close();
  });

  it('says the notebook is still saved only while saves work', async () => {
    const page = await openApp(browser, { host: { failBackup: 'No space left on device (os error 28)' }, settle: 500 });
    await until(page, () => document.getElementById('backupProblem').classList.contains('open'));
    const banner = () => page.$eval('#backupProblemText', (el) => el.textContent);
    const saving = 'Automatic backups could not be written to /data/backups: No space left on device (os error 28). Your notebook is still saved as usual.';
    const notSaving = 'Automatic backups could not be written to /data/backups: No space left on device (os error 28).';
    assert.equal(await banner(), saving);

    await page.evaluate(() => { window.fakeHost.failSet = 'database or disk is full'; });
    await page.click('#editor');
    await page.keyboard.type('precious');
    await page.clock.runFor(401);
    await until(page, () => document.getElementById('saveProblem').classList.contains('open'));
    assert.equal(await banner(), notSaving);
    // A backup failing again while saves fail claims nothing either.
    await page.evaluate(() => window.__HOST__.onEvent('backups', { folder: '/data/backups', problem: 'Permission denied (os error 13)' }));
    assert.equal(await banner(), 'Automatic backups could not be written to /data/backups: Permission denied (os error 13).');

    await page.evaluate(() => { window.fakeHost.failSet = null; });
    await page.keyboard.type('!');
    await page.clock.runFor(401);
    await until(page, () => !document.getElementById('saveProblem').classList.contains('open'));
    assert.equal(await banner(), 'Automatic backups could not be written to /data/backups: Permission denied (os error 13). Your notebook is still saved as usual.');
    await page.close();
  });

  it('reports a backup folder that cannot be written once, until backups work again', async () => {
    const page = await openApp(browser, { host: { failBackup: 'Permission denied (os error 13)' }, settle: 500 });
    await until(page, () => document.getElementById('backupProblem').classList.contains('open'));
    assert.equal(await page.$eval('#backupProblemText', (el) => el.textContent),
      'Automatic backups could not be written to /data/backups: Permission denied (os error 13). Your notebook is still saved as usual.');
    await page.click('#backupDismiss');
    const event = (problem) => page.evaluate((p) => window.__HOST__.onEvent('backups', { folder: '/data/backups', problem: p }), problem);
    await event('Permission denied (os error 13)');
    assert.equal(await isOpen(page, 'backupProblem'), false);
    await event(null);
    await event('Permission denied (os error 13)');
    assert.equal(await isOpen(page, 'backupProblem'), true);
    await page.close();
  });
});
