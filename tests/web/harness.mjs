// Opens the front end in headless Chromium, in its browser mode (local
// storage) or with the host's bridge over a scripted transport, under a
// controllable clock. Every page gets a fresh browser context: its own storage.
// Script run in the page reaches the app through `app`, the one object the
// page offers its tests (each module's interface under its name, see
// web/app/main.js), and its elements through their ids.
import { chromium } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { randomUUID } from 'node:crypto';

const documentPath = process.env.DOCUMENT_PATH ||
  fileURLToPath(new URL('../../build/generated/index.html', import.meta.url));
export const html = readFileSync(documentPath, 'utf8');
// A secure origin, as the host's private one is.
export const ORIGIN = 'https://lumora.test';
export const T0 = Date.UTC(2026, 0, 15, 9, 0, 0);

// Chromium's headless shell (Debian's chromium-headless-shell): the same
// engine as the browser, without the browser around it, which took about half
// again as much of the machine's time for the same tests.
export const browserOptions = {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium-headless-shell',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run'],
};

// The browser for a test file: the one that tests/web/run.mjs shares among
// all of them (closing it only lets go of it), or one of its own.
export function launch() {
  const shared = process.env.SHARED_BROWSER;
  return shared ? chromium.connect(shared) : chromium.launch(browserOptions);
}

// The host's bridge in the page is the real one (src/shell/bridge.js), put in
// before the page's script as the host does; what stands in for the host is
// its transport: the requests that carry the calls. Behind it is a store of strings that tests steer through
// window.fakeHost. Its store and its log of calls live in session storage, so
// they outlast a reload.
export const bridgeScript = readFileSync(fileURLToPath(new URL('../../src/shell/bridge.js', import.meta.url)), 'utf8')
  .replaceAll('__HOST_BRIDGE_KEY__', 'test-key').replaceAll('__HOST_ORIGIN__', ORIGIN);

function installFakeHost(seed) {
  const saved = sessionStorage.getItem('fakeHost');
  const state = saved ? JSON.parse(saved) : { store: seed.store || {}, calls: [], backups: seed.backups || [], versions: seed.versions || [] };
  const persist = () => sessionStorage.setItem('fakeHost', JSON.stringify({ store: Object.fromEntries(fake.store), calls: fake.calls, backups: fake.backups, versions: fake.versions }));
  const fake = {
    store: new Map(Object.entries(state.store)),
    calls: state.calls,
    failGet: new Map(Object.entries(seed.failGet || {})), // key -> error text
    failSet: null,                                       // error text for every write
    hold: null,                                          // a promise every write waits for
    // With `holdRead` in the seed: the notebook's read waits until letRead().
    readHeld: null,
    letRead: null,
    backups: state.backups,                              // [{name, kind, text, time}], oldest first
    versions: state.versions,                            // the page history: [{version, page, time, title, content, words}], as kept
    keepVersions(text) {
      for (const v of JSON.parse(text)) fake.versions.push({ version: fake.versions.length + 1, ...v });
      persist();
    },
    failBackup: seed.failBackup ?? null,                 // error text for every backup
    outside: null,                                       // what changed outside: saves of the notebook refused
    setAside: null,                                      // where "Keep my version" put a file that was no database
    fileAtPath: null,                                    // the keys of another file "Reload from disk" finds
    messages: [],                                        // [channel, message] the page posted
    // The window's services: the dictionaries installed and the languages checked in.
    spelling: { dictionaries: ['en_GB', 'en_US'], languages: ['en_US'] },
    opened: [],                                          // the folders openFolder was asked for
    serve(call) {
      if (call.service === 'spelling') return { ok: true, value: fake.spelling };
      if (call.service === 'setSpelling') {
        fake.spelling = { ...fake.spelling, languages: call.languages };
        return { ok: true, value: fake.spelling };
      }
      if (call.service === 'openFolder') {
        fake.opened.push(call.folder);
        return { ok: true, value: null };
      }
      return { ok: false, value: 'service ' + call.service + ' not found' };
    },
    // Settles one call as {ok, value}, as the host answers it. Answers come on
    // microtasks, so that a paused clock does not hold them back.
    async handle(cmd, args) {
      // The notebook's own save is logged like a write of its key.
      const entry = cmd === 'remove_stores' ? [cmd, args.keys] : cmd === 'copy_store' ? [cmd, args.key, args.to]
        : [cmd, cmd === 'save_notebook' ? 'ideaweave_data_v1' : args.key, args.value];
      fake.calls.push(entry);
      persist();
      try {
        const value = await fake.run(cmd, args);
        // A patch is logged as the text it stored.
        if (cmd === 'save_notebook' && args.patch !== undefined && value === null) {
          entry[2] = fake.store.get('ideaweave_data_v1');
          persist();
        }
        return { ok: true, value };
      } catch (e) {
        return { ok: false, value: e };
      }
    },
    async run(cmd, args) {
      switch (cmd) {
        case 'backup_now': return fake.backup(args);
        case 'keep_my_version': return fake.keepMine();
        case 'list_backups':
          return { folder: '/data/backups', problem: fake.failBackup,
            backups: fake.backups.map((b, i) => ({ name: b.name, time: b.time || i + 1, kind: b.kind, pages: 1, size: b.text.length })).reverse() };
        case 'read_backup': return fake.backups.find((b) => b.name === args.name).text;
        case 'delete_backup': {
          const at = fake.backups.findIndex((b) => b.name === args.name);
          if (at < 0) throw 'no backup is named ' + args.name;
          fake.backups.splice(at, 1);
          persist();
          return null;
        }
        case 'keep_versions': fake.keepVersions(args.versions); return null;
        case 'page_versions':
          return { versions: fake.versions.filter((v) => v.page === args.page).sort((a, b) => b.time - a.time || b.version - a.version) };
        case 'forget_page_history':
          fake.versions = fake.versions.filter((v) => !args.pages.includes(v.page));
          persist();
          return null;
        case 'reload_from_disk':
          fake.outside = null;
          fake.savedId = null;
          if (fake.fileAtPath) fake.store = new Map(Object.entries(fake.fileAtPath));
          return null;
        case 'read_notebook':
          return { whole: true };  // read with get_store, which a test may hold
        case 'notebook_preview': {
          // With `preview` in the seed: the stored trail's records as stored.
          if (!seed.preview) break;
          const { pages } = JSON.parse(fake.store.get('ideaweave_data_v1'));
          return { ids: Object.keys(pages), pages: Object.fromEntries(args.ids.filter((id) => Object.hasOwn(pages, id)).map((id) => [id, pages[id]])) };
        }
        case 'get_store':
          if (args.key === 'ideaweave_data_v1' && fake.readHeld) await fake.readHeld;
          // A value that is not valid text: `lossy` in the seed gives it repaired.
          if (args.lossy && seed.lossy && Object.hasOwn(seed.lossy, args.key)) return { value: seed.lossy[args.key], repaired: true };
          if (fake.failGet.has(args.key)) throw fake.failGet.get(args.key);
          return fake.store.has(args.key) ? fake.store.get(args.key) : null;
        default:
      }
      if (fake.hold) await fake.hold;
      if (!['set_store', 'remove_store', 'remove_stores', 'copy_store', 'save_notebook'].includes(cmd)) throw 'command ' + cmd + ' not found';
      if (fake.failSet !== null) throw fake.failSet;
      if (cmd === 'save_notebook') {
        const text = args.patch === undefined ? args.value : fake.patched(args);
        if (text === null) return { refused: 'the save\'s patch was refused: it was made against another text than the one stored' };
        if (fake.outside !== null) return { changed: fake.outside };
        fake.store.set('ideaweave_data_v1', text);
        fake.savedId = args.id;
        if (args.versions !== undefined) fake.keepVersions(args.versions);
      } else if (cmd === 'set_store') fake.store.set(args.key, args.value);
      else if (cmd === 'remove_stores') for (const key of args.keys) fake.store.delete(key);
      else if (cmd === 'copy_store') { if (fake.store.has(args.key)) fake.store.set(args.to, fake.store.get(args.key)); }
      else fake.store.delete(args.key);
      persist();
      return null;
    },
    savedId: null,                                       // the id of the text the last save stored
    patches: 0,                                          // how many saves came as patches
    // The text a save's patch makes of the one it was made against, as the
    // host splices it, or null when that is not the text stored.
    patched({ base, patch }) {
      const stored = fake.store.get('ideaweave_data_v1');
      if (stored === undefined || (base !== 'stored' && base !== fake.savedId)) return null;
      fake.patches++;
      const old = JSON.parse(stored);
      const members = JSON.parse(patch).members.map((m) => {
        const name = JSON.parse(m.key);
        if (m.value !== undefined) return m.key + ':' + m.value;
        if (!m.records) return m.key + ':' + JSON.stringify(old[name]);
        const before = old[name];
        const put = new Map(m.records.put || []);
        let keys = m.records.order;
        if (!keys) {
          const drop = new Set(m.records.drop || []);
          keys = Object.keys(before).map((id) => JSON.stringify(id)).filter((k) => !drop.has(k));
          const listed = new Set(keys);
          for (const k of put.keys()) if (!listed.has(k)) keys.push(k);
        }
        return m.key + ':{' + keys.map((k) => k + ':' + (put.has(k) ? put.get(k) : JSON.stringify(before[JSON.parse(k)]))).join(',') + '}';
      });
      return '{' + members.join(',') + '}';
    },
    // Keeps the version stored "outside" as a backup and accepts it.
    keepMine() {
      return fake.backup({ kind: 'other' }).then((backup) => { fake.outside = null; fake.savedId = null; return { backup, setAside: fake.setAside }; });
    },
    // Keeps the given text, or the stored notebook, as the host's backups do.
    backup({ kind, value }) {
      return Promise.resolve().then(() => {
        if (fake.failBackup !== null) throw fake.failBackup;
        const text = value !== undefined ? value : fake.store.get('ideaweave_data_v1');
        if (text === undefined) return null;
        const entry = { name: `backup-${fake.backups.length + 1}-${kind}.json`, kind, text, time: Date.now() };
        fake.backups.push(entry);
        persist();
        return { name: entry.name, time: Date.now(), kind, pages: 0, size: text.length };
      });
    },
  };

  // The channels only tell the host things: whether Undo and Redo are
  // possible, the theme (kept in fakeHost.messages).
  const told = (channel) => ({ postMessage(message) { fake.messages.push([channel, message]); } });
  window.webkit = { messageHandlers: { ideaweaveEditing: told('editing'), ideaweaveAppearance: told('appearance') } };

  // Calls: POSTs whose header describes the call and whose bodies are the
  // parts of its body argument in UTF-8; the request that completes the call
  // is answered with its settlement, a string result as the body itself.
  const arriving = new Map();
  const pageFetch = window.fetch.bind(window);
  const answer = (settled) => (settled.ok && typeof settled.value === 'string'
    ? new Response(settled.value, { headers: { 'Content-Type': 'text/plain; charset=utf-8', 'X-Host-Answer': 'text' } })
    : new Response(JSON.stringify(settled), { headers: { 'Content-Type': 'application/json' } }));
  window.fetch = async (resource, init) => {
    const url = new URL(String(resource), location.href);
    if (url.pathname !== '/__host__/call' || !init || init.method !== 'POST') return pageFetch(resource, init);
    const call = JSON.parse(decodeURIComponent(init.headers['X-Host-Call']));
    if (call.key !== 'test-key') return answer({ ok: false, value: 'calls are accepted only from the application\'s own page' });
    if (call.service === 'reload') { queueMicrotask(() => location.reload()); return answer({ ok: true, value: null }); }
    if (call.service !== undefined) return answer(fake.serve(call));
    if (call.error !== undefined) return answer({ ok: false, value: 'invalid args for command `' + call.cmd + '`: ' + call.error });
    if (call.body === undefined) return answer(await fake.handle(call.cmd, call.args || {}));
    let entry = arriving.get(call.id);
    if (!entry) {
      entry = { bytes: new Uint8Array(call.size), missing: Math.max(1, Math.ceil(call.size / call.partSize)) };
      arriving.set(call.id, entry);
    }
    entry.bytes.set(new Uint8Array(init.body), call.part * call.partSize);
    if (--entry.missing > 0) return answer({ ok: true });
    arriving.delete(call.id);
    return answer(await fake.handle(call.cmd, { ...call.args, [call.body]: new TextDecoder().decode(entry.bytes) }));
  };
  if (seed.holdRead) fake.readHeld = new Promise((resolve) => { fake.letRead = resolve; });
  window.fakeHost = fake;
}

// Counts the page's local storage writes by key (window.writes).
function countWrites() {
  window.writes = {};
  const set = Storage.prototype.setItem;
  Storage.prototype.setItem = function (key, value) {
    window.writes[key] = (window.writes[key] || 0) + 1;
    return set.call(this, key, value);
  };
}

function seedStorage(items) {
  if (sessionStorage.getItem('seeded')) return;  // reloads keep what the page wrote
  sessionStorage.setItem('seeded', '1');
  for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
}

// What runs before the page's own script in every document of the app: the
// test's setup, which openApp leaves in session storage (so that a reload
// inside a test sees it again). A test's first document starts from empty
// storage: what the document before it wrote as it went is dropped. The
// blank document a new page starts from has none.
const setupScript = `(() => {
  if (location.pathname === '/__blank') return;
  const setup = JSON.parse(sessionStorage.getItem('testSetup'));
  if (sessionStorage.getItem('testRun') !== setup.run) {
    localStorage.clear();
    for (const key of Object.keys(sessionStorage)) if (key !== 'testSetup') sessionStorage.removeItem(key);
    sessionStorage.setItem('testRun', setup.run);
  }
  (${countWrites})();
  if (setup.host) {
    (${installFakeHost})(setup.host);
    (0, eval)(${JSON.stringify(bridgeScript)});
  } else {
    (${seedStorage})(setup.storage);
  }
})();`;

// Opening a page costs a renderer process (most of a second); so a page
// whose test is done waits here for the next test of the same browser, which
// starts it afresh: the app loaded again over it, from cleared storage, with
// the clock set back.
const spares = new WeakMap();  // browser -> [page]

async function newAppPage(browser, { hasTouch, handOn }) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, hasTouch });
  const page = await context.newPage();
  page.setDefaultTimeout(5000);
  page.on('pageerror', (e) => { page.errors.push(String(e)); });
  await page.route(ORIGIN + '/**', (route) => route.fulfill({
    body: new URL(route.request().url()).pathname === '/__blank' ? '' : html, contentType: 'text/html' }));
  await page.addInitScript({ content: setupScript });
  const letGo = handOn ? () => {
    if (!spares.has(browser)) spares.set(browser, []);
    spares.get(browser).push(page);
  } : () => context.close();
  // A test fails on an error its page did not catch, unless it said it
  // expects some (openApp's `errors`).
  page.close = async () => {
    const errors = page.allowErrors ? [] : page.errors;
    await letGo();
    if (errors.length > 0) throw new Error('the page threw: ' + errors.join('; '));
  };
  return page;
}

/**
 * Opens the app. Options: storage (local storage items), host (fake host seed:
 * {store, failGet, lossy, failBackup, backups, preview: true to give a preview, holdRead: true to hold the
 * notebook's read until fakeHost.letRead()}), colorScheme, viewport, hasTouch, clock (false
 * for real time), time (of the paused clock; T0 by default), settle (ms to run
 * the clock after load; default 0), tours (true: leave the tours unseen; by
 * default both are marked seen so they stay out of the way), errors (true:
 * the page may throw; else closing it fails the test when it did). Each test
 * gets a page of its own with empty storage.
 */
export async function openApp(browser, opts = {}) {
  // A touch screen or a real clock cannot be undone: such a page is not handed on.
  const handOn = !opts.hasTouch && opts.clock !== false;
  const page = (handOn && spares.get(browser)?.pop()) || await newAppPage(browser, { hasTouch: !!opts.hasTouch, handOn });
  await page.setViewportSize(opts.viewport || { width: 1200, height: 800 });
  await page.emulateMedia({ colorScheme: opts.colorScheme || 'light' });
  await page.mouse.move(0, 0);
  // A new page first goes to the app's origin, where its setup is kept.
  if (!page.url().startsWith(ORIGIN)) await page.goto(ORIGIN + '/__blank');
  const seen = opts.tours ? {} : { ideaweave_onboarding_seen: 'true', ideaweave_newpage_tour_seen: 'true' };
  const setup = opts.host ? { host: { ...opts.host, store: { ...seen, ...opts.host.store } } } : { storage: { ...seen, ...opts.storage } };
  await page.evaluate((text) => sessionStorage.setItem('testSetup', text), JSON.stringify({ ...setup, run: randomUUID() }));
  if (opts.clock !== false) {
    // Paused: time moves only when the test runs the clock.
    const time = opts.time || T0;
    await page.clock.install({ time: time - 1000 });
    await page.clock.setSystemTime(time - 1000);
    await page.clock.pauseAt(time);
  }
  // Until here the page may be the previous test's: its errors are its own.
  page.errors = [];
  page.allowErrors = !!opts.errors;
  await page.goto(ORIGIN + '/');
  for (let i = 0; ; i++) {
    const ready = await page.evaluate(() => window.app?.notebook.data !== undefined && document.getElementById('crumbs').childElementCount > 0);
    if (ready) break;
    if (i > 200) throw new Error('the page did not start');
    await new Promise((r) => setTimeout(r, 10));
  }
  if (opts.settle) await page.clock.runFor(opts.settle);
  return page;
}

// Waits until `fn` is truthy in the page, polling from outside: the page's own
// timers stand still under the paused clock.
export async function until(page, fn, arg) {
  for (let i = 0; ; i++) {
    if (await page.evaluate(fn, arg)) return;
    if (i > 500) throw new Error('timed out waiting for ' + fn);
    await new Promise((r) => setTimeout(r, 10));
  }
}

// A notebook from [id, title, content] rows, `updated` counting up from 1.
export function notebook(rows, extra = {}) {
  const pages = {};
  rows.forEach(([id, title, content], i) => { pages[id] = { id, title, content: content || '', updated: i + 1 }; });
  return JSON.stringify({ pages, ...extra });
}

export const link = (id, text) => `<span class="link-word" data-id="${id}" contenteditable="false">${text}</span>`;

export function stored(page, key) {
  return page.evaluate((k) => localStorage.getItem(k), key);
}

// Unfolds the side panel's groups with these ids (folded at every load) with
// a click on each one's heading, as a person does.
export async function unfold(page, ...ids) {
  for (const id of ids) {
    if (!await page.$eval('#' + id, (fold) => fold.open)) await page.click(`#${id} > summary`);
  }
}

export const crumbsText = (page) => page.$eval('#crumbs', (el) => el.textContent);

// The bytes a download saved (read through the browser, which may be one this
// process is only connected to).
export async function downloadBytes(download) {
  const chunks = [];
  for await (const chunk of await download.createReadStream()) chunks.push(chunk);
  return Buffer.concat(chunks);
}

// Hands `text` to the import's file chooser as a file called `name`.
export async function chooseImport(page, text, name = 'backup.json') {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'),
    page.evaluate(() => document.getElementById('importBtn').click())]);
  await chooser.setFiles({ name, mimeType: 'application/json', buffer: Buffer.from(text) });
}

// Imports `text`: the file is read asynchronously, then refused or offered;
// an offer is confirmed. Says whether it was offered.
export async function importText(page, text, name) {
  await chooseImport(page, text, name);
  const open = (id) => document.getElementById(id).classList.contains('open');
  await until(page, () => document.getElementById('replaceModal').classList.contains('open') ||
    (document.getElementById('loadProblem').classList.contains('open') &&
     document.getElementById('loadProblemText').textContent.startsWith('Import refused')));
  if (!await page.evaluate(open, 'replaceModal')) return false;
  await page.click('#replaceConfirm');
  await until(page, () => !document.getElementById('replaceModal').classList.contains('open'));
  return true;
}

// Selects the first occurrence of `text` in the editor; returns its rectangle.
export function selectText(page, text) {
  return page.evaluate((t) => {
    const walker = document.createTreeWalker(document.getElementById('editor'), NodeFilter.SHOW_TEXT);
    for (let n; (n = walker.nextNode());) {
      const at = n.data.indexOf(t);
      if (at < 0) continue;
      const r = document.createRange();
      r.setStart(n, at);
      r.setEnd(n, at + t.length);
      getSelection().removeAllRanges();
      getSelection().addRange(r);
      const b = r.getBoundingClientRect();
      return { left: b.left, right: b.right, top: b.top, bottom: b.bottom, x: (b.left + b.right) / 2, y: (b.top + b.bottom) / 2 };
    }
    throw new Error('no ' + t);
  }, text);
}
