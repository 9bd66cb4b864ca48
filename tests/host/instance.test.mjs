// One app per notebook. On a session bus a second start on the same notebook
// brings the running window to the front and exits 0, while a notebook in
// another data folder runs beside it; with no bus the second start is refused
// with a dialog and a line on stderr. Either way the first keeps every word,
// also when the second comes through a symbolic link to the data folder or
// after the files beside the database were deleted.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, rmSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Host, APP, APP_ID, tempHome, removeHome, typeInto, processEnd, startHelper, storedHome } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

async function ready(host) {
  await host.skipTour();
}

// Starts the real program on `dataHome` (`home` unless given); gives {exit,
// stderr}. One that opened a window of its own and is still running after
// 20 s is ended, and its exit is "still running".
function secondStart(env, dataHome = home) {
  const proc = startHelper(APP, [], { env: { ...process.env, XDG_DATA_HOME: dataHome, ...env }, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  let timer;
  const exit = Promise.race([
    processEnd(proc).then(({ code }) => code),
    new Promise((resolve) => { timer = setTimeout(() => { proc.kill('SIGKILL'); resolve('still running'); }, 20000); }),
  ]).finally(() => clearTimeout(timer));
  return { proc, exit, stderr: () => stderr };
}

// A private session bus for this test; gives its address and a way to end it.
async function privateBus() {
  const daemon = startHelper('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve) => createInterface({ input: daemon.stdout }).once('line', resolve));
  return { address, end: () => daemon.kill() };
}

const saved = `document.getElementById('autosaveStatus').textContent === 'Saved' && !app.saving.savePending()`;

// The ways a second start may come to the running notebook: through the
// data folder as the first named it, or through a symbolic link to it, and
// after the files beside the database were deleted (`before`).
const viaLink = () => {
  const link = join(home, 'link');
  symlinkSync(home, link);
  return link;
};
// Every file in the data folder other than the database and its journals.
const deleteFilesBesideTheDatabase = () => {
  const folder = join(home, APP_ID);
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    if (entry.isFile() && !/^ideaweave\.db(-wal|-shm|-journal)?$/.test(entry.name)) rmSync(join(folder, entry.name));
  }
};
const secondStarts = [
  { how: 'the same data folder', dataHome: () => home },
  { how: 'through a symbolic link', dataHome: viaLink },
  { how: 'after the files beside the database were deleted', before: deleteFilesBesideTheDatabase, dataHome: () => home },
];

it('without a session bus a second start on the notebook is refused and the first keeps writing', async () => {
  const first = await Host.start(home);
  await ready(first);
  await first.eval(typeInto('#editor', 'Written in the first window.'));

  for (const { how, before, dataHome } of secondStarts) {
    before?.();
    const second = secondStart({}, dataHome());
    // The refusal's dialog, answered with the keyboard.
    const win = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(second.proc.pid)], { encoding: 'utf8' }).trim().split('\n')[0];
    execFileSync('xdotool', ['windowfocus', '--sync', win, 'key', 'Return']);
    assert.equal(await second.exit, 101, how);
    assert.match(second.stderr(), /^ideaweave_writers: not started: the notebook in .+ is already open in another window\n$/, how);
  }

  await first.eval(typeInto('#editor', ' And still in it.'));
  await first.until(saved);
  assert.equal(await first.close(), 0);
  assert.equal(storedHome(home), 'Written in the first window. And still in it.');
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

    for (const { how, before, dataHome } of secondStarts) {
      before?.();
      await first.request('hide');
      assert.equal(await first.request('visible'), false);
      const second = secondStart(env, dataHome());
      assert.equal(await second.exit, 0, how);
      assert.equal(second.stderr(), '', how);
      await first.until(`true`);
      assert.equal(await first.request('visible'), true, how);
    }

    await first.eval(typeInto('#editor', ' And after it.'));
    await first.until(saved);
    assert.equal(await first.close(), 0);
    assert.equal(await other.close(), 0);
    assert.equal(storedHome(home), 'Written before the second start. And after it.');
  } finally {
    bus.end();
    removeHome(otherHome);
  }
});
