// One app per notebook. On a session bus a second start on the same notebook
// brings the running window to the front and exits 0, while a notebook in
// another data folder runs beside it; with no bus the second start is refused
// with a dialog and a line on stderr. Either way the first keeps every word.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import { Host, APP, tempHome, removeHome, readKv, typeInto } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

async function ready(host) {
  await host.skipTour();
}

// Starts the real program on `home`; gives {exit, stderr}.
function secondStart(env) {
  const proc = spawn(APP, [], { env: { ...process.env, XDG_DATA_HOME: home, ...env }, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const exit = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
  return { proc, exit, stderr: () => stderr };
}

// A private session bus for this test; gives its address and a way to end it.
async function privateBus() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve) => createInterface({ input: daemon.stdout }).once('line', resolve));
  return { address, end: () => daemon.kill() };
}

const storedHome = () => JSON.parse(readKv(home).ideaweave_data_v1).pages.home.content;
const saved = `document.getElementById('autosaveStatus').textContent === 'Saved' && !app.saving.savePending()`;

it('without a session bus a second start on the notebook is refused and the first keeps writing', async () => {
  const first = await Host.start(home);
  await ready(first);
  await first.eval(typeInto('#editor', 'Written in the first window.'));

  const second = secondStart();
  // The refusal's dialog, answered with the keyboard.
  const win = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(second.proc.pid)], { encoding: 'utf8' }).trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', win, 'key', 'Return']);
  assert.equal(await second.exit, 101);
  assert.match(second.stderr(), /^ideaweave_writers: not started: the notebook in .+ is already open in another window\n$/);

  await first.eval(typeInto('#editor', ' And still in it.'));
  await first.until(saved);
  assert.equal(await first.close(), 0);
  assert.equal(storedHome(), 'Written in the first window. And still in it.');
});

it('on a session bus a second start brings the first window to the front and exits 0', async () => {
  const bus = await privateBus();
  const otherHome = tempHome();
  try {
    const env = { DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: '1' };
    const first = await Host.start(home, env);
    const other = await Host.start(otherHome, env);  // another notebook: its own instance
    await ready(first);
    await first.eval(typeInto('#editor', 'Written before the second start.'));
    await first.request('hide');
    assert.equal(await first.request('visible'), false);

    const second = secondStart(env);
    assert.equal(await second.exit, 0);
    assert.equal(second.stderr(), '');
    await first.until(`true`);
    assert.equal(await first.request('visible'), true);

    await first.eval(typeInto('#editor', ' And after it.'));
    await first.until(saved);
    assert.equal(await first.close(), 0);
    assert.equal(await other.close(), 0);
    assert.equal(storedHome(), 'Written before the second start. And after it.');
  } finally {
    bus.end();
    removeHome(otherHome);
  }
});
