// Undo and redo (one history per page and field), and the keyboard: Escape's
// order, Tab kept in dialogs, entries and crumbs opened with Enter.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openApp, notebook, link, stored, unfold } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const text = (page, id) => page.$eval('#' + id, (el) => el.innerText);

async function caretAtEnd(page, id) {
  await page.focus('#' + id);
  await page.evaluate((i) => { const s = getSelection(); s.selectAllChildren(document.getElementById(i)); s.collapseToEnd(); }, id);
}

describe('undo history', () => {
  it('makes a run of typing one step; a pause, another kind of edit or a caret move starts the next', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: notebook([['home', 'Home', 'Start']]) } });
    await caretAtEnd(page, 'editor');
    await page.keyboard.type(' abc');
    await page.clock.runFor(1500);
    await page.keyboard.type(' def');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.type('X');
    assert.equal(await text(page, 'editor'), 'Start abc Xd');

    const seen = [];
    for (const key of ['Control+Z', 'Control+Z', 'Control+Z', 'Control+Z', 'Control+Z', 'Control+Z']) {
      await page.keyboard.press(key);
      seen.push(await text(page, 'editor'));
    }
    assert.deepEqual(seen, ['Start abc d', 'Start abc def', 'Start abc', 'Start', 'Start', 'Start']);
    for (const key of ['Control+Shift+Z', 'Control+Y', 'Control+Y', 'Control+Y', 'Control+Y']) {
      await page.keyboard.press(key);
      seen.push(await text(page, 'editor'));
    }
    assert.deepEqual(seen.slice(6), ['Start abc', 'Start abc def', 'Start abc d', 'Start abc Xd', 'Start abc Xd']);
    // The caret is put back where the step left it: typing goes on from there.
    await page.keyboard.type('!');
    assert.equal(await text(page, 'editor'), 'Start abc X!d');

    // Every undo reaches the page record and the autosave.
    await page.keyboard.press('Control+Z');
    assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), 'Start abc Xd');
    await page.clock.runFor(400);
    assert.equal(JSON.parse(await stored(page, 'ideaweave_data_v1')).pages.home.content, 'Start abc Xd');
    await page.close();
  });

  it('keeps a history for each page: a link from a selection is one step, and no step reaches another page', async () => {
    const book = notebook([['home', 'Home', 'Meet Mara today.'], ['b', 'Bee', 'Page B text.']]);
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book } });
    await caretAtEnd(page, 'editor');
    await page.keyboard.type(' Later.');
    const made = await page.evaluate(async () => {
      const t = editor.firstChild;
      const r = document.createRange();
      r.setStart(t, 5);
      r.setEnd(t, 9);
      await app.create.createPageFromSelection(r, 'blank');
      return app.trail.current;
    });
    const linked = `Meet <span class="link-word pulse" data-id="${made}" contenteditable="false">Mara</span>\u200B today. Later.`;
    assert.equal(await page.evaluate(() => document.activeElement.id), 'editor');

    // On the new page: its own typing is undone, and nothing of Home's.
    await page.keyboard.type('Tall');
    for (let i = 0; i < 4; i++) await page.keyboard.press('Control+Z');
    assert.deepEqual(await page.evaluate((id) => [editor.innerHTML, app.notebook.data.pages[id].content, app.notebook.data.pages.home.content], made),
      ['', '', linked]);

    // Back on Home the link goes as a whole, and the page it named with it:
    // its typing was undone, so nothing is lost. Redo brings both back.
    await page.click('#crumbs .crumb[data-index="0"]');
    await caretAtEnd(page, 'editor');
    await page.keyboard.press('Control+Z');
    assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), 'Meet Mara today. Later.');
    assert.equal(await page.evaluate((id) => app.notebook.hasPage(id), made), false);
    await page.keyboard.press('Control+Y');
    assert.equal(await page.evaluate(() => app.notebook.data.pages.home.content), linked);
    assert.equal(await page.evaluate((id) => app.notebook.hasPage(id), made), true);
    await page.$eval('#editor .link-word', (el) => el.click());  // clickable again
    assert.equal(await page.evaluate(() => app.trail.current), made);

    // A page whose content changed behind its history (an import, say)
    // starts a new one.
    await page.evaluate(() => { app.notebook.data.pages.home.content = 'Imported.'; app.view.go('home'); });
    await caretAtEnd(page, 'editor');
    await page.keyboard.press('Control+Z');
    assert.equal(await text(page, 'editor'), 'Imported.');
    await page.close();
  });

  it('keeps the title apart from the text', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: notebook([['home', 'Home', 'Body']]) } });
    await caretAtEnd(page, 'editor');
    await page.keyboard.type(' text');
    await caretAtEnd(page, 'pageTitle');
    await page.keyboard.type(' page');
    await page.keyboard.press('Control+Z');
    assert.deepEqual([await text(page, 'pageTitle'), await text(page, 'editor')], ['Home', 'Body text']);
    assert.equal(await page.evaluate(() => app.notebook.data.pages.home.title), 'Home');
    await page.keyboard.press('Control+Shift+Z');
    assert.equal(await page.evaluate(() => app.notebook.data.pages.home.title), 'Home page');
    await page.close();
  });
});

describe('the title', () => {
  const book = notebook([['home', 'Home', 'Body text.'], ['p1', 'Mara', 'A smuggler.']]);
  // How the title's change ends; the title field's markup and the page's
  // title after it, and where the focus goes.
  const cases = [
    ['Enter', (page) => page.keyboard.press('Enter'), 'Mara Vell', 'editor'],
    ['Shift+Enter', (page) => page.keyboard.press('Shift+Enter'), 'Mara Vell', 'editor'],
    ['a paste of lines', (page) => page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', ' the\r\nelder \n\n\tsmuggler');
      pageTitle.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }), 'Mara Vell the elder smuggler', 'pageTitle'],
  ];
  it('is one line: Enter ends it with the caret at the start of the text, a paste joins its lines, and the trail follows as it is typed', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book, ideaweave_path: '["home","p1"]' } });
    for (const [name, end, title, focus] of cases) {
      await page.evaluate(() => { app.notebook.setTitle('p1', 'Mara'); app.view.render(); });
      await caretAtEnd(page, 'pageTitle');
      await page.keyboard.type(' Vell');
      assert.equal(await page.$eval('#crumbs', (el) => el.textContent), 'Home / Mara Vell', name);
      await end(page);
      assert.deepEqual(await page.evaluate(() => [pageTitle.innerHTML, app.notebook.data.pages.p1.title, document.activeElement.id,
        document.getElementById('crumbs').textContent]), [title, title, focus, 'Home / ' + title], name);
      if (focus === 'editor') {
        await page.keyboard.type('Tall. ');
        assert.deepEqual(await page.evaluate(() => [editor.textContent, pageTitle.innerText]), ['Tall. A smuggler.', title], name);
        await page.keyboard.press('Control+Z');
      }
    }
    await page.close();
  });
});

describe('keyboard', () => {
  const book = notebook([
    ['home', 'Home', 'Meet ' + link('a', 'Alpha') + ' today.'],
    ['a', 'Alpha', 'Back to ' + link('home', 'Home')],
    ['b', 'Beta', 'Nobody links here'],
  ]);
  const state = (page) => page.evaluate(() => ({
    focus: document.activeElement.id || document.activeElement.textContent,
    popup: app.popup.isPopupShown(), tour: app.tours.spotlightActive,
    dialogs: [...document.querySelectorAll('.modal.open')].map((d) => d.id),
    panel: app.panels.isPanelOpen(), current: app.trail.current, finder: app.link.isFinderShown(), find: app.find.isFindOpen(),
  }));
  const actions = {
    openPanel: (page) => page.click('#hamburger'),
    help: async (page) => { await unfold(page, 'toolsFold'); await page.click('#helpBtn'); },
    unfold: (page, id) => unfold(page, id),
    tour: async (page) => { await page.evaluate(() => app.tours.startOnboardingMain()); await page.clock.runFor(20); },
    popup: (page) => page.evaluate(() => { const t = editor.lastChild; const r = document.createRange(); r.setStart(t, 1); r.setEnd(t, 6); app.create.offerPageFor(r); }),
    focus: (page, selector) => page.focus(selector),
    type: (page, text) => page.keyboard.type(text),
    finder: (page) => page.click('#pageTypePopup .link-option'),
    press: (page, key) => page.keyboard.press(key),
  };

  // Each case: what is set up, then steps of [keys pressed, the state after
  // them (the members given)].
  const cases = [
    {
      name: 'Escape closes the page finder, then the find bar, then the side panel; the finder gives the words back to the editor',
      setup: [['focus', '#editor'], ['popup'], ['press', 'Control+F'], ['openPanel'], ['popup'], ['finder']],
      steps: [
        [['Escape'], { finder: false, find: true, panel: true, focus: 'editor' }],
        [['Escape'], { find: false, panel: true }],
        [['Escape'], { panel: false }],
      ],
    },
    {
      name: 'Escape closes the popup, then the tour (as Skip), then the dialog, then the find bar',
      setup: [['focus', '#editor'], ['press', 'Control+F'], ['openPanel'], ['help'], ['tour'], ['popup']],
      steps: [
        [['Escape'], { popup: false, tour: true, dialogs: ['helpModal'], find: true }],
        [['Escape'], { tour: false, dialogs: ['helpModal'], find: true }],
        [['Escape'], { dialogs: [], find: true, panel: true, focus: 'helpBtn' }],
        [['Escape'], { find: false, panel: true, focus: 'helpBtn' }],
      ],
    },
    {
      name: 'Escape closes the popup, then the tour (as Skip), then the dialog, then the side panel',
      setup: [['openPanel'], ['help'], ['tour'], ['popup']],
      steps: [
        [['Escape'], { popup: false, tour: true, dialogs: ['helpModal'], panel: true }],
        [['Escape'], { tour: false, dialogs: ['helpModal'], panel: true }],
        [['Escape'], { dialogs: [], panel: true, focus: 'helpBtn' }],
        [['Escape'], { panel: false, focus: 'hamburger' }],
        [['Escape'], { panel: false, focus: 'hamburger', current: 'home' }],
      ],
      after: async (page) => assert.equal(await stored(page, 'ideaweave_onboarding_seen'), 'true'),
    },
    {
      name: 'an open dialog keeps Tab to itself; Enter on Close closes it and the panel',
      setup: [['openPanel'], ['unfold', 'toolsFold'], ['focus', '#helpBtn']],
      steps: [
        [['Enter'], { dialogs: ['helpModal'], focus: 'closeHelp' }],
        [['Tab'], { focus: 'showOnboardingAgain' }],
        [['Tab'], { focus: 'closeHelp' }],
        [['Shift+Tab', 'Shift+Tab', 'Shift+Tab'], { focus: 'showOnboardingAgain', dialogs: ['helpModal'] }],
        [['Tab', 'Enter'], { dialogs: [], panel: false, focus: 'hamburger' }],
      ],
    },
    {
      name: 'the reset dialog opens on Cancel, and Escape cancels it',
      setup: [['openPanel'], ['unfold', 'toolsFold'], ['focus', '#resetBtn']],
      steps: [
        [['Enter'], { dialogs: ['resetModal'], focus: 'resetCancel' }],
        [['Tab'], { focus: 'resetConfirm' }],
        [['Tab'], { focus: 'resetCancel' }],
        [['Escape'], { dialogs: [], panel: true, focus: 'resetBtn' }],
      ],
      after: async (page) => assert.notEqual(await stored(page, 'ideaweave_data_v1'), null),
    },
    {
      name: 'crumbs come after the header\'s buttons and open with Enter, into the editor',
      setup: [['focus', '#hamburger']],
      trail: ['home', 'a'],
      steps: [
        [['Tab'], { focus: 'binderToggle' }],
        [['Tab'], { focus: 'Home' }],
        [['Tab'], { focus: 'Alpha' }],
        [['Tab'], { focus: 'pageTitle' }],
        [['Shift+Tab', 'Shift+Tab', 'Enter'], { current: 'home', focus: 'editor' }],
      ],
    },
    {
      name: 'list entries open with Enter, not Space',
      setup: [['openPanel'], ['focus', '#orphans [role="link"]']],
      steps: [
        [[' '], { current: 'home', focus: 'Beta', panel: true }],
        [['Enter'], { current: 'b', focus: 'editor', panel: false }],
      ],
    },
    {
      name: 'Enter in the search box opens the first result',
      setup: [['openPanel'], ['focus', '#searchBox'], ['type', 'ta']],
      steps: [
        [['Enter'], { current: 'b', focus: 'editor', panel: false }],
      ],
    },
    {
      name: 'Escape in a search box with text clears it before it closes the panel',
      setup: [['openPanel'], ['focus', '#searchBox'], ['type', 'zz']],
      steps: [
        [['Escape'], { panel: true, focus: 'searchBox' }],
        [['Escape'], { panel: false, focus: 'hamburger' }],
      ],
    },
    {
      name: 'Down and Up go into the popup and round it; Space or Enter chooses, and the caret goes to the new page',
      setup: [['focus', '#editor'], ['popup']],
      steps: [
        [['ArrowDown'], { popup: true, focus: 'Link to existing page…' }],
        [['ArrowDown'], { popup: true, focus: 'Blank Page' }],
        [['ArrowUp', 'ArrowUp', 'ArrowUp'], { focus: 'World Rules' }],
        [['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown'], { focus: 'New Story' }],
        [['ArrowUp', ' '], { popup: false, focus: 'editor' }],
      ],
      after: async (page) => assert.deepEqual(await page.evaluate(() => [app.notebook.data.pages[app.trail.current].title, app.trail.path.length]), ['today', 2]),
    },
  ];

  for (const c of cases) {
    it(c.name, async () => {
      const page = await openApp(browser, { storage: { ideaweave_data_v1: book, ideaweave_path: JSON.stringify(c.trail || ['home']) } });
      for (const [action, arg] of c.setup) await actions[action](page, arg);
      for (const [i, [keys, want]] of c.steps.entries()) {
        for (const key of keys) await page.keyboard.press(key);
        const got = await state(page);
        assert.deepEqual(Object.fromEntries(Object.keys(want).map((k) => [k, got[k]])), want, `step ${i + 1}: ${keys.join(' ')}`);
      }
      if (c.after) await c.after(page);
      await page.close();
    });
  }

  it('puts every crumb and list entry in the Tab order, and names every dialog', async () => {
    const page = await openApp(browser, { storage: { ideaweave_data_v1: book, ideaweave_path: '["home","a"]' } });
    await page.click('#hamburger');
    await page.fill('#searchBox', 'a');
    const entries = await page.$$eval('#crumbs .crumb, #searchResults > div, #backlinks > div, #orphans > div, #timeline > div',
      (els) => els.map((e) => [e.tabIndex, e.getAttribute('role')]));
    assert.equal(entries.length, 2 + 3 + 1 + 1 + 3);
    assert.ok(entries.every(([tab, role]) => tab === 0 && role === 'link'));
    const dialogs = await page.$$eval('.modal', (els) => els.map((d) => [d.id, d.getAttribute('role'), d.getAttribute('aria-modal'),
      document.getElementById(d.getAttribute('aria-labelledby'))?.textContent]));
    assert.deepEqual(dialogs, [
      ['pictureModal', 'dialog', 'true', 'Picture'],
      ['helpModal', 'dialog', 'true', 'How to Use Idea Weave'],
      ['outsideModal', 'dialog', 'true', 'The notebook was changed outside this window'],
      ['closeModal', 'dialog', 'true', 'Your latest changes are not saved'],
      ['closingModal', 'dialog', 'true', 'Saving your last changes before closing…'],
      ['replaceModal', 'dialog', 'true', 'Replace your notebook?'],
      ['pageHistoryModal', 'dialog', 'true', 'Page history'],
      ['resetModal', 'dialog', 'true', 'Reset everything?'],
      ['titleModal', 'dialog', 'true', 'New page'],
      ['compileModal', 'dialog', 'true', 'Compile manuscript'],
      ['confirmModal', 'dialog', 'true', 'Are you sure?'],
      ['manuscriptModal', 'dialog', 'true', 'Manuscript'],
    ]);
    await page.close();
  });
});
