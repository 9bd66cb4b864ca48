// Page kinds on screen: the control beside the title that shows and sets the
// kind of the page on screen ("Page" for none), and the filter by kind the
// side panel's search and all-pages list apply. Owns the kind chosen in the
// filter; the lists hear of a new choice through onKindFilter.
import { $ } from './dom.js';
import { data, hasPage, setKind } from './notebook.js';
import { KINDS, kindOf } from './pure/binder.js';
import { loadProblem, scheduleSave } from './saving.js';
import { current } from './trail.js';
import { onShown } from './view.js';

// The filter: null for every kind, '' for pages of no kind, else a kind.
let filterKind = null;
const filterListeners = [];

export function onKindFilter(listener) {
  filterListeners.push(listener);
}

// Whether `page` passes the filter chosen.
export function passesKindFilter(page) {
  return filterKind === null || kindOf(page) === filterKind;
}

export function kindFiltered() {
  return filterKind !== null;
}

export function setKindFilter(kind) {
  filterKind = kind;
  $('kindFilter').value = kind === null ? 'all' : kind;
  for (const listener of filterListeners) listener();
}

function fillKindOptions(select, first) {
  for (const [value, label] of [...first, ...KINDS]) {
    const option = document.createElement('option');
    option.value = value;
    option.textContent = label;
    select.append(option);
  }
}

// The control shows the kind of the page on screen.
// Like the page's fields, it takes no change while saving is paused.
export function showPageKind() {
  if (!hasPage(current)) return;
  $('pageKind').value = kindOf(data.pages[current]);
  $('pageKind').disabled = !!loadProblem;
}

export function wireKinds() {
  fillKindOptions($('pageKind'), [['', 'Page']]);
  fillKindOptions($('kindFilter'), [['all', 'All kinds'], ['', 'Page']]);
  onShown(showPageKind);
  $('pageKind').onchange = (e) => {
    if (!hasPage(current) || loadProblem) return;
    setKind(current, e.target.value);
    scheduleSave();
  };
  $('kindFilter').onchange = (e) => setKindFilter(e.target.value === 'all' ? null : e.target.value);
}
