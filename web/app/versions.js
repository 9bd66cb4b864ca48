// The versions of pages that the host's page history keeps, as this window
// gathers them: a page's title and text as they were before it changed, at
// most one per page every VERSION_EVERY while the writer types, carried by
// the save that follows (saving.js takes them); and, before anything
// replaces pages whole outside a save (a version restored, an import, the
// notebook read again from disk), the pages as they are, kept at once. Owns
// the versions due, when each page last had one, and the latest failure to
// keep them. An ordinary browser keeps no history.
import { strip } from './facts.js';
import { data, onPageWillChange, trashRecords } from './notebook.js';
import { countWords } from './pure/words.js';
import { errorText, IN_HOST } from './storage.js';

export const VERSION_EVERY = 5 * 60 * 1000;
const due = new Map();       // page id -> the page as it was before its changes
const lastTaken = new Map(); // page id -> when a version of it last left with a save
const unsaved = new Map();   // page id -> its changes since a save last stored it
let problem = null;

// The version of a page record: as it was written at `time`. Its words are
// counted when it leaves (counted), not while the writer types.
function versionOf(page, time) {
  return {
    page: page.id,
    time: Number.isSafeInteger(time) ? time : Date.now(),
    title: String(page.title),
    content: String(page.content),
  };
}

function counted(version) {
  return { ...version, words: countWords(strip(version.content)) };
}

function recordOf(id) {
  return Object.hasOwn(data.pages, id) ? data.pages[id] : trashRecords()[id] || null;
}

// A page about to change: as it stands, it is due to be kept, unless a
// version of it left a moment ago or one waits already.
function onWillChange(page) {
  unsaved.set(page.id, (unsaved.get(page.id) || 0) + 1);
  if (!IN_HOST || due.has(page.id)) return;
  const last = lastTaken.get(page.id);
  if (last !== undefined && Date.now() - last < VERSION_EVERY) return;
  due.set(page.id, versionOf(page, page.updated));
}

// Page `id` is about to be replaced whole by the script (its link words
// renamed): as it stands, it is due to be kept, however recent the last one.
export function keepBeforeChange(id) {
  const page = recordOf(id);
  if (IN_HOST && page && !due.has(id)) due.set(id, versionOf(page, page.updated));
}

// The versions due, for the save that is starting: each page's as it was
// before changes that still stand (a change typed and undone keeps none).
export function takeVersionsDue() {
  const out = [];
  for (const [id, version] of due) {
    const page = recordOf(id);
    if (!page || (page.title === version.title && page.content === version.content)) continue;
    out.push(counted(version));
    lastTaken.set(id, Date.now());
  }
  due.clear();
  return out;
}

// The pages changed since a save last stored them, as a mark a save takes
// when it starts and gives to savedUpTo when it has stored the notebook.
export function unsavedMark() {
  return new Map(unsaved);
}

export function savedUpTo(mark) {
  for (const [id, n] of mark) if (unsaved.get(id) === n) unsaved.delete(id);
}

export function unsavedPages() {
  return [...unsaved.keys()];
}

// A save that failed gives its versions back, for the next one to carry.
export function giveBackVersions(versions) {
  for (const version of versions) if (!due.has(version.page)) due.set(version.page, version);
}

// Keeps, now, each of `ids` as it stands (after what was due of it), before
// the script replaces it whole. A failure is noted, never thrown: the
// replacement goes on, and undo still takes it back.
export async function keepPagesNow(ids) {
  if (!IN_HOST) return;
  const now = Date.now();
  const versions = [];
  for (const id of ids) {
    const page = recordOf(id);
    if (!page) continue;
    if (due.has(id)) versions.push(counted(due.get(id)));
    due.delete(id);
    versions.push(counted(versionOf(page, now)));
    lastTaken.set(id, now);
  }
  if (versions.length === 0) return;
  try {
    await window.__HOST__.invoke('keep_versions', { versions: JSON.stringify(versions) });
  } catch (e) {
    noteHistoryProblem(errorText(e));
  }
}

// The pages of this notebook that `doc` would replace: absent from it, or
// with another title or text there.
export function pagesReplacedBy(doc) {
  const incoming = doc && typeof doc.pages === 'object' && doc.pages ? doc.pages : {};
  return Object.values(data.pages).filter((page) => {
    const other = Object.hasOwn(incoming, page.id) ? incoming[page.id] : null;
    return !other || other.title !== page.title || other.content !== page.content;
  }).map((page) => page.id);
}

// The versions of page `id`, newest first: [{version, time, title, content, words}].
export async function listVersions(id) {
  if (!IN_HOST) return [];
  const answer = await window.__HOST__.invoke('page_versions', { page: id });
  return answer.versions;
}

// The history of pages deleted for good goes with them.
export async function forgetPages(ids) {
  due.forEach((_, id) => { if (ids.includes(id)) due.delete(id); });
  if (!IN_HOST || ids.length === 0) return;
  try {
    await window.__HOST__.invoke('forget_page_history', { pages: ids });
  } catch (e) {
    noteHistoryProblem(errorText(e));
  }
}

// Keeping versions failed (`text` says why): quietly, for the history
// dialog to say; the notebook's saves go on.
export function noteHistoryProblem(text) {
  problem = text;
  console.warn('Page history:', text);
}

export function historyProblem() {
  return problem;
}

export function wireVersions() {
  onPageWillChange(onWillChange);
}
