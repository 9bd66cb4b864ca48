// Page history in the real window, with real key presses and clicks, over
// two days of writing (the page's and the host's clocks moved together):
// versions kept and thinned as they age, the history dialog with the words
// added and removed marked, a version restored and the restore undone, the
// versions still there after a restart; and a history table that is damaged
// never stops the notebook from opening or saving.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { Host, tempHome, removeHome, readKv, clickAt, clickOn, dbPath, startReady } from './harness.mjs';

let home;
beforeEach(() => { home = tempHome(); });
afterEach(() => removeHome(home));

const HOUR = 3600 * 1000;
const xdotool = (...args) => execFileSync('xdotool', args.map(String));

// Both clocks `by` ms ahead of the system's (behind, when negative).
async function moveClocks(host, by) {
  await host.request('moveClock', { by });
  await host.eval(`if (!window.realNow) window.realNow = Date.now.bind(Date);
    Date.now = () => window.realNow() + ${by}; return true;`);
}

// A real click at the end of the editor's text, then real typing.
async function typeAtEnd(host, text) {
  const origin = await host.request('origin');
  const p = await host.eval(`const r = document.createRange(); r.selectNodeContents(editor);
    const b = [...r.getClientRects()].at(-1);
    if (!b) { const e = editor.getBoundingClientRect(); return { x: e.left + 30, y: e.top + 20 }; }
    return { x: b.right + 30, y: b.top + b.height / 2 };`);
  clickAt(origin.x + p.x, origin.y + p.y);
  await host.until(`document.activeElement === editor`);
  xdotool('key', 'End');
  xdotool('type', '--delay', 30, text);
  await saved(host, text.trim());
}

function saved(host, text) {
  return host.until(`editor.textContent.includes(${JSON.stringify(text)}) && !app.saving.savePending() && app.saving.savesRunning() === 0 && !app.saving.hasUnsavedChanges()`, 15000);
}

const versionsShown = (host) => host.eval(`return [...document.querySelectorAll('#pageVersions .version-entry')].map((e) => e.textContent);`);

it('keeps versions over two days, marks the differences, restores one, undoes the restore and keeps them across a restart', async () => {
  let host = await startReady(home, {}, 'all');
  // Day one, early: the first words of Home.
  await moveClocks(host, -36 * HOUR);
  await host.eval(`const home = app.notebook.data.pages.home;
    home.content = '<div>Mara was born in the north.</div>'; home.updated = Date.now();
    app.view.render(); app.saving.scheduleSave(); return true;`);
  await saved(host, 'north');
  await typeAtEnd(host, ' She left at dawn.');
  // Two hours later: more.
  await moveClocks(host, -34 * HOUR);
  await typeAtEnd(host, ' Nobody followed.');
  // Day two: the backstory rewritten.
  await moveClocks(host, 0);
  await typeAtEnd(host, ' Then she came back.');
  // Saved again a moment later: no version of a page every few minutes.
  await typeAtEnd(host, ' Quietly.');

  // Of day one, the newest of each hour stays: the words before the first
  // typing went with the hour they shared with the words after it.
  xdotool('key', 'ctrl+h');
  await host.until(`document.getElementById('pageHistoryModal').classList.contains('open') && document.querySelectorAll('#pageVersions .version-entry').length > 0`);
  const entries = await versionsShown(host);
  assert.equal(entries.length, 2, entries.join(' | '));
  assert.match(entries[0], /12 words · \+2 words/);
  assert.match(entries[1], /10 words · the oldest kept/);

  // The newest version beside the text as it is now: what it lacks is marked there.
  const marks = await host.eval(`return {
    added: [...document.querySelectorAll('#currentText .diff-added')].map((e) => e.textContent).join(''),
    removed: [...document.querySelectorAll('#versionText .diff-removed')].map((e) => e.textContent).join(''),
    version: document.getElementById('versionText').textContent };`);
  assert.equal(marks.version, 'Mara was born in the north. She left at dawn. Nobody followed.');
  assert.equal(marks.added.trim(), 'Then she came back. Quietly.');
  assert.equal(marks.removed, '');
  // The older one: it lacks "Nobody followed." too.
  await clickOn(host, '#pageVersions .version-entry:nth-child(2)');
  await host.until(`document.querySelector('#pageVersions .version-entry:nth-child(2)').getAttribute('aria-selected') === 'true'`);
  assert.match(await host.eval(`return document.getElementById('currentText').querySelector('.diff-added').textContent;`), /Nobody followed\./);

  // Restored: the page reads as it did on day one, early.
  await clickOn(host, '#versionRestore');
  await saved(host, 'dawn.');
  assert.equal(await host.eval(`return editor.textContent;`), 'Mara was born in the north. She left at dawn.');
  assert.equal(await host.eval(`return document.getElementById('pageHistoryModal').classList.contains('open');`), false);
  // Undo takes the restore back.
  xdotool('key', 'ctrl+z');
  await saved(host, 'Quietly.');
  assert.equal(await host.eval(`return editor.textContent;`), 'Mara was born in the north. She left at dawn. Nobody followed. Then she came back. Quietly.');
  assert.equal(await host.close(), 0);

  // After a restart the versions are there, the text kept before the restore among them.
  host = await Host.start(home);
  await host.ready();
  await clickOn(host, '#pageHistoryBtn');
  await host.until(`document.querySelectorAll('#pageVersions .version-entry').length >= 3`);
  const after = await host.eval(`return [...document.querySelectorAll('#pageVersions .version-entry')].length;`);
  assert.ok(after >= 3, String(after));
  const texts = await host.eval(`return (await app.versions.listVersions('home')).map((v) => app.pageHistory.readingText(v.content));`);
  assert.ok(texts.includes('Mara was born in the north. She left at dawn. Nobody followed. Then she came back. Quietly.'), texts.join(' | '));
  assert.ok(texts.includes('Mara was born in the north. She left at dawn.'), texts.join(' | '));
  assert.equal(await host.close(), 0);
});

it('a damaged history table is left alone: the notebook opens and saves, and the dialog says why', async () => {
  let host = await startReady(home, {}, 'all');
  assert.equal(await host.close(), 0);
  execFileSync('sqlite3', [dbPath(home), "CREATE TABLE page_history (something TEXT); INSERT INTO page_history VALUES ('theirs');"]);

  host = await Host.start(home);
  await host.ready();
  await moveClocks(host, 0);
  await typeAtEnd(host, ' Still saved.');
  assert.match(JSON.parse(readKv(home).ideaweave_data_v1).pages.home.content, /Still saved\./);
  xdotool('key', 'ctrl+h');
  await host.until(`document.getElementById('pageHistoryProblem').textContent !== ''`);
  assert.equal(await host.eval(`return document.getElementById('pageHistoryProblem').textContent;`),
    "The page's history could not be read: no such column: version. Your notebook is not affected.");
  assert.equal(execFileSync('sqlite3', [dbPath(home), 'SELECT something FROM page_history'], { encoding: 'utf8' }).trim(), 'theirs');
  assert.equal(await host.close(), 0);
});
