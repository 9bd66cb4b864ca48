// The names of exported Markdown files: one page's on its own, and every
// page's in the notebook's archive, safe on every common file system and
// unique there. Needs no document.

// The file name of one page exported on its own: the title with every run of
// characters other than ASCII letters, digits and "_" made one "_".
export function markdownFileName(title) {
  return title.replace(/[^A-Za-z0-9_]+/g, '_') + '.md';
}

const STEM_BYTES = 120;
const utf8 = new TextEncoder();

// A title as a file name stem that every common file system accepts: no
// reserved characters or control characters, no leading or trailing dots or
// spaces, not a reserved device name, at most STEM_BYTES bytes of UTF-8
// (cut between whole characters).
function fileStem(title) {
  const trim = (s) => s.replace(/^[\s.]+|[\s.]+$/gu, '');
  let stem = trim(String(title).normalize('NFC').replace(/[\p{Cc}<>:"/\\|?*\u2028\u2029]+/gu, '_'));
  if (stem.length * 3 > STEM_BYTES && utf8.encode(stem).length > STEM_BYTES) {
    let cut = '';
    for (const { segment } of new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(stem)) {
      if (utf8.encode(cut + segment).length > STEM_BYTES) break;
      cut += segment;
    }
    stem = trim(cut);
  }
  if (!stem) stem = 'Untitled';
  const device = /^(CON|PRN|AUX|NUL|COM[1-9¹²³]|LPT[1-9¹²³])(\s*)(\.|$)/iu.exec(stem);
  if (device) stem = device[1] + '_' + stem.slice(device[1].length);
  return stem;
}

// Names that file systems which ignore case or normalise Unicode treat as
// the same name share one key.
const fileKey = (name) => name.normalize('NFC').toUpperCase().toLowerCase().normalize('NFC');

// Names files one title at a time, in document order: the title's stem and
// ".md", and for a name already taken " (2)", " (3)", … before the extension.
export function fileNamer() {
  const taken = new Set();
  return (title) => {
    const stem = fileStem(title);
    let name = stem + '.md';
    for (let n = 2; taken.has(fileKey(name)); n++) name = stem + ' (' + n + ').md';
    taken.add(fileKey(name));
    return name;
  };
}

// A file name for each page: page id → name.
export function notebookFileNames(pages) {
  const name = fileNamer();
  return new Map(pages.map((page) => [page.id, name(page.title)]));
}

