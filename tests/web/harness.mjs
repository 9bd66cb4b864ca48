// Opens the front end in headless Chromium, in its browser mode (local
// storage) or with a scripted stand-in for the host bridge, under a
// controllable clock. Every page gets a fresh browser context: its own storage.
import { chromium } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const documentPath = process.env.DOCUMENT_PATH ||
  fileURLToPath(new URL('../../dist/index.html', import.meta.url));
export const html = readFileSync(documentPath, 'utf8');
export const ORIGIN = 'http://lumora.test';
export const T0 = Date.UTC(2026, 0, 15, 9, 0, 0);

export function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
}

// A stand-in for the host's bridge, installed before the page's script, as the
// host installs its own. Tests steer it through window.fakeHost. Its store and
// its log of calls live in session storage, so they outlast a reload.
function installFakeHost(seed) {
  const saved = sessionStorage.getItem('fakeHost');
  const state = saved ? JSON.parse(saved) : { store: seed.store || {}, calls: [] };
  const persist = () => sessionStorage.setItem('fakeHost', JSON.stringify({ store: Object.fromEntries(fake.store), calls: fake.calls }));
  const fake = {
    store: new Map(Object.entries(state.store)),
    calls: state.calls,
    failGet: new Map(Object.entries(seed.failGet || {})), // key -> error text
    failSet: null,                                       // error text for every write
    hold: null,                                          // a promise every write waits for
    invoke(cmd, args) {
      fake.calls.push(cmd === 'remove_stores' ? [cmd, args.keys] : cmd === 'copy_store' ? [cmd, args.key, args.to] : [cmd, args.key, args.value]);
      persist();
      // Answers after the caller's own code, as the real bridge does; on
      // microtasks so that a paused clock does not hold the answers back.
      const wait = cmd !== 'get_store' && fake.hold ? fake.hold : null;
      return Promise.resolve(wait).then(() => new Promise((resolve, reject) => {
        if (cmd === 'get_store') {
          if (fake.failGet.has(args.key)) return reject(fake.failGet.get(args.key));
          return resolve(fake.store.has(args.key) ? fake.store.get(args.key) : null);
        }
        if (fake.failSet !== null) return reject(fake.failSet);
        if (cmd === 'set_store') fake.store.set(args.key, args.value);
        else if (cmd === 'remove_stores') for (const key of args.keys) fake.store.delete(key);
        else if (cmd === 'copy_store') { if (fake.store.has(args.key)) fake.store.set(args.to, fake.store.get(args.key)); }
        else fake.store.delete(args.key);
        persist();
        resolve(null);
      }));
    },
  };
  window.fakeHost = fake;
  window.__HOST__ = { invoke: fake.invoke };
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

/**
 * Opens the app. Options: storage (local storage items), host (fake host seed:
 * {store, failGet}), colorScheme, viewport, clock (false for real time),
 * settle (ms to run the clock after load; default 0), tours (true: leave the
 * tours unseen; by default both are marked seen so they stay out of the way).
 */
export async function openApp(browser, opts = {}) {
  const context = await browser.newContext({
    viewport: opts.viewport || { width: 1200, height: 800 },
    colorScheme: opts.colorScheme || 'light',
    hasTouch: !!opts.hasTouch,
  });
  const page = await context.newPage();
  page.setDefaultTimeout(5000);
  const seen = opts.tours ? {} : { ideaweave_onboarding_seen: 'true', ideaweave_newpage_tour_seen: 'true' };
  page.on('pageerror', (e) => { page.errors.push(String(e)); });
  page.errors = [];
  await page.route(ORIGIN + '/**', (route) => route.fulfill({ body: html, contentType: 'text/html' }));
  if (opts.clock !== false) {
    // Paused: time moves only when the test runs the clock.
    await page.clock.install({ time: (opts.time || T0) - 1000 });
    await page.clock.pauseAt(opts.time || T0);
  }
  await page.addInitScript(countWrites);
  if (opts.host) {
    await page.addInitScript(installFakeHost, { ...opts.host, store: { ...seen, ...opts.host.store } });
  } else {
    await page.addInitScript(seedStorage, { ...seen, ...opts.storage });
  }
  await page.goto(ORIGIN + '/');
  for (let i = 0; ; i++) {
    const ready = await page.evaluate(() => typeof data !== 'undefined' && document.getElementById('crumbs').childElementCount > 0);
    if (ready) break;
    if (i > 200) throw new Error('the page did not start');
    await new Promise((r) => setTimeout(r, 10));
  }
  if (opts.settle) await page.clock.runFor(opts.settle);
  return page;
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

export const crumbsText = (page) => page.$eval('#crumbs', (el) => el.textContent);
