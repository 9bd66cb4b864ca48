// The host's backups in the side panel: the list, newest first, each one
// restorable and deletable after a yes; a backup folder that cannot be
// written, reported once until backups work again (it never stops anything
// else, and the report claims no save while saves fail); and at start, the
// changes a window could not save before it closed, offered back.
import { askConfirm, showToast } from './dialogs.js';
import { $ } from './dom.js';
import { offerReplacement } from './files.js';
import { fillBox } from './lists.js';
import { data } from './notebook.js';
import { isPanelOpen, onPanelOpen } from './panels.js';
import { backupMeta } from './pure/backup-names.js';
import { dateText } from './pure/dates.js';
import { notebookProblem } from './pure/shape.js';
import { saveProblemText, watchSaveProblem } from './saving.js';
import { showProblem } from './status.js';
import { IN_HOST, errorText, hostBackups, hostStore, noteUnsavedOffered, unsavedOfferedKey } from './storage.js';

// The failing backup folder on report ({folder, problem}), or null.
let backupProblemShown = null;

function backupEntry(backup) {
  const row = document.createElement('div');
  row.className = 'backup-row';
  const entry = document.createElement('button');
  entry.className = 'backup-entry';
  entry.title = 'Restore this backup';
  const when = document.createElement('span');
  when.textContent = dateText(backup.time);
  const meta = document.createElement('span');
  meta.className = 'backup-meta';
  meta.textContent = backupMeta(backup);
  entry.append(when, meta);
  entry.onclick = () => restoreBackup(backup);
  const remove = document.createElement('button');
  remove.className = 'backup-delete';
  remove.textContent = 'Delete';
  remove.setAttribute('aria-label', 'Delete the backup of ' + dateText(backup.time));
  remove.onclick = () => deleteBackup(backup);
  row.append(entry, remove);
  return row;
}

// Lists the host's backups in the panel, and reports a failing backup
// folder; gives the list.
export async function refreshBackups() {
  let listed;
  try {
    listed = await hostBackups.list();
  } catch (e) {
    listed = { folder: null, backups: [], problem: errorText(e) };
  }
  fillBox($('backupList'), listed.backups, backupEntry, { empty: IN_HOST ? 'No backups yet' : 'Backups are kept by the desktop app' });
  $('backupFolder').textContent = listed.folder ? 'Kept in ' + listed.folder : '';
  $('backupRules').textContent = IN_HOST ? 'Backups made before an import, a restore or a reset are kept for at least 14 days.' : '';
  reportBackupProblem(listed.folder, listed.problem);
  return listed;
}

function reportBackupProblem(folder, problem) {
  if (problem === null) {
    backupProblemShown = null;
    $('backupProblem').classList.remove('open');
    return;
  }
  if (problem === backupProblemShown?.problem) return;
  backupProblemShown = { folder, problem };
  renderBackupProblem();
  $('backupProblem').classList.add('open');
}

// The report's words; that the notebook is still saved only while it is.
function renderBackupProblem() {
  if (backupProblemShown === null) return;
  const { folder, problem } = backupProblemShown;
  $('backupProblemText').textContent = 'Automatic backups could not be written' + (folder ? ' to ' + folder : '') +
    ': ' + problem + '.' + (saveProblemText() === null ? ' Your notebook is still saved as usual.' : '');
}

// What the host reports by itself: a backup written, or failing.
export function onHostEvent(name, detail) {
  if (name !== 'backups') return;
  reportBackupProblem(detail.folder, detail.problem);
  if (isPanelOpen()) refreshBackups();
}

async function restoreBackup(backup) {
  let doc;
  try {
    doc = JSON.parse(await hostBackups.read(backup.name));
  } catch (e) {
    showProblem('Restore refused: the backup could not be read (' + errorText(e) + '). Your notebook is unchanged.', null);
    return;
  }
  const problem = notebookProblem(doc, 'the backup');
  if (problem) {
    showProblem('Restore refused: ' + problem + '. Your notebook is unchanged.', null);
    return;
  }
  offerReplacement(doc, 'Restore a backup?', 'the backup of ' + dateText(backup.time), 'restore');
}

async function deleteBackup(backup) {
  const yes = await askConfirm({
    heading: 'Delete this backup?',
    text: 'The backup of ' + dateText(backup.time) + ' (' + backupMeta(backup) + ') will be gone for good. This cannot be undone.',
    ok: 'Delete',
    danger: true,
  });
  if (!yes) return;
  try {
    await hostBackups.remove(backup.name);
  } catch (e) {
    showProblem('The backup could not be deleted: ' + errorText(e) + '.', null);
  }
  refreshBackups();
}

// The latest time the notebook records of its pages: when it was last saved
// with a change in it.
function latestEdit(doc) {
  let latest = 0;
  for (const page of Object.values(doc.pages)) latest = Math.max(latest, page.updated);
  for (const page of Object.values(doc.trash || {})) latest = Math.max(latest, page.trashed);
  return latest;
}

// A window that closed while its saves failed kept what the store lacked as
// a backup of kind "unsaved". When the newest such backup is newer than the
// notebook this start read, and was not offered before, it is offered back
// (restoring it asks first, and keeps the notebook as it is as a backup).
// `listed` is the host's list of backups.
export async function offerUnsavedChanges(listed) {
  const newest = listed.backups.find((b) => b.kind === 'unsaved');
  if (!newest || newest.time <= latestEdit(data)) return;
  await hostStore._read(unsavedOfferedKey);
  if (hostStore.get(unsavedOfferedKey) === newest.name) return;
  showToast('Changes made until ' + dateText(newest.time) + ' could not be saved before the app closed. They were kept as a backup.',
    'Bring them back…', () => restoreBackup(newest),
    { dismiss: 'Not now', gone: () => noteUnsavedOffered(newest.name) });
}

export function wireBackups() {
  onPanelOpen(refreshBackups);
  watchSaveProblem(renderBackupProblem);
  $('backupDismiss').onclick = () => $('backupProblem').classList.remove('open');
}
