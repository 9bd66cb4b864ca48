// Pictures without a document: the header read before anything decodes a
// picture (the same sentences as the host's), the keys a page's markup
// shows, a picture in Markdown as CommonMark's reference reader reads it, and
// a picture's bytes in the Markdown archive exactly as they were.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pictureKeysIn, readPicture } from '../../../web/app/pure/picture-header.js';
import { writeMarkdown } from '../../../web/app/pure/markdown.js';
import { zipWriter } from '../../../web/app/pure/zip.js';

const be32 = (v) => [v >>> 24, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
const png = (w, h) => new Uint8Array([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, ...be32(13), ...Buffer.from('IHDR'), ...be32(w), ...be32(h), 8, 6, 0, 0, 0]);
const text = (s) => new TextEncoder().encode(s);

describe('the picture header', () => {
  it('gives kind and size, or the sentence that refuses the picture', () => {
    const jpeg = new Uint8Array([0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC2, 0, 17, 8, 0x02, 0x00, 0x03, 0x00, 1, 1, 1]);
    const gif = new Uint8Array([...Buffer.from('GIF87a'), 10, 0, 20, 0, 0, 0]);
    const vp8x = new Uint8Array(30);
    vp8x.set(text('RIFF'), 0);
    vp8x.set(text('WEBPVP8X'), 8);
    vp8x.set([0x1F, 0x03, 0], 24);  // 800 wide
    vp8x.set([0x57, 0x02, 0], 27);  // 600 high
    const cases = [
      ['PNG', png(640, 480), { type: 'image/png', width: 640, height: 480 }],
      ['progressive JPEG', jpeg, { type: 'image/jpeg', width: 768, height: 512 }],
      ['GIF', gif, { type: 'image/gif', width: 10, height: 20 }],
      ['WebP with a canvas chunk', vp8x, { type: 'image/webp', width: 800, height: 600 }],
      ['SVG', text('\uFEFF <svg onload="x()"/>'), { problem: 'SVG drawings are not taken: they can hold scripts. Save the drawing as a PNG picture and add that.' }],
      ['text', text('Chapter one'), { problem: 'This file is not a picture a page can show (PNG, JPEG, WebP or GIF).' }],
      ['a PNG cut short', png(1, 1).subarray(0, 20), { problem: 'This picture is damaged: its size cannot be read.' }],
      ['a decompression bomb', png(100000, 100000), { problem: 'This picture is 100000 \u00d7 100000 pixels; pictures of up to 50 million pixels are taken.' }],
    ];
    for (const [name, bytes, expected] of cases) assert.deepEqual(readPicture(bytes), expected, name);
    assert.deepEqual(readPicture(png(10, 10), 26e6), { problem: 'This picture is 26 MB; pictures of up to 25 MB are taken.' });
  });

  it('finds the keys a page shows, each once, and no other address', () => {
    const a = 'a'.repeat(64);
    const b = '0123456789abcdef'.repeat(4);
    const html = `<img src="/picture/${a}"><p>x</p><img src="/picture/${b}" alt="b"><img src="/picture/${a}"><img src="https://e.example/picture/${b}0">`;
    assert.deepEqual(pictureKeysIn(html), [a, b]);
  });
});

describe('pictures in Markdown', () => {
  it('a picture is an image CommonMark reads with its description and its relative file', () => {
    const md = writeMarkdown([
      { kind: 'paragraph', atoms: [{ t: 'Before', m: 0, link: null }] },
      { kind: 'picture', alt: 'The [old]\nharbour', target: 'pictures/ab12.png' },
    ]);
    assert.equal(md, 'Before\n\n![The \\[old\\] harbour](pictures/ab12.png)');
    const xml = execFileSync('cmark', ['--to', 'xml'], { input: md, encoding: 'utf8' });
    assert.match(xml, /<image destination="pictures\/ab12.png"/);
    assert.match(xml, /<text xml:space="preserve">The \[old\] harbour<\/text>/);
  });

  it('the archive holds a picture\'s bytes as they are, beside the pages', async () => {
    const bytes = new Uint8Array(70000).map((_, i) => (i * 37) & 255);
    const zip = zipWriter();
    zip.add('Home.md', '![](pictures/ab.png)', 1);
    zip.addBytes('pictures/ab.png', bytes, 1);
    const dir = mkdtempSync(join(tmpdir(), 'ideaweave-pictures-'));
    try {
      const file = join(dir, 'a.zip');
      writeFileSync(file, Buffer.from(await zip.finish().arrayBuffer()));
      assert.match(execFileSync('unzip', ['-t', file], { encoding: 'utf8' }), /No errors detected/);
      assert.deepEqual(new Uint8Array(execFileSync('unzip', ['-p', file, 'pictures/ab.png'], { maxBuffer: 1 << 24 })), bytes);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
