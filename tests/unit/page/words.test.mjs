// What counts as a word, and how counts read.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { countWords, wordsText } from '../../../web/app/pure/words.js';
import { backupMeta, pagesText, sizeText } from '../../../web/app/pure/backup-names.js';

describe('words', () => {
  // Text, and the words it holds.
  const cases = [
    ['', 0],
    [' \u00A0 \t\n \u200B ', 0],
    ['don’t stop, well-known — rock’n’roll', 4],
    ["it's a half-hearted o'clock", 4],
    ['a -- b \' c - d', 4],
    ['naïve cafe\u0301 Ünïcode 42 3.5', 6],
    ['Ma\u200Bra', 2],
    ['日本語 と Ελληνικά', 3],
    ['#tag @name (aside) "quoted"', 4],
  ];
  for (const [text, words] of cases) {
    it(`${JSON.stringify(text)} holds ${words}`, () => assert.equal(countWords(text), words));
  }

  it('reads as a number of words in the reader\'s digits', () => {
    assert.deepEqual([0, 1, 2, 40312].map(wordsText), ['0 words', '1 word', '2 words', '40,312 words']);
  });
});

describe('a backup in the list', () => {
  const cases = [
    [{ pages: 1, size: 0, kind: 'start' }, '1 page · 0 bytes · at start'],
    [{ pages: 2, size: 1, kind: 'auto' }, '2 pages · 1 byte · automatic'],
    [{ pages: 1200, size: 1023, kind: 'import' }, '1,200 pages · 1,023 bytes · before an import'],
    [{ pages: 3, size: 1024, kind: 'reset' }, '3 pages · 1.0 KB · before a reset'],
    [{ pages: 3, size: 10 * 1024, kind: 'restore' }, '3 pages · 10 KB · before a restore'],
    [{ pages: 3, size: 1536 * 1024, kind: 'unusable' }, '3 pages · 1.5 MB · a stored notebook that could not be used'],
    [{ pages: 3, size: 21 * 1024 * 1024, kind: 'other' }, '3 pages · 21 MB · the version written outside'],
    [{ pages: 0, size: 12, kind: 'unsaved' }, '0 pages · 12 bytes · unsaved changes of a window'],
    [{ pages: 1, size: 12, kind: 'later' }, '1 page · 12 bytes · later'],
  ];
  for (const [backup, line] of cases) {
    it(line, () => assert.equal(backupMeta(backup), line));
  }

  it('counts pages and sizes as the side panel shows them', () => {
    assert.deepEqual([pagesText(1), pagesText(10000)], ['1 page', '10,000 pages']);
    assert.deepEqual([sizeText(1023), sizeText(10239), sizeText(10240)], ['1,023 bytes', '10.0 KB', '10 KB']);
  });
});
