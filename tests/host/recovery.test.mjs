// The web process dying under the window (WebKit's web-process-terminated):
// the host loads the page again, which says that it recovered, with what was
// saved before still there and typing and saving working again. A page that
// keeps dying is not loaded again: the host says so in the window itself, and
// its Restart and Close work from the keyboard and the mouse.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { Host, tempHome, removeHome, readKv, typeInto, clickAt, sleep, descendants } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

// Everything typed is stored: the status line alone may still show an
// earlier save's "Saved" while the next one waits.
const saved = `document.getElementById('autosaveStatus').textContent === 'Saved' && !app.saving.savePending() && app.saving.savesRunning() === 0`;

it('a killed web process: the page comes back with its notice and the saved words', async () => {
  const host = await Host.start(home);
  await host.ready();
  await host.skipTour();
  await host.eval(typeInto('#editor', 'saved before the crash'));
  await host.until(saved);

  const web = descendants(host.proc.pid, 'WebKitWebProces');
  assert.equal(web.length, 1);
  process.kill(web[0], 'SIGKILL');
  await host.loaded(2);
  await host.ready();
  const r = await host.eval(`return { text: document.getElementById('editor').textContent,
    notice: document.getElementById('notice').textContent, shown: document.getElementById('notice').classList.contains('visible') };`);
  assert.equal(r.text, 'saved before the crash');
  assert.ok(r.shown);
  assert.match(r.notice, /recovered.*last moments may be missing/);
  assert.notEqual(descendants(host.proc.pid, 'WebKitWebProces')[0], web[0]);

  await host.eval(typeInto('#editor', ', and after'));
  await host.until(saved);
  assert.equal(await host.close(), 0);
  assert.equal(JSON.parse(readKv(home).ideaweave_data_v1).pages.home.content, 'saved before the crash, and after');
});

// Waits until `get` gives something; fails after `ms` with `what`.
async function waitFor(get, what, ms = 20000) {
  const end = Date.now() + ms;
  for (let value; ; await sleep(100)) {
    if ((value = await get())) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
  }
}

// Kills the page's web process and gives its pid, once there is one that is
// not `before` (the one killed last).
async function killWebProcess(host, before) {
  const web = await waitFor(() => descendants(host.proc.pid, 'WebKitWebProces').find((pid) => pid !== before), 'a web process');
  process.kill(web, 'SIGKILL');
  return web;
}

// Waits until the host shows its own buttons in the window; gives what it shows.
function hostMessage(host) {
  return waitFor(async () => {
    const shown = await host.request('widgets');
    return shown.widgets.some((w) => w.kind === 'button') && shown;
  }, 'the host\'s own message in the window');
}

// Crashes the page until the host gives up on it (three recoveries within a
// minute, then a fourth crash); `loads` is the number of page loads so far.
async function crashUntilGivenUp(host, loads) {
  let killed;
  for (let i = 1; i <= 3; i++) {
    killed = await killWebProcess(host, killed);
    await host.loaded(loads + i);
  }
  await host.ready();
  await killWebProcess(host, killed);
  return hostMessage(host);
}

it('a page that keeps crashing: the host says so in the window, Restart starts it afresh, Close ends the app', async () => {
  const host = await Host.start(home);
  await host.ready();
  await host.skipTour();
  await host.eval(typeInto('#editor', 'saved before the crashes'));
  await host.until(saved);

  let shown = await crashUntilGivenUp(host, 1);
  assert.equal(shown.page, false, 'the frozen page is not shown');
  const texts = shown.widgets.filter((w) => w.kind === 'text').map((w) => w.text).join('\n');
  assert.match(texts, /stopped/);
  assert.match(texts, /as it was last saved/);
  assert.match(texts, /typed after the last save may be missing/);
  assert.deepEqual(shown.widgets.filter((w) => w.kind === 'button').map((w) => [w.text, w.focused]),
    [['Close', false], ['Restart', true]]);
  await host.saidOnStderr(/web process ended four times within a minute; it is not started again\n/);

  // Restart, with the keyboard: the page is loaded again, with what was saved.
  const win = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(host.proc.pid)], { encoding: 'utf8' }).trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', win, 'key', 'Return']);
  await host.loaded(5);
  await host.ready();
  assert.equal((await host.request('widgets')).page, true);
  assert.equal(await host.eval(`return document.getElementById('editor').textContent;`), 'saved before the crashes');
  await host.eval(typeInto('#editor', ', and after'));
  await host.until(saved);

  // The count started over: three more crashes are recovered before the host
  // gives up again. Close, with the mouse: the app ends as after a close.
  shown = await crashUntilGivenUp(host, 5);
  const close = shown.widgets.find((w) => w.kind === 'button' && w.text === 'Close');
  clickAt(close.x, close.y);
  assert.equal(await host.exit(), 0);
  assert.equal(JSON.parse(readKv(home).ideaweave_data_v1).pages.home.content, 'saved before the crashes, and after');
});
