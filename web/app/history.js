// Undo and redo: one history per page and field. Owns the histories and
// which field was last in use; tells the host whether Undo and Redo have
// anything to do and whether the editor holds selected words, for its context
// menu, and runs that menu's commands.
import { editor, editorSelection, pageTitle } from './dom.js';
import { topDialog } from './dialogs.js';
import { lockLinks } from './content.js';
import { IN_HOST } from './storage.js';
import { current } from './trail.js';

// Each editable field (the editor, the title) keeps, for each page, the
// states it has been in: its markup and its selection. A run of edits of one
// kind (typing, deleting) with no pause and no caret move is one step; a
// change the script makes itself (a link from a selection) is one step. Undo
// and redo put a state back and raise the field's input event, so the page
// record and the autosave take it like typing. The web view's own undo is not
// used: a render replaces the fields' nodes, and that undo then puts the
// previous page's text into the page on screen.
const HISTORY_STEPS = 100;
const HISTORY_PAGES = 30;
const RUN_PAUSE_MS = 1000;
const histories = new Map();  // page id -> { [field id]: history }, oldest use first
let lastField = editor;
let reportedEditState = '';
const stepListeners = [];
const editCommands = new Map();  // the host's context menu's commands besides Undo and Redo

// `listener(field, id, which, before)` runs after each undo (`which`
// "undo") or redo ("redo") in `field` on page `id`, once the page record
// holds the state put back; `before` is the field's markup before the step.
export function onHistoryStep(listener) {
  stepListeners.push(listener);
}

// The host's context menu runs `run` for its command `name`. The commands'
// modules register them (they import this module; it cannot import them).
export function addEditCommand(name, run) {
  editCommands.set(name, run);
}

function historyOf(field, id = current) {
  let byField = histories.get(id);
  if (byField) histories.delete(id);
  else byField = {};
  histories.set(id, byField);
  if (histories.size > HISTORY_PAGES) histories.delete([...histories.keys()].find((page) => page !== current));
  return byField[field.id] || (byField[field.id] = { undo: [], redo: [], state: null, run: null });
}

function historyField(node) {
  return [editor, pageTitle].find((field) => node instanceof Node && field.contains(node)) || null;
}

// The field Undo and Redo act on: the one with the focus, else the last one
// that had it; none while the focus is in another text control or a dialog
// is open (the field then lies behind it).
export function activeField() {
  const focused = document.activeElement;
  if (historyField(focused)) return historyField(focused);
  if (topDialog() || (focused && focused.matches('input, textarea, select'))) return null;
  return lastField;
}

// A node's place in a field: the child indexes from the field down to it.
function pathIn(field, node) {
  const path = [];
  for (let n = node; n !== field; n = n.parentNode) {
    if (!n || !n.parentNode) return null;
    path.unshift(Array.prototype.indexOf.call(n.parentNode.childNodes, n));
  }
  return path;
}

function nodeAt(field, path) {
  let node = field;
  for (const i of path || []) node = node && node.childNodes[i];
  return path ? node || null : null;
}

function selectionIn(field) {
  const sel = getSelection();
  if (!sel.rangeCount || !field.contains(sel.anchorNode) || !field.contains(sel.focusNode)) return null;
  return { anchor: pathIn(field, sel.anchorNode), anchorOffset: sel.anchorOffset,
    focus: pathIn(field, sel.focusNode), focusOffset: sel.focusOffset };
}

function sameSelection(a, b) {
  return JSON.stringify(a) === JSON.stringify(b);
}

// Puts a stored selection back, or the caret at the field's end.
function restoreSelection(field, saved) {
  const anchor = saved && nodeAt(field, saved.anchor);
  const focus = saved && nodeAt(field, saved.focus);
  try {
    if (anchor && focus) {
      getSelection().setBaseAndExtent(anchor, saved.anchorOffset, focus, saved.focusOffset);
      return;
    }
  } catch (e) {
    // An offset past the node's end: fall through to the field's end.
  }
  const range = document.createRange();
  range.selectNodeContents(field);
  range.collapse(false);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
}

function pushStep(list, state) {
  list.push(state);
  if (list.length > HISTORY_STEPS) list.shift();
}

const RUN_KINDS = new Set(['insertText', 'insertCompositionText', 'deleteContentBackward', 'deleteContentForward']);

// An edit has left `field` holding `html`; called by the fields' input handlers.
export function noteEdit(field, inputType, html) {
  if (inputType.startsWith('history')) return;  // a state being put back
  const h = historyOf(field);
  const kind = RUN_KINDS.has(inputType) ? inputType : null;
  const now = Date.now();
  const continues = kind && h.run && h.run.kind === kind && now - h.run.at < RUN_PAUSE_MS;
  if (!continues && h.state) pushStep(h.undo, h.state);
  h.run = kind ? { kind, at: now } : null;
  h.redo = [];
  h.state = { html, selection: selectionIn(field) };
  reportEditState();
}

// The script has changed `field` itself: one step of its own.
export function noteChange(field) {
  noteEdit(field, '', field.innerHTML);
}

// After a render: each field keeps the history of the page shown only while
// it holds the state that history ends in (not after an import, say).
export function resumeHistories() {
  for (const field of [editor, pageTitle]) {
    const h = historyOf(field);
    const html = field.innerHTML;
    if (!h.state || h.state.html !== html) {
      h.undo = [];
      h.redo = [];
    }
    h.state = { html, selection: null };
    h.run = null;
  }
  reportEditState();
}

export function clearHistories() {
  histories.clear();
}

// Forgets the histories of page `id` (deleted for good).
export function forgetHistory(id) {
  histories.delete(id);
}

// The script has changed the content of page `id`, which is not on screen,
// from `before` to `after`: one step of that page's editor history, which
// an undo on that page takes back.
export function noteChangeElsewhere(id, before, after) {
  const h = historyOf(editor, id);
  if (h.state && h.state.html === before) {
    pushStep(h.undo, h.state);
  } else {
    h.undo = [{ html: before, selection: null }];
  }
  h.redo = [];
  h.run = null;
  h.state = { html: after, selection: null };
}

// Undo (`which` "undo") or redo ("redo") in `field`; false when it had nothing to do.
export function stepHistory(field, which) {
  if (!field) return false;
  const h = historyOf(field);
  const from = which === 'redo' ? h.redo : h.undo;
  const to = which === 'redo' ? h.undo : h.redo;
  if (!from.length) return false;
  const before = h.state.html;
  to.push(h.state);
  h.state = from.pop();
  h.run = null;
  field.innerHTML = h.state.html;
  if (field === editor) lockLinks(editor);
  restoreSelection(field, h.state.selection);
  field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: which === 'redo' ? 'historyRedo' : 'historyUndo' }));
  for (const listener of stepListeners) listener(field, current, which, before);
  reportEditState();
  return true;
}

// The host's context menu offers Undo and Redo only when they do something,
// and the ways to use selected words only when there are some.
function reportEditState() {
  if (!IN_HOST || typeof window.__HOST__.editState !== 'function') return;
  const field = activeField();
  const h = field && historyOf(field);
  const state = [!!h && h.undo.length > 0, !!h && h.redo.length > 0, editorSelection() !== null];
  if (state.join() === reportedEditState) return;
  reportedEditState = state.join();
  window.__HOST__.editState(...state);
}

// A caret move ends a run of typing; the selection is kept for an undo to
// put back.
function keepSelection(field) {
  const selection = selectionIn(field);
  if (!selection) return;
  const h = historyOf(field);
  if (h.state && !sameSelection(h.state.selection, selection)) {
    h.state.selection = selection;
    h.run = null;
  }
}

function onSelectionChange() {
  reportEditState();
  for (const field of [editor, pageTitle]) keepSelection(field);
}

// Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo, in the field with the focus.
// Letters are read from the key, or from its place on layouts without them.
function onUndoKey(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
  const key = /^[a-z]$/i.test(e.key) ? e.key.toLowerCase() : { KeyZ: 'z', KeyY: 'y' }[e.code];
  if (key !== 'z' && key !== 'y') return;
  const field = historyField(e.target);
  if (!field) return;
  e.preventDefault();
  stepHistory(field, key === 'y' || e.shiftKey ? 'redo' : 'undo');
}

// The web view's own undo (a browser's menu, an editing command) is turned
// to the page's. Any other edit first keeps the selection it starts from: a
// key pressed right after the caret moved can come before the move's
// selectionchange, and its undo would put the caret back where it was before.
function onHistoryInput(e) {
  if (e.inputType !== 'historyUndo' && e.inputType !== 'historyRedo') {
    keepSelection(e.currentTarget);
    return;
  }
  e.preventDefault();
  stepHistory(e.currentTarget, e.inputType === 'historyRedo' ? 'redo' : 'undo');
}

function onFocusMove(e) {
  lastField = historyField(e.target) || lastField;
  reportEditState();
}

export function wireHistory() {
  for (const field of [editor, pageTitle]) field.addEventListener('beforeinput', onHistoryInput);
  document.addEventListener('focusin', onFocusMove);
  document.addEventListener('selectionchange', onSelectionChange);
  document.addEventListener('keydown', onUndoKey);
  if (IN_HOST) {
    window.__HOST__.onEditCommand = (which) => (editCommands.has(which) ? editCommands.get(which)() : stepHistory(activeField(), which));
  }
}
