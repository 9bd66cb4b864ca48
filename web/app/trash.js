// The trash as the writer meets it: a page moved there (and the toast that
// takes it back), the Trash list in the side panel with Restore and "Delete
// forever", and what a click on a link word does when its page is in the
// trash or gone. The trash itself is a member of the notebook.
import { $, editor } from './dom.js';
import { askConfirm, showToast } from './dialogs.js';
import { forgetFacts, searchTitle } from './facts.js';
import { forgetHistory } from './history.js';
import { fillBox } from './lists.js';
import { showMissingLinks } from './missing-links.js';
import { LIST_LIMIT, LOADING, onListsStale } from './panels.js';
import { data, deleteFromTrash, hasPage, inTrash, pageList, partial, putInTrash, takeFromTrash, trashRecords } from './notebook.js';
import { isRecord } from './pure/shape.js';
import { shortTitle, titleLine } from './pure/titles.js';
import { numberFormat } from './pure/words.js';
import { scheduleSave } from './saving.js';
import { showNotice, showStatus } from './status.js';
import { current, dropFromTrail, writePathSoon } from './trail.js';
import { go, onShown, render } from './view.js';
import { forgetPages } from './versions.js';
import { countPage, uncountPage } from './wordcount.js';

export function moveToTrash(id) {
  if (partial) {
    showStatus('Loading…');
    return;
  }
  if (id === 'home' || !hasPage(id)) return;
  const page = putInTrash(id);
  uncountPage(id);
  dropFromTrail(id);
  writePathSoon();
  render();
  scheduleSave();
  showToast('“' + shortTitle(page.title) + '” is in the trash.', 'Undo', () => restorePage(id), { ms: 10000 });
}

// Brings a trashed page back under its id and opens it: every link to it
// works again. A page now titled the same stays as it is; the notice says so.
function restorePage(id) {
  if (!inTrash(id)) return;
  const page = takeFromTrash(id);
  countPage(page);
  scheduleSave();
  const twin = pageList().some((p) => p.id !== id && searchTitle(p).trim() === searchTitle(page).trim());
  go(id);
  showNotice('Restored “' + shortTitle(page.title) + '”.' + (twin ? ' Another page has the same title.' : ''));
}

async function deleteForever(id) {
  if (!inTrash(id)) return;
  const yes = await askConfirm({
    heading: 'Delete this page forever?',
    text: '“' + shortTitle(data.trash[id].title) + '” and everything on it will be gone for good, its earlier versions in the page history too; links to it stay, shown as missing. This cannot be undone.',
    ok: 'Delete forever',
    danger: true,
  });
  if (!yes || !inTrash(id)) return;
  deleteFromTrash(id);
  forgetFacts(id);
  forgetHistory(id);
  forgetPages([id]);
  renderTrash();
  showMissingLinks();
  scheduleSave();
}

// A click on a link word: its page opens; one whose page is in the trash
// offers to restore it; one whose page is gone says so.
async function followLink(id) {
  if (partial || hasPage(id)) {
    await go(id);
  } else if (inTrash(id)) {
    const yes = await askConfirm({
      heading: 'This page is in the trash',
      text: '“' + shortTitle(data.trash[id].title) + '” was moved to the trash. Restore it and open it?',
      ok: 'Restore and open',
    });
    if (yes) restorePage(id);
  } else {
    showNotice('The page this link led to was deleted.');
  }
}

function trashEntry(page) {
  const row = document.createElement('div');
  row.className = 'trash-row';
  const name = document.createElement('span');
  name.className = 'row-title';
  name.textContent = titleLine(page.title);
  const restore = document.createElement('button');
  restore.textContent = 'Restore';
  restore.onclick = () => restorePage(page.id);
  const remove = document.createElement('button');
  remove.className = 'danger';
  remove.textContent = 'Delete forever';
  remove.onclick = () => deleteForever(page.id);
  row.append(name, restore, remove);
  return row;
}

// The trash, the latest moved first.
function renderTrash() {
  if (partial) {
    $('trashCount').textContent = '';
    fillBox($('trashList'), [], trashEntry, { empty: LOADING });
    return;
  }
  const pages = Object.values(trashRecords()).filter(isRecord).sort((a, b) => (b.trashed || 0) - (a.trashed || 0));
  $('trashCount').textContent = pages.length ? numberFormat.format(pages.length) : '';
  fillBox($('trashList'), pages, trashEntry, { empty: 'The trash is empty', limit: LIST_LIMIT });
}

export function wireTrash() {
  onShown(renderTrash);
  onListsStale(renderTrash);
  $('trashPage').onclick = () => moveToTrash(current);
  // Every link word in the editor, however it came there, follows its page.
  editor.addEventListener('click', (e) => {
    const link = e.target instanceof Element ? e.target.closest('.link-word') : null;
    if (link && editor.contains(link)) followLink(link.getAttribute('data-id'));
  });
}
