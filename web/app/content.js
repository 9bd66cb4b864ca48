// Page content: the one allow-list of what a page's HTML may hold. Content
// comes from the editor, but also from imports, pasting, dropped text and
// notebooks written by earlier versions or by hand: it is cleaned where it
// enters and again whenever a page is shown. Also what a paste or a drop
// brings, made ready for the editor, and link words kept whole.
import { idTaken } from './notebook.js';
import { pictureKeyOf } from './pure/picture-header.js';

// Exactly what the editor, its toolbar and the page templates produce: each
// element with the attributes it keeps, or the name of the element it becomes.
// Any other element is dropped and keeps its text; comments go.
const linkAttributes = ['class', 'data-id', 'contenteditable'];
const contentElements = {
  div: linkAttributes, span: linkAttributes, p: [], br: [],
  h1: [], h2: [], h3: [], b: [], i: [], ul: [], ol: [], li: [],
  img: ['src', 'alt', 'data-size', 'data-float', 'loading', 'decoding'],
  strong: 'b', em: 'i', h4: 'h3', h5: 'h3', h6: 'h3',
  tr: 'div', blockquote: 'div', pre: 'div', section: 'div', article: 'div', header: 'div', footer: 'div',
  figure: 'div', figcaption: 'div', dt: 'div', dd: 'div',
};
// Elements whose content is not the writer's text: dropped whole.
const contentDroppedWhole = new Set(['script', 'style', 'template', 'title', 'noembed', 'noframes', 'iframe', 'frameset']);
const contentClasses = ['link-word', 'pulse'];
const HTML_NS = 'http://www.w3.org/1999/xhtml';

// The value an allowed attribute keeps, or null when it goes.
function keptAttribute(name, value) {
  switch (name) {
    case 'class': {
      const kept = value.split(/\s+/).filter((c) => contentClasses.includes(c));
      return kept.length > 0 ? kept.join(' ') : null;
    }
    case 'contenteditable': return value === 'false' ? value : null;
    // A stored picture by its key on this origin, or one a notebook of
    // before holds written out in its address.
    case 'src': return pictureKeyOf(value) !== null || /^data:image\//i.test(value) ? value : null;
    case 'data-size': return ['small', 'medium', 'full'].includes(value) ? value : null;
    case 'data-float': return value === 'left' || value === 'right' ? value : null;
    case 'loading': return value === 'lazy' ? value : null;
    case 'decoding': return value === 'async' ? value : null;
    default: return value;
  }
}

// Cleans the nodes under `parent` in place; true when anything was changed.
function cleanChildren(parent) {
  let changed = false;
  for (let node = parent.firstChild, next; node; node = next) {
    next = node.nextSibling;
    if (node.nodeType === Node.ELEMENT_NODE) {
      if (cleanElement(node)) changed = true;
    } else if (node.nodeType !== Node.TEXT_NODE) {
      node.remove();
      changed = true;
    }
  }
  return changed;
}

function cleanElement(el) {
  if (contentDroppedWhole.has(el.localName)) {
    el.remove();
    return true;
  }
  let changed = cleanChildren(el);
  const name = el.namespaceURI === HTML_NS ? el.localName : '';
  const rule = Object.hasOwn(contentElements, name) ? contentElements[name] : null;
  if (rule === null) {
    el.replaceWith(...el.childNodes);
    return true;
  }
  if (typeof rule === 'string') {
    const renamed = el.ownerDocument.createElement(rule);
    renamed.append(...el.childNodes);
    el.replaceWith(renamed);
    return true;
  }
  for (const { name: attr, value } of [...el.attributes]) {
    const kept = rule.includes(attr) ? keptAttribute(attr, value) : null;
    if (kept === value) continue;
    if (kept === null) el.removeAttribute(attr);
    else el.setAttribute(attr, kept);
    changed = true;
  }
  // Only a link word carries a target, and only it is kept from editing.
  if (!el.classList.contains('link-word')) {
    for (const attr of ['data-id', 'contenteditable']) {
      if (el.hasAttribute(attr)) {
        el.removeAttribute(attr);
        changed = true;
      }
    }
  }
  if ((name === 'img' && !el.hasAttribute('src')) || (name === 'span' && el.attributes.length === 0)) {
    el.replaceWith(...el.childNodes);
    return true;
  }
  return changed;
}

// The content with everything outside the allow-list removed. Content that
// holds nothing else comes back as the very same string, never re-written.
// It is parsed inertly: nothing in it loads, runs or reaches the document.
// `prepare`, if given, first adapts the parsed nodes and says if it changed any.
const contentParser = document.createElement('template');
export function cleanContent(html, prepare = null) {
  contentParser.innerHTML = html;
  const root = contentParser.content;
  const prepared = prepare !== null && prepare(root);
  const cleaned = cleanChildren(root) || prepared ? contentParser.innerHTML : html;
  contentParser.innerHTML = '';
  return cleaned;
}

// Cleans every page of a notebook that comes from outside, those in its
// trash included.
export function cleanPages(doc) {
  for (const page of [...Object.values(doc.pages), ...Object.values(doc.trash || {})]) {
    page.content = cleanContent(page.content);
  }
}

// What another program means by its markup, in the terms the allow-list
// keeps: bold and italic written as styles become <b> and <i>, and a bold or
// italic element styled back to normal (a word processor's wrapper around a
// whole copy) is no emphasis. A table's rows become paragraphs and its cells
// lines, so that no two cells run into one word. A link to an address keeps
// the address as text after its words. A link word stays one only if it
// leads to a page of this notebook (or of its trash, from where it can come
// back). The notebook's own pictures stay; what a page cannot keep (other
// pictures, media) is counted in `leftOut`.
function adaptPasted(root, leftOut) {
  let changed = false;
  const wrapChildren = (el, name) => {
    const wrap = el.ownerDocument.createElement(name);
    wrap.append(...el.childNodes);
    el.append(wrap);
  };
  for (const el of root.querySelectorAll('[style]')) {
    const { fontWeight: weight, fontStyle: slant } = el.style;
    const bold = weight === 'bold' || weight === 'bolder' || Number(weight) >= 600;
    const notBold = weight === 'normal' || weight === 'lighter' || (Number(weight) > 0 && Number(weight) < 600);
    const italic = slant === 'italic' || slant.startsWith('oblique');
    if ((notBold && ['b', 'strong'].includes(el.localName)) || (slant === 'normal' && ['i', 'em'].includes(el.localName))) {
      el.replaceWith(...el.childNodes);
      changed = true;
      continue;
    }
    const heading = /^h[1-6]$/.test(el.localName);
    if (bold && !heading && !['b', 'strong'].includes(el.localName)) {
      wrapChildren(el, 'b');
      changed = true;
    }
    if (italic && !['i', 'em'].includes(el.localName)) {
      wrapChildren(el, 'i');
      changed = true;
    }
  }
  // The line break a browser adds to mark a copy that began at a paragraph.
  for (const mark of root.querySelectorAll('br.Apple-interchange-newline')) {
    mark.remove();
    changed = true;
  }
  for (const row of root.querySelectorAll('tr')) {
    const paragraph = row.ownerDocument.createElement('p');
    for (const cell of row.querySelectorAll(':scope > td, :scope > th')) {
      if (paragraph.hasChildNodes()) paragraph.append(row.ownerDocument.createElement('br'));
      paragraph.append(...cell.childNodes);
    }
    row.replaceWith(paragraph);
    changed = true;
  }
  for (const a of root.querySelectorAll('a[href]')) {
    const address = a.getAttribute('href').trim();
    if (!/^(https?|mailto):/i.test(address) || a.textContent.trim() === address) continue;
    a.after(' (' + address + ')');
    changed = true;
  }
  // A picture of this notebook copied or dragged in the page comes with its
  // address made absolute: it is the page's own picture again.
  const ownRoot = new URL('/', document.baseURI).href;
  for (const img of root.querySelectorAll('img[src]')) {
    let address;
    try { address = new URL(img.getAttribute('src'), document.baseURI).href; } catch { continue; }
    const path = address.startsWith(ownRoot) ? '/' + address.slice(ownRoot.length) : null;
    if (path && path !== img.getAttribute('src') && pictureKeyOf(path)) {
      img.setAttribute('src', path);
      changed = true;
    }
  }
  for (const el of root.querySelectorAll('img, svg, canvas, video, audio, iframe, object, embed')) {
    if (el.localName === 'img' && keptAttribute('src', el.getAttribute('src') || '') !== null) continue;
    count(leftOut, ['img', 'svg', 'canvas'].includes(el.localName) ? 'picture' : 'media');
  }
  for (const link of root.querySelectorAll('.link-word')) {
    if (!idTaken(link.getAttribute('data-id'))) {
      link.removeAttribute('class');
      changed = true;
    }
  }
  return changed;
}

function count(tally, what) {
  tally.set(what, (tally.get(what) || 0) + 1);
}

const leftOutNames = { picture: ['picture', 'pictures'], media: ['embedded video or sound', 'embedded videos or sounds'], file: ['file', 'files'] };

// "2 pictures and 1 file", or null for nothing.
function leftOutText(tally) {
  const parts = [...tally].map(([what, n]) => n + ' ' + leftOutNames[what][n === 1 ? 0 : 1]);
  return parts.length ? parts.join(' and ') : null;
}

// What a paste or a drop brings, ready for the editor: `content`, its markup
// cleaned, or else `text`, its plain text, when the markup keeps nothing
// (both null when it holds neither); and `leftOut`, what it held that a page
// cannot keep ("1 picture"), or null. A picture or file that comes alone is
// left out too: the editor would keep it as an address that is gone after a
// restart.
export function transferredContent(transfer) {
  const leftOut = new Map();
  const html = transfer.getData('text/html');
  const text = transfer.getData('text/plain');
  let content = null;
  if (html) {
    const cleaned = cleanContent(html, (root) => adaptPasted(root, leftOut));
    if (cleaned.trim() || !text) content = cleaned;
  }
  const plain = content === null && text ? text : null;
  if (content === null && plain === null) {
    for (const file of transfer.files) count(leftOut, file.type.startsWith('image/') ? 'picture' : 'file');
  }
  return { content, text: plain, leftOut: leftOutText(leftOut) };
}

export function escapeHtml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// Link words are kept from editing: the caret goes round them, never into
// them. WebKit drops the mark when it inserts a link, so it is put back
// whenever links come into `root`.
export function lockLinks(root) {
  for (const link of root.querySelectorAll('.link-word')) {
    if (link.getAttribute('contenteditable') !== 'false') link.setAttribute('contenteditable', 'false');
  }
}
