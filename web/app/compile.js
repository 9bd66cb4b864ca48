// "Compile manuscript…": the dialog that asks the manuscript's title and the
// author's name (kept from one compile to the next, compileKey) and the
// format, then the save dialog; the host writes the file (a PDF, DOCX or EPUB
// through its converters, the Markdown as the page made it) and the toast
// says where it went, with Open folder. A compile that fails changes nothing
// in the notebook.
import { $ } from './dom.js';
import { closeModal, openModal, showToast } from './dialogs.js';
import { download } from './downloads.js';
import { data, partial } from './notebook.js';
import { manuscriptOutline } from './pure/binder.js';
import { markdownFileName } from './pure/file-names.js';
import { blocksOfNodes } from './pure/markdown.js';
import { COMPILE_FORMATS, compileManuscript, runningHead } from './pure/manuscript.js';
import { showNotice, showStatus } from './status.js';
import { attempt, compileKey, errorText, hostStore, IN_HOST } from './storage.js';

const REPORT_MS = 8000;
const EXTENSIONS = { pdf: 'pdf', docx: 'docx', epub: 'epub', markdown: 'md' };

// What the writer gave last time: {title, author, format}.
function kept() {
  try {
    const value = JSON.parse(hostStore.get(compileKey) || '{}');
    return value && typeof value === 'object' ? value : {};
  } catch {
    return {};
  }
}

const reader = document.createElement('template');

// A page's content as Markdown blocks, its link words read as plain text.
function blocksOf(html) {
  reader.innerHTML = html;
  const blocks = blocksOfNodes(reader.content, () => null);
  reader.innerHTML = '';
  return blocks;
}

let compiling = false;

function openCompile() {
  // The book is the whole notebook's: not while a start still reads it.
  if (partial) {
    showStatus('Loading…');
    return;
  }
  const last = kept();
  $('compileTitle').value = typeof last.title === 'string' && last.title ? last.title : manuscriptOutline(data).title;
  $('compileAuthor').value = typeof last.author === 'string' ? last.author : '';
  $('compileFormat').value = COMPILE_FORMATS.includes(last.format) ? last.format : 'pdf';
  $('compileError').textContent = '';
  openModal($('compileModal'), { onCancel: closeCompile });
  // Typing replaces what was there before.
  $('compileTitle').select();
}

function closeCompile() {
  closeModal($('compileModal'));
}

function openFolder(folder) {
  window.__HOST__.openFolder(folder)
    .catch((e) => showToast('Open folder failed: ' + errorText(e), null, null, { ms: REPORT_MS }));
}

// Settles the compile under way with the host's word that it ended:
// {ok: true, path} or {ok: false, error}.
let settleCompile = null;

// The host's event "compiled".
export function onCompiled(detail) {
  if (settleCompile) settleCompile(detail);
}

// The dialog's answer: the book made from the notebook as it is now, then
// where it goes.
async function compile() {
  if (compiling) return;
  const title = $('compileTitle').value.trim();
  const author = $('compileAuthor').value.trim();
  const format = $('compileFormat').value;
  if (!title || !author) {
    $('compileError').textContent = 'Give the manuscript\'s title and the author\'s name.';
    return;
  }
  const made = compileManuscript(manuscriptOutline(data), { title, author }, blocksOf, format);
  if (made.error) {
    $('compileError').textContent = made.error;
    return;
  }
  closeCompile();
  attempt(() => hostStore.set(compileKey, JSON.stringify({ title, author, format })))
    .catch((e) => console.error('Could not keep the title and author', e));
  const name = markdownFileName(title).replace(/\.md$/, '.' + EXTENSIONS[format]);
  if (!IN_HOST || typeof window.__HOST__.saveAs !== 'function') {
    if (format === 'markdown') download(made.source, 'text/markdown', name);
    else showToast('Compiling to ' + format.toUpperCase() + ' needs the desktop app; Markdown works here.', null, null, { ms: REPORT_MS });
    return;
  }
  compiling = true;
  $('compileBtn').disabled = true;
  try {
    const chosen = await window.__HOST__.saveAs(name);
    if (!chosen) return;
    showNotice('Compiling the manuscript…');
    // The host answers at once and says when the book is written, so that
    // the saves go on while a converter works.
    const finished = new Promise((resolve) => { settleCompile = resolve; });
    const answer = await window.__HOST__.invoke('compile_manuscript', {
      format, path: chosen.path, source: made.source, metadata: made.metadata, header: runningHead(title, author),
    });
    const outcome = answer && answer.started ? await finished : { ok: true };
    if (!outcome.ok) throw outcome.error;
    showToast('Compiled to ' + chosen.path, 'Open folder', () => openFolder(chosen.folder), { ms: REPORT_MS });
  } catch (e) {
    showToast('Compile failed: ' + errorText(e), null, null, { ms: REPORT_MS });
  } finally {
    settleCompile = null;
    compiling = false;
    $('compileBtn').disabled = false;
  }
}

export function wireCompile() {
  $('compileBtn').onclick = openCompile;
  $('manuscriptCompile').onclick = openCompile;
  $('compileCancel').onclick = closeCompile;
  $('compileForm').onsubmit = (e) => {
    e.preventDefault();
    compile();
  };
}
