// The shell over GTK 3 and WebKitGTK 4.1: the only file of the program that
// includes their headers.
//
// The private origin is a custom URI scheme registered as secure; the bridge is
// a user script injected at document start plus a script message handler with
// replies; every call is decoded, handled and answered on the main thread
// before the next one.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "util/utf8.h"

namespace shell {
namespace {

// The message channel's name; the bridge script posts to
// window.webkit.messageHandlers.ideaweave.
constexpr const char* kChannel = "ideaweave";

// Calls with a long string argument are requests to this path of the private
// origin (the bridge script names it too): POSTs whose header kCallHeader
// describes the call without that argument, and whose bodies are the parts of
// the argument in UTF-8.
constexpr const char* kCallPath = "/__host__/call";
constexpr const char* kCallHeader = "X-Host-Call";

// Installs `__HOST__` before any page script. The host answers {ok, value}, and
// a failure rejects with the error text itself, thrown inside `then` so that
// calls settle in the order they were made.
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
// later calls wait for its answer.
constexpr const char* kBridgeScript = R"JS((function () {
  'use strict';
  const channel = window.webkit.messageHandlers.ideaweave;
  const fetch = window.fetch.bind(window);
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
    const rest = Object.assign({}, args);
    delete rest[name];
    const text = args[name];
    return () => {
      const bytes = utf8(text);
      const call = { id: newId(), cmd, args: rest, body: name, size: bytes.length, partSize: PART };
      const answers = [];
      for (let part = 0; part === 0 || part * PART < bytes.length; part++) {
        const header = encodeURIComponent(JSON.stringify(Object.assign({ part }, call)));
        const body = bytes.subarray(part * PART, (part + 1) * PART);
        answers.push(fetch('/__host__/call', { method: 'POST', headers: { 'X-Host-Call': header }, body })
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
        const message = { cmd, args: Object.assign({}, args) };
        reply = gate.then(() => channel.postMessage(message));
      }
    } else {
      let message;
      try {
        message = JSON.stringify({ cmd, args: args === undefined ? {} : args });
      } catch (e) {
        // Still sent, so that the rejection keeps its place among earlier calls.
        message = JSON.stringify({ cmd, error: String(e && e.message || e) });
      }
      reply = gate.then(() => channel.postMessage(message));
    }
    answered = reply.then(done, done);
    return reply.then(function (r) {
      if (!r.ok) throw r.value;
      return r.value;
    });
  }
  const host = Object.create(null);
  Object.defineProperty(host, 'invoke', { value: invoke, enumerable: true });
  // The page may set `beforeClose` (an async function): a closing window waits
  // for it, for a bounded time, before the process ends. `onDownload` hears
  // where a download was saved: {ok, path} or {ok: false, error}.
  host.beforeClose = null;
  host.onDownload = null;
  Object.defineProperty(window, '__HOST__', { value: host, enumerable: false });
})();)JS";

constexpr const char* kBeforeCloseCall =
    "const h = window.__HOST__;"
    "if (h && typeof h.beforeClose === 'function') await h.beforeClose();"
    "return true;";

// A long argument arriving in parts (see kBridgeScript).
struct Incoming {
  std::string id;  // of its call; empty when none is arriving
  std::size_t size = 0;
  std::size_t partSize = 0;
  std::vector<bool> arrived;
  std::size_t missing = 0;
  bool failed = false;
  // Kept from call to call: the first touch of a fresh buffer of a notebook's
  // size costs more than copying into it.
  std::string body;
};

struct Host {
  App* app = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string origin;  // scheme://host
  Incoming incoming;
  bool closing = false;
  bool closed = false;
  guint graceTimer = 0;
};

bool isOwnUri(const Host& host, const char* uri) {
  if (!uri) return false;
  const std::string u(uri);
  const std::string& o = host.origin;
  return u == o || u.compare(0, o.size() + 1, o + "/") == 0;
}

bool isOwnBlob(const Host& host, const char* uri) {
  return uri && g_str_has_prefix(uri, "blob:") && isOwnUri(host, uri + 5);
}

// --- bridge -----------------------------------------------------------------

std::string envelope(const Reply& r) {
  const nlohmann::json answer = {{"ok", r.ok}, {"value", r.value}};
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool fromOwnPage(const Host& host) {
  return isOwnUri(host, webkit_web_view_get_uri(host.view));
}

const Reply kForeignCaller = Reply::reject("calls are accepted only from the application's own page");

// A posted call whose arguments are all strings arrives as an object
// {cmd, args}; any other as JSON text (see kBridgeScript).
std::string stringOf(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);  // exact length, NULs kept
  gsize size = 0;
  const auto* data = static_cast<const char*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
  std::string out(data ? data : "", size);
  if (bytes) g_bytes_unref(bytes);
  return out;
}

Reply settle(Host& host, JSCValue* value) {
  if (!fromOwnPage(host)) return kForeignCaller;
  if (jsc_value_is_object(value)) {
    JSCValue* cmd = jsc_value_object_get_property(value, "cmd");
    JSCValue* args = jsc_value_object_get_property(value, "args");
    nlohmann::json decoded = nlohmann::json::object();
    std::string command = jsc_value_is_string(cmd) ? stringOf(cmd) : std::string();
    if (jsc_value_is_object(args)) {
      gchar** names = jsc_value_object_enumerate_properties(args);
      for (gchar** name = names; name && *name; ++name) {
        JSCValue* member = jsc_value_object_get_property(args, *name);
        decoded[*name] = stringOf(member);
        g_object_unref(member);
      }
      g_strfreev(names);
    }
    g_object_unref(cmd);
    g_object_unref(args);
    return host.app->commands(*host.app, command, decoded);
  }

  const std::string text = jsc_value_is_string(value) ? stringOf(value) : std::string();
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message.contains("cmd") ||
      !message["cmd"].is_string()) {
    return Reply::reject(
        "invalid message: the arguments are not valid JSON text (a string with a lone "
        "surrogate cannot be stored)");
  }
  const std::string command = message["cmd"].get<std::string>();
  if (auto it = message.find("error"); it != message.end()) {
    return Reply::reject("invalid args for command `" + command + "`: " +
                         (it->is_string() ? it->get<std::string>() : it->dump()));
  }
  static const nlohmann::json kNoArgs = nlohmann::json::object();
  auto args = message.find("args");
  return host.app->commands(*host.app, command, args == message.end() ? kNoArgs : *args);
}

gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer data) {
  const std::string json = envelope(settle(*static_cast<Host*>(data), value));
  JSCValue* answer = jsc_value_new_from_json(jsc_value_get_context(value), json.c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// A part of a call with a long argument (see kCallPath). Anything else at that
// path, a navigation or a plain GET, is served the document like any path.
bool isCallRequest(WebKitURISchemeRequest* request) {
  if (g_strcmp0(webkit_uri_scheme_request_get_path(request), kCallPath) != 0) return false;
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0) return false;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  return headers && soup_message_headers_get_one(headers, kCallHeader);
}

// Reads the body of a request into `out`, which it must fill exactly.
bool readBody(WebKitURISchemeRequest* request, char* out, std::size_t size) {
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) return size == 0;
  gsize got = 0;
  char more;
  const bool ok = g_input_stream_read_all(in, out, size, &got, nullptr, nullptr) && got == size &&
                  g_input_stream_read(in, &more, 1, nullptr, nullptr) == 0;
  g_object_unref(in);
  return ok;
}

// Takes one part of a call. Gives the call's settlement once its last part is
// in, or nothing before that. The first part of a new call drops any call
// left unfinished (by a page that was reloaded).
std::optional<Reply> takePart(Host& host, WebKitURISchemeRequest* request) {
  if (!fromOwnPage(host)) return kForeignCaller;
  const char* header =
      soup_message_headers_get_one(webkit_uri_scheme_request_get_http_headers(request), kCallHeader);
  gchar* text = g_uri_unescape_string(header, nullptr);
  nlohmann::json call = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);
  if (call.is_discarded() || !call.is_object() || !call["id"].is_string() ||
      !call["cmd"].is_string() || !call["args"].is_object() || !call["body"].is_string() ||
      !call["size"].is_number_unsigned() || !call["partSize"].is_number_unsigned() ||
      call["partSize"].get<std::size_t>() == 0 || !call["part"].is_number_unsigned()) {
    return Reply::reject("invalid message: the call is not described");
  }
  const std::string id = call["id"].get<std::string>();
  const std::string command = call["cmd"].get<std::string>();
  const std::string name = call["body"].get<std::string>();
  const auto size = call["size"].get<std::size_t>();
  const auto partSize = call["partSize"].get<std::size_t>();
  const auto part = call["part"].get<std::size_t>();

  Incoming& in = host.incoming;
  if (in.id != id) {
    in.id = id;
    in.size = size;
    in.partSize = partSize;
    in.failed = false;
    in.missing = size / partSize + (size % partSize != 0 || size == 0);
    try {
      in.arrived.assign(in.missing, false);
      in.body.resize(size);
    } catch (const std::exception&) {  // length_error, bad_alloc
      in.failed = true;
      in.arrived.clear();
      in.body = std::string();
      return Reply::reject("invalid message: the argument `" + name + "` is too large");
    }
  }
  const auto broken = [&] {
    in.failed = true;
    return Reply::reject("invalid message: the argument `" + name + "` did not arrive whole");
  };
  if (in.failed || size != in.size || partSize != in.partSize || part >= in.arrived.size() ||
      in.arrived[part]) {
    return broken();
  }
  const std::size_t offset = part * partSize;
  if (!readBody(request, in.body.data() + offset, std::min(partSize, size - offset))) {
    return broken();
  }
  in.arrived[part] = true;
  if (--in.missing > 0) return std::nullopt;

  in.id.clear();
  if (auto bad = util::checkUtf8(in.body)) {
    return Reply::reject("invalid args for command `" + command + "`: `" + name +
                         "` is not UTF-8 text: " + bad->describe());
  }
  nlohmann::json& args = call["args"];
  args[name] = std::move(in.body);
  Reply reply = host.app->commands(*host.app, command, args);
  in.body = std::move(args[name].get_ref<std::string&>());
  return reply;
}

// --- private origin ---------------------------------------------------------

void respond(WebKitURISchemeRequest* request, const Response& r) {
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, r.mimeType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (!isOwnUri(*host, webkit_uri_scheme_request_get_uri(request))) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  if (isCallRequest(request)) {
    const std::optional<Reply> settled = takePart(*host, request);
    respond(request, {settled ? envelope(*settled) : R"({"ok":true})", "application/json", {}});
    return;
  }
  respond(request, host->app->requests(webkit_uri_scheme_request_get_path(request)));
}

// --- navigation, windows, drops ------------------------------------------

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!isOwnUri(*host, uri) && !isOwnBlob(*host, uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;  // WebKit's default: load, or download what cannot be shown
}

// Files dragged in from outside never reach the page: the drop is refused
// before WebKit sees it. Drags that start inside the page work as usual.
gboolean onDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (gtk_drag_get_source_widget(context) != nullptr) return FALSE;
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean onDragDrop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (gtk_drag_get_source_widget(context) != nullptr) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

// --- downloads ------------------------------------------------------------
//
// Files the page downloads (its exports) go into the user's download folder,
// under the name the page suggests, never over an existing file: "name (2).ext"
// and so on. The page is told where each one went.

constexpr const char* kPathKey = "ideaweave-path";
constexpr const char* kFailedKey = "ideaweave-failed";

std::string downloadFolder() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir && g_file_test(dir, G_FILE_TEST_IS_DIR)) return dir;
  return g_get_home_dir();
}

// A plain file name from the page's suggestion: no folders, nothing hidden.
std::string safeName(const char* suggested) {
  gchar* base = g_path_get_basename(suggested && *suggested ? suggested : "download");
  std::string name(base);
  g_free(base);
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(0, 1);
  return name.empty() || name == "/" ? "download" : name;
}

std::string freePath(const std::string& folder, const std::string& name) {
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = stem.size() == name.size() ? "" : name.substr(dot);
  std::string path = folder + "/" + name;
  for (int n = 2; g_file_test(path.c_str(), G_FILE_TEST_EXISTS); ++n) {
    path = folder + "/" + stem + " (" + std::to_string(n) + ")" + ext;
  }
  return path;
}

void tellPage(Host& host, const nlohmann::json& report) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "report", "s", report.dump().c_str());
  webkit_web_view_call_async_javascript_function(
      host.view,
      "const h = window.__HOST__;"
      "if (h && typeof h.onDownload === 'function') h.onDownload(JSON.parse(report));",
      -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::string path = freePath(downloadFolder(), safeName(suggested));
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  g_object_set_data_full(G_OBJECT(download), kPathKey, g_strdup(path.c_str()), g_free);
  return TRUE;
}

void onDownloadFailed(WebKitDownload* download, GError* error, gpointer data) {
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
  tellPage(*static_cast<Host*>(data), {{"ok", false}, {"error", error ? error->message : "failed"}});
}

void onDownloadFinished(WebKitDownload* download, gpointer data) {
  if (g_object_get_data(G_OBJECT(download), kFailedKey)) return;  // reported already
  const char* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kPathKey));
  tellPage(*static_cast<Host*>(data), {{"ok", true}, {"path", path ? path : ""}});
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), data);
  g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), data);
  g_signal_connect(download, "finished", G_CALLBACK(onDownloadFinished), data);
}

// --- closing ------------------------------------------------------------------

void finishClose(Host* host) {
  if (host->closed) return;
  host->closed = true;
  if (host->graceTimer) g_source_remove(host->graceTimer);
  host->graceTimer = 0;
  gtk_widget_destroy(host->window);
}

void onPageFlushed(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  finishClose(static_cast<Host*>(data));
}

gboolean onGraceOver(gpointer data) {
  auto* host = static_cast<Host*>(data);
  host->graceTimer = 0;
  finishClose(host);
  return G_SOURCE_REMOVE;
}

// A close request (the title bar, the window manager) first lets the page
// finish its pending save, for at most closeGraceMs, then closes.
gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (host->closing) return TRUE;
  host->closing = true;
  host->graceTimer = g_timeout_add(host->app->config.closeGraceMs, onGraceOver, host);
  webkit_web_view_call_async_javascript_function(host->view, kBeforeCloseCall, -1, nullptr,
                                                 nullptr, nullptr, nullptr, onPageFlushed, host);
  return TRUE;
}

void onDestroy(GtkWidget*, gpointer) {
  if (gtk_main_level() > 0) gtk_main_quit();
}

// --- construction -------------------------------------------------------------

WebKitWebView* createWebView(Host& host) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, host.app->config.scheme.c_str(), onSchemeRequest,
                                         &host, nullptr);
  g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), &host);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, host.app->config.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              host.app->config.scheme.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string pattern = host.origin + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* bridge =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel,
                                                                          nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + kChannel;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(onScriptMessage), &host);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(context);
  g_object_unref(content);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), &host);
  g_signal_connect(view, "drag-motion", G_CALLBACK(onDragMotion), &host);
  g_signal_connect(view, "drag-drop", G_CALLBACK(onDragDrop), &host);
  return view;
}

void setIcon(GtkWindow* window, const WindowRecord& record) {
  if (!record.iconRgba || record.iconSize <= 0) return;
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(record.iconRgba, GDK_COLORSPACE_RGB, TRUE, 8,
                                             record.iconSize, record.iconSize, record.iconSize * 4,
                                             nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
}

}  // namespace

std::optional<std::string> userDataDir() {
  const char* dir = g_get_user_data_dir();
  if (!dir || !*dir) return std::nullopt;
  return std::string(dir);
}

int run(App& app) {
  Host host;
  host.app = &app;
  host.origin = app.origin();

  // The event loop lives on this thread. GTK reads no argument of ours. The
  // identifier names the window's class, so desktops match it to its entry.
  g_set_prgname(app.config.identifier.c_str());
  g_set_application_name(app.config.window.title.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running %s application: cannot open the display\n",
                 app.config.name.c_str());
    return 101;
  }

  const WindowRecord& record = app.config.window;
  host.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(host.window, record.label.c_str());
  gtk_window_set_title(GTK_WINDOW(host.window), record.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(host.window), record.width, record.height);
  gtk_window_set_resizable(GTK_WINDOW(host.window), record.resizable);
  setIcon(GTK_WINDOW(host.window), record);

  host.view = createWebView(host);
  gtk_container_add(GTK_CONTAINER(host.window), GTK_WIDGET(host.view));
  g_signal_connect(host.window, "delete-event", G_CALLBACK(onDeleteEvent), &host);
  g_signal_connect(host.window, "destroy", G_CALLBACK(onDestroy), nullptr);
  if (app.webViewCreated) app.webViewCreated(host.view);

  gtk_widget_show_all(host.window);
  gtk_widget_grab_focus(GTK_WIDGET(host.view));
  webkit_web_view_load_uri(host.view, (host.origin + "/").c_str());

  const util::Status ready = app.setup ? app.setup(app) : util::success();
  if (!ready.ok()) {
    std::fprintf(stderr, "error while running %s application: %s\n", app.config.name.c_str(),
                 ready.error().c_str());
    host.closed = true;
    gtk_widget_destroy(host.window);
    return 101;
  }

  gtk_main();
  return 0;
}

}  // namespace shell
