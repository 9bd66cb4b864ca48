// A small reader of the archive format for tests, independent of the
// page's writer: the end record (or the Zip64 one), the central directory,
// and each local header with its data, whose checksum is worked out afresh.
import assert from 'node:assert/strict';
import { inflateRawSync } from 'node:zlib';
import { crc32 } from './png.mjs';

// The entries of the archive in `buf`: [{name, text}], in the central
// directory's order, each checked against its local header.
export function readZip(buf) {
  const end = buf.lastIndexOf(Buffer.from([0x50, 0x4B, 0x05, 0x06]));
  assert.ok(end >= 0 && end === buf.length - 22, 'end record at the end');
  let count = buf.readUInt16LE(end + 10);
  let at = buf.readUInt32LE(end + 16);
  if (count === 0xFFFF) {
    const locator = end - 20;
    assert.equal(buf.readUInt32LE(locator), 0x07064B50, 'Zip64 locator');
    const zip64 = Number(buf.readBigUInt64LE(locator + 8));
    assert.equal(buf.readUInt32LE(zip64), 0x06064B50, 'Zip64 end record');
    count = Number(buf.readBigUInt64LE(zip64 + 32));
    at = Number(buf.readBigUInt64LE(zip64 + 48));
  }
  const entries = [];
  for (let i = 0; i < count; i++) {
    assert.equal(buf.readUInt32LE(at), 0x02014B50, 'central entry');
    const flags = buf.readUInt16LE(at + 8);
    const method = buf.readUInt16LE(at + 10);
    const crc = buf.readUInt32LE(at + 16);
    const size = buf.readUInt32LE(at + 20);
    const nameLength = buf.readUInt16LE(at + 28);
    const extra = buf.readUInt16LE(at + 30) + buf.readUInt16LE(at + 32);
    const offset = buf.readUInt32LE(at + 42);
    const name = buf.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    at += 46 + nameLength + extra;
    assert.equal(buf.readUInt32LE(offset), 0x04034B50, 'local header of ' + name);
    assert.equal(buf.subarray(offset + 30, offset + 30 + nameLength).toString('utf8'), name);
    const start = offset + 30 + nameLength + buf.readUInt16LE(offset + 28);
    const stored = buf.subarray(start, start + buf.readUInt32LE(offset + 18));
    const data = method === 8 ? inflateRawSync(stored) : stored;
    assert.equal(data.length, size, 'size of ' + name);
    assert.equal(crc32(data), crc, 'checksum of ' + name);
    assert.equal(buf.readUInt32LE(offset + 14), crc, 'local checksum of ' + name);
    assert.ok(flags & 0x0800, 'UTF-8 name flag');
    entries.push({ name, text: data.toString('utf8') });
  }
  return entries;
}
