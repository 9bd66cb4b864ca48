// The host's backups in the side panel: the list, newest first, each one
// restorable; and a backup folder that cannot be written, reported once
// until backups work again (it never stops anything else).
import { $ } from './dom.js';
import { offerReplacement } from './files.js';
import { fillBox, mutedLine } from './lists.js';
import { isPanelOpen, onPanelOpen } from './panels.js';
import { backupMeta } from './pure/backup-names.js';
import { notebookProblem } from './pure/shape.js';
import { showProblem } from './status.js';
import { IN_HOST, errorText, hostBackups } from './storage.js';

const fullTime = new Intl.DateTimeFormat(undefined, { year: 'numeric', month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
let backupProblemShown = null;

function backupEntry(backup) {
  const entry = document.createElement('button');
  entry.className = 'backup-entry';
  entry.title = 'Restore this backup';
  const when = document.createElement('span');
  when.textContent = fullTime.format(backup.time);
  const meta = document.createElement('span');
  meta.className = 'backup-meta';
  meta.textContent = backupMeta(backup);
  entry.append(when, meta);
  entry.onclick = () => restoreBackup(backup);
  return entry;
}

// Lists the host's backups in the panel, and reports a failing backup folder.
export async function refreshBackups() {
  let listed;
  try {
    listed = await hostBackups.list();
  } catch (e) {
    listed = { folder: null, backups: [], problem: errorText(e) };
  }
  const box = $('backupList');
  if (listed.backups.length === 0) fillBox(box, [IN_HOST ? 'No backups yet' : 'Backups are kept by the desktop app'], mutedLine);
  else fillBox(box, listed.backups, backupEntry);
  $('backupFolder').textContent = listed.folder ? 'Kept in ' + listed.folder : '';
  reportBackupProblem(listed.folder, listed.problem);
}

function reportBackupProblem(folder, problem) {
  if (problem === null) {
    backupProblemShown = null;
    $('backupProblem').classList.remove('open');
    return;
  }
  if (problem === backupProblemShown) return;
  backupProblemShown = problem;
  $('backupProblemText').textContent = 'Automatic backups could not be written' + (folder ? ' to ' + folder : '') +
    ': ' + problem + '. Your notebook is still saved as usual.';
  $('backupProblem').classList.add('open');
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
  offerReplacement(doc, 'Restore a backup?', 'the backup of ' + fullTime.format(backup.time), 'restore');
}

export function wireBackups() {
  onPanelOpen(refreshBackups);
  $('backupDismiss').onclick = () => $('backupProblem').classList.remove('open');
}
