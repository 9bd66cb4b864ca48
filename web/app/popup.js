// The popup a double click opens beside the selected words: its entries (the
// ways to link the words to a page, then the page types), where it is put,
// and the words it was opened for. Owns that range, and which selections
// it can be opened for.
import { $, editorSelection } from './dom.js';
import { partial } from './notebook.js';
import { showStatus } from './status.js';

const popup = $('pageTypePopup');
// The words the popup was opened for, as they were selected.
export let pendingRange = null;
// Makes the popup's entries for the words of a range; set by the module
// that knows the page types (setPopupEntries).
let entriesFor = () => [];

export function setPopupEntries(build) {
  entriesFor = build;
}

// The words of `range` become the ones the popup (or the page finder) acts
// on, as they stand now.
export function holdRange(range) {
  pendingRange = range.cloneRange();
}

// Opens the popup for the words selected, as a double click on them does;
// false when no words of the editor are selected.
export function offerPageForSelection() {
  const range = editorSelection();
  if (!range) return false;
  showPopupFor(range);
  return true;
}

// An entry of the popup: a click on it is kept from the document's click
// handlers, does what it stands for and hides the popup.
export function popupEntry(label, className, choose) {
  const entry = document.createElement('div');
  entry.className = className;
  entry.setAttribute('role', 'menuitem');
  entry.tabIndex = 0;
  entry.textContent = label;
  entry.onclick = (e) => {
    e.stopPropagation();
    choose();
    hidePageTypePopup();
  };
  return entry;
}

// Shows the popup for the words of `range`, at their right end, level with
// their top.
export function showPopupFor(range) {
  // Its entries make pages and link to them: not while only a preview of the
  // notebook is in.
  if (partial) {
    showStatus('Loading…');
    return;
  }
  holdRange(range);
  popup.replaceChildren(...entriesFor(pendingRange));
  const rect = range.getBoundingClientRect();
  popup.style.display = 'block';
  placePopup(popup, rect.right, rect.top, rect.bottom);
}

// Puts a shown popup level with the words' top (y) at their right end (x).
// It is kept 10 px inside the window: moved left near the right edge, and
// with no room below it reaches up from the words' bottom instead (`bottom`,
// y when not given). The style sheet keeps it shorter than the window,
// scrolling inside.
export function placePopup(el, x, y, bottom = y) {
  const w = el.offsetWidth;
  const h = el.offsetHeight;
  const margin = 10;
  el.style.left = Math.max(margin, Math.min(x, window.innerWidth - w - margin)) + 'px';
  let top = y;
  if (top + h > window.innerHeight - margin) top = bottom - h;
  el.style.top = Math.max(margin, Math.min(top, window.innerHeight - margin - h)) + 'px';
}

export function isPopupShown() {
  return popup.style.display === 'block';
}

export function hidePageTypePopup() {
  popup.style.display = 'none';
}

// While the popup is shown, Down and Up go into it and move between its
// entries.
export function onPopupArrow(e) {
  const entries = [...popup.querySelectorAll('[role="menuitem"]')];
  const at = entries.indexOf(e.target);
  const step = e.key === 'ArrowDown' ? 1 : -1;
  const next = at < 0 ? (step > 0 ? 0 : entries.length - 1) : (at + step + entries.length) % entries.length;
  e.preventDefault();
  entries[next].focus();
}

// A click elsewhere hides it.
export function wirePopup() {
  document.addEventListener('click', (e) => {
    if (isPopupShown() && !popup.contains(e.target)) hidePageTypePopup();
  });
}
