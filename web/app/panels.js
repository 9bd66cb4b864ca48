// The side panel: opening and closing it (also by a swipe from the edge),
// its search, its lists of backlinks, orphans and the timeline, keeping the
// lists up to date as the notebook changes, its folding groups of settings
// and file actions, and its switches (theme, large text, high contrast).
// Modules with lists of their own in the panel hear of its opening through
// onPanelOpen, and of a notebook changed under their lists through
// onListsStale.
import { $, editor } from './dom.js';
import { backlinksOf, orphansIn, searchText, searchTitle, timelineOf } from './facts.js';
import { kindFiltered, onKindFilter, passesKindFilter } from './kinds.js';
import { fillBox, showFirst } from './lists.js';
import { onNotebookChange, pageList, partial } from './notebook.js';
import { dateText } from './pure/dates.js';
import { searchMatches } from './pure/matching.js';
import { titleLine } from './pure/titles.js';
import { hostStore, IN_HOST, themeKey } from './storage.js';
import { onSpotlightTarget } from './tours.js';
import { current } from './trail.js';
import { go, onShown } from './view.js';

const slidePanel = $('slidePanel');
const openListeners = [];
const staleListeners = [];
// How long the lists wait after the notebook last changed (typing goes on).
const REFRESH_PAUSE = 300;
// Entries a long list shows before its "Show all".
export const LIST_LIMIT = 15;
// Whether the notebook changed since the lists were last rebuilt, and the
// rebuild that waits for a pause in the changes.
let listsStale = false;
let refreshTimer = null;

// `listener` runs each time the panel opens, in the order they were added.
export function onPanelOpen(listener) {
  openListeners.push(listener);
}

// `listener` rebuilds a list of the panel from the notebook. It runs when
// the notebook has changed: while the panel is open, once the changes pause;
// while it is closed, as it opens.
export function onListsStale(listener) {
  staleListeners.push(listener);
}

export function isPanelOpen() {
  return slidePanel.classList.contains('open');
}

// It opens at its top, whatever was scrolled to last time.
export function openPanel() {
  slidePanel.scrollTop = 0;
  slidePanel.classList.add('open');
  document.body.classList.add('sidebar-open');
  $('hamburger').setAttribute('aria-expanded', 'true');
  showSwitches();
  if (listsStale) refreshLists();
  for (const listener of openListeners) listener();
}

// The focus does not stay in the panel as it goes: it moves to the button
// that opens it.
export function closePanel() {
  slidePanel.classList.remove('open');
  document.body.classList.remove('sidebar-open');
  $('hamburger').setAttribute('aria-expanded', 'false');
  // What changed meanwhile is refreshed as it opens again.
  clearTimeout(refreshTimer);
  refreshTimer = null;
  if (slidePanel.contains(document.activeElement)) $('hamburger').focus();
}

// Brings `el`, an element of the panel, into sight: the panel opens at once
// (no slide, so that whoever points at it finds it in place), the groups
// around it unfold and the panel scrolls to the group (which its unfolding
// would do a moment later, moving `el` again).
export function revealInPanel(el) {
  if (!slidePanel.contains(el)) return;
  for (let fold = el.closest('details'); fold; fold = fold.parentElement.closest('details')) fold.open = true;
  if (!isPanelOpen()) {
    slidePanel.classList.add('no-slide');
    openPanel();
    slidePanel.getBoundingClientRect();  // in place before the slide comes back
    slidePanel.classList.remove('no-slide');
  }
  scrollIntoPanel(el.closest('details') || el);
}

// Scrolls the panel as little as brings `el` into sight; its top first,
// when it is taller than the panel.
function scrollIntoPanel(el) {
  const margin = 12;
  const panelBox = slidePanel.getBoundingClientRect();
  const box = el.getBoundingClientRect();
  let by = Math.max(0, box.bottom + margin - panelBox.bottom);
  by = Math.min(by, box.top - margin - panelBox.top);
  if (box.top < panelBox.top) by = box.top - margin - panelBox.top;
  slidePanel.scrollTop += by;
}

function onNotebookChanged() {
  listsStale = true;
  if (!isPanelOpen()) return;
  clearTimeout(refreshTimer);
  refreshTimer = setTimeout(refreshLists, REFRESH_PAUSE);
}

// The lists are as the notebook is: nothing waits to refresh them.
function listsFresh() {
  clearTimeout(refreshTimer);
  refreshTimer = null;
  listsStale = false;
}

function refreshLists() {
  listsFresh();
  for (const listener of staleListeners) listener();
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

// What a list shows while only a preview of the notebook is in.
export const LOADING = 'Loading…';

// Rebuilds the lists for the page on screen: at each render, and when the
// notebook changed under them.
function renderPanels() {
  if (partial) {
    for (const id of ['backlinks', 'orphans', 'timeline']) fillBox($(id), [], pageEntry, { empty: LOADING });
    runSearch($('searchBox').value.trim());
    return;
  }
  const pages = pageList();
  fillBox($('backlinks'), backlinksOf(current, pages), pageEntry, { empty: 'No pages link here yet.' });
  fillBox($('orphans'), orphansIn(pages), pageEntry, { empty: 'No orphans.', limit: LIST_LIMIT });
  fillBox($('timeline'), timelineOf(pages), pageEntry, { empty: 'No pages yet.' });
  runSearch($('searchBox').value.trim());
}

// A render rebuilds the lists of an open panel (those of other modules too,
// which hear of it as this one does). With the panel closed they are only
// marked out of date and rebuilt as it opens: in a large notebook they take
// longer than showing the page itself (orphans and the timeline look at every
// page), and a page opened by a link must not wait for lists nobody sees.
function renderShown() {
  if (!isPanelOpen()) {
    clearTimeout(refreshTimer);
    refreshTimer = null;
    listsStale = true;
    return;
  }
  listsFresh();
  renderPanels();
}

// The pages whose title, a space and plain text, lower-cased, contain the
// lower-cased query, in document order; only those of the kind chosen in
// the filter, when one is.
export function searchPages(q) {
  const query = q.toLowerCase();
  return pageList().filter((page) => passesKindFilter(page) && searchMatches(searchTitle(page), searchText(page), query));
}

// With a kind chosen, an empty query lists every page of that kind.
export function runSearch(q) {
  const box = $('searchResults');
  if (!q && !kindFiltered()) {
    fillBox(box, [], resultEntry, { empty: 'Type to search…' });
    return;
  }
  if (partial) {
    fillBox(box, [], resultEntry, { empty: LOADING });
    return;
  }
  fillBox(box, searchPages(q), resultEntry, { empty: 'No matches', limit: LIST_LIMIT });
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

// The window's own menus and dialogs follow the page's theme: the host is told.
export async function setTheme(t) {
  document.documentElement.setAttribute('data-theme', t);
  showSwitches();
  if (IN_HOST && typeof window.__HOST__.themeChanged === 'function') window.__HOST__.themeChanged(t);
  await hostStore.set(themeKey, t);
}

// Each switch shows pressed while what it turns on is on. The state lives
// where it acts (the root's theme, the body's classes); this only shows it.
function showSwitches() {
  const dark = document.documentElement.getAttribute('data-theme') === 'dark';
  const large = document.body.classList.contains('large-text');
  const pressed = { themeLight: !dark, themeDark: dark, fontUp: large, fontDown: !large,
    highContrast: document.body.classList.contains('high-contrast') };
  for (const [id, on] of Object.entries(pressed)) $(id).setAttribute('aria-pressed', String(on));
}

function setBodyClass(name, on) {
  document.body.classList.toggle(name, on);
  showSwitches();
}

export function preferredTheme() {
  return window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
}

export function wirePanel() {
  onShown(renderShown);
  onListsStale(renderPanels);
  onNotebookChange(onNotebookChanged);
  onSpotlightTarget(revealInPanel);
  $('hamburger').setAttribute('aria-expanded', 'false');
  // A group unfolded at the foot of the panel comes up into sight.
  for (const fold of slidePanel.querySelectorAll('details')) {
    fold.addEventListener('toggle', () => { if (fold.open && isPanelOpen()) scrollIntoPanel(fold); });
  }
  $('hamburger').onclick = () => (isPanelOpen() ? closePanel() : openPanel());
  $('closeSidebar').onclick = closePanel;
  $('searchBox').oninput = (e) => {
    showFirst($('searchResults'));
    runSearch(e.target.value.trim());
  };
  $('searchBox').onkeydown = onSearchKey;
  onKindFilter(() => {
    showFirst($('searchResults'));
    runSearch($('searchBox').value.trim());
  });
  $('themeLight').onclick = () => setTheme('light').catch(() => {});
  $('themeDark').onclick = () => setTheme('dark').catch(() => {});
  $('fontUp').onclick = () => setBodyClass('large-text', true);
  $('fontDown').onclick = () => setBodyClass('large-text', false);
  $('highContrast').onclick = () => setBodyClass('high-contrast', !document.body.classList.contains('high-contrast'));
  // A click outside the panel closes it.
  document.addEventListener('click', (e) => {
    if (isPanelOpen() && !slidePanel.contains(e.target) && e.target !== $('hamburger')) closePanel();
  });
  document.addEventListener('touchstart', onTouchStart, { passive: true });
  document.addEventListener('touchmove', onTouchMove, { passive: true });
  document.addEventListener('touchend', onTouchEnd, { passive: true });
}
