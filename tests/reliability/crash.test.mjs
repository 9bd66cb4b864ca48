// SIGKILL 50 times, during the page's saves of a large notebook, during its
// backups and during saves refused after an outside change: the database
// stays sound, the stored notebook is whole and the last one reported saved
// (or the one on its way), no backup is torn, and the next start opens. The
// kills come in two loops of 25 that run side by side, each on a notebook of
// its own.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { tempHome, removeHome } from '../host/harness.mjs';
import { crashLoop } from './crash-loop.mjs';

const LOOPS = 2;
const KILLS = 25;

describe('a killed host never leaves a torn or lost value', { concurrency: LOOPS }, () => {
  for (let loop = 1; loop <= LOOPS; loop++) {
    // Twenty-six starts of the real host: a few minutes on a loaded machine.
    it(`loop ${loop} of ${LOOPS}: ${KILLS} kills`, { timeout: 900000 }, async () => {
      const home = tempHome();
      try {
        const { problems, lastVersion } = await crashLoop(home, KILLS);
        assert.deepEqual(problems, []);
        assert.ok(lastVersion > KILLS, `saves went through (version ${lastVersion})`);
      } finally {
        removeHome(home);
      }
    });
  }
});
