// The instance name: one per notebook, and a name the desktop accepts.
#include "main/instance.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace {

TEST(InstanceName, OnePerDataFolderAndValidOnTheBus) {
  const std::string a = app::instanceName("io.lumora.IdeaweaveWriters", "/home/ana/.local/share/io.lumora.IdeaweaveWriters");
  const std::string b = app::instanceName("io.lumora.IdeaweaveWriters", "/tmp/test-1/io.lumora.IdeaweaveWriters");
  EXPECT_EQ(a, app::instanceName("io.lumora.IdeaweaveWriters", "/home/ana/.local/share/io.lumora.IdeaweaveWriters"));
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind("io.lumora.IdeaweaveWriters.Notebook_", 0), 0u);
  for (const std::string& name : {a, b, app::instanceName("io.lumora.IdeaweaveWriters", "/späce ☃/\xff")}) {
    EXPECT_TRUE(g_application_id_is_valid(name.c_str())) << name;
  }
}

}  // namespace
