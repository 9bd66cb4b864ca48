// SIGKILL 50 times, during the page's saves of a large notebook, during its
// backups and during saves refused after an outside change: the database
// stays sound, the stored notebook is whole and the last one reported saved
// (or the one on its way), no backup is torn, and the next start opens.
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
