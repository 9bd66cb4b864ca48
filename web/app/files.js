// Export, import and reset: the notebook out to a JSON file, a JSON backup
// (or a restored backup) in place of the notebook once the person agrees,
// and everything deleted after a confirmation. The desktop app keeps the
// current notebook as a backup before anything replaces it.
import { $ } from './dom.js';
import { cleanPages } from './content.js';
import { closeModal, hideToast, openModal } from './dialogs.js';
import { clearFacts } from './facts.js';
import { clearHistories } from './history.js';
import { data, useNotebook } from './notebook.js';
import { NOT_HERE, importPictures } from './picture-files.js';
import { pagesText } from './pure/backup-names.js';
import { notebookProblem } from './pure/shape.js';
import {
  cancelPendingSave, exportJson, flushSaves, hasUnsavedChanges, loadProblem, notebookText,
  resumeSaving, scheduleSave,
} from './saving.js';
import { hideProblem, showNotice, showProblem } from './status.js';
import {
  IN_HOST, attempt, errorText, hostBackups, hostStore, newPageTourSeenKey, onboardingSeenKey, pathKey, reloadPage,
  storeKey,
} from './storage.js';
import { resetTrail, writePath } from './trail.js';
import { keepPagesNow, pagesReplacedBy } from './versions.js';
import { render, setEditable } from './view.js';
import { warmSearch } from './wordcount.js';

function showImportProblem(reason) {
  showProblem('Import refused: ' + reason + '. Your notebook is unchanged.', null);
}

// Keeps the notebook as it is now as a backup of `kind`: the store's copy
// once every change is saved, else what this window holds.
async function keepCurrentNotebook(kind) {
  await flushSaves();
  return hostBackups.keep(kind, hasUnsavedChanges() ? notebookText() : undefined);
}

// The notebook becomes `doc` as a whole, Home current, the trail reset.
function replaceNotebook(doc) {
  hideProblem();
  cleanPages(doc);
  useNotebook(doc);
  clearFacts();
  clearHistories();
  hideToast();
  resetTrail();
  attempt(writePath).catch(() => {});
  render();
  scheduleSave();
  warmSearch();
}

// Says what will happen and waits for a yes; then keeps the current notebook
// as a backup of `kind` (the desktop app) and replaces it with `doc`. When no
// backup can be kept nothing is replaced.
export function offerReplacement(doc, heading, source, kind) {
  $('replaceTitle').textContent = heading;
  $('replaceText').textContent = 'Replace your notebook (' + pagesText(Object.keys(data.pages).length) + ') with ' +
    source + ' (' + pagesText(Object.keys(doc.pages).length) + ')?' + (IN_HOST ? ' Your current notebook is kept as a backup.' : '');
  $('replaceError').textContent = '';
  const buttons = $('replaceModal').querySelectorAll('button');
  $('replaceCancel').onclick = () => closeModal($('replaceModal'));
  $('replaceConfirm').onclick = async () => {
    buttons.forEach((b) => { b.disabled = true; });
    try {
      // A notebook that could not be read is set aside as it is stored;
      // any other is kept as a backup.
      if (loadProblem) {
        // Refused: the reason is shown in a dialog of its own.
        if (!(await setAsideUnreadableNotebook())) { closeModal($('replaceModal')); return; }
      } else if (IN_HOST) {
        await keepCurrentNotebook(kind);
        await keepPagesNow(pagesReplacedBy(doc));
      }
      closeModal($('replaceModal'));
      replaceNotebook(doc);
    } catch (e) {
      $('replaceError').textContent = 'Nothing was replaced: your current notebook could not be kept as a backup (' + errorText(e) + ').';
    } finally {
      buttons.forEach((b) => { b.disabled = false; });
    }
  };
  openModal($('replaceModal'));
}

async function importFile(file) {
  let doc;
  try {
    doc = JSON.parse(await file.text());
  } catch (e) {
    console.error('Import failed', e);
    showImportProblem('the file is not a JSON backup');
    return;
  }
  const problem = notebookProblem(doc, 'the file');
  if (problem) {
    console.error('Import refused:', problem);
    showImportProblem(problem);
    return;
  }
  // Stored first: a picture nothing shows in the end goes by itself later.
  const unstored = await importPictures(doc);
  if (unstored) showNotice(unstored + (unstored === 1 ? ' picture' : ' pictures') + ' of the file could not be kept' + (IN_HOST ? '.' : ': ' + NOT_HERE), 10000);
  offerReplacement(doc, 'Import a backup?', file.name, 'import');
}

// An import replaces a stored notebook that could not be read only once that
// notebook is kept under a key of its own; then editing and saving resume.
// False, with the reason shown, when it could not be kept.
async function setAsideUnreadableNotebook() {
  const spareKey = storeKey + '_unreadable_' + Date.now();
  try {
    await hostStore.copy(storeKey, spareKey);
  } catch (e) {
    console.error('Import refused: the unreadable notebook could not be kept', e);
    showImportProblem('the notebook that could not be read could not be kept aside first (' + errorText(e) + ')');
    return false;
  }
  resumeSaving();
  setEditable(true);
  showNotice('The notebook that could not be read is kept in the store under "' + spareKey + '".', 20000);
  return true;
}

async function resetEverything() {
  if (IN_HOST) {
    try {
      await keepCurrentNotebook('reset');
    } catch (e) {
      $('resetError').textContent = 'Nothing was reset: your notebook could not be kept as a backup (' + errorText(e) + ').';
      return;
    }
  }
  // A pending save would write the notebook back after the removal.
  const hadPendingSave = cancelPendingSave();
  $('resetError').textContent = '';
  try {
    await hostStore.removeAll([storeKey, onboardingSeenKey, newPageTourSeenKey, pathKey]);
  } catch (e) {
    // Nothing was removed: the store still holds what is shown, and the last
    // edits still have to be saved.
    console.error('Reset failed', e);
    $('resetError').textContent = 'Reset failed: ' + errorText(e) + '. Nothing was deleted.';
    if (hadPendingSave || hasUnsavedChanges()) scheduleSave();
    return;
  }
  reloadPage();
}

function cancelReset() {
  closeModal($('resetModal'));
  $('resetError').textContent = '';
}

export function wireFiles() {
  $('exportBtn').onclick = () => exportJson().catch((e) => showNotice('Export failed: ' + errorText(e)));
  $('importBtn').onclick = () => $('fileInput').click();
  $('resetBtn').onclick = () => {
    $('resetError').textContent = '';
    openModal($('resetModal'), { onCancel: cancelReset });
  };
  $('fileInput').onchange = (e) => {
    const file = e.target.files && e.target.files[0];
    e.target.value = '';
    if (file) importFile(file);
  };
  $('resetCancel').onclick = cancelReset;
  $('resetConfirm').onclick = resetEverything;
  if (!IN_HOST) $('resetText').textContent = 'All pages and settings will be deleted. This cannot be undone.';
}
