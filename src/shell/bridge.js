// The bridge: installs `__HOST__` in the application's page before any of the
// page's scripts run, on every load. The host embeds this file at build time
// and injects it into the top frame of its private origin only.
//
// `__HOST__.invoke(command, args)` sends one call to the host and gives a
// promise of its settlement, which rejects with the error text itself.
//
// A call is one or more requests to the private origin, answered by the host:
// a header describes the call, and the bodies carry its longest string
// argument in UTF-8, in parts of 1 MiB sent one after another. An argument may
// also be given as the UTF-8 form of a string, in pieces (an array of
// Uint8Array, left unchanged until the call is sent): the host receives the
// string, and the pieces are copied once, into the parts. A string that is
// not well formed (a lone surrogate) stays in the header, where the host
// refuses it; so does the JSON text of any other argument. The answer is the
// call's result as the body when it is a string, as it stands (marked by the
// header X-Host-Answer: text), otherwise {ok, value} as JSON.
//
// Requests keep no order among themselves, so a call is sent once every
// earlier call has been answered: the host runs the calls in the order made,
// and they settle in that order. Most are answered when their command has
// run; a command whose work runs on another thread (a backup) is answered
// when that work is done, and later calls wait for it.
//
// Every call carries a key that only this script holds: the host fills it in
// when it installs the script, in the top frame only, so a request from a
// frame, or from anything else in the page, is refused. The requests go to an
// address built here once, absolute, so no markup in the page (a <base>) can
// send them elsewhere. What the calls are built with is taken before the
// page's script runs, so the page cannot watch the key go by.
//
// `__HOST__.reload()` has the host load the page again: the host refuses
// every other navigation. The page may set `beforeClose(how)` (an async
// function): before the process ends, because the window is closing
// ("window") or the process was asked to end ("signal"), the host waits for
// it. `keysReceived()` is how many key presses the document has received
// (counted before any of its own handlers hears them), so that the host's
// close waits for those it has sent on but the page has not yet handled.
// `onDownload` hears what became of a download: {ok, path, folder} where
// it was saved, {ok: false, cancelled: true} when the user cancelled it in
// the save dialog, or {ok: false, error}. `onEvent(name, detail)` hears what
// the host reports by itself.
//
// The window's own services, each a promise of the host's answer (rejected
// with its error text): `openFolder(folder)` opens in the file manager the
// folder a download was reported saved in (no other); `spelling()` gives
// {dictionaries, languages}, the codes of the dictionaries installed and of
// the languages checked in; `setSpelling(languages)` checks in those from
// then on, for this notebook, and gives the same. `saveAs(name)` asks the
// user in the save dialog where a file the host writes itself goes (`name`
// suggested): {path, folder}, whose folder `openFolder` then opens, or null
// when the user cancelled. `clipboardPaste()` gives what the system
// clipboard holds for a paste the web view brought nothing of: a picture,
// {type, data} (base64), else text, {text}, or null; `copyPicture(key)` puts
// the stored picture on it.
//
// Undo and Redo are the page's own: `editState(canUndo, canRedo,
// hasSelection)` tells the host whether each has something to do and whether
// the editor holds selected words, for its context menu, and the menu's
// choice comes back through `onEditCommand('undo' | 'redo' |
// 'newPageFromSelection' | 'linkToExistingPage')`. `themeChanged(theme)`
// tells the host the page's theme ('light' or 'dark'), which the window's
// own menus and dialogs then follow.
(function () {
  'use strict';
  const KEY = '__HOST_BRIDGE_KEY__';
  const CALL_ADDRESS = '__HOST_ORIGIN__' + '/__host__/call';
  const fetch = window.fetch.bind(window);
  // Resolves in a task of its own, after what waits already (input among it):
  // a message to itself, which no timer, real or stood in for, holds back.
  const turns = new MessageChannel();
  const waiting = [];
  turns.port1.onmessage = () => waiting.shift()();
  const nextTurn = () => new Promise((resolve) => {
    waiting.push(resolve);
    turns.port2.postMessage(null);
  });
  const stringify = JSON.stringify;
  const assign = Object.assign;
  const isArray = Array.isArray;
  const encode = encodeURIComponent;
  const newId = crypto.randomUUID.bind(crypto);
  const encoder = new TextEncoder();
  const PART = 1024 * 1024;  // bytes
  const isPieces = (v) => isArray(v) && v.length > 0 && v.every((p) => p instanceof Uint8Array);
  // The name of the argument that travels as the body: the longest of the
  // well-formed strings and pieces of a plain object of arguments, or null.
  function bodyArgument(args) {
    if (args === null || typeof args !== 'object' || Object.getPrototypeOf(args) !== Object.prototype) return null;
    let longest = null;
    let size = -1;
    for (const [name, value] of Object.entries(args)) {
      const length = typeof value === 'string' && value.isWellFormed() ? value.length
        : isPieces(value) ? value.reduce((n, p) => n + p.length, 0) : -1;
      if (length > size) {
        longest = name;
        size = length;
      }
    }
    return longest;
  }
  // Each part is written into one buffer, kept for the next: fetch takes its
  // own copy of a body as it is called.
  const part = new Uint8Array(PART);
  // Copies the bytes of `pieces` from `at` on into `part`: fills it, or takes
  // what is left. `at` is {piece, offset} and moves on.
  function fill(pieces, at) {
    let filled = 0;
    while (filled < PART && at.piece < pieces.length) {
      const p = pieces[at.piece];
      const take = Math.min(p.length - at.offset, PART - filled);
      part.set(p.subarray(at.offset, at.offset + take), filled);
      filled += take;
      at.offset += take;
      if (at.offset === p.length) {
        at.piece++;
        at.offset = 0;
      }
    }
    return part.subarray(0, filled);
  }
  // A text answer is decoded part by part as it arrives: a long one (the
  // notebook at start-up, tens of megabytes) decoded at once would hold the
  // page's thread, and the keys typed meanwhile, for a few hundred ms.
  const TextDecoderOf = TextDecoder;
  async function textOf(response) {
    if (!response.body) return response.text();
    const reader = response.body.getReader();
    const decoder = new TextDecoderOf();
    const parts = [];
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(decoder.decode(value, { stream: true }));
    }
    parts.push(decoder.decode());
    return parts.join('');
  }
  const answerOf = (response) => (response.headers.get('X-Host-Answer') === 'text'
    ? textOf(response).then((value) => ({ ok: true, value }))
    : response.json());
  const lost = (why) => ({ ok: false, value: 'the host did not answer: ' + why });
  const post = (call, body) => fetch(CALL_ADDRESS, { method: 'POST', headers: { 'X-Host-Call': encode(stringify(call)) }, body })
    .then(answerOf);
  // Makes the call's description and gives what sends it. Every request is
  // answered; with parts, the one that completes the call (or the first that
  // fails) with the settlement.
  function describe(cmd, args) {
    const call = { key: KEY, id: newId(), cmd };  // the key first: see the host's keyOfText
    let body = null;
    try {
      const given = args === undefined ? {} : args;
      const name = bodyArgument(given);
      if (name === null) {
        call.args = given;
      } else {
        body = given[name];
        call.args = assign({}, given);
        delete call.args[name];
        call.body = name;
      }
      stringify(call);  // what cannot be written as JSON fails here, not when sent
    } catch (e) {
      // Still sent, so that the refusal keeps its place among earlier calls.
      return () => post({ key: KEY, id: call.id, cmd, error: String(e && e.message || e) });
    }
    if (body === null) return () => post(call);
    return async () => {
      const pieces = typeof body === 'string' ? [encoder.encode(body)] : body;
      let size = 0;
      for (const p of pieces) size += p.length;
      const at = { piece: 0, offset: 0 };
      for (let n = 0; ; n++) {
        // Handing a part over takes the page's thread for some milliseconds,
        // and the parts share the way to the host with the keys typed
        // meanwhile: one part is on its way at a time, and a keystroke gets
        // its turn before each (also after the caller's own work, a save
        // making its pieces).
        await nextTurn();
        const answer = await post(assign({}, call, { part: n, size, partSize: PART }), fill(pieces, at));
        if (!answer.ok || 'value' in answer) return answer;
        if ((n + 1) * PART >= size) return lost('no settlement');
      }
    };
  }
  const done = () => {};
  let answered = Promise.resolve();  // every call made so far has been answered
  function invoke(command, args) {
    const reply = answered.then(describe(String(command), args))
      .catch((e) => lost(String(e && e.message || e)));
    answered = reply.then(done);
    return reply.then(function (r) {
      if (!r.ok) throw r.value;
      return r.value;
    });
  }
  // A service of the window, once every call made so far has been answered.
  function service(name, fields) {
    return answered.then(() => post(assign({ key: KEY, service: name }, fields))).then(function (r) {
      if (!r.ok) throw r.value;
      return r.value;
    });
  }
  const reload = () => { service('reload').catch(done); };
  const openFolder = (folder) => service('openFolder', { folder: String(folder) });
  const spelling = () => service('spelling');
  const setSpelling = (languages) => service('setSpelling', { languages });
  const saveAs = (name) => service('saveAs', { name: String(name) });
  const clipboardPaste = () => service('clipboardPaste');
  const copyPicture = (key) => service('copyPicture', { picture: String(key) });
  const messages = window.webkit.messageHandlers;
  const editing = messages.ideaweaveEditing;
  const appearance = messages.ideaweaveAppearance;
  function editState(canUndo, canRedo, hasSelection) {
    editing.postMessage({ undo: !!canUndo, redo: !!canRedo, selection: !!hasSelection });
  }
  function themeChanged(theme) {
    appearance.postMessage({ dark: theme === 'dark' });
  }
  let keys = 0;
  window.addEventListener('keydown', () => { keys++; }, true);
  const keysReceived = () => keys;
  const host = Object.create(null);
  for (const [name, value] of Object.entries({ invoke, reload, openFolder, spelling, setSpelling, saveAs, clipboardPaste, copyPicture, editState, themeChanged, keysReceived })) {
    Object.defineProperty(host, name, { value, enumerable: true });
  }
  // Hooks the page may set; see the top of this file.
  host.beforeClose = null;
  host.onDownload = null;
  host.onEvent = null;
  host.onEditCommand = null;
  Object.defineProperty(window, '__HOST__', { value: host, enumerable: false });
})();
