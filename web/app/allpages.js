// All pages: a side panel list of every page with its word count, by title
// or by last edit. Owns the order chosen and whether the list is out of date.
import { $ } from './dom.js';
import { titleSortKey, wordsOf } from './facts.js';
import { kindFiltered, onKindFilter, passesKindFilter } from './kinds.js';
import { fillBox, showFirst } from './lists.js';
import { pageList, partial } from './notebook.js';
import { isPanelOpen, LIST_LIMIT, LOADING, onListsStale, onPanelOpen } from './panels.js';
import { titleLine } from './pure/titles.js';
import { numberFormat, wordsText } from './pure/words.js';
import { go, onShown } from './view.js';

export let allPagesOrder = 'title';
let allPagesStale = true;

// By title, or by last edit (latest first); equals keep document order.
function sortedPages(pages, order) {
  if (order === 'edited') return pages.slice().sort((a, b) => b.updated - a.updated);
  const keyed = pages.map((page) => [titleSortKey(page), page]);
  keyed.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  return keyed.map(([, page]) => page);
}

function allPagesEntry(page) {
  const entry = document.createElement('div');
  entry.className = 'page-row';
  entry.tabIndex = 0;
  entry.setAttribute('role', 'link');
  const name = document.createElement('span');
  name.className = 'row-title';
  name.textContent = titleLine(page.title);
  const count = wordsOf(page);
  const words = document.createElement('span');
  words.className = 'row-note';
  words.textContent = numberFormat.format(count);
  words.title = wordsText(count);
  entry.append(name, words);
  entry.onclick = () => go(page.id);
  return entry;
}

// Only the pages of the kind chosen in the filter, when one is; the count
// says how many of the notebook's pages are listed.
export function renderAllPages() {
  if (partial) {
    allPagesStale = true;
    $('allPagesCount').textContent = '';
    fillBox($('allPages'), [], allPagesEntry, { empty: LOADING });
    return;
  }
  allPagesStale = false;
  const pages = pageList().filter(passesKindFilter);
  $('allPagesCount').textContent = numberFormat.format(pages.length);
  for (const [id, order] of [['sortByTitle', 'title'], ['sortByEdit', 'edited']]) {
    $(id).setAttribute('aria-pressed', String(allPagesOrder === order));
  }
  const empty = kindFiltered() ? 'No pages of this kind.' : 'No pages yet.';
  fillBox($('allPages'), sortedPages(pages, allPagesOrder), allPagesEntry, { empty, limit: LIST_LIMIT });
}

// The list is built while the panel is open; a render with the panel
// closed only marks it for the next opening.
function renderAllPagesSoon() {
  allPagesStale = true;
  if (isPanelOpen()) renderAllPages();
}

export function sortAllPages(order) {
  allPagesOrder = order;
  renderAllPages();
}

export function wireAllPages() {
  onShown(renderAllPagesSoon);
  onListsStale(renderAllPagesSoon);
  onPanelOpen(() => { if (allPagesStale) renderAllPages(); });
  onKindFilter(() => {
    showFirst($('allPages'));
    renderAllPagesSoon();
  });
  $('sortByTitle').onclick = () => sortAllPages('title');
  $('sortByEdit').onclick = () => sortAllPages('edited');
}
