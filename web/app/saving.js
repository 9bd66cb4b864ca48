// Saving: the autosave (400 ms after the last change, and at least every
// few seconds while typing goes on), the notebook written through the store
// as a patch of what changed or whole as its UTF-8 pieces (with the
// versions of pages due for the page history, versions.js), what happens
// while saves fail (they are tried again, less and less often) or something
// outside this window changed the stored notebook, and the close path, which
// finishes the saves before the process ends. Owns the pending and running
// saves, the count of unsaved changes, and whether saving is paused.
import { $ } from './dom.js';
import { closeModal, openModal } from './dialogs.js';
import { download, nextDownloadReport } from './downloads.js';
import { data, hasPage, stamp } from './notebook.js';
import { dateText } from './pure/dates.js';
import { exportParts } from './picture-files.js';
import { forgetHeld, nextSave, noteStored, notebookPieces } from './pure/pieces.js';
import { showNotice, showStatus } from './status.js';
import { IN_HOST, attempt, errorText, hostBackups, hostStore, noteUnsavedOffered, reloadPage, smallKeys, writesUnderWay } from './storage.js';
import { giveBackVersions, keepPagesNow, noteHistoryProblem, savedUpTo, takeVersionsDue, unsavedMark, unsavedPages } from './versions.js';

// A save waits for a pause in typing, but never longer than SAVE_MAX_WAIT
// after the first change it waits for: steady typing is saved as it goes.
const SAVE_PAUSE = 400;
const SAVE_MAX_WAIT = 3000;
let saveTimer = null;
let waitingSince = null;   // when the first change the pending save waits for was made
// While saves fail they are tried again after RETRY_FIRST ms, then after
// twice as long each time, up to RETRY_LONGEST.
const RETRY_FIRST = 1000;
const RETRY_LONGEST = 5000;
let retryTimer = null;
let retryDelay = 0;
// Set while the stored notebook could not be read, or while a stored value
// the page cannot use as it stands is being kept as a copy: nothing is
// written, so the notebook on disk is never replaced by one the page did not
// load, nor destroyed without a copy.
export let loadProblem = null;
const runningSaves = new Set();
// Changes made to the notebook since the page loaded, and how many of them the
// store holds: the notebook has unsaved changes while the two differ.
let edits = 0;
let savedEdits = 0;
// The pages written in since the last save began. That save stamps them: a
// page's `updated` says when it was last written, never when it was only
// shown (a page followed through, or gone back to, is not edited).
const writtenPages = new Set();
// When the store last held the whole notebook (its load, or the last save
// that succeeded), and while saves fail, the latest failure's text.
export let lastSaved = Date.now();
let saveFailure = null;
const saveProblemWatchers = [];
// Set, with the host's words, when something outside this window changed the
// stored notebook: nothing is written until the person chooses a version.
let outsideChange = null;

// Saving stops for `why` until resumeSaving (see loadProblem).
export function pauseSaving(why) {
  loadProblem = why;
}

export function resumeSaving() {
  loadProblem = null;
}

// Marks a change to the notebook that the store does not hold yet.
export function markUnsaved() {
  edits++;
}

export function hasUnsavedChanges() {
  return edits > savedEdits;
}

// Whether a save waits for its moment (the pause after typing).
export function savePending() {
  return saveTimer !== null;
}

// How many saves are under way.
export function savesRunning() {
  return runningSaves.size;
}

// Drops a save that waits for its moment; says whether there was one.
export function cancelPendingSave() {
  const pending = saveTimer !== null;
  clearTimeout(saveTimer);
  saveTimer = null;
  waitingSince = null;
  return pending;
}

// Every change to the notebook ends here: it is unsaved until a save that
// starts after it ends well. `written`: the page the writer wrote in, which
// the save stamps.
export function scheduleSave(written = null) {
  if (loadProblem) return;
  if (written !== null) writtenPages.add(written);
  markUnsaved();
  showStatus('Saving…');
  const now = Date.now();
  if (waitingSince === null) waitingSince = now;
  clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    cancelPendingSave();
    doSave();
  }, Math.max(0, Math.min(SAVE_PAUSE, waitingSince + SAVE_MAX_WAIT - now)));
}

// A save tried again after a failure (`retry`) fails quietly: the banner
// says it already.
export async function doSave(retry = false) {
  if (loadProblem) {
    showStatus('Not saved: saving is paused until the stored notebook is safe');
    return;
  }
  if (outsideChange) {
    showStatus('Not saved: the notebook was changed outside this window');
    openModal($('outsideModal'), { onCancel: () => {} });  // a choice is needed
    return;
  }
  const upTo = edits;
  // Stamping and serialising happen before the first wait, so each save
  // carries the notebook as it stood when the save began.
  const write = (async () => {
    let versions = [];
    try {
      const now = Date.now();
      for (const id of writtenPages) if (hasPage(id)) stamp(id, now);
      writtenPages.clear();
      versions = takeVersionsDue();
      const mark = unsavedMark();
      await storeNotebook(versions);
      savedUpTo(mark);
      savedEdits = Math.max(savedEdits, upTo);
      lastSaved = Date.now();
      saveFailure = null;
      stopRetrying();
      showStatus('Saved');
    } catch (e) {
      // Any failure, a refused write or a notebook that cannot be serialised:
      // what the store holds is not known, and the next save is whole.
      forgetHeld();
      console.error('Save failed', e);
      giveBackVersions(versions);
      saveFailure = errorText(e);
      if (!retry) showStatus('Save failed: ' + saveFailure);
      retryLater();
    }
    renderSaveProblem();
  })();
  runningSaves.add(write);
  await write;
  runningSaves.delete(write);
}

// What waits for the pause after typing is saved at once (a move to another
// page does not wait for it); with nothing unsaved, nothing is written.
export async function saveChanges() {
  cancelPendingSave();
  if (hasUnsavedChanges()) await doSave();
}

// A failed save is tried again while the failure lasts (a lock another
// program holds, a full disk being freed), unless a newer save is on its way
// or the person has to choose first (a change made outside this window).
function retryLater() {
  if (loadProblem || outsideChange) return;
  retryDelay = retryDelay === 0 ? RETRY_FIRST : Math.min(2 * retryDelay, RETRY_LONGEST);
  clearTimeout(retryTimer);
  retryTimer = setTimeout(() => {
    retryTimer = null;
    if (saveTimer === null && runningSaves.size === 0 && hasUnsavedChanges()) doSave(true);
  }, retryDelay);
}

function stopRetrying() {
  clearTimeout(retryTimer);
  retryTimer = null;
  retryDelay = 0;
}

// The notebook as JSON text: what a save stores, and what an export writes.
export function notebookText() {
  return JSON.stringify(data);
}

// The notebook `doc`, just read from the store and not changed since, is the
// text the store holds: the first save may send only what changed.
export function noteStoredNotebook(doc) {
  if (IN_HOST) noteStored(doc);
}

// Writes the notebook as it is now: a patch of what changed since the text
// the host holds, or, where the host holds none this page knows, the
// notebook whole. A patch the host refuses is followed at once by the
// notebook whole, as it is then. The versions of pages due for the page
// history go with it, kept by the host once the notebook is stored.
async function storeNotebook(versions) {
  let outcome = await hostStore.saveNotebook(saveArguments(nextSave(data, !IN_HOST), versions));
  if (outcome && outcome.refused) {
    console.warn('Saved whole:', outcome.refused);
    forgetHeld();
    outcome = await hostStore.saveNotebook(saveArguments(nextSave(data), versions));
  }
  if (outcome && outcome.historyProblem) noteHistoryProblem(outcome.historyProblem);
  if (outcome && outcome.changed) {
    forgetHeld();
    outsideChange = outcome.changed;
    $('outsideText').textContent = outsideChange;
    $('outsideError').textContent = '';
    openModal($('outsideModal'), { onCancel: () => {} });  // a choice is needed
    throw outsideChange;
  }
}

// The one place a save's arguments are made: save_notebook's
// (src/main/store_commands.h).
function saveArguments(save, versions = []) {
  const args = save.patch !== undefined ? { id: save.id, base: save.base, patch: save.patch } : { id: save.id, value: save.value };
  if (versions.length > 0) args.versions = JSON.stringify(versions);
  return args;
}

// After a change outside this window the store may be a new file: the keys
// other than the notebook's that the page holds go back into it. Gives the
// writes.
function rewriteSmallKeys() {
  const writes = [];
  for (const key of smallKeys) {
    const value = hostStore.get(key);
    if (value !== null) writes.push(attempt(() => hostStore.set(key, value)).catch(() => {}));
  }
  return writes;
}

// "Keep my version": the version written outside is kept as a backup, then
// this window's notebook is written over it. The store may be a new file, so
// the other keys the page holds go back into it too.
async function keepMyVersion() {
  await settleOutsideChange(async () => {
    const kept = await hostStore.keepMyVersion();
    outsideChange = null;
    rewriteSmallKeys();
    const said = [];
    if (kept.backup) said.push('The other version was kept as a backup: ' + kept.backup.name);
    // A file in the notebook's place that is no database is kept beside it.
    if (kept.setAside) said.push('The file found in the notebook\'s place was not a notebook database; it was kept as ' + kept.setAside + ', and a new one holds yours.');
    if (said.length > 0) showNotice(said.join(' '), kept.setAside ? 20000 : 6000);
    markUnsaved();
    await doSave();
  });
}

// "Reload from disk": what this window holds and the store lacks is kept as a
// backup, then the page starts again from the store.
async function reloadFromDisk() {
  await settleOutsideChange(async () => {
    const changedPages = unsavedPages();
    // Set aside by choice: the next start does not offer it back.
    if (hasUnsavedChanges()) {
      const kept = await hostBackups.keep('unsaved', notebookPieces(data));
      if (kept) noteUnsavedOffered(kept.name);
    }
    await hostStore.reloadFromDisk();
    cancelPendingSave();
    // The pages as this window has them stay in their history, in the store
    // as it now is.
    await keepPagesNow(changedPages);
    // The settings chosen in this window (a theme, the trail) stay its own.
    await Promise.allSettled(rewriteSmallKeys());
    reloadPage();
  });
}

async function settleOutsideChange(choice) {
  const buttons = $('outsideModal').querySelectorAll('button');
  buttons.forEach((b) => { b.disabled = true; });
  $('outsideError').textContent = '';
  try {
    await choice();
    closeModal($('outsideModal'));
  } catch (e) {
    $('outsideError').textContent = 'That did not work: ' + errorText(e);
  } finally {
    buttons.forEach((b) => { b.disabled = false; });
  }
}

// "Not saved since 15 Jan 2026, 14:02 — database or disk is full", or null
// while saves work.
export function saveProblemText() {
  return saveFailure === null ? null : 'Not saved since ' + dateText(lastSaved) + ' \u2014 ' + saveFailure;
}

// `watch` runs after every save, so that what depends on saveProblemText() follows it.
export function watchSaveProblem(watch) {
  saveProblemWatchers.push(watch);
}

// The banner stays while saves fail, until one succeeds.
function renderSaveProblem() {
  const text = saveProblemText();
  $('saveProblemText').textContent = text || '';
  $('saveProblem').classList.toggle('open', text !== null);
  saveProblemWatchers.forEach((watch) => watch());
}

// Finishes a pending save at once and waits for every save under way, also
// for those that begin meanwhile, and for the other writes under way. The
// host calls it before the process ends; the browser when the page goes.
export async function flushSaves() {
  while (saveTimer !== null || runningSaves.size > 0 || writesUnderWay().length > 0) {
    if (cancelPendingSave()) doSave();
    await Promise.allSettled([...runningSaves, ...writesUnderWay()]);
  }
}

// Before the process ends ("window": a person closes it; "signal": the session
// ends): the saves are finished, however long they take, and the window shows
// it. After a failure a person is asked what to do with the unsaved changes;
// the answer is whether to close.
export async function beforeClose(how) {
  const notice = setTimeout(() => openModal($('closingModal'), { onCancel: () => {} }), 300);
  try {
    await flushSaves();
  } finally {
    clearTimeout(notice);
    closeModal($('closingModal'));
  }
  // Saves that failed are tried once more: what made them fail may be gone.
  if (hasUnsavedChanges() && saveFailure !== null && !loadProblem && !outsideChange) {
    stopRetrying();
    await doSave();
  }
  if (!hasUnsavedChanges()) return true;
  if (how === 'signal') {
    // Nobody is there to ask: what the store lacks goes into a backup.
    await hostBackups.keep('unsaved', notebookPieces(data)).catch((e) => console.error('Unsaved copy failed', e));
    return true;
  }
  return askBeforeClosing();
}

let closeChoice = null;  // settles the open close dialog with whether to close

function askBeforeClosing() {
  $('closeText').textContent = saveProblemText() || 'The latest changes have not reached the store.';
  $('closeError').textContent = '';
  openModal($('closeModal'), { onCancel: () => answerClose(false) });
  return new Promise((resolve) => { closeChoice = resolve; });
}

function answerClose(close) {
  closeModal($('closeModal'));
  const settle = closeChoice;
  closeChoice = null;
  if (settle) settle(close);
}

// The notebook as a JSON file: the export, and the copy the close path saves.
// The pictures the pages show travel with it.
export async function exportJson() {
  download(new Blob(await exportParts(notebookText(), data), { type: 'application/json' }), 'application/json', 'lumoranotes.json');
}

// "Save a copy…": the notebook as a JSON export; the window closes once the
// file is written, stays with the reason when it could not be, and stays as
// it was when the user cancelled the save dialog.
async function saveCopyAndClose() {
  const buttons = $('closeModal').querySelectorAll('button');
  buttons.forEach((b) => { b.disabled = true; });
  try {
    const report = nextDownloadReport();
    await exportJson();
    const r = await report;
    if (r.cancelled) return;
    if (!r.ok) throw r.error;
    answerClose(true);
  } catch (e) {
    $('closeError').textContent = 'The copy could not be saved: ' + errorText(e);
  } finally {
    buttons.forEach((b) => { b.disabled = false; });
  }
}

export function wireSaving() {
  $('saveRetry').onclick = () => doSave();
  $('saveBtn').onclick = () => doSave();
  $('closeKeepWorking').onclick = () => answerClose(false);
  $('closeDiscard').onclick = () => answerClose(true);
  $('closeSaveCopy').onclick = saveCopyAndClose;
  $('outsideKeepMine').onclick = keepMyVersion;
  $('outsideReload').onclick = reloadFromDisk;
}
