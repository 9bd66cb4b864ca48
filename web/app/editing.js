// The two fields a page is written in: what typing, pasting and dropping do
// to the page record, and the script's own edits of the editor (a link word
// put in place of selected words). Every edit reaches the undo history, the
// word count, an open find bar and the autosave from here; a title's, the
// trail too. The title is one line: Enter ends it.
import { editor, pageTitle, placeCaret } from './dom.js';
import { lockLinks, transferredContent } from './content.js';
import { findTextChanged } from './find.js';
import { noteChange, noteEdit } from './history.js';
import { hasPage, partial, setContent, setTitle, stamp } from './notebook.js';
import { addPastedPicture, addPictures, transferPictures } from './pictures.js';
import { markUnsaved, scheduleSave } from './saving.js';
import { showNotice } from './status.js';
import { IN_HOST, errorText } from './storage.js';
import { textTop } from './sticky.js';
import { current } from './trail.js';
import { pageAskedFor, showTitle, stayOnPage } from './view.js';
import { pageTextChanged } from './wordcount.js';

function onTitleInput(e) {
  if (!hasPage(current)) return;
  setTitle(current, pageTitle.innerText.trim() || 'Untitled');
  noteEdit(pageTitle, e.inputType || '', pageTitle.innerHTML);
  showTitle(current);
  scheduleSave(current);
}

// Enter ends the title: the writer goes on at the start of the text (leaving
// the title settles the rename). No line break enters it any other way.
function onTitleKey(e) {
  if (e.key !== 'Enter' || e.isComposing) return;
  e.preventDefault();
  placeCaret(editor);
}

function onTitleBeforeInput(e) {
  if (e.inputType === 'insertParagraph' || e.inputType === 'insertLineBreak') e.preventDefault();
}

function onEditorInput(e) {
  if (!hasPage(current) || quietInput) return;
  const html = editor.innerHTML;
  setContent(current, html);
  noteEdit(editor, e.inputType || '', html);
  textChanged();
  scheduleSave(current);
}

// The text of the page on screen changed: its words are counted again, and
// an open find bar finds again.
function textChanged() {
  pageTextChanged();
  findTextChanged();
}

// Puts content at the selection as one editing step, which undo takes back
// whole (the editor's input event records it). WebKit inserts links without
// their contenteditable, which lockLinks puts back: the page then stores the
// editor again, as it shows.
function insertContent(html) {
  if (!html) return;
  document.execCommand('insertHTML', false, html);
  lockLinks(editor);
  if (hasPage(current)) setContent(current, editor.innerHTML);
}

// Puts nodes at the selection as one editing step, for lines that are to
// stay in the paragraph there (plain text's, or markup of words and line
// breaks only): WebKit's insertion of them as markup leaves every line but
// the first outside that paragraph, and typing them line by line takes
// seconds over a long text. The caret ends after them, in sight.
let quietInput = false;  // an input event that is part of a larger step
function insertNodes(nodes) {
  const selection = getSelection();
  const last = nodes.lastChild;
  if (!last || !selection.rangeCount || !editor.contains(selection.getRangeAt(0).startContainer)) return;
  if (!selection.isCollapsed) {
    quietInput = true;
    try {
      document.execCommand('delete');
    } finally {
      quietInput = false;
    }
  }
  const range = selection.getRangeAt(0);
  // An empty paragraph's placeholder goes: the nodes hold its line now.
  const into = range.startContainer;
  if (into.nodeType === Node.ELEMENT_NODE && into.childNodes.length === 1 && into.firstChild.nodeName === 'BR') into.firstChild.remove();
  range.insertNode(nodes);
  // A line break that ends a paragraph shows its empty line only with a
  // second one after it (the split of a text node may leave an empty one).
  let next = last.nextSibling;
  while (next && next.nodeType === Node.TEXT_NODE && next.data === '') next = next.nextSibling;
  if (last.nodeName === 'BR' && !next) last.after(document.createElement('br'));
  // The text nodes split and put side by side become one again, as the
  // stored markup reads back: the undo history finds the caret by them.
  const caret = document.createRange();
  caret.setStartAfter(last);
  last.parentNode.normalize();
  const before = caret.startContainer.childNodes[caret.startOffset - 1];
  if (before && before.nodeType === Node.TEXT_NODE) caret.setStart(before, before.length);
  caret.collapse(true);
  selection.removeAllRanges();
  selection.addRange(caret);
  caretIntoView(caret, before);
  onEditorInput({ inputType: 'insertFromPaste' });
}

// Scrolls the window so that the caret (`at`, a collapsed range; `near`, the
// node before it, where it has no box of its own) shows clear of the bars.
function caretIntoView(at, near) {
  const box = at.getClientRects()[0] || (near && near.nodeType === Node.ELEMENT_NODE ? near.getBoundingClientRect() : null);
  if (!box) return;
  const margin = 24;
  if (box.bottom > window.innerHeight) window.scrollBy(0, box.bottom - window.innerHeight + margin);
  else if (box.top < textTop()) window.scrollBy(0, box.top - textTop() - margin);
}

function textLines(text) {
  const lines = document.createDocumentFragment();
  text.replace(/\r\n?/g, '\n').split('\n').forEach((line, i) => {
    if (i) lines.append(document.createElement('br'));
    if (line) lines.append(line);
  });
  return lines;
}

// What the cleaned markup of words and line breaks holds (link words are spans).
const INLINE = new Set(['br', 'b', 'i', 'span']);

// Puts what a paste or a drop brought (transferredContent) at the selection.
function insertTransferred({ content, text }) {
  if (content === null) {
    if (text !== null) insertNodes(textLines(text));
    return;
  }
  const parsed = document.createElement('template');
  parsed.innerHTML = content;
  const inline = [...parsed.content.querySelectorAll('*')].every((el) => INLINE.has(el.localName));
  if (inline && parsed.content.querySelector('br')) insertNodes(parsed.content);
  else insertContent(content);
}

// The script has changed the content of the page on screen as a whole (its
// link words renamed): the editor shows it, as one step of its history.
export function replaceContent(html) {
  editor.innerHTML = html;
  lockLinks(editor);
  if (hasPage(current)) setContent(current, editor.innerHTML);
  noteChange(editor);
  textChanged();
}

// Puts what `insert` adds where something was dropped on `field`. A drag from
// inside the same field moves: the dragged words leave their place first.
let dragSource = null;
function dropInto(e, field, insert) {
  e.preventDefault();
  const at = document.caretRangeFromPoint(e.clientX, e.clientY);
  if (!at || !field.contains(at.commonAncestorContainer)) return;
  const selection = getSelection();
  field.focus();
  if (dragSource === field && selection.rangeCount > 0 && !selection.isCollapsed) {
    if (selection.getRangeAt(0).isPointInRange(at.startContainer, at.startOffset)) return;
    document.execCommand('delete');
  }
  selection.removeAllRanges();
  selection.addRange(at);
  insert();
}

// Says what a paste or a drop held that the page could not keep.
function reportLeftOut(leftOut, how) {
  const why = IN_HOST ? ' A picture is kept when it comes by itself: copy it alone, or use Insert picture….' : ' A page keeps text only for now.';
  if (leftOut) showNotice('Not ' + how + ': ' + leftOut + '.' + why, 10000);
}

// Into the title: its lines become one (a line break at its end goes).
function insertTitleText(transfer) {
  const given = transfer.getData('text/plain');
  const trimmed = given.trimEnd();
  const lines = /[\r\n]/.test(given.slice(trimmed.length)) ? trimmed : given;
  const text = lines.replace(/[^\S\r\n]*[\r\n]+\s*/g, ' ');
  if (text) document.execCommand('insertText', false, text);
}

// A paste the web view brought no data for: the desktop's clipboard may
// still hold a picture (a screenshot, an image viewer's copy) or text that
// an older program offers only in X's own forms, which the host reads. It
// goes where the paste was made, unless that is gone meanwhile.
async function pasteFromHost(field) {
  if (!IN_HOST) return;
  const selection = getSelection();
  const at = selection.rangeCount > 0 && field.contains(selection.getRangeAt(0).startContainer)
    ? selection.getRangeAt(0).cloneRange() : null;
  let held;
  try {
    held = await window.__HOST__.clipboardPaste();
  } catch (e) {
    showNotice('Not pasted: ' + errorText(e), 10000);
    return;
  }
  if (!held) return;
  if (typeof held.text !== 'string') {
    if (field === editor) addPastedPicture(held, at);
    return;
  }
  if (!at || !field.contains(at.startContainer)) return;
  selection.removeAllRanges();
  selection.addRange(at);
  if (field === pageTitle) insertTitleText({ getData: (type) => (type === 'text/plain' ? held.text : '') });
  else insertNodes(textLines(held.text));
}

// Puts a link word to page `id` that reads `text` in place of the range's
// words, with a zero-width space after it, and stores the editor: the page
// is stamped and the change is one step of its history. Gives the text node
// of the zero-width space.
export function putLink(range, id, text) {
  range.deleteContents();
  const link = document.createElement('span');
  link.setAttribute('class', 'link-word pulse');
  link.setAttribute('data-id', id);
  link.setAttribute('contenteditable', 'false');
  link.textContent = text;
  const after = document.createTextNode('\u200B');
  range.insertNode(after);
  range.insertNode(link);

  if (hasPage(current)) {
    setContent(current, editor.innerHTML);
    stamp(current);
    noteChange(editor);
    textChanged();
  }
  markUnsaved();
  return after;
}


// Keys typed while a large notebook is read, before a click in the page has
// put the caret anywhere. The web view hands the page its keys and its clicks
// in two queues of their own: while the page is busy taking the notebook in,
// the first keys can come before the click that was made before them, with
// the focus still nowhere. They are held, and typed where that click puts
// the caret; without such a click soon after, they go nowhere, as any key
// typed with the focus nowhere does.
const STRAY_KEYS_WAIT = 1000;
let strayKeys = '';
let strayTimer = null;
// Keys are held so also for a moment after the notebook is in: the start's
// last long steps (taking it in, the render) keep the page as busy as the
// read did, and the keys that came meanwhile are handed over after them.
let strayHoldUntil = -Infinity;

export function holdStrayKeysAWhile() {
  strayHoldUntil = performance.now() + STRAY_KEYS_WAIT;
}

// Keys typed after a link was followed while the notebook is read belong to
// the page it leads to, which opens once the notebook is in: they are held
// for it, however long that takes (the caret meanwhile sits in the link's
// word, where nothing can be typed). Backspace takes back the last held;
// Enter starts a new paragraph there. A click in the text of the page shown
// stays there instead, and types them where it puts the caret.
function holdForPageAskedFor(e) {
  if (e.key === 'Backspace') {
    if (!strayKeys) return;
    strayKeys = [...strayKeys].slice(0, -1).join('');
  } else if (e.key === 'Enter') {
    strayKeys += '\n';
  } else if (e.key.length === 1) {
    strayKeys += e.key;
  } else {
    return;
  }
  e.preventDefault();
  clearTimeout(strayTimer);
  strayTimer = null;
}

// Types what was held (lines parted by \n) where the caret is.
function typeHeld(text) {
  text.split('\n').forEach((line, i) => {
    if (i > 0) document.execCommand('insertParagraph');
    if (line) document.execCommand('insertText', false, line);
  });
}

// Once the page asked for is open: the keys held for it, typed where it
// begins (the caret the page left behind would fall anywhere in it).
export function typeKeysHeldForPage() {
  const text = strayKeys;
  dropStrayKeys();
  if (!text || !editor.isContentEditable) return;
  placeCaret(editor);
  typeHeld(text);
}

function onStrayKey(e) {
  if (e.defaultPrevented || e.isComposing || e.ctrlKey || e.altKey || e.metaKey) return;
  if (partial && pageAskedFor() !== null) return holdForPageAskedFor(e);
  if (!(partial || performance.now() < strayHoldUntil) || e.key.length !== 1) return;
  const focus = document.activeElement;
  if ((focus && focus !== document.body) || !editor.isContentEditable) return;
  e.preventDefault();
  strayKeys += e.key;
  clearTimeout(strayTimer);
  strayTimer = setTimeout(dropStrayKeys, STRAY_KEYS_WAIT);
}

function dropStrayKeys() {
  clearTimeout(strayTimer);
  strayTimer = null;
  strayKeys = '';
}

// After the click has put the caret in a field (the press places it, the
// release ends the click), what was held is typed there.
function onClickDone(e) {
  if (partial && pageAskedFor() !== null) {
    // A click on another link asks for that page in turn.
    if (e.target instanceof Element && e.target.closest('.link-word')) return;
    stayOnPage();
  }
  if (!strayKeys) return;
  const text = strayKeys;
  const field = document.activeElement;
  dropStrayKeys();
  if (field === editor || field === pageTitle) typeHeld(text);
}

// Typing reaches the page record; pasted and dropped content enters the
// editor cleaned, and the title field as plain text only.
export function wireEditing() {
  document.addEventListener('keydown', onStrayKey, true);
  document.addEventListener('mouseup', onClickDone, true);
  pageTitle.oninput = onTitleInput;
  pageTitle.onkeydown = onTitleKey;
  pageTitle.addEventListener('beforeinput', onTitleBeforeInput);
  editor.oninput = onEditorInput;
  editor.onpaste = (e) => {
    // A picture copied alone (a screenshot, an image viewer's copy, a
    // browser's "Copy image") is stored and shown.
    const pictures = transferPictures(e.clipboardData);
    if (pictures.length && !e.clipboardData.getData('text/plain').trim()) {
      e.preventDefault();
      addPictures(pictures);
      return;
    }
    if (e.clipboardData.types.length === 0) {
      e.preventDefault();
      pasteFromHost(editor);
      return;
    }
    const transferred = transferredContent(e.clipboardData);
    e.preventDefault();
    insertTransferred(transferred);
    reportLeftOut(transferred.leftOut, 'pasted');
  };
  editor.ondrop = (e) => {
    const pictures = transferPictures(e.dataTransfer);
    if (pictures.length) {
      e.preventDefault();
      const at = document.caretRangeFromPoint(e.clientX, e.clientY);
      addPictures(pictures, at && editor.contains(at.startContainer) ? at : null);
      return;
    }
    const transferred = transferredContent(e.dataTransfer);
    if (transferred.content !== null || transferred.text !== null) dropInto(e, editor, () => insertTransferred(transferred));
    else e.preventDefault();
    reportLeftOut(transferred.leftOut, 'dropped');
  };
  pageTitle.onpaste = (e) => {
    e.preventDefault();
    if (e.clipboardData.types.length === 0) pasteFromHost(pageTitle);
    else insertTitleText(e.clipboardData);
  };
  pageTitle.ondrop = (e) => dropInto(e, pageTitle, () => insertTitleText(e.dataTransfer));
  document.addEventListener('dragstart', (e) => {
    dragSource = [editor, pageTitle].find((field) => field.contains(e.target)) || null;
  });
  document.addEventListener('dragend', () => { dragSource = null; });
}
