// The notebook's shape: the one rule a stored notebook and an imported file
// must meet (`notebookProblem`), and the repair of a stored value the rule
// refuses (`repairNotebook`). A notebook is {pages: {id: page record}}, with
// optional members of its own (`trash`, `idFloor`, and any a later version
// adds, kept as they are). Needs no document.

export const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
// A time the date formatter can show: a number within the range of a Date.
export const isShowableTime = (t) => typeof t === 'number' && !Number.isNaN(new Date(t).getTime());

// Deeper than this a notebook is refused: serialising it would overflow the
// script's stack, and every save would fail. Real notebooks nest 3 deep.
export const MAX_DEPTH = 512;

export function defaultNotebook() {
  return { pages: { home: { id: 'home', title: 'Home', content: '', updated: Date.now() } } };
}

// Whether `value` nests objects and arrays more than `limit` deep (the value
// itself is level 1). Walks without recursion, so any depth is safe.
export function tooDeep(value, limit) {
  const stack = [[value, 1]];
  while (stack.length > 0) {
    const [v, depth] = stack.pop();
    if (v === null || typeof v !== 'object') continue;
    if (depth > limit) return true;
    for (const member of Object.values(v)) {
      if (member !== null && typeof member === 'object') stack.push([member, depth + 1]);
    }
  }
  return false;
}

// Why a parsed value cannot be used as the notebook as it stands, or null
// when it can: the one rule for a stored notebook and for an imported file.
// `what` names it in the reason ("the file", "the stored notebook").
export function notebookProblem(doc, what = 'the file') {
  if (!isRecord(doc)) return what + ' does not hold a notebook';
  if (!isRecord(doc.pages)) return what + ' has no pages';
  if (!Object.hasOwn(doc.pages, 'home')) return what + ' has no Home page';
  for (const [id, page] of Object.entries(doc.pages)) {
    const problem = recordProblem(id, page);
    if (problem) return 'page ' + problem;
  }
  const problem = trashProblem(doc);
  if (problem) return problem;
  if (tooDeep(doc, MAX_DEPTH)) return what + ' is nested too deeply to be saved';
  return null;
}

function shownId(id) {
  return JSON.stringify(id.length > 40 ? id.slice(0, 40) + '…' : id);
}

// Why `page`, stored under `id`, is not a page record (after the word
// "page"), or null.
function recordProblem(id, page) {
  const shown = shownId(id);
  if (!isRecord(page)) return shown + ' is not a page record';
  if (page.id !== id) return shown + ' has a different id';
  if (typeof page.title !== 'string') return shown + ' has no title text';
  if (typeof page.content !== 'string') return shown + ' has no content text';
  if (!isShowableTime(page.updated)) return shown + ' has no valid time';
  return null;
}

// Why a notebook's trash (the member `trash`: page id -> the page record
// with the time it was `trashed`) or its id floor cannot be used, or null.
// The reason reads on its own ("its trash is not a set of pages").
// Both are optional: a notebook made before the trash has neither.
function trashProblem(doc) {
  if (doc.idFloor !== undefined && !(Number.isSafeInteger(doc.idFloor) && doc.idFloor >= 0)) {
    return 'its id floor is not a time';
  }
  if (doc.trash === undefined) return null;
  if (!isRecord(doc.trash)) return 'its trash is not a set of pages';
  for (const [id, page] of Object.entries(doc.trash)) {
    const problem = recordProblem(id, page);
    if (problem) return 'trashed page ' + problem;
    if (!isShowableTime(page.trashed)) return 'trashed page ' + shownId(id) + ' has no valid time of trashing';
    if (id === 'home') return 'the Home page is in the trash';
    if (Object.hasOwn(doc.pages, id)) return 'page ' + shownId(id) + ' is both in the notebook and in the trash';
  }
  return null;
}

// A notebook the rule accepts, made from a stored value it does not: every
// page record kept, with its own id, a title, content and a time where those
// were missing; what is not a page record, or nests too deeply to be saved,
// is left out; a Home page added when there is none; a trash the rule
// refuses is left out. Built with fromEntries, so that no stored name
// ("__proto__") can act as anything but a name.
export function repairNotebook(doc) {
  const savable = (limit) => ([, v]) => !tooDeep(v, limit);
  const pages = [];
  for (const [id, page] of Object.entries(isRecord(doc) && isRecord(doc.pages) ? doc.pages : {})) {
    if (!isRecord(page)) continue;
    const record = Object.fromEntries(Object.entries(page).filter(savable(MAX_DEPTH - 3)));
    record.id = id;
    if (typeof record.title !== 'string') record.title = 'Untitled';
    if (typeof record.content !== 'string') record.content = '';
    if (!isShowableTime(record.updated)) record.updated = Date.now();
    pages.push([id, record]);
  }
  if (!pages.some(([id]) => id === 'home')) pages.unshift(['home', defaultNotebook().pages.home]);
  const others = isRecord(doc) ? Object.entries(doc).filter(([k]) => k !== 'pages').filter(savable(MAX_DEPTH - 1)) : [];
  const repaired = Object.fromEntries([...others, ['pages', Object.fromEntries(pages)]]);
  if (trashProblem(repaired)) {
    delete repaired.trash;
    delete repaired.idFloor;
  }
  return repaired;
}

// Whether a value the rule refuses still holds any page record to keep.
export function holdsPages(doc) {
  return isRecord(doc) && isRecord(doc.pages) && Object.values(doc.pages).some(isRecord);
}
