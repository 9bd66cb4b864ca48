// Words: what counts as one, and how a count reads. Needs no document.

// A word: a run of letters and digits (with their marks), which an
// apostrophe or a hyphen between two of them does not end.
const WORD = /[\p{L}\p{M}\p{N}]+(?:['’-][\p{L}\p{M}\p{N}]+)*/gu;

// Elements that run within a line; every other element, a line break
// included, parts the words on either side of it.
export const INLINE_ELEMENTS = new Set(['a', 'abbr', 'b', 'bdi', 'bdo', 'cite', 'code', 'del', 'em', 'font', 'i', 'ins',
  'kbd', 'mark', 'q', 's', 'small', 'span', 'strong', 'sub', 'sup', 'time', 'u', 'var']);

export const numberFormat = new Intl.NumberFormat();

export function countWords(text) {
  const word = new RegExp(WORD);
  let n = 0;
  while (word.exec(text)) n++;
  return n;
}

export function wordsText(n) {
  return numberFormat.format(n) + (n === 1 ? ' word' : ' words');
}
