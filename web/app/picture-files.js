// Pictures to and from the host's store: one picture file stored (checked
// first, the bytes sent as base64 by a command of their own), the pictures a
// notebook's pages show gathered for its JSON export, and those of an
// imported file stored again. The notebook itself only ever holds keys.
import { pictureKeysIn, readPicture } from './pure/picture-header.js';
import { IN_HOST } from './storage.js';

export const NOT_HERE = 'Pictures are kept by the desktop app only: this browser cannot store them.';

function base64Of(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).slice(String(reader.result).indexOf(',') + 1));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

// Stores one picture file: refused unread when its header says it is no
// picture, an SVG, too large or of too many pixels; refused when it does not
// decode. Gives the host's {key, type, width, height, size}; throws the
// sentence that says why nothing was stored.
export async function storePictureFile(file) {
  if (!IN_HOST) throw new Error(NOT_HERE);
  // The header is all that is read before the picture is known to be one.
  const read = readPicture(new Uint8Array(await file.slice(0, 1024 * 1024).arrayBuffer()), file.size);
  if (read.problem) throw new Error(read.problem);
  try {
    const bitmap = await createImageBitmap(file);
    bitmap.close();
  } catch (e) {
    throw new Error('This picture is damaged: it cannot be shown.');
  }
  return window.__HOST__.invoke('store_picture', { data: await base64Of(file) });
}

// The keys of the pictures the pages of `doc` show, its trash's included.
export function notebookPictureKeys(doc) {
  const keys = new Set();
  for (const page of [...Object.values(doc.pages), ...Object.values(doc.trash || {})]) {
    for (const key of pictureKeysIn(String(page.content || ''))) keys.add(key);
  }
  return [...keys];
}

// The JSON export of the notebook `text` (of `doc`) as the parts of a file:
// with a member "pictures" of its own, {key: {type, data}} with the bytes in
// base64, when its pages show any the store has. The parts are never joined
// into one string: a notebook's pictures may be hundreds of megabytes.
export async function exportParts(text, doc) {
  const keys = IN_HOST ? notebookPictureKeys(doc) : [];
  const parts = [];
  for (const key of keys) {
    const picture = await window.__HOST__.invoke('read_picture', { key });
    if (!picture) continue;
    parts.push((parts.length ? ',' : '') + JSON.stringify(key) + ':{"type":' + JSON.stringify(picture.type) + ',"data":"', picture.data, '"}');
  }
  if (!parts.length || !text.endsWith('}')) return [text];
  const empty = /^\{\s*\}$/.test(text);
  return [text.slice(0, -1), (empty ? '' : ',') + '"pictures":{', ...parts, '}}'];
}

// Takes the member "pictures" out of an imported notebook `doc` (it never
// becomes part of the stored notebook) and stores the pictures it holds;
// gives how many could not be stored.
export async function importPictures(doc) {
  const pictures = doc.pictures;
  delete doc.pictures;
  if (pictures === null || typeof pictures !== 'object' || Array.isArray(pictures)) return 0;
  let failed = 0;
  for (const [key, picture] of Object.entries(pictures)) {
    if (!IN_HOST || !picture || typeof picture.data !== 'string') {
      failed++;
      continue;
    }
    try {
      const stored = await window.__HOST__.invoke('store_picture', { data: picture.data });
      if (stored.key !== key) failed++;
    } catch (e) {
      failed++;
    }
  }
  return failed;
}
