// Markdown: one converter from a page's markup to Markdown. It reads a tree
// of nodes it is given (a parsed page, see the Markdown export) into blocks
// of inline atoms, then writes the blocks as Markdown that CommonMark readers
// take as meant. Needs no document.

export const MD_BOLD = 1;
export const MD_ITALIC = 2;
const MD_MARKERS = { [MD_BOLD]: '**', [MD_ITALIC]: '*' };

// Element → Markdown, by tag name. An element not listed keeps its text and
// adds nothing of its own; a link word (class `link-word` with a `data-id`)
// also becomes a link, whatever its tag. An inline `font-weight` or
// `font-style` (pasted text carries them) counts like b and i.
const MD_PARAGRAPH = { block: 'paragraph' };
const markdownRules = {
  P: MD_PARAGRAPH, DIV: MD_PARAGRAPH, SECTION: MD_PARAGRAPH, ARTICLE: MD_PARAGRAPH,
  HEADER: MD_PARAGRAPH, FOOTER: MD_PARAGRAPH, MAIN: MD_PARAGRAPH, ASIDE: MD_PARAGRAPH,
  NAV: MD_PARAGRAPH, ADDRESS: MD_PARAGRAPH, FIGURE: MD_PARAGRAPH, FIGCAPTION: MD_PARAGRAPH,
  DETAILS: MD_PARAGRAPH, SUMMARY: MD_PARAGRAPH, DL: MD_PARAGRAPH, DT: MD_PARAGRAPH,
  DD: MD_PARAGRAPH, TABLE: MD_PARAGRAPH, CAPTION: MD_PARAGRAPH, TR: MD_PARAGRAPH,
  TD: MD_PARAGRAPH, TH: MD_PARAGRAPH, CENTER: MD_PARAGRAPH, LI: MD_PARAGRAPH,
  PRE: { block: 'paragraph', pre: true },
  H1: { block: 'heading', level: 1 }, H2: { block: 'heading', level: 2 },
  H3: { block: 'heading', level: 3 }, H4: { block: 'heading', level: 4 },
  H5: { block: 'heading', level: 5 }, H6: { block: 'heading', level: 6 },
  UL: { block: 'list', ordered: false }, OL: { block: 'list', ordered: true },
  BLOCKQUOTE: { block: 'quote' },
  HR: { block: 'rule' },
  BR: { lineBreak: true },
  B: { mark: MD_BOLD }, STRONG: { mark: MD_BOLD },
  I: { mark: MD_ITALIC }, EM: { mark: MD_ITALIC },
  SCRIPT: { skip: true }, STYLE: { skip: true }, TEMPLATE: { skip: true },
};
const MD_NO_RULE = {};

// Character classes as Markdown readers judge emphasis: white space (the ends
// of a line count as such), and punctuation. Readers differ on whether
// symbols (€, ©, emoji) are punctuation; where it matters the converter
// takes the reading that is safe under both.
const MD_SPACE = /[\t\n\f\r \p{Zs}]/u;
const MD_PUNCT = /[!-/:-@[-`{-~\p{P}]/u;
const MD_PUNCT_OR_SYMBOL = /[!-/:-@[-`{-~\p{P}\p{S}]/u;
const isMdSpace = (c) => c === '' || MD_SPACE.test(c);
const firstChar = (s) => (s ? String.fromCodePoint(s.codePointAt(0)) : '');
function lastChar(s) {
  if (!s) return '';
  const low = s.charCodeAt(s.length - 1);
  return low >= 0xDC00 && low <= 0xDFFF && s.length > 1 ? s.slice(-2) : s.slice(-1);
}

/* --- Reading the markup: blocks of inline atoms ------------------------- */
// An atom is a run of text {t, m, link} (m: the marks, link: the link word
// it belongs to, or null) or a line break {br, link}.

function mdBox() {
  return { blocks: [], atoms: null, kind: 'paragraph', level: 0 };
}

function mdFlush(box) {
  if (box.atoms && box.atoms.length) box.blocks.push({ kind: box.kind, level: box.level, atoms: box.atoms });
  box.atoms = null;
  box.kind = 'paragraph';
}

function mdAtoms(box) {
  if (!box.atoms) box.atoms = [];
  return box.atoms;
}

// Text as the editor shows it: runs of ASCII white space are one space (other
// spaces, such as no-break spaces, stay), and the zero-width spaces that
// follow link words go.
function mdText(box, text, ctx) {
  text = text.replace(/\u200B/g, '');
  if (ctx.pre) {
    text.replace(/\r\n?/g, '\n').split('\n').forEach((line, i) => {
      if (i > 0) mdAtoms(box).push({ br: true, link: ctx.link });
      if (line) mdAtoms(box).push({ t: line, m: ctx.m, link: ctx.link });
    });
    return;
  }
  text = text.replace(/[ \t\n\r\f]+/g, ' ');
  const atoms = mdAtoms(box);
  const prev = atoms[atoms.length - 1];
  if (text[0] === ' ' && (!prev || prev.br || prev.t.endsWith(' '))) text = text.slice(1);
  if (text) atoms.push({ t: text, m: ctx.m, link: ctx.link });
}

function mdMarks(el, m, rule) {
  if (rule.mark) m |= rule.mark;
  // Asking for `style` first would build a style object for every element.
  if (!el.hasAttribute('style') || !el.style) return m;
  const weight = el.style.fontWeight;
  const n = weight === 'bold' || weight === 'bolder' ? 700 : weight === 'normal' || weight === 'lighter' ? 400 : Number(weight);
  if (weight && Number.isFinite(n)) m = n >= 600 ? m | MD_BOLD : m & ~MD_BOLD;
  const style = el.style.fontStyle;
  if (style === 'italic' || style.startsWith('oblique')) m |= MD_ITALIC;
  else if (style === 'normal') m &= ~MD_ITALIC;
  return m;
}

const MD_LINK_CLASS = /(?:^|\s)link-word(?:\s|$)/;

function mdCollect(node, box, ctx) {
  for (let child = node.firstChild; child; child = child.nextSibling) mdNode(child, box, ctx);
}

function mdNode(node, box, ctx) {
  if (node.nodeType === 3) return mdText(box, node.data, ctx);  // text
  if (node.nodeType !== 1) return;                               // not an element
  if (node.tagName === 'IMG') {
    // A picture is a paragraph of its own, linked to its file beside the page.
    const target = ctx.pictureOf(node.getAttribute('src'));
    if (target) {
      mdFlush(box);
      box.blocks.push({ kind: 'picture', alt: node.getAttribute('alt') || '', target });
    }
    return;
  }
  const rule = markdownRules[node.tagName] || MD_NO_RULE;
  if (rule.skip) return;
  if (rule.lineBreak) {
    mdAtoms(box).push({ br: true, link: ctx.link });
    return;
  }
  let link = ctx.link;
  if (!link && node.hasAttribute('data-id') && MD_LINK_CLASS.test(node.getAttribute('class'))) {
    const name = ctx.nameOf(node.getAttribute('data-id'));
    if (name) link = { name };
  }
  const inner = { m: mdMarks(node, ctx.m, rule), link, pre: ctx.pre || !!rule.pre, nameOf: ctx.nameOf, pictureOf: ctx.pictureOf };
  switch (rule.block) {
    case 'paragraph':
    case 'heading':
      mdFlush(box);
      if (rule.block === 'heading') {
        box.kind = 'heading';
        box.level = rule.level;
      }
      mdCollect(node, box, inner);
      mdFlush(box);
      return;
    case 'list': {
      mdFlush(box);
      const start = Number.parseInt(node.getAttribute('start'), 10);
      const list = { kind: 'list', ordered: rule.ordered, start: Number.isFinite(start) ? Math.max(0, start) : 1, items: [] };
      for (let child = node.firstChild; child; child = child.nextSibling) {
        if (child.nodeName === 'LI' || list.items.length === 0) {
          if (child.nodeType === 3 && !child.data.trim()) continue;
          list.items.push(mdBox());
        }
        const item = list.items[list.items.length - 1];
        if (child.nodeName === 'LI') mdCollect(child, item, { ...inner, m: mdMarks(child, inner.m, MD_NO_RULE) });
        else mdNode(child, item, inner);
      }
      for (const item of list.items) mdFlush(item);
      box.blocks.push(list);
      return;
    }
    case 'quote': {
      mdFlush(box);
      const quote = mdBox();
      mdCollect(node, quote, inner);
      mdFlush(quote);
      box.blocks.push({ kind: 'quote', blocks: quote.blocks });
      return;
    }
    case 'rule':
      mdFlush(box);
      box.blocks.push({ kind: 'rule' });
      return;
    default:
      mdCollect(node, box, inner);
  }
}

/* --- Writing Markdown ---------------------------------------------------- */

function mdRenderBlocks(blocks) {
  const out = [];
  for (const block of blocks) {
    if (block.kind === 'paragraph') {
      for (const atoms of mdParagraphs(block.atoms)) {
        const text = mdInline(atoms, {});
        if (text) out.push(text);
      }
    } else if (block.kind === 'heading') {
      const text = mdInline(block.atoms.map((a) => (a.br ? { t: ' ', m: 0, link: a.link } : a)), { heading: true });
      if (text) out.push('#'.repeat(block.level) + ' ' + text);
    } else if (block.kind === 'rule') {
      out.push('***');
    } else if (block.kind === 'picture') {
      const alt = block.alt.replace(/[\s]+/g, ' ').trim().replace(/[\\[\]]/g, (c) => '\\' + c);
      out.push('![' + alt + '](' + block.target.split('/').map(mdLinkTarget).join('/') + ')');
    } else if (block.kind === 'quote') {
      const text = mdRenderBlocks(block.blocks).join('\n\n');
      if (text) out.push(text.split('\n').map((line) => (line ? '> ' + line : '>')).join('\n'));
    } else if (block.kind === 'list') {
      const items = [];
      for (const item of block.items) {
        // A list right under an item's words stays tight against them.
        const text = item.blocks.reduce((done, block) => {
          const part = mdRenderBlocks([block])[0];
          if (!part) return done;
          return done ? done + (block.kind === 'list' ? '\n' : '\n\n') + part : part;
        }, '');
        if (!text) continue;
        const marker = block.ordered ? (block.start + items.length) + '.' : '-';
        const indent = ' '.repeat(marker.length + 1);
        items.push(marker + ' ' + text.split('\n').map((line, i) => (i === 0 || !line ? line : indent + line)).join('\n'));
      }
      if (items.length) out.push(items.join('\n'));
    }
  }
  return out;
}

const isBlankAtom = (a) => !a.br && a.t === ' ';

// A paragraph's atoms split where the writing has an empty line (two line
// breaks with nothing between); line breaks at either end show nothing.
function mdParagraphs(atoms) {
  const paragraphs = [];
  let current = [];
  for (let i = 0; i < atoms.length; i++) {
    const atom = atoms[i];
    if (!atom.br) {
      current.push(atom);
      continue;
    }
    let j = i + 1;
    while (j < atoms.length && isBlankAtom(atoms[j])) j++;
    if (j < atoms.length && atoms[j].br) {
      paragraphs.push(current);
      current = [];
      i = j;
    } else {
      current.push(atom);
    }
  }
  paragraphs.push(current);
  return paragraphs.map((p) => {
    let from = 0;
    let to = p.length;
    while (from < to && (p[from].br || isBlankAtom(p[from]))) from++;
    while (to > from && (p[to - 1].br || isBlankAtom(p[to - 1]))) to--;
    return p.slice(from, to);
  }).filter((p) => p.length);
}

// Atoms as items for the emphasis planner: text split into its white space
// at either end and the rest, line breaks, and finished links.
function mdItems(atoms, opts) {
  const items = [];
  for (let i = 0; i < atoms.length; i++) {
    const atom = atoms[i];
    if (atom.link) {
      let j = i;
      while (j < atoms.length && atoms[j].link === atom.link) j++;
      mdLinkItems(items, atoms.slice(i, j), atom.link.name);
      i = j - 1;
    } else if (atom.br) {
      items.push(opts.heading ? { t: ' ', m: 0, space: true } : { br: true, space: true, m: 0 });
    } else {
      mdTextItems(items, atom.t, atom.m);
    }
  }
  return items;
}

function mdTextItems(items, text, m) {
  let from = 0;
  let to = text.length;
  while (from < to && MD_SPACE.test(text[from])) from++;
  while (to > from && MD_SPACE.test(text[to - 1])) to--;
  if (from > 0) items.push({ t: text.slice(0, from), m, space: true });
  if (to > from) items.push({ t: text.slice(from, to), m, space: false });
  if (to < text.length && to > 0) items.push({ t: text.slice(to), m, space: true });
}

// A link: its text written inside the brackets with its own emphasis; white
// space at either end of the text stays outside, between the words.
function mdLinkItems(items, atoms, name) {
  const inside = mdItems(atoms.map((a) => (a.br ? { t: ' ', m: 0, link: null } : { ...a, link: null })), {});
  const lead = [];
  while (inside.length && inside[0].space) lead.push(inside.shift());
  const trail = [];
  while (inside.length && inside[inside.length - 1].space) trail.unshift(inside.pop());
  items.push(...lead.map((s) => ({ ...s, m: 0 })));
  if (inside.length) items.push({ raw: '[' + mdEmit(inside, { inLink: true }) + '](' + mdLinkTarget(name) + ')', m: 0, space: false });
  items.push(...trail.map((s) => ({ ...s, m: 0 })));
}

function mdInline(atoms, opts) {
  return mdEmit(mdItems(atoms, opts), opts);
}

// Spaces (U+0020) at the start and end of a line are not shown by the
// editor; they go, so that they cannot turn into Markdown (indented code,
// hard breaks). Other spaces, such as no-break spaces, stay.
function mdTrimLines(items) {
  let lineStart = true;
  for (const item of items) {
    if (item.br) lineStart = true;
    else if (lineStart && item.space) {
      item.t = item.t.replace(/^ +/, '');
      if (item.t) lineStart = false;
    } else lineStart = false;
  }
  let lineEnd = true;
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (item.br) lineEnd = true;
    else if (lineEnd && item.space) {
      item.t = item.t.replace(/ +$/, '');
      if (item.t) lineEnd = false;
    } else lineEnd = false;
  }
  return items.filter((item) => item.br || item.raw || item.t);
}

// Where emphasis markers go: for each item the markers written before it
// (ops[i]; ops[items.length] closes what is still open), or the first place
// where Markdown would not read the markers as meant, with its cure.
//
// Markers open as late and close as early as they can: white space at the
// edge of a formatted run lies outside it, since a marker beside a space is
// not read as one. Where a mark ends while one opened after it goes on, both
// close and the later one opens again.
function mdPlan(items) {
  const n = items.length;
  // runEnd[b][i]: the first word at or after i that lacks mark b.
  const runEnd = { [MD_BOLD]: new Int32Array(n + 1), [MD_ITALIC]: new Int32Array(n + 1) };
  for (const b of [MD_BOLD, MD_ITALIC]) {
    runEnd[b][n] = n;
    for (let i = n - 1; i >= 0; i--) runEnd[b][i] = items[i].space || (items[i].m & b) ? runEnd[b][i + 1] : i;
  }
  const ops = new Array(n + 1).fill('');
  const stack = [];   // open marks, outermost first
  const runs = [];    // for each, the length of the run of markers that opened it
  const closeTo = (target) => {
    let k = 0;
    while (k < stack.length && (target & stack[k])) k++;
    runs.splice(k);
    return stack.splice(k);
  };
  for (let i = 0; i < n; i++) {
    const item = items[i];
    if (item.space) {
      if (i > 0 && items[i - 1].space) continue;
      let r = i;
      while (r < n && items[r].space) r++;
      ops[i] = closeTo(r < n ? items[r].m : 0).reverse().map((b) => MD_MARKERS[b]).join('');
      continue;
    }
    const closed = closeTo(item.m);
    const open = [MD_BOLD, MD_ITALIC].filter((b) => (item.m & b) && !stack.includes(b))
      .sort((a, b) => runEnd[b][i] - runEnd[a][i]);
    if (i > 0 && !items[i - 1].space && (closed.length || open.length)) {
      const cure = mdCure(items, i, closed, open, runs);
      if (cure) return { cure };
    }
    const closing = closed.slice().reverse().map((b) => MD_MARKERS[b]).join('');
    const opening = open.map((b) => MD_MARKERS[b]).join('');
    ops[i] = closing + opening;
    stack.push(...open);
    runs.push(...open.map(() => closing.length + opening.length));
  }
  ops[n] = stack.reverse().map((b) => MD_MARKERS[b]).join('');
  return { ops };
}

// At a place where two words touch and markers change: a closing marker after
// punctuation needs white space or punctuation after it, an opening marker
// before punctuation needs the same before it. A mark must not close and
// open again in one place: Markdown reads the markers there as one run and
// pairs them otherwise. Nested runs of one to three markers then pair as
// meant, except that a run which opens where it could also close pairs with
// an open run before it unless their lengths add up to a multiple of 3
// (Markdown's "rule of 3"). The cure takes the mark off the punctuation
// beside the place, or, between two letters, off the rest of the word after
// it.
const MD_TRAILING_PUNCT = /[!-/:-@[-`{-~\p{P}\p{S}]+$/u;
const MD_LEADING_PUNCT = /^[!-/:-@[-`{-~\p{P}\p{S}]+/u;
const MD_FIRST_WORD = /^[^\t\n\f\r \p{Zs}]+/u;
function mdCure(items, i, closed, open, runs) {
  const prev = items[i - 1];
  const next = items[i];
  const a = lastChar(prev.raw || prev.t);
  const b = firstChar(next.raw || next.t);
  const ending = prev.m & ~next.m;
  const opening = open.reduce((bits, bit) => bits | bit, 0);
  const aPunct = MD_PUNCT_OR_SYMBOL.test(a);
  const bPunct = MD_PUNCT_OR_SYMBOL.test(b);
  if (ending && aPunct && !MD_PUNCT.test(b)) return () => mdUnmark(items, i - 1, MD_TRAILING_PUNCT, ending);
  if (opening && bPunct && !MD_PUNCT.test(a)) return () => mdUnmark(items, i, MD_LEADING_PUNCT, opening);
  const reopened = closed.reduce((bits, bit) => (next.m & bit ? bits | bit : bits), 0);
  if (reopened) {
    if (aPunct) return () => mdUnmark(items, i - 1, MD_TRAILING_PUNCT, ending);
    return () => mdUnmark(items, i, bPunct ? MD_LEADING_PUNCT : MD_FIRST_WORD, opening);
  }
  if (opening && runs.length) {
    const length = open.reduce((sum, bit) => sum + MD_MARKERS[bit].length, 0);
    const cannotClose = MD_PUNCT.test(a) && !MD_PUNCT_OR_SYMBOL.test(b);
    const pairs = (run) => (run + length) % 3 !== 0 || (run % 3 === 0 && length % 3 === 0);
    if (!cannotClose && runs.some(pairs)) return () => mdUnmark(items, i, bPunct ? MD_LEADING_PUNCT : MD_FIRST_WORD, opening);
  }
  return null;
}

// Takes marks `bits` off the part of item i that `part` matches (a run at
// its start or end), splitting the item where needed.
function mdUnmark(items, i, part, bits) {
  const item = items[i];
  const match = part.exec(item.t);
  if (!match || match[0].length === item.t.length) {
    item.m &= ~bits;
    return;
  }
  const cut = match.index === 0 ? match[0].length : match.index;
  const head = match.index === 0 ? item.m & ~bits : item.m;
  const tail = match.index === 0 ? item.m : item.m & ~bits;
  const parts = [];
  mdTextItems(parts, item.t.slice(0, cut), head);
  mdTextItems(parts, item.t.slice(cut), tail);
  items.splice(i, 1, ...parts);
}

// The items as Markdown: markers planned (and cured until Markdown reads
// them as meant), then text escaped where it would read as markup.
function mdEmit(items, opts) {
  items = mdTrimLines(items);
  let plan = items.some((item) => item.m) ? mdPlan(items) : { ops: [] };
  for (let guard = 0; plan.cure && guard < 4 * items.length + 8; guard++) {
    plan.cure();
    plan = mdPlan(items);
  }
  if (plan.cure) {
    for (const item of items) item.m = 0;
    plan = mdPlan(items);
  }
  const parts = [];
  items.forEach((item, i) => {
    if (plan.ops[i]) parts.push({ s: plan.ops[i] });
    if (item.br) parts.push({ s: '\\\n', br: true });
    else if (item.raw) parts.push({ s: item.raw });
    else parts.push({ s: item.t, text: true });
  });
  if (plan.ops[items.length]) parts.push({ s: plan.ops[items.length] });
  let out = '';
  parts.forEach((part, i) => {
    if (!part.text) {
      out += part.s;
      return;
    }
    const next = parts[i + 1];
    const lineStart = !opts.heading && !opts.inLink && (out === '' || out.endsWith('\n'));
    out += mdEscape(part.s, {
      before: lastChar(out) || '\n',
      after: next ? firstChar(next.s) : '\n',
      lineStart,
      wholeLine: lineStart && (!next || next.br),
      inLink: !!opts.inLink,
      headingEnd: !!opts.heading && !next,
    });
  });
  return out;
}

const MD_ASCII_PUNCT = /[!-/:-@[-`{-~]/;
const MD_ALNUM = /[\p{L}\p{N}]/u;
const MD_SPECIAL = /\\|`|\*+|_+|~+|\[|\]|<|&|!/g;
const MD_ENTITY = /#?[A-Za-z0-9]+;/y;

// Text with a backslash before each character that Markdown would read as
// markup here, and only there. `before` and `after` are the characters
// written on either side ('\n' at the ends of a line).
function mdEscape(s, { before, after, lineStart, wholeLine, inLink, headingEnd }) {
  let marks = null;
  const mark = (k) => (marks || (marks = new Set())).add(k);
  const run = (from, length) => { for (let k = 0; k < length; k++) mark(from + k); };
  const charAt = (k) => (k < 0 ? before : k >= s.length ? after : s[k]);
  for (const match of s.matchAll(MD_SPECIAL)) {
    const k = match.index;
    const text = match[0];
    const prev = charAt(k - 1);
    const next = charAt(k + text.length);
    switch (text[0]) {
      case '\\': if (MD_ASCII_PUNCT.test(next) || next === '\n') mark(k); break;
      case '`': mark(k); break;
      case '*': case '~': if (!(isMdSpace(prev) && isMdSpace(next))) run(k, text.length); break;
      case '_':
        if (!(isMdSpace(prev) && isMdSpace(next)) && !(MD_ALNUM.test(prev) && MD_ALNUM.test(next))) run(k, text.length);
        break;
      case '[': if (inLink || (lineStart && k === 0)) mark(k); break;
      case ']': if (inLink || next === '(' || next === '[' || next === ':') mark(k); break;
      case '<': if (/[A-Za-z/!?]/.test(next)) mark(k); break;
      case '&': MD_ENTITY.lastIndex = k + 1; if (MD_ENTITY.test(s)) mark(k); break;
      case '!': if (next === '[') mark(k); break;
    }
  }
  if (lineStart) {
    const afterAt = (k) => charAt(k);
    const endsItem = (k) => { const c = afterAt(k); return c === ' ' || c === '\t' || c === '\n'; };
    let m;
    if (/^[-+*]/.test(s) && endsItem(1)) mark(0);
    else if ((m = /^#{1,6}/.exec(s)) && endsItem(m[0].length)) mark(0);
    else if ((m = /^\d{1,9}[.)]/.exec(s)) && endsItem(m[0].length)) mark(m[0].length - 1);
    else if (s[0] === '>') mark(0);
    else if ((m = /^~{3,}/.exec(s))) run(0, m[0].length);
    if (wholeLine) {
      if (/^(=+|-+)[ \t]*$/.test(s)) mark(0);
      else if ((m = /^([-*_])(?:[ \t]*\1){2,}[ \t]*$/.exec(s))) run(0, /^[-*_]+/.exec(s)[0].length);
    }
  }
  if (headingEnd) {
    const m = /(^|[ \t])(#+)[ \t]*$/.exec(s);
    if (m) mark(m.index + m[1].length);
  }
  if (!marks) return s;
  let out = '';
  let from = 0;
  for (const k of [...marks].sort((x, y) => x - y)) {
    out += s.slice(from, k) + '\\';
    from = k;
  }
  return out + s.slice(from);
}

// A file name as a link target: characters that would end the target or be
// read as something else (spaces, brackets, %, &, #) percent-encoded; other
// letters, non-ASCII ones included, written as they are.
export function mdLinkTarget(name) {
  return name.replace(/[^A-Za-z0-9\-._~!$'*+,;=:@\u0080-\u{10FFFF}]|[\p{Z}\p{C}]/gu, (c) =>
    encodeURIComponent(c).replace(/[!'()*]/g, (x) => '%' + x.charCodeAt(0).toString(16).toUpperCase()));
}

// A parsed page's content (the nodes under `root`) as Markdown blocks,
// separated by one empty line. `nameOf(id)` gives the file name a link to
// page `id` points at, or null when that page is not exported (the link
// words then stay plain text). `pictureOf(src)` gives the path of the file
// a picture is written to, relative to the page's, or null when it is not
// written (the picture is then left out).
export function markdownOfNodes(root, nameOf, pictureOf = () => null) {
  return writeMarkdown(blocksOfNodes(root, nameOf, pictureOf));
}

// The same page read into the blocks that writeMarkdown takes, for a writer
// that puts them together with blocks of its own.
export function blocksOfNodes(root, nameOf, pictureOf = () => null) {
  const box = mdBox();
  mdCollect(root, box, { m: 0, link: null, pre: false, nameOf, pictureOf });
  mdFlush(box);
  return box.blocks;
}

// A page's title as a Markdown heading of level 1: its text as it is, line
// breaks as spaces, escaped where it would read as markup, so that no title
// ends the heading or formats it ("#" alone for a title of white space).
export function markdownTitle(title) {
  const text = title.replace(/\r\n?|\n/g, ' ');
  return writeMarkdown([{ kind: 'heading', level: 1, atoms: [{ t: text, m: 0, link: null }] }]) || '#';
}

// Blocks as Markdown, separated by one empty line. A block is
// {kind: 'paragraph' | 'heading', level, atoms}, {kind: 'list', ordered,
// start, items: [{blocks}]}, {kind: 'quote', blocks}, {kind: 'rule'} or
// {kind: 'picture', alt, target} (target: a relative path); an
// atom is a run of text {t, m, link} (m: MD_BOLD and MD_ITALIC bits; link:
// {name} of the link word it belongs to, shared by its atoms, or null) or a
// line break {br: true, link}.
export function writeMarkdown(blocks) {
  return mdRenderBlocks(blocks).join('\n\n');
}
