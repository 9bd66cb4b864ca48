// The binder's order of pages: each page under its `parent`, among its
// siblings by `rank` (then by id), and the part of it that is the
// manuscript. Needs no document.

const byRank = (a, b) => (a.rank ?? 0) - (b.rank ?? 0) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

function childrenOf(pages, id) {
  return pages.filter((p) => p.parent === id).sort(byRank);
}

// The manuscript of notebook `doc` in binder order: its root page's id and
// title, its chapters (the root's children) and each chapter's scenes (the
// chapter's children), with each page's content markup. A notebook without
// a manuscript, or whose manuscript's root is gone, gives rootId null and
// no chapters.
export function manuscriptOutline(doc) {
  const pages = Object.values(doc?.pages ?? {});
  const rootId = doc?.manuscript?.root ?? null;
  const root = rootId !== null ? doc.pages[rootId] : undefined;
  if (!root) return { rootId: null, title: '', chapters: [] };
  const part = ({ id, title, content }) => ({ id, title, content });
  const chapters = childrenOf(pages, rootId).map((chapter) => ({
    ...part(chapter),
    scenes: childrenOf(pages, chapter.id).map(part),
  }));
  return { rootId, title: root.title, chapters };
}
