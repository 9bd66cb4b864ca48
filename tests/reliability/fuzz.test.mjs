// Bridge fuzz in the real host: random calls of every command the host
// routes, with arguments of every shape (well typed and not, missing, extra,
// huge, not well-formed text, UTF-8 pieces that are not UTF-8, values JSON
// cannot write), one at a time and in bursts made without waiting. Every call
// settles with a value of its command's shape or with an error text, never
// hangs, and the host keeps serving; a refused call changes nothing stored
// (the table kv and the backup folder, compared from outside before and after
// it); what the store answers agrees with what the accepted calls wrote, and
// so does the table at the end.
import { it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Host, APP_ID, tempHome, removeHome, readKv, dbPath } from '../host/harness.mjs';

// Every command the host answers, with its arguments: `text` a string,
// `texts` an array of strings, `text?` a string that may be left out,
// `flag?` a boolean that may be left out,
// `versions` a list of versions of pages or its JSON text; and the
// shape of its value when it succeeds.
const COMMANDS = {
  get_store: { args: { key: 'text' }, value: 'text|null' },
  set_store: { args: { key: 'text', value: 'text' }, value: 'null' },
  remove_store: { args: { key: 'text' }, value: 'null' },
  remove_stores: { args: { keys: 'texts' }, value: 'null' },
  copy_store: { args: { key: 'text', to: 'text' }, value: 'null' },
  save_notebook: { args: { value: 'text' }, value: 'saved' },
  keep_my_version: { args: {}, value: 'kept' },
  reload_from_disk: { args: {}, value: 'null' },
  backup_now: { args: { kind: 'text', value: 'text?' }, value: 'backup|null' },
  list_backups: { args: {}, value: 'list' },
  read_backup: { args: { name: 'text' }, value: 'text' },
  delete_backup: { args: { name: 'text' }, value: 'null' },
  notebook_preview: { args: { ids: 'texts' }, value: 'preview|null' },
  read_notebook: { args: { next: 'flag?' }, value: 'part' },
  store_picture: { args: { data: 'text' }, value: 'picture' },
  read_picture: { args: { key: 'text' }, value: 'pictureData|null' },
  // Writes only to a file chosen in the save dialog: the fuzz chooses a few in its own folder.
  compile_manuscript: { args: { format: 'text', path: 'text', source: 'text' }, value: 'started' },
  keep_versions: { args: { versions: 'versions' }, value: 'null' },
  page_versions: { args: { page: 'text' }, value: 'versions' },
  forget_page_history: { args: { pages: 'texts' }, value: 'null' },
};

// The names in the host's table of commands (src/main/commands.cpp).
function routedCommands() {
  const source = readFileSync(new URL('../../src/main/commands.cpp', import.meta.url), 'utf8');
  const table = /kRoutes\{\{([\s\S]*?)\}\};/.exec(source);
  assert.ok(table, 'the table of commands is where the fuzz looks for it');
  return [...table[1].matchAll(/\{"([^"]+)",\s*\w+\}/g)].map((m) => m[1]);
}

it('knows every command the host routes, and no other', () => {
  assert.deepEqual(routedCommands().sort(), Object.keys(COMMANDS).sort());
});

// Runs in the page: installs window.fuzzer, whose turn() makes one call or a
// burst of calls, waits for them all and says how they went. `kv` is the
// table as the fuzz begins.
function installFuzzer({ seed, commands, kv, chosen }) {
  let s = seed | 0;  // xorshift32
  const rand = (n) => { s ^= s << 13; s ^= s >>> 17; s ^= s << 5; return (s >>> 0) % n; };
  const pick = (xs) => xs[rand(xs.length)];
  const big = (n, ch) => ch.repeat(n);
  const utf8 = new TextEncoder();
  const strings = ['', 'k', 'K', 'key', 'Zürich', '日本語', '\u200B', 'emoji 🖋', 'nul\u0000inside', 'quote " and \\ slash',
    big(100000, 'x'), big(20000, '日本 語🖋'), 'lone \ud800 high', 'lone \udc00 low', '\ud83d\udd8b pair',
    '{"pages":{"home":{"id":"home","title":"Home","content":"fuzz","updated":1}}}'];
  const keys = ['k', 'K', '', 'ideaweave_data_v1', 'ideaweave_theme', 'Zürich', 'nul\u0000inside', '\u200B', 'lone \ud800'];
  const numbers = [5, -12, 0, -0, 1.5, -0.25, 1e21, 2 ** 53, 1e-7, 18446744073709551615, 9223372036854775807];
  const kinds = ['import', 'reset', 'restore', 'unusable', 'unsaved', 'start', 'auto', 'other', '', 'IMPORT', 'restore ', 'x'];
  const strangeNames = ['', '.', '..', '../ideaweave.db', '/etc/passwd', 'backups', 'ideaweave.db',
    'backup-20260115T090000123Z-start-3p-0123456789abcdef.json', 'backup-x.json', '.backup-tmp', 'lone \ud800.json'];
  // A picture the host takes (a PNG of one pixel, in base64), and the same cut short.
  const onePixel = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  const pictures = [onePixel, onePixel.slice(0, 40)];
  const pictureKeys = [];  // keys the host gave back for pictures
  // Files the user chose in the save dialog, each taken by the first compile
  // that names it, and what it may be compiled to.
  const formats = ['markdown', 'epub', 'docx', 'pdf', 'PDF', 'md'];
  const backupNames = [];  // names the host gave back
  const mangled = ['GET_STORE', 'Set_Store', 'get_store ', '', 'invoke', 'get-store', 'set_storé', big(5000, 'n'),
    'remove_store\u0000', 'lone \ud800', 'constructor', '__proto__', 'toString'];

  const value = (depth) => {
    switch (rand(depth > 2 ? 6 : 8)) {
      case 0: return null;
      case 1: return rand(2) === 0;
      case 2: return pick(numbers);
      case 3: case 4: case 5: return pick(strings);
      case 6: return Array.from({ length: rand(4) }, () => value(depth + 1));
      default: return Object.fromEntries(Array.from({ length: rand(4) }, () => [pick(['key', 'value', 'x', 'kind', 'name']), value(depth + 1)]));
    }
  };
  // A string's UTF-8 in pieces, as the page sends a notebook; now and then
  // with bytes that are no UTF-8.
  const pieces = (text) => {
    const bytes = utf8.encode(text);
    const out = [];
    for (let at = 0; at < bytes.length || out.length === 0;) {
      const n = 1 + rand(Math.max(1, bytes.length));
      out.push(bytes.slice(at, at + n));
      at += n;
    }
    if (rand(3) === 0) out.splice(rand(out.length + 1), 0, Uint8Array.of(pick([0xff, 0xc3, 0xed, 0x80]), 0xa0, 0x80));
    return out;
  };
  const text = (name) => {
    if (rand(40) === 0) return big(3 * 1024 * 1024 + rand(1000), 'v');  // over three parts
    if (name === 'key' && pictureKeys.length > 0 && rand(4) === 0) return pick(pictureKeys);
    if (name === 'key' || name === 'to') return pick(keys);
    if (name === 'kind') return pick(kinds);
    if (name === 'format') return pick(formats);
    if (name === 'path' && rand(2)) return pick(chosen);
    if (name === 'data' && rand(2)) return pick(pictures);
    if (name === 'name') return backupNames.length > 0 && rand(2) ? pick(backupNames) : pick(strangeNames);
    return pick(strings);
  };
  const wellTyped = (type, name) => {
    if (type === 'versions') {
      const list = Array.from({ length: rand(3) }, () => ({ page: pick(['home', 'p1', 'lone \ud800']), time: pick(numbers),
        title: pick(strings), content: pick(strings), words: pick(numbers) }));
      return rand(2) ? JSON.stringify(list) : list;
    }
    if (type === 'flag?') return rand(2) === 0;
    if (type === 'texts') return Array.from({ length: rand(5) }, () => (name === 'ids' ? pick(['home', 'p1', '', 'lone \ud800']) : pick(keys)));
    const t = text(name);
    return name === 'value' && rand(3) === 0 ? pieces(t) : t;
  };
  const argsFor = (cmd) => {
    const argTypes = Object.hasOwn(commands, cmd) ? commands[cmd].args : { key: 'text', value: 'text' };
    switch (rand(20)) {
      case 0: return undefined;
      case 1: return value(3);
      case 2: return Object.assign(Object.fromEntries(Object.keys(argTypes).map((n) => [n, wellTyped(argTypes[n], n)])), { big: 10n });
      default: {
        const a = {};
        for (const [name, type] of Object.entries(argTypes)) {
          if (type.endsWith('?') ? rand(2) === 0 : rand(12) === 0) continue;  // left out
          a[name] = rand(8) ? wellTyped(type, name) : value(1);
        }
        if (rand(5) === 0) a[pick(['extra', 'key', 'cmd', 'id', 'body', 'part'])] = value(1);
        return a;
      }
    }
  };

  // The table as the accepted calls wrote it.
  const model = new Map(Object.entries(kv));
  const strict = new TextDecoder('utf-8', { fatal: true });
  const textOf = (v) => {
    if (typeof v === 'string') return v;
    if (Array.isArray(v) && v.length > 0 && v.every((p) => p instanceof Uint8Array)) {
      const all = new Uint8Array(v.reduce((n, p) => n + p.length, 0));
      let at = 0;
      for (const p of v) { all.set(p, at); at += p.length; }
      try { return strict.decode(all); } catch { return undefined; }
    }
    return undefined;
  };
  const isText = (v) => typeof v === 'string';
  const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const isBackup = (v) => isObject(v) && isText(v.name) && Number.isSafeInteger(v.time) && isText(v.kind)
    && Number.isSafeInteger(v.pages) && Number.isSafeInteger(v.size);
  const shapes = {
    null: (v) => v === null,
    'text|null': (v) => v === null || isText(v),
    text: isText,
    saved: (v) => v === null || (isObject(v) && isText(v.changed)),
    kept: (v) => isObject(v) && (v.backup === null || isBackup(v.backup)),
    'backup|null': (v) => v === null || isBackup(v),
    list: (v) => isObject(v) && isText(v.folder) && Array.isArray(v.backups) && v.backups.every(isBackup)
      && (v.problem === null || isText(v.problem)),
    part: (v) => v === null || isText(v) || (isObject(v) && v.whole === true),
    'preview|null': (v) => v === null || (isObject(v) && Array.isArray(v.ids) && v.ids.every(isText) && isObject(v.pages)),
    picture: (v) => isObject(v) && /^[0-9a-f]{64}$/.test(v.key) && isText(v.type) && [v.width, v.height, v.size].every(Number.isInteger),
    'pictureData|null': (v) => v === null || (isObject(v) && isText(v.type) && isText(v.data)),
    started: (v) => isObject(v) && v.started === true,
    versions: (v) => isObject(v) && Array.isArray(v.versions) && v.versions.every((x) => isObject(x) && isText(x.content)
      && isText(x.title) && Number.isSafeInteger(x.time) && Number.isSafeInteger(x.version)),
  };
  const short = (v) => {
    let t;
    try { t = JSON.stringify(v, (k, x) => (typeof x === 'bigint' ? x + 'n' : x instanceof Uint8Array ? `<${x.length} bytes>` : x)); } catch { t = String(v); }
    t = t ?? String(v);
    return t.length > 160 ? t.slice(0, 160) + '…' : t;
  };

  // A call accepted with an argument of the wrong type, or without one it
  // needs: its problem, or null. Pieces are a string's UTF-8.
  const mistyped = (cmd, a) => {
    for (const [name, type] of Object.entries(commands[cmd].args)) {
      const v = isObject(a) ? a[name] : undefined;
      const t = textOf(v);
      const fits = type === 'flag?' ? v === undefined || typeof v === 'boolean'
        : type === 'versions' ? Array.isArray(v) || (t !== undefined && t.isWellFormed())
        : type === 'texts' ? Array.isArray(v) && v.every((x) => isText(x) && x.isWellFormed())
        : t !== undefined ? t.isWellFormed() : type === 'text?' && v === undefined;
      if (!fits) return `accepted ${short(v)} as its argument ${name}`;
    }
    return null;
  };
  // What an accepted call wrote, into the model; a problem when the answer
  // does not agree with it.
  const accepted = (cmd, a, v) => {
    const arg = (name) => (isObject(a) ? textOf(a[name]) ?? a[name] : undefined);
    const wrong = mistyped(cmd, a);
    if (wrong) return wrong;
    switch (cmd) {
      case 'get_store': {
        const want = model.has(arg('key')) ? model.get(arg('key')) : null;
        return v === want ? null : `read ${short(v)}, the accepted calls wrote ${short(want)}`;
      }
      case 'set_store': case 'save_notebook':
        if (v === null) model.set(cmd === 'set_store' ? arg('key') : 'ideaweave_data_v1', arg('value'));
        return null;
      case 'read_notebook':
        if (v !== null || (isObject(a) && a.next)) return null;
        return model.has('ideaweave_data_v1') ? 'read no notebook, the accepted calls stored one' : null;
      case 'remove_store': model.delete(arg('key')); return null;
      case 'remove_stores': for (const key of arg('keys')) model.delete(key); return null;
      case 'copy_store': if (model.has(arg('key'))) model.set(arg('to'), model.get(arg('key'))); return null;
      case 'backup_now': if (v) backupNames.push(v.name); return null;
      case 'store_picture': pictureKeys.push(v.key); return null;
      case 'keep_my_version': if (v.backup) backupNames.push(v.backup.name); return null;
      case 'list_backups': for (const b of v.backups) if (!backupNames.includes(b.name)) backupNames.push(b.name); return null;
      default: return null;
    }
  };

  const HANG = 120000;
  window.fuzzer = {
    model,
    // One call, or a burst of up to eight made without waiting; settles
    // with, for each call: whether it was refused, and any problem.
    async turn() {
      const calls = Array.from({ length: rand(4) === 0 ? 2 + rand(7) : 1 }, () => {
        const cmd = rand(8) ? pick(Object.keys(commands)) : pick(mangled);
        return { cmd, args: argsFor(cmd) };
      });
      const answers = calls.map(({ cmd, args }) => window.__HOST__.invoke(cmd, args).then((v) => ({ ok: true, v }), (e) => ({ ok: false, e })));
      const out = [];
      for (let i = 0; i < calls.length; i++) {
        const { cmd, args } = calls[i];
        let timer;
        const got = await Promise.race([answers[i], new Promise((r) => { timer = setTimeout(() => r({ hang: true }), HANG); })]);
        clearTimeout(timer);
        const call = short(cmd) + ' ' + short(args);
        let problem = null;
        if (got.hang) problem = 'no answer';
        else if (!got.ok) problem = isText(got.e) && got.e.length > 0 ? null : 'refused without a text: ' + short(got.e);
        else if (!Object.hasOwn(commands, cmd)) problem = 'a command the host does not route answered ' + short(got.v);
        else if (!shapes[commands[cmd].value](got.v)) problem = 'answered ' + short(got.v);
        else problem = accepted(cmd, args, got.v);
        // A refused save of the notebook ({changed}) writes nothing either.
        const refused = !got.ok || (cmd === 'save_notebook' && got.v !== null && got.v !== undefined);
        out.push({ cmd: Object.hasOwn(commands, cmd) ? cmd : null, call, refused, problem, error: got.ok ? null : short(got.e) });
        if (got.hang) break;
      }
      return out;
    },
  };
  return true;
}

// The stored state, as another program sees it: a digest of the table kv
// (read by one sqlite3 shell kept open for the test, each read a transaction
// of its own) and the backup folder's files. Automatic backups are left out:
// they come on the host's own clock, after ten minutes of changes, whatever
// the call.
function storeWatcher(home) {
  const shell = spawn('sqlite3', ['-batch', dbPath(home)], { stdio: ['pipe', 'pipe', 'inherit'] });
  const answers = [];
  createInterface({ input: shell.stdout }).on('line', (line) => answers.shift()?.(line));
  shell.stdin.write('.timeout 5000\n');
  const digest = () => new Promise((resolve) => {
    answers.push(resolve);
    shell.stdin.write("SELECT hex(sha3_query('SELECT key, value FROM kv ORDER BY key'));\n");
  });
  const folder = join(home, APP_ID, 'backups');
  const files = () => {
    try {
      return readdirSync(folder).filter((name) => !/^backup-\w+-auto-/.test(name)).sort().map((name) => {
        const st = statSync(join(folder, name));
        return `${name} ${st.size} ${st.ino} ${st.mtimeMs}`;
      });
    } catch {
      return [];  // no folder yet
    }
  };
  return {
    async state() { return { kv: await digest(), backups: files() }; },
    close() { shell.stdin.end(); },
  };
}

it('answers every random call with its shape or an error text, and a refused one changes nothing stored', { timeout: 900000 }, async (t) => {
  const home = tempHome();
  try {
    const host = await Host.start(home);
    // The page's own first save, and what finishing the tour writes, end
    // before the fuzz looks at the store.
    await host.until(`window.app?.notebook.data !== undefined && document.getElementById('autosaveStatus').textContent === 'Saved'`, 60000);
    await host.eval(`app.tours.finishOnboarding(); return true;`);
    await host.until(`!app.saving.savePending() && app.saving.savesRunning() === 0 && app.storage.writesUnderWay().length === 0`, 60000);
    // Files chosen in the save dialog, as a writer would before a compile.
    const chosen = [];
    for (const name of ['a.md', 'b.epub', 'c.docx', 'd.pdf']) {
      await host.eval(`window.fuzzChosen = __HOST__.saveAs('book'); return true;`);
      await host.saveDialog();
      await host.request('answerSave', { path: join(home, name) });
      chosen.push(await host.eval(`return window.fuzzChosen.then((c) => c.path);`));
    }
    await host.eval(`return (${installFuzzer})(${JSON.stringify({ seed: 20261214, commands: COMMANDS, kv: readKv(home), chosen })});`);

    const problems = [];
    const outcomes = Object.fromEntries(Object.keys(COMMANDS).map((cmd) => [cmd, { accepted: 0, refused: 0 }]));
    const store = storeWatcher(home);
    let before = await store.state();
    // Some calls carry 3 MB: a minute on a loaded machine.
    try {
      for (let turn = 0; turn < 700 && problems.length < 10; turn++) {
        const results = await host.eval('return fuzzer.turn();', 600000);
        const after = await store.state();
        for (const r of results) {
          if (r.problem) problems.push(`${r.call}: ${r.problem}`);
          if (r.cmd) outcomes[r.cmd][r.refused ? 'refused' : 'accepted']++;
        }
        if (results.every((r) => r.refused)) {
          if (JSON.stringify(after) !== JSON.stringify(before)) {
            problems.push(`refused (${results.map((r) => r.call + ' -> ' + r.error).join('; ')}) but the store changed: `
              + `${JSON.stringify(before)} -> ${JSON.stringify(after)}`);
          }
        }
        before = after;
      }
    } finally {
      store.close();
    }
    t.diagnostic(`outcomes: ${JSON.stringify(outcomes)}`);
    assert.deepEqual(problems, []);
    // The fuzz reached both sides of every command.
    for (const [cmd, { accepted, refused }] of Object.entries(outcomes)) {
      assert.ok(accepted > 0 && refused > 0, `${cmd}: ${accepted} accepted, ${refused} refused`);
    }
    // The table holds what the accepted calls wrote, and the host still serves.
    const model = await host.eval(`return Object.fromEntries(fuzzer.model);`, 60000);
    assert.deepEqual(readKv(home), model);
    assert.equal(await host.eval(`return __HOST__.invoke('set_store', { key: 'alive', value: 'yes' }).then(() => __HOST__.invoke('get_store', { key: 'alive' }));`), 'yes');
    assert.equal(await host.close(), 0);
  } finally {
    removeHome(home);
  }
});
