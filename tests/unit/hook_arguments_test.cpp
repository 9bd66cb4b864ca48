// The arguments of a page hook: every one arrives as a valid UTF-8 string,
// whatever bytes the host had (a download's path, a system message), since
// a GVariant string with a bad byte is no value at all.
#include "shell/gtk/hook_arguments.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using shell::gtk::HookArguments;

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The argument `name` as the page's function gets it, or "(missing)".
std::string argument(GVariant* args, const char* name) {
  const gchar* text = nullptr;
  if (!args || !g_variant_lookup(args, name, "&s", &text)) return "(missing)";
  return text;
}

TEST(HookArguments, EveryTextArrivesAsValidUtf8) {
  const std::string badName = "caf\xC3\xA9 \xFF" "end\xE2\x82";
  const std::string badPath = "/home/ana/a\xFF" "b.json";
  HookArguments given;
  given.text("how", "window")
      .text("name", badName)
      .json("report", {{"ok", true}, {"path", badPath}})
      .json("detail", {{"folder", "/tmp/\xE2\x80\x8B"}, {"problem", nullptr}});
  const std::unique_ptr<GVariant, decltype(&g_variant_unref)> args(
      g_variant_ref_sink(given.variant()), g_variant_unref);
  ASSERT_TRUE(args);
  EXPECT_TRUE(g_variant_is_of_type(args.get(), G_VARIANT_TYPE_VARDICT));

  const std::pair<const char*, std::string> cases[] = {
      {"how", "window"},
      {"name", "caf\xC3\xA9 " + kReplacement + "end" + kReplacement},
      {"report", R"({"ok":true,"path":"/home/ana/a)" + kReplacement + R"(b.json"})"},
      {"detail", "{\"folder\":\"/tmp/\xE2\x80\x8B\",\"problem\":null}"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(argument(args.get(), name), expected) << name;
  }
}

TEST(HookArguments, NoneGiveNoValue) { EXPECT_EQ(HookArguments().variant(), nullptr); }

}  // namespace
