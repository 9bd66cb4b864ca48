// PNG files made by the tests themselves, so that no image program has to be
// installed: a picture of one colour, or one of rows given as raw RGB bytes;
// and the CRC-32 that PNG chunks and zip entries share.
import { deflateSync } from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

export function crc32(bytes) {
  let c = 0xFFFFFFFF;
  for (const b of bytes) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]);

// An 8-bit RGB PNG of `width` × `height` from `raw`: each row a filter byte
// (0) and then its pixels' bytes. `level` is zlib's (0 stores the rows as
// they are).
export function pngFromRows(width, height, raw, level = 6) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([SIGNATURE, chunk('IHDR', header), chunk('IDAT', deflateSync(raw, { level })),
    chunk('IEND', Buffer.alloc(0))]);
}

const COLOURS = {
  tomato: [255, 99, 71], seagreen: [46, 139, 87], slateblue: [106, 90, 205], navy: [0, 0, 128],
  gold: [255, 215, 0], crimson: [220, 20, 60],
};

// A PNG of `width` × `height` pixels all of one named colour.
export function solidPng(width, height, colour = 'tomato') {
  const rgb = COLOURS[colour];
  if (!rgb) throw new Error('no such colour: ' + colour);
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x++) row.set(rgb, 1 + x * 3);
  return pngFromRows(width, height, Buffer.concat(Array(height).fill(row)));
}
