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

// Whether a node is a link word or lies inside one.
export function inLink(node) {
  const el = node && (node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement);
  return !!(el && el.closest('.link-word'));
}
