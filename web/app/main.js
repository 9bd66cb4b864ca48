// Start-up, last: the page reads the store's keys (showing a preview of a
// large notebook meanwhile), builds the notebook from the stored text or
// makes the default one, restores the trail and the theme, renders the page
// on screen and, on a first start, begins the main tour. Every module's
// handlers are attached here, in an order that matters where two listen to
// the same event. Also the one object the tests drive the page through.
import * as allpages from './allpages.js';
import * as backups from './backups.js';
import * as binderPanel from './binder-panel.js';
import * as content from './content.js';
import * as create from './create.js';
import * as dialogs from './dialogs.js';
import * as dom from './dom.js';
import * as downloads from './downloads.js';
import * as editing from './editing.js';
import * as compile from './compile.js';
import * as exportMarkdown from './export-markdown.js';
import * as facts from './facts.js';
import * as files from './files.js';
import * as find from './find.js';
import * as history from './history.js';
import * as keyboard from './keyboard.js';
import * as kinds from './kinds.js';
import * as link from './link.js';
import * as lists from './lists.js';
import * as madePages from './made-pages.js';
import * as manuscript from './manuscript.js';
import * as missingLinks from './missing-links.js';
import * as notebook from './notebook.js';
import * as pageHistory from './page-history.js';
import * as panels from './panels.js';
import * as pictureFiles from './picture-files.js';
import * as pictures from './pictures.js';
import * as popup from './popup.js';
import * as backupNames from './pure/backup-names.js';
import * as binder from './pure/binder.js';
import * as dates from './pure/dates.js';
import * as fileNames from './pure/file-names.js';
import * as markdown from './pure/markdown.js';
import * as matching from './pure/matching.js';
import * as pictureHeader from './pure/picture-header.js';
import * as pieces from './pure/pieces.js';
import * as shape from './pure/shape.js';
import * as titles from './pure/titles.js';
import * as words from './pure/words.js';
import * as wordDiff from './pure/word-diff.js';
import * as zip from './pure/zip.js';
import * as renames from './renames.js';
import * as saving from './saving.js';
import * as spelling from './spelling.js';
import * as selectionButton from './selection-button.js';
import * as status from './status.js';
import * as sticky from './sticky.js';
import * as storage from './storage.js';
import * as toolbar from './toolbar.js';
import * as tours from './tours.js';
import * as trail from './trail.js';
import * as trash from './trash.js';
import * as versions from './versions.js';
import * as view from './view.js';
import * as wordcount from './wordcount.js';
import * as zoom from './zoom.js';

const { hostBackups, hostStore, onboardingSeenKey, storeKey, themeKey } = storage;

// The stored notebook: {doc}, with `fresh` when the store held none and the
// default one was made; {problem} when it cannot be read; or, when it
// reads but the notebook rule refuses it as it stands, or it was read with
// bytes that are not valid text replaced, {doc: the repaired notebook,
// unusable: why, repaired: whether any page record was kept}. A failed read
// is not an empty store, and text that is not JSON is not a fresh start.
function storedNotebook() {
  if (storage.readFailed(storeKey)) {
    return { problem: 'Your notebook could not be read (' + storage.errorText(storage.readError(storeKey)) + ').' };
  }
  let doc = hostStore.readNotebook();
  if (!doc) {
    const text = hostStore.get(storeKey);
    if (!text) return { doc: shape.defaultNotebook(), fresh: true };
    try {
      doc = JSON.parse(text);
    } catch (e) {
      return { problem: 'The stored notebook is damaged and could not be read (' + storage.errorText(e) + ').' };
    }
  }
  const problem = shape.notebookProblem(doc, 'the stored notebook');
  const notText = storage.readRepaired(storeKey)
    ? 'it held bytes that are not valid text (each is now shown as \u201C\uFFFD\u201D)' : null;
  if (!problem && !notText) {
    saving.noteStoredNotebook(doc);
    return { doc };
  }
  const unusable = [notText, problem].filter(Boolean).join('; ');
  return { doc: problem ? shape.repairNotebook(doc) : doc, unusable, repaired: shape.holdsPages(doc) };
}

// Before the repaired notebook can replace a stored one the rule refused, the
// stored value is kept as a backup; until then nothing is written or typed.
async function keepUnusableCopy(reason, repaired) {
  const what = 'Your stored notebook could not be used as it stands: ' + reason + '.';
  try {
    const copy = await hostBackups.keep('unusable');
    saving.resumeSaving();
    view.setEditable(true);
    saving.markUnsaved();
    status.showProblem(what + (repaired ? ' It was repaired' : ' A new notebook was started in its place') +
      '; the stored version was kept as a copy in the backups folder' + (copy ? ' (' + copy.name + ')' : '') + '.', null);
    saving.scheduleSave();
  } catch (e) {
    status.showProblem(what + ' A copy of it could not be kept (' + storage.errorText(e) + '). Nothing has been overwritten; saving is paused.',
      () => keepUnusableCopy(reason, repaired));
  }
}

// The controls that act on the whole notebook (its files, its backups, the
// page's move to the trash) are held while only a preview of it is in.
const wholeNotebookControls = ['toolsFold', 'exportFold', 'backupsFold', 'trashPage'];
function holdWholeNotebookControls(hold) {
  for (const id of wholeNotebookControls) dom.$(id).inert = hold;
}

// What the preview showed: the notebook it made, and each page record as the
// store holds it and as it was first shown, to tell what the writer has
// written in it since. Null when no preview was shown.
let previewed = null;

// What a start shows of a large notebook while the whole of it is read: the
// pages of the stored trail as they are stored, among the ids of all the
// others, rendered as the start will render them. The page on screen takes
// typing at once; nothing is written until the whole notebook is in, and
// then what was typed is taken into it (takePreviewEdits), the page staying
// on screen as it is, caret and all. What needs the other pages waits.
async function showPreview() {
  let preview;
  try {
    preview = await hostStore.preview(trail.storedPath());
  } catch (e) {
    return;  // the whole notebook comes all the same, and says what is wrong
  }
  if (!preview) return;
  const placeholder = (id) => ({ id, title: '', content: '', updated: 0 });
  const pages = preview.ids.map((id) => [id, Object.hasOwn(preview.pages, id) ? preview.pages[id] : placeholder(id)]);
  // The records come as they are stored: the notebook's rule holds for them too.
  const doc = { pages: Object.fromEntries(pages) };
  saving.pauseSaving('the notebook is still being read');
  const shown = shape.notebookProblem(doc) ? shape.repairNotebook(doc) : doc;
  notebook.useNotebook(shown, true);
  holdWholeNotebookControls(true);
  trail.restoreTrail();
  document.documentElement.setAttribute('data-theme', hostStore.get(themeKey) || panels.preferredTheme());
  view.render();
  view.setEditable(true);
  const records = new Map();
  for (const [id, record] of Object.entries(preview.pages)) {
    if (notebook.hasPage(id)) {
      // The record is the page's own in the preview, which the writer edits.
      const stored = shape.isRecord(record) ? { title: record.title, content: record.content } : null;
      const page = shown.pages[id];
      records.set(id, { stored, title: page.title, content: page.content });
    }
  }
  previewed = { doc: shown, records };
  // The picture reaches the screen before the notebook is asked for.
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

// What was written in the preview goes into the whole notebook `doc`: each
// page record the writer changed takes the title and content the writer
// left, where `doc` holds the record as the preview showed it (so nothing
// is written over that the writer did not see). `from` is what the preview
// showed (`previewed`). Gives the ids taken.
function takePreviewEdits(doc, from) {
  const taken = [];
  for (const [id, { stored }] of from.records) {
    if (!editedInPreview(from, id)) continue;
    const now = from.doc.pages[id];
    const page = shape.isRecord(doc.pages) && Object.hasOwn(doc.pages, id) ? doc.pages[id] : null;
    if (!page || !stored || page.title !== stored.title || page.content !== stored.content) {
      console.error('The page changed in the store while the notebook was read; what was typed meanwhile is not kept', id);
      continue;
    }
    page.title = now.title;
    page.content = now.content;
    taken.push(id);
  }
  return taken;
}

// Whether the writer changed page `id` in the preview `from` showed.
function editedInPreview(from, id) {
  const { title, content } = from.records.get(id);
  const now = from.doc.pages[id];
  return now.title !== title || now.content !== content;
}

function initApp() {
  const stored = storedNotebook();
  const fromPreview = previewed;
  const onScreen = trail.current;
  previewed = null;
  const taken = fromPreview && stored.doc ? takePreviewEdits(stored.doc, fromPreview) : [];
  // What was typed in a preview of a notebook that then cannot be read stays
  // on screen, read only, and goes into the notebook once it reads ("Try
  // again"); without it, an empty Home shows. Nothing is written until then.
  const keepPreview = Boolean(stored.problem && fromPreview && [...fromPreview.records.keys()].some((id) => editedInPreview(fromPreview, id)));
  if (stored.problem) {
    saving.pauseSaving(stored.problem);
    if (keepPreview) {
      previewed = fromPreview;
      view.stayOnPage();
    } else {
      notebook.useNotebook(shape.defaultNotebook());
    }
    view.setEditable(false);
    status.showProblem(stored.problem + ' Nothing has been overwritten; saving is paused until it can be read.' +
      (keepPreview ? ' What you typed meanwhile stays on screen, and is kept once it can be read.' : ''), retryLoad);
  } else if (stored.unusable) {
    saving.pauseSaving(stored.unusable);
    notebook.useNotebook(stored.doc);
    view.setEditable(false);
    status.showProblem('Your stored notebook could not be used as it stands: ' + stored.unusable + '. Keeping a copy of it…', null);
    keepUnusableCopy(stored.unusable, stored.repaired);
  } else {
    saving.resumeSaving();
    notebook.useNotebook(stored.doc);
    view.setEditable(true);
    status.hideProblem();
  }

  // The notebook's text is not needed again: the document is the notebook.
  hostStore.forget(storeKey);
  trail.restoreTrail();

  panels.setTheme(hostStore.get(themeKey) || panels.preferredTheme()).catch(() => {});

  // The page the preview shows stays on screen as the writer left it.
  view.render({ asShown: !stored.problem && fromPreview !== null && onScreen === trail.current });
  holdWholeNotebookControls(keepPreview);
  for (const id of taken) if (notebook.hasPage(id)) saving.scheduleSave(id);
  // A notebook made at this start is stored as any change is; one read from
  // the store is there already.
  if (stored.fresh) saving.scheduleSave();
  document.body.inert = false;
  if (fromPreview) editing.holdStrayKeysAWhile();
  wordcount.warmSearch();

  if (!saving.loadProblem && !hostStore.get(onboardingSeenKey)) setTimeout(tours.startOnboardingMain, 400);
}

// While the preview takes typing, the start's long steps (taking the whole
// notebook in, reading it) wait for a pause in the writer's keys and clicks
// (a click in the text comes before typing), so that the keys of a burst
// show as they are typed; steady typing holds them up for LONGEST_HOLD at
// most.
const TYPING_PAUSE = 400;  // as the autosave waits for one
const LONGEST_HOLD = 4000;
let lastInputAt = -Infinity;
// After a long step the web view still holds the keys and clicks that came
// meanwhile (it hands the page one at a time): once the writer has begun,
// `settle` ms let the first in before the pause is judged.
const SETTLE = 30;
function typingPause(settle = 0, quietFor = TYPING_PAUSE, until = performance.now() + LONGEST_HOLD) {
  return new Promise((resolve) => {
    const check = () => {
      const now = performance.now();
      const quiet = now - lastInputAt;
      if (quiet >= quietFor || now >= until) resolve();
      else setTimeout(check, Math.min(quietFor - quiet, until - now));
    };
    if (settle > 0 && lastInputAt > -Infinity) setTimeout(check, settle);
    else check();
  });
}

// Between the parts of the notebook's read the writer's keys go first: the
// next part is asked for once they pause for PART_PAUSE (a typist's keys
// come closer together in a burst); the waits of one read add up to
// LONGEST_HOLD at most.
const PART_PAUSE = 150;
function partPauses() {
  let until = null;
  return () => {
    until ??= performance.now() + LONGEST_HOLD;
    return typingPause(0, PART_PAUSE, until);
  };
}

// Whatever goes wrong in a start ends in a window that can be used: an
// empty Home that writes nothing, saying what happened, never an inert one.
function startFailed(e) {
  console.error('Start failed', e);
  const problem = 'Your notebook could not be opened (' + storage.errorText(e) + ').';
  saving.pauseSaving(problem);
  notebook.useNotebook(shape.defaultNotebook());
  trail.resetTrail();
  try {
    view.render();
  } catch (again) {
    console.error('Nothing could be shown', again);
  }
  view.setEditable(false);
  holdWholeNotebookControls(false);
  document.body.inert = false;
  status.showProblem(problem + ' Nothing has been overwritten; saving is paused until it can be read.', retryLoad);
}

// Starts the app from what the store gave; false when that failed.
function start() {
  try {
    initApp();
    return true;
  } catch (e) {
    startFailed(e);
    return false;
  }
}

async function retryLoad() {
  await hostStore._read(storeKey);
  if (!storedNotebook().problem) start();
  else status.showStatus('The notebook still cannot be read');
}

// Where two modules listen to the same event, the order here is the order
// they hear it in: the undo keys before the others, the side panel's lists
// (panels, all pages, trash) in the order they are shown.
function wireDocument() {
  editing.wireEditing();
  create.wireCreation();
  saving.wireSaving();
  toolbar.wireToolbar();
  zoom.wireZoom();
  sticky.wireStickyBars();
  history.wireHistory();
  dialogs.wireDialogs();
  panels.wirePanel();
  kinds.wireKinds();
  allpages.wireAllPages();
  trash.wireTrash();
  versions.wireVersions();
  pageHistory.wirePageHistory();
  spelling.wireSpelling();
  files.wireFiles();
  exportMarkdown.wireMarkdownExports();
  compile.wireCompile();
  backups.wireBackups();
  link.wirePageFinder();
  madePages.wireMadePages();
  selectionButton.wireSelectionButton();
  renames.wireRenames();
  wordcount.wireWordCounts();
  find.wireFind();
  binderPanel.wireBinder();
  manuscript.wireManuscript();
  keyboard.wireKeyboard();
  tours.wireTours();
  popup.wirePopup();
  pictures.wirePictures();

  history.addEditCommand('newPageFromSelection', popup.offerPageForSelection);
  history.addEditCommand('linkToExistingPage', link.offerLinkForSelection);

  for (const type of ['keydown', 'mousedown']) document.addEventListener(type, () => { lastInputAt = performance.now(); }, true);
  if (storage.IN_HOST) {
    // What was typed in a preview is in the notebook, and saved, only once
    // the start is done: a close waits for it.
    window.__HOST__.beforeClose = async (how) => {
      await started;
      return saving.beforeClose(how);
    };
    window.__HOST__.onDownload = downloads.onDownload;
    window.__HOST__.onEvent = (name, detail) => {
      backups.onHostEvent(name, detail);
      pictures.onHostEvent(name, detail);
      if (name === 'compiled') compile.onCompiled(detail);
    };
  } else {
    window.addEventListener('pagehide', saving.flushSaves);
  }
}

let startDone;
const started = new Promise((resolve) => { startDone = resolve; });

wireDocument();
window.addEventListener('load', async () => {
  await hostStore._init(async () => {
    await showPreview().catch((e) => console.error('No preview', e));
    if (previewed) await typingPause();
  }, partPauses());
  if (previewed) await typingPause(SETTLE);
  const ok = start();
  startDone();
  if (!ok) return;
  // A page asked for meanwhile is shown at once (the writes after it
  // follow), and the keys held for it are typed there.
  view.openWaiting();
  editing.typeKeysHeldForPage();
  // The host loads the page again this way when its web process ended.
  if (new URLSearchParams(location.search).has('recovered')) {
    status.showNotice('The app stopped unexpectedly and has recovered. Your notebook is as it was last saved: what you typed in the last moments may be missing.', 60000);
  }
  const listed = await backups.refreshBackups();
  if (!saving.loadProblem) backups.offerUnsavedChanges(listed);
});

// The modules' interfaces, for the tests and benchmarks that drive the page
// (the browser tests, and the host's test driver, which runs script in the
// real window). Nothing in the page uses it; the page's policy lets no other
// script run, so nothing a page holds can reach it.
Object.defineProperty(window, 'app', {
  value: Object.freeze({
    allpages, backupNames, backups, binder, binderPanel, compile, content, create, dates, dialogs, dom, downloads, editing, exportMarkdown, facts,
    fileNames, files, find, history, keyboard, kinds, link, lists, madePages, manuscript, markdown, matching, missingLinks, notebook,
    pageHistory, panels, pictureFiles, pictureHeader, pictures, pieces, popup, renames, saving, selectionButton, shape, spelling, status, sticky, storage, titles, toolbar,
    tours, trail, trash, versions, view, wordDiff, wordcount, words, zip, zoom,
    main: { storedNotebook },
  }),
});
