// The storage adapter: six string keys behind a cache, written through to
// the host's store (or to local storage in an ordinary browser), and the
// host's backups of the notebook. Owns the cache, the keys whose start-up
// read failed, and the writes still on their way to the host.
import { textOf } from './pure/pieces.js';

export const storeKey = 'ideaweave_data_v1';
export const themeKey = 'ideaweave_theme';
export const onboardingSeenKey = 'ideaweave_onboarding_seen';
export const newPageTourSeenKey = 'ideaweave_newpage_tour_seen';
export const pathKey = 'ideaweave_path';
// The unsaved changes' backup a start last offered to bring back (its name):
// each is offered once.
export const unsavedOfferedKey = 'ideaweave_unsaved_offered';
// The manuscript's title and the author's name the last compile was given,
// and its format (JSON).
export const compileKey = 'ideaweave_compile';
// The keys other than the notebook's, as the page reads them at start-up.
export const smallKeys = [themeKey, onboardingSeenKey, newPageTourSeenKey, pathKey, compileKey];

export const IN_HOST = typeof window.__HOST__ !== 'undefined';
const dbCache = {};
// Keys whose read failed at start-up, with the error: a failed read must not
// be mistaken for an empty store.
const readErrors = new Map();
// Keys whose stored value is not valid text: read with each invalid sequence
// replaced by U+FFFD.
const repairedReads = new Set();
// The notebook as read in parts, parsed (never its text), until it is taken.
let notebookInParts = null;

// Loads the page again. In the host only the host may: it refuses any other
// navigation, so nothing in a page can make the app reload itself.
export function reloadPage() {
  if (IN_HOST && typeof window.__HOST__.reload === 'function') window.__HOST__.reload();
  else location.reload();
}

export function errorText(e) {
  return e && e.message !== undefined ? String(e.message) : String(e);
}

// Runs a store write whose outcome nobody waits for: in the browser a write
// can throw at once, in the host it rejects later; both end up in the promise.
export function attempt(write) {
  return new Promise((resolve) => resolve(write()));
}

// The host's writes other than the notebook's saves (theme, trail, tour
// flags, copies) still on their way: the close path waits for them too.
const pendingWrites = new Set();

export function writesUnderWay() {
  return [...pendingWrites];
}

// Whether the read of `key` at start-up failed, and with what error.
export function readFailed(key) {
  return readErrors.has(key);
}

export function readError(key) {
  return readErrors.get(key);
}

// Whether the value read for `key` had invalid sequences replaced.
export function readRepaired(key) {
  return repairedReads.has(key);
}

export const hostStore = {
  // Reads the small keys, then the notebook's. In between, `meanwhile` may
  // show what it can: a large notebook takes a while to come. Between the
  // parts of a notebook read in parts, the read waits for `between()`.
  async _init(meanwhile, between) {
    for (const key of smallKeys) {
      await this._read(key);
    }
    if (meanwhile) await meanwhile();
    if (!IN_HOST || !(await this._readInParts(between))) await this._read(storeKey);
  },

  // Reads the notebook from the host in parts (a large one is tens of
  // megabytes): each is parsed and let go before the next is asked for, and
  // the keys typed meanwhile go first. Gives false when it is to be read
  // whole instead: the host says so, or something failed (the whole read
  // then says what).
  async _readInParts(between = () => null) {
    notebookInParts = null;
    delete dbCache[storeKey];
    try {
      const head = await window.__HOST__.invoke('read_notebook', {});
      if (head === null) {
        dbCache[storeKey] = null;
        readErrors.delete(storeKey);
        return true;
      }
      if (typeof head !== 'string') return false;
      const { parts, notebook } = JSON.parse(head);
      for (let n = 1; n < parts; n++) {
        await new Promise((resolve) => setTimeout(resolve));  // a turn for the keys
        await between();
        const part = JSON.parse(await window.__HOST__.invoke('read_notebook', { next: true }));
        putRecords(notebook[part.set], part.records);
      }
      notebookInParts = notebook;
      readErrors.delete(storeKey);
      repairedReads.delete(storeKey);
      return true;
    } catch (e) {
      console.warn('The notebook is read whole:', e);
      return false;
    }
  },

  // The notebook as it was read in parts, parsed; null when it was read
  // whole (its text is get(storeKey)).
  readNotebook() {
    return notebookInParts;
  },

  // Reads one key into the cache; a failure leaves null and is remembered.
  // The notebook's value, when it cannot be read as text, is read again with
  // each invalid sequence replaced.
  async _read(key) {
    repairedReads.delete(key);
    if (key === storeKey) notebookInParts = null;
    try {
      const value = IN_HOST ? await window.__HOST__.invoke('get_store', { key }) : localStorage.getItem(key);
      dbCache[key] = value === undefined ? null : value;
      readErrors.delete(key);
    } catch (e) {
      dbCache[key] = null;
      readErrors.set(key, e);
      if (IN_HOST && key === storeKey) await this._readLossy(key);
    }
  },

  async _readLossy(key) {
    let read;
    try {
      read = await window.__HOST__.invoke('get_store', { key, lossy: true });
    } catch (e) {
      return;  // the first failure stands
    }
    if (read === null) return;
    dbCache[key] = read.value;
    readErrors.delete(key);
    if (read.repaired) repairedReads.add(key);
  },

  get(key) {
    const value = dbCache[key];
    return value === undefined ? null : value;
  },

  // Asks the host for a write, known to flushSaves until it is answered.
  _write(cmd, args) {
    const write = window.__HOST__.invoke(cmd, args);
    const done = () => pendingWrites.delete(write);
    pendingWrites.add(write);
    write.then(done, done);
    return write;
  },

  set(key, value) {
    dbCache[key] = value;
    if (IN_HOST) return this._write('set_store', { key, value });
    localStorage.setItem(key, value);
  },

  remove(key) {
    delete dbCache[key];
    if (IN_HOST) return this._write('remove_store', { key });
    localStorage.removeItem(key);
  },

  // Removes every one of `keys` at once: all of them, or none when it fails.
  async removeAll(keys) {
    if (IN_HOST) await this._write('remove_stores', { keys });
    else for (const key of keys) localStorage.removeItem(key);
    for (const key of keys) delete dbCache[key];
  },

  // Stores the value of `key` under `to` as well, exactly as it is stored,
  // also when it cannot be read as text.
  async copy(key, to) {
    if (IN_HOST) return this._write('copy_store', { key, to });
    const value = localStorage.getItem(key);
    if (value !== null) localStorage.setItem(to, value);
  },

  // Stores the notebook under storeKey: `args` is save_notebook's, {id,
  // value: the text's UTF-8 pieces} or, in the host alone, {id, base, patch};
  // with `versions` (versions.js) kept by the host once the notebook is
  // stored, a failure to keep them answered {historyProblem} (the save stands).
  // Unless something outside this window changed the store since it was
  // read: then nothing is written and the answer is {changed: why}; a patch
  // the host cannot apply is answered {refused: why}; otherwise null. The
  // cache keeps no copy: the document in memory is the notebook.
  async saveNotebook(args) {
    delete dbCache[storeKey];
    if (IN_HOST) return window.__HOST__.invoke('save_notebook', args);
    localStorage.setItem(storeKey, textOf(args.value));
    return null;
  },

  // Drops a key's value from the cache, and nothing else: the notebook's text
  // (or the notebook read in parts) once the notebook is built from it.
  forget(key) {
    delete dbCache[key];
    if (key === storeKey) notebookInParts = null;
  },

  // After a change outside this window: keeps the version written outside as
  // a backup and lets this window's next save write over it ({backup}).
  keepMyVersion() {
    return window.__HOST__.invoke('keep_my_version', {});
  },

  // After a change outside this window: lets the page read the store again.
  reloadFromDisk() {
    return window.__HOST__.invoke('reload_from_disk', {});
  },

  // What a start can show of a large stored notebook before the whole of it
  // is read: {ids of all pages, pages: the records of `ids`}, or null for a
  // notebook small enough to come at once. The host alone gives one.
  async preview(ids) {
    if (!IN_HOST) return null;
    return window.__HOST__.invoke('notebook_preview', { ids });
  },
};

// Puts the records of one part into their set as a parse of the whole text
// would have: in order, each name an own member (also "__proto__").
function putRecords(set, records) {
  for (const name of Object.keys(records)) {
    if (name === '__proto__') Object.defineProperty(set, name, { value: records[name], writable: true, enumerable: true, configurable: true });
    else set[name] = records[name];
  }
}

// Notes that the backup of unsaved changes `name` was offered back (or set
// aside by choice): the next start does not offer it again.
export function noteUnsavedOffered(name) {
  attempt(() => hostStore.set(unsavedOfferedKey, name)).catch((e) => console.error('Could not note the backup as offered', e));
}

// Backups of the notebook, kept by the host in files beside the database.
// An ordinary browser keeps none.
export const hostBackups = {
  // Keeps `text` (a string, or its UTF-8 pieces), or without it the stored
  // notebook, as a backup of `kind`; gives the backup ({name, time, kind,
  // pages, size}), or null when nothing was stored.
  async keep(kind, text) {
    if (!IN_HOST) throw new Error('backups are kept only by the desktop app');
    return window.__HOST__.invoke('backup_now', text === undefined ? { kind } : { kind, value: text });
  },

  // {folder, backups (newest first), problem (the latest backup's failure, or
  // null)}; an ordinary browser has none.
  async list() {
    if (!IN_HOST) return { folder: null, backups: [], problem: null };
    return window.__HOST__.invoke('list_backups', {});
  },

  // A backup's text.
  read(name) {
    return window.__HOST__.invoke('read_backup', { name });
  },

  // Removes the backup `name` from the backup folder.
  remove(name) {
    return window.__HOST__.invoke('delete_backup', { name });
  },
};
