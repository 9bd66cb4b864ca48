// The bars that stay in view while a long page scrolls: the status row (with
// the word count) and the toolbar, held under the header by the style sheet.
// The style sheet places them from their heights, which only the layout
// knows (a long notice wraps, large text, a narrow window): they are
// measured here, whenever they change, into custom
// properties of the root element; and whether the toolbar is held (the page
// scrolled past it) shows as the body's class `bars-stuck`. The same bars
// keep what the page scrolls into view (a match of find) clear of them.
import { $ } from './dom.js';

const root = document.documentElement;
const header = document.querySelector('header');
const statusRow = document.querySelector('main .status-row');
const toolbar = $('toolbar');
const bars = [[statusRow, '--status-height'], [toolbar, '--toolbar-height']];

function measureBars() {
  for (const [el, property] of bars) root.style.setProperty(property, el.offsetHeight + 'px');
  markHeld();
}

// Held, the toolbar lies where the style sheet holds it (its `top`); at rest
// it lies lower, below the trail and the title.
function isHeld() {
  return toolbar.getBoundingClientRect().top <= parseFloat(getComputedStyle(toolbar).top) + 0.5;
}

function markHeld() {
  document.body.classList.toggle('bars-stuck', isHeld());
}

// Where the bars end, in window pixels: what lies above is under them.
export function barsBottom() {
  return toolbar.getBoundingClientRect().bottom;
}

// Where the page's text can be seen from, in window pixels: below the
// header, and below the bars while they are held over the text (asked of
// the layout: a scroll's other listeners may run before the class follows).
export function textTop() {
  return isHeld() ? barsBottom() : header.getBoundingClientRect().bottom;
}

export function wireStickyBars() {
  measureBars();
  const observer = new ResizeObserver(measureBars);
  for (const [el] of bars) observer.observe(el);
  // Scroll events come once a frame at most.
  window.addEventListener('scroll', markHeld, { passive: true });
}
