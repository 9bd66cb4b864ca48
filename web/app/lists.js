// Lists of entries in a box (the side panel's lists, the page finder's):
// built in slices so that a long one never holds up a keystroke.

// Fills a list box with one entry per item. Long lists are built a slice per
// animation frame, so a keystroke or a page switch never waits for thousands
// of entries; a newer fill of the same box replaces one still under way.
const FIRST_SLICE = 200;
export function fillBox(box, items, makeEntry) {
  const fill = (box.fill || 0) + 1;
  box.fill = fill;
  const add = (from) => {
    const frag = document.createDocumentFragment();
    const end = Math.min(items.length, from + FIRST_SLICE);
    for (let i = from; i < end; i++) frag.append(makeEntry(items[i]));
    box.append(frag);
    if (end < items.length) requestAnimationFrame(() => { if (box.fill === fill) add(end); });
  };
  box.replaceChildren();
  add(0);
}

// A line of a list that is not an entry: "No matches", "The trash is empty".
export function mutedLine(text) {
  const line = document.createElement('div');
  line.className = 'muted';
  line.textContent = text;
  return line;
}
