// Lists of entries in a box (the side panel's lists, the page finder's):
// built in slices so that a long one never holds up a keystroke, a muted
// line in place of an empty one, and the first entries of a long one with
// "Show all" for the rest.
import { numberFormat } from './pure/words.js';

// Fills a list box with one entry per item. Long lists are built a slice per
// animation frame, so a keystroke or a page switch never waits for thousands
// of entries; a newer fill of the same box replaces one still under way.
// Options: `empty`, the muted line shown when there is no item (a box with
// nothing in it reads as a blank sliver); `limit`, how many entries show
// until "Show all" is chosen (the side panel scrolls as a whole, so one long
// list would push every other out of sight). Once chosen, the box shows all
// its entries until `showFirst` takes it back.
const FIRST_SLICE = 200;
export function fillBox(box, items, makeEntry, { empty = null, limit = Infinity } = {}) {
  const fill = (box.fill || 0) + 1;
  box.fill = fill;
  const add = (from, end, before) => {
    const frag = document.createDocumentFragment();
    const sliceEnd = Math.min(end, from + FIRST_SLICE);
    for (let i = from; i < sliceEnd; i++) frag.append(makeEntry(items[i]));
    box.insertBefore(frag, before);
    if (sliceEnd < end) requestAnimationFrame(() => { if (box.fill === fill) add(sliceEnd, end, before); });
  };
  box.replaceChildren();
  if (items.length === 0 && empty !== null) {
    box.append(mutedLine(empty));
    return;
  }
  const shown = box.showingAll ? items.length : Math.min(items.length, limit);
  add(0, shown, null);
  if (shown === items.length) return;
  const more = document.createElement('button');
  more.className = 'show-all';
  more.textContent = 'Show all ' + numberFormat.format(items.length) + ' pages';
  // Hidden, not removed: a click whose target has left the panel closes it.
  more.onclick = () => {
    box.showingAll = true;
    more.hidden = true;
    add(shown, items.length, more);
  };
  box.append(more);
}

// The box shows its first entries again from its next fill on.
export function showFirst(box) {
  box.showingAll = false;
}

// A line of a list that is not an entry: "No matches", "The trash is empty".
export function mutedLine(text) {
  const line = document.createElement('div');
  line.className = 'muted';
  line.textContent = text;
  return line;
}
