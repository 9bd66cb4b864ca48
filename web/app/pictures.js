// Pictures in pages: adding them (pasted, dropped, chosen with "Insert
// picture…"), the bar that works on the picture selected (its size, text
// flowing beside it, its description, full size, copy, delete), and the quiet
// placeholder of a picture whose bytes are missing. The bytes go to the host
// by a command of their own and never travel in the notebook's saves: a page
// holds only <img src="/picture/<key>"> (the cleaner's one picture form). An
// ordinary browser keeps no pictures and says so.
import { $, editor } from './dom.js';
import { closeModal, openModal } from './dialogs.js';
import { noteChange } from './history.js';
import { hasPage, setContent, stamp } from './notebook.js';
import { NOT_HERE, storePictureFile } from './picture-files.js';
import { PICTURE_PATH, pictureKeyOf } from './pure/picture-header.js';
import { scheduleSave } from './saving.js';
import { showNotice } from './status.js';
import { IN_HOST, errorText } from './storage.js';
import { current } from './trail.js';

const NOTICE_MS = 10000;

// The picture files a transfer (a paste, a drop) holds, to be added; none in
// an ordinary browser, which keeps no pictures (the paste then says what it
// left out).
export function transferPictures(transfer) {
  if (!IN_HOST) return [];
  return [...(transfer && transfer.files ? transfer.files : [])].filter((f) => f.type.startsWith('image/'));
}

// The markup of a stored picture, as the page keeps it.
export function pictureMarkup(key, alt = '') {
  const img = document.createElement('img');
  img.setAttribute('src', PICTURE_PATH + key);
  img.setAttribute('alt', alt);
  img.setAttribute('data-size', 'medium');
  img.setAttribute('loading', 'lazy');
  img.setAttribute('decoding', 'async');
  return img.outerHTML;
}

// Stores `files` and puts them where the caret is (or `at`, a range), as one
// editing step; says what could not be added, and why (after `refused`,
// those already known).
export async function addPictures(files, at = null, refused = []) {
  const selection = getSelection();
  const range = at || (selection.rangeCount > 0 && editor.contains(selection.anchorNode) ? selection.getRangeAt(0).cloneRange() : null);
  const page = current;
  const markup = [];
  for (const file of files) {
    try {
      const stored = await storePictureFile(file);
      markup.push(pictureMarkup(stored.key, altFromName(file.name)));
    } catch (e) {
      refused.push((file.name ? file.name + ': ' : '') + errorText(e));
    }
  }
  if (refused.length) showNotice('Not added: ' + refused.join(' '), NOTICE_MS);
  if (!markup.length || page !== current) return;
  editor.focus();
  if (range && editor.contains(range.startContainer)) {
    selection.removeAllRanges();
    selection.addRange(range);
  } else if (!editor.contains(selection.anchorNode)) {
    const end = document.createRange();
    end.selectNodeContents(editor);
    end.collapse(false);
    selection.removeAllRanges();
    selection.addRange(end);
  }
  document.execCommand('insertHTML', false, markup.join(''));
}

// A file's name without its extension is a first description; a clipboard's
// "image.png" is none.
function altFromName(name) {
  const base = (name || '').replace(/\.[^.]*$/, '').trim();
  return /^(image|clipboard|unnamed|untitled)$/i.test(base) ? '' : base;
}

function fileOf(name, type, base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return new File([bytes], name, { type });
}

// A picture the host read from the desktop's clipboard, {type, data}
// (base64), added where the paste was made (`at`, or null).
export function addPastedPicture(picture, at) {
  return addPictures([fileOf('', picture.type, picture.data)], at && editor.contains(at.startContainer) ? at : null);
}

// The host took files dropped on the window and hands over their bytes, with
// where they were dropped: the pictures among them are added there.
export function onHostEvent(name, detail) {
  if (name !== 'files-dropped' || !hasPage(current)) return;
  const files = [];
  const refused = [];
  for (const f of detail.files || []) {
    if (typeof f.data === 'string') files.push(fileOf(f.name, '', f.data));
    else if (f.size !== undefined) refused.push(f.name + ': This picture is ' + Math.round(f.size / 1e5) / 10 + ' MB; pictures of up to 25 MB are taken.');
    else refused.push(f.name + ': ' + (f.error || 'it could not be read.'));
  }
  const at = document.caretRangeFromPoint(detail.x, detail.y);
  if (files.length) addPictures(files, at && editor.contains(at.startContainer) ? at : null, refused);
  else if (refused.length) showNotice('Not added: ' + refused.join(' '), NOTICE_MS);
}

// --- pictures without their bytes --------------------------------------------

// Such a picture keeps its place, unseen, and a frame of its own laid over it
// shows its description: the web view would draw a broken picture's icon.
const missingMarks = $('pictureMarks');
let missingFrame = 0;

function paintMissingSoon() {
  if (!missingFrame) missingFrame = requestAnimationFrame(paintMissing);
}

function paintMissing() {
  missingFrame = 0;
  missingMarks.replaceChildren();
  const frame = missingMarks.offsetParent || document.body;
  const origin = frame.getBoundingClientRect();
  for (const img of editor.querySelectorAll('img.picture-missing')) {
    const r = img.getBoundingClientRect();
    if (r.width === 0) continue;
    const mark = document.createElement('div');
    mark.className = 'picture-placeholder';
    mark.textContent = img.getAttribute('alt') || 'Picture missing';
    mark.style.cssText = `left:${r.left - origin.left - frame.clientLeft}px;top:${r.top - origin.top - frame.clientTop}px;width:${r.width}px;height:${r.height}px`;
    missingMarks.append(mark);
  }
}

// --- the picture selected ---------------------------------------------------

let selected = null;

function isPicture(node) {
  return node instanceof HTMLImageElement && editor.contains(node);
}

function select(img) {
  selected = img;
  const range = document.createRange();
  range.selectNode(img);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
  showBar();
}

function showBar() {
  const bar = $('pictureBar');
  if (!selected || !selected.isConnected) {
    selected = null;
    bar.classList.remove('open');
    return;
  }
  const r = selected.getBoundingClientRect();
  bar.classList.add('open');
  bar.style.top = Math.max(4, r.top - bar.offsetHeight - 6) + 'px';
  bar.style.left = Math.max(4, Math.min(r.left, innerWidth - bar.offsetWidth - 4)) + 'px';
  $('pictureAlt').value = selected.getAttribute('alt') || '';
  for (const b of bar.querySelectorAll('button[data-size]')) b.setAttribute('aria-pressed', String((selected.getAttribute('data-size') || 'medium') === b.dataset.size));
  for (const b of bar.querySelectorAll('button[data-float]')) b.setAttribute('aria-pressed', String((selected.getAttribute('data-float') || '') === b.dataset.float));
}

// An attribute of the picture selected changed: the page keeps the editor
// as it is now, one step of its history.
function changePicture(change) {
  if (!selected || !hasPage(current)) return;
  change(selected);
  setContent(current, editor.innerHTML);
  stamp(current);
  noteChange(editor);
  scheduleSave(current);
  showBar();
}

function setOrRemove(img, name, value) {
  if (value) img.setAttribute(name, value);
  else img.removeAttribute(name);
}

function openFullSize() {
  if (!selected) return;
  const full = $('pictureFull');
  full.setAttribute('src', selected.getAttribute('src'));
  full.setAttribute('alt', selected.getAttribute('alt') || '');
  openModal($('pictureModal'));
}

// The host puts the picture itself on the desktop's clipboard, for other
// programs and for a paste here; an ordinary browser copies its markup.
async function copyPicture() {
  if (!selected) return;
  const img = selected;
  select(img);
  if (!IN_HOST) return showNotice(document.execCommand('copy') ? 'Picture copied.' : 'The picture could not be copied.');
  try {
    await window.__HOST__.copyPicture(pictureKeyOf(img.getAttribute('src')));
    showNotice('Picture copied.');
  } catch (e) {
    showNotice('The picture could not be copied: ' + errorText(e));
  }
}

function deletePicture() {
  if (!selected) return;
  select(selected);
  document.execCommand('delete');
  selected = null;
  showBar();
}

export function wirePictures() {
  $('insertPicture').onmousedown = (e) => e.preventDefault();
  $('insertPicture').onclick = () => {
    if (!IN_HOST) return showNotice(NOT_HERE, NOTICE_MS);
    $('pictureInput').click();
  };
  $('pictureInput').onchange = (e) => {
    const files = [...(e.target.files || [])];
    e.target.value = '';
    if (files.length) addPictures(files);
  };
  editor.addEventListener('click', (e) => {
    if (isPicture(e.target)) select(e.target);
  });
  // A picture whose bytes are missing shows its description in a quiet frame.
  editor.addEventListener('error', (e) => {
    if (!(e.target instanceof HTMLImageElement) || !pictureKeyOf(e.target.getAttribute('src'))) return;
    e.target.classList.add('picture-missing');
    paintMissingSoon();
  }, true);
  editor.addEventListener('input', paintMissingSoon);
  new ResizeObserver(paintMissingSoon).observe(editor);
  addEventListener('resize', paintMissingSoon);
  document.addEventListener('selectionchange', () => {
    const s = getSelection();
    if (!selected) return;
    const range = s.rangeCount > 0 ? s.getRangeAt(0) : null;
    const on = range && range.startContainer === selected.parentNode && range.endOffset - range.startOffset === 1 &&
      range.startContainer.childNodes[range.startOffset] === selected;
    if (!on && !$('pictureBar').contains(document.activeElement)) {
      selected = null;
      showBar();
    }
  });
  const bar = $('pictureBar');
  bar.addEventListener('mousedown', (e) => { if (e.target !== $('pictureAlt')) e.preventDefault(); });
  for (const b of bar.querySelectorAll('button[data-size]')) b.onclick = () => changePicture((img) => img.setAttribute('data-size', b.dataset.size));
  for (const b of bar.querySelectorAll('button[data-float]')) b.onclick = () => changePicture((img) => setOrRemove(img, 'data-float', b.dataset.float));
  $('pictureAlt').onchange = () => changePicture((img) => img.setAttribute('alt', $('pictureAlt').value.trim()));
  $('pictureAlt').onkeydown = (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      $('pictureAlt').blur();
      if (selected) select(selected);
    }
  };
  $('pictureOpen').onclick = openFullSize;
  $('pictureCopy').onclick = copyPicture;
  $('pictureDelete').onclick = deletePicture;
  $('pictureClose').onclick = () => closeModal($('pictureModal'));
  addEventListener('scroll', showBar, true);
  addEventListener('resize', showBar);
}
