// Matching: how the search, the page finder and find in page compare what
// is typed with titles and text. Needs no document.

// Whether a page matches the side panel's search: its title, a space and its
// plain text, lower-cased (`title`, `text`), contain the lower-cased query.
export function searchMatches(title, text, query) {
  if (title.includes(query) || text.includes(query)) return true;
  // A match across the two holds the space between them and lies within
  // `reach` characters of it on either side.
  const reach = query.length - 1;
  return query.includes(' ') && (title.slice(Math.max(0, title.length - reach)) + ' ' + text.slice(0, reach)).includes(query);
}

// The pages whose titles hold the query (lower-cased, as search matches),
// best first: the title itself, then titles that begin with it, then those
// with a word that does, then the rest; the most recently edited first
// among equals. With no query, every page, latest edit first. `titleOf`
// gives a page's lower-cased title.
export function rankByTitle(pages, q, titleOf) {
  const query = q.trim().toLowerCase();
  const ranked = [];
  for (const page of pages) {
    const title = titleOf(page);
    const at = title.indexOf(query);
    if (at < 0) continue;
    const rank = !query ? 3 : title.trim() === query ? 0 : title.trimStart().startsWith(query) ? 1 :
      at > 0 && /[\p{L}\p{N}]/u.test(title[at - 1]) ? 3 : 2;
    ranked.push([rank, page]);
  }
  ranked.sort((a, b) => (a[0] - b[0]) || (b[1].updated - a[1].updated));
  return ranked.map(([, page]) => page);
}

// The page titled like `text`, ignoring case and spaces at either end (the
// most recently edited of several), or null.
export function titledLike(pages, text, titleOf) {
  const wanted = text.trim().toLowerCase();
  let best = null;
  if (!wanted) return best;
  for (const page of pages) {
    if (titleOf(page).trim() !== wanted) continue;
    if (!best || page.updated > best.updated) best = page;
  }
  return best;
}

// A character as find compares it: lower-cased where that keeps it one
// character, a no-break space as a space.
export function foldChar(c) {
  if (c === '\u00A0') return ' ';
  const lower = c.toLowerCase();
  return lower.length === 1 ? lower : c;
}

// A query as find looks for it: folded character by character, without
// zero-width spaces (find leaves them out of the text too); empty when it
// holds nothing but white space, which finds nothing.
export function foldQuery(query) {
  const q = [...query].filter((c) => c !== '\u200B').map(foldChar).join('');
  return q.trim() ? q : '';
}

// Where the folded query `q` is found in a text that find has folded
// character by character: the index of each match, in order, none
// overlapping.
export function findIn(text, q) {
  const starts = [];
  for (let at = text.indexOf(q); at >= 0; at = text.indexOf(q, at + q.length)) starts.push(at);
  return starts;
}
