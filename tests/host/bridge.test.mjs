// The real host: start-up order, private origin and policy, the bridge, the
// store behind it, exit statuses. The bridge, policy and origin tests share
// one window (each with keys of its own); the others have a data folder and
// a window each.
import { describe, it, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { Host, tempHome, removeHome, readKv, runApp, dbPath, APP_ID } from './harness.mjs';

// The shared window and its data folder.
let host;
let shared;
before(async () => { shared = tempHome(); host = await Host.start(shared); });
after(async () => {
  assert.equal(host.loads, 2, 'nothing but the host reloaded the page');
  assert.equal(await host.close(), 0);
  removeHome(shared);
});

describe('bridge', () => {
  it('is installed before the page script, on a secure private origin', async () => {
    const seen = await host.eval(`return {
      inHost: app.storage.IN_HOST, secure: isSecureContext, origin: location.origin,
      subtle: typeof crypto.subtle, invoke: typeof __HOST__.invoke };`);
    assert.deepEqual(seen, { inHost: true, secure: true, origin: 'ideaweave://app', subtle: 'object', invoke: 'function' });
  });

  // A long text shown cut short may end inside a pair of surrogates: what the
  // page gives back still arrives, each string as the page had it.
  it('hands back a value holding a lone surrogate as it stands', async () => {
    const got = await host.eval(`return { cut: 'emoji 🖋'.slice(0, 7), low: '🖋'.slice(1), whole: ['🖋', 'Zürich'] };`);
    assert.deepEqual(got, { cut: 'emoji \ud83d', low: '\udd8b', whole: ['🖋', 'Zürich'] });
  });

  it('round-trips get, set and remove into the database file', async () => {
    const results = await host.eval(`
      const call = (c, a) => __HOST__.invoke(c, a).then((v) => ['ok', v], (e) => ['err', e]);
      return [
        await call('get_store', { key: 'never' }),
        await call('set_store', { key: 'k', value: 'Zürich \\u200b ✍️' }),
        await call('get_store', { key: 'k' }),
        await call('set_store', { key: 'empty', value: '' }),
        await call('get_store', { key: 'empty' }),
        await call('set_store', { key: 'gone', value: 'x' }),
        await call('remove_store', { key: 'gone', value: 'ignored' }),
        await call('get_store', { key: 'gone' }),
        await call('Get_Store', { key: 'k' }),
        await call('set_store', { key: 'k' }),
        await call('get_store', { key: 5 }),
        await call('get_store'),
      ];`);
    assert.deepEqual(results, [
      ['ok', null],
      ['ok', null],
      ['ok', 'Zürich \u200b ✍️'],
      ['ok', null],
      ['ok', ''],
      ['ok', null],
      ['ok', null],
      ['ok', null],
      ['err', 'command Get_Store not found'],
      ['err', 'invalid args `value` for command `set_store`: command set_store missing required key value'],
      ['err', 'invalid args `key` for command `get_store`: invalid type: integer `5`, expected a string'],
      ['err', 'invalid args `key` for command `get_store`: command get_store missing required key key'],
    ]);
    const kv = readKv(shared);
    assert.equal(kv.k, 'Zürich \u200b ✍️');
    assert.equal(kv.empty, '');
    assert.ok(!('gone' in kv));
  });

  it('settles unawaited calls in the order they were made', async () => {
    const order = await host.eval(`
      const seen = [];
      await Promise.all([
        __HOST__.invoke('set_store', { key: 'o', value: '1' }).then(() => seen.push('set 1')),
        __HOST__.invoke('nope', {}).catch(() => seen.push('error')),
        __HOST__.invoke('set_store', { key: 'o', value: '2' }).then(() => seen.push('set 2')),
        __HOST__.invoke('get_store', { key: 'o' }).then((v) => seen.push('get ' + v)),
      ]);
      return seen;`);
    assert.deepEqual(order, ['set 1', 'error', 'set 2', 'get 2']);
  });

  it('settles many unawaited calls, long and short, in call order, and the last write is what the store keeps', async () => {
    const seen = await host.eval(`
      const long = (i) => String(i).padEnd(40000 + i, 'x');  // a body of its own
      const seen = [];
      const calls = [];
      for (let i = 0; i < 60; i++) {
        const value = i % 3 === 0 ? long(i) : 'v' + i;
        calls.push(__HOST__.invoke('set_store', { key: 'many', value }).then(() => seen.push('set ' + i)));
        if (i % 7 === 0) calls.push(__HOST__.invoke('get_store', { key: 'many' }).then((v) => seen.push('get ' + i + ' ' + (v === value))));
      }
      await Promise.all(calls);
      return seen;`);
    const expected = [];
    for (let i = 0; i < 60; i++) {
      expected.push('set ' + i);
      if (i % 7 === 0) expected.push('get ' + i + ' true');
    }
    assert.deepEqual(seen, expected);
    assert.equal(readKv(shared).many, 'v59');
  });

  it('carries long arguments whole and keeps them in call order with short ones', async () => {
    // The longest string argument travels as the request body, in parts of
    // 1 MiB; the first is mostly three-byte text, so its UTF-8 outgrows the
    // first guess.
    const r = await host.eval(`
      const wide = '日本語'.repeat(15000) + ' \\u0000 🖋 ' + 'tail';
      const plain = 'x'.repeat(40000) + 'Zürich';
      const longKey = 'k'.repeat(50000);
      const call = (c, a) => __HOST__.invoke(c, a).then((v) => ['ok', v], (e) => ['err', e]);
      const seen = await Promise.all([
        call('set_store', { key: 'a', value: wide }),
        call('get_store', { key: 'a' }),
        call('set_store', { key: 'a', value: 'short' }),
        call('get_store', { key: 'a' }),
        call('set_store', { key: 'a', value: plain }),
        call('set_store', { key: longKey, value: 'under a long key' }),
        call('get_store', { key: longKey }),
        call('set_store', { key: 'b', value: plain }),
        call('remove_store', { key: 'b', value: wide }),
        call('nope', { value: plain }),
        call('set_store', { value: plain }),
      ]);
      seen[1][1] = seen[1][1] === wide;  // the driver's answer cannot hold NUL
      return seen;`);
    assert.deepEqual(r, [
      ['ok', null], ['ok', true], ['ok', null], ['ok', 'short'], ['ok', null], ['ok', null], ['ok', 'under a long key'],
      ['ok', null], ['ok', null],
      ['err', 'command nope not found'],
      ['err', 'invalid args `key` for command `set_store`: command set_store missing required key key'],
    ]);
    const kv = readKv(shared);
    assert.equal(kv.a, 'x'.repeat(40000) + 'Zürich');
    assert.equal(kv['k'.repeat(50000)], 'under a long key');
    assert.ok(!('b' in kv));
  });

  it('runs a call sent in parts only when every part has arrived whole', async () => {
    // Forged parts, as only a script in the page that knew the bridge's key
    // could send them: none may store anything, crash the host or stop it serving.
    const key = await host.request('bridgeKey');
    const r = await host.eval(`
      const post = (fields, bytes) => fetch('/__host__/call', { method: 'POST', body: new Uint8Array(bytes),
        headers: fields === null ? {} : { 'X-Host-Call': encodeURIComponent(JSON.stringify(
          Object.assign({ key: ${JSON.stringify(key)}, id: 'a', cmd: 'set_store', args: { key: 'forged' }, body: 'value', size: 2, partSize: 2, part: 0 }, fields))) } })
        .then((res) => res.text());
      const hi = [104, 105];
      return [
        (await post(null, hi)).includes('<title>'),
        await post({ cmd: 5 }, hi),
        await post({ id: 'b', size: 3, partSize: 3 }, hi),
        await post({ id: 'c', size: 1 }, hi),
        await post({ id: 'd' }, [0xff, 104]),
        await post({ id: 'e', size: 4 }, hi),
        await post({ id: 'e', size: 4 }, hi),
        await post({ id: 'e', size: 4, part: 1 }, hi),
        await post({ id: 'f', size: 2 ** 60, partSize: 2 ** 60 }, hi),
        await __HOST__.invoke('get_store', { key: 'forged' }),
        await post({ id: 'g', size: 4, args: { key: 'whole' } }, hi) + await post({ id: 'g', size: 4, part: 1, args: { key: 'whole' } }, hi),
        await __HOST__.invoke('get_store', { key: 'whole' }),
      ];`);
    const refused = (text) => JSON.stringify({ ok: false, value: text });
    const broken = refused('invalid message: the argument `value` did not arrive whole');
    assert.deepEqual(r, [
      true,
      refused('invalid message: the call is not described'),
      broken,
      broken,
      refused('invalid args for command `set_store`: `value` is not UTF-8 text: invalid utf-8 sequence of 1 bytes from index 0'),
      '{"ok":true}',
      broken,
      broken,
      refused('invalid message: the argument `value` is too large'),
      null,
      '{"ok":true}{"ok":true,"value":null}',
      'hihi',
    ]);
  });

  it('refuses every call that does not come from the bridge in the top frame', async () => {
    // Calls travel only as requests (there is no message channel for them): a
    // frame of the page's own origin, a call sent past the bridge with a
    // guessed key, and parts without the key are refused before any command
    // runs; so is a service of the window's. A service the window does not
    // have is an error, even with the key.
    const key = await host.request('bridgeKey');
    const r = await host.eval(`
      const frame = document.createElement('iframe');
      document.body.append(frame);
      const inFrame = frame.contentWindow;
      const call = (target, fields, body) => target.fetch('${'ideaweave://app'}/__host__/call', { method: 'POST', body,
        headers: { 'X-Host-Call': encodeURIComponent(JSON.stringify(Object.assign(
          { id: 'a', cmd: 'set_store', args: { key: 'forged', value: 'x' } }, fields))) } })
        .then((res) => res.json());
      const part = { args: { key: 'forged' }, body: 'value', size: 2, partSize: 2, part: 0 };
      return {
        bridgeInFrame: typeof inFrame.__HOST__,
        channels: [typeof window.webkit?.messageHandlers?.ideaweave, typeof inFrame.webkit?.messageHandlers?.ideaweave],
        fromFrame: await call(inFrame, {}),
        pastTheBridge: await call(window, { key: 'guess' }),
        partWithoutKey: await call(inFrame, part, 'hi'),
        partWithWrongKey: await call(inFrame, Object.assign({ key: ${JSON.stringify(key)}.replace(/^./, (c) => c === '0' ? '1' : '0') }, part), 'hi'),
        serviceFromFrame: await call(inFrame, { service: 'setSpelling', languages: ['en_US'] }),
        unknownService: await call(window, { key: ${JSON.stringify(key)}, service: 'format_disk' }),
        stored: await __HOST__.invoke('get_store', { key: 'forged' }),
        ownCall: await __HOST__.invoke('set_store', { key: 'own', value: 'fine' }),
      };`);
    const refused = { ok: false, value: 'calls are accepted only from the application\'s own page' };
    assert.deepEqual(r, {
      bridgeInFrame: 'undefined', channels: ['undefined', 'undefined'], fromFrame: refused, pastTheBridge: refused,
      partWithoutKey: refused, partWithWrongKey: refused, stored: null, ownCall: null,
      serviceFromFrame: refused, unknownService: { ok: false, value: 'service format_disk not found' },
    });
    const kv = readKv(shared);
    assert.equal(kv.own, 'fine');
    assert.ok(!('forged' in kv));
  });

  it('refuses values it cannot store faithfully, and keeps serving', async () => {
    const r = await host.eval(`
      const err = (p) => p.then(() => 'resolved', (e) => typeof e === 'string' ? e : 'not a string');
      return [
        await err(__HOST__.invoke('set_store', { key: 'unfaithful', value: 'lone \\ud800' })),
        await err(__HOST__.invoke('set_store', { key: 'unfaithful', value: 10n })),
        await __HOST__.invoke('get_store', { key: 'unfaithful' }),
      ];`);
    assert.match(r[0], /lone surrogate/);
    assert.match(r[1], /^invalid args for command `set_store`: /);
    assert.equal(r[2], null);
  });
});

describe('policy', () => {
  it('blocks scripts that are not the page script while style attributes apply', async () => {
    const r = await host.eval(`
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      const s = document.createElement('script');
      s.textContent = 'window.injected = true';
      document.body.append(s);
      const b = document.createElement('button');
      b.setAttribute('onclick', 'window.clicked = true');
      document.body.append(b);
      b.click();
      const d = document.createElement('div');
      d.innerHTML = '<p style="display:flex">x</p>';
      document.body.append(d);
      await new Promise((r) => setTimeout(r, 100));
      return { injected: !!window.injected, clicked: !!window.clicked,
               flex: getComputedStyle(d.firstChild).display, violations: violations.length > 0 };`);
    assert.deepEqual(r, { injected: false, clicked: false, flex: 'flex', violations: true });
  });

  it('closes base addresses, frames, forms and objects; long saves still reach the host', async () => {
    const r = await host.eval(`
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
      const base = document.createElement('base');
      base.href = 'https://elsewhere.example/';
      document.head.append(base);
      const frame = document.createElement('iframe');
      frame.src = '/x';
      document.body.append(frame);
      const form = document.createElement('form');
      form.action = '/f';
      document.body.append(form);
      form.submit();
      const object = document.createElement('object');
      object.data = '/o';
      document.body.append(object);
      const saved = await __HOST__.invoke('set_store', { key: 'long', value: 'x'.repeat(40000) });
      while (violations.length < 4) await new Promise((r) => setTimeout(r, 10));
      return { violations: violations.sort(), base: document.baseURI, frame: frame.contentWindow.location.href, saved };`);
    assert.deepEqual(r, {
      violations: ['base-uri', 'form-action', 'frame-src', 'object-src'],
      base: 'ideaweave://app/', frame: 'about:blank', saved: null,
    });
    assert.match(await host.request('uri'), /^ideaweave:\/\/app\/$/);
    assert.equal(readKv(shared).long.length, 40000);
  });
});

describe('origins', () => {
  it('refuses navigation away and new windows', async () => {
    const from = host.policies.length;
    const opened = await host.eval(`
      const opened = window.open('https://example.com/', '_blank');
      const a = document.createElement('a'); a.href = 'https://example.com/'; document.body.append(a); a.click();
      return opened;`);
    assert.equal(opened, null);
    await host.asked((uri) => uri === 'https://example.com/', 1, from);
    assert.match(await host.request('uri'), /^ideaweave:\/\/app\//);
    assert.equal(await host.eval(`return typeof __HOST__.invoke;`), 'function');
  });

  it('never shows a document of another origin, in the window or in a frame, so none can reach the bridge', async () => {
    const from = host.policies.length;
    await host.request('loadHtml', { html: '<p>elsewhere</p>', base: 'https://elsewhere.example/' });
    await host.asked((uri) => uri === 'https://elsewhere.example/', 1, from);
    assert.match(await host.request('uri'), /^ideaweave:\/\/app\//);
    assert.equal(await host.eval(`return document.body.textContent.includes('elsewhere');`), false);
    const frame = await host.eval(`
      const blocked = new Promise((resolve) => document.addEventListener('securitypolicyviolation',
        (e) => resolve(e.effectiveDirective), { once: true }));
      const frame = document.createElement('iframe');
      frame.src = 'https://elsewhere.example/';
      document.body.append(frame);
      const directive = await blocked;
      const shown = frame.contentWindow.location.href;
      frame.remove();
      return { directive, shown };`);
    assert.deepEqual(frame, { directive: 'frame-src', shown: 'about:blank' });
  });

  // Last in the window: it ends with the page loaded again.
  it('refuses every navigation inside the origin but the page asking the host to reload', async () => {
    // WebKit reports a meta refresh to the same address as a reload, like
    // location.reload(): the host tells them apart by starting the load itself.
    const triggers = [
      `const m = document.createElement('meta'); m.httpEquiv = 'refresh'; m.content = '0'; document.head.append(m);`,
      `const m = document.createElement('meta'); m.httpEquiv = 'refresh'; m.content = '0;url=/x'; document.head.append(m);`,
      'location.reload();', 'location.href = location.href;', "location.assign('/y');", 'history.go(0);',
      "const a = document.createElement('a'); a.href = '/z'; document.body.append(a); a.click();",
      "location.hash = 'h';",
    ];
    await host.eval(`window.marker = 'still here'; return true;`);
    for (const trigger of triggers) {
      // One at a time: WebKit drops a scheduled navigation that a later one replaces.
      const from = host.policies.length;
      await host.eval(`setTimeout(() => { ${trigger} }); return true;`);
      await host.asked((uri) => uri.startsWith('ideaweave://app/'), 1, from);
    }
    assert.deepEqual(await host.eval(`return [window.marker, location.href];`), ['still here', 'ideaweave://app/']);
    assert.equal(host.loads, 1);
    await host.eval(`__HOST__.reload(); return true;`);
    await host.loaded(2);
    assert.deepEqual(await host.eval(`return [window.marker || null, location.href];`), [null, 'ideaweave://app/']);
  });
});

// The rest have a data folder and a window each.
let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

describe('policy, in a window of its own', () => {
  it('does not run a page script that differs from its digest', async () => {
    const host = await Host.start(home, { DRIVER_TAMPER: '1' });
    const r = await host.eval(`return { ran: typeof window.app !== 'undefined', crumbs: document.getElementById('crumbs').childElementCount,
      styled: getComputedStyle(document.querySelector('header')).position };`);
    assert.deepEqual(r, { ran: false, crumbs: 0, styled: 'sticky' });
    assert.equal(await host.close(), 0);
  });
});

describe('start-up and exit', () => {
  it('keeps data across a restart and exits 0 on close', async () => {
    let host = await Host.start(home);
    await host.eval(`return __HOST__.invoke('set_store', { key: 'kept', value: 'across restarts' });`);
    assert.equal(await host.close(), 0);
    host = await Host.start(home);
    assert.equal(await host.eval(`return __HOST__.invoke('get_store', { key: 'kept' });`), 'across restarts');
    assert.equal(await host.close(), 0);
  });

  it('exits 101 with the text on stderr when the data folder cannot be made', async () => {
    writeFileSync(join(home, APP_ID), 'a file in the way');
    const r = runApp(home);
    assert.equal(r.code, 101);
    assert.equal(r.stderr.trim(), 'error while running ideaweave_writers application: File exists (os error 17)');
    assert.equal(readFileSync(join(home, APP_ID), 'utf8'), 'a file in the way');
  });

  it('exits 101 on a file that is no database and leaves it untouched', async () => {
    mkdirSync(join(home, APP_ID));
    const junk = 'chapter one, not a database\n'.repeat(200);
    writeFileSync(dbPath(home), junk);
    const r = runApp(home);
    assert.equal(r.code, 101);
    assert.equal(r.stderr.trim(), 'error while running ideaweave_writers application: file is not a database');
    assert.equal(readFileSync(dbPath(home), 'utf8'), junk);
    assert.ok(!existsSync(dbPath(home) + '-journal'));
  });
});
