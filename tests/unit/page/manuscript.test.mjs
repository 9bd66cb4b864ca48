// The compiled manuscript: word counts rounded as manuscripts give them, the
// running header's words, and the book in binder order as the converters
// read it (pandoc reads the source back into its own tree) and as the writer's
// Markdown file says it, with titles full of markup kept as text.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { MD_BOLD, MD_ITALIC } from '../../../web/app/pure/markdown.js';
import { manuscriptOutline } from '../../../web/app/pure/binder.js';
import {
  NO_MANUSCRIPT, NO_SCENES, aboutWords, compileManuscript, metadataText, roundedWordCount, runningHead,
} from '../../../web/app/pure/manuscript.js';

const para = (...atoms) => ({ kind: 'paragraph', level: 0, atoms: atoms.map((a) => (typeof a === 'string' ? { t: a, m: 0, link: null } : a)) });
// Pages' content as the page's reader gives it: the content names its blocks.
const contents = {
  opening: [para('It was ', { t: 'dark', m: MD_ITALIC, link: null }, ' and ', { t: 'cold', m: MD_BOLD, link: null }, '.')],
  second: [{ kind: 'heading', level: 1, atoms: [{ t: 'Later', m: 0, link: null }] }, para('She left Mora behind.')],
  empty: [],
  fences: [para('::: not a fence')],
  last: [para('The end came at last.')],
};
const blocksOf = (html) => contents[html] ?? [];

const notebook = {
  manuscript: { root: 'm' },
  pages: {
    m: { id: 'm', title: 'Manuscript', content: '' },
    c2: { id: 'c2', title: 'Two <b>&amp;</b> *more*', content: '', parent: 'm', rank: 2 },
    c1: { id: 'c1', title: 'One', content: '', parent: 'm', rank: 1 },
    s3: { id: 's3', title: 'Fences', content: 'fences', parent: 'c2', rank: 0 },
    s2: { id: 's2', title: 'Empty', content: 'empty', parent: 'c1', rank: 1 },
    s1b: { id: 's1b', title: 'Second', content: 'second', parent: 'c1', rank: 2 },
    s1: { id: 's1', title: 'Opening', content: 'opening', parent: 'c1', rank: 0 },
    s4: { id: 's4', title: 'Last', content: 'last', parent: 'c2', rank: 1 },
    loose: { id: 'loose', title: 'Notes', content: 'opening' },
  },
};
const meta = { title: 'The *Long* <i>Road</i> & [home](x) #1', author: 'Ann  Marie Lee' };

// pandoc's tree of a source, read as the host's converters read it.
function pandocTree(source, metadata) {
  const dir = mkdtempSync(join(tmpdir(), 'manuscript-test-'));
  try {
    writeFileSync(join(dir, 'meta.json'), JSON.stringify(metadata));
    return JSON.parse(execFileSync('pandoc', ['--from=commonmark+fenced_divs', '--to=json',
      '--metadata-file=' + join(dir, 'meta.json')], { input: source }).toString());
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
const plain = (inlines) => inlines.map((i) => (i.t === 'Str' ? i.c : i.t === 'Space' ? ' ' : plain(i.t === 'Emph' || i.t === 'Strong' ? i.c : []))).join('');
const metaText = (tree, name) => plain(tree.meta[name].c);

describe('the word count on the title page', () => {
  it('rounds to 1,000 from 10,000 words, to 500 from 1,000, else to 100, never to nothing', () => {
    const cases = [[1, 100], [149, 100], [151, 200], [999, 1000], [1000, 1000], [1249, 1000], [1251, 1500],
      [9749, 9500], [9999, 10000], [10499, 10000], [10500, 11000], [79640, 80000], [0, 0]];
    for (const [n, rounded] of cases) assert.equal(roundedWordCount(n), rounded, `${n} words`);
    assert.equal(aboutWords(79640), 'about 80,000 words');
  });
});

describe('the running header', () => {
  it('gives the surname and a short title in capitals', () => {
    const cases = [
      [['The Long Road', 'Ann Marie Lee'], 'Lee / THE LONG ROAD'],
      [['A Very Long Title That Goes On And On Forever', 'Sam Ode'], 'Ode / A VERY LONG TITLE THAT GOES ON'],
      [['Night\nFall', '  Kim  '], 'Kim / NIGHT FALL'],
      [['Untold', ''], 'UNTOLD'],
    ];
    for (const [[title, author], head] of cases) assert.equal(runningHead(title, author), head);
  });
});

describe('the compiled manuscript', () => {
  const outline = manuscriptOutline(notebook);

  it('takes chapters and scenes in binder order, pages outside the manuscript left out', () => {
    assert.deepEqual(outline.chapters.map((c) => [c.id, c.scenes.map((s) => s.id)]), [['c1', ['s1', 's2', 's1b']], ['c2', ['s3', 's4']]]);
  });

  it('gives the converters chapters, scene breaks only between scenes with words, emphasis, and titles as text', () => {
    const { source, metadata, words } = compileManuscript(outline, meta, blocksOf, 'docx');
    const tree = pandocTree(source, metadata);
    assert.equal(metaText(tree, 'title'), 'The *Long* <i>Road</i> & [home](x) #1');
    assert.equal(metaText(tree, 'author'), 'Ann Marie Lee');
    const shape = tree.blocks.map((b) => (b.t === 'Header' ? `h${b.c[0]}:${plain(b.c[2])}`
      : b.t === 'Div' ? `div(${b.c[0][2].map(([k, v]) => k + '=' + v).join()}):${plain(b.c[1][0].c)}` : `p:${plain(b.c)}`));
    assert.deepEqual(shape, [
      'div(custom-style=Word Count):about 100 words',
      'h1:One', 'p:It was dark and cold.', 'div(custom-style=Scene Break):#', 'h2:Later', 'p:She left Mora behind.',
      'h1:Two <b>&amp;</b> *more*', 'p:::: not a fence', 'div(custom-style=Scene Break):#', 'p:The end came at last.',
    ]);
    const opening = tree.blocks[2].c;
    assert.deepEqual(opening.filter((i) => i.t === 'Emph' || i.t === 'Strong').map((i) => i.t + ':' + plain(i.c)), ['Emph:dark', 'Strong:cold']);
    assert.equal(words, 18);
  });

  it('puts the running header before a PDF and leaves the word count out of an EPUB', () => {
    const pdf = pandocTree(compileManuscript(outline, meta, blocksOf, 'pdf').source, {});
    assert.equal(pdf.blocks[0].t, 'Div');
    assert.deepEqual(pdf.blocks[0].c[0][1], ['runhead']);
    assert.equal(plain(pdf.blocks[0].c[1][0].c), 'Lee / THE *LONG* <I>ROAD</I> &');
    const epub = pandocTree(compileManuscript(outline, meta, blocksOf, 'epub').source, {});
    assert.deepEqual(epub.blocks[0].t, 'Header');
  });

  it('writes the writer\'s Markdown with a title page, chapters one level below the title and "#" between scenes', () => {
    const { source } = compileManuscript(outline, meta, blocksOf, 'markdown');
    const html = execFileSync('cmark', { input: source }).toString();
    assert.deepEqual(html.split('\n').filter(Boolean), [
      '<h1>The *Long* &lt;i&gt;Road&lt;/i&gt; &amp; [home](x) #1</h1>', '<p>by Ann Marie Lee</p>', '<p>about 100 words</p>',
      '<h2>One</h2>', '<p>It was <em>dark</em> and <strong>cold</strong>.</p>', '<p>#</p>', '<h3>Later</h3>', '<p>She left Mora behind.</p>',
      '<h2>Two &lt;b&gt;&amp;amp;&lt;/b&gt; *more*</h2>', '<p>::: not a fence</p>', '<p>#</p>', '<p>The end came at last.</p>',
    ]);
  });

  it('refuses a notebook without a manuscript and a manuscript without scenes', () => {
    assert.deepEqual(compileManuscript(manuscriptOutline({ pages: {} }), meta, blocksOf, 'pdf'), { error: NO_MANUSCRIPT });
    assert.deepEqual(compileManuscript(manuscriptOutline({ pages: {}, manuscript: { root: 'gone' } }), meta, blocksOf, 'pdf'), { error: NO_MANUSCRIPT });
    const bare = { manuscript: { root: 'm' }, pages: { m: notebook.pages.m, c1: notebook.pages.c1 } };
    assert.deepEqual(compileManuscript(manuscriptOutline(bare), meta, blocksOf, 'docx'), { error: NO_SCENES });
  });

  it('escapes for the metadata each character its reader takes as markup', () => {
    assert.equal(metadataText('a & <b> *c*\n_d_ `e` [f](g) #h ~i~ \\j'),
      'a &amp; &lt;b\\> \\*c\\* \\_d\\_ \\`e\\` \\[f\\]\\(g\\) \\#h \\~i\\~ \\\\j');
  });
});
