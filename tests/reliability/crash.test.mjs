// SIGKILL during saves, 50 times: the stored notebook always parses and is
// one of the versions sent, never a mix and never empty.
import { it } from 'node:test';
import assert from 'node:assert/strict';
import { tempHome, removeHome } from '../host/harness.mjs';
import { crashLoop } from './crash-loop.mjs';

// Fifty starts of the real host: a few minutes on a loaded machine.
it('a killed host never leaves a torn or lost value', { timeout: 900000 }, async () => {
  const home = tempHome();
  try {
    const { problems, lastVersion } = await crashLoop(home, 50);
    assert.deepEqual(problems, []);
    assert.ok(lastVersion > 50, `saves went through (version ${lastVersion})`);
  } finally {
    removeHome(home);
  }
});
