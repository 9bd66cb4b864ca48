// What each page's content says, derived once per distinct content string:
// its lower-cased plain text, its words and the ids it links to; and what
// the side panel asks of them (backlinks, orphans, the timeline). A page
// "links to" X when its content holds `data-id="X"`; every such occurrence is
// found, also one that starts inside another's value, so the sets answer
// exactly that test. Owns the cache of these facts.
import { countWords, INLINE_ELEMENTS } from './pure/words.js';
import { titleLine } from './pure/titles.js';

// Page markup, parsed inertly (nothing loads or runs).
const stripTemplate = document.createElement('template');

// The plain text of a page's markup: its text nodes only.
export function strip(html) {
  stripTemplate.innerHTML = html;
  const text = stripTemplate.content.textContent || '';
  stripTemplate.innerHTML = '';
  return text;
}

const derivedCache = new Map();
function derived(page) {
  let entry = derivedCache.get(page.id);
  if (!entry || entry.content !== page.content) {
    const targets = new Set();
    for (const m of page.content.matchAll(/data-id="(?=([^"]*)")/g)) targets.add(m[1]);
    entry = { content: page.content, text: null, words: null, targets, title: null, lowerTitle: '', sortTitle: null, sortKey: '' };
    derivedCache.set(page.id, entry);
  }
  return entry;
}

// The ids a page's content links to (a set; it holds no id with a quote).
export function linkTargets(page) {
  return derived(page).targets;
}

export function linksTo(page, id) {
  // An id holding a quote cannot be told apart by the sets; test it literally.
  if (id.includes('"')) return page.content.includes('data-id="' + id + '"');
  return derived(page).targets.has(id);
}

// The page's title, lower-cased, as search and the finder match it.
export function searchTitle(page) {
  const entry = derived(page);
  if (entry.title !== page.title) {
    entry.title = page.title;
    entry.lowerTitle = String(page.title).toLowerCase();
  }
  return entry.lowerTitle;
}

// The page's plain text, lower-cased.
export function searchText(page) {
  const entry = derived(page);
  if (entry.text === null) readContent(entry);
  return entry.text;
}

export function wordsOf(page) {
  const entry = derived(page);
  if (entry.words === null) readContent(entry);
  return entry.words;
}

// A key that plain comparison sorts as a reader expects: case and accents
// ignored, numbers by value ("Chapter 2" before "Chapter 10"). Kept per
// page while its title stays.
export function titleSortKey(page) {
  const entry = derived(page);
  if (entry.sortTitle !== page.title) {
    entry.sortTitle = page.title;
    entry.sortKey = titleLine(page.title).normalize('NFKD').replace(/\p{M}/gu, '').toLowerCase()
      .replace(/\d+/g, (digits) => digits.padStart(16, '0'));
  }
  return entry.sortKey;
}

// The elements that part words: all but INLINE_ELEMENTS.
const APART = ':not(' + [...INLINE_ELEMENTS].join(',') + ')';

// Reads a derived entry's content once for both the search and the count:
// its plain text, lower-cased (exactly `strip`'s), and its words, counted in
// the text with a space at either end of each element that parts words.
// Script reaches only those elements, never each node, and empties them
// once read: the parse goes back as soon as it is read rather than when the
// collector next runs (the warm-up reads every page of the notebook).
function readContent(entry) {
  stripTemplate.innerHTML = entry.content;
  const root = stripTemplate.content;
  const text = root.textContent;
  let spaced = text;
  const apart = root.querySelectorAll(APART);
  if (apart.length > 0) {
    for (const element of apart) {
      element.prepend(' ');
      element.append(' ');
    }
    spaced = root.textContent;
    for (const element of apart) element.replaceChildren();
  }
  stripTemplate.innerHTML = '';
  entry.text = text.toLowerCase();
  entry.words = countWords(spaced);
}

// Forgets what was derived from page `id` (deleted for good).
export function forgetFacts(id) {
  derivedCache.delete(id);
}

// Forgets everything derived (another notebook).
export function clearFacts() {
  derivedCache.clear();
}

export function backlinksOf(id, pages) {
  return pages.filter((p) => p.id !== id && linksTo(p, id));
}

export function orphansIn(pages) {
  const linked = new Set();
  for (const p of pages) for (const t of derived(p).targets) linked.add(t);
  return pages.filter((p) => p.id !== 'home' && !(
    p.id.includes('"') ? pages.some((q) => linksTo(q, p.id)) : linked.has(p.id)));
}

// The ten latest by `updated`; equal times keep document order.
export function timelineOf(pages) {
  return pages.map((p, i) => [p, i])
    .sort((a, b) => (b[0].updated - a[0].updated) || (a[1] - b[1]))
    .slice(0, 10)
    .map(([p]) => p);
}
