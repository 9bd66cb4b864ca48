// Word counts: the page's, the selection's and the notebook's, shown in the
// status row ("120 words · 8 selected · 40,312 in the notebook"). Owns the
// notebook's total, kept by page, and the pages waiting to be counted again.
import { $, inEditor } from './dom.js';
import { data, hasPage, pageList } from './notebook.js';
import { wordsOf } from './facts.js';
import { current } from './trail.js';
import { showMissingLinks } from './missing-links.js';
import { countWords, numberFormat, wordsText } from './pure/words.js';

const WORD_COUNT_EVERY_MS = 250;

// The notebook's total, kept by page: each page's count as last counted.
// The whole notebook is counted once, in slices, after it is loaded
// (warmSearch); from then on only a page that changes is counted again.
export const wordTotal = { counted: new Map(), sum: 0, ready: false, warming: { current: false } };
const wordsToCount = new Set();
let wordTimer = null;

function startWordTotal() {
  wordTotal.warming.current = false;
  wordTotal.warming = { current: true };
  wordTotal.counted.clear();
  wordTotal.sum = 0;
  wordTotal.ready = false;
  return wordTotal.warming;
}

function finishWordTotal() {
  wordTotal.ready = true;
  showWordCount();
}

// Works out the search text and the word count of every page in short
// slices after start-up, so that the first keystroke does not parse the
// whole notebook; the notebook's word total is known when it is done, and
// the promise settles then (never, when a newer notebook is warmed first).
export function warmSearch() {
  const pages = pageList();
  const warming = startWordTotal();
  let i = 0;
  return new Promise((resolve) => {
    const slice = () => {
      if (!warming.current) return;  // a newer notebook is being warmed
      const end = performance.now() + 8;
      while (i < pages.length && performance.now() < end) countPage(pages[i++]);
      if (i < pages.length) {
        setTimeout(slice, 0);
      } else {
        finishWordTotal();
        resolve();
      }
    };
    setTimeout(slice, 0);
  });
}

export function countPage(page) {
  if (data.pages[page.id] !== page) return;
  const words = wordsOf(page);
  wordTotal.sum += words - (wordTotal.counted.get(page.id) || 0);
  wordTotal.counted.set(page.id, words);
}

export function uncountPage(id) {
  wordTotal.sum -= wordTotal.counted.get(id) || 0;
  wordTotal.counted.delete(id);
}

// The page on screen has changed: its words are counted again at most every
// WORD_COUNT_EVERY_MS while the writer types, never on each keystroke.
export function pageTextChanged() {
  wordsToCount.add(current);
  if (wordTimer === null) wordTimer = setTimeout(flushWordCounts, WORD_COUNT_EVERY_MS);
}

// Counts the pages changed since the last count, and the page on screen;
// its links to missing pages get their look again, since an edit (an undo,
// a paste) can bring such a link.
export function flushWordCounts() {
  clearTimeout(wordTimer);
  wordTimer = null;
  wordsToCount.add(current);
  for (const id of wordsToCount) if (hasPage(id)) countPage(data.pages[id]);
  wordsToCount.clear();
  showWordCount();
  showMissingLinks();
}

// The words selected in the editor, or null when none are. Counted only
// when the selection changes: asking for the selection in editable content
// makes the web view lay out the page at once, which a render must not wait for.
let wordsSelected = null;
function countSelectedWords() {
  const selection = getSelection();
  const range = selection.rangeCount ? selection.getRangeAt(0) : null;
  // A picture chosen alone selects no words: nothing to count.
  const words = range && !range.collapsed && inEditor(range) ? countWords(selection.toString()) : 0;
  wordsSelected = words > 0 ? words : null;
}

// A page has been shown: the editor's nodes, and any selection in them, are
// new (the web view does not always say that the selection went with them).
export function showPageCounts() {
  wordsSelected = null;
  flushWordCounts();
}

// "120 words · 8 selected · 40,312 in the notebook"; the page's count is the
// one last counted, so moving the caret never parses the page.
export function showWordCount() {
  if (!hasPage(current)) return;
  const parts = [wordsText(wordTotal.counted.get(current) ?? wordsOf(data.pages[current]))];
  if (wordsSelected !== null) parts.push(numberFormat.format(wordsSelected) + ' selected');
  if (wordTotal.ready) parts.push(numberFormat.format(wordTotal.sum) + ' in the notebook');
  const text = parts.join(' · ');
  if ($('wordCount').textContent !== text) $('wordCount').textContent = text;
}

let selectionCountFrame = 0;
function onSelectionForCount() {
  if (selectionCountFrame) return;
  selectionCountFrame = requestAnimationFrame(() => {
    selectionCountFrame = 0;
    countSelectedWords();
    showWordCount();
  });
}

export function wireWordCounts() {
  document.addEventListener('selectionchange', onSelectionForCount);
}
