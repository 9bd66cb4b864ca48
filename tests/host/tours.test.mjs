// The main tour in the real window: shown at a first start, and Finish
// stores its flag in the database.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Host, tempHome, removeHome, readKv } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

it('a first start shows the tour; Finish stores its flag', async () => {
  const host = await Host.start(home);
  await host.until(`document.getElementById('spotlightTooltip').classList.contains('visible')`);
  // As drawn: the card in its own colour, the window around the spotlight dimmed.
  const drawn = await host.eval(`
    // The spotlight's own fades and moves (a switch in a folded group of the
    // panel may hold a transition this engine never runs to its end).
    const spotlight = document.getElementById('spotlightOverlay');
    await Promise.all(spotlight.getAnimations({ subtree: true }).map((a) => a.finished));
    const card = document.getElementById('spotlightTooltip').getBoundingClientRect();
    const rgb = (c) => c.match(/\\d+/g).slice(0, 3).map(Number);
    return { card: { x: Math.round(card.left) + 4, y: Math.round(card.top) + 4 },
      cardColour: rgb(getComputedStyle(document.getElementById('spotlightTooltip')).backgroundColor),
      pageColour: rgb(getComputedStyle(document.body).backgroundColor), bottom: innerHeight };`);
  const colourAt = async ({ x, y }) => {
    const part = await host.request('snapshot', { region: { x, y, w: 1, h: 1 } });
    return [...Buffer.from(part.rgb, 'base64')];
  };
  const near = (got, want, what) => assert.ok(got.every((v, i) => Math.abs(v - want[i]) <= 3), `${what}: ${got} is not ${want}`);
  near(await colourAt(drawn.card), drawn.cardColour, 'the card');
  near(await colourAt({ x: 2, y: drawn.bottom - 3 }), drawn.pageColour.map((v) => Math.round(v * 0.45)), 'the dimmed window');
  const card = await host.eval(`const r = document.getElementById('spotlightBox').getBoundingClientRect();
    return { progress: document.getElementById('spotlightProgress').textContent, w: r.width, h: r.height };`);
  assert.deepEqual(card, { progress: 'Step 1 of 6', w: 260, h: 120 });
  for (let i = 0; i < 6; i++) {
    await host.eval(`document.getElementById('spotlightNext').click(); return true;`);
    await host.until(`document.getElementById('spotlightTooltip').classList.contains('visible')`);
  }
  await host.eval(`document.getElementById('spotlightFinish').click(); return true;`);
  await host.until(`app.storage.hostStore.get(app.storage.onboardingSeenKey) === 'true'`);
  assert.equal(await host.close(), 0);
  assert.equal(readKv(home).ideaweave_onboarding_seen, 'true');
});
