// The side panel in the real window, with real clicks: it opens below the
// header, whose button closes it again; the theme switch that is on shows
// pressed, in the accent's colour, in both themes; high contrast draws dark
// borders in the light theme and leaves the dark theme dark to the window's
// bottom edge (no filter, no band).
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Host, tempHome, removeHome, clickOn, pixels } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

const luma = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// The colour most pixels of a part have, channel by channel.
const medianColour = (px) => [0, 1, 2].map((c) => median(px.map((p) => p[c])));
const near = (a, b, tolerance = 12) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);

// The inside of an element, a few pixels in from its rounded edge.
async function inside(host, selector) {
  const r = await host.eval(`const b = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { left: b.left, top: b.top, right: b.right, bottom: b.bottom };`);
  return pixels(host, { left: r.left + 12, top: r.top + 4, right: r.right - 12, bottom: r.bottom - 4 });
}

// Until every transition (colours, sizes, the panel's slide) has run.
const settled = (host) => host.until(`document.getAnimations().length === 0`);

it('opens below the header, shows the theme that is on pressed, and high contrast leaves no band', async () => {
  const host = await Host.start(home);
  await host.ready();
  await host.skipTour();

  await clickOn(host, '#hamburger');
  await host.until(`slidePanel.getBoundingClientRect().left === 0`);
  assert.equal(await host.eval(`return slidePanel.getBoundingClientRect().top === document.querySelector('header').getBoundingClientRect().bottom;`), true);
  await clickOn(host, '#appearanceFold > summary');
  await clickOn(host, '#accessibilityFold > summary');
  await host.until(`themeDark.checkVisibility() && highContrast.checkVisibility()`);

  // [theme, the accent it is pressed in, the card colour of the other button]
  const themes = [['dark', [0x60, 0xa5, 0xfa], [0x1e, 0x29, 0x3b]], ['light', [0x25, 0x63, 0xeb], [0xf3, 0xf4, 0xf6]]];
  for (const [theme, accent, card] of themes) {
    const on = theme === 'dark' ? '#themeDark' : '#themeLight';
    const off = theme === 'dark' ? '#themeLight' : '#themeDark';
    await clickOn(host, on);
    await host.until(`document.documentElement.dataset.theme === '${theme}'`);
    await settled(host);
    const pressed = medianColour(await inside(host, on));
    const other = medianColour(await inside(host, off));
    assert.ok(near(pressed, accent), `${theme}: pressed ${pressed}`);
    assert.ok(near(other, card), `${theme}: not pressed ${other}`);
  }

  // High contrast, light: the buttons keep a dark outline on white.
  await clickOn(host, '#highContrast');
  await host.until(`document.body.classList.contains('high-contrast')`);
  await settled(host);
  const edge = await host.eval(`const b = themeDark.getBoundingClientRect();
    return { left: b.left + b.width / 2 - 3, top: b.top - 2, right: b.left + b.width / 2 + 3, bottom: b.top + 3 };`);
  assert.ok(Math.min(...(await pixels(host, edge)).map(luma)) < 110, 'a dark top edge on the button');

  // High contrast, dark: dark down to the bottom edge of the window (right
  // of the panel, left of the build label), with a short page and with a
  // long one scrolled; as the window shows it, where a band below a filtered
  // page appeared, not in the view's own snapshot.
  await clickOn(host, '#themeDark');
  await host.until(`document.documentElement.dataset.theme === 'dark'`);
  await settled(host);
  const size = await host.eval(`return { w: innerWidth, h: innerHeight };`);
  const band = { left: 300, top: size.h - 16, right: size.w - 240, bottom: size.h };
  for (const [height, scroll] of [['', 0], ['2000px', 400]]) {
    await host.eval(`editor.style.minHeight = '${height}'; window.scrollTo(0, ${scroll}); return true;`);
    await host.until(`Math.abs(scrollY - ${scroll}) < 1`);
    const bright = (await pixels(host, band, 'windowShot')).filter((p) => luma(p) > 100).length;
    assert.equal(bright, 0, `bright pixels at the bottom, scrolled ${scroll}`);
  }

  // The header's button stays in reach over the open panel and closes it.
  await clickOn(host, '#hamburger');
  await host.until(`!app.panels.isPanelOpen()`);
  assert.equal(await host.close(), 0);
});
