// The notebook's serialised pieces reach the store through the bridge byte
// for byte, in parts when long. (That the pieces are JSON.stringify of the
// notebook is tested without a browser: tests/unit/page/pieces.test.mjs.)
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, until } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

describe('the notebook in pieces', () => {
  it('reaches the store through the bridge byte for byte, in parts when long', async () => {
    const page = await openApp(browser, { host: {}, clock: false });
    await until(page, () => !app.saving.savePending() && app.saving.savesRunning() === 0);
    const outcome = await page.evaluate(async () => {
      // Just over one part of 2 MiB: the fake host keeps its store in session
      // storage, which holds little more.
      const prose = '<p>' + 'salt road lantern \u200B ümlaut 🖋 '.repeat(40) + '</p>';
      for (let i = 0; i < 1500; i++) app.notebook.data.pages['p' + i] = { id: 'p' + i, title: 'T' + i, content: prose, updated: i };
      await app.saving.doSave();
      const first = window.fakeHost.store.get('ideaweave_data_v1') === JSON.stringify(app.notebook.data);
      app.notebook.data.pages.p7.content += ' more';
      window.fakeHost.calls.length = 0;  // its log of values fills session storage too
      await app.saving.doSave();
      return [first, window.fakeHost.store.get('ideaweave_data_v1') === JSON.stringify(app.notebook.data),
        app.pieces.notebookPieces(app.notebook.data).reduce((n, p) => n + p.length, 0)];
    });
    assert.deepEqual(outcome.slice(0, 2), [true, true]);
    assert.ok(outcome[2] > 2 * 1024 * 1024, 'long enough to go in parts');
    await page.close();
  });
});
