// Linking selected words to a page that exists: the popup's first entries
// (the page titled like the words, and "Link to existing page…") and the
// page finder. Owns the finder's matches and the one it is on.
import { $, editor, editorSelection, inEditor } from './dom.js';
import { putLink } from './editing.js';
import { lockLinks } from './content.js';
import { searchTitle } from './facts.js';
import { mutedLine } from './lists.js';
import { hasPage, pageList, partial } from './notebook.js';
import { hidePageTypePopup, holdRange, pendingRange, placePopup, popupEntry } from './popup.js';
import { dateText } from './pure/dates.js';
import { rankByTitle, titledLike } from './pure/matching.js';
import { titleLine } from './pure/titles.js';
import { scheduleSave } from './saving.js';
import { showStatus } from './status.js';
import { current } from './trail.js';

const finder = $('pageFinder');
const finderInput = $('finderInput');
const finderList = $('finderList');
const FINDER_LIMIT = 50;
let finderMatches = [];
let finderActive = 0;

// Every page but the one on screen: a page does not link to itself.
function otherPages() {
  return pageList().filter((page) => page.id !== current);
}

// The page, other than the one on screen, titled like `text` (as the finder
// compares titles), or null.
export function pageTitledLike(text) {
  return titledLike(otherPages(), text, searchTitle);
}

// The popup's entries before the page types, for the words of `range`: the
// page titled like them, one click away, and the finder.
export function linkOptions(range) {
  const same = pageTitledLike(range.toString());
  const entries = [];
  if (same) {
    entries.push(popupEntry('Link to “' + titleLine(same.title) + '”', 'link-option', () => linkSelectionTo(range, same.id)));
  }
  entries.push(popupEntry('Link to existing page…', 'link-option', openFinder));
  return entries;
}

// Turns the words of `range` into a link word to page `id`, made as a new
// page's link is; the page on screen and the trail stay, and the caret goes
// after the link.
export function linkSelectionTo(range, id) {
  if (!inEditor(range) || !hasPage(id)) return;
  const text = range.toString().trim();
  if (!text) return;
  const after = putLink(range, id, text);
  lockLinks(editor);
  editor.focus();
  const caret = document.createRange();
  caret.setStart(after, 1);
  getSelection().removeAllRanges();
  getSelection().addRange(caret);
  scheduleSave();
}

export function isFinderShown() {
  return finder.classList.contains('open');
}

// Opens the finder where the popup was, with the selected words as the query.
function openFinder() {
  const range = pendingRange;
  if (!inEditor(range)) return;
  if (partial) {
    showStatus('Loading…');
    return;
  }
  finderInput.value = range.toString().replace(/\s+/g, ' ').trim();
  fillFinder();
  finder.classList.add('open');
  const rect = range.getBoundingClientRect();
  placePopup(finder, rect.right, rect.top, rect.bottom);
  finderInput.focus();
  finderInput.select();
}

// Opens the finder for the words selected in the editor; false when none are.
export function offerLinkForSelection() {
  const range = editorSelection();
  if (!range) return false;
  hidePageTypePopup();
  holdRange(range);
  openFinder();
  return true;
}

// Hides the finder; back in the editor the words are selected again.
export function hideFinder() {
  finder.classList.remove('open');
  if (!inEditor(pendingRange)) return;
  editor.focus();
  getSelection().removeAllRanges();
  getSelection().addRange(pendingRange.cloneRange());
}

function fillFinder() {
  const found = rankByTitle(otherPages(), finderInput.value, searchTitle);
  finderMatches = found.slice(0, FINDER_LIMIT);
  finderActive = 0;
  const rows = finderMatches.map(finderOption);
  if (found.length === 0) rows.push(mutedLine('No page has that in its title'));
  else if (found.length > FINDER_LIMIT) rows.push(mutedLine((found.length - FINDER_LIMIT) + ' more: type to narrow the list'));
  finderList.replaceChildren(...rows);
  markFinderActive();
}

function finderOption(page, index) {
  const option = document.createElement('div');
  option.className = 'finder-option';
  option.id = 'finderOption' + index;
  option.setAttribute('role', 'option');
  const name = document.createElement('span');
  name.className = 'row-title';
  name.textContent = titleLine(page.title);
  const when = document.createElement('span');
  when.className = 'row-note';
  when.textContent = dateText(page.updated);
  option.append(name, when);
  // The focus stays in the field; the click chooses.
  option.onmousedown = (e) => e.preventDefault();
  option.onclick = (e) => {
    e.stopPropagation();
    chooseInFinder(index);
  };
  return option;
}

function markFinderActive() {
  finderMatches.forEach((page, i) => {
    const option = finderList.children[i];
    option.setAttribute('aria-selected', String(i === finderActive));
    if (i === finderActive) option.scrollIntoView({ block: 'nearest' });
  });
  if (finderMatches.length) finderInput.setAttribute('aria-activedescendant', 'finderOption' + finderActive);
  else finderInput.removeAttribute('aria-activedescendant');
}

function chooseInFinder(index) {
  const page = finderMatches[index];
  if (!page) return;
  finder.classList.remove('open');
  linkSelectionTo(pendingRange, page.id);
}

function onFinderKey(e) {
  if (e.isComposing) return;
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    if (!finderMatches.length) return;
    finderActive = (finderActive + (e.key === 'ArrowDown' ? 1 : -1) + finderMatches.length) % finderMatches.length;
    markFinderActive();
  } else if (e.key === 'Enter') {
    e.preventDefault();
    chooseInFinder(finderActive);
  }
}

export function wirePageFinder() {
  finderInput.oninput = fillFinder;
  finderInput.onkeydown = onFinderKey;
  document.addEventListener('click', (e) => {
    if (isFinderShown() && !finder.contains(e.target)) finder.classList.remove('open');
  });
}
