// The `__HOST__` bridge: the script (bridge.js, embedded at build time) that the
// page gets before its own, and the host's side of its two ways in: posted
// messages, answered through the message's reply, and calls whose long
// argument arrives as requests in parts. Every call is decoded and handled on
// the main thread before the next one, and answered then, or, for a command
// whose work runs on another thread (a backup), when that work is done.
//
// WebKit tells the host neither the frame nor the origin of a message, so the
// script carries a key, made anew for each run and installed with it in the
// top frame of the private origin only: a call without it is refused.
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "shell/gtk/host.h"
#include "shell/texts.h"
#include "util/utf8.h"

namespace shell::embedded {
extern const char kBridgeScript[];  // src/shell/bridge.js
}

namespace shell::gtk {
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

std::string envelope(const Reply& r) {
  const nlohmann::json answer = {{"ok", r.ok}, {"value", r.value}};
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// 128 bits from the system's random source, in hex.
std::string newBridgeKey() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t r = getrandom(bytes + got, sizeof bytes - got, 0);
    if (r > 0) got += static_cast<std::size_t>(r);
    else if (errno != EINTR) throw std::runtime_error("no random source");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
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

const Reply kForeignCaller = Reply::reject(std::string(texts::kForeignCaller));

// A posted call whose arguments are all strings arrives as an object
// {cmd, args}; any other as JSON text (see bridge.js).
std::string stringOf(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);  // exact length, NULs kept
  gsize size = 0;
  const auto* data = static_cast<const char*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
  std::string out(data ? data : "", size);
  if (bytes) g_bytes_unref(bytes);
  return out;
}

// The key of a posted object, read as a string; empty when it has none.
std::string keyOf(JSCValue* value) {
  JSCValue* key = jsc_value_object_get_property(value, "key");
  std::string text = jsc_value_is_string(key) ? stringOf(key) : std::string();
  g_object_unref(key);
  return text;
}

// The key of a call posted as JSON text. The bridge writes it first, so it
// is found even in text that does not parse (a lone surrogate, say).
std::string_view keyOfText(std::string_view text, std::size_t length) {
  constexpr std::string_view open = "{\"key\":\"";
  if (text.substr(0, open.size()) != open || text.size() <= open.size() + length ||
      text[open.size() + length] != '"') {
    return {};
  }
  return text.substr(open.size(), length);
}

// The shell's own service, posted as {key, service: "reload"}: the page asks
// to be loaded again, which the host alone may do (origin.cpp).
bool isReload(JSCValue* value) {
  JSCValue* service = jsc_value_object_get_property(value, "service");
  const bool reload = jsc_value_is_string(service) && stringOf(service) == "reload";
  g_object_unref(service);
  return reload;
}

void settle(Host& host, JSCValue* value, const Respond& respond) {
  if (jsc_value_is_object(value)) {
    if (!fromOwnPage(host, keyOf(value))) return respond(kForeignCaller);
    if (isReload(value)) {
      loadPage(host);
      return respond(Reply::resolve(nullptr));
    }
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
    return host.app->commands(*host.app, command, decoded, respond);
  }

  const std::string text = jsc_value_is_string(value) ? stringOf(value) : std::string();
  if (!fromOwnPage(host, keyOfText(text, host.bridgeKey.size()))) return respond(kForeignCaller);
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message.contains("cmd") ||
      !message["cmd"].is_string()) {
    return respond(Reply::reject(std::string(texts::kNotJson)));
  }
  const std::string command = message["cmd"].get<std::string>();
  if (auto it = message.find("error"); it != message.end()) {
    return respond(Reply::reject(texts::fill(
        texts::kBadArgs, {command, it->is_string() ? it->get<std::string>() : it->dump()})));
  }
  static const nlohmann::json kNoArgs = nlohmann::json::object();
  auto args = message.find("args");
  host.app->commands(*host.app, command, args == message.end() ? kNoArgs : *args, respond);
}

// The reply is kept until the command has settled, which may be after this
// handler has returned.
gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer data) {
  webkit_script_message_reply_ref(reply);
  auto* context = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
  settle(*static_cast<Host*>(data), value, [reply, context](const Reply& r) {
    JSCValue* answer = jsc_value_new_from_json(context, envelope(r).c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    g_object_unref(context);
    webkit_script_message_reply_unref(reply);
  });
  return TRUE;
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

// Takes one part of a call and answers it through `answer`: with nothing
// while parts are missing, with the call's settlement once its last part is
// in (perhaps later, when the command settles). The first part of a new call
// drops any call left unfinished (by a page that was reloaded).
void takePart(Host& host, WebKitURISchemeRequest* request,
              const std::function<void(std::optional<Reply>)>& answer) {
  const char* header =
      soup_message_headers_get_one(webkit_uri_scheme_request_get_http_headers(request), kCallHeader);
  gchar* text = g_uri_unescape_string(header, nullptr);
  nlohmann::json call = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);
  const bool keyed = call.is_object() && call.contains("key") && call["key"].is_string();
  if (!fromOwnPage(host, keyed ? call["key"].get_ref<const std::string&>() : std::string())) {
    return answer(kForeignCaller);
  }
  if (!call["id"].is_string() || !call["cmd"].is_string() || !call["args"].is_object() ||
      !call["body"].is_string() || !call["size"].is_number_unsigned() ||
      !call["partSize"].is_number_unsigned() || call["partSize"].get<std::size_t>() == 0 ||
      !call["part"].is_number_unsigned()) {
    return answer(Reply::reject(std::string(texts::kCallNotDescribed)));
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
      return answer(Reply::reject(texts::fill(texts::kArgumentTooLarge, {name})));
    }
  }
  const auto broken = [&] {
    in.failed = true;
    answer(Reply::reject(texts::fill(texts::kArgumentBroken, {name})));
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
  if (--in.missing > 0) return answer(std::nullopt);

  in.id.clear();
  if (auto bad = util::checkUtf8(in.body)) {
    return answer(
        Reply::reject(texts::fill(texts::kArgumentNotUtf8, {command, name, bad->describe()})));
  }
  nlohmann::json& args = call["args"];
  args[name] = std::move(in.body);
  host.app->commands(*host.app, command, args, answer);
  in.body = std::move(args[name].get_ref<std::string&>());
}

}  // namespace

// A part of a call with a long argument (see kCallPath). Anything else at that
// path, a navigation or a plain GET, is served the document like any path.
bool isCallRequest(WebKitURISchemeRequest* request) {
  if (g_strcmp0(webkit_uri_scheme_request_get_path(request), kCallPath) != 0) return false;
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0) return false;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  return headers && soup_message_headers_get_one(headers, kCallHeader);
}

void answerCallPart(Host& host, WebKitURISchemeRequest* request) {
  g_object_ref(request);
  takePart(host, request, [request](const std::optional<Reply>& settled) {
    respond(request, {settled ? envelope(*settled) : R"({"ok":true})", "application/json", {}});
    g_object_unref(request);
  });
}

void tellPage(Host& host, const std::string& name, const nlohmann::json& detail) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "name", "s", name.c_str());
  g_variant_dict_insert(&args, "detail", "s",
                        detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  webkit_web_view_call_async_javascript_function(
      host.view,
      "const h = window.__HOST__;"
      "if (h && typeof h.onEvent === 'function') h.onEvent(name, JSON.parse(detail));",
      -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void installBridge(Host& host, WebKitUserContentManager* content) {
  host.bridgeKey = newBridgeKey();
  host.app->bridgeKey = host.bridgeKey;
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
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel,
                                                                          nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + kChannel;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(onScriptMessage), &host);
}

}  // namespace shell::gtk
