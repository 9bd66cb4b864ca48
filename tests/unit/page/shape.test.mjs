// The notebook's one rule (for a stored notebook, an imported file and a
// restored backup) and the repair of a stored value the rule refuses.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { holdsPages, notebookProblem, repairNotebook } from '../../../web/app/pure/shape.js';

const page = (id, extra = {}) => ({ id, title: 'T ' + id, content: '', updated: 1, ...extra });
const trashed = (id, extra = {}) => page(id, { trashed: 2, ...extra });
const book = (pages, extra = {}) => ({ pages: Object.fromEntries(pages.map((p) => [p.id, p])), ...extra });
const withTrash = (trash, extra = {}) => ({ ...book([page('home'), page('p1')]), trash, ...extra });
const deep = JSON.parse('['.repeat(100000) + ']'.repeat(100000));

describe('the notebook rule', () => {
  // [case, value, why it is refused (as "the file"), or null]
  const cases = [
    ['a notebook', book([page('home'), page('p1')]), null],
    ['members of its own, kept', { ...book([page('home', { mood: 'calm' })]), meta: { author: 'Ana' } }, null],
    ['an empty trash and an id floor', withTrash({}, { idFloor: 5 }), null],
    ['a trashed page', withTrash({ p7: trashed('p7') }), null],
    ['an array', [], 'the file does not hold a notebook'],
    ['a number', 42, 'the file does not hold a notebook'],
    ['null', null, 'the file does not hold a notebook'],
    ['no pages', { notes: {} }, 'the file has no pages'],
    ['pages as a list', { pages: [] }, 'the file has no pages'],
    ['pages of 5', { pages: 5 }, 'the file has no pages'],
    ['no Home', book([page('p1')]), 'the file has no Home page'],
    ['a page that is null', { pages: { home: null } }, 'page "home" is not a page record'],
    ['a page that is a string', { pages: { home: 'Home' } }, 'page "home" is not a page record'],
    ['an id that differs', { pages: { home: page('p1') } }, 'page "home" has a different id'],
    ['a title that is a number', book([page('home', { title: 5 })]), 'page "home" has no title text'],
    ['content missing', { pages: { home: { id: 'home', title: 'H', updated: 1 } } }, 'page "home" has no content text'],
    ['a time that is text', book([page('home', { updated: 'today' })]), 'page "home" has no valid time'],
    // Finite, but past what a date can show: every search that found the page would throw.
    ['a time past what dates can show', book([page('home', { updated: 1e20 })]), 'page "home" has no valid time'],
    ['a time just before the first date', book([page('home', { updated: -8640000000000001 })]), 'page "home" has no valid time'],
    ['a long id, shortened in the reason', { pages: { home: page('home'), ['x'.repeat(50)]: null } },
      'page "' + 'x'.repeat(40) + '…" is not a page record'],
    ['a member nested 100,000 deep', book([page('home', { x: deep })]), 'the file is nested too deeply to be saved'],
    ['a trash that is a list', withTrash([]), 'its trash is not a set of pages'],
    ['a trashed page that is no record', withTrash({ p7: 'x' }), 'trashed page "p7" is not a page record'],
    ['a trashed page with another id', withTrash({ p7: trashed('p8') }), 'trashed page "p7" has a different id'],
    ['a trashed page without its time of trashing', withTrash({ p7: trashed('p7', { trashed: 'yesterday' }) }),
      'trashed page "p7" has no valid time of trashing'],
    ['Home in the trash', withTrash({ home: trashed('home') }), 'the Home page is in the trash'],
    ['a page both in the notebook and the trash', withTrash({ p1: trashed('p1') }), 'page "p1" is both in the notebook and in the trash'],
    ['an id floor that is not a time', withTrash({}, { idFloor: 'soon' }), 'its id floor is not a time'],
    ['an id floor below zero', withTrash({}, { idFloor: -1 }), 'its id floor is not a time'],
  ];
  for (const [name, value, reason] of cases) {
    it(`${name}: ${reason ?? 'accepted'}`, () => assert.equal(notebookProblem(value, 'the file'), reason));
  }

  it('names what it judges in the reason', () => {
    assert.equal(notebookProblem({ pages: 5 }, 'the stored notebook'), 'the stored notebook has no pages');
    assert.equal(notebookProblem({ pages: 5 }), 'the file has no pages');
  });
});

describe('the repair of a stored notebook the rule refuses', () => {
  const kept = page('p1', { title: 'Kept', content: 'kept words' });
  // [case, stored value, whether any page record is kept]
  const cases = [
    ['home of null', { pages: { home: null, p1: kept } }, true],
    ['home of a string', { pages: { home: 'Home' } }, false],
    ['pages of 5', { pages: 5 }, false],
    ['pages of []', { pages: [] }, false],
    ['no pages, a hand edit', { notes: { home: 'my chapter' } }, false],
    ['not an object at all', 'text', false],
    ['a title that is a number', { pages: { home: page('home', { title: 7, content: 'c' }) } }, true],
    ['a page without an id, content or time', { pages: { home: { title: 'H' }, p1: kept } }, true],
    ['a member nested 100,000 deep', { pages: { home: page('home', { deep }), p1: kept } }, true],
    ['a trash the rule refuses', { ...book([page('home'), kept]), trash: { home: trashed('home') }, idFloor: 3 }, true],
    ['"__proto__" as a page and a member', JSON.parse('{"__proto__":1,"pages":{"__proto__":{"title":"P"},"home":null}}'), true],
  ];
  for (const [name, value, holds] of cases) {
    it(`${name}: gives a notebook the rule accepts`, () => {
      assert.equal(holdsPages(value), holds);
      const repaired = repairNotebook(value);
      assert.equal(notebookProblem(repaired), null);
      assert.ok(Object.hasOwn(repaired.pages, 'home'));
      if (value?.pages?.p1) assert.deepEqual(repaired.pages.p1, kept);
    });
  }

  it('keeps what it can of each record and every other member', () => {
    const repaired = repairNotebook({ meta: { author: 'Ana' }, pages: { home: { title: 'H', tags: ['x'], deep }, p2: 5 } });
    assert.deepEqual(Object.keys(repaired), ['meta', 'pages']);
    assert.deepEqual(repaired.meta, { author: 'Ana' });
    assert.deepEqual(Object.keys(repaired.pages), ['home']);
    const { updated, ...home } = repaired.pages.home;
    assert.deepEqual(home, { title: 'H', tags: ['x'], id: 'home', content: '' });
    assert.equal(typeof updated, 'number');
    // An own "__proto__" stays a name, never the prototype.
    const odd = repairNotebook(JSON.parse('{"pages":{"__proto__":{"title":"P"},"home":null}}'));
    assert.ok(Object.hasOwn(odd.pages, '__proto__'));
    assert.equal(Object.getPrototypeOf(odd.pages), Object.prototype);
  });

  it('leaves out a trash and id floor the rule refuses, and keeps those it accepts', () => {
    assert.deepEqual(Object.keys(repairNotebook({ ...book([page('p1')]), trash: { home: trashed('home') }, idFloor: 3 })), ['pages']);
    const good = repairNotebook({ pages: { home: null }, trash: { p7: trashed('p7') }, idFloor: 3 });
    assert.deepEqual([Object.keys(good.trash), good.idFloor], [['p7'], 3]);
  });
});
