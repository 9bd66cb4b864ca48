// The compiled manuscript: the book the binder's manuscript makes, as the
// converters take it. From an outline in binder order (binder.js) and the
// title and author name the writer gave: a Markdown file for the writer, or
// the converters' source (CommonMark with fenced divs) and its metadata for a
// PDF, DOCX or EPUB. Chapters come from the binder's levels, scene breaks
// ("#", centred where the format can centre) stand between scenes, link
// words are plain text, headings and emphasis stay, and every title is text,
// whatever markup it holds. Needs no document.
import { countWords } from './words.js';
import { writeMarkdown } from './markdown.js';

export const COMPILE_FORMATS = ['pdf', 'docx', 'epub', 'markdown'];

export const NO_MANUSCRIPT = 'There is no manuscript yet: choose \u201CCreate manuscript\u201D in the binder, or choose a page with chapters and scenes under it there and \u201CUse as manuscript\u201D.';
export const NO_SCENES = 'The manuscript has no scenes yet: put scene pages under its chapters in the binder, then compile again.';

const wholeNumber = new Intl.NumberFormat('en-US');

// A word count as manuscripts give it: to the nearest 1,000 from 10,000
// words, to the nearest 500 from 1,000, else to the nearest 100 (never
// rounded down to nothing).
export function roundedWordCount(n) {
  const step = n >= 10000 ? 1000 : n >= 1000 ? 500 : 100;
  return n <= 0 ? 0 : Math.max(step, Math.round(n / step) * step);
}

export function aboutWords(n) {
  return 'about ' + wholeNumber.format(roundedWordCount(n)) + ' words';
}

// One line of text: line breaks and runs of white space as one space.
const oneLine = (text) => String(text ?? '').replace(/\s+/g, ' ').trim();

// The running header's words before the page number: the author's surname
// (the last word of the name) and a short title, the title's first words
// up to about 30 characters, in capitals.
export function runningHead(title, author) {
  const surname = oneLine(author).split(' ').pop();
  let short = '';
  for (const word of oneLine(title).split(' ')) {
    if (short && short.length + 1 + word.length > 30) break;
    short = short ? short + ' ' + word : word;
  }
  return [surname, short.toLocaleUpperCase('en-US')].filter(Boolean).join(' / ');
}

// Text for the converters' metadata, which they read as Markdown of their
// own: each character that reader takes as markup is escaped, so that the
// text shows as it was typed.
export function metadataText(text) {
  return oneLine(text).replace(/[&<]/g, (c) => (c === '&' ? '&amp;' : '&lt;'))
    .replace(/[\\`*_{}[\]()#+\-.!>~"]/g, '\\$&');
}

const textBlock = (kind, level, text) => ({ kind, level, atoms: [{ t: oneLine(text), m: 0, link: null }] });

// The text of blocks, for counting its words.
function blocksText(blocks) {
  const parts = [];
  const walk = (list) => {
    for (const block of list) {
      if (block.atoms) parts.push(block.atoms.map((a) => (a.br ? ' ' : a.t)).join(''));
      if (block.blocks) walk(block.blocks);
      if (block.items) block.items.forEach((item) => walk(item.blocks));
    }
  };
  walk(blocks);
  return parts.join('\n');
}

// A page's own headings go below the chapters' level.
function lowered(blocks, by) {
  return blocks.map((b) => (b.kind === 'heading' ? { ...b, level: Math.min(6, b.level + by) } : b));
}

// A line of text that would open or close a fenced div is escaped.
const fenceSafe = (markdown) => markdown.replace(/^((?:> ?)*)(:{3,})/gm, '$1\\$2');

const div = (attributes, markdown) => '::: {' + attributes + '}\n' + markdown + '\n:::';

// The manuscript of `outline` as one format's input. `blocksOf(html)` reads a
// page's content markup into Markdown blocks (markdown.js's blocksOfNodes,
// link words read as plain text). Gives {error} for a manuscript that has
// nothing to compile; else {source, metadata, words}: the Markdown (the
// file itself for 'markdown', the converters' source for the others), the
// converters' metadata (title and author) and the words counted.
export function compileManuscript(outline, { title, author }, blocksOf, format) {
  if (!outline || outline.rootId === null || outline.rootId === undefined) return { error: NO_MANUSCRIPT };
  if (!outline.chapters.some((chapter) => chapter.scenes.length > 0)) return { error: NO_SCENES };
  const forConverter = format !== 'markdown';
  const chapterLevel = forConverter ? 1 : 2;
  const parts = [];
  let text = '';
  outline.chapters.forEach((chapter, i) => {
    parts.push(writeMarkdown([textBlock('heading', chapterLevel, oneLine(chapter.title) || 'Chapter ' + (i + 1))]));
    const own = blocksOf(chapter.content || '');
    text += blocksText(own) + '\n';
    if (own.length) parts.push(fenceSafe(writeMarkdown(lowered(own, chapterLevel))));
    let scenesShown = 0;
    for (const scene of chapter.scenes) {
      const blocks = blocksOf(scene.content || '');
      const markdown = writeMarkdown(lowered(blocks, chapterLevel));
      if (!markdown) continue;
      text += blocksText(blocks) + '\n';
      if (scenesShown++ > 0) parts.push(forConverter ? div('custom-style="Scene Break"', '\\#') : '\\#');
      parts.push(fenceSafe(markdown));
    }
  });
  const words = countWords(text);
  const count = aboutWords(words);
  const head = [];
  if (!forConverter) {
    head.push(writeMarkdown([textBlock('heading', 1, title), textBlock('paragraph', 0, 'by ' + oneLine(author)),
      textBlock('paragraph', 0, count)]));
  } else {
    if (format === 'pdf') head.push(div('.runhead', writeMarkdown([textBlock('paragraph', 0, runningHead(title, author))])));
    if (format !== 'epub') head.push(div('custom-style="Word Count" .wordcount', writeMarkdown([textBlock('paragraph', 0, count)])));
  }
  const metadata = { title: metadataText(title), author: metadataText(author), lang: 'en' };
  return { source: [...head, ...parts].join('\n\n') + '\n', metadata, words };
}
