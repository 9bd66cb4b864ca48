// The web process dying under the window (WebKit's web-process-terminated):
// the host loads the page again, which says that it recovered, with what was
// saved before still there and typing and saving working again.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { Host, tempHome, removeHome, readKv, typeInto } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

// The pids of the processes under `root` whose name starts with `name`.
function descendants(root, name) {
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

it('a killed web process: the page comes back with its notice and the saved words', async () => {
  const host = await Host.start(home);
  await host.ready();
  await host.eval(`app.tours.finishOnboarding(); return true;`);
  await host.eval(typeInto('#editor', 'saved before the crash'));
  await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);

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
  await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);
  assert.equal(await host.close(), 0);
  assert.equal(JSON.parse(readKv(home).ideaweave_data_v1).pages.home.content, 'saved before the crash, and after');
});
