// The notebook's serialised form, JSON.stringify(doc) exactly, as UTF-8 in
// pieces: a page record's piece is made again only when the record changed
// since the last time, so that a save of a large notebook serialises only
// what was edited (warmPiece makes them ahead of the first save). A record
// counts as unchanged while it is the same object with the same member names
// in the same order and the same values, each a string, number, boolean or
// null (a member holding an object may have changed inside, so such a record
// is made every time). `pages` and `trash` are such sets of records; every
// other member is serialised every time. Needs no document.
import { isRecord } from './shape.js';

const pieceEncoder = new TextEncoder();
const pieceCaches = { pages: new Map(), trash: new Map() };  // id -> {record, names, values, head, body}

export function notebookPieces(doc) {
  const pieces = [];
  let first = true;
  pieces.push(pieceEncoder.encode('{'));
  for (const name of Object.keys(doc)) {
    const value = doc[name];
    const records = Object.hasOwn(pieceCaches, name) && isRecord(value);
    const text = records ? '' : JSON.stringify(value);
    if (text === undefined) continue;
    pieces.push(pieceEncoder.encode((first ? '' : ',') + JSON.stringify(name) + ':' + text));
    first = false;
    if (records) recordPieces(value, name, pieces);
  }
  pieces.push(pieceEncoder.encode('}'));
  return pieces;
}

// Adds the pieces of an object of records, `{` to `}`.
function recordPieces(records, name, pieces) {
  const cache = pieceCaches[name];
  let first = true;
  let listed = 0;
  pieces.push(pieceEncoder.encode('{'));
  for (const id of Object.keys(records)) {
    const entry = recordPiece(cache, id, records[id]);
    if (entry === null) continue;
    listed++;
    pieces.push(first ? entry.head.subarray(1) : entry.head, entry.body);
    first = false;
  }
  pieces.push(pieceEncoder.encode('}'));
  // Records that are gone are dropped from the cache.
  if (cache.size > listed) {
    for (const id of cache.keys()) if (!Object.hasOwn(records, id) || records[id] !== cache.get(id).record) cache.delete(id);
  }
}

// The cached pieces of one record, `,"id":` and its JSON, made again when
// the record changed; null when it has no JSON form (JSON leaves it out).
function recordPiece(cache, id, record) {
  const entry = cache.get(id);
  if (entry && sameRecord(entry, record)) return entry;
  const text = JSON.stringify(record);
  if (text === undefined) return null;
  const names = isRecord(record) ? Object.keys(record) : [];
  const made = {
    record, names, values: names.map((n) => record[n]),
    head: pieceEncoder.encode(',' + JSON.stringify(id) + ':'), body: pieceEncoder.encode(text),
  };
  cache.set(id, made);
  return made;
}

// Whether `record` serialises as it did for `entry`: the same object with the
// same member names in the same order (a for-in walk, which allocates
// nothing; an inherited member only makes it differ) and the same values, none
// an object.
function sameRecord(entry, record) {
  if (entry.record !== record) return false;
  const { names, values } = entry;
  let i = 0;
  for (const name in record) {
    const value = record[name];
    if (name !== names[i] || value !== values[i] || (value !== null && typeof value === 'object')) return false;
    i++;
  }
  return i === names.length;
}

// Every record whose piece a save of `doc` would make: [member, id] pairs.
export function recordsOf(doc) {
  const todo = [];
  for (const name of Object.keys(pieceCaches)) {
    const records = doc[name];
    if (isRecord(records)) for (const id of Object.keys(records)) todo.push([name, id]);
  }
  return todo;
}

// Makes the piece of one record of `doc` ahead of a save, if it is still there.
export function warmPiece(doc, [name, id]) {
  const records = doc[name];
  if (isRecord(records) && Object.hasOwn(records, id)) recordPiece(pieceCaches[name], id, records[id]);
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
