// The arguments of one call of a page hook (hooks.cpp): named strings, as
// webkit_web_view_call_async_javascript_function hands them to the page's
// function. Every text is made valid UTF-8 here, the one place, since a
// GVariant string takes nothing else: whatever a path, a system message or a
// stored value holds, the page gets U+FFFD in place of each bad sequence.
// GLib alone, so that it is tested without a display.
#pragma once

#include <glib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/utf8.h"

namespace shell::gtk {

class HookArguments {
 public:
  // Adds `text` as it stands.
  HookArguments& text(const char* name, std::string_view text) {
    args_.emplace_back(name, util::utf8Lossy(text));
    return *this;
  }

  // Adds `value` as JSON text, for the page to JSON.parse; the JSON writer
  // replaces the bad sequences inside its strings.
  HookArguments& json(const char* name, const nlohmann::json& value) {
    args_.emplace_back(name, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return *this;
  }

  // The arguments as a new floating a{sv} of strings, or null when there are
  // none.
  GVariant* variant() const {
    if (args_.empty()) return nullptr;
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    for (const auto& [name, text] : args_) {
      g_variant_dict_insert_value(&dict, name.c_str(), g_variant_new_string(text.c_str()));
    }
    return g_variant_dict_end(&dict);
  }

 private:
  std::vector<std::pair<std::string, std::string>> args_;
};

}  // namespace shell::gtk
