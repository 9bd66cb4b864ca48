// The page's own elements by id, taken once before any page content is
// shown: nothing a page holds can stand in for one of them. Every module
// finds its elements here.

const elementsById = new Map([...document.querySelectorAll('[id]')].map((el) => [el.id, el]));
export const $ = (id) => elementsById.get(id);

// The two fields a page is written in, and the trail above them.
export const editor = $('editor');
export const pageTitle = $('pageTitle');
export const crumbs = $('crumbs');

// The focus in `field`, with the caret at its start.
export function placeCaret(field) {
  field.focus();
  const range = document.createRange();
  range.selectNodeContents(field);
  range.collapse(true);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
}

// Whether a range lies within the editor.
export function inEditor(range) {
  return !!range && editor.contains(range.commonAncestorContainer);
}

// The selection's range when it holds words of the editor a page can be made
// from (not white space alone, and not words of a link), else null.
export function editorSelection() {
  const selection = getSelection();
  if (!selection || selection.rangeCount === 0 || !editor.isContentEditable) return null;
  const range = selection.getRangeAt(0);
  if (!inEditor(range) || !range.toString().trim()) return null;
  if (inLink(range.startContainer) || inLink(range.endContainer)) return null;
  return range;
}

// Whether a node is a link word or lies inside one.
export function inLink(node) {
  const el = node && (node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement);
  return !!(el && el.closest('.link-word'));
}
