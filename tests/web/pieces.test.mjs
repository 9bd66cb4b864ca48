// The notebook's serialised form made in pieces, each page record serialised
// again only when it changed, is exactly JSON.stringify of the notebook: on
// random notebooks through random edits, on a table of odd members, and
// through the bridge to the store.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, until } from './harness.mjs';

let browser;
let page;
before(async () => {
  browser = await launch();
  page = await openApp(browser);
});
after(() => browser.close());

// In the page: serialises `data` in pieces and says how it differs from
// JSON.stringify, or null when it does not.
function differs() {
  const made = textOf(notebookPieces());
  const expected = JSON.stringify(data);
  if (made === expected) return null;
  let at = 0;
  while (made[at] === expected[at]) at++;
  return { at, made: made.slice(Math.max(0, at - 40), at + 40), expected: expected.slice(Math.max(0, at - 40), at + 40) };
}

describe('the notebook in pieces', () => {
  it('is JSON.stringify of random notebooks through random edits', async () => {
    const failures = await page.evaluate(({ differs: source, seeds }) => {
      const check = new Function('return (' + source + ')();');
      const failures = [];
      for (const seed of seeds) {
        let s = seed;
        const rand = (n) => { s ^= s << 13; s ^= s >>> 17; s ^= s << 5; return (s >>> 0) % n; };
        const pick = (xs) => xs[rand(xs.length)];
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
        const doc = rand(2) === 0 ? { pages } : { before: anyValue(), pages, after: anyValue() };
        data = doc;
        const fail = check();
        if (fail) failures.push({ seed, step: 'start', ...fail });
        // A page record, or null when the pick is not one.
        const recordAt = () => {
          const r = data.pages[pick(Object.keys(data.pages))];
          return r !== null && typeof r === 'object' && !Array.isArray(r) ? r : null;
        };
        const edits = [
          () => { const r = recordAt(); if (r) r.content += pick(texts); },
          () => { const r = recordAt(); if (r) r.title = pick(texts); },
          () => { const r = recordAt(); if (r) r.updated = pick(values); },
          () => { const id = newId(); data.pages[id] = record(id); },
          () => { delete data.pages[pick(Object.keys(data.pages))]; },
          () => { const id = pick(Object.keys(data.pages)); if (id) data.pages[id] = { ...data.pages[id] }; },
          () => { const r = recordAt(); if (r) { const v = r.title; delete r.title; r.title = v; } },
          () => { const r = recordAt(); if (r) r[pick(['extra', 'more', '0'])] = anyValue(); },
          () => { const r = recordAt(); if (r) delete r[pick(Object.keys(r))]; },
          () => { const r = recordAt(); if (r && r.extra && typeof r.extra === 'object') r.extra.nested = pick(texts); },
          () => { const id = pick(Object.keys(data.pages)); if (id) data.pages[id] = pick([pick(texts), null, 5, [1, 2], {}]); },
          () => { data[pick(['before', 'after', 'trash', 'idFloor'])] = pick([anyValue(), { p9: record('p9') }]); },
          () => { if (data.trash && typeof data.trash === 'object') { const t = data.trash[pick(Object.keys(data.trash))]; if (t && typeof t === 'object') t.content += 'x'; } },
          () => { const { pages: p, ...rest } = data; data = rand(2) ? { ...rest, pages: p } : { pages: p, ...rest }; },
        ];
        for (let step = 0; step < 40; step++) {
          pick(edits)();
          const f = check();
          if (f) { failures.push({ seed, step, ...f }); break; }
        }
      }
      return failures;
    }, { differs: differs.toString(), seeds: Array.from({ length: 60 }, (_, i) => 0x9e3779b9 ^ (i * 7919 + 1)) });
    assert.deepEqual(failures, []);
  });

  it('is JSON.stringify of notebooks with odd members, before and after a change', async () => {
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
    const results = await page.evaluate(({ cases, differs: source }) => {
      const check = new Function('return (' + source + ')();');
      return cases.map(([name, text]) => {
        data = JSON.parse(text);
        const first = check();
        // Changes the pieces must notice: a member inside a nested object, a
        // record's member order, a member set to undefined, a new record.
        for (const r of Object.values(data.pages)) {
          if (r && typeof r === 'object' && !Array.isArray(r)) {
            for (const v of Object.values(r)) if (v && typeof v === 'object') v.changed = true;
            // The same object, its members in another order ("id" last) and
            // one more that JSON leaves out.
            const entries = [...Object.entries(r).filter(([k]) => k !== 'id'), ['id', r.id], ['gone', undefined]];
            for (const k of Object.keys(r)) delete r[k];
            for (const [k, value] of entries) Object.defineProperty(r, k, { value, enumerable: true, writable: true, configurable: true });
          }
        }
        data.pages.added = { id: 'added', title: '', content: '', updated: 0 };
        return [name, first, check(), textOf(notebookPieces()) === text];
      });
    }, { cases, differs: differs.toString() });
    for (const [name, first, changed, asStored] of results) {
      assert.equal(first, null, name);
      assert.equal(changed, null, name + ', changed');
      assert.equal(asStored, false, name + ', the change shows');
    }
  });

  it('reaches the store through the bridge byte for byte, in parts when long', async () => {
    const app = await openApp(browser, { host: {}, clock: false });
    await until(app, () => !saveTimer && runningSaves.size === 0);
    const outcome = await app.evaluate(async () => {
      // Just over one part of 2 MiB: the fake host keeps its store in session
      // storage, which holds little more.
      const prose = '<p>' + 'salt road lantern \u200B ümlaut 🖋 '.repeat(40) + '</p>';
      for (let i = 0; i < 1500; i++) data.pages['p' + i] = { id: 'p' + i, title: 'T' + i, content: prose, updated: i };
      await doSave();
      const first = window.fakeHost.store.get('ideaweave_data_v1') === JSON.stringify(data);
      data.pages.p7.content += ' more';
      window.fakeHost.calls.length = 0;  // its log of values fills session storage too
      await doSave();
      return [first, window.fakeHost.store.get('ideaweave_data_v1') === JSON.stringify(data), notebookPieces().reduce((n, p) => n + p.length, 0)];
    });
    assert.deepEqual(outcome.slice(0, 2), [true, true]);
    assert.ok(outcome[2] > 2 * 1024 * 1024, 'long enough to go in parts');
    await app.close();
  });
});
