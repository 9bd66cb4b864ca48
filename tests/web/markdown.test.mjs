// Markdown exports: a page's markup to exact Markdown bytes; the notebook's
// .zip: its files named for hostile and duplicate titles, and the links
// between them. (The writer read back by cmark, the file names one by one and
// the archive's format are tested without a browser, in tests/unit/page.)
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { readZip } from '../zip-reader.mjs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, openApp, notebook, downloadBytes } from './harness.mjs';

let browser;
let dir;
before(async () => { browser = await launch(); dir = mkdtempSync(join(tmpdir(), 'ideaweave-md-')); });
after(async () => { await browser?.close(); rmSync(dir, { recursive: true, force: true }); });

async function download(page, button) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.evaluate((b) => document.getElementById(b).click(), button)]);
  return { name: file.suggestedFilename(), bytes: await downloadBytes(file) };
}

const link = (id, text) => `<span class="link-word pulse" data-id="${id}" contenteditable="false">${text}</span>\u200B`;
const hubLink = (id, text) => `<div class="link-word" data-id="${id}">${text}</div>`;

// Page content → the Markdown after the heading line and the empty line.
const cases = [
  ['paragraphs', '<p>for the dead.</p><p>She had come back</p>', 'for the dead.\n\nShe had come back'],
  ['lines typed in the editor', 'first<div>second</div><div><br></div><div>third</div>', 'first\n\nsecond\n\nthird'],
  ['line breaks', 'one<br>two<br>three', 'one\\\ntwo\\\nthree'],
  ['an empty line made of breaks', 'one<br><br>two', 'one\n\ntwo'],
  ['headings', '<h1>Part</h1><h2>Chapter</h2><h3>Scene</h3>text', '# Part\n\n## Chapter\n\n### Scene\n\ntext'],
  ['bold and italic', 'a <b>bold</b> and <i>italic</i>, <strong>strong</strong> <em>em</em>', 'a **bold** and *italic*, **strong** *em*'],
  ['both at once', '<b><i>both</i></b> and <i>it <b>nested</b> here</i>', '***both*** and *it **nested** here*'],
  ['overlapping runs', '<i>very <b>important</b></i><b> thing</b>', '*very **important*** **thing**'],
  ['spaces stay outside markers', 'x<b> spaced </b>y', 'x **spaced** y'],
  ['no empty markers', '<b></b><i> </i>x<b><i></i></b>', 'x'],
  ['punctuation beside a marker', '<b>Name:</b>Tobias, <i>"quoted"</i>word', '**Name**:Tobias, *"quoted*"word'],
  ['pasted inline styles', '<b style="font-weight:normal"><span style="font-weight:700">bold</span> plain <span style="font-style:italic">it</span></b>', '**bold** plain *it*'],
  ['lists', '<ul><li>one</li><li>two<ul><li>deep</li></ul></li></ul><ol start="3"><li>three</li><li>four</li></ol>',
    '- one\n- two\n  - deep\n\n3. three\n4. four'],
  ['link words to existing and missing pages', `met ${link('p1', 'Tobias')} by ${link('gone', 'the mill')}.`, 'met [Tobias](Tobias.md) by the mill.'],
  ['a link word with formatting and spaces inside', `<b>see ${link('p2', ' <i>themes</i> ')}now</b>`, '**see** [***themes***](Themes_Motifs.md) **now**'],
  ['zero-width spaces', 'a\u200Bb\u200B\u200B', 'ab'],
  ['markup characters in text', '2 * 3 = 6, snake_case, *not*, _nor_, [a](b), ![c], &lt;b&gt;, &amp;copy;, `x`, C:\\dir\\*, ~~no~~',
    '2 * 3 = 6, snake_case, \\*not\\*, \\_nor\\_, [a\\](b), \\![c], \\<b>, \\&copy;, \\`x\\`, C:\\dir\\\\\\*, \\~\\~no\\~\\~'],
  ['markup at the start of lines', '# not a heading<br>- not a list<br>1. not a list<br>&gt; not a quote<br>[x]: y<br>===<br>- - -',
    '\\# not a heading\\\n\\- not a list\\\n1\\. not a list\\\n\\> not a quote\\\n\\[x\\]: y\\\n\\===\\\n\\- - -'],
  ['a heading ending in #', '<h2>Take #</h2>', '## Take \\#'],
  ['spaces and non-ASCII kept', 'Zoë&nbsp;&nbsp;said — “yes”  \n  again', 'Zoë\u00A0\u00A0said — “yes” again'],
  ['quotes, rules, preformatted text, scripts', '<blockquote><p>said</p><p>twice</p></blockquote><hr><pre>a  b\nc</pre><style>p{}</style><script>x()</script>',
    '> said\n>\n> twice\n\n***\n\na  b\\\nc'],
  ['unknown elements keep their text', '<table><tr><td>cell</td></tr></table><font color="red">red</font> <u>under</u><mark>m</mark>', 'cell\n\nred underm'],
  ['an empty page', '', ''],
];

describe('Markdown of one page', () => {
  const book = notebook([['home', 'Home', ''], ['p1', 'Tobias', ''], ['p2', 'Themes & Motifs', '']]);

  // The table goes through the function the button uses; Chromium stops
  // saving downloads a page starts by itself after a dozen or so, so a few
  // cases also go through the button, for the bytes of the saved file.
  it('writes each kind of markup as Markdown, byte for byte', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    for (const [name, content, body] of cases) {
      const md = await page.evaluate((c) => { app.notebook.data.pages.home.content = c; return app.exportMarkdown.currentPageMarkdown(); }, content);
      assert.deepEqual(md, { text: '# Home\n\n' + body, name: 'Home.md' }, name);
    }
    for (const [name, content, body] of cases.filter(([name]) => /paragraphs|link words|non-ASCII|empty page/.test(name))) {
      await page.evaluate((c) => { app.notebook.data.pages.home.content = c; }, content);
      const file = await download(page, 'exportMd');
      assert.equal(file.name, 'Home.md');
      assert.deepEqual(file.bytes, Buffer.from('# Home\n\n' + body, 'utf8'), name);
    }
    await page.close();
  });

  it('turns template and hub pages into sensible lines, the title escaped as the heading', async () => {
    const hub = '<h2>Story Hub</h2><br>' + hubLink('s1', 'Cast Overview') + hubLink('s2', 'Locations') + hubLink('s9', 'Gone');
    const page = await openApp(browser, { storage: { ideaweave_data_v1: notebook([
      ['home', '*Draft* #1 <', ''], ['s1', 'Cast Overview', ''], ['s2', 'Locations', '']]) } });
    const character = await page.evaluate(() => app.create.templateContent('character', 'Tobias <the elder>'));
    const location = await page.evaluate(() => app.create.templateContent('location', ''));
    const expected = [
      [character, 'Name: Tobias \\<the elder>\n\nAge:\n\nPronouns:\n\nRole in Story:\n\nArchetype: (e.g., Wounded Idealist, Reluctant Mentor)'],
      [location, 'Name:\n\nType: (city, village, ship, bunker, station, forest)\n\nAtmosphere: (humid, sterile, claustrophobic, neon-lit)\n\n' +
        'Key Landmarks:\n\nCultural Notes:\n\nStory Function: (sanctuary, battleground, secret, turning point)'],
      [hub, '## Story Hub\n\n[Cast Overview](Cast_Overview.md)\n\n[Locations](Locations.md)\n\nGone'],
    ];
    for (const [content, body] of expected) {
      const md = await page.evaluate((c) => { app.notebook.data.pages.home.content = c; return app.exportMarkdown.currentPageMarkdown(); }, content);
      assert.deepEqual(md, { text: '# \\*Draft\\* #1 <\n\n' + body, name: '_Draft_1_.md' });
    }
    await page.close();
  });
});

function unzipTest(bytes) {
  const file = join(dir, 'test.zip');
  writeFileSync(file, bytes);
  return execFileSync('unzip', ['-t', file], { encoding: 'utf8', maxBuffer: 1 << 28 });
}

describe('notebook export', () => {
  // Titles that need care: reserved characters and names, dots and spaces at
  // the ends, names that differ only in case or normal form, long ones.
  const titles = ['Home', 'Themes & Motifs', 'a/b\\c:d*e?f"g<h>i|j', 'tab\tand\nnew\u0007line', 'CON', '  spaced  ', '...', '',
    'home', 'HOME', 'Café', 'Cafe\u0301', 'Chapter', 'Chapter', 'Chapter (2)', 'é'.repeat(100), '👩‍👩‍👧'.repeat(10)];

  it('names every page safely and uniquely, and the archive holds each page with working links', async () => {
    const rows = titles.map((title, i) => [i === 0 ? 'home' : 'p' + i, title, '']);
    rows[0][2] = `<p>See ${link('p1', 'themes')}, ${link('p2', 'odd')} and ${link('p13', 'a chapter')}.</p>`;
    rows[1][2] = `<b>back</b> ${link('home', 'home')}`;
    const page = await openApp(browser, { storage: { ideaweave_data_v1: notebook(rows) } });
    const file = await download(page, 'exportNotebookMd');
    assert.equal(file.name, 'lumoranotes-markdown.zip');
    const entries = readZip(file.bytes);
    const expected = await page.evaluate(() => {
      const names = app.fileNames.notebookFileNames(app.exportMarkdown.exportablePages());
      return app.exportMarkdown.exportablePages().map((p) => ({ name: names.get(p.id), text: app.exportMarkdown.pageMarkdown(p, (id) => names.get(id) || null) }));
    });
    assert.deepEqual(entries, expected);
    assert.equal(new Set(entries.map((e) => e.name.toLowerCase())).size, titles.length);
    assert.equal(entries[0].text, '# Home\n\nSee [themes](Themes%20%26%20Motifs.md), [odd](a_b_c_d_e_f_g_h_i_j.md) and [a chapter](Chapter%20%282%29.md).');
    assert.equal(entries[1].text, '# Themes & Motifs\n\n**back** [home](Home.md)');
    // Every link points at a file of the archive.
    const all = new Set(entries.map((e) => e.name));
    for (const { text } of entries) {
      for (const [, target] of text.matchAll(/\]\(([^)]*)\)/g)) assert.ok(all.has(decodeURIComponent(target)), target);
    }
    assert.match(unzipTest(file.bytes), /No errors detected/);
    await page.close();
  });

  it('builds the archive in slices, letting the window run in between', async () => {
    const rows = Array.from({ length: 3000 }, (_, i) => [i ? 'p' + i : 'home', 'Page ' + i, '<p>' + 'words and more words '.repeat(20) + '</p>']);
    const page = await openApp(browser, { clock: false, storage: { ideaweave_data_v1: notebook(rows) } });
    const [file] = await Promise.all([
      page.waitForEvent('download', { timeout: 60000 }),
      page.evaluate(() => {
        window.ranBetween = 0;
        document.getElementById('exportNotebookMd').click();
        // Queued behind the first slice: it runs only if the export yields.
        const tick = () => { window.ranBetween++; if (app.exportMarkdown.notebookExportRunning) setTimeout(tick, 0); };
        setTimeout(tick, 0);
      }),
    ]);
    assert.ok(await page.evaluate(() => window.ranBetween) > 1);
    assert.equal(await page.$eval('#exportNotebookMd', (b) => b.disabled), false);
    assert.equal(readZip(await downloadBytes(file)).length, 3000);
    await page.close();
  });
});
