// Files in and out of the real host: each export goes where the user says in
// the save dialog (the page's name offered, in the folder the last export
// went to, kept across a restart), with the right bytes; a cancel says
// nothing; the toast's "Open folder" opens that folder and the host opens no
// other; the notebook's .zip opens with Debian's unzip; an import goes
// through the file chooser; a reset clears the database but the theme.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, existsSync, mkdirSync, readdirSync, chmodSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Host, tempHome, withDownloads, removeHome, readKv, sleep, clickOn, startReady, toastText } from './harness.mjs';

let home;
let downloads;
let env;
beforeEach(() => {
  home = tempHome();
  ({ downloads, env } = withDownloads(home));
});
afterEach(() => removeHome(home));

// Clicks the export button `id`, then answers the save dialog with `path`
// (none: Cancel); gives what the dialog showed.
async function exportTo(host, id, path) {
  await host.eval(`document.getElementById(${JSON.stringify(id)}).click(); return true;`);
  const shown = await host.saveDialog();
  await host.request('answerSave', path ? { path } : {});
  if (path) await host.until(`document.getElementById('toastText').textContent === ${JSON.stringify('Exported to ' + path)}`);
  return shown;
}

it('each export asks where it goes: the page\'s name, in the download folder at first, then where the last one went, also after a restart', async () => {
  writeFileSync(join(downloads, 'lumoranotes.json'), 'an older backup');
  const novels = join(home, 'Novels');
  mkdirSync(novels);
  let host = await startReady(home, env);
  await host.eval(`app.notebook.data.pages.home.title = 'Themes & Motifs'; app.notebook.data.pages.home.content = '<p>Rust</p><p>mirrors \u2014 birds</p>'; app.view.render(); return true;`);
  // The export holds the notebook as it is at the click (a save may stamp it later).
  const expectedJson = await host.eval(`return JSON.stringify(app.notebook.data);`);
  const dialog = { title: 'Save As', confirmOverwrite: true, modal: true, forWindow: true };
  assert.deepEqual(await exportTo(host, 'exportBtn', join(novels, 'backup.json')),
    { ...dialog, folder: downloads, name: 'lumoranotes.json' });
  assert.equal(await host.eval(`return document.getElementById('toastAction').textContent;`), 'Open folder');
  assert.deepEqual(await exportTo(host, 'exportMd', join(novels, 'Themes_Motifs.md')),
    { ...dialog, folder: novels, name: 'Themes_Motifs.md' });
  assert.equal(await host.close(), 0);
  // Kept where the page never reads.
  assert.equal(readKv(home).ideaweave_export_folder, novels);

  host = await Host.start(home, env);
  await host.ready();
  assert.deepEqual(await exportTo(host, 'exportNotebookMd', null),
    { ...dialog, folder: novels, name: 'lumoranotes-markdown.zip' });
  assert.equal(await host.close(), 0);

  assert.equal(readFileSync(join(downloads, 'lumoranotes.json'), 'utf8'), 'an older backup');
  assert.equal(readFileSync(join(novels, 'backup.json'), 'utf8'), expectedJson);
  assert.equal(readFileSync(join(novels, 'Themes_Motifs.md'), 'utf8'), '# Themes & Motifs\n\nRust\n\nmirrors \u2014 birds');
  assert.deepEqual(readdirSync(novels).sort(), ['Themes_Motifs.md', 'backup.json']);
});

it('a cancelled save writes nothing, says nothing and keeps the folder; the next export asks again', async () => {
  const host = await startReady(home, env);
  const report = host.eval(`return await app.downloads.nextDownloadReport();`);
  await exportTo(host, 'exportBtn', null);
  assert.deepEqual(await report, { ok: false, cancelled: true });
  assert.equal(await host.request('saveDialog'), null);
  assert.deepEqual([await toastText(host), await host.eval(`return document.getElementById('notice').textContent;`)], [null, '']);
  assert.deepEqual(readdirSync(downloads), []);

  const path = join(downloads, 'after.json');
  assert.equal((await exportTo(host, 'exportBtn', path)).folder, downloads);
  assert.ok(existsSync(path));
  assert.equal(await host.close(), 0);
  assert.equal(readKv(home).ideaweave_export_folder, downloads);
});

it('"Open folder" opens the folder an export went to in the file manager, and the host opens no other', async () => {
  // The desktop's file manager, as GIO finds it: a program that notes what
  // it was asked to open.
  const opened = join(home, 'opened.txt');
  const opener = join(home, 'opener.sh');
  writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(opener, 0o755);
  mkdirSync(join(home, 'applications'));
  writeFileSync(join(home, 'applications', 'test-files.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test Files\nExec=${opener} %u\nMimeType=inode/directory;\n`);
  writeFileSync(join(home, 'config', 'mimeapps.list'), '[Default Applications]\ninode/directory=test-files.desktop\n');
  const chosen = join(home, 'Chapter notes');
  mkdirSync(chosen);

  const host = await startReady(home, env);
  const refusal = (folder) => host.eval(`try { await __HOST__.openFolder(${JSON.stringify(folder)}); return 'opened'; } catch (e) { return e; }`);
  // Before any export, not even the folder the dialog opens in.
  assert.equal(await refusal(downloads), 'no export went to the folder ' + downloads);
  await exportTo(host, 'exportMd', join(chosen, 'Home.md'));
  for (const folder of ['/etc', downloads, home, join(chosen, 'Home.md'), chosen + '/', chosen + '/.', '']) {
    assert.equal(await refusal(folder), 'no export went to the folder ' + folder, folder);
  }
  assert.ok(!existsSync(opened));

  await clickOn(host, '#toastAction');
  for (let i = 0; i < 200 && !existsSync(opened); i++) await sleep(50);
  const asked = readFileSync(opened, 'utf8').trim();
  assert.equal(asked.startsWith('file:') ? fileURLToPath(asked) : asked, chosen);
  assert.equal(await toastText(host), null);
  assert.equal(await host.close(), 0);
});

it('exports the notebook as a .zip of Markdown files that unzip lists and extracts', async () => {
  const host = await startReady(home, env);
  const expected = await host.eval(`
    const link = (id, text) => '<span class="link-word" data-id="' + id + '">' + text + '</span>\u200B';
    const add = (id, title, content) => { app.notebook.data.pages[id] = { id, title, content, updated: Date.UTC(2026, 1, 3, 10, 20, 30) }; };
    app.notebook.data.pages.home.content = '<p>Meet ' + link('p1', 'Tobias') + ' and ' + link('p2', 'the themes') + '.</p>';
    add('p1', 'Tobias', app.create.templateContent('character', 'Tobias'));
    add('p2', 'Themes & Motifs', '<h2>Rust</h2><p><i>mirrors</i> \u2014 <b>birds</b></p><ul><li>one</li></ul>');
    add('p3', 'tobias', 'same name, other case');
    add('p4', 'CON', '');
    add('p5', 'Zoë: «a/b»', 'Ünïcode');
    app.view.render();
    const names = app.fileNames.notebookFileNames(app.exportMarkdown.exportablePages());
    return app.exportMarkdown.exportablePages().map((p) => [names.get(p.id), app.exportMarkdown.pageMarkdown(p, (id) => names.get(id) || null)]);`);
  const zip = join(downloads, 'lumoranotes-markdown.zip');
  assert.equal((await exportTo(host, 'exportNotebookMd', zip)).name, 'lumoranotes-markdown.zip');
  assert.equal(await host.close(), 0);
  const utf8 = { encoding: 'utf8', env: { ...process.env, LC_ALL: 'C.UTF-8' } };
  assert.deepEqual(execFileSync('unzip', ['-Z1', zip], utf8).split('\n').filter(Boolean), expected.map(([name]) => name));
  assert.match(execFileSync('unzip', ['-t', zip], utf8), /No errors detected/);
  const out = join(home, 'out');
  execFileSync('unzip', ['-q', zip, '-d', out], utf8);
  assert.deepEqual(readdirSync(out).sort(), expected.map(([name]) => name).sort());
  for (const [name, text] of expected) assert.equal(readFileSync(join(out, name), 'utf8'), text, name);
  assert.equal(readFileSync(join(out, 'Home.md'), 'utf8'), '# Home\n\nMeet [Tobias](Tobias.md) and [the themes](Themes%20%26%20Motifs.md).');
  assert.equal(readFileSync(join(out, 'Themes & Motifs.md'), 'utf8'), '# Themes & Motifs\n\n## Rust\n\n*mirrors* \u2014 **birds**\n\n- one');
  assert.deepEqual(expected.map(([name]) => name).slice(3), ['tobias (2).md', 'CON_.md', 'Zoë_ «a_b».md']);
});

it('imports a backup through the file chooser', async () => {
  const backup = join(home, 'backup.json');
  const book = { pages: {
    home: { id: 'home', title: 'Home', content: 'from the backup', updated: 5 },
    p9: { id: 'p9', title: 'Imported', content: '', updated: 6 },
  } };
  writeFileSync(backup, JSON.stringify(book));
  const host = await startReady(home, env);
  await host.request('chooseFile', { path: backup });
  await host.eval(`document.getElementById('importBtn').click(); return true;`);
  await host.until(`document.getElementById('replaceModal').classList.contains('open')`);
  await host.eval(`document.getElementById('replaceConfirm').click(); return true;`);
  await host.until(`app.notebook.data.pages.p9 && document.getElementById('autosaveStatus').textContent === 'Saved'`);
  assert.equal(await host.eval(`return document.getElementById('editor').textContent;`), 'from the backup');
  assert.equal(await host.close(), 0);
  const kv = readKv(home);
  assert.deepEqual(Object.keys(JSON.parse(kv.ideaweave_data_v1).pages), ['home', 'p9']);
  assert.equal(kv.ideaweave_path, '["home"]');
});

it('reset clears the database keys but the theme, then starts afresh', async () => {
  const host = await startReady(home, env);
  await host.eval(`await app.panels.setTheme('dark'); app.notebook.data.pages.home.content = 'to be forgotten'; await app.saving.doSave(); await app.view.go('home'); return true;`);
  assert.deepEqual(Object.keys(readKv(home)).sort(), ['ideaweave_data_v1', 'ideaweave_onboarding_seen', 'ideaweave_path', 'ideaweave_theme']);
  await host.eval(`document.getElementById('resetBtn').click(); document.getElementById('resetConfirm').click(); return true;`);
  await host.loaded(2);
  await host.ready();
  const after = await host.eval(`return { content: app.notebook.data.pages.home.content, theme: document.documentElement.dataset.theme };`);
  assert.deepEqual(after, { content: '', theme: 'dark' });
  await host.until(`document.getElementById('spotlightOverlay').classList.contains('active')`);  // the tour again
  assert.equal(await host.close(), 0);
  const kv = readKv(home);
  assert.equal(kv.ideaweave_theme, 'dark');
  assert.equal(JSON.parse(kv.ideaweave_data_v1).pages.home.content, '');
  assert.ok(!('ideaweave_onboarding_seen' in kv));
});
