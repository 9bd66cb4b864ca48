// The keyboard across the page: Ctrl+F, Escape (which closes the topmost
// thing open), Tab kept inside an open dialog, the arrows in the popup, Enter
// and Space on entries that stand for links and buttons, Alt+Left and
// Alt+Right along the trail, Ctrl+plus, Ctrl+minus and Ctrl+0 for the zoom;
// and a right click on a word, which selects it for the context menu.
import { editor, pageTitle } from './dom.js';
import { cancelModal, topDialog, trapTab } from './dialogs.js';
import { closeFind, isFindKey, isFindOpen, onFindKey } from './find.js';
import { hideFinder, isFinderShown } from './link.js';
import { closePanel, isPanelOpen } from './panels.js';
import { hidePageTypePopup, isPopupShown, onPopupArrow } from './popup.js';
import { finishOnboarding, spotlightActive } from './tours.js';
import { goBack, goForward } from './view.js';
import { resetZoom, stepZoom, zoomKeyStep } from './zoom.js';

// Escape closes the topmost of: the page-type popup, the page finder, a
// tour (as Skip does), a dialog, the find bar, the side panel. In a search
// box that holds text it first clears the text, as the field itself does.
function onEscape(e) {
  if (e.target instanceof HTMLInputElement && e.target.type === 'search' && e.target.value) return;
  const top = topDialog();
  if (isPopupShown()) hidePageTypePopup();
  else if (isFinderShown()) hideFinder();
  else if (spotlightActive) finishOnboarding();
  else if (top) cancelModal(top);
  else if (isFindOpen()) closeFind();
  else if (isPanelOpen()) closePanel();
  else return;
  e.preventDefault();
}

// Enter opens an entry that stands for a link (search results, the lists,
// crumbs); Enter and Space choose one that stands for a button or a menu
// item. An entry that opened a page is gone with the old page's lists: the
// focus then goes to the editor of the page it opened.
function onActivationKey(e) {
  const el = e.target;
  if (!(el instanceof HTMLElement) || el.matches('button, input, select, textarea, a[href]') || el.isContentEditable) return;
  const role = el.getAttribute('role');
  const keys = role === 'link' ? ['Enter'] : role === 'button' || role === 'menuitem' ? ['Enter', ' '] : [];
  if (!keys.includes(e.key)) return;
  e.preventDefault();
  el.click();
  if (!el.isConnected && (document.activeElement === document.body || !document.activeElement)) editor.focus();
}

// Whether a dialog, a tour, the popup or the page finder holds the window:
// the keys that act on the page on screen then do nothing.
function windowHeld() {
  return !!topDialog() || spotlightActive || isPopupShown() || isFinderShown();
}

function isTrailKey(e) {
  return e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey && (e.key === 'ArrowLeft' || e.key === 'ArrowRight');
}

// Alt+Left goes back along the trail, Alt+Right forward again, as in a
// browser; in a text field too, where they move nothing.
function onTrailKey(e) {
  if (windowHeld()) return;
  e.preventDefault();
  if (e.key === 'ArrowLeft') goBack();
  else goForward();
}

function onZoomKey(e) {
  if (windowHeld()) return;
  e.preventDefault();
  const step = zoomKeyStep(e);
  if (step === 0) resetZoom();
  else stepZoom(step);
}

// WebKitGTK gives Shift+Tab the key "Unidentified" (the toolkit's left-tab
// key); its place on the keyboard still says Tab.
function isTab(e) {
  return e.key === 'Tab' || (e.key === 'Unidentified' && e.code === 'Tab');
}

function onKeyboard(e) {
  if (e.defaultPrevented || e.isComposing) return;
  const plain = !e.ctrlKey && !e.altKey && !e.metaKey;
  if (isFindKey(e)) onFindKey(e);
  else if (isTrailKey(e)) onTrailKey(e);
  else if (zoomKeyStep(e) !== null) onZoomKey(e);
  else if (e.key === 'Escape') onEscape(e);
  else if (isTab(e) && plain) trapTab(e);
  else if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && plain && !e.shiftKey && isPopupShown()) onPopupArrow(e);
  else if (plain) onActivationKey(e);
}

// A right click on a word selects it, unless it falls in the selection: the
// context menu's spelling entries (Ignore, Learn) and Cut and Copy then
// apply to that word.
function onFieldContextMenu(e) {
  const field = e.currentTarget;
  const selection = getSelection();
  const caret = document.caretRangeFromPoint(e.clientX, e.clientY);
  if (!caret || caret.startContainer.nodeType !== Node.TEXT_NODE || !field.contains(caret.startContainer)) return;
  if (selection.rangeCount && !selection.isCollapsed &&
      selection.getRangeAt(0).isPointInRange(caret.startContainer, caret.startOffset)) return;
  caret.expand('word');
  if (!caret.toString().trim()) return;
  selection.removeAllRanges();
  selection.addRange(caret);
}

export function wireKeyboard() {
  document.addEventListener('keydown', onKeyboard);
  for (const field of [editor, pageTitle]) field.addEventListener('contextmenu', onFieldContextMenu);
}
