// The archive writer: what it writes reads back entry by entry (names,
// bytes, checksums), `unzip` finds no error in it, and past 65,535 files the
// count goes into the Zip64 end record.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { zipWriter } from '../../../web/app/pure/zip.js';
import { readZip } from '../../zip-reader.mjs';

let dir;
before(() => { dir = mkdtempSync(join(tmpdir(), 'ideaweave-zip-')); });
after(() => rmSync(dir, { recursive: true, force: true }));

async function archive(files) {
  const zip = zipWriter();
  for (const [name, text, ms] of files) zip.add(name, text, ms);
  const blob = zip.finish();
  assert.equal(blob.type, 'application/zip');
  return Buffer.from(await blob.arrayBuffer());
}

function unzipTest(bytes) {
  const file = join(dir, 'test.zip');
  writeFileSync(file, bytes);
  return execFileSync('unzip', ['-t', file], { encoding: 'utf8', maxBuffer: 1 << 28 });
}

// The time of each entry as `unzip -l` lists it: "YYYY-MM-DD HH:MM".
function listedTimes(bytes) {
  const file = join(dir, 'times.zip');
  writeFileSync(file, bytes);
  const out = execFileSync('unzip', ['-l', file], { encoding: 'utf8', env: { ...process.env, TZ: 'UTC' } });
  return [...out.matchAll(/(\d{4}-\d\d-\d\d \d\d:\d\d)\s+(\S+)$/gm)].map((m) => [m[2], m[1]]);
}

describe('the archive', () => {
  it('holds each file with its UTF-8 name and bytes, in order', async () => {
    const files = [
      ['Home.md', '# Home\n\nSee [themes](Themes%20%26%20Motifs.md).', 1],
      ['Themes & Motifs.md', '# Themes & Motifs\n\nZürich 日本語 🖋', 2],
      ['Café (2).md', '', 3],
      ['big.md', 'salt road lantern '.repeat(200000), 4],
    ];
    const bytes = await archive(files);
    assert.deepEqual(readZip(bytes), files.map(([name, text]) => ({ name, text })));
    assert.match(unzipTest(bytes), /No errors detected/);
  });

  it('dates each file in local time, within what the format can say', async () => {
    const zone = process.env.TZ;
    process.env.TZ = 'UTC';
    try {
      const bytes = await archive([
        ['a.md', 'x', Date.UTC(2026, 0, 15, 9, 30, 41)],
        ['before-1980.md', 'x', Date.UTC(1970, 0, 1)],
        ['after-2107.md', 'x', Date.UTC(2200, 5, 1)],
      ]);
      assert.deepEqual(listedTimes(bytes), [
        ['a.md', '2026-01-15 09:30'], ['before-1980.md', '1980-01-01 00:00'], ['after-2107.md', '2107-12-31 23:59'],
      ]);
    } finally {
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    }
  });

  it('writes a Zip64 end record for more than 65,535 files', async () => {
    const files = Array.from({ length: 65600 }, (_, i) => ['P' + i + '.md', '# P' + i + (i % 2 ? '\n\nx' : ''), 1]);
    const bytes = await archive(files);
    const entries = readZip(bytes);
    assert.equal(entries.length, 65600);
    assert.deepEqual(entries[65599], { name: 'P65599.md', text: '# P65599\n\nx' });
    assert.match(unzipTest(bytes), /No errors detected in compressed data of .*test\.zip/);
  });
});
