// Calling the page's hooks (`__HOST__.beforeClose`, `onEvent`, `onDownload`,
// `onEditCommand` and the close path's ping): the one way the host runs a
// function in the page, with its arguments made valid UTF-8 (hook_arguments.h)
// and what it gives back, if wanted, handed over once the page has given it.
#include <memory>
#include <utility>

#include "shell/gtk/host.h"

namespace shell::gtk {
namespace {

using Value = std::unique_ptr<JSCValue, decltype(&g_object_unref)>;
using Error = std::unique_ptr<GError, decltype(&g_error_free)>;

void onReturned(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<HookReturned> returned(static_cast<HookReturned*>(data));
  GError* failure = nullptr;
  const Value value(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                          result, &failure),
                    g_object_unref);
  const Error error(failure, g_error_free);
  (*returned)(value.get());
}

}  // namespace

void callHook(Host& host, const char* body, const HookArguments& args, HookReturned returned) {
  GAsyncReadyCallback done = returned ? onReturned : nullptr;
  gpointer data = returned ? new HookReturned(std::move(returned)) : nullptr;
  webkit_web_view_call_async_javascript_function(host.view, body, -1, args.variant(), nullptr,
                                                 nullptr, nullptr, done, data);
}

}  // namespace shell::gtk
