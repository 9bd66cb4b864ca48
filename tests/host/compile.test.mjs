// Compiling the manuscript in the real window: each format written where the
// save dialog said and read back by real readers (pdftotext and pdfinfo, pandoc,
// epubcheck, unzip); the title and author name asked once and kept; a
// converter missing or failing said clearly, with Markdown still compiled
// and nothing in the notebook changed.
import { it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { execFileSync, spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { tempHome, withDownloads, removeHome, readKv, typeInto, startReady, toastText } from './harness.mjs';

let home;
let downloads;
let env;
beforeEach(() => {
  home = tempHome();
  ({ downloads, env } = withDownloads(home));
});
afterEach(() => removeHome(home));

// A manuscript of two chapters, the first with two scenes, as the binder
// keeps it; a page outside it; a title full of markup.
const pages = {
  m: { id: 'm', title: 'Manuscript', content: '', updated: 1 },
  c1: { id: 'c1', title: 'The Arrival', content: '', updated: 1, parent: 'm', rank: 0 },
  c2: { id: 'c2', title: 'The Storm', content: '', updated: 1, parent: 'm', rank: 1 },
  s1: { id: 's1', title: 'Dock', updated: 1, parent: 'c1', rank: 0,
    content: '<p>Mira stepped off the <i>Heron</i> onto the dock at <span class="link-word" data-id="harbor" contenteditable="false">Saltmere</span>.</p>' },
  s2: { id: 's2', title: 'Inn', updated: 1, parent: 'c1', rank: 1, content: '<p>The inn was <b>full</b> of sailors.</p>' },
  s3: { id: 's3', title: 'Squall', updated: 1, parent: 'c2', rank: 0, content: '<h2>Night</h2><p>Rain hammered the shutters until dawn.</p>' },
  harbor: { id: 'harbor', title: 'Saltmere', content: '<p>A notes page.</p>', updated: 1 },
};
const title = 'The Long Road <b>';

async function startWith(extraEnv, { first = true } = {}) {
  const host = await startReady(home, { ...env, ...extraEnv }, first ? 'skip' : 'keep');
  await host.eval(`Object.assign(app.notebook.data.pages, ${JSON.stringify(pages)}); app.notebook.data.manuscript = { root: 'm' }; return true;`);
  return host;
}

// Opens "Compile manuscript…", gives what it shows, fills in what is given
// and asks to compile.
async function askCompile(host, fields) {
  await host.eval(`document.getElementById('exportFold').open = true; document.getElementById('compileBtn').click(); return true;`);
  const shown = await host.eval(`return ['compileTitle', 'compileAuthor', 'compileFormat'].map((id) => document.getElementById(id).value);`);
  await host.eval(`
    const f = ${JSON.stringify(fields)};
    for (const [id, value] of Object.entries(f)) document.getElementById(id).value = value;
    document.getElementById('compileConfirm').click();
    return true;`);
  return shown;
}

// Compiles to `format` at `path` through the save dialog; gives the name the
// dialog suggested once the toast has said how it went.
async function compileTo(host, format, path, fields = {}) {
  await host.eval(`app.dialogs.hideToast(); return true;`);
  await askCompile(host, { ...fields, compileFormat: format });
  const dialog = await host.saveDialog();
  await host.request('answerSave', { path });
  await host.until(`document.getElementById('toast').classList.contains('open')`, 60000);
  return dialog.name;
}

it('compiles a small manuscript to PDF, DOCX, EPUB and Markdown that real readers take, asking the title and author once', async () => {
  const books = join(home, 'Books');
  mkdirSync(books);
  const host = await startWith();
  assert.deepEqual(await askCompile(host, {}), ['Manuscript', '', 'pdf']);
  assert.equal(await host.eval(`return document.getElementById('compileError').textContent;`),
    'Give the manuscript\'s title and the author\'s name.');
  await host.eval(`document.getElementById('compileCancel').click(); return true;`);

  const pdf = join(books, 'book.pdf');
  assert.equal(await compileTo(host, 'pdf', pdf, { compileTitle: title, compileAuthor: 'Ann Lee' }), 'The_Long_Road_b_.pdf');
  assert.equal(await toastText(host), 'Compiled to ' + pdf);
  assert.equal(await host.eval(`return document.getElementById('toastAction').textContent;`), 'Open folder');
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  assert.match(info, /^Pages:\s+3$/m);
  assert.match(info, /^Page size:\s+612 x 792 pts/m);
  const pdfPages = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' }).split('\f');
  assert.match(pdfPages[0], /The Long Road <b>[\s\S]*Ann Lee[\s\S]*about 100 words/);
  assert.doesNotMatch(pdfPages[0], /\/ 1/);
  assert.match(pdfPages[1], /Lee \/ THE LONG ROAD <B> \/ 2/);
  assert.match(pdfPages[1], /The Arrival[\s\S]*Mira stepped off the Heron onto the dock at Saltmere\.[\s\S]*\n\s+#\n[\s\S]*The inn was full of sailors\./);
  assert.match(pdfPages[2], /Lee \/ THE LONG ROAD <B> \/ 3[\s\S]*The Storm[\s\S]*Night[\s\S]*Rain hammered/);

  // Asked once: the next compile starts from what was given.
  const docx = join(books, 'book.docx');
  await compileTo(host, 'docx', docx);
  assert.equal(await toastText(host), 'Compiled to ' + docx);
  const text = execFileSync('pandoc', ['--from=docx', '--to=plain', '--standalone', '--wrap=none', docx], { encoding: 'utf8' });
  assert.deepEqual(text.split('\n').filter(Boolean), ['The Long Road <b>', 'Ann Lee', 'about 100 words', 'The Arrival',
    'Mira stepped off the Heron onto the dock at Saltmere.', '#', 'The inn was full of sailors.', 'The Storm', 'Night',
    'Rain hammered the shutters until dawn.']);
  const docxMarkdown = execFileSync('pandoc', ['--from=docx', '--to=markdown', docx], { encoding: 'utf8' });
  assert.match(docxMarkdown, /\*Heron\*[\s\S]*\*\*full\*\*/);
  const part = (name) => execFileSync('unzip', ['-p', docx, name], { encoding: 'utf8' });
  assert.match(part('word/document.xml'), /<w:headerReference [^>]*\/><w:pgSz w:h="15840" w:w="12240" \/><w:pgMar w:bottom="1440" [^>]*w:left="1440" w:right="1440" w:top="1440" \/><w:titlePg \/>/);
  const headers = execFileSync('unzip', ['-Z1', docx], { encoding: 'utf8' }).split('\n').filter((n) => /word\/header\d*\.xml/.test(n));
  assert.match(part(headers[0]), /Lee \/ THE LONG ROAD &lt;B&gt; \/ <\/w:t><\/w:r><w:fldSimple w:instr=" PAGE ">/);
  assert.match(part('word/styles.xml'), /w:ascii="Courier New"[\s\S]*w:line="480"/);

  const epub = join(books, 'book.epub');
  await compileTo(host, 'epub', epub);
  assert.equal(await toastText(host), 'Compiled to ' + epub);
  // Debian's epubcheck is the jar itself, run by java (binfmt may not be set up).
  const check = spawnSync('java', ['-jar', '/usr/share/java/epubcheck.jar', epub], { encoding: 'utf8' });
  assert.equal(check.status, 0, check.stdout + check.stderr);
  const entries = execFileSync('unzip', ['-Z1', epub], { encoding: 'utf8' }).split('\n');
  assert.deepEqual(entries.filter((n) => /ch\d+\.xhtml$/.test(n)).length, 2);
  assert.ok(entries.some((n) => n.endsWith('nav.xhtml')), entries.join());

  const md = join(books, 'book.md');
  await compileTo(host, 'markdown', md);
  assert.equal(readFileSync(md, 'utf8'), '# The Long Road \\<b>\n\nby Ann Lee\n\nabout 100 words\n\n## The Arrival\n\n'
    + 'Mira stepped off the *Heron* onto the dock at Saltmere.\n\n\\#\n\nThe inn was **full** of sailors.\n\n## The Storm\n\n'
    + '#### Night\n\nRain hammered the shutters until dawn.\n');
  assert.deepEqual(readdirSync(books).sort(), ['book.docx', 'book.epub', 'book.md', 'book.pdf']);
  assert.equal(await host.close(), 0);
  assert.deepEqual(JSON.parse(readKv(home).ideaweave_compile), { title, author: 'Ann Lee', format: 'markdown' });
});

it('a converter missing or failing is said clearly, Markdown still compiles, and the notebook stays as it was', async () => {
  const bin = join(home, 'bin');
  mkdirSync(bin);
  let host = await startWith({ PATH: bin });
  const before = await host.eval(`return JSON.stringify(app.notebook.data);`);
  const epub = join(downloads, 'book.epub');
  await compileTo(host, 'epub', epub, { compileTitle: 'Road', compileAuthor: 'Ann Lee' });
  assert.equal(await toastText(host), 'Compile failed: pandoc is not installed, so the manuscript cannot be compiled to EPUB. '
    + 'Install the pandoc package (sudo apt install pandoc); Markdown needs nothing more.');
  assert.ok(!existsSync(epub));
  const md = join(downloads, 'book.md');
  await compileTo(host, 'markdown', md);
  assert.equal(await toastText(host), 'Compiled to ' + md);
  assert.match(readFileSync(md, 'utf8'), /^# Road\n\nby Ann Lee\n/);
  assert.equal(await host.eval(`return JSON.stringify(app.notebook.data);`), before);
  assert.equal(await host.close(), 0);

  writeFileSync(join(bin, 'pandoc'), '#!/bin/sh\necho "pandoc: Could not parse the source" >&2\necho "at line 1" >&2\nexit 64\n');
  chmodSync(join(bin, 'pandoc'), 0o755);
  host = await startWith({ PATH: bin }, { first: false });
  await compileTo(host, 'epub', epub);
  assert.equal(await toastText(host), 'Compile failed: pandoc could not compile the manuscript (exit status 64): '
    + 'pandoc: Could not parse the source; at line 1');
  assert.ok(!existsSync(epub));
  assert.equal(await host.close(), 0);
});

it('the writing is saved while a slow converter works, and the compile ends with its own word', async () => {
  const bin = join(home, 'bin');
  mkdirSync(bin);
  const started = join(home, 'pandoc-started');
  const release = join(home, 'pandoc-may-end');
  // A converter that works until the test lets it end (30 s at most).
  writeFileSync(join(bin, 'pandoc'), `#!/bin/sh\ntouch '${started}'\ni=0\n`
    + `while [ ! -e '${release}' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done\n`
    + 'echo "pandoc: gave up" >&2\nexit 1\n');
  chmodSync(join(bin, 'pandoc'), 0o755);
  const host = await startWith({ PATH: bin + ':/usr/bin:/bin' });
  await host.eval(`app.dialogs.hideToast(); return true;`);
  await askCompile(host, { compileTitle: 'Road', compileAuthor: 'Ann Lee', compileFormat: 'docx' });
  await host.saveDialog();
  await host.request('answerSave', { path: join(downloads, 'book.docx') });
  for (let i = 0; i < 50 && !existsSync(started); i++) await new Promise((r) => setTimeout(r, 100));
  assert.ok(existsSync(started), 'the converter runs');
  // Typed while the converter works: stored before it ends.
  await host.eval(typeInto('#editor', 'Written during the compile'));
  let stored = false;
  for (let i = 0; i < 40 && !stored; i++) {
    stored = /Written during the compile/.test(readKv(home).ideaweave_data_v1 || '');
    if (!stored) await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(stored, 'the save went through while the compile ran');
  assert.equal(await toastText(host), null);
  writeFileSync(release, '');
  await host.until(`document.getElementById('toast').classList.contains('open')`, 20000);
  assert.equal(await toastText(host), 'Compile failed: pandoc could not compile the manuscript (exit status 1): pandoc: gave up');
  assert.equal(await host.close(), 0);
});

it('a manuscript without scenes is refused in the dialog, which stays open', async () => {
  const host = await startWith();
  await host.eval(`for (const id of ['s1', 's2', 's3']) delete app.notebook.data.pages[id]; return true;`);
  await askCompile(host, { compileTitle: 'Road', compileAuthor: 'Ann Lee' });
  assert.equal(await host.eval(`return document.getElementById('compileError').textContent;`),
    'The manuscript has no scenes yet: put scene pages under its chapters in the binder, then compile again.');
  assert.equal(await host.eval(`return document.getElementById('compileModal').classList.contains('open');`), true);
  assert.equal(await host.request('saveDialog'), null);
  assert.equal(await host.close(), 0);
});
