// The button "New page from selection" that floats above words selected in
// the editor, and its shortcut (Ctrl+Enter): both open the page-type popup
// for the selection, as a double click does for one word, so that names of
// several words are as easy to link. Owns the button and the selection it
// was dismissed for.
import { $, editor, editorSelection } from './dom.js';
import { topDialog } from './dialogs.js';
import { isFinderShown } from './link.js';
import { isPopupShown, offerPageForSelection } from './popup.js';
import { textTop } from './sticky.js';
import { onShown } from './view.js';

const button = $('selectionButton');
const GAP = 6;       // between the button and the words
const MARGIN = 10;   // kept from the window's edges
// The selection Escape dismissed the button for: it stays away until the
// selection changes.
let dismissed = null;

export function isSelectionButtonShown() {
  return !button.hidden;
}

export function hideSelectionButton() {
  button.hidden = true;
}

function sameRange(a, b) {
  return !!a && !!b && a.startContainer === b.startContainer && a.startOffset === b.startOffset &&
    a.endContainer === b.endContainer && a.endOffset === b.endOffset;
}

// Puts the button just above the words' first line, never over the words:
// below their last line when there is no room above (under the header and
// the bars held below it), and in the header's band when the words fill the
// window. Hidden when the words are scrolled out of sight, under the bars.
function place(range) {
  const rects = [...range.getClientRects()].filter((r) => r.width > 0 || r.height > 0);
  if (!rects.length) return hideSelectionButton();
  const first = rects[0];
  const last = rects[rects.length - 1];
  const top = textTop();
  const bottom = window.innerHeight;
  if (last.bottom <= top || first.top >= bottom) return hideSelectionButton();
  button.hidden = false;
  const w = button.offsetWidth;
  const h = button.offsetHeight;
  let x = first.left;
  let y = first.top - GAP - h;
  if (y < top + GAP) {
    x = last.left;
    y = last.bottom + GAP;
    if (y + h > bottom - MARGIN) y = Math.max(0, (top - h) / 2);
  }
  button.style.left = Math.max(MARGIN, Math.min(x, window.innerWidth - w - MARGIN)) + 'px';
  button.style.top = y + 'px';
}

// Shows the button for the selection, or moves it with the selection; it is
// hidden when nothing usable is selected, and while the popup, the page
// finder or a dialog is open. `mayShow`: the writer has just finished
// selecting (otherwise a shown button only follows the selection).
function update(mayShow) {
  const range = editorSelection();
  if (!range || isPopupShown() || isFinderShown() || topDialog() || sameRange(range, dismissed)) {
    hideSelectionButton();
    return;
  }
  if (mayShow || isSelectionButtonShown()) place(range);
}

function onSelectionChange() {
  const range = editorSelection();
  if (dismissed && !sameRange(range, dismissed)) dismissed = null;
  update(false);
}

function openPopup() {
  hideSelectionButton();
  offerPageForSelection();
}

// Ctrl+Enter opens the popup for the selection; Escape takes the button away.
function onEditorKey(e) {
  if (e.isComposing) return;
  if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey) {
    if (!editorSelection()) return;
    e.preventDefault();
    openPopup();
  } else if (e.key === 'Escape' && isSelectionButtonShown()) {
    // Before the page's other Escape handling: this is the topmost thing open.
    e.preventDefault();
    dismissed = editorSelection();
    hideSelectionButton();
  }
}

export function wireSelectionButton() {
  // The editor keeps its focus and its selection when the button is pressed.
  button.onmousedown = (e) => e.preventDefault();
  // The click is kept from the document's handlers, which close the popup.
  button.onclick = (e) => {
    e.stopPropagation();
    openPopup();
  };
  editor.addEventListener('keydown', onEditorKey);
  // A selection made with the keyboard (Shift and the arrows, Ctrl+A) is done
  // when the key goes up; Escape only closes what is open.
  editor.addEventListener('keyup', (e) => { if (e.key !== 'Escape') update(true); });
  editor.addEventListener('beforeinput', hideSelectionButton);
  document.addEventListener('selectionchange', onSelectionChange);
  // One made with the mouse (a drag, a shift-click) when the button goes up,
  // once the click that follows has closed what it closes; a double click
  // opens the popup instead.
  // Only a press that began in the editor selects there: a click elsewhere
  // (the side panel, the toolbar) leaves words selected before as they were.
  let pressedInEditor = false;
  editor.addEventListener('mousedown', () => { pressedInEditor = true; });
  document.addEventListener('mouseup', (e) => {
    if (pressedInEditor && e.detail !== 2) setTimeout(() => update(true), 0);
    pressedInEditor = false;
  });
  // Another page shown takes the selected words with it; the engine tells
  // no selection change for words taken out from under it.
  onShown(hideSelectionButton);
  document.addEventListener('scroll', () => update(false), { capture: true, passive: true });
  window.addEventListener('resize', () => update(false));
}
