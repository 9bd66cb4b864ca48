// The page history's word differences: what a version had and the text now
// lacks, what the text now has, and the quick count the list shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { changedWords, diffWords, wordsApart } from '../../../web/app/pure/word-diff.js';

const marked = (runs) => runs.map((r) => (r.kind === 'same' ? r.text : r.kind === 'added' ? '[+' + r.text + ']' : '[-' + r.text + ']')).join('');

test('differences are marked word by word, in reading order', () => {
  const cases = [
    ['Mara was born in the north.', 'Mara was born far in the south.', 'Mara was born [+far ]in the [-north][+south].'],
    ['', 'New words', '[+New words]'],
    ['Old words', '', '[-Old words]'],
    ['same text', 'same text', 'same text'],
    // A word is changed whole, not letter by letter; punctuation stands apart.
    ['She runs, quickly', 'She ran, quickly!', 'She [-runs][+ran], quickly[+!]'],
    ['Ünïcode wörds stay whole', 'Ünïcode wärds stay whole', 'Ünïcode [-wörds][+wärds] stay whole'],
    // A phrase rewritten is one change, not word against word.
    ['It was cold and dark here.', 'It was warm or bright here.', 'It was [-cold and dark][+warm or bright] here.'],
  ];
  for (const [before, after, expected] of cases) assert.equal(marked(diffWords(before, after)), expected, before + ' → ' + after);
});

test('both texts can be read back from the runs', () => {
  const before = 'one two three four five six seven';
  const after = 'zero one three four 4½ six eight seven';
  const runs = diffWords(before, after);
  assert.equal(runs.filter((r) => r.kind !== 'added').map((r) => r.text).join(''), before);
  assert.equal(runs.filter((r) => r.kind !== 'removed').map((r) => r.text).join(''), after);
  assert.deepEqual(changedWords(runs), { added: 3, removed: 2 });
});

test('a text rewritten past the limit is told apart as a whole', () => {
  const before = Array.from({ length: 3000 }, (_, i) => 'a' + i).join(' ');
  const after = Array.from({ length: 3000 }, (_, i) => 'b' + i).join(' ');
  const runs = diffWords(before, after);
  assert.deepEqual(runs.map((r) => r.kind), ['removed', 'added']);
  assert.deepEqual(changedWords(runs), { added: 3000, removed: 3000 });
});

test('the quick count counts words that one text has more often, order aside', () => {
  assert.deepEqual(wordsApart('a b c a', 'c a x d'), { added: 2, removed: 2 });
  assert.deepEqual(wordsApart('the same words', 'words the same'), { added: 0, removed: 0 });
});
