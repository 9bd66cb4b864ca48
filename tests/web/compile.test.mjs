// "Compile manuscript…" in the page: what it hands the host (the book read
// from the pages' markup: link words as text, emphasis and headings kept,
// titles full of markup as text), the title and author kept for the next
// time, and in an ordinary browser the Markdown as a download.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, downloadBytes } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const pages = {
  m: { id: 'm', title: 'Draft', content: '', updated: 1 },
  c1: { id: 'c1', title: 'Arrival <script>x</script>', content: '', updated: 1, parent: 'm', rank: 0 },
  s1: { id: 's1', title: 'Dock', updated: 1, parent: 'c1', rank: 0,
    content: '<p>At <span class="link-word" data-id="harbor" contenteditable="false">Saltmere</span>\u200B the <b><i>tide</i></b> turned.</p><h1>Dusk</h1>' },
  s2: { id: 's2', title: 'Inn', updated: 1, parent: 'c1', rank: 1, content: '<ul><li>ale</li><li>bread</li></ul>' },
  harbor: { id: 'harbor', title: 'Saltmere', content: '', updated: 1 },
};

async function seed(page) {
  await page.evaluate((p) => {
    Object.assign(app.notebook.data.pages, p);
    app.notebook.data.manuscript = { root: 'm' };
  }, pages);
}

async function ask(page, fields) {
  await page.evaluate((f) => {
    document.getElementById('compileBtn').click();
    for (const [id, value] of Object.entries(f)) document.getElementById(id).value = value;
    document.getElementById('compileConfirm').click();
  }, fields);
}

const toast = (page) => page.evaluate(() => document.getElementById('toastText').textContent);

describe('compile manuscript', () => {
  it('hands the host the book, its metadata and running header, and keeps the title and author', async () => {
    const page = await openApp(browser, { host: {} });
    await seed(page);
    await page.evaluate(() => {
      const { serve, handle } = window.fakeHost;
      window.compiled = [];
      window.fakeHost.serve = (call) => (call.service === 'saveAs'
        ? { ok: true, value: { path: '/books/' + call.name, folder: '/books' } } : serve(call));
      window.fakeHost.handle = async (cmd, args) => {
        if (cmd !== 'compile_manuscript') return handle(cmd, args);
        window.compiled.push(args);
        return { ok: true, value: { path: args.path } };
      };
    });
    await ask(page, { compileTitle: 'Tides & <em>Salt</em>', compileAuthor: 'Ann Lee', compileFormat: 'docx' });
    await page.waitForFunction(() => window.compiled.length === 1 && document.getElementById('toastText').textContent.startsWith('Compiled'));
    assert.equal(await toast(page), 'Compiled to /books/Tides_em_Salt_em_.docx');
    const [args] = await page.evaluate(() => window.compiled);
    assert.deepEqual({ ...args, source: undefined }, {
      format: 'docx', path: '/books/Tides_em_Salt_em_.docx', source: undefined,
      metadata: { title: 'Tides &amp; &lt;em\\>Salt&lt;/em\\>', author: 'Ann Lee', lang: 'en' },
      header: 'Lee / TIDES & <EM>SALT</EM>',
    });
    assert.equal(args.source, '::: {custom-style="Word Count" .wordcount}\nabout 100 words\n:::\n\n'
      + '# Arrival \\<script>x\\</script>\n\nAt Saltmere the ***tide*** turned.\n\n## Dusk\n\n'
      + '::: {custom-style="Scene Break"}\n\\#\n:::\n\n- ale\n- bread\n');
    assert.deepEqual(JSON.parse(await page.evaluate(() => window.fakeHost.store.get('ideaweave_compile'))),
      { title: 'Tides & <em>Salt</em>', author: 'Ann Lee', format: 'docx' });

    await page.evaluate(() => document.getElementById('compileBtn').click());
    assert.deepEqual(await page.evaluate(() => ['compileTitle', 'compileAuthor', 'compileFormat'].map((id) => document.getElementById(id).value)),
      ['Tides & <em>Salt</em>', 'Ann Lee', 'docx']);
    await page.close();
  });

  it('in an ordinary browser gives the Markdown as a download and says the other formats need the app', async () => {
    const page = await openApp(browser);
    await seed(page);
    const [file] = await Promise.all([page.waitForEvent('download'),
      ask(page, { compileTitle: 'Tides', compileAuthor: 'Ann Lee', compileFormat: 'markdown' })]);
    assert.equal(file.suggestedFilename(), 'Tides.md');
    assert.equal((await downloadBytes(file)).toString('utf8'), '# Tides\n\nby Ann Lee\n\nabout 100 words\n\n'
      + '## Arrival \\<script>x\\</script>\n\nAt Saltmere the ***tide*** turned.\n\n### Dusk\n\n\\#\n\n- ale\n- bread\n');
    await ask(page, { compileFormat: 'pdf' });
    assert.equal(await toast(page), 'Compiling to PDF needs the desktop app; Markdown works here.');
    await page.close();
  });
});
