// How a moment reads wherever the page shows one (search results, backups,
// the page finder, the save banner): one format, the web view's default
// locale's medium date and short time ("15 Dec 2026, 14:05"). Needs no
// document.

const dateAndTime = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });

// `ms`: milliseconds since 1970 (a page's `updated`, a backup's time).
export function dateText(ms) {
  return dateAndTime.format(ms);
}
