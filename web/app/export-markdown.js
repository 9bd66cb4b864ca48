// The Markdown exports: the page on screen as a .md file of its own, and
// every page as a .zip of Markdown files linked to each other, built in
// slices so that the window keeps taking keys meanwhile. Both use the same
// converter and the same link targets.
import { $ } from './dom.js';
import { download } from './downloads.js';
import { data } from './notebook.js';
import { fileNamer, markdownFileName } from './pure/file-names.js';
import { markdownOfNodes, markdownTitle } from './pure/markdown.js';
import { zipWriter } from './pure/zip.js';
import { showNotice } from './status.js';
import { errorText } from './storage.js';
import { current } from './trail.js';

// The pages an export holds, in document order. Every export, and every test
// of whether a link's target is exported, asks here.
export function exportablePages() {
  return Object.values(data.pages);
}

const markdownTemplate = document.createElement('template');

// A page's content markup as Markdown (see markdownOfNodes), parsed inertly.
export function markdownOf(html, nameOf) {
  markdownTemplate.innerHTML = html;
  const text = markdownOfNodes(markdownTemplate.content, nameOf);
  markdownTemplate.innerHTML = '';
  return text;
}

// A page as a Markdown file: its title as the heading, an empty line, then
// its content.
export function pageMarkdown(page, nameOf) {
  return markdownTitle(page.title) + '\n\n' + markdownOf(page.content, nameOf);
}

// The current page as a file of its own, linking to the files that the other
// pages would have when exported the same way.
export function currentPageMarkdown() {
  const page = data.pages[current];
  const titles = new Map(exportablePages().map((p) => [p.id, p.title]));
  const nameOf = (id) => (titles.has(id) ? markdownFileName(titles.get(id)) : null);
  return { text: pageMarkdown(page, nameOf), name: markdownFileName(page.title) };
}

function exportMarkdown() {
  const { text, name } = currentPageMarkdown();
  download(text, 'text/markdown', name);
}

// Lets the window handle input and paint between slices of long work. A
// message, unlike a timer, is neither clamped nor held back by a paused
// clock.
function nextTask() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}

// Runs `step` on each item in slices of about a frame (16 ms), the window's own work
// between them; `progress(done)` after each slice but the last.
async function inSlices(items, step, progress) {
  for (let i = 0; i < items.length;) {
    const end = performance.now() + 16;
    do step(items[i++]); while (i < items.length && performance.now() < end);
    if (i < items.length) {
      progress(i);
      await nextTask();
    }
  }
}

export let notebookExportRunning = false;

// Every exported page as a Markdown file, named from its title, with links
// between them, in one .zip. The pages are taken as they are at the click;
// later edits are not in this export.
async function exportNotebookMarkdown() {
  if (notebookExportRunning) return;
  notebookExportRunning = true;
  const button = $('exportNotebookMd');
  button.disabled = true;
  try {
    const pages = exportablePages().map(({ id, title, content, updated }) => ({ id, title, content, updated }));
    const progress = (done) => showNotice('Exporting the notebook… ' + done + ' of ' + pages.length + ' pages');
    const names = new Map();
    const name = fileNamer();
    await inSlices(pages, (page) => names.set(page.id, name(page.title)), () => progress(0));
    const nameOf = (id) => names.get(id) || null;
    const zip = zipWriter();
    await inSlices(pages, (page) => zip.add(names.get(page.id), pageMarkdown(page, nameOf), page.updated), progress);
    download(zip.finish(), 'application/zip', 'lumoranotes-markdown.zip');
  } catch (e) {
    console.error('Export failed', e);
    showNotice('Export failed: ' + errorText(e));
  } finally {
    notebookExportRunning = false;
    button.disabled = false;
  }
}

export function wireMarkdownExports() {
  $('exportMd').onclick = exportMarkdown;
  $('exportNotebookMd').onclick = exportNotebookMarkdown;
}
