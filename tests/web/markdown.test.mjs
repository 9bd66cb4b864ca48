// Markdown exports: a page's markup to exact Markdown bytes, read back by the
// CommonMark reference reader (cmark) to check that the formatting means what
// the page showed; the notebook's .zip: its file names for hostile and
// duplicate titles, its structure and checksums, and the links between files.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { inflateRawSync } from 'node:zlib';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, openApp, notebook } from './harness.mjs';

let browser;
let dir;
before(async () => { browser = await launch(); dir = mkdtempSync(join(tmpdir(), 'ideaweave-md-')); });
after(async () => { await browser?.close(); rmSync(dir, { recursive: true, force: true }); });

async function download(page, button) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.evaluate((b) => document.getElementById(b).click(), button)]);
  return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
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
      const md = await page.evaluate((c) => { data.pages.home.content = c; return currentPageMarkdown(); }, content);
      assert.deepEqual(md, { text: '# Home\n\n' + body, name: 'Home.md' }, name);
    }
    for (const [name, content, body] of cases.filter(([name]) => /paragraphs|link words|non-ASCII|empty page/.test(name))) {
      await page.evaluate((c) => { data.pages.home.content = c; }, content);
      const file = await download(page, 'exportMd');
      assert.equal(file.name, 'Home.md');
      assert.deepEqual(file.bytes, Buffer.from('# Home\n\n' + body, 'utf8'), name);
    }
    await page.close();
  });

  it('turns template and hub pages into sensible lines, the title exactly as stored', async () => {
    const hub = '<h2>Story Hub</h2><br>' + hubLink('s1', 'Cast Overview') + hubLink('s2', 'Locations') + hubLink('s9', 'Gone');
    const page = await openApp(browser, { storage: { ideaweave_data_v1: notebook([
      ['home', '*Draft* #1 <', ''], ['s1', 'Cast Overview', ''], ['s2', 'Locations', '']]) } });
    const character = await page.evaluate(() => templateContent('character', 'Tobias <the elder>'));
    const location = await page.evaluate(() => templateContent('location', ''));
    const expected = [
      [character, 'Name: Tobias \\<the elder>\n\nAge:\n\nPronouns:\n\nRole in Story:\n\nArchetype: (e.g., Wounded Idealist, Reluctant Mentor)'],
      [location, 'Name:\n\nType: (city, village, ship, bunker, station, forest)\n\nAtmosphere: (humid, sterile, claustrophobic, neon-lit)\n\n' +
        'Key Landmarks:\n\nCultural Notes:\n\nStory Function: (sanctuary, battleground, secret, turning point)'],
      [hub, '## Story Hub\n\n[Cast Overview](Cast_Overview.md)\n\n[Locations](Locations.md)\n\nGone'],
    ];
    for (const [content, body] of expected) {
      const md = await page.evaluate((c) => { data.pages.home.content = c; return currentPageMarkdown(); }, content);
      assert.deepEqual(md, { text: '# *Draft* #1 <\n\n' + body, name: '_Draft_1_.md' });
    }
    await page.close();
  });

  // Random fragments, read back by cmark: the same characters, each with the
  // formatting the page gave it. Two kinds: words formatted whole (as writers
  // format), where nothing may be lost; and formatting that changes inside
  // words and beside punctuation, where a mark may be dropped where Markdown
  // cannot say it, but never added, and no marker may show as text.
  it('reads back as the same text and formatting in the CommonMark reference reader', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    let seed = 17;
    const rnd = (n) => { seed = (Math.imul(seed, 1103515245) + 12345) >>> 0; return (seed >>> 16) % n; };
    const pick = (xs) => xs[rnd(xs.length)];
    const wrap = (text, m) => (m & 2 ? `<i>${text}</i>` : text).replace(/^.*$/s, (t) => (m & 1 ? `<b>${t}</b>` : t));
    const words = ['word', 'Tobias,', '“quoted”', '(aside)', 'end.', 'snake_case', '2*3', '#tag', '€5', 'don’t', '—'];
    const bits = ['a', 'b', ' ', '.', ',', '"', '!', '*', '_', '(x)', '€', '1.', '- ', '#', '[', ']', '&lt;a', '&amp;', '\\', '`', '<br>', link('p1', 'L_nk')];
    const whole = Array.from({ length: 120 }, () => Array.from({ length: 1 + rnd(8) }, () => wrap(pick(words), rnd(4))).join(' '));
    const touching = Array.from({ length: 300 }, () => Array.from({ length: 1 + rnd(6) }, () => wrap(pick(bits) + (rnd(2) ? pick(bits) : ''), rnd(4))).join(''));
    const fragments = [...whole, ...touching];
    const markdown = await page.evaluate((xs) => xs.map((h) => markdownOf(h, (id) => (id === 'p1' ? 'My (Page) #1.md' : null))), fragments);
    // One run of cmark for all: an HTML comment between fragments passes
    // through as it is and keeps them apart.
    const split = '\n\n<!-- next -->\n\n';
    const html = execFileSync('cmark', ['--unsafe'], { input: markdown.join(split) }).toString().split('<!-- next -->\n');
    assert.equal(html.length, fragments.length);
    const results = await page.evaluate(([sources, rendered]) => {
      // Every character but white space, with its marks (1 bold, 2 italic).
      const chars = (markup, bold, italic) => {
        const t = document.createElement('template');
        t.innerHTML = markup;
        const out = [];
        (function walk(node, m) {
          for (let c = node.firstChild; c; c = c.nextSibling) {
            if (c.nodeType === 3) for (const ch of c.data.replace(/[\s\u200B]/g, '')) out.push([ch, m]);
            else if (c.nodeType === 1) walk(c, m | (bold.includes(c.tagName) ? 1 : 0) | (italic.includes(c.tagName) ? 2 : 0));
          }
        })(t.content, 0);
        return out;
      };
      return sources.map((source, k) => {
        const want = chars(source, ['B', 'STRONG'], ['I', 'EM']);
        const got = chars(rendered[k], ['STRONG'], ['EM']);
        const t = document.createElement('template');
        t.innerHTML = rendered[k];
        return {
          text: want.map((c) => c[0]).join('') === got.map((c) => c[0]).join(''),
          added: want.some((c, i) => got[i] && (got[i][1] & ~c[1])),
          lost: want.some((c, i) => got[i] && (c[1] & ~got[i][1])),
          tags: [...new Set([...t.content.querySelectorAll('*')].map((e) => e.tagName))].filter((x) => !['P', 'STRONG', 'EM', 'BR', 'A'].includes(x)),
          links: [...t.content.querySelectorAll('a')].map((a) => a.getAttribute('href')),
          linkWords: (source.match(/link-word/g) || []).length,
        };
      });
    }, [fragments, html]);
    results.forEach((r, k) => {
      const context = fragments[k] + '\n' + markdown[k];
      assert.ok(r.text, 'text changed: ' + context);
      assert.ok(!r.added, 'formatting added: ' + context);
      assert.deepEqual(r.tags, [], 'markup made up: ' + context);
      assert.deepEqual(r.links, Array(r.linkWords).fill('My%20%28Page%29%20%231.md'), context);
      if (k < whole.length) assert.ok(!r.lost, 'formatting lost: ' + context);
    });
    await page.close();
  });
});

// A small reader of the archive format, independent of the writer: the end
// record (or the Zip64 one), the central directory, and each local header with
// its data, whose checksum is worked out afresh.
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => { let c = 0xFFFFFFFF; for (const b of bytes) c = crcTable[(c ^ b) & 255] ^ (c >>> 8); return (c ^ 0xFFFFFFFF) >>> 0; };

function readZip(buf) {
  const end = buf.lastIndexOf(Buffer.from([0x50, 0x4B, 0x05, 0x06]));
  assert.ok(end >= 0 && end === buf.length - 22, 'end record at the end');
  let count = buf.readUInt16LE(end + 10);
  let at = buf.readUInt32LE(end + 16);
  if (count === 0xFFFF) {
    const locator = end - 20;
    assert.equal(buf.readUInt32LE(locator), 0x07064B50, 'Zip64 locator');
    const zip64 = Number(buf.readBigUInt64LE(locator + 8));
    assert.equal(buf.readUInt32LE(zip64), 0x06064B50, 'Zip64 end record');
    count = Number(buf.readBigUInt64LE(zip64 + 32));
    at = Number(buf.readBigUInt64LE(zip64 + 48));
  }
  const entries = [];
  for (let i = 0; i < count; i++) {
    assert.equal(buf.readUInt32LE(at), 0x02014B50, 'central entry');
    const flags = buf.readUInt16LE(at + 8);
    const method = buf.readUInt16LE(at + 10);
    const crc = buf.readUInt32LE(at + 16);
    const size = buf.readUInt32LE(at + 20);
    const nameLength = buf.readUInt16LE(at + 28);
    const extra = buf.readUInt16LE(at + 30) + buf.readUInt16LE(at + 32);
    const offset = buf.readUInt32LE(at + 42);
    const name = buf.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    at += 46 + nameLength + extra;
    assert.equal(buf.readUInt32LE(offset), 0x04034B50, 'local header of ' + name);
    assert.equal(buf.subarray(offset + 30, offset + 30 + nameLength).toString('utf8'), name);
    const start = offset + 30 + nameLength + buf.readUInt16LE(offset + 28);
    const stored = buf.subarray(start, start + buf.readUInt32LE(offset + 18));
    const data = method === 8 ? inflateRawSync(stored) : stored;
    assert.equal(data.length, size, 'size of ' + name);
    assert.equal(crc32(data), crc, 'checksum of ' + name);
    assert.equal(buf.readUInt32LE(offset + 14), crc, 'local checksum of ' + name);
    assert.ok(flags & 0x0800, 'UTF-8 name flag');
    entries.push({ name, text: data.toString('utf8') });
  }
  return entries;
}

function unzipTest(bytes) {
  const file = join(dir, 'test.zip');
  writeFileSync(file, bytes);
  return execFileSync('unzip', ['-t', file], { encoding: 'utf8', maxBuffer: 1 << 28 });
}

describe('notebook export', () => {
  // Titles in document order → file names in the archive.
  const names = [
    ['Home', 'Home.md'],
    ['Themes & Motifs', 'Themes & Motifs.md'],
    ['a/b\\c:d*e?f"g<h>i|j', 'a_b_c_d_e_f_g_h_i_j.md'],
    ['tab\tand\nnew\u0007line', 'tab_and_new_line.md'],
    ['CON', 'CON_.md'],
    ['con.txt', 'con_.txt.md'],
    ['Lpt9', 'Lpt9_.md'],
    ['COM10', 'COM10.md'],
    ['Console', 'Console.md'],
    ['The end.', 'The end.md'],
    ['  spaced  ', 'spaced.md'],
    ['.hidden', 'hidden.md'],
    ['...', 'Untitled.md'],
    ['', 'Untitled (2).md'],
    ['home', 'home (2).md'],
    ['HOME', 'HOME (3).md'],
    ['Café', 'Café.md'],
    ['Cafe\u0301', 'Café (2).md'],
    ['Straße', 'Straße.md'],
    ['STRASSE', 'STRASSE (2).md'],
    ['Chapter', 'Chapter.md'],
    ['Chapter', 'Chapter (2).md'],
    ['Chapter (2)', 'Chapter (2) (2).md'],
    ['é'.repeat(100), 'é'.repeat(60) + '.md'],
    ['👩‍👩‍👧'.repeat(10), '👩‍👩‍👧'.repeat(6) + '.md'],
  ];

  it('names every page safely and uniquely, and the archive holds each page with working links', async () => {
    const rows = names.map(([title], i) => [i === 0 ? 'home' : 'p' + i, title, '']);
    rows[0][2] = `<p>See ${link('p1', 'themes')}, ${link('p2', 'odd')} and ${link('p21', 'a chapter')}.</p>`;
    rows[1][2] = `<b>back</b> ${link('home', 'home')}`;
    const page = await openApp(browser, { storage: { ideaweave_data_v1: notebook(rows) } });
    const file = await download(page, 'exportNotebookMd');
    assert.equal(file.name, 'lumoranotes-markdown.zip');
    const entries = readZip(file.bytes);
    assert.deepEqual(entries.map((e) => e.name), names.map(([, name]) => name));
    for (const name of entries.map((e) => e.name)) {
      assert.ok(Buffer.byteLength(name) <= 123, name);
      assert.doesNotMatch(name, /[<>:"/\\|?*\p{Cc}]|^[ .]|[ .]\.md$/u, name);
    }
    const expected = await page.evaluate(() => {
      const names = notebookFileNames(exportablePages());
      return exportablePages().map((p) => pageMarkdown(p, (id) => names.get(id) || null));
    });
    assert.deepEqual(entries.map((e) => e.text), expected);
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
        const tick = () => { window.ranBetween++; if (notebookExportRunning) setTimeout(tick, 0); };
        setTimeout(tick, 0);
      }),
    ]);
    assert.ok(await page.evaluate(() => window.ranBetween) > 1);
    assert.equal(await page.$eval('#exportNotebookMd', (b) => b.disabled), false);
    assert.equal(readZip(readFileSync(await file.path())).length, 3000);
    await page.close();
  });

  it('writes a Zip64 end record for more than 65,535 pages', { timeout: 300000 }, async () => {
    const page = await openApp(browser);
    page.setDefaultTimeout(240000);
    await page.evaluate(() => {
      for (let i = 1; i < 65600; i++) data.pages['p' + i] = { id: 'p' + i, title: 'P' + i, content: i % 2 ? 'x' : '', updated: 1 };
    });
    const file = await download(page, 'exportNotebookMd');
    const entries = readZip(file.bytes);
    assert.equal(entries.length, 65600);
    assert.deepEqual(entries[65599], { name: 'P65599.md', text: '# P65599\n\nx' });
    assert.match(unzipTest(file.bytes), /No errors detected in compressed data of .*test\.zip/);
    await page.close();
  });
});
