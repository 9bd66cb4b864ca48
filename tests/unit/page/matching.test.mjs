// How search, the page finder and find in page match what is typed.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { findIn, foldChar, foldQuery, rankByTitle, searchMatches, titledLike } from '../../../web/app/pure/matching.js';

const titleOf = (page) => page.title.toLowerCase();

describe('the page finder', () => {
  const pages = [
    { id: 'a', title: 'Tamara', updated: 1 },      // inside a word
    { id: 'b', title: 'Marathon', updated: 2 },    // begins with it
    { id: 'c', title: 'Old Mara', updated: 3 },    // a word begins with it
    { id: 'd', title: 'Mara', updated: 4 },        // the title itself
    { id: 'e', title: 'Mara Vell', updated: 5 },   // begins with it, edited later
    { id: 'f', title: 'Harbour', updated: 6 },
    { id: 'g', title: '  mara  ', updated: 7 },    // the title itself, spaced
  ];
  const cases = [
    ['mara', ['g', 'd', 'e', 'b', 'c', 'a']],
    ['  MARA ', ['g', 'd', 'e', 'b', 'c', 'a']],
    ['ara', ['g', 'e', 'd', 'c', 'b', 'a']],
    ['', ['g', 'f', 'e', 'd', 'c', 'b', 'a']],
    ['bour', ['f']],
    ['x', []],
  ];
  for (const [query, ids] of cases) {
    it(`ranks ${JSON.stringify(query)}: the title, titles that begin with it, a word that does, then the rest`, () => {
      assert.deepEqual(rankByTitle(pages, query, titleOf).map((p) => p.id), ids);
    });
  }

  it('offers the page titled like the words: case and spaces at the ends ignored, the latest of equals', () => {
    assert.equal(titledLike(pages, ' MARA ', titleOf).id, 'g');
    assert.equal(titledLike(pages.slice(0, 6), 'mara', titleOf).id, 'd');
    assert.equal(titledLike(pages, 'Mara Vel', titleOf), null);
    assert.equal(titledLike(pages, '   ', titleOf), null);
  });
});

describe('search', () => {
  // [lower-cased title, lower-cased text, query, matches]
  const cases = [
    ['mara', 'a smuggler.', 'mar', true],
    ['mara', 'a smuggler.', 'smug', true],
    ['mara', 'a smuggler.', 'mara a', true],        // across the space between title and text
    ['mara', 'a smuggler.', 'ara a sm', true],
    ['mara', 'a smuggler.', 'maraa', false],       // no space between them
    ['old mara', 'x', 'old mara x', true],
    ['mara', 'a smuggler.', 'mara  a', false],
    ['', '', ' ', true],
  ];
  for (const [title, text, query, matches] of cases) {
    it(`${JSON.stringify(query)} in ${JSON.stringify(title)} + ${JSON.stringify(text)}: ${matches}`, () => {
      assert.equal(searchMatches(title, text, query), matches);
    });
  }
});

describe('find in page', () => {
  it('folds case where a character stays one, and a no-break space to a space', () => {
    assert.deepEqual(['A', 'Ü', '\u00A0', 'İ', 'ß', 'x'].map(foldChar), ['a', 'ü', ' ', 'İ', 'ß', 'x']);
  });

  it('finds every match, none overlapping, and nothing for white space', () => {
    const text = 'mara sails. mara\n\nmara aaaa';
    assert.deepEqual(findIn(text, foldQuery('MARA')), [0, 12, 18]);
    assert.deepEqual(findIn(text, foldQuery('aa')), [23, 25]);
    assert.deepEqual(findIn(text, foldQuery('ma\u200Bra')), [0, 12, 18]);
    assert.equal(foldQuery(' \u00A0 '), '');
    assert.equal(foldQuery('\u200B'), '');
  });
});
