// The manuscript: the part of the binder that is the book (the notebook's
// member `manuscript`: {root, target}), made on request as a "Manuscript"
// page with a chapter and a scene under it, or marked on a page the writer
// chose; and the manuscript view, its chapters and scenes one after another
// as continuous text with each scene's word count, the total, and a target
// per scene and for the book with a bar for the progress. The view reads;
// a scene's title opens the scene in the editor, where every edit has its
// undo, its links and its autosave.
import { chosenPage, currentTree, openBinder } from './binder-panel.js';
import { cleanContent } from './content.js';
import { closeModal, openModal } from './dialogs.js';
import { $, editor, placeCaret } from './dom.js';
import { wordsOf } from './facts.js';
import { addPage, data, hasPage, newPageId, onNotebookChange, partial, setManuscript, setPlace, setTarget } from './notebook.js';
import { ROOT, childrenOf, manuscriptOutline, manuscriptRoot, placeAt, targetOf } from './pure/binder.js';
import { numberFormat, wordsText } from './pure/words.js';
import { loadProblem, scheduleSave } from './saving.js';
import { showStatus } from './status.js';
import { go } from './view.js';

// Makes the manuscript: "Manuscript" at the end of the binder's top level,
// "Chapter 1" under it and "Scene 1" under that, and opens the scene.
// The manuscript is the whole notebook's: while a start still reads it,
// the status line says so and nothing changes.
function loading() {
  if (partial) showStatus('Loading…');
  return partial;
}

export async function createManuscript() {
  if (loading()) return;
  if (manuscriptRoot(data) !== null || loadProblem) return;
  const make = (title, kind, parent) => {
    const id = newPageId();
    addPage({ id, title, content: '', updated: Date.now(), kind });
    // Null when the page is in its place already (last at the top level).
    const changes = placeAt(data, currentTree(), id, parent, childrenOf(currentTree(), parent).length) ?? [];
    for (const c of changes) setPlace(c.id, c.parent, c.rank);
    return id;
  };
  const root = make('Manuscript', 'manuscript', ROOT);
  const chapter = make('Chapter 1', 'chapter', root);
  const scene = make('Scene 1', 'scene', chapter);
  setManuscript({ root });
  scheduleSave();
  showManuscriptButtons();
  await go(scene);
  openBinder();
  // The writer starts the book at once: the keys go to the scene's text.
  placeCaret(editor);
}

// The page chosen in the binder becomes the manuscript's root.
export function markManuscript(id = chosenPage()) {
  if (loading()) return;
  if (!hasPage(id) || loadProblem) return;
  const before = data.manuscript && typeof data.manuscript === 'object' ? data.manuscript : {};
  setManuscript({ ...before, root: id });
  scheduleSave();
  showManuscriptButtons();
}

export function showManuscriptButtons() {
  const has = manuscriptRoot(data) !== null;
  $('manuscriptCreate').hidden = has;
  $('manuscriptOpen').hidden = !has;
  $('manuscriptCompile').hidden = !has;
}

// A bar for `words` of `target` (none without a target).
function progressBar(words, target) {
  const bar = document.createElement('div');
  bar.className = 'progress';
  showProgress(bar, words, target);
  return bar;
}

function showProgress(bar, words, target) {
  bar.hidden = target === null;
  if (target === null) return;
  const share = Math.min(1, words / target);
  bar.setAttribute('role', 'progressbar');
  bar.setAttribute('aria-valuemin', '0');
  bar.setAttribute('aria-valuemax', String(target));
  bar.setAttribute('aria-valuenow', String(Math.min(words, target)));
  bar.setAttribute('aria-valuetext', Math.round(share * 100) + ' %');
  const fill = document.createElement('div');
  fill.className = 'progress-fill' + (words >= target ? ' reached' : '');
  fill.style.width = share * 100 + '%';
  bar.replaceChildren(fill);
}

// "120 words" or, with a target, "120 of 1,500 words".
function countLine(words, target) {
  return target === null ? wordsText(words) : numberFormat.format(words) + ' of ' + wordsText(target);
}

// A field for a target in words; `save(words or null)` keeps it.
function targetField(label, target, save) {
  const field = document.createElement('input');
  field.type = 'number';
  field.min = '0';
  field.step = '100';
  field.className = 'target-field';
  field.placeholder = 'Target';
  field.setAttribute('aria-label', label);
  field.value = target === null ? '' : String(target);
  field.onchange = () => {
    const n = Math.round(Number(field.value));
    save(Number.isFinite(n) && n > 0 ? n : null);
  };
  return field;
}

// The words of page `id` and of the pages under it.
function wordsUnder(id) {
  const tree = currentTree();
  let sum = 0;
  const stack = [id];
  while (stack.length > 0) {
    const p = stack.pop();
    sum += wordsOf(data.pages[p]);
    stack.push(...childrenOf(tree, p));
  }
  return sum;
}

function openPageLink(id, text, className) {
  const link = document.createElement('button');
  link.type = 'button';
  link.className = 'page-link ' + className;
  link.textContent = text;
  link.title = 'Open in the editor';
  link.onclick = () => {
    closeModal($('manuscriptModal'));
    go(id);
  };
  return link;
}

function textBlock(html) {
  const text = document.createElement('div');
  text.className = 'manuscript-text';
  // The page's own cleaned content, as the editor shows it.
  text.innerHTML = cleanContent(html);
  return text;
}

// The heading of a scene or of a chapter told as one: its title, its count,
// its target and its bar.
function partHead(id, title, words, level) {
  const head = document.createElement('div');
  head.className = 'manuscript-part level-' + level;
  const target = targetOf(data.pages[id].target);
  const count = document.createElement('span');
  count.className = 'row-note part-count';
  count.textContent = countLine(words, target);
  const bar = progressBar(words, target);
  const field = targetField('Target for \u201C' + title + '\u201D in words', target, (n) => {
    setTarget(id, n);
    scheduleSave();
    count.textContent = countLine(words, n);
    showProgress(bar, words, n);
  });
  head.append(openPageLink(id, title, 'part-title'), count, field, bar);
  return head;
}

// Fills the view from the outline of the manuscript in binder order.
export function renderManuscript() {
  const outline = manuscriptOutline(data, currentTree());
  const body = $('manuscriptBody');
  body.replaceChildren();
  if (!outline) return;
  $('manuscriptHeading').textContent = outline.title;
  let total = 0;
  const parts = document.createDocumentFragment();
  for (const chapter of outline.chapters) {
    const words = wordsUnder(chapter.id);
    total += words;
    if (chapter.scenes.length === 0) {
      parts.append(partHead(chapter.id, chapter.title, words, 'chapter'), textBlock(chapter.content));
      continue;
    }
    const heading = document.createElement('h3');
    heading.className = 'manuscript-chapter';
    heading.append(openPageLink(chapter.id, chapter.title, 'chapter-title'));
    const note = document.createElement('span');
    note.className = 'row-note';
    note.textContent = wordsText(words);
    heading.append(note);
    parts.append(heading);
    if (chapter.content) parts.append(textBlock(chapter.content));
    for (const scene of chapter.scenes) {
      parts.append(partHead(scene.id, scene.title, wordsUnder(scene.id), 'scene'), textBlock(scene.content));
    }
  }
  if (outline.chapters.length === 0) {
    const empty = document.createElement('p');
    empty.className = 'muted';
    empty.textContent = 'The manuscript has no chapters yet. In the binder, add pages under \u201C' + outline.title +
      '\u201D for the chapters, and pages under those for the scenes.';
    parts.append(empty);
  }
  const bookTarget = targetOf(data.manuscript.target);
  const count = document.createElement('span');
  count.id = 'manuscriptTotal';
  count.textContent = countLine(total, bookTarget);
  const bar = progressBar(total, bookTarget);
  bar.id = 'manuscriptProgress';
  const field = targetField('Target for the book in words', bookTarget, (n) => {
    const next = { ...data.manuscript };
    if (n === null) delete next.target;
    else next.target = n;
    setManuscript(next);
    scheduleSave();
    count.textContent = countLine(total, n);
    showProgress(bar, total, n);
  });
  field.id = 'manuscriptTarget';
  $('manuscriptSummary').replaceChildren(count, field, bar);
  body.append(parts);
}

export function openManuscript() {
  if (loading()) return;
  if (manuscriptRoot(data) === null) return;
  renderManuscript();
  openModal($('manuscriptModal'));
}

export function wireManuscript() {
  onNotebookChange(showManuscriptButtons);
  $('manuscriptCreate').onclick = createManuscript;
  $('manuscriptOpen').onclick = openManuscript;
  $('manuscriptMark').onclick = () => markManuscript();
  $('manuscriptClose').onclick = () => closeModal($('manuscriptModal'));
}
