// Onboarding: the spotlight that walks first-time users through the main
// tour and the new-page tour, the "?" key that starts the main tour again,
// and the help dialog. Owns the tour under way and its step. A module that
// holds a target out of sight (the side panel, closed or folded) brings it
// into sight when a step points at it, through onSpotlightTarget.
import { $ } from './dom.js';
import { closeModal, openModal } from './dialogs.js';
import { attempt, hostStore, newPageTourSeenKey, onboardingSeenKey } from './storage.js';

// A step's text is the page's own markup, never user text.
const step = (id, target, lead, body, progressLabel) => ({ id, target, text: '<b>' + lead + '</b><br>' + body, progressLabel });
const mainSteps = [
  step('welcome', null, 'Welcome to Lumora Notes (Writers Edition).', 'Capture ideas, link them together, and watch your thinking turn into a living map.', 'Step 1 of 6'),
  step('create', null, 'Create pages instantly.', 'Double-click or double-tap text in the editor to create new pages from your selections.', 'Step 2 of 6'),
  step('crumbs', '#crumbs', 'Navigate your trail.', 'Breadcrumbs show where you came from. Click any crumb to jump back.', 'Step 3 of 6'),
  step('editor', '#editor', 'This is your canvas.', 'Type freely. Autosave keeps everything safe as you go.', 'Step 4 of 6'),
  step('panel', '#hamburger', 'Open the side panel.', 'Search pages, explore backlinks, find orphans, and see your recent timeline.', 'Step 5 of 6'),
  step('export', '#exportBtn', 'Export your notes.', 'Use <i>Export</i> to back up everything as JSON, or <i>Export as Markdown</i> in the side panel to save the current page as a plain-text <code>.md</code> file you can open in any writing app.', 'Step 6 of 6'),
  step('finish', null, 'You’re ready.', 'Start writing, follow your curiosity, and let the links show you how your ideas connect.', 'Step 6 of 6'),
];
const newPageSteps = [
  step('np-title', '#pageTitle', 'New page created.', 'Give it a clear title so you can find it again later.', 'New page tour · 1 of 3'),
  step('np-editor', '#editor', 'Start writing here.', 'Capture the idea that deserved its own page.', 'New page tour · 2 of 3'),
  step('np-crumbs', '#crumbs', 'See where you came from.', 'The breadcrumb shows the path that led to this page.', 'New page tour · 3 of 3'),
];

const targetListeners = [];

// `listener(el)` runs before a step's target `el` is measured.
export function onSpotlightTarget(listener) {
  targetListeners.push(listener);
}

export let onboardingMode = null;
let onboardingSteps = [];
export let onboardingIndex = 0;
export let spotlightActive = false;

function computeRadius(w, h) {
  const m = Math.max(w, h);
  if (m < 120) return 12;
  if (m < 260) return 18;
  return 24;
}

function getTargetRect(target) {
  const r = target.getBoundingClientRect();
  return { top: r.top, left: r.left, width: r.width, height: r.height };
}

function centerRect(width, height) {
  return { top: window.innerHeight / 2 - height / 2, left: window.innerWidth / 2 - width / 2, width, height };
}

export function positionTooltip(rect) {
  const card = $('spotlightTooltip');
  const vw = window.innerWidth;
  const vh = window.innerHeight;
  const tw = card.offsetWidth;
  const th = card.offsetHeight;
  const below = vh - (rect.top + rect.height);
  const above = rect.top;
  let top;
  if (below > above) {
    top = rect.top + rect.height + 8;
  } else {
    top = rect.top - th - 8;
    if (top < 8) top = rect.top + rect.height + 8;
  }
  let left = rect.left + rect.width / 2 - tw / 2;
  if (left < 12) left = 12;
  if (left + tw > vw - 12) left = vw - tw - 12;
  card.style.top = top + 'px';
  card.style.left = left + 'px';
}

function applySpotlight(step) {
  let target = null;
  if (typeof step.target === 'string') target = document.querySelector(step.target);
  else if (step.target instanceof Element) target = step.target;
  if (target) for (const listener of targetListeners) listener(target);
  const rect = target ? getTargetRect(target) : centerRect(260, 120);
  const box = $('spotlightBox');
  box.style.top = rect.top + 'px';
  box.style.left = rect.left + 'px';
  box.style.width = rect.width + 'px';
  box.style.height = rect.height + 'px';
  box.style.borderRadius = computeRadius(rect.width, rect.height) + 'px';
  // The step texts are the page's own constants, never user text.
  $('spotlightText').innerHTML = step.text;
  $('spotlightProgress').textContent = step.progressLabel || '';
  requestAnimationFrame(() => {
    positionTooltip(rect);
    $('spotlightTooltip').classList.add('visible');
  });
}

function showSpotlight() {
  $('spotlightOverlay').classList.add('active');
  $('spotlightTooltip').classList.remove('visible');
  applySpotlight(onboardingSteps[onboardingIndex]);
  updateButtons();
}

function hideSpotlight() {
  $('spotlightOverlay').classList.remove('active');
  $('spotlightTooltip').classList.remove('visible');
  spotlightActive = false;
}

// A re-show that falls due after the tour has ended does nothing.
function reshowSoon() {
  $('spotlightTooltip').classList.remove('visible');
  setTimeout(() => {
    if (spotlightActive) showSpotlight();
  }, 80);
}

function updateButtons() {
  const last = onboardingSteps.length - 1;
  const show = (id, on) => { $(id).style.display = on ? 'inline-flex' : 'none'; };
  show('spotlightBack', onboardingIndex > 0);
  show('spotlightNext', onboardingIndex < last);
  show('spotlightFinish', onboardingIndex === last);
  show('spotlightSkip', true);
}

function startTour(mode, steps) {
  onboardingMode = mode;
  onboardingSteps = steps;
  onboardingIndex = 0;
  spotlightActive = true;
  showSpotlight();
}

export function startOnboardingMain() {
  startTour('main', mainSteps);
}

export function startOnboardingNewPage() {
  startTour('newpage', newPageSteps);
}

export function finishOnboarding() {
  hideSpotlight();
  const key = onboardingMode === 'main' ? onboardingSeenKey : onboardingMode === 'newpage' ? newPageTourSeenKey : null;
  if (key) attempt(() => hostStore.set(key, 'true')).catch(() => {});
  onboardingMode = null;
}

export function triggerNewPageTour() {
  if (hostStore.get(newPageTourSeenKey)) return;
  setTimeout(startOnboardingNewPage, 400);
}

function onQuestionKey(e) {
  if (e.key !== '?' || e.ctrlKey || e.metaKey || e.altKey) return;
  const el = document.activeElement;
  if (el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable)) return;
  startOnboardingMain();
}

export function wireTours() {
  $('spotlightBack').onclick = () => {
    if (onboardingIndex > 0) {
      onboardingIndex--;
      reshowSoon();
    }
  };
  $('spotlightNext').onclick = () => {
    if (onboardingIndex < onboardingSteps.length - 1) {
      onboardingIndex++;
      reshowSoon();
    }
  };
  $('spotlightFinish').onclick = finishOnboarding;
  $('spotlightSkip').onclick = finishOnboarding;
  const followTarget = () => { if (spotlightActive) reshowSoon(); };
  window.addEventListener('resize', followTarget);
  window.addEventListener('scroll', followTarget);

  $('closeHelp').onclick = () => closeModal($('helpModal'));
  $('helpModal').onclick = (e) => {
    if (e.target === $('helpModal')) closeModal($('helpModal'));
  };
  $('showOnboardingAgain').onclick = () => {
    closeModal($('helpModal'));
    startOnboardingMain();
  };
  $('helpBtn').onclick = () => openModal($('helpModal'));
  document.addEventListener('keydown', onQuestionKey);
}

