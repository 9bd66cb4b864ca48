// The main tour in the real window: shown at a first start, and Finish
// stores its flag in the database.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { Host, tempHome, removeHome, readKv } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

it('a first start shows the tour; Finish stores its flag', async () => {
  const host = await Host.start(home);
  await host.until(`document.getElementById('spotlightTooltip').classList.contains('visible')`);
  const shot = join(home, 'tour.png');
  await host.request('snapshot', { path: shot });
  assert.ok(statSync(shot).size > 10000);
  const card = await host.eval(`const r = document.getElementById('spotlightBox').getBoundingClientRect();
    return { progress: document.getElementById('spotlightProgress').textContent, w: r.width, h: r.height };`);
  assert.deepEqual(card, { progress: 'Step 1 of 6', w: 260, h: 120 });
  for (let i = 0; i < 6; i++) {
    await host.eval(`document.getElementById('spotlightNext').click(); return true;`);
    await host.until(`document.getElementById('spotlightTooltip').classList.contains('visible')`);
  }
  await host.eval(`document.getElementById('spotlightFinish').click(); return true;`);
  await host.until(`hostStore.get(onboardingSeenKey) === 'true'`);
  assert.equal(await host.close(), 0);
  assert.equal(readKv(home).ideaweave_onboarding_seen, 'true');
});
