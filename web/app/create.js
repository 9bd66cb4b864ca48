// Page creation from a selection: the popup a double click (or a double tap)
// opens beside the words, the page types and their templates, the story hub
// with its sections, and the title asked for when the words are too long.
import { $, editor, editorSelection, inEditor } from './dom.js';
import { closeModal, openModal } from './dialogs.js';
import { escapeHtml } from './content.js';
import { placeCaret, putLink } from './editing.js';
import { linkOptions } from './link.js';
import { addPage, newPageId, newSectionId } from './notebook.js';
import { pendingRange, popupEntry, showPopupFor } from './popup.js';
import { triggerNewPageTour } from './tours.js';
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

const storySections = ['Cast Overview', 'Locations', 'Plot Overview', 'Timeline', 'Conflict Map', 'Themes & Motifs', 'World Rules', 'Scene List'];

let lastTap = 0;

export function templateContent(type, text) {
  if (!Object.hasOwn(pageTemplates, type)) return '';
  let template = pageTemplates[type];
  if (type === 'character') template = template.replace('Name:', () => 'Name: ' + escapeHtml(text));
  return template.replace(/\n/g, '<br>');
}

function onLink(node) {
  const el = node && (node.nodeType === 1 ? node : node.parentElement);
  return !!(el && el.closest('.link-word'));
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

  const id = newPageId();
  let content = templateContent(type, text);
  if (type === 'story') {
    content = '<h2>Story Hub</h2><br>';
    for (const sectionTitle of storySections) {
      const sectionId = newSectionId();
      addPage({ id: sectionId, title: sectionTitle, content: '', updated: Date.now() });
      content += '<div class="link-word" data-id="' + sectionId + '">' + escapeHtml(sectionTitle) + '</div>';
    }
  }
  addPage({ id, title, content, updated: Date.now() });
  putLink(range, id, text);
  // `go` shows the new page before it writes: the caret goes there at once,
  // so that what is typed next lands in the new page.
  const moving = go(id);
  placeCaret(editor);
  await moving;
  triggerNewPageTour();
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

// The popup for the words of `range`: the ways to link them to a page that
// exists, then the page types.
export function offerPageFor(range) {
  showPopupFor(range, (words) => [
    ...linkOptions(words),
    ...[...$('pageTypeSelect').options].map((option) => popupEntry(option.textContent, 'type-option', () => {
      if (pendingRange) createPageFromSelection(pendingRange, option.value);
    })),
  ]);
}

// The popup for the words selected in the editor, as a double click on them
// opens it (the host's context menu offers it).
export function offerPageForSelection() {
  const range = editorSelection();
  if (range) offerPageFor(range);
}

function onEditorDoubleClick(e) {
  if (onLink(e.target)) return;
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
      if (selection.toString().trim() && inEditor(range) && !onLink(e.target)) offerPageFor(range);
    }
  }
  lastTap = now;
}

export function wireCreation() {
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
