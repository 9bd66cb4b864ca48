// How page titles read where the page shows them beside other words. Needs
// no document.

// A title as lists show it: on one line, "Untitled" when there is nothing.
export function titleLine(title) {
  return String(title).replace(/\s+/g, ' ').trim() || 'Untitled';
}

// A title to quote in a sentence: one line, at most 60 characters.
export function shortTitle(title) {
  const line = titleLine(title);
  return line.length > 60 ? line.slice(0, 59) + '…' : line;
}
