// Find in page: Ctrl+F opens a bar over the editor that finds text in the
// page on screen, across formatting and link words, case ignored. Owns the
// matches, the one the bar is on, and the marks that show them.
//
// The marks are boxes of their own laid over the text (`findMarks`), never
// part of the page's markup. The style sheet's highlights would be simpler,
// but this engine leaves them unpainted on text that lies straight in the
// editor beside line breaks or blocks: a template's lines, the text under a
// hub's heading, a first line typed before the first Enter.
import { $, editor, inEditor } from './dom.js';
import { topDialog } from './dialogs.js';
import { hidePageTypePopup } from './popup.js';
import { barsBottom } from './sticky.js';
import { spotlightActive } from './tours.js';
import { findIn, foldChar, foldQuery } from './pure/matching.js';
import { INLINE_ELEMENTS } from './pure/words.js';

const findBar = $('findBar');
const findInput = $('findInput');
const findMarks = $('findMarks');
// The matches, the one the bar is on, and where the editor's caret was as
// the bar opened (the first match after it comes first).
const found = { ranges: [], at: -1, origin: null };
const FIND_AFTER_EDIT_MS = 150;
let findTimer = null;
// Marks are drawn for the matches within this many window heights of the
// visible part, so that a query found thousands of times in a long chapter
// costs what the screen shows; scrolling draws the rest.
const MARK_REACH = 1;
let markFrame = 0;

export function isFindOpen() {
  return findBar.classList.contains('open');
}

export function isFindKey(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return false;
  return (/^[a-z]$/i.test(e.key) ? e.key.toLowerCase() : { KeyF: 'f' }[e.code]) === 'f';
}

// Not while a dialog or a tour holds the window.
export function onFindKey(e) {
  if (topDialog() || spotlightActive) return;
  e.preventDefault();
  openFind();
}

// Opens the bar (or goes back to it) with the words selected in the editor,
// if they lie on one line, as the query.
export function openFind() {
  const selection = getSelection();
  const selected = selection.rangeCount && !selection.isCollapsed && editor.contains(selection.anchorNode) ? selection.toString() : '';
  if (selected.trim() && !/[\n\r]/.test(selected)) findInput.value = selected;
  if (!isFindOpen()) found.origin = caretInEditor();
  hidePageTypePopup();
  findBar.classList.add('open');
  findInput.focus();
  findInput.select();
  runFind();
}

// Closes the bar. From the bar the focus goes back to the editor, with the
// match it was on selected.
export function closeFind() {
  const match = found.ranges[found.at];
  const fromBar = findBar.contains(document.activeElement);
  findBar.classList.remove('open');
  clearTimeout(findTimer);
  found.ranges = [];
  found.at = -1;
  found.origin = null;
  paintFind();
  $('findCount').textContent = '';
  if (!fromBar) return;
  editor.focus();
  if (match) {
    getSelection().removeAllRanges();
    getSelection().addRange(match);
  }
}

// The editor's text as find reads it: folded characters, without the
// zero-width spaces after link words, a line feed where a block or a line
// break parts the text; and for each character its text node and offset.
function findableText() {
  const chars = [];
  const nodes = [];
  const offsets = [];
  const walk = (parent) => {
    for (let node = parent.firstChild; node; node = node.nextSibling) {
      if (node.nodeType === Node.TEXT_NODE) {
        const text = node.data;
        for (let i = 0; i < text.length; i++) {
          if (text[i] === '\u200B') continue;
          chars.push(foldChar(text[i]));
          nodes.push(node);
          offsets.push(i);
        }
      } else if (node.nodeType === Node.ELEMENT_NODE) {
        const apart = !INLINE_ELEMENTS.has(node.localName);
        if (apart) chars.push('\n'), nodes.push(null), offsets.push(0);
        walk(node);
        if (apart) chars.push('\n'), nodes.push(null), offsets.push(0);
      }
    }
  };
  walk(editor);
  return { text: chars.join(''), nodes, offsets };
}

// Every place the query is found in the editor, as ranges in page order.
function findRanges(query) {
  const q = foldQuery(query);
  if (!q) return [];
  const { text, nodes, offsets } = findableText();
  return findIn(text, q).map((at) => {
    const range = document.createRange();
    range.setStart(nodes[at], offsets[at]);
    range.setEnd(nodes[at + q.length - 1], offsets[at + q.length - 1] + 1);
    return range;
  });
}

// Finds the query again, staying at the match the bar was on (or the first
// after it, or after the caret the bar opened at when there was none).
function runFind() {
  clearTimeout(findTimer);
  const before = found.ranges[found.at] || found.origin;
  found.ranges = findRanges(findInput.value);
  found.at = -1;
  if (found.ranges.length) {
    const next = before ? found.ranges.findIndex((r) => r.compareBoundaryPoints(Range.START_TO_START, before) >= 0) : 0;
    found.at = next < 0 ? 0 : next;
  }
  paintFind();
  showFindCount();
  revealMatch();
}

function caretInEditor() {
  const selection = getSelection();
  return selection.rangeCount && inEditor(selection.getRangeAt(0)) ? selection.getRangeAt(0).cloneRange() : null;
}

function stepFind(by) {
  if (!found.ranges.length) return;
  found.at = (found.at + by + found.ranges.length) % found.ranges.length;
  paintFind();
  showFindCount();
  revealMatch();
}

function paintFind() {
  cancelAnimationFrame(markFrame);
  markFrame = 0;
  findMarks.replaceChildren();
  if (!found.ranges.length) return;
  const frame = findMarks.offsetParent || document.body;
  const origin = frame.getBoundingClientRect();
  const dx = origin.left + frame.clientLeft;
  const dy = origin.top + frame.clientTop;
  const reach = window.innerHeight * MARK_REACH;
  const marks = [];
  for (let i = firstNear(-reach); i < found.ranges.length; i++) {
    const rects = found.ranges[i].getClientRects();
    if (rects.length && rects[0].top > window.innerHeight + reach) break;
    for (const r of rects) {
      if (r.width === 0) continue;
      const mark = document.createElement('div');
      mark.className = i === found.at ? 'find-mark current' : 'find-mark';
      mark.dataset.match = i;
      mark.style.cssText = `left:${r.left - dx}px;top:${r.top - dy}px;width:${r.width}px;height:${r.height}px`;
      marks.push(mark);
    }
  }
  findMarks.append(...marks);
}

// The first match whose bottom lies below `top` (window coordinates): the
// matches run in page order, so their places on screen do too.
function firstNear(top) {
  let lo = 0;
  let hi = found.ranges.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (found.ranges[mid].getBoundingClientRect().bottom < top) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The text moved under the marks (the window or the column changed size,
// the text size, the zoom, the panel) or more of it came into view: they are
// drawn again once, before the next frame.
function repaintSoon() {
  if (!found.ranges.length || markFrame) return;
  markFrame = requestAnimationFrame(() => {
    markFrame = 0;
    paintFind();
  });
}

// The matches and the one the bar is on, as the marks show them.
export function findMatches() {
  return { ranges: found.ranges.slice(), at: found.at };
}

function showFindCount() {
  const n = found.ranges.length;
  $('findCount').textContent = !findInput.value.trim() ? '' : n === 0 ? 'No matches' : (found.at + 1) + ' of ' + n;
}

// Scrolls the match on into view, clear of the bars above the page and the
// find bar.
function revealMatch() {
  const range = found.ranges[found.at];
  if (!range) return;
  const rect = range.getBoundingClientRect();
  const top = Math.max(findBar.getBoundingClientRect().bottom, barsBottom()) + 8;
  if (rect.top < top || rect.bottom > window.innerHeight - 16) window.scrollBy(0, rect.top - top - window.innerHeight / 4);
}

// The page's text changed under an open bar: find again after a pause.
export function findTextChanged() {
  if (!isFindOpen()) return;
  repaintSoon();
  clearTimeout(findTimer);
  findTimer = setTimeout(runFind, FIND_AFTER_EDIT_MS);
}

// Another page is shown: the open bar finds in it, from its start.
export function refreshFind() {
  if (!isFindOpen()) return;
  found.ranges = [];
  found.at = -1;
  found.origin = null;
  runFind();
}

function onFindInputKey(e) {
  if (e.isComposing) return;
  if (e.key === 'Enter') stepFind(e.shiftKey ? -1 : 1);
  else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') stepFind(e.key === 'ArrowDown' ? 1 : -1);
  else return;
  e.preventDefault();
}

export function wireFind() {
  findInput.oninput = runFind;
  findInput.onkeydown = onFindInputKey;
  $('findNext').onclick = () => stepFind(1);
  $('findPrev').onclick = () => stepFind(-1);
  $('findClose').onclick = closeFind;
  // The buttons keep the focus in the field.
  for (const id of ['findNext', 'findPrev']) $(id).onmousedown = (e) => e.preventDefault();
  window.addEventListener('scroll', repaintSoon, { passive: true });
  window.addEventListener('resize', repaintSoon);
  new ResizeObserver(repaintSoon).observe(editor);
  // Text size, contrast and zoom change the text's places without always
  // changing the editor's size.
  const looks = new MutationObserver(repaintSoon);
  looks.observe(document.body, { attributes: true, attributeFilter: ['class'] });
  looks.observe(editor.parentElement, { attributes: true, attributeFilter: ['style', 'class'] });
}

