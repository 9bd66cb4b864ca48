// Pages made from selected words, taken back by an undo. When an undo on the
// page the words were on takes out the link a creation put there, and the
// page made (with a story hub's sections) is still exactly as it was made
// and nothing else links to it, it leaves the notebook too: nobody wants an
// empty orphan left behind. The redo that puts the link back brings the
// pages back under their ids, so the link works again. Owns the pages made
// in this window and those an undo took away.
import { editor } from './dom.js';
import { lockLinks } from './content.js';
import { forgetFacts, linksTo } from './facts.js';
import { forgetHistory, onHistoryStep } from './history.js';
import { showMissingLinks } from './missing-links.js';
import { addPage, data, hasPage, idTaken, pageList, removePage, trashRecords } from './notebook.js';
import { scheduleSave } from './saving.js';
import { dropFromTrail, path, writePathSoon } from './trail.js';
import { countPage, showWordCount, uncountPage } from './wordcount.js';

// page id -> { from: the page its link was put on, made: [{id, title,
// content}] as made, in the notebook's order (a story's sections before its
// hub); away: the records an undo took out, or null }
const madePages = new Map();

// Page `id` and its `sections` (page records) were just made from words on
// page `from`.
export function noteMadePages(from, page, sections = []) {
  const made = [...sections, page].map(({ id, title, content }) => ({ id, title, content }));
  madePages.set(page.id, { from, made, away: null });
}

// Markup as the editor shows it: link words locked. A page shown and typed
// in, then undone to what it was made with, holds it in that form.
const shownForm = document.createElement('template');
function asShown(html) {
  shownForm.innerHTML = html;
  lockLinks(shownForm.content);
  const shown = shownForm.innerHTML;
  shownForm.innerHTML = '';
  return shown;
}

function untouched(entry) {
  return entry.made.every((m) => hasPage(m.id) && data.pages[m.id].title === m.title &&
    asShown(data.pages[m.id].content) === asShown(m.content));
}

// Whether a page outside the made ones (in the trash too) links to any of them.
function linkedFromElsewhere(entry) {
  const ids = new Set(entry.made.map((m) => m.id));
  const others = [...pageList(), ...Object.values(trashRecords())].filter((page) => !ids.has(page.id));
  return others.some((page) => [...ids].some((id) => linksTo(page, id)));
}

function takeAway(entry) {
  entry.away = entry.made.map((m) => data.pages[m.id]);
  let trailChanged = false;
  for (const { id } of entry.made) {
    removePage(id);
    uncountPage(id);
    forgetFacts(id);
    forgetHistory(id);
    if (path.includes(id)) {
      dropFromTrail(id);
      trailChanged = true;
    }
  }
  if (trailChanged) writePathSoon();
}

function bringBack(entry) {
  for (const page of entry.away) {
    if (idTaken(page.id)) continue;
    addPage(page);
    countPage(page);
  }
  entry.away = null;
}

function onStep(field, id, which, before) {
  if (field !== editor || !hasPage(id)) return;
  let changed = false;
  for (const [madeId, entry] of madePages) {
    if (entry.from !== id) continue;
    const linked = linksTo(data.pages[id], madeId);
    const wasLinked = before.includes('data-id="' + madeId + '"');
    if (which === 'undo' && wasLinked && !linked && !entry.away && untouched(entry) && !linkedFromElsewhere(entry)) {
      takeAway(entry);
      changed = true;
    } else if (linked && !wasLinked && entry.away) {
      bringBack(entry);
      changed = true;
    }
  }
  if (!changed) return;
  showWordCount();
  showMissingLinks();
  scheduleSave();
}

export function wireMadePages() {
  onHistoryStep(onStep);
}
