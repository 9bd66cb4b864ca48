// The binder: a tree of the notebook's pages in the writer's order, in a
// panel beside the editor that folds away (over the page in a narrow
// window). Only the rows in sight are built, so a notebook of thousands of
// pages opens and scrolls at once. A row opens its page; rows are dragged to
// a new place with the mouse, or moved with Alt+Shift and the arrows; "New
// page here" and "New child page" make a page beside or under the one
// chosen. Owns the rows unfolded, the row chosen and the drag under way; a
// damaged notebook's lost places are mended here, as a change the next save
// writes, with a notice.
import { $, pageTitle } from './dom.js';
import { addPage, clearParent, data, hasPage, newPageId, onNotebookChange, partial, setPlace } from './notebook.js';
import { ROOT, ancestorsOf, binderRows, binderTree, childrenOf, keyMove, kindLabel, kindOf, placeAt } from './pure/binder.js';
import { titleLine } from './pure/titles.js';
import { loadProblem, scheduleSave } from './saving.js';
import { showNotice, showStatus } from './status.js';
import { current } from './trail.js';
import { go, onShown } from './view.js';

const binder = $('binder');
const treeBox = $('binderTree');
const spacer = $('binderSpacer');
const OVERSCAN = 8;
const DRAG_START_PX = 5;

const opened = new Set();  // ids of rows unfolded
let tree = null;           // the tree as last built, or null when out of date
let rows = [];
let chosen = null;         // the row the keys and the buttons act on
let rowHeight = 0;
let measuredFor = null;    // the body's classes the row height was measured under
let drag = null;           // {id, x, y, moved, target}
let paintQueued = false;
let lastDoc = null;

// The page the binder's buttons act on: the row chosen, else the page on screen.
export function chosenPage() {
  return hasPage(chosen) ? chosen : current;
}

export function isBinderOpen() {
  return binder.classList.contains('open');
}

export function openBinder() {
  binder.classList.add('open');
  document.body.classList.add('binder-open');
  $('binderToggle').setAttribute('aria-pressed', 'true');
  showChosen(current);
  rowHeight = 0;
  paint();
}

export function closeBinder() {
  binder.classList.remove('open');
  document.body.classList.remove('binder-open');
  $('binderToggle').setAttribute('aria-pressed', 'false');
}

// The tree of the notebook as it stands, built again after a change.
export function currentTree() {
  if (tree === null) {
    tree = binderTree(data);
    rows = binderRows(tree, (id) => opened.has(id));
  }
  return tree;
}

function onChanged() {
  tree = null;
  if (data !== lastDoc) {
    lastDoc = data;
    opened.clear();
    setTimeout(mendPlaces, 0);
  }
  if (isBinderOpen()) paintSoon();
}

function paintSoon() {
  if (paintQueued) return;
  paintQueued = true;
  requestAnimationFrame(() => {
    paintQueued = false;
    if (isBinderOpen()) paint();
  });
}

// Unfolds the rows above page `id` and makes it the chosen row.
function showChosen(id) {
  if (!hasPage(id)) return;
  const t = currentTree();
  let unfolded = false;
  for (const up of ancestorsOf(t, id)) {
    if (!opened.has(up)) { opened.add(up); unfolded = true; }
  }
  if (unfolded) tree = null;
  chosen = id;
}

// The rows in sight, and a few on either side, built afresh.
export function paint() {
  // A start's preview knows the other pages by their ids alone.
  if (partial) {
    const line = document.createElement('div');
    line.className = 'binder-loading';
    line.textContent = 'Loading…';
    spacer.style.height = '';
    spacer.style.paddingTop = '0';
    spacer.replaceChildren(line);
    return;
  }
  currentTree();
  // Rows are as tall as their text: large text makes them taller.
  if (rowHeight === 0 || measuredFor !== document.body.className) {
    measuredFor = document.body.className;
    rowHeight = measureRow();
  }
  spacer.style.height = rows.length * rowHeight + 'px';
  const top = treeBox.scrollTop;
  const first = Math.max(0, Math.floor(top / rowHeight) - OVERSCAN);
  const last = Math.min(rows.length, Math.ceil((top + treeBox.clientHeight) / rowHeight) + OVERSCAN);
  const frag = document.createDocumentFragment();
  for (let i = first; i < last; i++) frag.append(rowElement(rows[i], i));
  // The rows lie in the flow, below padding as tall as the rows above them.
  spacer.style.paddingTop = first * rowHeight + 'px';
  spacer.replaceChildren(frag);
  const at = rows.findIndex((r) => r.id === chosen);
  treeBox.setAttribute('aria-activedescendant', at >= first && at < last ? 'binderRow-' + at : '');
}

function measureRow() {
  const probe = rowElement({ id: 'home', depth: 0, hasChildren: false }, 0);
  spacer.style.paddingTop = '0';
  spacer.replaceChildren(probe);
  return Math.max(1, probe.getBoundingClientRect().height);
}

function rowElement({ id, depth, hasChildren }, index) {
  const page = data.pages[id];
  const row = document.createElement('div');
  row.className = 'binder-row' + (id === chosen ? ' chosen' : '') + (id === current ? ' current' : '');
  row.id = 'binderRow-' + index;
  row.dataset.id = id;
  row.setAttribute('role', 'treeitem');
  row.setAttribute('aria-level', String(depth + 1));
  row.setAttribute('aria-selected', String(id === chosen));
  if (hasChildren) row.setAttribute('aria-expanded', String(opened.has(id)));
  row.style.paddingLeft = 4 + depth * 16 + 'px';
  const fold = document.createElement('span');
  fold.className = 'binder-fold';
  fold.textContent = hasChildren ? (opened.has(id) ? '▾' : '▸') : '';
  const title = document.createElement('span');
  title.className = 'row-title';
  title.textContent = titleLine(page.title);
  row.append(fold, title);
  const kind = kindOf(page);
  if (kind) {
    const note = document.createElement('span');
    note.className = 'row-note';
    note.textContent = kindLabel(kind);
    row.append(note);
  }
  if (data.manuscript && data.manuscript.root === id) row.classList.add('manuscript');
  return row;
}

// Unfolds the row of page `id`, showing the pages under it.
export function unfoldRow(id) {
  if (opened.has(id)) return;
  opened.add(id);
  tree = null;
  if (isBinderOpen()) paintSoon();
}

function toggleRow(id) {
  if (opened.has(id)) opened.delete(id);
  else opened.add(id);
  tree = null;
  paint();
}

function choose(id) {
  chosen = id;
  paint();
  scrollToChosen();
}

function scrollToChosen() {
  const at = rows.findIndex((r) => r.id === chosen);
  if (at < 0) return;
  const top = at * rowHeight;
  if (top < treeBox.scrollTop) treeBox.scrollTop = top;
  else if (top + rowHeight > treeBox.scrollTop + treeBox.clientHeight) treeBox.scrollTop = top + rowHeight - treeBox.clientHeight;
  paint();
}

// Whether the binder may change the notebook: not while saving is paused
// (the stored notebook is not safe to write over), which a notice says.
function changesAllowed() {
  if (partial) {
    showStatus('Loading…');
    return false;
  }
  if (!loadProblem) return true;
  showNotice('The binder cannot change now: saving is paused until the notebook can be read.');
  return false;
}

// Makes the changes of a move; the tree shows the moved page where it went.
export function applyMove(changes) {
  if (!changes || !changesAllowed()) return false;
  for (const { id, parent, rank } of changes) setPlace(id, parent, rank);
  const moved = changes[changes.length - 1].id;
  tree = null;
  showChosen(moved);
  scheduleSave();
  if (isBinderOpen()) scrollToChosen();
  return true;
}

// A keyboard move of page `id`: 'up', 'down', 'indent', 'outdent'.
export function moveByKey(id, move) {
  return applyMove(keyMove(data, currentTree(), id, move));
}

// Moves page `id` under `parent` (null: the root) to `index` among its children.
export function moveTo(id, parent, index) {
  return applyMove(placeAt(data, currentTree(), id, parent, index));
}

// A blank page beside the chosen one (after it), or under it (its last
// child); the new page is opened with its title ready to be typed.
export async function newPage(asChild) {
  if (!changesAllowed()) return;
  const t = currentTree();
  const near = chosenPage();
  const id = newPageId();
  addPage({ id, title: '', content: '', updated: Date.now() });
  tree = null;
  const fresh = currentTree();
  const parent = asChild ? near : (t.parentOf.get(near) ?? ROOT);
  const index = asChild ? childrenOf(t, near).length : childrenOf(t, parent).indexOf(near) + 1;
  const changes = placeAt(data, fresh, id, parent, index);
  if (changes) for (const c of changes) setPlace(c.id, c.parent, c.rank);
  tree = null;
  showChosen(id);
  scheduleSave();
  await go(id);
  pageTitle.focus();
}

// Keys on the tree: Up and Down choose a row, Right and Left unfold and
// fold (or step in and out), Enter opens the page, Escape closes the binder
// (the focus goes back to its button); with Alt+Shift the
// arrows move the chosen page: up and down among its siblings, right under
// the page before it, left out beside its parent.
const MOVE_KEYS = { ArrowUp: 'up', ArrowDown: 'down', ArrowRight: 'indent', ArrowLeft: 'outdent' };
function onTreeKey(e) {
  if (e.ctrlKey || e.metaKey) return;
  currentTree();
  const at = rows.findIndex((r) => r.id === chosen);
  if (e.altKey && e.shiftKey && MOVE_KEYS[e.key]) {
    e.preventDefault();
    if (at >= 0) moveByKey(chosen, MOVE_KEYS[e.key]);
    return;
  }
  if (e.altKey || e.shiftKey) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    closeBinder();
    $('binderToggle').focus();
    return;
  }
  const row = rows[at];
  let handled = true;
  if (e.key === 'ArrowDown') choose(rows[Math.min(rows.length - 1, at + 1)].id);
  else if (e.key === 'ArrowUp') choose(rows[Math.max(0, at - 1)].id);
  else if (e.key === 'Home') choose(rows[0].id);
  else if (e.key === 'End') choose(rows[rows.length - 1].id);
  else if (e.key === 'ArrowRight' && row && row.hasChildren) {
    if (!opened.has(row.id)) toggleRow(row.id);
    else choose(childrenOf(tree, row.id)[0]);
  } else if (e.key === 'ArrowLeft' && row) {
    if (row.hasChildren && opened.has(row.id)) toggleRow(row.id);
    else if ((tree.parentOf.get(row.id) ?? ROOT) !== ROOT) choose(tree.parentOf.get(row.id));
  } else if (e.key === 'Enter' && row) go(row.id);
  else handled = false;
  if (handled) e.preventDefault();
}

// --- Dragging with the mouse -----------------------------------------------
//
// A row pressed and moved a few pixels is dragged; where it is let go says
// where the page goes: over the upper quarter of a row before that row, over
// the lower quarter after it (as the first child of an unfolded row with
// children), over the middle as the row's last child. A line shows where.

function rowAt(y) {
  const box = treeBox.getBoundingClientRect();
  const index = Math.floor((y - box.top + treeBox.scrollTop) / rowHeight);
  return index >= 0 && index < rows.length ? { index, part: (y - box.top + treeBox.scrollTop) / rowHeight - index } : null;
}

// Where a drop at height `y` puts the page dragged: {parent, index, line, into}.
function dropAt(y) {
  const hit = rowAt(y);
  if (!hit) return { parent: ROOT, index: childrenOf(tree, ROOT).length, line: rows.length, into: null, depth: 0 };
  const row = rows[hit.index];
  const parent = tree.parentOf.get(row.id) ?? ROOT;
  const siblings = childrenOf(tree, parent);
  if (hit.part < 0.25) return { parent, index: siblings.indexOf(row.id), line: hit.index, into: null, depth: row.depth };
  if (hit.part > 0.75) {
    if (row.hasChildren && opened.has(row.id)) return { parent: row.id, index: 0, line: hit.index + 1, into: null, depth: row.depth + 1 };
    return { parent, index: siblings.indexOf(row.id) + 1, line: hit.index + 1, into: null, depth: row.depth };
  }
  return { parent: row.id, index: childrenOf(tree, row.id).length, line: null, into: hit.index, depth: row.depth + 1 };
}

function onPointerDown(e) {
  const row = e.target.closest('.binder-row');
  if (!row || e.button !== 0) return;
  const id = row.dataset.id;
  if (e.target.classList.contains('binder-fold')) {
    toggleRow(id);
    return;
  }
  drag = { id, x: e.clientX, y: e.clientY, moved: false, target: null };
  treeBox.setPointerCapture(e.pointerId);
}

function onPointerMove(e) {
  if (!drag) return;
  if (!drag.moved && Math.hypot(e.clientX - drag.x, e.clientY - drag.y) < DRAG_START_PX) return;
  drag.moved = true;
  binder.classList.add('dragging');
  const box = treeBox.getBoundingClientRect();
  if (e.clientY < box.top + rowHeight) treeBox.scrollTop -= rowHeight / 2;
  else if (e.clientY > box.bottom - rowHeight) treeBox.scrollTop += rowHeight / 2;
  drag.target = dropAt(e.clientY);
  showDropMark(drag.target);
}

function showDropMark(target) {
  const mark = $('binderDrop');
  for (const el of spacer.querySelectorAll('.drop-into')) el.classList.remove('drop-into');
  if (target.into !== null) {
    mark.hidden = true;
    const row = spacer.querySelector('#binderRow-' + target.into);
    if (row) row.classList.add('drop-into');
    return;
  }
  mark.hidden = false;
  mark.style.top = target.line * rowHeight - treeBox.scrollTop + treeBox.offsetTop - 1 + 'px';
  mark.style.left = 4 + target.depth * 16 + 'px';
}

function onPointerUp(e) {
  if (!drag) return;
  const { id, moved, target } = drag;
  drag = null;
  binder.classList.remove('dragging');
  $('binderDrop').hidden = true;
  if (treeBox.hasPointerCapture(e.pointerId)) treeBox.releasePointerCapture(e.pointerId);
  if (!moved) {
    chosen = id;
    go(id);
    treeBox.focus({ preventScroll: true });
    return;
  }
  if (target && !moveTo(id, target.parent, target.index)) paint();
}

function onPointerCancel() {
  drag = null;
  binder.classList.remove('dragging');
  $('binderDrop').hidden = true;
  paint();
}

// --- Mending a damaged notebook ----------------------------------------------

// A page whose stored parent is missing (not in the notebook nor in its
// trash), is itself, or makes it its own ancestor is placed at the root in
// the stored notebook too, said in a notice; the next save writes it. A page
// under a trashed page waits at the root in the tree alone, and is back in
// its place when that page is restored.
export function mendPlaces() {
  if (loadProblem) return 0;
  const lost = binderTree(data).unplaced.filter(({ why }) => why !== 'trashed');
  if (lost.length === 0) return 0;
  for (const { id } of lost) clearParent(id);
  const names = lost.slice(0, 3).map(({ id }) => '\u201C' + titleLine(data.pages[id].title) + '\u201D').join(', ');
  showNotice('The binder could not follow the place of ' + (lost.length === 1 ? 'one page' : lost.length + ' pages') +
    ' (' + names + (lost.length > 3 ? ', …' : '') + '); ' + (lost.length === 1 ? 'it is' : 'they are') +
    ' now at the top level of the binder.', 12000);
  scheduleSave();
  return lost.length;
}

export function wireBinder() {
  onNotebookChange(onChanged);
  onShown(() => {
    if (!isBinderOpen()) return;
    showChosen(current);
    paintSoon();
  });
  $('binderToggle').onclick = () => (isBinderOpen() ? closeBinder() : openBinder());
  $('binderClose').onclick = closeBinder;
  $('binderNewHere').onclick = () => newPage(false);
  $('binderNewChild').onclick = () => newPage(true);
  treeBox.addEventListener('scroll', paintSoon, { passive: true });
  treeBox.addEventListener('keydown', onTreeKey);
  treeBox.addEventListener('pointerdown', onPointerDown);
  treeBox.addEventListener('pointermove', onPointerMove);
  treeBox.addEventListener('pointerup', onPointerUp);
  treeBox.addEventListener('pointercancel', onPointerCancel);
  window.addEventListener('resize', () => { if (isBinderOpen()) { rowHeight = 0; paintSoon(); } });
}
