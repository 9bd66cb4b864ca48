// Page creation from a selection: the popup a double click (or a double tap)
// opens beside the words, the page types and their templates, the story hub
// with its sections, the title asked for when the words are too long, and
// the question when a page of that title exists.
import { $, editor, inEditor, inLink, placeCaret } from './dom.js';
import { askChoice, closeModal, openModal } from './dialogs.js';
import { escapeHtml } from './content.js';
import { putLink } from './editing.js';
import { linkOptions, linkSelectionTo, pageTitledLike } from './link.js';
import { noteMadePages } from './made-pages.js';
import { addPage, newPageId, newSectionId } from './notebook.js';
import { pendingRange, popupEntry, setPopupEntries, showPopupFor } from './popup.js';
import { KINDS } from './pure/binder.js';
import { shortTitle } from './pure/titles.js';
import { triggerNewPageTour } from './tours.js';
import { current } from './trail.js';
import { go } from './view.js';

const pageTemplates = {
  character: ['Name:', 'Age:', 'Pronouns:', 'Role in Story:', 'Archetype: (e.g., Wounded Idealist, Reluctant Mentor)'],
  cast: ['Main Characters:', 'Supporting Characters:', 'Antagonistic Forces: (not always a person)', 'Relationship Map: (who wants what from whom)'],
  location: ['Name:', 'Type: (city, village, ship, bunker, station, forest)', 'Atmosphere: (humid, sterile, claustrophobic, neon-lit)', 'Key Landmarks:', 'Cultural Notes:', 'Story Function: (sanctuary, battleground, secret, turning point)'],
  plot: ['Premise (1–2 sentences):', 'Inciting Incident:', 'Major Turning Points:', 'Climax:', 'Resolution:', 'What the story proves: (your thematic spine)'],
  timeline: ['Era / Year:', 'Key Historical Events:', 'Story Timeline: (Day 1 → Day 30, or Season → Season)', 'Character Ages at Key Events:', 'Foreshadowing Seeds:'],
  conflict: ['External Conflict: (war, chase, investigation, survival)', 'Internal Conflict: (identity, guilt, loyalty, fear)', 'Interpersonal Conflict: (betrayal, rivalry, unspoken tension)', 'Societal Conflict: (class, ideology, generational divide)'],
  themes: ['Primary Theme:', 'Secondary Themes:', 'Recurring Motifs: (mirrors, rust, birds, clocks)', 'Symbolic Oppositions: (order vs chaos, memory vs forgetting)'],
  world: ['Technology Level / Magic System:', 'Economy / Power Structures:', 'Cultural Norms:', 'Taboos:', 'What’s scarce:', 'What’s sacred:'],
  scene: ['Purpose: (reveal, escalate, shift power, deepen wound)', 'POV:', 'Setting:', 'Conflict:', 'Outcome:', 'New question raised:'],
};
for (const type of Object.keys(pageTemplates)) {
  pageTemplates[type] = '\n' + pageTemplates[type].join('\n\n') + '\n';
}

// A story hub's sections, each with the kind of the template it overviews
// ('' where it lists pages of many: the locations, the scenes).
const storySections = [['Cast Overview', 'cast'], ['Locations', ''], ['Plot Overview', 'plot'], ['Timeline', 'timeline'],
  ['Conflict Map', 'conflict'], ['Themes & Motifs', 'themes'], ['World Rules', 'world'], ['Scene List', '']];

const KIND_KEYS = new Set(KINDS.map(([key]) => key));

let lastTap = 0;

export function templateContent(type, text) {
  if (!Object.hasOwn(pageTemplates, type)) return '';
  let template = pageTemplates[type];
  if (type === 'character') template = template.replace('Name:', () => 'Name: ' + escapeHtml(text));
  return template.replace(/\n/g, '<br>');
}

export async function createPageFromSelection(range, type) {
  if (!inEditor(range)) return;
  const text = range.toString().trim();
  if (!text) return;

  let title = text;
  if (text.length > 40) {
    const answer = await askTitle(text.slice(0, 40));
    if (answer === null || answer === '') return;
    title = answer;
  }
  if (!await makeAnother(range, title)) return;

  const id = newPageId();
  let content = templateContent(type, text);
  const sections = [];
  // The hub's sections are its children in the binder, in the hub's order.
  if (type === 'story') {
    content = '<h2>Story Hub</h2><br>';
    for (const [index, [sectionTitle, kind]] of storySections.entries()) {
      const section = { id: newSectionId(), title: sectionTitle, content: '', updated: Date.now(), parent: id, rank: index + 1 };
      if (kind) section.kind = kind;
      addPage(section);
      sections.push(section);
      content += '<div class="link-word" data-id="' + section.id + '">' + escapeHtml(sectionTitle) + '</div>';
    }
  }
  // A page made from a template remembers its kind; a blank one has none.
  const page = { id, title, content, updated: Date.now() };
  if (KIND_KEYS.has(type)) page.kind = type;
  addPage(page);
  noteMadePages(current, page, sections);
  putLink(range, id, text);
  // `go` shows the new page before it writes: the caret goes there at once,
  // so that what is typed next lands in the new page.
  const moving = go(id);
  placeCaret(editor);
  await moving;
  triggerNewPageTour();
}

// When a page titled like `title` exists (as the finder compares titles),
// asks whether to make another; linking the words of `range` to that page
// instead is one of the answers. True when the page is to be made.
async function makeAnother(range, title) {
  const same = pageTitledLike(title);
  if (!same) return true;
  const name = shortTitle(same.title);
  const answer = await askChoice({
    heading: 'This page already exists',
    text: 'A page named “' + name + '” already exists. Make another?',
    ok: 'Link to “' + name + '”',
    other: 'Make another',
  });
  if (answer === 'ok') linkSelectionTo(range, same.id);
  return answer === 'other' && inEditor(range) && range.toString().trim() !== '';
}

// Asks for the title of a page made from a long selection, offering `offered`
// (a dialog of the page's own, not the web view's script dialog, which shows
// the page's address). Gives the answer as typed, or null when cancelled.
let titleAnswer = null;
function askTitle(offered) {
  if (titleAnswer) titleAnswer(null);
  const dialog = $('titleModal');
  return new Promise((resolve) => {
    titleAnswer = (answer) => {
      titleAnswer = null;
      closeModal(dialog);
      resolve(answer);
    };
    $('titleInput').value = offered;
    openModal(dialog, { onCancel: () => titleAnswer(null) });
    $('titleInput').select();
  });
}

// The popup's entries for the words of `range`: the ways to link them to a
// page that exists, then the page types.
function popupEntries(range) {
  return [
    ...linkOptions(range),
    ...[...$('pageTypeSelect').options].map((option) => popupEntry(option.textContent, 'type-option', () => {
      if (pendingRange) createPageFromSelection(pendingRange, option.value);
    })),
  ];
}

// The popup for the words of `range`.
export function offerPageFor(range) {
  showPopupFor(range);
}

function onEditorDoubleClick(e) {
  if (inLink(e.target)) return;
  setTimeout(() => {
    const selection = window.getSelection();
    if (!selection || selection.rangeCount === 0) return;
    const range = selection.getRangeAt(0);
    if (!inEditor(range) || !selection.toString().trim()) return;
    offerPageFor(range);
  }, 10);
}

function onEditorTouchEnd(e) {
  const now = Date.now();
  const dt = now - lastTap;
  if (dt > 0 && dt < 300) {
    e.preventDefault();
    const touch = e.changedTouches[0];
    const selection = window.getSelection();
    const caret = touch && document.caretRangeFromPoint(touch.clientX, touch.clientY);
    if (caret) {
      caret.expand('word');
      selection.removeAllRanges();
      selection.addRange(caret);
    }
    if (selection.rangeCount > 0) {
      const range = selection.getRangeAt(0);
      if (selection.toString().trim() && inEditor(range) && !inLink(e.target)) offerPageFor(range);
    }
  }
  lastTap = now;
}

export function wireCreation() {
  setPopupEntries(popupEntries);
  editor.ondblclick = onEditorDoubleClick;
  editor.ontouchend = onEditorTouchEnd;
  $('titleForm').onsubmit = (e) => {
    e.preventDefault();
    if (titleAnswer) titleAnswer($('titleInput').value);
  };
  $('titleCancel').onclick = () => {
    if (titleAnswer) titleAnswer(null);
  };
}
