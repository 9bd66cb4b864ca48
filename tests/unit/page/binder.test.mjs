// The binder's tree from page records, its repair, the moves and the
// manuscript's outline.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  ROOT, binderRows, binderTree, childrenOf, keyMove, kindLabel, kindOf, manuscriptOutline, placeAt, rankBetween,
} from '../../../web/app/pure/binder.js';

// A notebook from [id, parent, rank] rows (parent and rank may be undefined).
function notebook(rows, extra = {}) {
  const pages = {};
  for (const [id, parent, rank] of rows) {
    pages[id] = { id, title: id.toUpperCase(), content: '<p>' + id + '</p>', updated: 1 };
    if (parent !== undefined) pages[id].parent = parent;
    if (rank !== undefined) pages[id].rank = rank;
  }
  return { pages, ...extra };
}

// The tree as text: "a(b c) d" lists each page with its children.
function shape(doc) {
  const tree = binderTree(doc);
  const show = (p) => childrenOf(tree, p).map((id) => (childrenOf(tree, id).length ? id + '(' + show(id) + ')' : id)).join(' ');
  return show(ROOT);
}

function apply(doc, changes) {
  for (const { id, parent, rank } of changes) {
    if (parent === ROOT) delete doc.pages[id].parent;
    else doc.pages[id].parent = parent;
    doc.pages[id].rank = rank;
  }
}

describe('kinds', () => {
  it('reads a known kind, and "Page" for none or one not known', () => {
    const cases = [[{ kind: 'character' }, 'character', 'Character'], [{ kind: 'chapter' }, 'chapter', 'Chapter'],
      [{}, '', 'Page'], [{ kind: 'dragon' }, '', 'Page'], [{ kind: 7 }, '', 'Page'], [{ kind: '__proto__' }, '', 'Page']];
    for (const [page, kind, label] of cases) {
      assert.equal(kindOf(page), kind);
      assert.equal(kindLabel(kindOf(page)), label);
    }
  });
});

describe('the tree', () => {
  it('orders children by rank, then unranked with Home first, then by id', () => {
    const doc = notebook([['p3'], ['home'], ['p1'], ['c', 'p1', 5], ['b', 'p1', 2], ['a', 'p1'], ['z', undefined, 1]]);
    assert.equal(shape(doc), 'z home p1(b c a) p3');
  });

  it('places every page of a damaged notebook at the root, and says why', () => {
    const doc = notebook([['home'], ['a', 'b'], ['b', 'c'], ['c', 'a'], ['d', 'd'], ['e', 'gone'], ['f', 'old'], ['g', 'e']],
      { trash: { old: { id: 'old', title: '', content: '', updated: 1, trashed: 2 } } });
    const tree = binderTree(doc);
    assert.deepEqual(tree.unplaced, [{ id: 'a', why: 'cycle' }, { id: 'd', why: 'self' }, { id: 'e', why: 'missing' },
      { id: 'f', why: 'trashed' }]);
    // The cycle a -> b -> c -> a keeps its order under the page lifted out of it.
    assert.equal(shape(doc), 'home a(c(b)) d e(g) f');
    assert.equal(binderRows(tree, () => true).length, Object.keys(doc.pages).length);
  });

  it('builds only the rows of unfolded pages, in order and depth', () => {
    const doc = notebook([['home'], ['m'], ['c1', 'm', 1], ['c2', 'm', 2], ['s1', 'c1', 1]]);
    const tree = binderTree(doc);
    const rows = (open) => binderRows(tree, (id) => open.includes(id)).map((r) => r.id + r.depth + (r.hasChildren ? '+' : ''));
    assert.deepEqual(rows([]), ['home0', 'm0+']);
    assert.deepEqual(rows(['m', 'c1']), ['home0', 'm0+', 'c11+', 's12', 'c21']);
  });
});

describe('moves', () => {
  const base = () => notebook([['home', undefined, 1], ['m', undefined, 2], ['c1', 'm', 1], ['c2', 'm', 2],
    ['s1', 'c1', 1], ['s2', 'c1', 2], ['s3', 'c2', 1], ['loose'], ['loose2']]);
  // [page, move, tree after, how many records change]
  const cases = [
    ['s2', 'up', 'home m(c1(s2 s1) c2(s3)) loose loose2', 1],
    ['s1', 'down', 'home m(c1(s2 s1) c2(s3)) loose loose2', 1],
    ['s1', 'up', null],
    ['s3', 'down', null],
    ['s2', 'outdent', 'home m(c1(s1) s2 c2(s3)) loose loose2', 1],
    ['c2', 'indent', 'home m(c1(s1 s2 c2(s3))) loose loose2', 1],
    ['c1', 'indent', null],
    ['m', 'outdent', null],
    ['loose2', 'up', 'home m(c1(s1 s2) c2(s3)) loose2 loose', 1],
    ['loose', 'indent', 'home m(c1(s1 s2) c2(s3) loose) loose2', 1],
    ['loose2', 'indent', 'home m(c1(s1 s2) c2(s3)) loose(loose2)', 1],
  ];
  for (const [id, move, after, changed] of cases) {
    it(`${id} ${move}`, () => {
      const doc = base();
      const tree = binderTree(doc);
      const changes = keyMove(doc, tree, id, move);
      if (after === null) return assert.equal(changes, null);
      assert.equal(changes.length, changed);
      apply(doc, changes);
      assert.equal(shape(doc), after);
    });
  }

  it('drops a scene into another chapter, changing only its record', () => {
    const doc = base();
    const changes = placeAt(doc, binderTree(doc), 's1', 'c2', 1);
    assert.deepEqual(changes.map((c) => c.id), ['s1']);
    apply(doc, changes);
    assert.equal(shape(doc), 'home m(c1(s2) c2(s3 s1)) loose loose2');
  });

  it('refuses to put a page under itself or its own child', () => {
    const doc = base();
    const tree = binderTree(doc);
    assert.equal(placeAt(doc, tree, 'm', 's1', 0), null);
    assert.equal(placeAt(doc, tree, 'c1', 'c1', 0), null);
  });

  it('ranks the siblings afresh only when two ranks leave no room', () => {
    assert.equal(rankBetween(1, 1 + Number.EPSILON), null);
    const doc = notebook([['home'], ['a', undefined, 1], ['b', undefined, 1 + Number.EPSILON], ['c', undefined, 9]]);
    const changes = placeAt(doc, binderTree(doc), 'c', ROOT, 1);
    assert.ok(changes.length > 1);
    apply(doc, changes);
    assert.equal(shape(doc), 'a c b home');
    // Many moves to the same gap keep working, each changing at most a few records.
    for (let i = 0; i < 200; i++) {
      const tree = binderTree(doc);
      const moved = childrenOf(tree, ROOT).at(-1);
      apply(doc, placeAt(doc, tree, moved, ROOT, 1));
    }
    assert.equal(new Set(childrenOf(binderTree(doc), ROOT)).size, 4);
  });
});

describe('the manuscript outline', () => {
  it('gives chapters and scenes in binder order, deeper pages folded into their scene', () => {
    const doc = notebook([['home'], ['m'], ['c2', 'm', 2], ['c1', 'm', 1], ['s2', 'c1', 2], ['s1', 'c1', 1],
      ['beat', 's1', 1], ['beat2', 'beat', 1]], { manuscript: { root: 'm', target: 1000 } });
    doc.pages.c1.title = '  Chapter\n<b>One</b>  ';
    assert.deepEqual(manuscriptOutline(doc), {
      rootId: 'm',
      title: 'M',
      chapters: [
        { id: 'c1', title: 'Chapter <b>One</b>', content: '<p>c1</p>', scenes: [
          { id: 's1', title: 'S1', content: '<p>s1</p><br><p>beat</p><br><p>beat2</p>' },
          { id: 's2', title: 'S2', content: '<p>s2</p>' },
        ] },
        { id: 'c2', title: 'C2', content: '<p>c2</p>', scenes: [] },
      ],
    });
  });

  it('is null without a manuscript, or when its root is gone', () => {
    assert.equal(manuscriptOutline(notebook([['home']])), null);
    assert.equal(manuscriptOutline(notebook([['home']], { manuscript: { root: 'gone' } })), null);
  });

  it('leaves trashed pages out', () => {
    const doc = notebook([['home'], ['m'], ['c1', 'm', 1]], { manuscript: { root: 'm' },
      trash: { s1: { id: 's1', title: 'S1', content: 'x', updated: 1, trashed: 2, parent: 'c1' } } });
    assert.deepEqual(manuscriptOutline(doc).chapters[0].scenes, []);
  });
});
