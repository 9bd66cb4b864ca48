// Starts the real host (the program's code with a test driver) in a window on
// the current display, with its own temporary data folder, and drives the page
// in the real web view over the driver's line protocol.
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterEach } from 'node:test';

export const DRIVER = process.env.HOST_DRIVER || new URL('../../build/tests/host_driver', import.meta.url).pathname;
export const APP = process.env.HOST_APP || new URL('../../build/ideaweave_writers', import.meta.url).pathname;
export const APP_ID = 'io.lumora.IdeaweaveWriters';

export function tempHome() {
  return mkdtempSync(join(tmpdir(), 'ideaweave-host-'));
}

// A folder Downloads in `home` that the desktop names as the downloads
// folder: {downloads, env}, `env` being what a host started on it needs.
export function withDownloads(home) {
  const downloads = join(home, 'Downloads');
  mkdirSync(join(home, 'config'));
  mkdirSync(downloads);
  writeFileSync(join(home, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  return { downloads, env: { HOME: home, XDG_CONFIG_HOME: join(home, 'config') } };
}

export function removeHome(home) {
  spawnSync('chattr', ['-R', '-i', home], { stdio: 'ignore' });
  rmSync(home, { recursive: true, force: true });
}

export const dbPath = (home) => join(home, APP_ID, 'ideaweave.db');

// Rows of the table kv, read with the sqlite3 shell as another process would:
// waiting while the app writes (its autosave may be under way).
export function readKv(home) {
  const out = execFileSync('sqlite3', ['-json', '-cmd', '.timeout 5000', dbPath(home), 'SELECT key, value FROM kv ORDER BY key'],
    { encoding: 'utf8', maxBuffer: 1 << 30 });
  return Object.fromEntries((out.trim() ? JSON.parse(out) : []).map((r) => [r.key, r.value]));
}

// Hosts still running when the test process ends (a failed test that never
// closed its window) are killed then; they do not keep the process alive.
const running = new Set();
process.on('exit', () => { for (const proc of running) killGroup(proc); });

// Helper programs a test starts (a clipboard's owner, a drag source, a
// private bus, a second start of the app): each is ended, with what it
// started, when the test ends, passed or failed, so that none goes on into
// the next test or past the run.
const helpers = new Set();
export function startHelper(cmd, args, options = {}) {
  const proc = spawn(cmd, args, { ...options, detached: true });
  helpers.add(proc);
  proc.once('exit', () => helpers.delete(proc));
  return proc;
}
process.on('exit', () => { for (const proc of helpers) killGroup(proc); });

// A test fails on an error its page did not catch, unless it said it expects
// some (host.allowErrors). Every host a test started is looked at after it.
const startedInTest = new Set();
afterEach(() => {
  for (const proc of helpers) killGroup(proc);
  helpers.clear();
  const errors = [...startedInTest].filter((host) => !host.allowErrors).flatMap((host) => host.pageErrors);
  startedInTest.clear();
  if (errors.length > 0) throw new Error('the page threw: ' + errors.join('; '));
});

// Offers `content` (text or bytes) on the system clipboard as `type` alone,
// as another program would, through xclip kept in the foreground (a helper
// of the test); resolves once the clipboard gives it back. `dir` holds the
// file xclip reads.
export async function offerClipboard(dir, type, content) {
  const file = join(dir, 'clipboard');
  writeFileSync(file, content);
  startHelper('xclip', ['-quiet', '-selection', 'clipboard', '-t', type, '-i', file], { stdio: 'ignore' });
  const want = Buffer.from(content);
  for (let i = 0; i < 100; i++) {
    try {
      if (execFileSync('xclip', ['-selection', 'clipboard', '-o', '-t', type], { stdio: ['ignore', 'pipe', 'ignore'] }).equals(want)) return;
    } catch { /* nobody offers it yet */ }
    await sleep(50);
  }
  throw new Error('xclip never offered ' + type);
}

// Kills a host and every process it started (the web view's), at once: left
// alone they would go on until they noticed, taking the machine's time from
// the next test.
function killGroup(proc) {
  try {
    process.kill(-proc.pid, 'SIGKILL');
  } catch {
    // Already gone.
  }
}

// The end of a child process, {code, signal}, once what it wrote on stderr
// has been read too: its exit can be heard before the last of that. (Not
// waited for longer than a second: a process of the web view may still hold
// the pipe.)
export function processEnd(proc) {
  const read = proc.stderr ? new Promise((resolve) => proc.stderr.once('close', resolve)) : Promise.resolve();
  return new Promise((resolve) => proc.once('exit', (code, signal) => {
    Promise.race([read, sleep(1000)]).then(() => resolve({ code, signal }));
  }));
}

// The pids of the processes under `root` whose name starts with `name`.
export function descendants(root, name) {
  const parent = new Map();
  const comm = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      comm.set(Number(entry), stat.slice(stat.indexOf('(') + 1, close));
      parent.set(Number(entry), Number(stat.slice(close + 2).split(' ')[1]));
    } catch {
      // The process ended meanwhile.
    }
  }
  const under = (pid) => { for (let p = parent.get(pid); p; p = parent.get(p)) if (p === root) return true; return false; };
  return [...comm].filter(([pid, c]) => c.startsWith(name) && under(pid)).map(([pid]) => pid);
}

export class Host {
  // Starts the driver and waits for the first page load.
  // Now and then, on a virtual display busy with windows that were killed, a
  // start finds no display: that start is made again, once.
  static async start(home, env = {}) {
    for (let attempt = 1; ; attempt++) {
      const host = new Host(home, env);
      try {
        await host.loaded(1);
        return host;
      } catch (e) {
        if (attempt > 1 || !host.stderr.includes('cannot open the display')) throw e;
        console.log('# started again: the first start found no display');
      }
    }
  }

  constructor(home, env) {
    this.home = home;
    this.nextId = 1;
    this.pending = new Map();
    this.loads = 0;
    this.loadWaiters = [];
    this.policies = [];      // every question the web view asked the host: {kind, uri}
    this.policyWaiters = [];
    this.console = [];
    this.pageErrors = [];
    this.allowErrors = false;
    startedInTest.add(this);
    // A process group of its own, so that a kill takes the web view's
    // processes with it. GTK's own settings (the save dialog keeps some)
    // stay in memory, never in the user's.
    this.proc = spawn(DRIVER, [], {
      env: { ...process.env, XDG_DATA_HOME: home, GSETTINGS_BACKEND: 'memory', ...env },
      stdio: ['pipe', 'pipe', 'pipe'],
      detached: true,
    });
    this.stderr = '';
    this.proc.stderr.on('data', (d) => { this.stderr += d; });
    running.add(this.proc);
    this.proc.unref();
    for (const stream of [this.proc.stdin, this.proc.stdout, this.proc.stderr]) stream.unref?.();
    this.exited = processEnd(this.proc).then((end) => {
      running.delete(this.proc);
      return end;
    });
    createInterface({ input: this.proc.stdout }).on('line', (line) => this.onLine(line));
  }

  onLine(line) {
    let msg;
    try { msg = JSON.parse(line); } catch { this.console.push(line); return; }
    if (msg.event === 'policy') {
      this.policies.push(msg);
      this.policyWaiters = this.policyWaiters.filter((w) => (w.test() ? (w.resolve(), false) : true));
      return;
    }
    if (msg.event === 'pageError') {
      this.pageErrors.push(msg.message);
      return;
    }
    if (msg.event === 'loaded') {
      this.loads++;
      this.loadWaiters = this.loadWaiters.filter((w) => (this.loads >= w.n ? (w.resolve(), false) : true));
      return;
    }
    const waiter = this.pending.get(msg.id);
    if (!waiter) return;
    this.pending.delete(msg.id);
    if (msg.ok) waiter.resolve(msg.value);
    else waiter.reject(new Error(msg.error || 'failed'));
  }

  // Waits for the n-th page load; fails at once, with what the program said,
  // when it ends first.
  loaded(n) {
    if (this.loads >= n) return Promise.resolve();
    const ended = this.exited.then(({ code, signal }) => {
      throw new Error(`the program ended (${signal || code}) before page load ${n}: ${this.stderr.trim()}`);
    });
    return withTimeout(Promise.race([new Promise((resolve) => this.loadWaiters.push({ n, resolve })), ended]), 20000, 'page load');
  }

  // Waits until the web view has asked the host about `n` navigations or
  // windows whose address `match` accepts, counted from `from` (an index
  // into this.policies).
  asked(match, n = 1, from = 0) {
    const test = () => this.policies.slice(from).filter((p) => p.kind !== 'response' && match(p.uri)).length >= n;
    if (test()) return Promise.resolve();
    return withTimeout(new Promise((resolve) => this.policyWaiters.push({ test, resolve })), 10000,
      `${n} policy questions (seen: ${JSON.stringify(this.policies.slice(from))})`);
  }

  request(op, fields = {}, ms = 20000) {
    const id = this.nextId++;
    const answer = new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
    this.proc.stdin.write(JSON.stringify({ id, op, ...fields }) + '\n');
    return withTimeout(answer, ms, op);
  }

  // Runs `js` as the body of an async function in the page; gives its result.
  eval(js, ms) { return this.request('eval', { js }, ms); }

  // Waits until `js` (an expression) is truthy in the page. A timeout says
  // what the expression `show` (if given) gives then.
  async until(js, ms = 10000, show = null) {
    const end = Date.now() + ms;
    for (;;) {
      if (await this.eval(`return !!(${js});`)) return;
      if (Date.now() > end) {
        const seen = show ? ` (${show}: ${JSON.stringify(await this.eval(`return ${show};`))})` : '';
        throw new Error('timed out waiting for ' + js + seen);
      }
      await sleep(50);
    }
  }

  // Waits until the program has said `said` (a text or a pattern) on
  // standard error: that pipe is read apart from the driver's answers, so a
  // line written before an answer may still come in after it.
  async saidOnStderr(said, ms = 10000) {
    const end = Date.now() + ms;
    const test = () => (typeof said === 'string' ? this.stderr.includes(said) : said.test(this.stderr));
    while (!test()) {
      if (Date.now() > end) throw new Error(`timed out waiting for ${said} on standard error, which holds: ${this.stderr}`);
      await sleep(50);
    }
  }

  // Waits until the page shows the stored notebook's trail.
  ready() {
    return this.until(`window.app?.notebook.data !== undefined && document.getElementById('crumbs').childElementCount > 0`);
  }

  // Waits for the save dialog, once it shows its folder; gives what it shows
  // (the driver's saveDialog).
  async saveDialog(ms = 10000) {
    const end = Date.now() + ms;
    for (;;) {
      const shown = await this.request('saveDialog');
      if (shown && shown.folder) return shown;
      if (Date.now() > end) throw new Error('timed out waiting for the save dialog');
      await sleep(50);
    }
  }

  // Waits for the first start's tour and takes it away as its Finish does.
  async skipTour() {
    await this.until(`app.tours.spotlightActive`);
    await this.eval(`app.tours.finishOnboarding(); return true;`);
  }

  // Closes the window the way a user does and gives the exit status.
  async close() {
    await this.request('close');
    return this.exit();
  }

  async exit() {
    const { code, signal } = await withTimeout(this.exited, 20000, 'exit');
    return signal ? signal : code;
  }

  // SIGKILL for the host and the processes it started.
  kill() { killGroup(this.proc); }
}

// Starts the host on `home` (with `env` besides the test's own) and waits
// for the stored notebook's page. `tours`: "skip" (the default) takes the
// first start's tour away as its Finish does; "all" also marks the new-page
// tour seen; "keep" leaves both.
export async function startReady(home, env = {}, tours = 'skip') {
  const host = await Host.start(home, env);
  await host.ready();
  if (tours !== 'keep') await host.skipTour();
  if (tours === 'all') await host.eval(`app.storage.hostStore.set(app.storage.newPageTourSeenKey, 'true'); return true;`);
  return host;
}

// The stored notebook's Home, as another program reads it.
export const storedHome = (home) => JSON.parse(readKv(home).ideaweave_data_v1).pages.home.content;

// The toast's words while it shows, else null.
export const toastText = (host) => host.eval(`return document.getElementById('toast').classList.contains('open') ? document.getElementById('toastText').textContent : null;`);

// Runs the real program to its end; gives its status and standard error.
export function runApp(home, timeoutMs = 20000) {
  const r = spawnSync(APP, [], { env: { ...process.env, XDG_DATA_HOME: home }, encoding: 'utf8', timeout: timeoutMs });
  return { code: r.status, stderr: r.stderr };
}

// Real clicks (xdotool) at the screen point (x, y): `click` is what follows
// xdotool's "click" ("1" by default; "--repeat", 2, "--delay", 60, 1 is a
// double click). The pointer is first put a pixel away: `mousemove --sync`
// waits for it to move, and when it is at the point already, waits seconds
// for a move that never comes.
export function clickAt(x, y, ...click) {
  const [px, py] = [Math.round(x), Math.round(y)];
  execFileSync('xdotool', ['mousemove', px, py + 1, 'mousemove', '--sync', px, py, 'click', ...(click.length ? click : [1])].map(String));
}

// A real click (xdotool) in the middle of the element that `selector` finds.
export async function clickOn(host, selector) {
  const origin = await host.request('origin');
  const at = await host.eval(`
    const b = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2) };`);
  clickAt(origin.x + at.x, origin.y + at.y);
}

// Real key presses (xdotool names: "End", "ctrl+z"), one at a time as a
// person presses them, then a frame of the page for what they did.
export async function keys(host, ...names) {
  for (const name of names) {
    execFileSync('xdotool', ['key', name]);
    await sleep(80);
  }
  await host.eval(`await new Promise(requestAnimationFrame); return true;`);
}

// A page function body that types `text` at the end of an editable element,
// the way the editor receives typing (an input event follows).
export const typeInto = (selector, text) => `
  const el = document.querySelector(${JSON.stringify(selector)});
  el.focus();
  const sel = getSelection(); sel.selectAllChildren(el); sel.collapseToEnd();
  document.execCommand('insertText', false, ${JSON.stringify(text)});
  return true;`;

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The pixels ([r, g, b] each) of a part of the view, in page coordinates:
// as the web view paints it, or with `op` "windowShot" as the window shows
// it (the view fills the window).
export async function pixels(host, r, op = 'snapshot') {
  const x = Math.round(r.left);
  const y = Math.round(r.top);
  const part = await host.request(op, { region: { x, y, w: Math.round(r.right) - x, h: Math.round(r.bottom) - y } });
  const bytes = Buffer.from(part.rgb, 'base64');
  const out = [];
  for (let i = 0; i < bytes.length; i += 3) out.push([bytes[i], bytes[i + 1], bytes[i + 2]]);
  return out;
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise.finally(() => clearTimeout(timer)),
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms); }),
  ]);
}

// The rectangle of the first `text` in the editor's text.
export function wordRect(host, text) {
  return host.eval(`
    const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
    for (let n; (n = walker.nextNode());) {
      const i = n.data.indexOf(${JSON.stringify(text)});
      if (i < 0) continue;
      const r = document.createRange(); r.setStart(n, i); r.setEnd(n, i + ${text.length});
      const b = r.getBoundingClientRect();
      return { left: b.left, right: b.right, top: b.top, bottom: b.bottom, x: (b.left + b.right) / 2, y: (b.top + b.bottom) / 2 };
    }
    return null;`);
}
