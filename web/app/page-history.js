// "Page history": the dialog that lists the versions the host keeps of the
// page on screen (when, how many words, how much changed), shows one beside
// the text as it is now with the words added and removed marked, restores
// one ("Restore this version", which undo takes back) or copies its text.
// Opened by the toolbar's button and Ctrl+H. Owns the dialog and the
// versions it holds while open.
import { $, editor, pageTitle } from './dom.js';
import { cleanContent } from './content.js';
import { closeModal, openModal, topDialog } from './dialogs.js';
import { replaceContent } from './editing.js';
import { noteChange } from './history.js';
import { showMissingLinks } from './missing-links.js';
import { data, hasPage, setTitle } from './notebook.js';
import { dateText } from './pure/dates.js';
import { INLINE_ELEMENTS, numberFormat, wordsText } from './pure/words.js';
import { changedWords, diffWords, wordsApart } from './pure/word-diff.js';
import { scheduleSave } from './saving.js';
import { showNotice } from './status.js';
import { errorText, IN_HOST } from './storage.js';
import { current } from './trail.js';
import { showTitle } from './view.js';
import { historyProblem, keepPagesNow, listVersions } from './versions.js';

let shown = null;   // {page, versions, chosen: index}, while the dialog is open
const textTemplate = document.createElement('template');

// The text of page markup as it reads: blocks and line breaks on lines of
// their own. Parsed inertly; nothing in it loads or runs.
export function readingText(html) {
  textTemplate.innerHTML = html;
  let text = '';
  const walk = (node) => {
    for (let n = node.firstChild; n; n = n.nextSibling) {
      if (n.nodeType === Node.TEXT_NODE) {
        text += n.data;
      } else if (n.nodeType === Node.ELEMENT_NODE) {
        const block = !INLINE_ELEMENTS.has(n.localName);
        if (block && text && !text.endsWith('\n')) text += '\n';
        walk(n);
        if (block && text && !text.endsWith('\n')) text += '\n';
      }
    }
  };
  walk(textTemplate.content);
  textTemplate.innerHTML = '';
  return text.replace(/\n+$/, '');
}

// "+12 −3 words", or "no change in words".
function changeText({ added, removed }) {
  if (added === 0 && removed === 0) return 'no change in words';
  const parts = [];
  if (added > 0) parts.push('+' + numberFormat.format(added));
  if (removed > 0) parts.push('\u2212' + numberFormat.format(removed));
  return parts.join(' ') + (added + removed === 1 ? ' word' : ' words');
}

function entryOf(version, index, texts) {
  const entry = document.createElement('div');
  entry.className = 'version-entry';
  entry.setAttribute('role', 'option');
  entry.tabIndex = 0;
  entry.dataset.version = String(version.version);
  const when = document.createElement('span');
  when.className = 'version-when';
  when.textContent = dateText(version.time);
  const about = document.createElement('span');
  about.className = 'version-about';
  const older = texts[index + 1];
  about.textContent = wordsText(version.words) + ' \u00B7 ' +
    (older === undefined ? 'the oldest kept' : changeText(wordsApart(older, texts[index])));
  entry.append(when, about);
  entry.onclick = () => choose(index);
  entry.onkeydown = (e) => {
    if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); choose(index); }
  };
  return entry;
}

// Shows the runs in `box`: the kind `marked` stands out, the other kind is left out.
function showRuns(box, runs, marked) {
  box.replaceChildren();
  for (const run of runs) {
    if (run.kind !== 'same' && run.kind !== marked) continue;
    const span = document.createElement(run.kind === 'same' ? 'span' : run.kind === 'added' ? 'ins' : 'del');
    if (run.kind !== 'same') span.className = 'diff-' + run.kind;
    span.textContent = run.text;
    box.append(span);
  }
}

function choose(index) {
  if (!shown || !shown.versions[index]) return;
  shown.chosen = index;
  const version = shown.versions[index];
  for (const entry of $('pageVersions').children) {
    entry.setAttribute('aria-selected', String(entry.dataset.version === String(version.version)));
  }
  const runs = diffWords(shown.texts[index], readingText(data.pages[shown.page].content));
  const { added, removed } = changedWords(runs);
  $('versionHeading').textContent = version.title + ' \u2014 ' + dateText(version.time);
  $('versionSummary').textContent = added + removed === 0 ? 'The same words as now.'
    : 'Since then: ' + changeText({ added, removed }) + ' (removed words are struck through here, added ones underlined beside it).';
  showRuns($('versionText'), runs, 'removed');
  showRuns($('currentText'), runs, 'added');
  $('versionRestore').disabled = false;
  $('versionCopy').disabled = false;
}

export async function openPageHistory() {
  if (!hasPage(current) || topDialog()) return;
  const page = current;
  shown = { page, versions: [], texts: [], chosen: -1 };
  $('pageHistoryTitle').textContent = 'Page history: ' + data.pages[page].title;
  $('pageHistoryProblem').textContent = '';
  $('versionHeading').textContent = '';
  $('versionSummary').textContent = '';
  $('versionText').replaceChildren();
  $('currentText').replaceChildren();
  $('versionRestore').disabled = true;
  $('versionCopy').disabled = true;
  $('pageVersions').replaceChildren();
  openModal($('pageHistoryModal'), { onCancel: closePageHistory });
  let versions;
  try {
    versions = await listVersions(page);
  } catch (e) {
    $('pageHistoryProblem').textContent = errorText(e) + '. Your notebook is not affected.';
    return;
  }
  if (!shown || shown.page !== page) return;
  // What the cleaner refuses of a version is not shown, nor restored.
  shown.versions = versions.map((v) => ({ ...v, content: cleanContent(String(v.content)) }));
  shown.texts = shown.versions.map((v) => readingText(v.content));
  const list = $('pageVersions');
  list.replaceChildren(...shown.versions.map((v, i) => entryOf(v, i, shown.texts)));
  if (versions.length === 0) {
    const empty = document.createElement('p');
    empty.className = 'list-empty';
    empty.textContent = IN_HOST ? 'No earlier versions of this page yet: they are kept as you write.'
      : 'Page history is kept by the desktop app.';
    list.append(empty);
  } else {
    choose(0);
  }
  const problem = historyProblem();
  if (problem) $('pageHistoryProblem').textContent = problem;
}

function closePageHistory() {
  shown = null;
  closeModal($('pageHistoryModal'));
}

// The page's title and text become the version's; the page as it was is
// kept first, and undo in the text (and in the title) takes it back.
async function restoreChosen() {
  if (!shown || shown.chosen < 0 || !hasPage(shown.page) || shown.page !== current) return;
  const version = shown.versions[shown.chosen];
  const page = shown.page;
  $('versionRestore').disabled = true;
  await keepPagesNow([page]);
  if (!hasPage(page) || page !== current) return;
  closePageHistory();
  replaceContent(version.content);
  if (data.pages[page].title !== version.title) {
    pageTitle.textContent = version.title;
    setTitle(page, version.title);
    noteChange(pageTitle);
    showTitle(page);
  }
  showMissingLinks();
  scheduleSave(page);
  editor.focus();
  showNotice('Restored the version of ' + dateText(version.time) + '. Undo (Ctrl+Z) takes it back.');
}

// The words selected in the version, or all of its text.
function copyChosen() {
  if (!shown || shown.chosen < 0) return;
  const box = $('versionText');
  const selection = getSelection();
  const inside = selection.rangeCount > 0 && !selection.isCollapsed && box.contains(selection.anchorNode) && box.contains(selection.focusNode);
  if (!inside) {
    const range = document.createRange();
    range.selectNodeContents(box);
    selection.removeAllRanges();
    selection.addRange(range);
  }
  const copied = document.execCommand('copy');
  showNotice(copied ? (inside ? 'Copied the selected words.' : 'Copied the text of this version.') : 'The text could not be copied.');
}

// Ctrl+H (the letter, or its place on layouts without it), outside dialogs.
function onHistoryKey(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
  if (e.key.toLowerCase() !== 'h' && !(e.code === 'KeyH' && !/^[a-z]$/i.test(e.key))) return;
  e.preventDefault();
  openPageHistory();
}

export function wirePageHistory() {
  $('pageHistoryBtn').onclick = openPageHistory;
  $('pageHistoryClose').onclick = closePageHistory;
  $('versionRestore').onclick = restoreChosen;
  $('versionCopy').onmousedown = (e) => e.preventDefault();  // the selection stays
  $('versionCopy').onclick = copyChosen;
  document.addEventListener('keydown', onHistoryKey);
}
