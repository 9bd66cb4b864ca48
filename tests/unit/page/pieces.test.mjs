// The notebook's serialised form made in pieces, each page record serialised
// again only when it changed, is exactly JSON.stringify of the notebook: on
// random notebooks through random edits, and on a table of odd members.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { notebookPieces, textOf } from '../../../web/app/pure/pieces.js';
import { firstDifference, seeded } from './random.mjs';

// How the pieces of `doc` differ from JSON.stringify, or null when they do not.
function differs(doc) {
  const made = textOf(notebookPieces(doc));
  const expected = JSON.stringify(doc);
  return made === expected ? null : firstDifference(made, expected);
}

describe('the notebook in pieces', () => {
  it('is JSON.stringify of random notebooks through random edits', () => {
    const failures = [];
    for (const seed of Array.from({ length: 60 }, (_, i) => 0x9e3779b9 ^ (i * 7919 + 1))) {
      const { rand, pick } = seeded(seed);
      const texts = ['', 'plain', 'Zürich', '日本語', '🖋 pen', 'quote " and \\ slash', 'line\nbreak', '\u2028\u2029', '\u200B',
        'lone \ud800', '<p>a <span class="link-word" data-id="p1">b</span>\u200B</p>', 'x'.repeat(3000)];
      const values = [0, -0, 1, -1.5, 1e21, 1e-7, 2 ** 53, NaN, Infinity, true, false, null, undefined, () => 1];
      const anyValue = () => (rand(3) === 0 ? pick(values) : rand(4) === 0 ? { nested: pick(texts), list: [pick(values)] } : pick(texts));
      const newId = () => pick(['p' + rand(1000), String(rand(50)), '__proto__', 'home', 'id ' + pick(texts)]);
      const record = (id) => {
        const r = { id, title: pick(texts), content: pick(texts), updated: 1767000000000 + rand(1e6) };
        if (rand(4) === 0) r[pick(['extra', 'tags', '__proto__', '7'])] = anyValue();
        return r;
      };
      const pages = {};
      for (let i = 0; i < 1 + rand(30); i++) { const id = i === 0 ? 'home' : newId(); pages[id] = record(id); }
      let doc = rand(2) === 0 ? { pages } : { before: anyValue(), pages, after: anyValue() };
      const fail = differs(doc);
      if (fail) failures.push({ seed, step: 'start', ...fail });
      // A page record, or null when the pick is not one.
      const recordAt = () => {
        const r = doc.pages[pick(Object.keys(doc.pages))];
        return r !== null && typeof r === 'object' && !Array.isArray(r) ? r : null;
      };
      const edits = [
        () => { const r = recordAt(); if (r) r.content += pick(texts); },
        () => { const r = recordAt(); if (r) r.title = pick(texts); },
        () => { const r = recordAt(); if (r) r.updated = pick(values); },
        () => { const id = newId(); doc.pages[id] = record(id); },
        () => { delete doc.pages[pick(Object.keys(doc.pages))]; },
        () => { const id = pick(Object.keys(doc.pages)); if (id) doc.pages[id] = { ...doc.pages[id] }; },
        () => { const r = recordAt(); if (r) { const v = r.title; delete r.title; r.title = v; } },
        () => { const r = recordAt(); if (r) r[pick(['extra', 'more', '0'])] = anyValue(); },
        () => { const r = recordAt(); if (r) delete r[pick(Object.keys(r))]; },
        () => { const r = recordAt(); if (r && r.extra && typeof r.extra === 'object') r.extra.nested = pick(texts); },
        () => { const id = pick(Object.keys(doc.pages)); if (id) doc.pages[id] = pick([pick(texts), null, 5, [1, 2], {}]); },
        () => { doc[pick(['before', 'after', 'trash', 'idFloor'])] = pick([anyValue(), { p9: record('p9') }]); },
        () => { if (doc.trash && typeof doc.trash === 'object') { const t = doc.trash[pick(Object.keys(doc.trash))]; if (t && typeof t === 'object') t.content += 'x'; } },
        () => { const { pages: p, ...rest } = doc; doc = rand(2) ? { ...rest, pages: p } : { pages: p, ...rest }; },
      ];
      for (let step = 0; step < 40; step++) {
        pick(edits)();
        const f = differs(doc);
        if (f) { failures.push({ seed, step, ...f }); break; }
      }
    }
    assert.deepEqual(failures, []);
  });

  it('is JSON.stringify of notebooks with odd members, before and after a change', () => {
    const cases = [
      ['members before and after pages', '{"a":1,"pages":{"home":{"id":"home","title":"H","content":"","updated":1}},"z":[1,{"b":2}]}'],
      ['unicode and escapes', '{"pages":{"home":{"id":"home","title":"🖋 \\u2028 \\u200b \\"q\\" \\\\","content":"<p>Zürich 日本語</p>","updated":1}}}'],
      ['"__proto__" as a page, a member and a top-level name', '{"__proto__":5,"pages":{"__proto__":{"id":"__proto__","title":"P","content":"","updated":2,"__proto__":{"x":1}},"home":{"id":"home","title":"H","content":"","updated":1}}}'],
      ['numbers that JSON writes its own way', '{"pages":{"home":{"id":"home","title":"H","content":"","updated":1e21,"n":-0,"m":1e-7,"k":12345678901234567890}}}'],
      ['ids that are array indices come first', '{"pages":{"home":{"id":"home","title":"H","content":"","updated":1},"10":{"id":"10","title":"","content":"","updated":1},"2":{"id":"2","title":"","content":"","updated":1}}}'],
      ['a trash of records', '{"pages":{"home":{"id":"home","title":"H","content":"","updated":1}},"trash":{"p1":{"id":"p1","title":"T","content":"x","updated":1,"trashed":2}},"idFloor":3}'],
      ['no pages at all', '{"pages":{}}'],
      ['records that are not objects', '{"pages":{"home":{"id":"home","title":"H","content":"","updated":1},"a":null,"b":"text","c":[1,{"d":2}],"e":7}}'],
    ];
    for (const [name, text] of cases) {
      const doc = JSON.parse(text);
      assert.equal(differs(doc), null, name);
      // Changes the pieces must notice: a member inside a nested object, a
      // record's member order, a member set to undefined, a new record.
      for (const r of Object.values(doc.pages)) {
        if (r && typeof r === 'object' && !Array.isArray(r)) {
          for (const v of Object.values(r)) if (v && typeof v === 'object') v.changed = true;
          // The same object, its members in another order ("id" last) and
          // one more that JSON leaves out.
          const entries = [...Object.entries(r).filter(([k]) => k !== 'id'), ['id', r.id], ['gone', undefined]];
          for (const k of Object.keys(r)) delete r[k];
          for (const [k, value] of entries) Object.defineProperty(r, k, { value, enumerable: true, writable: true, configurable: true });
        }
      }
      doc.pages.added = { id: 'added', title: '', content: '', updated: 0 };
      assert.equal(differs(doc), null, name + ', changed');
      assert.notEqual(textOf(notebookPieces(doc)), text, name + ', the change shows');
    }
  });
});
