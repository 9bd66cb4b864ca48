// Link words on the page shown whose page is missing (trashed or deleted)
// look muted. The look comes from a style rule made for the page's ids,
// never from the page's markup, so it is not stored with the content.
import { data, hasPage } from './notebook.js';
import { linkTargets } from './facts.js';
import { current } from './trail.js';

const missingLinkStyle = new CSSStyleSheet();
document.adoptedStyleSheets = [...document.adoptedStyleSheets, missingLinkStyle];
// The ids the rule is made for, one per line.
export let missingLinkIds = '';

export function showMissingLinks() {
  const missing = hasPage(current) ? [...linkTargets(data.pages[current])].filter((id) => !hasPage(id)) : [];
  const key = missing.join('\n');
  if (key === missingLinkIds) return;
  missingLinkIds = key;
  missingLinkStyle.replaceSync(missing.length === 0 ? '' :
    '#editor .link-word:is(' + missing.map((id) => '[data-id="' + CSS.escape(id) + '"]').join(',') + ') ' +
    '{ color: var(--muted); text-decoration-color: var(--muted); }');
}
