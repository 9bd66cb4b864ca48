// Dialogs: every `.modal` is opened with openModal and closed with
// closeModal. While it is open, Tab and Shift+Tab go round its own controls;
// Escape cancels the topmost one (its `onCancel`, or closing it); when it
// closes, the focus goes back where it was before it opened. Also the page's
// own questions (askChoice, askConfirm) and the toast, a short message with
// one action at the bottom of the window.
import { $, editor } from './dom.js';

const openDialogs = [];  // { dialog, returnTo, onCancel }, the topmost last

const FOCUSABLE = 'button, input, select, textarea, a[href], [tabindex], [contenteditable="true"]';

function focusablesIn(root) {
  return [...root.querySelectorAll(FOCUSABLE)].filter((el) =>
    el.tabIndex >= 0 && !el.disabled && el.getClientRects().length > 0);
}

export function openModal(dialog, { onCancel = null } = {}) {
  dialog.setAttribute('role', 'dialog');
  dialog.setAttribute('aria-modal', 'true');
  const heading = dialog.querySelector('h2');
  if (heading && !dialog.hasAttribute('aria-labelledby') && !dialog.hasAttribute('aria-label')) {
    if (!heading.id) heading.id = dialog.id + 'Heading';
    dialog.setAttribute('aria-labelledby', heading.id);
  }
  const known = openDialogs.findIndex((d) => d.dialog === dialog);
  const returnTo = known >= 0 ? openDialogs.splice(known, 1)[0].returnTo : document.activeElement;
  openDialogs.push({ dialog, returnTo, onCancel });
  dialog.classList.add('open');
  const first = dialog.querySelector('[data-autofocus]') || focusablesIn(dialog)[0];
  if (first) first.focus();
}

export function closeModal(dialog) {
  dialog.classList.remove('open');
  const at = openDialogs.findIndex((d) => d.dialog === dialog);
  if (at < 0) return;
  const [{ returnTo }] = openDialogs.splice(at, 1);
  const focus = document.activeElement;
  if ((dialog.contains(focus) || focus === document.body) && returnTo && returnTo.isConnected) returnTo.focus();
}

// The topmost open dialog: the last opened that is still open, else (one
// opened by its class alone) the last in the document.
export function topDialog() {
  const shown = openDialogs.filter((d) => d.dialog.classList.contains('open'));
  if (shown.length) return shown[shown.length - 1];
  const dialogs = document.querySelectorAll('.modal.open');
  return dialogs.length ? { dialog: dialogs[dialogs.length - 1], onCancel: null } : null;
}

// Escape on the topmost dialog: its own cancel, or closing it.
export function cancelModal(entry) {
  if (entry.onCancel) entry.onCancel();
  else closeModal(entry.dialog);
}

// Tab and Shift+Tab while a dialog is open: round its own controls.
export function trapTab(e) {
  const top = topDialog();
  if (!top) return;
  e.preventDefault();
  const list = focusablesIn(top.dialog);
  if (!list.length) return;
  const at = list.indexOf(document.activeElement);
  const next = at < 0 ? (e.shiftKey ? list.length - 1 : 0) : (at + (e.shiftKey ? -1 : 1) + list.length) % list.length;
  list[next].focus();
}

// Asks a question in the page's own dialog, with Cancel and one or two
// answers: gives "ok", "other" (when `other` labels a second answer) or null
// (Cancel, Escape). The safe answer has the focus first: Cancel where the
// action is dangerous.
let choiceAnswer = null;
export function askChoice({ heading, text, ok, other = null, danger = false }) {
  if (choiceAnswer) choiceAnswer(null);
  const dialog = $('confirmModal');
  $('confirmHeading').textContent = heading;
  $('confirmText').textContent = text;
  $('confirmOk').textContent = ok;
  $('confirmOk').className = danger ? 'danger' : 'primary';
  $('confirmOk').toggleAttribute('data-autofocus', !danger);
  $('confirmCancel').toggleAttribute('data-autofocus', danger);
  $('confirmOther').textContent = other || '';
  $('confirmOther').hidden = other === null;
  return new Promise((resolve) => {
    choiceAnswer = (answer) => {
      choiceAnswer = null;
      closeModal(dialog);
      resolve(answer);
    };
    openModal(dialog, { onCancel: () => choiceAnswer(null) });
  });
}

// A yes-or-no question (askChoice with one answer); gives true for yes.
export async function askConfirm(question) {
  return (await askChoice({ ...question, other: null })) === 'ok';
}

// A short message at the bottom of the window with a button for one action
// (none when `label` is null) and one to dismiss it; after `ms` it goes by
// itself, and `gone` runs whenever it goes. `offer` names what it offers,
// for toastOffer().
let toastTimer = null;
let toastGone = null;
export function showToast(text, label, action, { dismiss = 'Dismiss', ms = 0, gone = null, offer = null } = {}) {
  hideToast();
  $('toastText').textContent = text;
  $('toastAction').textContent = label;
  $('toastAction').style.display = label === null ? 'none' : '';
  $('toastAction').onclick = () => {
    hideToast();
    action();
  };
  $('toastDismiss').textContent = dismiss;
  $('toastDismiss').onclick = hideToast;
  toastGone = gone;
  if (offer !== null) $('toast').dataset.offer = offer;
  $('toast').classList.add('open');
  if (ms) toastTimer = setTimeout(hideToast, ms);
}

export function hideToast() {
  clearTimeout(toastTimer);
  const toast = $('toast');
  const hadFocus = toast.contains(document.activeElement);
  toast.classList.remove('open');
  delete toast.dataset.offer;
  if (hadFocus) editor.focus();
  const gone = toastGone;
  toastGone = null;
  if (gone) gone();
}

// What the toast on show offers (its `offer`), or undefined.
export function toastOffer() {
  return $('toast').dataset.offer;
}

export function wireDialogs() {
  for (const [id, answer] of [['confirmOk', 'ok'], ['confirmOther', 'other'], ['confirmCancel', null]]) {
    $(id).onclick = () => { if (choiceAnswer) choiceAnswer(answer); };
  }
}
