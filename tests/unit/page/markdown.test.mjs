// Markdown: the writer read back by the CommonMark reference reader (cmark)
// means what the page showed, and exported files get names every common
// file system takes, unique in the archive. (From a page's markup to
// Markdown, byte for byte, is tested in the browser: it needs a document.)
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { MD_BOLD, MD_ITALIC, markdownTitle, writeMarkdown } from '../../../web/app/pure/markdown.js';
import { fileNamer, markdownFileName } from '../../../web/app/pure/file-names.js';

// The text characters (white space aside) of cmark's XML for a document, each
// with its marks (1 bold, 2 italic), and the links' destinations and any
// node that is not plain inline text with emphasis, links and line breaks.
function readBack(xml) {
  const chars = [];
  const links = [];
  const made = new Set();
  const open = [];
  const unescape = (s) => s.replace(/&(lt|gt|quot|amp);/g, (_, e) => ({ lt: '<', gt: '>', quot: '"', amp: '&' })[e]);
  for (const [, close, name, attrs, empty, text] of xml.matchAll(/<(\/?)([a-z_]+)([^>]*?)(\/?)>|([^<]+)/g)) {
    if (text !== undefined) {
      if (open.at(-1) !== 'text') continue;
      const m = (open.includes('strong') ? 1 : 0) | (open.includes('emph') ? 2 : 0);
      for (const ch of unescape(text).replace(/\s/g, '')) chars.push([ch, m]);
    } else if (close) {
      open.pop();
    } else {
      if (!['document', 'paragraph', 'text', 'strong', 'emph', 'link', 'linebreak', 'softbreak'].includes(name)) made.add(name);
      if (name === 'link') links.push(unescape(/destination="([^"]*)"/.exec(attrs)[1]));
      if (!empty) open.push(name);
    }
  }
  return { chars, links, made: [...made] };
}

// What a paragraph of atoms shows: every character but white space, with its marks.
const shown = (atoms) => atoms.flatMap((a) => (a.br ? [] : [...a.t.replace(/\s/g, '')].map((ch) => [ch, a.m])));

describe('the Markdown writer, read back by cmark', () => {
  // Random paragraphs, as the reader of a page's markup makes them: the same
  // characters must come back, each with the formatting the page gave it.
  // Two kinds: words formatted whole (as writers format), where nothing may
  // be lost; and formatting that changes inside words and beside
  // punctuation, where a mark may be dropped where Markdown cannot say it,
  // but never added, and no marker may show as text.
  let seed = 17;
  const rnd = (n) => { seed = (Math.imul(seed, 1103515245) + 12345) >>> 0; return (seed >>> 16) % n; };
  const pick = (xs) => xs[rnd(xs.length)];
  const words = ['word', 'Tobias,', '“quoted”', '(aside)', 'end.', 'snake_case', '2*3', '#tag', '€5', 'don’t', '—'];
  const bits = ['a', 'b', ' ', '.', ',', '"', '!', '*', '_', '(x)', '€', '1.', '- ', '#', '[', ']', '<a', '&', '\\', '`', 'BR', 'LINK'];
  // A link word is a run of atoms sharing one link; each is a link of its own.
  const atomOf = (bit, m) => (bit === 'BR' ? { br: true, link: null }
    : bit === 'LINK' ? { t: 'L_nk', m, link: { name: 'My (Page) #1.md' } } : { t: bit, m, link: null });
  const whole = Array.from({ length: 120 }, () => Array.from({ length: 1 + rnd(8) }, (_, i) =>
    [...(i ? [{ t: ' ', m: 0, link: null }] : []), { t: pick(words), m: rnd(4), link: null }]).flat());
  const touching = Array.from({ length: 300 }, () => Array.from({ length: 1 + rnd(6) }, () => {
    const m = rnd(4);
    return [atomOf(pick(bits), m), ...(rnd(2) ? [atomOf(pick(bits), m)] : [])];
  }).flat());
  const fragments = [...whole, ...touching];

  it('gives back the same text and formatting, and no markup of its own', () => {
    const markdown = fragments.map((atoms) => writeMarkdown([{ kind: 'paragraph', level: 0, atoms }]));
    // One run of cmark for all: an HTML comment between fragments is a block
    // of its own and keeps them apart.
    const xml = execFileSync('cmark', ['-t', 'xml'], { input: markdown.join('\n\n<!-- next -->\n\n') }).toString();
    const parts = xml.split(/<html_block[^>]*>&lt;!-- next --&gt;\n<\/html_block>/);
    assert.equal(parts.length, fragments.length);
    parts.forEach((part, k) => {
      const context = JSON.stringify(fragments[k]) + '\n' + markdown[k];
      const want = shown(fragments[k]);
      const got = readBack(part);
      assert.equal(got.chars.map((c) => c[0]).join(''), want.map((c) => c[0]).join(''), 'text changed: ' + context);
      assert.ok(!want.some((c, i) => got.chars[i] && (got.chars[i][1] & ~c[1])), 'formatting added: ' + context);
      if (k < whole.length) assert.ok(!want.some((c, i) => got.chars[i] && (c[1] & ~got.chars[i][1])), 'formatting lost: ' + context);
      assert.deepEqual(got.made, [], 'markup made up: ' + context);
      const linkWords = fragments[k].filter((a) => a.link).length;
      assert.deepEqual(got.links, Array(linkWords).fill('My%20%28Page%29%20%231.md'), context);
    });
  });

  it('writes each kind of block', () => {
    const text = (t, m = 0) => ({ t, m, link: null });
    const blocks = [
      { kind: 'heading', level: 2, atoms: [text('Part '), text('one', MD_ITALIC)] },
      { kind: 'paragraph', level: 0, atoms: [text('a '), text('bold', MD_BOLD), text(' and '), text('both', MD_BOLD | MD_ITALIC)] },
      { kind: 'list', ordered: true, start: 3, items: [{ blocks: [{ kind: 'paragraph', atoms: [text('three')] }] }, { blocks: [{ kind: 'paragraph', atoms: [text('four')] }] }] },
      { kind: 'quote', blocks: [{ kind: 'paragraph', atoms: [text('said')] }, { kind: 'paragraph', atoms: [text('twice')] }] },
      { kind: 'rule' },
      { kind: 'paragraph', level: 0, atoms: [text('  ')] },
    ];
    assert.equal(writeMarkdown(blocks), '## Part *one*\n\na **bold** and ***both***\n\n3. three\n4. four\n\n> said\n>\n> twice\n\n***');
  });
});

describe('a page title as the heading', () => {
  it('is one heading whose text is the title, whatever characters it holds', () => {
    const titles = ['Mara', '*Bold* idea', 'Line\nfeed\r\nand more', '# hash', 'Ends with #', 'Title ##', '[x](y)',
      '1. First', '- dash', '> quoted', '<b>x</b>', 'a_b_c __init__', '`code`', '===', 'Ampersand &amp; co', '\\ back'];
    const markdown = titles.map(markdownTitle);
    const xml = execFileSync('cmark', ['-t', 'xml'], { input: markdown.join('\n\n<!-- next -->\n\n') }).toString();
    const parts = xml.split(/<html_block[^>]*>&lt;!-- next --&gt;\n<\/html_block>/);
    parts.forEach((part, k) => {
      const context = JSON.stringify(titles[k]) + ' -> ' + JSON.stringify(markdown[k]);
      assert.equal((part.match(/<heading level="1">/g) || []).length, 1, 'one heading: ' + context);
      assert.match(part, /^(?:(?!<paragraph|<strong|<emph|<link|<code|<html).)*$/s, 'nothing but text: ' + context);
      const text = [...part.matchAll(/<text[^>]*>([^<]*)<\/text>/g)].map((m) => m[1]).join('')
        .replace(/&(lt|gt|quot|amp);/g, (_, e) => ({ lt: '<', gt: '>', quot: '"', amp: '&' })[e]);
      assert.equal(text, titles[k].replace(/\r\n?|\n/g, ' '), context);
    });
    assert.equal(markdownTitle('  '), '#');
  });
});

describe('file names', () => {
  it('names a page exported on its own from its title, ASCII words kept', () => {
    const cases = [['Home', 'Home.md'], ['Themes & Motifs', 'Themes_Motifs.md'], ['*Draft* #1 <', '_Draft_1_.md'], ['Café', 'Caf_.md']];
    for (const [title, name] of cases) assert.equal(markdownFileName(title), name, title);
  });

  it('names every page of a notebook safely and uniquely, in document order', () => {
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
    const name = fileNamer();
    assert.deepEqual(names.map(([title]) => name(title)), names.map(([, file]) => file));
    for (const [, file] of names) {
      assert.ok(Buffer.byteLength(file) <= 123, file);
      assert.doesNotMatch(file, /[<>:"/\\|?*\p{Cc}]|^[ .]|[ .]\.md$/u, file);
    }
  });
});
