// What a picture is, from its first bytes alone: its type and its pixel size,
// read before anything decodes it, so that a decompression bomb is refused
// unopened; and the limits a picture must keep. The host checks the same
// again before it stores the bytes. Needs no document.

export const PICTURE_MAX_BYTES = 25 * 1000 * 1000;
export const PICTURE_MAX_PIXELS = 50 * 1000 * 1000;

const be16 = (b, i) => (b[i] << 8) | b[i + 1];
const le16 = (b, i) => b[i] | (b[i + 1] << 8);
const le24 = (b, i) => le16(b, i) | (b[i + 2] << 16);
const be32 = (b, i) => ((b[i] << 24) >>> 0) + (b[i + 1] << 16) + (b[i + 2] << 8) + b[i + 3];
const startsWith = (b, sig) => sig.every((v, i) => b[i] === v);
const ascii = (b, i, n) => String.fromCharCode(...b.subarray(i, i + n));

function pngSize(b) {
  if (b.length < 24 || ascii(b, 12, 4) !== 'IHDR') return null;
  return [be32(b, 16), be32(b, 20)];
}

function jpegSize(b) {
  let at = 2;
  while (at + 4 <= b.length) {
    if (b[at] !== 0xFF) return null;
    const marker = b[at + 1];
    if (marker === 0xFF) { at += 1; continue; }
    if (marker === 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { at += 2; continue; }
    const frame = marker >= 0xC0 && marker <= 0xCF && ![0xC4, 0xC8, 0xCC].includes(marker);
    if (frame) return at + 9 <= b.length ? [be16(b, at + 7), be16(b, at + 5)] : null;
    const length = be16(b, at + 2);
    if (length < 2) return null;
    at += 2 + length;
  }
  return null;
}

function webpSize(b) {
  if (b.length < 30) return null;
  const chunk = ascii(b, 12, 4);
  if (chunk === 'VP8 ' && b[23] === 0x9D && b[24] === 0x01 && b[25] === 0x2A) return [le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF];
  if (chunk === 'VP8L' && b[20] === 0x2F) {
    const bits = (b[21] | (b[22] << 8) | (b[23] << 16) | (b[24] << 24)) >>> 0;
    return [(bits & 0x3FFF) + 1, ((bits >>> 14) & 0x3FFF) + 1];
  }
  if (chunk === 'VP8X') return [le24(b, 24) + 1, le24(b, 27) + 1];
  return null;
}

function looksLikeSvg(b) {
  const head = new TextDecoder().decode(b.subarray(0, 4096)).replace(/^\uFEFF?\s*/, '').toLowerCase();
  return head.startsWith('<') && head.includes('<svg');
}

const megabytes = (n) => String(Math.round(n / 100000) / 10);

// {type, width, height} of the picture whose first bytes are `bytes` (a
// Uint8Array) and whose whole size is `size`, or {problem}: the sentence that
// says why it is not taken.
export function readPicture(bytes, size = bytes.length) {
  if (size > PICTURE_MAX_BYTES) {
    return { problem: 'This picture is ' + megabytes(size) + ' MB; pictures of up to ' + PICTURE_MAX_BYTES / 1e6 + ' MB are taken.' };
  }
  let type = null;
  let dims = null;
  if (startsWith(bytes, [0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A])) [type, dims] = ['image/png', pngSize(bytes)];
  else if (startsWith(bytes, [0xFF, 0xD8, 0xFF])) [type, dims] = ['image/jpeg', jpegSize(bytes)];
  else if (bytes.length >= 6 && /^GIF8[79]a$/.test(ascii(bytes, 0, 6))) [type, dims] = ['image/gif', bytes.length >= 10 ? [le16(bytes, 6), le16(bytes, 8)] : null];
  else if (bytes.length >= 12 && ascii(bytes, 0, 4) === 'RIFF' && ascii(bytes, 8, 4) === 'WEBP') [type, dims] = ['image/webp', webpSize(bytes)];
  else if (looksLikeSvg(bytes)) return { problem: 'SVG drawings are not taken: they can hold scripts. Save the drawing as a PNG picture and add that.' };
  else return { problem: 'This file is not a picture a page can show (PNG, JPEG, WebP or GIF).' };
  if (!dims || dims[0] === 0 || dims[1] === 0) return { problem: 'This picture is damaged: its size cannot be read.' };
  const [width, height] = dims;
  if (width * height > PICTURE_MAX_PIXELS) {
    return { problem: 'This picture is ' + width + ' \u00d7 ' + height + ' pixels; pictures of up to ' + PICTURE_MAX_PIXELS / 1e6 + ' million pixels are taken.' };
  }
  return { type, width, height };
}

// The address a page's markup gives a stored picture, and the key in one.
export const PICTURE_PATH = '/picture/';
const keyInAddress = /^\/picture\/([0-9a-f]{64})$/;
export function pictureKeyOf(src) {
  const m = keyInAddress.exec(src || '');
  return m ? m[1] : null;
}

// The keys of the pictures that `html` (a page's markup) shows, in order, each once.
export function pictureKeysIn(html) {
  const keys = new Set();
  for (const m of html.matchAll(/src="\/picture\/([0-9a-f]{64})"/g)) keys.add(m[1]);
  return [...keys];
}

// A picture file's name extension for its type.
export function pictureExtension(type) {
  return { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/webp': 'webp', 'image/gif': 'gif' }[type] || 'bin';
}
