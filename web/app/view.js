// The page view: the page on screen (its title, its content, the trail
// above it) and the two ways to change it, `render` and `go`. Modules above
// this one that show something of the page on screen (the side panel's
// lists) hear of each render through onShown.
import { $, crumbs, editor, pageTitle } from './dom.js';
import { cleanContent, lockLinks } from './content.js';
import { refreshFind } from './find.js';
import { resumeHistories } from './history.js';
import { showMissingLinks } from './missing-links.js';
import { data, hasPage, setContent } from './notebook.js';
import { doSave, scheduleSave } from './saving.js';
import { showStatus } from './status.js';
import { errorText } from './storage.js';
import { current, cutTrail, ensureCurrentPage, path, trailTo, writePath, writePathSoon } from './trail.js';
import { flushWordCounts } from './wordcount.js';

const shownListeners = [];

// `listener` runs after each render, in the order they were added.
export function onShown(listener) {
  shownListeners.push(listener);
}

export function render() {
  ensureCurrentPage();
  const page = data.pages[current];
  setContent(current, cleanContent(page.content));
  pageTitle.innerText = page.title;
  editor.innerHTML = page.content;
  renderCrumbs();
  lockLinks(editor);
  resumeHistories();
  showMissingLinks();
  showPageActions();
  flushWordCounts();
  refreshFind();
  for (const listener of shownListeners) listener();
  scheduleSave();
}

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

export async function go(id) {
  if (!id || !hasPage(id)) return;
  trailTo(id);
  render();
  try {
    await writePath();
  } catch (e) {
    console.error('Go save failed', e);
    showStatus('Save failed: ' + errorText(e));
    return;
  }
  await doSave();
}

// The page's own actions: Home cannot go to the trash.
function showPageActions() {
  $('trashPage').hidden = current === 'home';
}

// Whether the page's two fields take typing (not while the stored notebook
// is not safe to write over).
export function setEditable(on) {
  editor.contentEditable = on ? 'true' : 'false';
  pageTitle.contentEditable = on ? 'true' : 'false';
}
