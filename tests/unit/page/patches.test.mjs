// The page's save patches, spliced by the host's own code (the notebook_splice
// helper the build makes, named by NOTEBOOK_SPLICE), make exactly
// JSON.stringify of the notebook: on random notebooks through random edits
// (records changed, added, deleted, reordered, moved to the trash and back,
// other members, unicode), starting from a whole save or from the text the
// page read; and a text the host holds in another form than JSON.stringify's
// is refused where a patch would keep it, never spliced wrong.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { forgetHeld, nextSave, noteStored, textOf } from '../../../web/app/pure/pieces.js';
import { firstDifference, seeded } from './random.mjs';

const tool = process.env.NOTEBOOK_SPLICE;
let splice;

// Sends one line to the splice helper and gives its answer: {text} or {refused}.
function startSplice() {
  const proc = spawn(tool, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const answers = [];
  const waiting = [];
  createInterface({ input: proc.stdout }).on('line', (line) => {
    const answer = line[0] === '=' ? { text: line.slice(1) } : { refused: line.slice(1) };
    if (waiting.length) waiting.shift()(answer);
    else answers.push(answer);
  });
  return {
    send(line) {
      proc.stdin.write(line + '\n');
      return answers.length ? Promise.resolve(answers.shift()) : new Promise((resolve) => waiting.push(resolve));
    },
    close() { proc.stdin.end(); },
  };
}

// Saves `doc` as the page does: the patch, or the notebook whole, through the
// host's splice; a refused patch is followed by a whole save. Gives the text
// the host then holds and whether it came by a patch.
async function save(doc) {
  const next = nextSave(doc);
  if (next.patch === undefined) return { ...(await splice.send('W' + textOf(next.value))), patched: false };
  const answer = await splice.send('P' + next.patch);
  if (answer.text !== undefined) return { ...answer, patched: true };
  forgetHeld();
  return { ...(await splice.send('W' + textOf(nextSave(doc).value))), patched: false, refused: answer.refused };
}

describe('save patches spliced by the host', { skip: tool ? false : 'NOTEBOOK_SPLICE names no splice helper (ctest sets it)' }, () => {
  before(() => { splice = startSplice(); });
  after(() => splice.close());

  it('make JSON.stringify of random notebooks through random edits', async () => {
    const failures = [];
    let patched = 0;
    for (const seed of Array.from({ length: 40 }, (_, i) => 0x2545f491 ^ (i * 104729 + 3))) {
      const { rand, pick } = seeded(seed);
      const texts = ['', 'plain', 'Zürich', '日本語', '🖋 pen', 'quote " and \\ slash', 'line\nbreak', '\u2028\u2029', '\u200B',
        'tab\there \u0001', 'lone \ud800', '<p>a <span class="link-word" data-id="p1">b</span>\u200B</p>', 'x'.repeat(2000)];
      const values = [0, -0, 1, -1.5, 1e21, 1e-7, 2 ** 53, 1767000000000, NaN, true, false, null, undefined, () => 1];
      const anyValue = () => (rand(3) === 0 ? pick(values) : rand(4) === 0 ? { nested: pick(texts), list: [pick(values)] } : pick(texts));
      const newId = () => pick(['p' + rand(400), String(rand(40)), '__proto__', 'home', 'id ' + pick(texts)]);
      const record = (id) => {
        const r = { id, title: pick(texts), content: pick(texts), updated: 1767000000000 + rand(1e6) };
        if (rand(3) === 0) r[pick(['kind', 'parent', 'rank', 'target', '__proto__', '7'])] = anyValue();
        return r;
      };
      const pages = {};
      for (let i = 0; i < 1 + rand(25); i++) { const id = i === 0 ? 'home' : newId(); pages[id] = record(id); }
      let doc = rand(2) === 0 ? { pages } : { before: anyValue(), pages, idFloor: rand(100), trash: {} };
      const ids = (set) => (set && typeof set === 'object' ? Object.keys(set) : []);
      const recordAt = () => {
        const r = doc.pages[pick(ids(doc.pages))];
        return r !== null && typeof r === 'object' && !Array.isArray(r) ? r : null;
      };
      const edits = [
        () => { const r = recordAt(); if (r) r.content += pick(texts); },
        () => { const r = recordAt(); if (r) r.title = pick(texts); },
        () => { const r = recordAt(); if (r) r.updated = pick(values); },
        () => { const id = newId(); doc.pages[id] = record(id); },
        () => { delete doc.pages[pick(ids(doc.pages))]; },
        () => { const id = pick(ids(doc.pages)); if (id) doc.pages[id] = { ...doc.pages[id] }; },
        () => { const r = recordAt(); if (r) { const v = r.title; delete r.title; r.title = v; } },
        () => { const r = recordAt(); if (r) r[pick(['kind', 'rank', '0'])] = anyValue(); },
        () => { const r = recordAt(); if (r) delete r[pick(Object.keys(r))]; },
        () => { const r = recordAt(); if (r && r.kind && typeof r.kind === 'object') r.kind.nested = pick(texts); },
        () => { const id = pick(ids(doc.pages)); if (id) doc.pages[id] = pick([pick(texts), null, 5, [1, 2], {}, undefined]); },
        // Reorders: a page taken out and put back last, or the pages reversed.
        () => { const id = pick(ids(doc.pages)); if (id) { const r = doc.pages[id]; delete doc.pages[id]; doc.pages[id] = r; } },
        () => { doc.pages = Object.fromEntries(Object.entries(doc.pages).reverse()); },
        // To the trash and back.
        () => {
          const id = pick(ids(doc.pages));
          if (!id) return;
          if (!doc.trash || typeof doc.trash !== 'object') doc.trash = {};
          doc.trash[id] = doc.pages[id];
          delete doc.pages[id];
        },
        () => { const id = pick(ids(doc.trash)); if (id) { doc.pages[id] = doc.trash[id]; delete doc.trash[id]; } },
        () => { doc[pick(['before', 'after', 'trash', 'idFloor', 'manuscript'])] = pick([anyValue(), { p9: record('p9') }, ['p1', 'p2']]); },
        () => { delete doc[pick(['before', 'after', 'trash', 'idFloor', 'manuscript'])]; },
        () => { const { pages: p, ...rest } = doc; doc = rand(2) ? { ...rest, pages: p } : { pages: p, ...rest }; },
      ];
      // From a whole save, or from the text read at a start.
      forgetHeld();
      if (rand(2) === 0) {
        const text = JSON.stringify(doc);
        await splice.send('W' + text);
        doc = JSON.parse(text);
        noteStored(doc);
      }
      for (let step = 0; step < 30; step++) {
        for (let n = 1 + rand(3); n > 0; n--) pick(edits)();
        const expected = JSON.stringify(doc);
        const saved = await save(doc);
        if (saved.patched) patched++;
        if (saved.text !== expected) {
          failures.push({ seed, step, refused: saved.refused, ...firstDifference(saved.text || '', expected) });
          break;
        }
      }
    }
    assert.deepEqual(failures, []);
    assert.ok(patched > 600, `most saves are patches (${patched} of 1200)`);
  });

  it('are refused where they would keep what the host holds in another form, and the whole save follows', async () => {
    // Texts another program could have written, and the record the page
    // edits in each; every other record is kept by the patch.
    const cases = [
      ['white space inside a record', '{"pages":{"home":{"id":"home","title":"H" },"a":{"id":"a"}}}', 'a'],
      ['an escape JSON.stringify does not write', '{"pages":{"home":{"id":"home","title":"\\u0048"},"a":{"id":"a"}}}', 'a'],
      ['a number written another way', '{"n":1.0,"pages":{"home":{"id":"home","updated":1e3},"a":{"id":"a"}}}', 'a'],
      ['ids a parse puts first', '{"pages":{"home":{"id":"home"},"10":{"id":"10"},"2":{"id":"2"}}}', 'home'],
      ['white space between the pages', '{"pages":{"home":{"id":"home"}, "a":{"id":"a"}}}', 'a'],
      ['a page written twice', '{"pages":{"home":{"id":"home"},"home":{"id":"home","title":"last"}}}', 'home'],
    ];
    for (const [name, text, edited] of cases) {
      forgetHeld();
      await splice.send('W' + text);
      const doc = JSON.parse(text);
      noteStored(doc);
      doc.pages[edited].title = 'edited';
      const saved = await save(doc);
      assert.equal(saved.patched, false, name);
      assert.match(saved.refused, /^the save's patch was refused: /, name);
      assert.equal(saved.text, JSON.stringify(doc), name);
      // From then on the host holds the page's own text, and patches go.
      doc.pages[edited].title = 'again';
      const next = await save(doc);
      assert.deepEqual([next.patched, next.text], [true, JSON.stringify(doc)], name);
    }
  });
});
