// The page view: the page on screen (its title, its content, the trail
// above it) and the ways to change it, `render` and `go`, and back and
// forward along the trail. Modules above this one that show something of the
// page on screen (the side panel's lists) hear of each render through
// onShown.
import { $, crumbs, editor, pageTitle, placeCaret } from './dom.js';
import { cleanContent, lockLinks } from './content.js';
import { refreshFind } from './find.js';
import { resumeHistories } from './history.js';
import { showMissingLinks } from './missing-links.js';
import { data, hasPage, partial, setContent } from './notebook.js';
import { saveChanges, scheduleSave } from './saving.js';
import { showStatus } from './status.js';
import { errorText } from './storage.js';
import { current, cutTrail, ensureCurrentPage, path, stepBack, stepForward, trailTo, writePath, writePathSoon } from './trail.js';
import { showPageCounts } from './wordcount.js';

const shownListeners = [];

// `listener` runs after each render, in the order they were added.
export function onShown(listener) {
  shownListeners.push(listener);
}

// Showing a page changes nothing in it: the notebook is saved only when the
// page had to be made or cleaned to be shown. `asShown`: the title field and
// the editor already show the page (as the start's preview showed it, and
// the writer has typed in it since), so they are left as they are, with the
// caret and what the writer is typing.
export function render({ asShown = false } = {}) {
  const added = ensureCurrentPage();
  const page = data.pages[current];
  let changed = added;
  if (!asShown || added) {
    const cleaned = cleanContent(page.content);
    changed = changed || cleaned !== page.content;
    setContent(current, cleaned);
    pageTitle.innerText = page.title;
    editor.innerHTML = page.content;
    if (current !== lastShown && document.activeElement === editor) placeCaret(editor);
  }
  lastShown = current;
  renderCrumbs();
  lockLinks(editor);
  resumeHistories();
  showMissingLinks();
  showPageActions();
  showPageCounts();
  refreshFind();
  for (const listener of shownListeners) listener();
  if (changed) scheduleSave();
}

// The page shown last. Another page shown while the editor has the focus
// (a link followed, a step along the trail) takes the caret at its start:
// the one the page before left would fall anywhere in it.
let lastShown = null;

function renderCrumbs() {
  const frag = document.createDocumentFragment();
  path.forEach((id, index) => {
    if (index > 0) frag.append(' / ');
    const crumb = document.createElement('span');
    crumb.className = index === path.length - 1 ? 'crumb current' : 'crumb';
    crumb.dataset.id = id;
    crumb.dataset.index = String(index);
    crumb.tabIndex = 0;
    crumb.setAttribute('role', 'link');
    if (index === path.length - 1) crumb.setAttribute('aria-current', 'page');
    crumb.textContent = crumbTitle(id);
    crumb.onclick = () => onCrumbClick(index);
    frag.append(crumb);
  });
  crumbs.replaceChildren(frag);
}

function crumbTitle(id) {
  return (hasPage(id) && data.pages[id].title) || 'Untitled';
}

// Page `id` was renamed: the trail reads its new title.
export function showTitle(id) {
  for (const crumb of crumbs.children) {
    if (crumb.dataset.id === id) crumb.textContent = crumbTitle(id);
  }
}

function onCrumbClick(index) {
  cutTrail(index);
  writePathSoon();
  render();
}

// While only a preview of the notebook is in, the page asked for opens once
// the whole notebook is (openWaiting); the status line says why it waits.
let waitingFor = null;
export async function go(id) {
  if (partial) {
    waitingFor = id;
    showStatus('Loading…');
    return;
  }
  if (!id || !hasPage(id)) return;
  trailTo(id);
  await showMoved();
}

// The page asked for while the notebook is read, or null.
export function pageAskedFor() {
  return waitingFor;
}

// The writer stays on the page shown after all: it opens nothing later.
export function stayOnPage() {
  waitingFor = null;
}

// Opens the page asked for while the notebook was read, if any: it is
// shown before this returns.
export function openWaiting() {
  const id = waitingFor;
  waitingFor = null;
  return id !== null ? go(id) : Promise.resolve();
}

// Back (the entry before the page on screen) and forward (the page the last
// step back left, unless the writer went elsewhere since), as in a browser;
// nothing at the trail's ends.
export async function goBack() {
  if (stepBack()) await showMoved();
}

export async function goForward() {
  if (stepForward()) await showMoved();
}

// The trail has moved: the page is shown and the trail written; what the
// writer wrote before moving is saved at once.
async function showMoved() {
  render();
  try {
    await writePath();
  } catch (e) {
    console.error('Go save failed', e);
    showStatus('Save failed: ' + errorText(e));
    return;
  }
  await saveChanges();
}

// The page's own actions: Home cannot go to the trash.
function showPageActions() {
  $('trashPage').hidden = current === 'home';
}

// Whether the page's two fields take typing (not while the stored notebook
// is not safe to write over).
// Set only when it changes: setting it again, even to the same value, makes
// the web view take the caret out of the field for a moment, and a key typed
// then goes nowhere.
export function setEditable(on) {
  const value = on ? 'true' : 'false';
  for (const field of [editor, pageTitle]) if (field.contentEditable !== value) field.contentEditable = value;
}
