// The Markdown exports: the page on screen as a .md file of its own, and
// every page as a .zip of Markdown files linked to each other, built in
// slices so that the window keeps taking keys meanwhile. Both use the same
// converter and the same link targets.
import { $ } from './dom.js';
import { download } from './downloads.js';
import { data } from './notebook.js';
import { fileNamer, markdownFileName } from './pure/file-names.js';
import { markdownOfNodes, markdownTitle } from './pure/markdown.js';
import { pictureExtension, pictureKeyOf, pictureKeysIn } from './pure/picture-header.js';
import { zipWriter } from './pure/zip.js';
import { showNotice } from './status.js';
import { IN_HOST, errorText } from './storage.js';
import { current } from './trail.js';

// The pages an export holds, in document order. Every export, and every test
// of whether a link's target is exported, asks here.
export function exportablePages() {
  return Object.values(data.pages);
}

const markdownTemplate = document.createElement('template');

// A page's content markup as Markdown (see markdownOfNodes), parsed inertly.
export function markdownOf(html, nameOf, pictureOf) {
  markdownTemplate.innerHTML = html;
  const text = markdownOfNodes(markdownTemplate.content, nameOf, pictureOf);
  markdownTemplate.innerHTML = '';
  return text;
}

// A page as a Markdown file: its title as the heading, an empty line, then
// its content.
export function pageMarkdown(page, nameOf, pictureOf) {
  return markdownTitle(page.title) + '\n\n' + markdownOf(page.content, nameOf, pictureOf);
}

// The pictures of `keys` the store has, each as the file it is written to
// beside the pages ("pictures/<key>.png") with its bytes; none outside the
// desktop app.
async function picturesOf(keys) {
  const files = new Map();
  if (!IN_HOST) return files;
  for (const key of keys) {
    const picture = await window.__HOST__.invoke('read_picture', { key });
    if (!picture) continue;
    const text = atob(picture.data);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    files.set(key, { path: 'pictures/' + key.slice(0, 16) + '.' + pictureExtension(picture.type), bytes });
  }
  return files;
}

// The relative path of a picture's file by its address, among `files`.
const pathAmong = (files) => (src) => {
  const file = files.get(pictureKeyOf(src));
  return file ? file.path : null;
};

// The current page as a file of its own, linking to the files that the other
// pages would have when exported the same way.
export function currentPageMarkdown(pictures = new Map()) {
  const page = data.pages[current];
  const titles = new Map(exportablePages().map((p) => [p.id, p.title]));
  const nameOf = (id) => (titles.has(id) ? markdownFileName(titles.get(id)) : null);
  return { text: pageMarkdown(page, nameOf, pathAmong(pictures)), name: markdownFileName(page.title) };
}

// A page that shows pictures goes out as a .zip: its Markdown file, and the
// pictures in a folder beside it.
async function exportMarkdown() {
  const page = data.pages[current];
  const pictures = await picturesOf(pictureKeysIn(page.content));
  const { text, name } = currentPageMarkdown(pictures);
  if (!pictures.size) return download(text, 'text/markdown', name);
  const zip = zipWriter();
  zip.add(name, text, page.updated);
  for (const { path, bytes } of pictures.values()) zip.addBytes(path, bytes, page.updated);
  download(zip.finish(), 'application/zip', name.replace(/\.md$/, '') + '.zip');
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
    const pictures = await picturesOf([...new Set(pages.flatMap((page) => pictureKeysIn(page.content)))]);
    const zip = zipWriter();
    await inSlices(pages, (page) => zip.add(names.get(page.id), pageMarkdown(page, nameOf, pathAmong(pictures)), page.updated), progress);
    for (const { path, bytes } of pictures.values()) zip.addBytes(path, bytes, Date.now());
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
  $('exportMd').onclick = () => exportMarkdown().catch((e) => showNotice('Export failed: ' + errorText(e)));
  $('exportNotebookMd').onclick = exportNotebookMarkdown;
}
