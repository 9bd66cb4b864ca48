// What a save sends the host: the notebook whole, JSON.stringify(doc) exactly
// as UTF-8 pieces, or, once the host holds a text this page knows, a patch
// of only what changed since (the records of `pages` and `trash` that
// changed, those gone, their order when it changed otherwise than by new
// records at the end, and every other top-level member whose JSON changed),
// from which the host makes the same bytes (src/main/notebook_text.h). Owns
// what the host is taken to hold: per top-level member its JSON text, or for
// a set of records each record as it was sent. A record counts as unchanged
// while it is the same object with the same member names in the same order
// and the same values, each a string, number, boolean or null (a member
// holding an object may have changed inside, so such a record is sent every
// time); this holds whichever members a record has. Needs no document.
import { isRecord } from './shape.js';

const pieceEncoder = new TextEncoder();
// The members whose value, an object, is a set of records.
const RECORD_SETS = ['pages', 'trash'];
// The base a patch names when made against the text the page read at its
// start (src/main/store_commands.h kStoredBase).
export const STORED_BASE = 'stored';

// What the host holds, as {id, doc: the notebook it was made from, members:
// Map(name -> {text} | {order: [ids], records: Map(id -> sent)})}; null when
// not known. A whole save is next then, and for a notebook other than `doc`
// (one imported or restored).
let held = null;
let saves = 0;
const session = Math.random().toString(36).slice(2, 10);

function isSet(name, value) {
  return RECORD_SETS.includes(name) && isRecord(value);
}

// A record as it is sent: what tells a later change.
function sentOf(record) {
  if (!isRecord(record)) return { record, names: null, values: null };
  const names = Object.keys(record);
  return { record, names, values: names.map((n) => record[n]) };
}

// Whether `record` serialises as it did when `sent`: the same object with the
// same member names in the same order (a for-in walk, which allocates
// nothing; an inherited member only makes it differ) and the same values, none
// an object; or the same value that is no object.
function unchanged(sent, record) {
  if (sent.record !== record) return false;
  if (sent.names === null) return record === null || typeof record !== 'object';
  const { names, values } = sent;
  let i = 0;
  for (const name in record) {
    const value = record[name];
    if (name !== names[i] || value !== values[i] || (value !== null && typeof value === 'object')) return false;
    i++;
  }
  return i === names.length;
}

// The host holds the text the page read at its start, which `doc` was
// parsed from and nothing has changed since: the next save may be a patch.
export function noteStored(doc) {
  held = { id: STORED_BASE, doc, members: heldOf(doc) };
}

// What the host holds is not known (a save failed, or was refused): the next
// save sends the notebook whole.
export function forgetHeld() {
  held = null;
}

// What the host holds of `doc`, a notebook parsed from the text it holds.
function heldOf(doc) {
  const members = new Map();
  for (const name of Object.keys(doc)) {
    const value = doc[name];
    if (isSet(name, value)) {
      const records = new Map();
      const order = [];
      // Parsed from JSON: every record has a JSON form.
      for (const id of Object.keys(value)) {
        records.set(id, sentOf(value[id]));
        order.push(id);
      }
      members.set(name, { order, records });
    } else {
      const text = JSON.stringify(value);
      if (text !== undefined) members.set(name, { text });
    }
  }
  return members;
}

// The next save of `doc`: {id, value: UTF-8 pieces} (whole, and always with
// `whole`), or {id, base, patch: JSON text} against the text the host holds.
// From then on the host is taken to hold the text this save makes, until
// forgetHeld.
export function nextSave(doc, whole = false) {
  const id = session + '-' + (++saves);
  if (whole || held === null || held.doc !== doc) {
    const pieces = [];
    const members = new Map();
    wholeInto(doc, pieces, members);
    held = { id, doc, members };
    return { id, value: pieces };
  }
  const base = held.id;
  const members = new Map();
  const patch = [];
  for (const name of Object.keys(doc)) {
    const value = doc[name];
    const before = held.members.get(name);
    const key = JSON.stringify(name);
    if (isSet(name, value) && before && before.records) {
      const [set, records] = setPatch(value, before);
      members.set(name, set);
      patch.push({ key, records });
    } else if (isSet(name, value)) {
      const pieces = [];
      const set = { order: [], records: new Map() };
      setInto(value, pieces, set);
      members.set(name, set);
      patch.push({ key, value: JSON.stringify(value) });
    } else {
      const text = JSON.stringify(value);
      if (text === undefined) continue;
      members.set(name, { text });
      patch.push(before && before.text === text ? { key } : { key, value: text });
    }
  }
  held = { id, doc, members };
  return { id, base, patch: JSON.stringify({ members: patch }) };
}

// The patch of one set of records against what the host holds of it:
// [what it then holds, {put, drop} or {put, order}].
function setPatch(records, before) {
  const order = [];
  const sent = new Map();
  const put = [];
  for (const id of Object.keys(records)) {
    const record = records[id];
    const was = before.records.get(id);
    if (was && unchanged(was, record)) {
      sent.set(id, was);
      order.push(id);
      continue;
    }
    const text = JSON.stringify(record);
    if (text === undefined) continue;  // JSON leaves it out
    sent.set(id, sentOf(record));
    order.push(id);
    put.push([JSON.stringify(id), text]);
  }
  // The order stays unless records kept moved, or new ones came among them.
  const drop = [];
  let at = 0;
  let kept = true;
  for (const id of before.order) {
    if (!sent.has(id)) {
      drop.push(JSON.stringify(id));
    } else if (order[at] === id) {
      at++;
    } else {
      kept = false;
      break;
    }
  }
  const change = kept ? { put, drop } : { put, order: order.map((id) => JSON.stringify(id)) };
  return [{ order, records: sent }, change];
}

// Adds the UTF-8 pieces of `doc` whole, JSON.stringify(doc) exactly, to
// `pieces`, and what each member is sent as to `members`.
function wholeInto(doc, pieces, members) {
  let first = true;
  pieces.push(pieceEncoder.encode('{'));
  for (const name of Object.keys(doc)) {
    const value = doc[name];
    const set = isSet(name, value);
    const text = set ? '' : JSON.stringify(value);
    if (text === undefined) continue;
    pieces.push(pieceEncoder.encode((first ? '' : ',') + JSON.stringify(name) + ':' + text));
    first = false;
    if (set) {
      const sent = { order: [], records: new Map() };
      setInto(value, pieces, sent);
      members.set(name, sent);
    } else {
      members.set(name, { text });
    }
  }
  pieces.push(pieceEncoder.encode('}'));
}

// Adds the pieces of a set of records, `{` to `}`, and each record as sent.
function setInto(records, pieces, set) {
  let first = true;
  pieces.push(pieceEncoder.encode('{'));
  for (const id of Object.keys(records)) {
    const record = records[id];
    const text = JSON.stringify(record);
    if (text === undefined) continue;
    pieces.push(pieceEncoder.encode((first ? '' : ',') + JSON.stringify(id) + ':' + text));
    first = false;
    set.order.push(id);
    set.records.set(id, sentOf(record));
  }
  pieces.push(pieceEncoder.encode('}'));
}

// The notebook whole as UTF-8 pieces, leaving what the host holds as it is:
// the copies the backups keep.
export function notebookPieces(doc) {
  const pieces = [];
  wholeInto(doc, pieces, new Map());
  return pieces;
}

export function textOf(pieces) {
  const bytes = new Uint8Array(pieces.reduce((size, p) => size + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    bytes.set(p, at);
    at += p.length;
  }
  return new TextDecoder().decode(bytes);
}
