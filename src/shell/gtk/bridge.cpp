// The `__HOST__` bridge: the script (bridge.js, embedded at build time) that the
// page gets before its own, and the host's side of its calls. A call is one
// or more requests on the private origin: the header describes it, and the
// bodies carry one of its string arguments in UTF-8, in parts. The main thread
// only takes the parts in, each copied into place as it comes; a call whose
// parts are all in is checked, decoded and handled on the bridge's own thread,
// one call at a time in the order they came, so that a slow command (a
// database write, or one waiting for a lock another program holds) never
// holds up the window. The replies go back on the main thread in that order,
// each as the response to its call's last request: a string value as the
// response's body, any other reply as JSON.
//
// WebKit tells the host neither the frame nor the origin of a request, so the
// script carries a key, made anew for each run and installed with it in the
// top frame of the private origin only: a call without it is refused.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/host.h"
#include "texts/texts.h"
#include "util/random.h"
#include "util/utf8.h"

namespace shell::embedded {
extern const char kBridgeScript[];  // src/shell/bridge.js
}

namespace shell::gtk {
namespace {

// Calls are requests to this path of the private origin (the bridge script
// names it too): POSTs whose header kCallHeader describes the call, and
// whose bodies are the parts of its body argument, if it has one.
constexpr const char* kCallPath = "/__host__/call";
constexpr const char* kCallHeader = "X-Host-Call";

// A reply with a string value travels as the body, as it stands, marked by
// kReplyHeader (the bridge script reads its name); any other reply as JSON.
constexpr const char* kJsonType = "application/json";
constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr const char* kReplyHeader = "X-Host-Answer";

std::string envelope(const Reply& r) {
  const nlohmann::json whole = {{"ok", r.ok}, {"value", r.value}};
  return whole.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The response that carries a reply.
Response responseOf(Reply r) {
  if (r.ok && r.value.is_string()) {
    return {std::move(r.value.get_ref<std::string&>()), kTextType, {{kReplyHeader, "text"}}};
  }
  return {envelope(r), kJsonType, {}};
}

// 128 random bits, in hex.
std::string newBridgeKey() {
  char hex[33];
  std::snprintf(hex, sizeof hex, "%016llx%016llx",
                static_cast<unsigned long long>(util::random64()),
                static_cast<unsigned long long>(util::random64()));
  return hex;
}

// Compares every byte, so that the time taken tells nothing of the key.
bool sameKey(std::string_view given, std::string_view key) {
  unsigned char diff = given.size() == key.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size() && i < key.size(); ++i) diff |= given[i] ^ key[i];
  return diff == 0;
}

// A call comes from the bridge script in the top frame of the application's
// own page: it carries the script's key, and the view shows that page.
bool fromOwnPage(const Host& host, std::string_view key) {
  return sameKey(key, host.bridgeKey) && isOwnUri(host, webkit_web_view_get_uri(host.view));
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The key of a call whose description does not parse (a lone surrogate,
// say). The bridge writes the key first, so it is found all the same.
std::string_view keyOfText(std::string_view text, std::size_t length) {
  constexpr std::string_view open = "{\"key\":\"";
  if (text.substr(0, open.size()) != open || text.size() <= open.size() + length ||
      text[open.size() + length] != '"') {
    return {};
  }
  return text.substr(open.size(), length);
}

const Reply kForeignCaller = Reply::reject(std::string(texts::kForeignCaller));

// The page asks to be loaded again, which the host alone may do (origin.cpp).
Reply reloadPage(Host& host, const nlohmann::json&) {
  loadPage(host);
  return Reply::resolve(nullptr);
}

// The shell's own services: what the page asks of the window itself rather
// than of the program's commands, answered at once on the main thread.
struct Service {
  std::string_view name;
  Reply (*serve)(Host& host, const nlohmann::json& call);
};

constexpr Service kServices[] = {
    {"reload", reloadPage},
    {"openFolder", openExportFolder},  // downloads.cpp
    {"spelling", spellingState},       // spelling.cpp
    {"setSpelling", chooseSpelling},
    {"clipboardPaste", clipboardPaste},  // pictures.cpp
    {"copyPicture", copyPicture},
};

// Services whose answer waits for the user: each replies once, later.
struct AskingService {
  std::string_view name;
  void (*serve)(Host& host, const nlohmann::json& call, const ReplyTo& reply);
};

constexpr AskingService kAskingServices[] = {
    {"saveAs", chooseSavePath},  // downloads.cpp
};

Reply serve(Host& host, const nlohmann::json& call) {
  const nlohmann::json& given = call["service"];
  const std::string name = given.is_string() ? given.get<std::string>() : given.dump();
  for (const Service& service : kServices) {
    if (name == service.name) return service.serve(host, call);
  }
  return Reply::reject(texts::fill(texts::kServiceNotFound, {name}));
}

// Reads a part's body into `out`, which it must fill exactly.
bool readPart(WebKitURISchemeRequest* request, char* out, std::size_t size) {
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) return size == 0;
  gsize got = 0;
  char more;
  const bool ok = g_input_stream_read_all(in, out, size, &got, nullptr, nullptr) && got == size &&
                  g_input_stream_read(in, &more, 1, nullptr, nullptr) == 0;
  g_object_unref(in);
  return ok;
}

// On the bridge's thread: checks the body argument of a call whose parts are
// all in, then runs the command, which replies.
void handle(App& app, Incoming::Call& call, const ReplyTo& reply) {
  nlohmann::json& described = call.described;
  const std::string command = described["cmd"].get<std::string>();
  nlohmann::json args =
      described.contains("args") ? std::move(described["args"]) : nlohmann::json::object();
  if (described.contains("body")) {
    const std::string name = described["body"].get<std::string>();
    if (auto bad = util::checkUtf8(call.body)) {
      return reply(
          Reply::reject(texts::fill(texts::kArgumentNotUtf8, {command, name, bad->describe()})));
    }
    args[name] = std::move(call.body);
  }
  app.commands(app, command, args, reply);
}

// Hands a call whose parts are all in to the bridge's thread.
void queue(Host& host, Incoming::Call call, const ReplyTo& reply) {
  App& app = *host.app;
  auto whole = std::make_shared<Incoming::Call>(std::move(call));
  host.calls->push([&app, whole, reply] { handle(app, *whole, reply); });
}

bool isUnsigned(const nlohmann::json& call, const char* name) {
  return call.contains(name) && call[name].is_number_unsigned();
}

// Whether the description names a call the bridge can make: a command and its
// arguments, and for a body argument its name, size and parts.
bool wellDescribed(const nlohmann::json& call) {
  if (!call.contains("id") || !call["id"].is_string() || !call.contains("cmd") ||
      !call["cmd"].is_string()) {
    return false;
  }
  if (!call.contains("body")) return true;
  return (!call.contains("args") || call["args"].is_object()) && call["body"].is_string() &&
         isUnsigned(call, "size") && isUnsigned(call, "partSize") &&
         call["partSize"].get<std::size_t>() > 0 && isUnsigned(call, "part");
}

// Takes one request of a call: responds to it through `more` while parts are
// missing, and through `reply` with the call's reply once its last part is in
// and the command has replied. The first part of a new call drops any call
// left unfinished (by a page that was reloaded).
void takePart(Host& host, WebKitURISchemeRequest* request, const ReplyTo& reply,
              const std::function<void()>& more) {
  const char* header =
      soup_message_headers_get_one(webkit_uri_scheme_request_get_http_headers(request), kCallHeader);
  gchar* text = g_uri_unescape_string(header, nullptr);
  const std::string described = text ? text : "";
  g_free(text);
  nlohmann::json call = nlohmann::json::parse(described, nullptr, false);
  if (call.is_discarded()) {
    if (!fromOwnPage(host, keyOfText(described, host.bridgeKey.size()))) return reply(kForeignCaller);
    return reply(Reply::reject(std::string(texts::kNotJson)));
  }
  const bool keyed = call.is_object() && call.contains("key") && call["key"].is_string();
  if (!fromOwnPage(host, keyed ? call["key"].get_ref<const std::string&>() : std::string())) {
    return reply(kForeignCaller);
  }
  if (call.contains("service")) {
    for (const AskingService& service : kAskingServices) {
      if (call["service"] == std::string(service.name)) return service.serve(host, call, reply);
    }
    return reply(serve(host, call));
  }
  if (call.contains("error") && call.contains("cmd") && call["cmd"].is_string()) {
    // Arguments the bridge could not write as JSON: refused in their turn.
    const nlohmann::json& error = call["error"];
    const Reply refused = Reply::reject(texts::fill(
        texts::kBadArgs,
        {call["cmd"].get<std::string>(), error.is_string() ? error.get<std::string>() : error.dump()}));
    return host.calls->push([reply, refused] { reply(refused); });
  }
  if (!wellDescribed(call)) return reply(Reply::reject(std::string(texts::kCallNotDescribed)));
  if (!call.contains("body")) {
    Incoming::Call whole;
    whole.described = std::move(call);
    return queue(host, std::move(whole), reply);
  }

  const std::string id = call["id"].get<std::string>();
  const std::string name = call["body"].get<std::string>();
  const auto size = call["size"].get<std::size_t>();
  const auto partSize = call["partSize"].get<std::size_t>();
  const auto part = call["part"].get<std::size_t>();
  // A call in one request has nothing to wait for: it leaves alone a call
  // arriving in parts (a forged one, say).
  Incoming single;
  Incoming& in = part == 0 && size <= partSize ? single : host.incoming;
  if (in.id != id) {
    in = Incoming();
    in.id = id;
    in.size = size;
    in.partSize = partSize;
    in.missing = size / partSize + (size % partSize != 0 || size == 0);
    try {
      in.arrived.assign(in.missing, false);
      in.call.body.resize(size);
    } catch (const std::exception&) {  // length_error, bad_alloc
      in = Incoming();
      return reply(Reply::reject(texts::fill(texts::kArgumentTooLarge, {name})));
    }
  }
  const auto broken = [&] {
    in.failed = true;
    in.call = Incoming::Call();
    reply(Reply::reject(texts::fill(texts::kArgumentBroken, {name})));
  };
  if (in.failed || size != in.size || partSize != in.partSize || part >= in.arrived.size() ||
      in.arrived[part]) {
    return broken();
  }
  // Read at once, so that WebKit's copy of the part goes with its request.
  const std::size_t offset = part * partSize;
  if (!readPart(request, in.call.body.data() + offset, std::min(partSize, size - offset))) {
    return broken();
  }
  in.arrived[part] = true;
  if (--in.missing > 0) return more();

  Incoming::Call whole = std::move(in.call);
  whole.described = std::move(call);
  in = Incoming();
  queue(host, std::move(whole), reply);
}

}  // namespace

// A request of a call (see kCallPath). Anything else at that path, a
// navigation or a plain GET, is served the document like any path.
bool isCallRequest(WebKitURISchemeRequest* request) {
  if (g_strcmp0(webkit_uri_scheme_request_get_path(request), kCallPath) != 0) return false;
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0) return false;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  return headers && soup_message_headers_get_one(headers, kCallHeader);
}

void receiveCallRequest(Host& host, WebKitURISchemeRequest* request) {
  // Each request gets one response, on the main thread, where its reference
  // is dropped too: WebKit's objects are the main thread's alone. A reply
  // may come from any thread; it is sent after those before it.
  g_object_ref(request);
  const auto send = [request](Response r) {
    respond(request, std::move(r));
    g_object_unref(request);
  };
  App& app = *host.app;
  const ReplyTo reply = [&app, send](Reply r) {
    app.post([send, r = std::move(r)]() mutable { send(responseOf(std::move(r))); });
  };
  takePart(host, request, reply, [send] { send({R"({"ok":true})", kJsonType, {}}); });
}

void tellPage(Host& host, const std::string& name, const nlohmann::json& detail) {
  callHook(host,
           "const h = window.__HOST__;"
           "if (h && typeof h.onEvent === 'function') h.onEvent(name, JSON.parse(detail));",
           HookArguments().text("name", name).json("detail", detail));
}

void installBridge(Host& host, WebKitUserContentManager* content) {
  host.bridgeKey = newBridgeKey();
  host.calls = std::make_unique<util::TaskQueue>();
  // Both are plain ASCII without quotes: the key is hex, the origin a scheme
  // and a host name.
  std::string script = embedded::kBridgeScript;
  replaceAll(script, "__HOST_BRIDGE_KEY__", host.bridgeKey);
  replaceAll(script, "__HOST_ORIGIN__", host.origin);

  const std::string pattern = host.origin + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* bridge =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
}

}  // namespace shell::gtk
