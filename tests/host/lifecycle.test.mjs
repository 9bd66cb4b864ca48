// How the process ends without losing words: a signal (as at logout) finishes
// the pending save like a window close does.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Host, tempHome, removeHome, readKv, typeInto, sleep } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

async function startReady(env) {
  const host = await Host.start(home, env);
  await host.until(`typeof data !== 'undefined' && document.getElementById('crumbs').childElementCount > 0`);
  await host.eval(`finishOnboarding(); return true;`);
  return host;
}

const storedHome = () => JSON.parse(readKv(home).ideaweave_data_v1).pages.home.content;

for (const signal of ['SIGTERM', 'SIGHUP', 'SIGINT']) {
  it(`${signal} shortly after typing stores the words and exits 0`, async () => {
    const host = await startReady();
    await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);
    const words = `Typed just before ${signal}.`;
    await host.eval(typeInto('#editor', words));
    await sleep(100 + Math.floor(Math.random() * 200));  // inside the 400 ms debounce
    host.proc.kill(signal);
    assert.equal(await host.exit(), 0);
    assert.equal(storedHome(), words);
  });
}
