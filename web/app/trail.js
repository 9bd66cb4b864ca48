// The navigation trail: `path`, the page ids from Home to the page on
// screen, and `current`, its last entry. Owns both, their stored copy under
// the path key, and the pages that going back left (the way forward, kept in
// memory only); the page view shows them (render, go, back, forward).
import { defaultNotebook } from './pure/shape.js';
import { addPage, data, hasPage } from './notebook.js';
import { attempt, errorText, hostStore, pathKey } from './storage.js';
import { showStatus } from './status.js';

export let current = 'home';
export let path;
// The pages going back left, the latest last: going forward opens them again,
// until the writer goes anywhere else.
let forward = [];

// The trail as stored, or Home alone.
export function storedPath() {
  try {
    const stored = JSON.parse(hostStore.get(pathKey) || '["home"]');
    if (Array.isArray(stored)) return stored;
  } catch (e) {
    console.error('Stored trail ignored', e);
  }
  return ['home'];
}

// The stored trail, kept to the pages the notebook holds; Home when none is left.
export function restoreTrail() {
  path = storedPath().filter(hasPage);
  if (path.length === 0) path = ['home'];
  current = path[path.length - 1];
  forward = [];
}

// Makes `current` name a page: Home, else the first page, else a new Home.
// Says whether it added a page to the notebook.
export function ensureCurrentPage() {
  if (hasPage(current)) return false;
  const added = !hasPage('home') && Object.keys(data.pages).length === 0;
  if (added) addPage(defaultNotebook().pages.home);
  current = hasPage('home') ? 'home' : Object.keys(data.pages)[0];
  path = [current];
  forward = [];
  return added;
}

// Page `id` becomes the current one: the trail goes back to it when it holds
// it, else it is added at the end.
export function trailTo(id) {
  if (id !== current) forward = [];
  const at = path.indexOf(id);
  if (at >= 0) path = path.slice(0, at + 1);
  else path.push(id);
  current = id;
}

// The trail is cut after its `index`-th entry, which becomes current.
export function cutTrail(index) {
  path = path.slice(0, index + 1);
  if (path[path.length - 1] !== current) forward = [];
  current = path[path.length - 1];
}

// Back: the entry before the last becomes current, and the way forward
// keeps the page left. False at the trail's start.
export function stepBack() {
  if (path.length < 2) return false;
  forward.push(path.pop());
  current = path[path.length - 1];
  return true;
}

// Forward: the page the last step back left comes back at the trail's end.
// False when there is none (the writer went elsewhere since).
export function stepForward() {
  if (forward.length === 0) return false;
  current = forward.pop();
  path.push(current);
  return true;
}

// Page `id` leaves the trail and the way forward (it went to the trash);
// Home when nothing is left.
export function dropFromTrail(id) {
  path = path.filter((entry) => entry !== id);
  forward = forward.filter((entry) => entry !== id);
  if (path.length === 0) path = ['home'];
  current = path[path.length - 1];
}

// Home alone (another notebook).
export function resetTrail() {
  current = 'home';
  path = ['home'];
  forward = [];
}

export function writePath() {
  return hostStore.set(pathKey, JSON.stringify(path));
}

// Writes the trail without waiting; a failure shows in the status line.
export function writePathSoon() {
  attempt(writePath).catch((e) => {
    console.error('Trail save failed', e);
    showStatus('Save failed: ' + errorText(e));
  });
}
