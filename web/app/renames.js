// Renamed pages: link words that still read the old title. Owns the title
// as the title field took the focus, and the old title a rename's offer is
// for.
import { pageTitle } from './dom.js';
import { cleanContent, lockLinks } from './content.js';
import { hideToast, showToast, toastOffer } from './dialogs.js';
import { replaceContent } from './editing.js';
import { backlinksOf } from './facts.js';
import { noteChangeElsewhere } from './history.js';
import { data, hasPage, pageList, setContent, stamp } from './notebook.js';
import { shortTitle } from './pure/titles.js';
import { scheduleSave } from './saving.js';
import { showNotice } from './status.js';
import { current } from './trail.js';
import { keepBeforeChange } from './versions.js';
import { countPage, showWordCount } from './wordcount.js';

// When a title edit settles (the title field loses the focus), link words on
// other pages that lead to the page and read its old title are offered for
// update in one action. Those that read anything else are left alone. Until
// the offer is taken or declined, the old title carries into the next
// rename of the page (as after a title emptied on the way to a new one).
let titleAtFocus = null;   // { id, title } as the title field took the focus
let renamedFrom = null;    // { id, title }: the title its link words may still read
const linkEditor = document.createElement('template');

// The link words to `id` on other pages that read `oldTitle`: for each page
// that has any, how many and its content with them reading `newTitle`.
function staleLinks(id, oldTitle, newTitle) {
  const wanted = oldTitle.trim();
  const text = newTitle.replace(/\s+/g, ' ').trim();
  const changes = [];
  for (const page of backlinksOf(id, pageList())) {
    linkEditor.innerHTML = cleanContent(page.content);
    let count = 0;
    const links = linkEditor.content.querySelectorAll('.link-word');
    for (const link of links) {
      if (link.getAttribute('data-id') !== id || link.textContent.trim() !== wanted) continue;
      link.textContent = text;
      count++;
    }
    // As the editor will show it, so its undo history holds.
    lockLinks(linkEditor.content);
    if (count) changes.push({ page, count, content: linkEditor.innerHTML });
    linkEditor.innerHTML = '';
  }
  return changes;
}

function linksText(n) {
  return n === 1 ? '1 link' : n + ' links';
}

function onTitleFocus() {
  titleAtFocus = hasPage(current) ? { id: current, title: data.pages[current].title } : null;
}

function onTitleSettled() {
  const before = titleAtFocus;
  titleAtFocus = null;
  if (!before || !hasPage(before.id) || data.pages[before.id].title === before.title) return;
  const oldTitle = renamedFrom && renamedFrom.id === before.id ? renamedFrom.title : before.title;
  renamedFrom = { id: before.id, title: oldTitle };
  // An emptied field names the page "Untitled": no link should read that.
  if (pageTitle.innerText.trim()) offerLinkUpdate(before.id, oldTitle);
}

function offerLinkUpdate(id, oldTitle) {
  const newTitle = data.pages[id].title;
  const count = newTitle === oldTitle ? 0 : staleLinks(id, oldTitle, newTitle).reduce((n, c) => n + c.count, 0);
  if (count === 0) {
    if (toastOffer() === id) hideToast();
    renamedFrom = null;
    return;
  }
  showToast(linksText(count) + ' on other pages still ' + (count === 1 ? 'reads' : 'read') + ' “' + shortTitle(oldTitle) + '”.',
    'Update ' + linksText(count) + ' to the new name', () => updateLinks(id, oldTitle),
    { dismiss: 'Keep', gone: () => { renamedFrom = null; }, offer: id });
  renamedFrom = { id, title: oldTitle };
}

// Each page changed is stamped, and the change is one step of that page's
// own undo history; the page on screen shows it at once.
function updateLinks(id, oldTitle) {
  if (!hasPage(id)) return;
  const newTitle = data.pages[id].title;
  const now = Date.now();
  let count = 0;
  for (const change of staleLinks(id, oldTitle, newTitle)) {
    keepBeforeChange(change.page.id);
    if (change.page.id === current) {
      replaceContent(change.content);
    } else {
      noteChangeElsewhere(change.page.id, change.page.content, change.content);
      setContent(change.page.id, change.content);
    }
    stamp(change.page.id, now);
    countPage(change.page);
    count += change.count;
  }
  showWordCount();
  showNotice('Updated ' + linksText(count) + ' to “' + shortTitle(newTitle) + '”.');
  scheduleSave();
}

export function wireRenames() {
  pageTitle.addEventListener('focus', onTitleFocus);
  pageTitle.addEventListener('blur', onTitleSettled);
}

