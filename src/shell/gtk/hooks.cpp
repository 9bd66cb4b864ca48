// Calling the page's hooks (`__HOST__.beforeClose`, `onEvent`, `onDownload`,
// `onEditCommand` and the close path's ping): the one way the host runs a
// function in the page, with its arguments made valid UTF-8 (hook_arguments.h)
// and its answer, if wanted, handed over once the page has given it.
#include <memory>
#include <utility>

#include "shell/gtk/host.h"

namespace shell::gtk {
namespace {

using Value = std::unique_ptr<JSCValue, decltype(&g_object_unref)>;
using Error = std::unique_ptr<GError, decltype(&g_error_free)>;

void onAnswered(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<HookAnswered> answered(static_cast<HookAnswered*>(data));
  GError* failure = nullptr;
  const Value value(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                          result, &failure),
                    g_object_unref);
  const Error error(failure, g_error_free);
  (*answered)(value.get());
}

}  // namespace

void callHook(Host& host, const char* body, const HookArguments& args, HookAnswered answered) {
  GAsyncReadyCallback done = answered ? onAnswered : nullptr;
  gpointer data = answered ? new HookAnswered(std::move(answered)) : nullptr;
  webkit_web_view_call_async_javascript_function(host.view, body, -1, args.variant(), nullptr,
                                                 nullptr, nullptr, done, data);
}

}  // namespace shell::gtk
