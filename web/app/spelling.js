// The spelling language, chosen in the side panel from the dictionaries the
// host has installed. The host checks in it at once and keeps the choice for
// the notebook; this module owns only the list, filled from the host's answer
// each time the panel opens. Outside the host there is nothing to choose:
// the block stays hidden.
import { showToast } from './dialogs.js';
import { $ } from './dom.js';
import { onPanelOpen } from './panels.js';
import { languageChoices } from './pure/languages.js';
import { errorText, IN_HOST } from './storage.js';

const PROBLEM_MS = 8000;

const list = $('spellLanguage');

// Fills the list from the host's {dictionaries, languages}: the first
// language checked in is the one shown chosen.
function showSpelling({ dictionaries, languages }) {
  list.replaceChildren(...languageChoices(dictionaries).map(({ code, name }) => {
    const option = document.createElement('option');
    option.value = code;
    option.textContent = name;
    return option;
  }));
  list.value = dictionaries.includes(languages[0]) ? languages[0] : '';
}

export function refreshSpelling() {
  return window.__HOST__.spelling().then(showSpelling)
    .catch((e) => showToast('The spelling languages could not be listed: ' + errorText(e), null, null, { ms: PROBLEM_MS }));
}

function chooseLanguage() {
  window.__HOST__.setSpelling([list.value]).then(showSpelling)
    .catch((e) => showToast('The spelling language could not be changed: ' + errorText(e), null, null, { ms: PROBLEM_MS }));
}

export function wireSpelling() {
  if (!IN_HOST || typeof window.__HOST__.spelling !== 'function') return;
  $('spellingSettings').hidden = false;
  list.onchange = chooseLanguage;
  onPanelOpen(refreshSpelling);
}
