// What the window tests rely on of their own harness: the driver ends once
// the test that drives it has gone (its input closed), and a helper program a
// test starts does not outlive that test.
import { it } from 'node:test';
import assert from 'node:assert/strict';
import { Host, tempHome, removeHome, startHelper, processEnd } from './harness.mjs';

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

it('the driver ends at once when its input closes', async () => {
  const home = tempHome();
  try {
    const host = await Host.start(home);
    await host.ready();
    host.proc.stdin.end();
    const end = await Promise.race([host.exited, new Promise((r) => setTimeout(() => r('still running'), 5000))]);
    assert.deepEqual(end, { code: 0, signal: null });
  } finally {
    removeHome(home);
  }
});

let helper;
let helperEnd;
it('a test starts a helper that would run for a minute', async () => {
  helper = startHelper('sleep', ['60'], { stdio: 'ignore' });
  helperEnd = processEnd(helper);
  await new Promise((resolve) => helper.once('spawn', resolve));
  assert.ok(alive(helper.pid));
});

it('the helper is gone once that test has ended', async () => {
  const end = await Promise.race([helperEnd, new Promise((r) => setTimeout(() => r('still running'), 5000))]);
  assert.deepEqual(end, { code: null, signal: 'SIGKILL' });
  assert.equal(alive(helper.pid), false);
});
