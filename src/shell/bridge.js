// The bridge: installs `__HOST__` in the application's page before any of the
// page's scripts run, on every load. The host embeds this file at build time
// and injects it into the top frame of its private origin only.
//
// `__HOST__.invoke(command, args)` sends one call to the host and gives a
// promise of its settlement. The host answers {ok, value}; a failure rejects
// with the error text itself, thrown inside `then` so that calls settle in the
// order they were made.
//
// Three ways a call travels:
// - arguments that are all well-formed strings (every call the page makes)
//   are posted as an object, with no JSON text to write and parse again. Names
//   go through C strings on the way, so a name holding NUL takes the JSON path;
// - if one of those strings is long (a notebook being saved), the call is a few
//   requests, sent side by side, whose bodies are the parts of that string in
//   UTF-8. The message channel copies and converts a string several times
//   between the processes; a body is bytes, encoded once, and the parts keep
//   both processes busy. A save of 20 MB takes a quarter of the time;
// - any other arguments are posted as JSON text (a posted value holding a
//   function would never settle).
//
// Posted messages reach the host in order; requests keep no order with them,
// so a call's requests wait until every earlier call has been answered, and
// later calls wait for its answer. The host handles calls in that order and
// answers most at once; a command whose work runs on another thread (a
// backup) settles when that work is done, after later calls perhaps.
//
// Every call carries a key that only this script holds: the host fills it in
// when it installs the script, in the top frame only, so a message from a
// frame, or from anything else in the page, is refused. The page's own
// requests go to an address built here once, absolute, so no markup in the
// page (a <base>) can send them elsewhere. What the calls are built with is
// taken before the page's script runs, so the page cannot watch the key go by.
//
// `__HOST__.reload()` has the host load the page again: the host refuses
// every other navigation. The page may set `beforeClose(how)` (an async
// function): before the process ends, because the window is closing
// ("window") or the process was asked to end ("signal"), the host waits for
// it. `onDownload` hears where a download was saved: {ok, path} or
// {ok: false, error}. `onEvent(name, detail)` hears what the host reports by
// itself.
//
// Undo and Redo are the page's own: `editState(canUndo, canRedo)` tells the
// host whether each has something to do, for its context menu, and the menu's
// choice comes back through `onEditCommand('undo' | 'redo')`.
(function () {
  'use strict';
  const KEY = '__HOST_BRIDGE_KEY__';
  const CALL_ADDRESS = '__HOST_ORIGIN__' + '/__host__/call';
  const channel = window.webkit.messageHandlers.ideaweave;
  const post = channel.postMessage.bind(channel);
  const fetch = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const assign = Object.assign;
  const encode = encodeURIComponent;
  const newId = crypto.randomUUID.bind(crypto);
  const encoder = new TextEncoder();
  const LONG = 32 * 1024;       // UTF-16 units
  const PART = 2 * 1024 * 1024;  // bytes
  const wellFormed = (s) => s.isWellFormed();
  const plainName = (s) => wellFormed(s) && !s.includes('\0');
  function plainStrings(args) {
    if (args === null || typeof args !== 'object' || Object.getPrototypeOf(args) !== Object.prototype) return false;
    for (const [name, value] of Object.entries(args)) {
      if (typeof value !== 'string' || !plainName(name) || !wellFormed(value)) return false;
    }
    return true;
  }
  // The name of the longest argument if it is long enough for a request.
  function longArgument(args) {
    let longest = null;
    for (const [name, value] of Object.entries(args)) {
      if (value.length >= LONG && (longest === null || value.length > args[longest].length)) longest = name;
    }
    return longest;
  }
  // The UTF-8 form of a long argument is written into one buffer, kept for
  // the next one: a fresh buffer of a notebook's size costs more than the
  // encoding. It is written when the call is sent, once the request before
  // has been answered.
  let scratch = new Uint8Array(0);
  function utf8(text) {
    if (scratch.length < text.length || scratch.length > 4 * text.length) {
      scratch = new Uint8Array(text.length + (text.length >> 3));
    }
    const { read, written } = encoder.encodeInto(text, scratch);
    if (read === text.length) return scratch.subarray(0, written);
    const rest = text.slice(read);  // at most three bytes a unit
    const grown = new Uint8Array(written + 3 * rest.length);
    grown.set(scratch.subarray(0, written));
    scratch = grown;
    return scratch.subarray(0, written + encoder.encodeInto(rest, scratch.subarray(written)).written);
  }
  // Sends a call whose argument `name` is long. Every part is answered: the
  // one that completes the call (or the first that fails) with the settlement.
  function request(cmd, args, name) {
    const rest = assign({}, args);
    delete rest[name];
    const text = args[name];
    return () => {
      const bytes = utf8(text);
      const call = { key: KEY, id: newId(), cmd, args: rest, body: name, size: bytes.length, partSize: PART };
      const answers = [];
      for (let part = 0; part === 0 || part * PART < bytes.length; part++) {
        const header = encode(stringify(assign({ part }, call)));
        const body = bytes.subarray(part * PART, (part + 1) * PART);
        answers.push(fetch(CALL_ADDRESS, { method: 'POST', headers: { 'X-Host-Call': header }, body })
          .then((response) => response.json()));
      }
      const lost = (why) => ({ ok: false, value: 'the host did not answer: ' + why });
      return Promise.all(answers)
        .then((all) => all.find((a) => !a.ok) || all.find((a) => 'value' in a) || lost('no settlement'))
        .catch((e) => lost(String(e && e.message || e)));
    };
  }
  const done = () => {};
  let answered = Promise.resolve();  // every call made so far has been answered
  let gate = answered;               // the last request has been answered
  function invoke(command, args) {
    const cmd = String(command);
    let reply;
    if (plainName(cmd) && plainStrings(args)) {
      const name = longArgument(args);
      if (name !== null) {
        reply = answered.then(request(cmd, args, name));
        gate = reply;
      } else {
        const message = { key: KEY, cmd, args: assign({}, args) };
        reply = gate.then(() => post(message));
      }
    } else {
      let message;
      try {
        message = stringify({ key: KEY, cmd, args: args === undefined ? {} : args });
      } catch (e) {
        // Still sent, so that the rejection keeps its place among earlier calls.
        message = stringify({ key: KEY, cmd, error: String(e && e.message || e) });
      }
      reply = gate.then(() => post(message));
    }
    answered = reply.then(done, done);
    return reply.then(function (r) {
      if (!r.ok) throw r.value;
      return r.value;
    });
  }
  const editing = window.webkit.messageHandlers.ideaweaveEditing;
  function editState(canUndo, canRedo) {
    editing.postMessage({ undo: !!canUndo, redo: !!canRedo });
  }
  const host = Object.create(null);
  Object.defineProperty(host, 'invoke', { value: invoke, enumerable: true });
  // Once every call made so far has been answered.
  const reload = () => { answered.then(() => post({ key: KEY, service: 'reload' })); };
  Object.defineProperty(host, 'reload', { value: reload, enumerable: true });
  Object.defineProperty(host, 'editState', { value: editState, enumerable: true });
  // Hooks the page may set; see the top of this file.
  host.beforeClose = null;
  host.onDownload = null;
  host.onEvent = null;
  host.onEditCommand = null;
  Object.defineProperty(window, '__HOST__', { value: host, enumerable: false });
})();
