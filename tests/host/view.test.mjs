// The page on screen in the real window, as the writer sees it: a page sent
// to the trash leaves nothing of itself on screen, and the notice's Undo
// brings it back; Alt+Left and Alt+Right,
// and the zoom keys, reach the page from the editor; the status row and the
// toolbar stay in view over a long page, in both themes, and a toolbar too
// wide for its column brings what Tab reaches into sight.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { Host, tempHome, removeHome, clickAt, clickOn, pixels, wordRect } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

function xdotool(...args) {
  execFileSync('xdotool', args.map(String));
}

const template = '<br>Name: Mara<br><br>Age:<br><br>Pronouns:<br><br>Role in Story:<br><br>Archetype: (e.g., Wounded Idealist, Reluctant Mentor)<br>';

// Starts the host with the tours out of the way, Home holding `homeText`
// and the pages `pages` ({id: content}), each titled after its id.
async function start(homeText, pages = {}) {
  const host = await Host.start(home);
  await host.ready();
  await host.skipTour();
  await host.eval(`app.storage.hostStore.set(app.storage.newPageTourSeenKey, 'true');
    app.notebook.data.pages.home.content = ${JSON.stringify(homeText)};
    for (const [id, content] of Object.entries(${JSON.stringify(pages)})) app.notebook.addPage({ id, title: id, content, updated: 1 });
    app.view.render(); return true;`);
  host.origin = await host.request('origin');
  return host;
}

// The screen point of a page point.
const at = (host, p) => [host.origin.x + Math.round(p.x), host.origin.y + Math.round(p.y)];

const rectOf = (host, selector) => host.eval(`const b = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
  return { left: b.left, top: b.top, right: b.right, bottom: b.bottom };`);

// How many pixels of `rect`, as on screen, stand apart from `color` ([r, g, b]).
async function pixelsApart(host, rect, color) {
  const shown = await pixels(host, rect, 'windowShot');
  return shown.filter((p) => p.reduce((d, v, i) => d + Math.abs(v - color[i]), 0) > 60).length;
}

// A colour token of the page, as [r, g, b].
const token = (host, name) => host.eval(`const probe = document.createElement('span');
  probe.style.color = 'var(${name})'; document.body.append(probe);
  const c = getComputedStyle(probe).color.match(/\\d+/g).slice(0, 3).map(Number); probe.remove(); return c;`);

// Waits (for at most `ms`) until `test` holds; gives its last answer.
async function settles(test, ms = 3000) {
  const end = Date.now() + ms;
  for (;;) {
    const answer = await test();
    if (answer || Date.now() > end) return answer;
    await new Promise((r) => setTimeout(r, 100));
  }
}

it('leaves nothing of a page sent to the trash on screen: the page shown next shows its own text and its own word count', async () => {
  const host = await start('Short home.', { a: template, b: template, c: template });
  const homeShown = async (what) => {
    await host.until(`app.trail.current === 'home' && editor.textContent === 'Short home.'`);
    // Below Home's one line the editor is empty on screen too.
    const editorRect = await rectOf(host, '#editor');
    const line = await wordRect(host, 'home.');
    const below = { left: editorRect.left + 4, top: line.bottom + 6, right: editorRect.right - 4, bottom: Math.min(editorRect.bottom - 4, line.bottom + 400) };
    const panel = await token(host, '--panel');
    const clean = await settles(async () => (await pixelsApart(host, below, panel)) === 0);
    assert.ok(clean, `${what}: pixels of another page under Home: ${await pixelsApart(host, below, panel)}`);
    assert.equal(await host.eval(`return document.getElementById('wordCount').textContent;`), '2 words · 2 in the notebook', what);
  };

  // After a page that grew past the window as it was written (here trashed
  // by a click), the next one goes from the keyboard: Shift+Tab from the
  // editor to "Move to trash", and Space.
  const caretAfter = async (text) => {
    const word = await wordRect(host, text);
    clickAt(...at(host, { x: word.right + 20, y: word.y }));
    await host.until(`document.activeElement === editor`);
  };
  await host.eval(`await app.view.go('a'); return true;`);
  await caretAfter('Age:');
  xdotool('type', '--delay', 30, ' 34');
  for (let i = 0; i < 25; i++) xdotool('key', 'Return');
  xdotool('type', '--delay', 30, 'Zed');
  await host.until(`app.notebook.data.pages.a.content.includes('Zed')`);
  await host.eval(`window.scrollTo(0, 0); return true;`);
  await clickOn(host, '#trashPage');
  await homeShown('trashed by a click');
  await host.eval(`await app.view.go('b'); return true;`);
  await caretAfter('Age:');
  xdotool('key', 'shift+Tab');
  await host.until(`document.activeElement.id === 'trashPage'`);
  xdotool('key', 'space');
  await homeShown('trashed from the keyboard');

  // One with words selected in it goes by a click.
  await host.eval(`await app.view.go('c'); return true;`);
  const from = await wordRect(host, 'Age:');
  const to = await wordRect(host, 'Pronouns:');
  xdotool('mousemove', ...at(host, { x: from.left + 1, y: from.y }), 'mousedown', 1,
    'mousemove', ...at(host, { x: to.right, y: to.y }), 'mouseup', 1);
  await host.until(`document.getElementById('wordCount').textContent.includes('selected')`);
  await clickOn(host, '#trashPage');
  await homeShown('trashed by a click with words selected');

  // The notice's Undo still brings it back when clicked as late as a writer
  // does, seconds after, while the notice shows.
  await new Promise((resolve) => setTimeout(resolve, 4000));
  assert.equal(await host.eval(`return document.getElementById('toast').classList.contains('open');`), true);
  await clickOn(host, '#toastAction');
  await host.until(`app.trail.current === 'c' && !app.notebook.inTrash('c')`);
  assert.match(await host.eval(`return editor.textContent;`), /Name: Mara.*Pronouns:/);
  assert.equal(await host.close(), 0);
});

// Each key, and the trail and the zoom it leaves, from the editor.
const keys = [
  ['alt+Left', 'home/a', '16'],
  ['alt+Left', 'home', '16'],
  ['alt+Right', 'home/a', '16'],
  ['alt+Right', 'home/a/b', '16'],
  ['ctrl+plus', 'home/a/b', '20'],
  ['ctrl+equal', 'home/a/b', '24'],
  ['ctrl+minus', 'home/a/b', '20'],
  ['ctrl+KP_Subtract', 'home/a/b', '16'],
  ['ctrl+KP_Add', 'home/a/b', '20'],
  ['ctrl+0', 'home/a/b', '16'],
];

it('takes Alt+Left and Alt+Right along the trail, and Ctrl+plus, Ctrl+minus and Ctrl+0 as the zoom, from the editor', async () => {
  const host = await start('Home text.', { a: 'A text.', b: 'B text.' });
  await host.eval(`await app.view.go('a'); await app.view.go('b'); return true;`);
  await clickOn(host, '#editor');
  await host.until(`document.activeElement === editor`);
  for (const [key, trail, zoom] of keys) {
    xdotool('key', key);
    await host.until(`app.trail.path.join('/') === ${JSON.stringify(trail)} && viewZoom.value === ${JSON.stringify(zoom)}`, 3000)
      .catch(async () => assert.fail(`${key}: ${await host.eval(`return app.trail.path.join('/') + ' ' + viewZoom.value;`)}`));
  }
  assert.deepEqual(await host.eval(`return [editor.textContent, document.querySelector('main').style.fontSize];`), ['B text.', '16px']);
  assert.equal(await host.close(), 0);
});

it('holds the status row and the toolbar under the header over a long page, in both themes, with nothing of the page showing between them', async () => {
  const lines = Array.from({ length: 120 }, (_, i) => `Line ${i} of a long chapter.`).join('<br>');
  const host = await start(lines);
  await host.eval(`await new Promise((resolve) => {
    addEventListener('scroll', resolve, { once: true }); window.scrollTo(0, document.documentElement.scrollHeight); }); return true;`);
  for (const theme of ['light', 'dark']) {
    await host.eval(`await app.panels.setTheme(${JSON.stringify(theme)}); return true;`);
    const bg = await token(host, '--bg');
    const header = await rectOf(host, 'header');
    const status = await rectOf(host, '.status-row');
    const toolbar = await rectOf(host, '#toolbar');
    assert.ok(Math.abs(status.top - header.bottom) < 1 && toolbar.top > status.bottom, theme);
    // Between the row and the toolbar, and just below the toolbar: only the
    // page's background, once the body's colours have changed (a quarter of
    // a second).
    const gaps = [{ ...status, top: status.bottom, bottom: toolbar.top }, { ...toolbar, top: toolbar.bottom, bottom: toolbar.bottom + 8 }];
    for (const gap of gaps) {
      const clean = await settles(async () => (await pixelsApart(host, gap, bg)) === 0);
      assert.ok(clean, `${theme}: ${await pixelsApart(host, gap, bg)} pixels of the page between the bars`);
    }
    // The word count and the toolbar's buttons are drawn.
    assert.ok(await pixelsApart(host, await rectOf(host, '#wordCount'), bg) > 20, `${theme}: the word count`);
    assert.ok(await pixelsApart(host, await rectOf(host, '#toolbar button'), await token(host, '--card')) > 20, `${theme}: the toolbar`);
  }
  assert.equal(await host.close(), 0);
});

// The toolbar scrolls sideways in a window too narrow for it; Tab along it
// brings each button whole into sight, the last one too.
it('brings each toolbar button that Tab reaches whole into sight in a window too narrow for the toolbar', async () => {
  const host = await start('Words.', { a: 'A text.' });
  await host.eval(`await app.view.go('a'); return true;`);
  const [windowId] = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Lumora'], { encoding: 'utf8' }).trim().split('\n');
  xdotool('windowsize', windowId, 620, 800);
  await host.until(`window.innerWidth <= 620`);
  assert.equal(await host.eval(`const t = document.getElementById('toolbar'); return t.scrollWidth > t.clientWidth;`), true, 'the toolbar overflows');
  await clickOn(host, '#pageTitle');
  await host.until(`document.activeElement === pageTitle`);
  const last = await host.eval(`return [...document.querySelectorAll('#toolbar > *')].filter((el) => el.offsetParent !== null).at(-1).id;`);
  for (let i = 0; i < 20 && (await host.eval(`return document.activeElement.id;`)) !== last; i++) xdotool('key', 'Tab');
  const shown = await host.eval(`const b = document.activeElement.getBoundingClientRect(); const t = document.getElementById('toolbar').getBoundingClientRect();
    return { id: document.activeElement.id, whole: b.left >= t.left && b.right <= t.right };`);
  assert.deepEqual(shown, { id: last, whole: true });
  assert.equal(await host.close(), 0);
});
