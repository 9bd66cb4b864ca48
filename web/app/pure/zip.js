// The archive: a .zip of stored (uncompressed) text files with UTF-8 names,
// written into a few large buffers and handed over as one Blob. Needs no
// document.

const utf8 = new TextEncoder();

const crcTable = (() => {
  const table = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c;
  }
  return table;
})();

function crc32(bytes) {
  let c = -1;
  for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 255] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

// A time as the archive's date and time fields (local time, 2 s steps,
// 1980–2107).
function dosDateTime(ms) {
  const d = new Date(Number.isFinite(ms) ? ms : Date.now());
  const year = Math.min(Math.max(d.getFullYear(), 1980), 2107);
  if (year !== d.getFullYear()) return { date: year === 1980 ? 0x21 : 0xFF9F, time: year === 1980 ? 0 : 0xBF7D };
  return {
    date: ((year - 1980) << 9) | ((d.getMonth() + 1) << 5) | d.getDate(),
    time: (d.getHours() << 11) | (d.getMinutes() << 5) | (d.getSeconds() >> 1),
  };
}

// Little-endian fields into a byte array.
function put16(bytes, at, value) {
  bytes[at] = value;
  bytes[at + 1] = value >>> 8;
}
function put32(bytes, at, value) {
  put16(bytes, at, value);
  put16(bytes, at + 2, value >>> 16);
}
function put64(bytes, at, value) {
  put32(bytes, at, value % 0x100000000);
  put32(bytes, at + 4, Math.floor(value / 0x100000000));
}

// Bytes written into buffers of 1 MiB (or one the size of a large write),
// so that the archive is a few dozen parts, not three per file.
function byteSink() {
  const full = [];
  let buffer = new Uint8Array(0);
  let used = 0;
  let total = 0;
  return {
    // A place for at most `n` bytes, at `at` in `buffer`; `commit(k)` keeps k.
    reserve(n) {
      if (used + n > buffer.length) {
        if (used) full.push(buffer.subarray(0, used));
        buffer = new Uint8Array(Math.max(1 << 20, n));
        used = 0;
      }
      return { buffer, at: used, offset: total };
    },
    commit(k) {
      used += k;
      total += k;
    },
    get size() { return total; },
    parts: () => [...full, buffer.subarray(0, used)],
  };
}

// Writes a .zip of stored (uncompressed) text files, and files of bytes
// (pictures), with UTF-8 names.
// Stored, because a compressor per file (CompressionStream) costs about 3 ms
// each in the web view, 30 s for 10,000 pages, while stored text is written
// in no time. Past 65,535 files the count goes into the Zip64 end record.
export function zipWriter() {
  const files = byteSink();
  const central = byteSink();
  let count = 0;
  // One file whose contents `fill(target)` writes, at most `most` bytes,
  // giving how many it wrote.
  function entry(name, ms, most, fill, isText) {
    const nameBytes = utf8.encode(name);
    const { buffer, at, offset } = files.reserve(30 + nameBytes.length + most);
    const start = at + 30 + nameBytes.length;
    const size = fill(buffer.subarray(start));
    if (offset + 30 + nameBytes.length + size > 0xFFFFFFFF) throw new Error('the notebook is too large for one archive');
    const crc = crc32(buffer.subarray(start, start + size));
    const { date, time } = dosDateTime(ms);
    put32(buffer, at, 0x04034B50);
    put16(buffer, at + 4, 20);           // version needed: 2.0
    put16(buffer, at + 6, 0x0800);       // the name is UTF-8
    put16(buffer, at + 8, 0);            // stored
    put16(buffer, at + 10, time);
    put16(buffer, at + 12, date);
    put32(buffer, at + 14, crc);
    put32(buffer, at + 18, size);
    put32(buffer, at + 22, size);
    put16(buffer, at + 26, nameBytes.length);
    put16(buffer, at + 28, 0);
    buffer.set(nameBytes, at + 30);
    files.commit(30 + nameBytes.length + size);
    const entry = central.reserve(46 + nameBytes.length);
    const e = entry.buffer;
    const k = entry.at;
    e.fill(0, k, k + 46);
    put32(e, k, 0x02014B50);
    put16(e, k + 4, (3 << 8) | 20);      // made on Unix, so the mode below counts
    e.set(buffer.subarray(at + 4, at + 30), k + 6);
    put16(e, k + 36, isText ? 1 : 0);    // text, or not
    put32(e, k + 38, (0o100644 << 16) >>> 0);
    put32(e, k + 42, offset);
    e.set(nameBytes, k + 46);
    central.commit(46 + nameBytes.length);
    count++;
  }
  return {
    add(name, text, ms) {
      entry(name, ms, 3 * text.length, (target) => utf8.encodeInto(text, target).written, true);
    },
    // A file of bytes (a Uint8Array), such as a picture.
    addBytes(name, bytes, ms) {
      entry(name, ms, bytes.length, (target) => {
        target.set(bytes);
        return bytes.length;
      }, false);
    },
    finish() {
      const at = files.size;
      const size = central.size;
      const end = new Uint8Array(count > 0xFFFF ? 98 : 22);
      let k = 0;
      if (count > 0xFFFF) {
        put32(end, 0, 0x06064B50);
        put64(end, 4, 44);
        put16(end, 12, 45);
        put16(end, 14, 45);
        put64(end, 24, count);
        put64(end, 32, count);
        put64(end, 40, size);
        put64(end, 48, at);
        put32(end, 56, 0x07064B50);
        put64(end, 64, at + size);
        put32(end, 72, 1);
        k = 76;
      }
      put32(end, k, 0x06054B50);
      put16(end, k + 8, Math.min(count, 0xFFFF));
      put16(end, k + 10, Math.min(count, 0xFFFF));
      put32(end, k + 12, size);
      put32(end, k + 16, at);
      return new Blob([...files.parts(), ...central.parts(), end], { type: 'application/zip' });
    },
  };
}

