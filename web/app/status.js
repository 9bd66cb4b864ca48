// The lines above the page that say how things went: the save status (a
// second), a notice for what the user should read (longer), and the banner
// for what went wrong with the notebook as a whole. The status row shows each
// message on its own: a new one replaces the one of its kind, a notice takes
// the place of the save status shown before it, and the style sheet parts a
// status and a notice shown side by side.
import { $ } from './dom.js';

let statusTimer = null;
let noticeTimer = null;

export function showStatus(text) {
  const status = $('autosaveStatus');
  status.textContent = text;
  status.classList.add('visible');
  clearTimeout(statusTimer);
  statusTimer = setTimeout(hideStatus, 1000);
}

function hideStatus() {
  clearTimeout(statusTimer);
  $('autosaveStatus').classList.remove('visible');
}

// A longer-lived line beside the save status, for what the user should read:
// where an export went.
export function showNotice(text, ms = 6000) {
  hideStatus();
  const notice = $('notice');
  notice.textContent = text;
  notice.classList.add('visible');
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => notice.classList.remove('visible'), ms);
}

// The banner above the page: what went wrong with the notebook as a whole,
// with "Try again" when `retry` is given, else "Dismiss".
export function showProblem(text, retry) {
  $('loadProblemText').textContent = text;
  $('loadRetry').style.display = retry ? '' : 'none';
  $('loadRetry').onclick = retry;
  $('loadDismiss').style.display = retry ? 'none' : '';
  $('loadDismiss').onclick = hideProblem;
  $('loadProblem').classList.add('open');
}

export function hideProblem() {
  $('loadProblem').classList.remove('open');
}
