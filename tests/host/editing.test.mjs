// The writing surface in the real window, with real key presses and clicks:
// undo and redo (a link from a selection is one step, no step reaches another
// page), the caret in a new page, spell checking and its language, the
// editor's context menu (with its ways to use selected words), the looks this
// engine needs told (link underline, zoom choice, the toolkit in the page's
// theme), and the keyboard in dialogs.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { Host, tempHome, removeHome, readKv, sleep, wordRect, clickAt, pixels, clickOn, dbPath, keys } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

function xdotool(...args) {
  execFileSync('xdotool', args.map(String));
}

// Starts the host with the tours out of the way and `content` on Home.
async function start(content, env = {}) {
  const host = await Host.start(home, env);
  await host.ready();
  await host.until(`app.tours.spotlightActive`);
  await host.eval(`app.tours.finishOnboarding(); app.storage.hostStore.set(app.storage.newPageTourSeenKey, 'true');
    app.notebook.data.pages.home.content = ${JSON.stringify(content)}; app.view.render(); return true;`);
  host.origin = await host.request('origin');
  return host;
}

// The window point of a page point.
const at = (host, p) => [host.origin.x + Math.round(p.x), host.origin.y + Math.round(p.y)];

function elementPoint(host, selector) {
  return host.eval(`const b = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: b.left + Math.min(b.width / 2, 20), y: b.top + b.height / 2 };`);
}

async function click(host, selector, button = 1) {
  clickAt(...at(host, await elementPoint(host, selector)), button);
}

// A click at the end of the editor's last line of text.
async function clickTextEnd(host) {
  const p = await host.eval(`const r = document.createRange(); r.selectNodeContents(editor);
    const b = [...r.getClientRects()].at(-1);
    if (!b) { const e = editor.getBoundingClientRect(); return { x: e.left + 30, y: e.top + 20 }; }
    return { x: b.right + 30, y: b.top + b.height / 2 };`);
  clickAt(...at(host, p));
  await host.until(`document.activeElement === editor`);
}

// The context menu on screen once `ready` accepts it, its entries as
// labels, "(label)" for those that are off.
async function shownMenu(host, ready = () => true) {
  let labels = null;
  for (let i = 0; i < 100; i++) {
    const m = await host.request('menu');
    labels = m && m.map((e) => (e.enabled ? e.label : `(${e.label})`));
    if (labels && ready(labels)) return labels;
    await sleep(50);
  }
  throw new Error('no such context menu: ' + JSON.stringify(labels));
}

// Opens the side panel with its button, and waits until it has slid in.
// Opens the side panel, and the groups `folds` in it, with real clicks.
async function openPanel(host, ...folds) {
  await clickOn(host, '#hamburger');
  await host.until(`app.panels.isPanelOpen() && slidePanel.getBoundingClientRect().left === 0`);
  await unfold(host, ...folds);
}

async function unfold(host, ...folds) {
  for (const fold of folds) {
    await clickOn(host, `#${fold} > summary`);
    await host.until(`document.getElementById('${fold}').open`);
  }
}


it('undoes and redoes with Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y: a link is one step, and no step reaches another page', async () => {
  const host = await start('Meet Mara today.');
  await clickTextEnd(host);
  xdotool('type', '--delay', 40, ' Later.');
  await host.until(`editor.textContent === 'Meet Mara today. Later.'`);

  const word = await wordRect(host, 'Mara');
  clickAt(...at(host, word), '--repeat', 2, '--delay', 60, 1);
  await host.until(`app.popup.isPopupShown()`);
  const entry = await host.eval(`const e = [...document.getElementById('pageTypePopup').querySelectorAll('.type-option')].find((el) => el.textContent === 'Character');
    const b = e.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`);
  clickAt(...at(host, entry));
  await host.until(`app.trail.current !== 'home'`);
  const made = await host.eval(`return app.trail.current;`);
  const linked = `Meet <span class="link-word pulse" data-id="${made}" contenteditable="false">Mara</span>\u200B today. Later.`;
  const template = '<br>Name: Mara<br><br>Age:<br><br>Pronouns:<br><br>Role in Story:<br><br>Archetype: (e.g., Wounded Idealist, Reluctant Mentor)<br>';

  // The caret is in the new page's editor: what is typed next lands there.
  xdotool('type', '--delay', 40, 'Tall');
  await host.until(`editor.textContent.startsWith('Tall')`);
  await keys(host, 'ctrl+z', 'ctrl+z', 'ctrl+z');
  assert.deepEqual(await host.eval(`return [editor.innerHTML, app.notebook.data.pages[app.trail.current].content, app.notebook.data.pages.home.content];`),
    [template, template, linked]);
  await keys(host, 'ctrl+y');
  assert.equal(await host.eval(`return editor.innerHTML;`), 'Tall' + template);

  // Home: the link goes back to text as a whole, then the typing; redo both.
  await click(host, '#crumbs .crumb[data-index="0"]');
  await host.until(`app.trail.current === 'home'`);
  await clickTextEnd(host);
  // The link shows its dotted underline in this engine.
  assert.deepEqual(await host.eval(`const s = getComputedStyle(editor.querySelector('.link-word'));
    return [s.textDecorationLine, s.textDecorationStyle];`), ['underline', 'dotted']);
  const steps = [];
  for (const key of ['ctrl+z', 'ctrl+z', 'ctrl+shift+z', 'ctrl+y']) {
    await keys(host, key);
    steps.push(await host.eval(`return app.notebook.data.pages.home.content;`));
  }
  assert.deepEqual(steps, ['Meet Mara today. Later.', 'Meet Mara today.', 'Meet Mara today. Later.', linked]);

  // The title has its own history.
  await click(host, '#pageTitle');
  await keys(host, 'End');
  xdotool('type', '--delay', 40, ' draft');
  await host.until(`app.notebook.data.pages.home.title === 'Home draft'`);
  await keys(host, 'ctrl+z');
  assert.deepEqual(await host.eval(`return [pageTitle.innerText, app.notebook.data.pages.home.title, app.notebook.data.pages.home.content];`), ['Home', 'Home', linked]);

  await host.until(`document.getElementById('autosaveStatus').textContent === 'Saved'`);
  assert.equal(await host.close(), 0);
  const pages = JSON.parse(readKv(home).ideaweave_data_v1).pages;
  assert.deepEqual([pages.home.title, pages.home.content, pages[made].content], ['Home', linked, 'Tall' + template]);
});

it('underlines a misspelt word, offers an editor\'s context menu everywhere, draws the lists to choose from in the theme', async () => {
  const host = await start('');
  await clickTextEnd(host);
  xdotool('type', '--delay', 40, 'The quick brwon fox ');
  await host.until(`editor.textContent === 'The quick brwon fox\u00a0' || editor.textContent === 'The quick brwon fox '`, 10000, 'editor.innerHTML');

  // Reddish pixels in the band under each word: the misspelt one has its
  // line, the correct one none. The checker underlines a word when it comes
  // to it: the band is looked at until the line is there (or long enough
  // that it never will be); the words before it have been checked by then.
  const reddish = async (text) => {
    const r = await wordRect(host, text);
    const band = await pixels(host, { left: r.left, top: r.bottom - 6, right: r.right, bottom: r.bottom + 4 });
    return { count: band.filter(([red, green, blue]) => red > green + 40 && red > blue + 40).length, width: Math.round(r.right - r.left) };
  };
  let bad = await reddish('brwon');
  for (const end = Date.now() + 15000; !(bad.count > bad.width / 2) && Date.now() < end;) {
    await sleep(100);
    bad = await reddish('brwon');
  }
  assert.ok(bad.count > bad.width / 2, `only ${bad.count} reddish pixels under "brwon"`);
  assert.equal((await reddish('quick')).count, 0);

  const menu = (ready) => shownMenu(host, ready);
  const closeMenu = async () => {
    await keys(host, 'Escape');
    await host.until(`true`);
    assert.equal(await host.request('menu'), null);
  };
  const browserish = /back|forward|reload|stop|inspect|open|download|emoji|input method|unicode|delete/i;

  // On the misspelt word: its suggestions, Ignore and Learn, then the
  // editing entries; the click selected the word, so the ways to use
  // selected words are on (once the page has said so).
  clickAt(...at(host, await wordRect(host, 'brwon')), 3);
  const onWord = await menu((m) => m.includes('_New page from selection\u2026'));
  assert.equal(onWord[0], 'brown');
  const rest = onWord.slice(onWord.indexOf('-'));
  assert.deepEqual(rest, ['-', '_Ignore Spelling', '_Learn Spelling', '-',
    '_New page from selection\u2026', 'Lin_k to existing page\u2026', '-', '_Undo', '(_Redo)', '-',
    'Cu_t', '_Copy', '_Paste', '-', 'Select _All']);
  await closeMenu();

  // Outside any text: the same editing entries, off where they cannot apply
  // (the click took the selection away, which the page says once it is up).
  await click(host, 'header h1', 3);
  const outside = await menu((m) => m[0].startsWith('('));
  assert.deepEqual(outside, ['(_New page from selection\u2026)', '(Lin_k to existing page\u2026)', '-',
    '_Undo', '(_Redo)', '-', '(Cu_t)', '(_Copy)', '(_Paste)', '-', 'Select _All']);
  assert.ok(![...onWord, ...outside].some((label) => browserish.test(label)));
  await closeMenu();

  // Undo and Redo from the menu, chosen with their keys.
  clickAt(...at(host, await wordRect(host, 'fox')), 3);
  await menu();
  await keys(host, 'u');
  await host.until(`editor.textContent === ''`);
  clickAt(...at(host, await elementPoint(host, '#editor')), 3);
  assert.deepEqual((await menu()).slice(0, 5), ['(_New page from selection\u2026)', '(Lin_k to existing page\u2026)', '-', '(_Undo)', '_Redo']);
  await keys(host, 'r');
  await host.until(`editor.textContent.startsWith('The quick brwon fox')`);
  assert.equal(await host.request('menu'), null);

  // The lists to choose from are drawn from the theme's tokens, not in the
  // system's look: in the dark theme, a dark field with light text.
  await host.eval(`await app.panels.setTheme('dark'); return true;`);
  await host.until(`document.body.getAnimations().length === 0`);  // the body's colour transition
  const luma = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;
  for (const [id, field] of [['viewZoom', [15, 23, 42]], ['pageKind', [30, 41, 59]]]) {  // --bg-elevated, --card
    const b = await host.eval(`const b = ${id}.getBoundingClientRect(); return { left: b.left, top: b.top, right: b.right, bottom: b.bottom };`);
    const box = await pixels(host, { left: b.left + 3, top: b.top + 3, right: b.right - 3, bottom: b.bottom - 3 });
    const sorted = box.map(luma).sort((x, y) => x - y);
    assert.ok(Math.abs(sorted[Math.floor(sorted.length / 2)] - luma(field)) < 8, `${id}: field ${sorted[Math.floor(sorted.length / 2)]}`);
    assert.ok(sorted.at(-1) > 180, `${id}: text ${sorted.at(-1)}`);
  }
  assert.equal(await host.close(), 0);
});

it('keeps Tab inside a dialog, closes it with Escape and gives the focus back; asks a long title in its own dialog', async () => {
  const long = 'The lighthouse keeper who counted every ship';  // 44 characters
  const host = await start('Remember ' + long + '.');
  const focus = () => host.eval(`const el = document.activeElement; return el.tagName === 'SUMMARY' ? el.textContent : el.id || el.tagName;`);

  const walk = async (...names) => {
    const walked = [];
    for (const name of names) {
      await keys(host, name);
      walked.push(await focus());
    }
    return walked;
  };
  // From nowhere, Tab reaches the side panel button; Return opens the panel.
  await host.eval(`document.activeElement.blur(); return true;`);
  assert.deepEqual(await walk('Tab', 'Return'), ['hamburger', 'hamburger']);
  assert.equal(await host.eval(`return app.panels.isPanelOpen();`), true);
  // Through the panel: the lists (All pages and the timeline show Home),
  // then the headings of the groups that fold; Return unfolds Tools.
  assert.deepEqual(await walk(...Array(11).fill('Tab')),
    ['closeSidebar', 'searchBox', 'kindFilter', 'sortByTitle', 'sortByEdit', 'DIV', 'DIV', 'Appearance', 'Accessibility', 'Spelling', 'Tools']);
  assert.deepEqual(await walk('Return', 'Tab'), ['Tools', 'helpBtn']);
  await keys(host, 'Return');
  assert.deepEqual(await host.eval(`return [helpModal.classList.contains('open'), document.activeElement.id];`), [true, 'closeHelp']);
  assert.deepEqual(await walk('Tab', 'Tab', 'Tab', 'shift+Tab', 'shift+Tab'),
    ['showOnboardingAgain', 'closeHelp', 'showOnboardingAgain', 'closeHelp', 'showOnboardingAgain']);
  await keys(host, 'Escape');
  assert.deepEqual(await host.eval(`return [helpModal.classList.contains('open'), app.panels.isPanelOpen(), document.activeElement.id];`),
    [false, true, 'helpBtn']);
  await keys(host, 'Escape');
  assert.deepEqual(await host.eval(`return [app.panels.isPanelOpen(), document.activeElement.id];`), [false, 'hamburger']);

  // A long selection: the title is asked in the page's dialog, the first 40
  // characters offered; Escape creates nothing, Enter creates the page.
  const choose = async () => {
    await host.eval(`const t = editor.firstChild; const r = document.createRange();
      r.setStart(t, 9); r.setEnd(t, ${9 + long.length}); getSelection().removeAllRanges(); getSelection().addRange(r);
      app.create.offerPageFor(r); return true;`);
    await click(host, '#pageTypePopup .type-option');
    await host.until(`titleModal.classList.contains('open')`);
    return host.eval(`return [document.activeElement.id, titleInput.value];`);
  };
  assert.deepEqual(await choose(), ['titleInput', long.slice(0, 40)]);
  await keys(host, 'Escape');
  assert.deepEqual(await host.eval(`return [titleModal.classList.contains('open'), Object.keys(app.notebook.data.pages).length];`), [false, 1]);
  await choose();
  await keys(host, 'ctrl+a');
  xdotool('type', '--delay', 40, 'Keeper');
  await keys(host, 'Return');
  await host.until(`app.trail.current !== 'home'`);
  assert.deepEqual(await host.eval(`return [app.notebook.data.pages[app.trail.current].title, document.activeElement.id, titleModal.classList.contains('open')];`),
    ['Keeper', 'editor', false]);
  assert.equal(await host.close(), 0);
});

// Text straight in the editor beside line breaks or blocks (a template's
// lines, the line under a hub's heading, a first line typed before the first
// Enter) is where this engine leaves the style sheet's highlights unpainted.
// Every match must show marked: the mark's colour over most of its box.
it('marks every match of find, in both themes, wherever the text lies', async () => {
  const content = '<br>Name: Hesper<br><br>Age: Hesper<br>Hesper first<div>Hesper in a block</div>' +
    '<h2>Story Hub</h2><br><div class="link-word" data-id="nowhere">Hesper</div>Hesper after';
  const host = await start(content);
  const marked = {
    light: { match: [253, 224, 71], current: [251, 146, 60] },
    dark: { match: [98, 88, 34], current: [143, 74, 31] },
  };
  for (const theme of ['light', 'dark']) {
    await host.eval(`await app.panels.setTheme(${JSON.stringify(theme)}); return true;`);
    await host.until(`document.body.getAnimations().length === 0`);  // the body's colour transition
    await click(host, '#editor');
    await keys(host, 'Escape', 'ctrl+f');
    await host.until(`document.activeElement.id === 'findInput'`);
    xdotool('key', 'ctrl+a');
    xdotool('type', '--delay', 40, 'hesper');
    await host.until(`document.getElementById('findCount').textContent.endsWith(' of 6')`);
    const { boxes, at } = await host.eval(`await new Promise(requestAnimationFrame);
      const { ranges, at } = app.find.findMatches();
      return { at, boxes: ranges.map((r) => { const b = r.getBoundingClientRect(); return { left: b.left, top: b.top, right: b.right, bottom: b.bottom }; }) };`);
    for (const [i, box] of boxes.entries()) {
      const want = marked[theme][i === at ? 'current' : 'match'];
      const near = (await pixels(host, box)).filter((p) => p.every((c, k) => Math.abs(c - want[k]) < 40)).length;
      const all = Math.round(box.right - box.left) * Math.round(box.bottom - box.top);
      assert.ok(near > all / 2, `${theme}: match ${i} has ${near} of ${all} pixels marked`);
    }
  }
  assert.equal(await host.close(), 0);
});

it('the context menu offers a new page and a link for the words selected in the editor, and only for them', async () => {
  const host = await start('Meet Mara by the sea.');
  await host.eval(`app.notebook.data.pages.p1 = { id: 'p1', title: 'Mara Quinn', content: '', updated: 1 }; return true;`);
  const menu = (ready) => shownMenu(host, ready);
  const on = async (text) => clickAt(...at(host, await wordRect(host, text)), 3);

  // The caret alone, and a click where there are no words: the entries are there, off.
  await clickTextEnd(host);
  await click(host, '#editor', 3);
  assert.deepEqual((await menu()).slice(0, 2), ['(_New page from selection\u2026)', '(Lin_k to existing page\u2026)']);
  await keys(host, 'Escape');

  // A right click on a word selects it: the finder for it, as the popup's entry opens it.
  await on('Mara');
  await menu((m) => m[1] === 'Lin_k to existing page\u2026');
  await keys(host, 'k');
  await host.until(`app.link.isFinderShown()`);
  assert.deepEqual(await host.eval(`return [finderInput.value, [...finderList.querySelectorAll('.row-title')].map((e) => e.textContent)];`),
    ['Mara', ['Mara Quinn']]);
  await keys(host, 'Escape');
  await host.until(`!app.link.isFinderShown() && getSelection().toString() === 'Mara'`);

  // Words selected with the keys, and a right click on them: the popup of
  // page types for them, as a double click opens it; a choice makes the page.
  await keys(host, 'End', 'Left', 'ctrl+shift+Left', 'ctrl+shift+Left');
  assert.equal(await host.eval(`return getSelection().toString();`), 'the sea');
  await on('sea');
  await menu((m) => m[0] === '_New page from selection\u2026');
  await keys(host, 'n');
  await host.until(`app.popup.isPopupShown()`);
  assert.equal(await host.eval(`return app.popup.pendingRange.toString();`), 'the sea');
  await click(host, '#pageTypePopup .type-option');
  await host.until(`app.trail.current !== 'home'`);
  assert.equal(await host.eval(`return app.notebook.data.pages[app.trail.current].title;`), 'the sea');
  assert.match(await host.eval(`return app.notebook.data.pages.home.content;`),
    /^Meet Mara by <span class="link-word[^"]*" data-id="[^"]+" contenteditable="false">the sea<\/span>\u200B\.$/);
  assert.equal(await host.close(), 0);
});

it('the window\'s own menus and dialogs take the page\'s theme, from the start on', async () => {
  let host = await start('');
  const toolkitDark = async (expected) => {
    for (let i = 0; i < 100 && (await host.request('toolkitDark')) !== expected; i++) await sleep(50);
    return host.request('toolkitDark');
  };
  assert.equal(await toolkitDark(false), false);
  await openPanel(host, 'appearanceFold');
  await clickOn(host, '#themeDark');
  assert.equal(await toolkitDark(true), true);
  assert.equal(await host.close(), 0);

  host = await Host.start(home);
  await host.ready();
  assert.equal(await toolkitDark(true), true);
  await openPanel(host, 'appearanceFold');
  await clickOn(host, '#themeLight');
  assert.equal(await toolkitDark(false), false);
  assert.equal(await host.close(), 0);
});

it('checks spelling in the language chosen in the side panel, among the dictionaries installed, and keeps it for the notebook', async () => {
  // A locale with no language of its own: American English, as before any choice.
  const locale = { LC_ALL: 'C.UTF-8', LANGUAGE: '' };
  let host = await start('', locale);
  assert.deepEqual(await host.request('spellingLanguages'), ['en_US']);
  await openPanel(host);
  await host.until(`spellLanguage.options.length > 0`);
  await unfold(host, 'spellingSettings');
  assert.deepEqual(await host.eval(`return [spellLanguage.value, [...spellLanguage.options].map((o) => [o.value, o.textContent])];`),
    ['en_US', [['en_GB', 'English (United Kingdom)'], ['en_US', 'English (United States)']]]);

  // Chosen with the keys.
  await host.eval(`spellLanguage.focus(); return true;`);
  await keys(host, 'Up');
  for (let i = 0; i < 100 && (await host.request('spellingLanguages'))[0] !== 'en_GB'; i++) await sleep(50);
  assert.deepEqual(await host.request('spellingLanguages'), ['en_GB']);

  // Only an installed dictionary, and at least one.
  const refusal = (languages) => host.eval(`try { await __HOST__.setSpelling(${JSON.stringify(languages)}); return 'taken'; } catch (e) { return e; }`);
  assert.equal(await refusal(['xx_YY']), 'no dictionary is installed for xx_YY');
  assert.equal(await refusal(['en_US', '../en_GB']), 'no dictionary is installed for ../en_GB');
  assert.equal(await refusal([]), 'no spelling language was chosen');
  assert.equal(await refusal('en_US'), 'no spelling language was chosen');
  assert.deepEqual(await host.request('spellingLanguages'), ['en_GB']);
  assert.equal(await host.close(), 0);
  assert.equal(readKv(home).ideaweave_spelling, '["en_GB"]');

  // The next start checks in it from the first, and the list shows it.
  host = await Host.start(home, locale);
  await host.ready();
  assert.deepEqual(await host.request('spellingLanguages'), ['en_GB']);
  await openPanel(host);
  await host.until(`spellLanguage.value === 'en_GB'`);
  assert.equal(await host.close(), 0);

  // A dictionary removed since: the locale's languages again.
  execFileSync('sqlite3', [dbPath(home), `UPDATE kv SET value = '["fr_FR"]' WHERE key = 'ideaweave_spelling'`]);
  host = await Host.start(home, locale);
  await host.ready();
  assert.deepEqual(await host.request('spellingLanguages'), ['en_US']);
  assert.equal(await host.close(), 0);
});

it('Enter ends a title: the new one is kept on one line, the caret goes to the start of the text, the trail and the rename offer follow', async () => {
  const host = await start('Ask ' + '<span class="link-word" data-id="p1" contenteditable="false">Mara</span>\u200B about the tide.');
  await host.eval(`app.notebook.addPage({ id: 'p1', title: 'Mara', content: 'A smuggler.', updated: Date.now() });
    await app.view.go('p1'); return true;`);
  await click(host, '#pageTitle');
  await keys(host, 'ctrl+a');
  xdotool('type', '--delay', 40, 'Mara Vell');
  await host.until(`app.notebook.data.pages.p1.title === 'Mara Vell'`);
  await keys(host, 'Return');
  assert.deepEqual(await host.eval(`return [pageTitle.innerHTML, app.notebook.data.pages.p1.title, document.activeElement.id,
    document.getElementById('crumbs').textContent, document.getElementById('toastText').textContent];`),
  ['Mara Vell', 'Mara Vell', 'editor', 'Home / Mara Vell', '1 link on other pages still reads “Mara”.']);
  xdotool('type', '--delay', 40, 'Tall. ');
  await host.until(`app.notebook.data.pages.p1.content.startsWith('Tall.')`);
  assert.deepEqual(await host.eval(`return [editor.textContent, pageTitle.innerText];`), ['Tall. A smuggler.', 'Mara Vell']);
  assert.equal(await host.close(), 0);
});
