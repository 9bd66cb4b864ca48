// The private origin: a custom URI scheme registered as secure and CORS-enabled,
// whose requests the program's request handler responds to (or, for the
// requests of calls, the bridge); navigation kept to the loads the host itself starts; files
// dropped from outside taken before the page sees them (pictures.cpp).
#include <gio/gio.h>

#include "shell/gtk/host.h"
#include "texts/texts.h"

namespace shell::gtk {
namespace {

bool isOwnBlob(const Host& host, const char* uri) {
  return uri && g_str_has_prefix(uri, "blob:") && isOwnUri(host, uri + 5);
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (!isOwnUri(*host, webkit_uri_scheme_request_get_uri(request))) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                                        std::string(texts::kNotFound).c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  if (isCallRequest(request)) {
    receiveCallRequest(*host, request);
    return;
  }
  respond(request, host->app->requests(webkit_uri_scheme_request_get_path(request)));
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Only the loads the host starts itself show a document. Anything else is
    // refused, whatever its kind: WebKit reports a meta refresh to the same
    // address as a reload, just like the page's own location.reload().
    if (!isOwnBlob(*host, uri)) {
      if (host->expectedLoad.empty() || g_strcmp0(uri, host->expectedLoad.c_str()) != 0) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      host->expectedLoad.clear();
    }
  }
  return FALSE;  // WebKit's default: load, or download what cannot be shown
}

}  // namespace

bool isOwnUri(const Host& host, const char* uri) {
  if (!uri) return false;
  const std::string u(uri);
  const std::string& o = host.origin;
  return u == o || u.compare(0, o.size() + 1, o + "/") == 0;
}

void loadPage(Host& host, const char* query) {
  host.expectedLoad = host.origin + "/" + query;
  webkit_web_view_load_uri(host.view, host.expectedLoad.c_str());
}

void respond(WebKitURISchemeRequest* request, Response r) {
  // The body is handed over as it is, however long: no copy.
  auto* body = new std::string(std::move(r.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer b) { delete static_cast<std::string*>(b); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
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

void serveOrigin(Host& host, WebKitWebContext* context) {
  const char* scheme = host.app->config.scheme.c_str();
  webkit_web_context_register_uri_scheme(context, scheme, onSchemeRequest, &host, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

void guardView(Host& host, WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), &host);
  takeDroppedFiles(host, view);
}

}  // namespace shell::gtk
