// Bridge fuzz in the real host: thousands of random calls, each answered with
// exactly what a model of the command handler and the store predicts; values
// that cannot be stored faithfully are refused; the host keeps serving.
import { it } from 'node:test';
import assert from 'node:assert/strict';
import { Host, tempHome, removeHome } from '../host/harness.mjs';

// Runs in the page.
async function fuzz({ calls, seed }) {
  let s = seed | 0;  // xorshift32
  const rand = (n) => { s ^= s << 13; s ^= s >>> 17; s ^= s << 5; return (s >>> 0) % n; };
  const pick = (xs) => xs[rand(xs.length)];
  const big = (n, ch) => ch.repeat(n);
  const strings = ['', 'k', 'K', 'key', 'Zürich', '日本語', '\u200B', 'emoji 🖋', 'nul\u0000inside', 'quote " and \\ slash',
    big(100000, 'x'), big(20000, '日本 語🖋'), 'lone \ud800 high', 'lone \udc00 low', '\ud83d\udd8b pair'];
  const keys = ['k', 'K', '', 'ideaweave_data_v1', 'Zürich', 'nul\u0000inside', '\u200B', 'lone \ud800'];
  const numbers = [5, -12, 0, -0, 1.5, -0.25, 1e21, 2 ** 53, 1e-7, 18446744073709551615, 9223372036854775807];
  const names = ['get_store', 'set_store', 'remove_store', 'GET_STORE', 'Set_Store', 'get_store ', '', 'invoke', 'get-store',
    'set_storé', big(5000, 'n'), 'remove_store\u0000'];
  const value = (depth) => {
    switch (rand(depth > 2 ? 6 : 8)) {
      case 0: return null;
      case 1: return rand(2) === 0;
      case 2: return pick(numbers);
      case 3: case 4: case 5: return pick(strings);
      case 6: return Array.from({ length: rand(4) }, () => value(depth + 1));
      default: return Object.fromEntries(Array.from({ length: rand(4) }, () => [pick(['key', 'value', 'x']), value(depth + 1)]));
    }
  };
  const argsFor = () => {
    switch (rand(100)) {
      case 0: case 1: case 2: case 3: case 4: return undefined;
      case 5: case 6: case 7: case 8: case 9: return value(3);
      case 10: case 11: return { key: pick(keys), value: 10n };
      case 12: return { key: pick(keys), value: big(3 * 1024 * 1024 + rand(1000), 'v') };
      default: {
        const a = {};
        if (rand(8)) a.key = rand(5) ? pick(keys) : value(1);
        if (rand(4)) a.value = rand(4) ? pick(strings) : value(1);
        if (rand(3) === 0) a.extra = value(1);
        return a;
      }
    }
  };

  const lone = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;
  const hasLone = (v) => typeof v === 'string' ? lone.test(v)
    : Array.isArray(v) ? v.some(hasLone) : v && typeof v === 'object' ? Object.entries(v).some(([k, x]) => lone.test(k) || hasLone(x)) : false;
  const fixed = (x) => {
    const t = String(Math.abs(x));
    const m = /^(\d+)(?:\.(\d+))?e([+-]\d+)$/.exec(t);
    if (!m) return String(x);
    const digits = m[1] + (m[2] || '');
    const point = m[1].length + Number(m[3]);
    const body = point >= digits.length ? digits + '0'.repeat(point - digits.length)
      : point <= 0 ? '0.' + '0'.repeat(-point) + digits : digits.slice(0, point) + '.' + digits.slice(point);
    return (x < 0 ? '-' : '') + body;
  };
  const describe = (v) => {
    if (v === null) return 'null';
    if (typeof v === 'boolean') return 'boolean `' + v + '`';
    if (typeof v === 'number') {
      const t = JSON.stringify(v);
      if (/^-?\d+$/.test(t) && BigInt(t) >= -(2n ** 63n) && BigInt(t) <= 2n ** 64n - 1n) return 'integer `' + t + '`';
      return 'floating point `' + fixed(v) + '`';
    }
    return Array.isArray(v) ? 'sequence' : 'map';
  };
  const model = new Map();
  const order = { get_store: ['key'], set_store: ['key', 'value'], remove_store: ['key'] };
  const expect = (cmd, args) => {
    let text;
    try {
      text = JSON.stringify({ cmd, args: args === undefined ? {} : args });
    } catch (e) {
      return ['err-prefix', 'invalid args for command `' + cmd + '`: '];
    }
    if (hasLone(cmd) || hasLone(args)) return ['err-prefix', 'invalid message: '];
    if (!Object.hasOwn(order, cmd)) return ['err', 'command ' + cmd + ' not found'];
    const a = JSON.parse(text).args;
    const got = {};
    for (const name of order[cmd]) {
      const head = 'invalid args `' + name + '` for command `' + cmd + '`: ';
      if (!a || typeof a !== 'object' || Array.isArray(a) || !Object.hasOwn(a, name)) {
        return ['err', head + 'command ' + cmd + ' missing required key ' + name];
      }
      if (typeof a[name] !== 'string') return ['err', head + 'invalid type: ' + describe(a[name]) + ', expected a string'];
      got[name] = a[name];
    }
    if (cmd === 'get_store') return ['ok', model.has(got.key) ? model.get(got.key) : null];
    if (cmd === 'set_store') model.set(got.key, got.value);
    else model.delete(got.key);
    return ['ok', null];
  };

  const mismatches = [];
  const short = (v) => { const t = JSON.stringify(v) ?? String(v); return t.length > 120 ? t.slice(0, 120) + '…' : t; };
  for (let done = 0; done < calls;) {
    // A batch of calls made without waiting, checked as they settle.
    const batch = [];
    for (let i = 0; i < 20 && done < calls; i++, done++) {
      const cmd = rand(4) ? pick(names.slice(0, 3)) : pick(names);
      const args = argsFor();
      const want = expect(cmd, args);
      batch.push(window.__HOST__.invoke(cmd, args).then((v) => ['ok', v], (e) => ['err', e]).then((got) => {
        const ok = want[0] === 'err-prefix' ? got[0] === 'err' && typeof got[1] === 'string' && got[1].startsWith(want[1])
          : got[0] === want[0] && got[1] === want[1];
        if (!ok && mismatches.length < 10) mismatches.push({ cmd: short(cmd), args: short(args), want: short(want), got: short(got) });
      }));
    }
    await Promise.all(batch);
  }
  const still = await window.__HOST__.invoke('set_store', { key: 'alive', value: 'yes' }).then(() => window.__HOST__.invoke('get_store', { key: 'alive' }));
  return { mismatches, still };
}

it('answers thousands of random calls exactly as the handler is specified', { timeout: 900000 }, async () => {
  const home = tempHome();
  try {
    const host = await Host.start(home);
    // The page's own first save writes the notebook key the fuzz uses too:
    // let it end before the model starts.
    await host.until(`window.app?.notebook.data !== undefined && document.getElementById('autosaveStatus').textContent === 'Saved'`, 60000);
    await host.eval(`app.tours.finishOnboarding(); return true;`);
    // About a hundred calls carry 3 MB each: minutes on a loaded machine.
    const result = await host.eval(`return (${fuzz})({ calls: 3000, seed: 20261214 });`, 600000);
    assert.deepEqual(result, { mismatches: [], still: 'yes' });
    assert.equal(await host.close(), 0);
  } finally {
    removeHome(home);
  }
});
