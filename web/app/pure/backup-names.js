// How a backup is described in the side panel's list: its kind, its pages
// and its size. Needs no document.
import { numberFormat } from './words.js';

const backupKinds = {
  start: 'at start', auto: 'automatic', import: 'before an import', reset: 'before a reset',
  restore: 'before a restore', unusable: 'a stored notebook that could not be used',
  other: 'the version written outside', unsaved: 'unsaved changes of a window',
};

export function pagesText(n) {
  return numberFormat.format(n) + (n === 1 ? ' page' : ' pages');
}

export function sizeText(bytes) {
  if (bytes < 1024) return numberFormat.format(bytes) + (bytes === 1 ? ' byte' : ' bytes');
  const kb = bytes / 1024;
  if (kb < 1024) return (kb < 10 ? kb.toFixed(1) : Math.round(kb)) + ' KB';
  const mb = kb / 1024;
  return (mb < 10 ? mb.toFixed(1) : Math.round(mb)) + ' MB';
}

// "12 pages · 3.4 KB · at start"; a kind this version does not know is
// shown by its name.
export function backupMeta(backup) {
  return [pagesText(backup.pages), sizeText(backup.size), backupKinds[backup.kind] || backup.kind].join(' \u00b7 ');
}
