// The binder's order of pages: the kinds a page can have, the tree built
// from the page records (`parent`, `rank`), with every page placed even in a
// damaged notebook, the moves the writer makes in it as changes to the
// moved page's record, and the manuscript's outline in binder order (what
// the manuscript view shows and the compile writes). Needs no document.
//
// A page record may hold `kind` (a template type's key), `parent` (the id of
// the page it sits under; absent: the binder's root) and `rank` (children of
// one parent sort by rank, then those without a rank by id, Home first). The
// notebook may hold `manuscript`: {root: page id, target: words}, and a page
// `target` (words), a scene's target.
import { isRecord } from './shape.js';
import { titleLine } from './titles.js';

// The kinds a page can have, in the order the kind control offers them: the
// template types, and the binder's own "chapter" and "manuscript".
export const KINDS = [
  ['character', 'Character'],
  ['cast', 'Cast Overview'],
  ['location', 'Location'],
  ['plot', 'Plot Overview'],
  ['timeline', 'Timeline'],
  ['conflict', 'Conflict Map'],
  ['themes', 'Themes & Motifs'],
  ['world', 'World Rules'],
  ['scene', 'Scene'],
  ['story', 'Story Hub'],
  ['chapter', 'Chapter'],
  ['manuscript', 'Manuscript'],
];
const KIND_LABELS = new Map(KINDS);

// The kind of `page` when it is one this version knows, or '' (a "Page").
export function kindOf(page) {
  return isRecord(page) && typeof page.kind === 'string' && KIND_LABELS.has(page.kind) ? page.kind : '';
}

// How a kind reads: its label, "Page" for none or one this version does not know.
export function kindLabel(kind) {
  return KIND_LABELS.get(kind) ?? 'Page';
}

// The parent key of the binder's root in the tree's maps.
export const ROOT = null;

const finiteRank = (page) => (typeof page.rank === 'number' && Number.isFinite(page.rank) ? page.rank : null);

// Siblings in binder order: ranked pages by rank, then the pages without a
// rank (or with one that is no number) with Home first, then by id; equal
// ranks also by id, so the order never depends on the records' order.
function compareSiblings(a, b) {
  const ra = finiteRank(a);
  const rb = finiteRank(b);
  if (ra !== null && rb !== null && ra !== rb) return ra - rb;
  if (ra !== null && rb === null) return -1;
  if (ra === null && rb !== null) return 1;
  if (a.id === 'home' || b.id === 'home') return a.id === 'home' ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

// The tree of the notebook's pages (trashed pages are not in it):
//   children: Map(parent id or ROOT -> child ids in binder order),
//   parentOf: Map(page id -> parent id or ROOT),
//   unplaced: [{id, why}] for every page whose stored `parent` the tree could
//     not follow, shown at the root instead: why is 'missing' (no such page),
//     'trashed' (the parent is in the trash), 'cycle' (the page is its own
//     ancestor; of the pages on one cycle, the one with the least id is
//     lifted to the root, the others keep their place under it) or 'self'
//     (its own parent).
// Linear in the number of pages, without recursion.
export function binderTree(doc) {
  const pages = isRecord(doc) && isRecord(doc.pages) ? doc.pages : {};
  const trash = isRecord(doc) && isRecord(doc.trash) ? doc.trash : {};
  const parentOf = new Map();
  const unplaced = [];
  const stored = (id) => {
    const p = pages[id].parent;
    return typeof p === 'string' && p !== '' ? p : ROOT;
  };
  for (const id of Object.keys(pages)) {
    const p = stored(id);
    if (p === ROOT) {
      parentOf.set(id, ROOT);
    } else if (p === id) {
      parentOf.set(id, ROOT);
      unplaced.push({ id, why: 'self' });
    } else if (!Object.hasOwn(pages, p)) {
      parentOf.set(id, ROOT);
      unplaced.push({ id, why: Object.hasOwn(trash, p) ? 'trashed' : 'missing' });
    } else {
      parentOf.set(id, p);
    }
  }
  // Cycles: walk each page's chain of parents once; a chain that comes back
  // to a page of its own walk is a cycle.
  const state = new Map();  // id -> 1 on the current walk, 2 done
  for (const start of parentOf.keys()) {
    if (state.has(start)) continue;
    const walk = [];
    let id = start;
    while (id !== ROOT && !state.has(id)) {
      state.set(id, 1);
      walk.push(id);
      id = parentOf.get(id);
    }
    if (id !== ROOT && state.get(id) === 1) {
      const cycle = walk.slice(walk.indexOf(id));
      const lifted = cycle.reduce((least, c) => (c < least ? c : least));
      parentOf.set(lifted, ROOT);
      unplaced.push({ id: lifted, why: 'cycle' });
    }
    for (const w of walk) state.set(w, 2);
  }
  const children = new Map([[ROOT, []]]);
  for (const [id, p] of parentOf) {
    if (!children.has(p)) children.set(p, []);
    children.get(p).push(pages[id]);
  }
  for (const [p, list] of children) children.set(p, list.sort(compareSiblings).map((page) => page.id));
  unplaced.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  return { children, parentOf, unplaced };
}

// The children of `id` (or of ROOT) in binder order.
export function childrenOf(tree, id) {
  return tree.children.get(id) ?? [];
}

// The rows the binder shows: [{id, depth, hasChildren}] in binder order,
// the children of a page only when `isOpen(id)` says it is unfolded.
export function binderRows(tree, isOpen) {
  const rows = [];
  const stack = [[childrenOf(tree, ROOT), 0, 0]];
  while (stack.length > 0) {
    const top = stack[stack.length - 1];
    const [list, index, depth] = top;
    if (index >= list.length) {
      stack.pop();
      continue;
    }
    top[1] = index + 1;
    const id = list[index];
    const kids = childrenOf(tree, id);
    rows.push({ id, depth, hasChildren: kids.length > 0 });
    if (kids.length > 0 && isOpen(id)) stack.push([kids, 0, depth + 1]);
  }
  return rows;
}

// The ancestors of `id`, nearest first, as the tree places it.
export function ancestorsOf(tree, id) {
  const up = [];
  for (let p = tree.parentOf.get(id) ?? ROOT; p !== ROOT; p = tree.parentOf.get(p) ?? ROOT) up.push(p);
  return up;
}

// Whether `id` is `ancestor` or lies under it.
export function isWithin(tree, id, ancestor) {
  return id === ancestor || ancestorsOf(tree, id).includes(ancestor);
}

// --- Moves ---------------------------------------------------------------
//
// A move is given as the changes to make: [{id, parent, rank}], `parent`
// ROOT for the root. Most moves change the moved page alone: it takes a rank
// between its new neighbours. When the neighbours leave no room (their ranks
// are as close as numbers go), or the page goes among siblings that have no
// rank yet, the siblings before the gap take ranks too, as few as the new
// order needs.

const RANK_STEP = 1024;

// A rank strictly between `before` and `after` (either may be null: no
// neighbour on that side), or null when there is no number between them.
export function rankBetween(before, after) {
  if (before === null && after === null) return RANK_STEP;
  if (before === null) return after - RANK_STEP;
  if (after === null) return before + RANK_STEP;
  const mid = before + (after - before) / 2;
  return mid > before && mid < after ? mid : null;
}

// The changes that put page `id` under `parent` (ROOT: the root) at `index`
// among its children as they stand without it. Null when the move is not one
// (`id` is no page, the parent would lie under `id`, or nothing changes).
export function placeAt(doc, tree, id, parent, index) {
  if (!isRecord(doc.pages[id])) return null;
  if (parent !== ROOT && (!Object.hasOwn(doc.pages, parent) || isWithin(tree, parent, id))) return null;
  const all = childrenOf(tree, parent);
  const siblings = all.filter((s) => s !== id);
  const at = Math.max(0, Math.min(index, siblings.length));
  if ((tree.parentOf.get(id) ?? ROOT) === parent && all.indexOf(id) === at && stored(doc, id) === parent) return null;
  const rankOf = (sid) => finiteRank(doc.pages[sid]);
  const before = at > 0 ? rankOf(siblings[at - 1]) : null;
  const after = at < siblings.length ? rankOf(siblings[at]) : null;
  // The neighbour before has a rank (or there is none) and there is room
  // between it and the one after: one change.
  // Siblings without a rank all sort after the ranked ones, so one without
  // a rank after the gap bounds nothing.
  if (at === 0 || before !== null) {
    const rank = rankBetween(at === 0 ? null : before, after);
    if (rank !== null) return [{ id, parent, rank }];
  }
  // Otherwise the siblings up to the gap are ranked afresh, in steps, from
  // below the first one after the gap that keeps its rank.
  const changes = [];
  const head = siblings.slice(0, at);
  const firstAfter = siblings.slice(at).map(rankOf).find((r) => r !== null);
  let rank = firstAfter === undefined ? 0 : firstAfter - RANK_STEP * (head.length + 1);
  for (const sid of head) {
    rank += RANK_STEP;
    if (rankOf(sid) !== rank || stored(doc, sid) !== parent) changes.push({ id: sid, parent, rank });
  }
  changes.push({ id, parent, rank: rank + RANK_STEP });
  // Siblings after the gap without a rank sort after every ranked one
  // already, so they keep their place.
  return changes;
}

function stored(doc, id) {
  const p = doc.pages[id].parent;
  return typeof p === 'string' && p !== '' ? p : ROOT;
}

// The changes of a keyboard move of page `id`: 'up' and 'down' among its
// siblings, 'outdent' to just after its parent, 'indent' to the end of the
// sibling before it. Null when there is nowhere to go.
export function keyMove(doc, tree, id, move) {
  const parent = tree.parentOf.get(id) ?? ROOT;
  const siblings = childrenOf(tree, parent);
  const i = siblings.indexOf(id);
  if (i < 0) return null;
  switch (move) {
    case 'up':
      return i > 0 ? placeAt(doc, tree, id, parent, i - 1) : null;
    case 'down':
      return i < siblings.length - 1 ? placeAt(doc, tree, id, parent, i + 1) : null;
    case 'indent':
      return i > 0 ? placeAt(doc, tree, id, siblings[i - 1], childrenOf(tree, siblings[i - 1]).length) : null;
    case 'outdent': {
      if (parent === ROOT) return null;
      const grand = tree.parentOf.get(parent) ?? ROOT;
      return placeAt(doc, tree, id, grand, childrenOf(tree, grand).indexOf(parent) + 1);
    }
    default:
      return null;
  }
}

// --- The manuscript --------------------------------------------------------

// The manuscript's root page id, when the notebook names one that is a page.
export function manuscriptRoot(doc) {
  const m = isRecord(doc) && isRecord(doc.manuscript) ? doc.manuscript : null;
  return m && typeof m.root === 'string' && isRecord(doc.pages) && Object.hasOwn(doc.pages, m.root) ? m.root : null;
}

// A target in words: a whole number above 0, or null for none.
export function targetOf(value) {
  return typeof value === 'number' && Number.isSafeInteger(value) && value > 0 ? value : null;
}

// The book in binder order, or null when the notebook has no manuscript:
//   {rootId, title, chapters: [{id, title, content, scenes: [{id, title, content}]}]}
// The manuscript page's children are the chapters, a chapter's children its
// scenes. A chapter without children is a chapter whose own content is its
// text (content is every chapter's own text, which a chapter with scenes may
// use for an epigraph). Pages deeper than a scene are parts of their scene:
// their content follows the scene's own in binder order, each part from a
// new line, so a scene split into beats reads as one scene. Titles are on
// one line, "Untitled" when blank; content is the pages' stored HTML.
// Trashed pages are not in the tree, so never in the book.
export function manuscriptOutline(doc, tree = binderTree(doc)) {
  const rootId = manuscriptRoot(doc);
  if (rootId === null) return null;
  const page = (id) => doc.pages[id];
  const folded = (id) => {
    const parts = [page(id).content];
    const stack = [...childrenOf(tree, id)].reverse();
    while (stack.length > 0) {
      const d = stack.pop();
      parts.push(page(d).content);
      stack.push(...[...childrenOf(tree, d)].reverse());
    }
    return parts.filter((c) => c !== '').join('<br>');
  };
  return {
    rootId,
    title: titleLine(page(rootId).title),
    chapters: childrenOf(tree, rootId).map((cid) => ({
      id: cid,
      title: titleLine(page(cid).title),
      content: page(cid).content,
      scenes: childrenOf(tree, cid).map((sid) => ({ id: sid, title: titleLine(page(sid).title), content: folded(sid) })),
    })),
  };
}
