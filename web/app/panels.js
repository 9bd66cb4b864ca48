// The side panel: opening and closing it (also by a swipe from the edge),
// its search, its lists of backlinks, orphans and the timeline, and its
// switches (theme, large text, high contrast). Modules with lists of their
// own in the panel hear of its opening through onPanelOpen.
import { $, editor } from './dom.js';
import { backlinksOf, orphansIn, searchText, searchTitle, timelineOf } from './facts.js';
import { fillBox, mutedLine } from './lists.js';
import { pageList } from './notebook.js';
import { dateText } from './pure/dates.js';
import { searchMatches } from './pure/matching.js';
import { titleLine } from './pure/titles.js';
import { hostStore, themeKey } from './storage.js';
import { current } from './trail.js';
import { go, onShown } from './view.js';

const slidePanel = $('slidePanel');
const openListeners = [];

// `listener` runs each time the panel opens, in the order they were added.
export function onPanelOpen(listener) {
  openListeners.push(listener);
}

export function isPanelOpen() {
  return slidePanel.classList.contains('open');
}

export function openPanel() {
  slidePanel.classList.add('open');
  document.body.classList.add('sidebar-open');
  for (const listener of openListeners) listener();
}

// The focus does not stay in the panel as it goes: it moves to the button
// that opens it.
export function closePanel() {
  slidePanel.classList.remove('open');
  document.body.classList.remove('sidebar-open');
  if (slidePanel.contains(document.activeElement)) $('hamburger').focus();
}

// An entry of a list that opens its page.
export function pageEntry(page) {
  const entry = document.createElement('div');
  entry.textContent = titleLine(page.title);
  entry.tabIndex = 0;
  entry.setAttribute('role', 'link');
  entry.onclick = () => go(page.id);
  return entry;
}

function fillList(box, pages) {
  fillBox(box, pages, pageEntry);
}

function renderPanels() {
  const pages = pageList();
  fillList($('backlinks'), backlinksOf(current, pages));
  fillList($('orphans'), orphansIn(pages));
  fillList($('timeline'), timelineOf(pages));
  runSearch($('searchBox').value.trim());
}

// The pages whose title, a space and plain text, lower-cased, contain the
// lower-cased query, in document order.
export function searchPages(q) {
  const query = q.toLowerCase();
  return pageList().filter((page) => searchMatches(searchTitle(page), searchText(page), query));
}

export function runSearch(q) {
  const box = $('searchResults');
  if (!q) {
    fillBox(box, ['Type to search…'], mutedLine);
    return;
  }
  const found = searchPages(q);
  if (found.length === 0) fillBox(box, ['No matches'], mutedLine);
  else fillBox(box, found, resultEntry);
}

function resultEntry(page) {
  const entry = document.createElement('div');
  entry.style.padding = '4px';
  entry.tabIndex = 0;
  entry.setAttribute('role', 'link');
  const name = document.createElement('b');
  name.textContent = titleLine(page.title);
  const date = document.createElement('span');
  date.className = 'result-date';
  date.textContent = dateText(page.updated);
  entry.append(name, date);
  entry.onclick = () => {
    go(page.id);
    closePanel();
  };
  return entry;
}

// Enter in the search box opens the first result.
function onSearchKey(e) {
  if (e.key !== 'Enter' || e.isComposing) return;
  const first = $('searchResults').querySelector('[role="link"]');
  if (!first) return;
  e.preventDefault();
  first.click();
  editor.focus();
}

const swipe = { start: null, recognised: false, fromPanel: false };

function onTouchStart(e) {
  if (e.touches.length !== 1) return;
  const t = e.touches[0];
  swipe.start = { x: t.clientX, y: t.clientY };
  swipe.recognised = false;
  swipe.fromPanel = isPanelOpen() && t.clientX < 280;
}

function onTouchMove(e) {
  if (!swipe.start) return;
  const t = e.touches[0];
  const dx = t.clientX - swipe.start.x;
  const dy = Math.abs(t.clientY - swipe.start.y);
  if (!swipe.recognised && Math.abs(dx) > 20 && dy < 30) swipe.recognised = true;
  if (!swipe.recognised) return;
  if (!isPanelOpen() && swipe.start.x < 24 && dx > 40) openPanel();
  else if (swipe.fromPanel && dx < -40) closePanel();
}

function onTouchEnd() {
  swipe.start = null;
  swipe.recognised = false;
  swipe.fromPanel = false;
}

export async function setTheme(t) {
  document.documentElement.setAttribute('data-theme', t);
  await hostStore.set(themeKey, t);
}

export function preferredTheme() {
  return window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
}

export function wirePanel() {
  onShown(renderPanels);
  $('hamburger').onclick = () => (isPanelOpen() ? closePanel() : openPanel());
  $('closeSidebar').onclick = closePanel;
  $('searchBox').oninput = (e) => runSearch(e.target.value.trim());
  $('searchBox').onkeydown = onSearchKey;
  $('themeLight').onclick = () => setTheme('light').catch(() => {});
  $('themeDark').onclick = () => setTheme('dark').catch(() => {});
  $('fontUp').onclick = () => document.body.classList.add('large-text');
  $('fontDown').onclick = () => document.body.classList.remove('large-text');
  $('highContrast').onclick = () => document.body.classList.toggle('high-contrast');
  // A click outside the panel closes it.
  document.addEventListener('click', (e) => {
    if (isPanelOpen() && !slidePanel.contains(e.target) && e.target !== $('hamburger')) closePanel();
  });
  document.addEventListener('touchstart', onTouchStart, { passive: true });
  document.addEventListener('touchmove', onTouchMove, { passive: true });
  document.addEventListener('touchend', onTouchEnd, { passive: true });
}
