// The page's own elements by id, taken once before any page content is
// shown: nothing a page holds can stand in for one of them. Every module
// finds its elements here.

const elementsById = new Map([...document.querySelectorAll('[id]')].map((el) => [el.id, el]));
export const $ = (id) => elementsById.get(id);

// The two fields a page is written in, and the trail above them.
export const editor = $('editor');
export const pageTitle = $('pageTitle');
export const crumbs = $('crumbs');

// Whether a range lies within the editor.
export function inEditor(range) {
  return !!range && editor.contains(range.commonAncestorContainer);
}

// The selection's range when it holds words in the editor, else null.
export function editorSelection() {
  const selection = getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
  const range = selection.getRangeAt(0);
  return inEditor(range) && range.toString().trim() ? range : null;
}
