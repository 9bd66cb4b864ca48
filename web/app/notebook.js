// The notebook in memory: the document the page edits (`data`), its pages
// and its trash, and the ids of its pages. The document is the notebook: the
// store holds a copy, written by the saves. Other modules read `data` and
// change it only through the functions here, which is where every change is
// announced to those that show something derived from it (onNotebookChange).
//
// A trashed page leaves `pages` for the notebook's member `trash` (page id
// -> the page record, with `trashed`, when it was moved there), so a version
// that knows no trash still reads the notebook, and no list, search or trail
// holds it. An id is never given twice: new ids avoid those in the trash by
// looking them up, and those deleted for good through `idFloor`, the latest
// time from which a deleted id was made; new ids are made from later times
// only, so the notebook remembers one number, not every id it deleted.
import { isRecord } from './pure/shape.js';

export let data;
// Whether `data` is only what a start shows of a large notebook while the
// whole of it is read: the trail's pages as stored, and every other page an
// empty stand-in. The page on screen takes typing meanwhile; what needs the
// other pages (links, lists, search, new pages) waits for the whole notebook.
export let partial = false;
const changeListeners = [];
const pageChangeListeners = [];

// `listener` runs after each change to the notebook: a page added, a title,
// a content or a time stamp changed, a page moved to or from the trash or
// deleted, another notebook taken. It runs at once, so it should only note
// that something changed.
export function onNotebookChange(listener) {
  changeListeners.push(listener);
}

// `listener(page)` runs just before a page's title or content changes, with
// the record as it still is (the page history keeps what was there).
export function onPageWillChange(listener) {
  pageChangeListeners.push(listener);
}

function willChange(id) {
  for (const listener of pageChangeListeners) listener(data.pages[id]);
}

function changed() {
  for (const listener of changeListeners) listener();
}

// The notebook becomes `doc`, as it stands; `isPartial` when it is a start's
// preview (see `partial`).
export function useNotebook(doc, isPartial = false) {
  data = doc;
  partial = isPartial;
  changed();
}

export function hasPage(id) {
  return typeof id === 'string' && Object.hasOwn(data.pages, id);
}

export function pageList() {
  return Object.values(data.pages);
}

export function addPage(record) {
  data.pages[record.id] = record;
  changed();
}

export function setTitle(id, title) {
  if (data.pages[id].title === title) return;
  willChange(id);
  data.pages[id].title = title;
  changed();
}

export function setContent(id, html) {
  // The mark of a picture shown without its bytes is the screen's, not the page's.
  if (html.includes(' class="picture-missing"')) html = html.replaceAll(' class="picture-missing"', '');
  if (data.pages[id].content === html) return;
  willChange(id);
  data.pages[id].content = html;
  changed();
}

// Marks page `id` as edited at `time`.
export function stamp(id, time = Date.now()) {
  data.pages[id].updated = time;
  changed();
}

export function trashRecords() {
  return isRecord(data.trash) ? data.trash : {};
}

export function inTrash(id) {
  return typeof id === 'string' && Object.hasOwn(trashRecords(), id);
}

export function idTaken(id) {
  return hasPage(id) || inTrash(id);
}

export function idFloor() {
  return Number.isSafeInteger(data.idFloor) ? data.idFloor : 0;
}

// The first time a new id may be made from: now, or later after the floor.
function idTimeFrom() {
  return Math.max(Date.now(), idFloor() + 1);
}

// The time an id of the program's own making was made from: "p" and 13
// digits of milliseconds, for a story's section followed by up to 3 more.
// The program never makes any other id, so another one needs no floor.
function idTime(id) {
  const m = /^p(\d{13})\d{0,3}$/.exec(id);
  return m ? Number(m[1]) : 0;
}

// "p" + the time in milliseconds, moved on while that id is taken. Never
// from a time at or before the notebook's id floor.
export function newPageId() {
  let time = idTimeFrom();
  while (idTaken('p' + time)) time++;
  return 'p' + time;
}

// "p" + the time + a random 0–999; when that id is taken, the next free
// number after it, and past 999 the next millisecond.
export function newSectionId() {
  const start = Math.floor(Math.random() * 1000);
  for (let time = idTimeFrom(); ; time++) {
    for (let k = 0; k < 1000; k++) {
      const id = 'p' + time + ((start + k) % 1000);
      if (!idTaken(id)) return id;
    }
  }
}

// Moves page `id` into the trash, stamped with the time; gives its record.
export function putInTrash(id) {
  const page = data.pages[id];
  delete data.pages[id];
  if (!isRecord(data.trash)) data.trash = {};
  page.trashed = Date.now();
  data.trash[id] = page;
  changed();
  return page;
}

// Brings page `id` back from the trash under its id; gives its record.
export function takeFromTrash(id) {
  const page = data.trash[id];
  delete data.trash[id];
  delete page.trashed;
  if (!hasPage(id)) data.pages[id] = page;
  changed();
  return page;
}

// Deletes trashed page `id` for good; its id is never given again.
export function deleteFromTrash(id) {
  delete data.trash[id];
  retireId(id);
}

// Takes page `id` out of the notebook without passing the trash (a page
// made a moment ago and undone); its id is never given to another page.
export function removePage(id) {
  delete data.pages[id];
  retireId(id);
}

function retireId(id) {
  if (idTime(id) > idFloor()) data.idFloor = idTime(id);
  changed();
}

// Page `id`'s place in the binder: under `parent` (null: at the root) with
// `rank` among its siblings. Only this record changes.
export function setPlace(id, parent, rank) {
  const page = data.pages[id];
  if (parent === null) delete page.parent;
  else page.parent = parent;
  page.rank = rank;
  changed();
}

// Forgets page `id`'s stored parent (one the binder could not follow).
export function clearParent(id) {
  delete data.pages[id].parent;
  changed();
}

// Page `id`'s kind (a template type's key; '' for none).
export function setKind(id, kind) {
  if (kind) data.pages[id].kind = kind;
  else delete data.pages[id].kind;
  changed();
}

// Page `id`'s target in words (null for none).
export function setTarget(id, words) {
  if (words) data.pages[id].target = words;
  else delete data.pages[id].target;
  changed();
}

// The notebook's manuscript: {root: page id, target: words}, or null for none.
export function setManuscript(manuscript) {
  if (manuscript) data.manuscript = manuscript;
  else delete data.manuscript;
  changed();
}
