// Generates realistic notebooks for benchmarks: pages of about 2 KB of prose
// in paragraphs, with a few links each (but in a notebook of one page), some
// pages linked by nobody.
const WORDS = ('the harbour night lantern salt road captain storm letter river winter archive ' +
  'mirror orchard ember silence promise stranger tide bridge rust garden bell smoke ' +
  'ledger compass ferry lighthouse memory debt signal market echo thread').split(' ');

function rng(seed) {
  let s = seed >>> 0;
  return (n) => { s = (s * 1664525 + 1013904223) >>> 0; return s % n; };
}

export function makeNotebook(count, seed = 1) {
  const r = rng(seed);
  const ids = ['home', ...Array.from({ length: count - 1 }, (_, i) => 'p' + (1767000000000 + i * 37))];
  const pages = {};
  for (const [i, id] of ids.entries()) {
    const title = i === 0 ? 'Home' : WORDS[r(WORDS.length)] + ' ' + WORDS[r(WORDS.length)] + ' ' + i;
    let content = '';
    while (content.length < 1800) {
      let para = '';
      for (let w = 0; w < 40; w++) para += WORDS[r(WORDS.length)] + (w % 9 === 8 ? '. ' : ' ');
      if (ids.length > 1 && r(3) === 0) {
        // Link to a page; about 1 % of pages are never linked (orphans).
        const target = ids[1 + r(ids.length - 1)];
        if (Number(target.slice(1)) % 100 !== 7) {
          para += `<span class="link-word pulse" data-id="${target}" contenteditable="false">${WORDS[r(WORDS.length)]}</span>\u200B `;
        }
      }
      content += `<p>${para}</p>`;
    }
    pages[id] = { id, title, content, updated: 1767000000000 + r(1000000) };
  }
  return { pages };
}
