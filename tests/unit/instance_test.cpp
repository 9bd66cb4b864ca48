// The instance name: one per notebook, and a name the desktop accepts; the
// data folder it is made from, the same however a start reaches it.
#include "main/instance.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "temp_dir.h"

namespace {

// An instance name is derived from an application id and a data folder: the same pair gives the
// same name, another folder gives another. Since the name depends on the folder's spelling,
// `resolvedFolder` first has to bring links, dots and doubled slashes down to one path.
TEST(InstanceName, OnePerDataFolderAndValidOnTheBus) {
  const std::string a = app::instanceName("io.lumora.IdeaweaveWriters", "/home/ana/.local/share/io.lumora.IdeaweaveWriters");
  const std::string b = app::instanceName("io.lumora.IdeaweaveWriters", "/tmp/test-1/io.lumora.IdeaweaveWriters");
  EXPECT_EQ(a, app::instanceName("io.lumora.IdeaweaveWriters", "/home/ana/.local/share/io.lumora.IdeaweaveWriters"));
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind("io.lumora.IdeaweaveWriters.Notebook_", 0), 0u);
  // The last folder has a space, non-ASCII letters and a byte that is not UTF-8, none of which an
  // application id may contain.
  for (const std::string& name : {a, b, app::instanceName("io.lumora.IdeaweaveWriters", "/späce ☃/\xff")}) {
    EXPECT_TRUE(g_application_id_is_valid(name.c_str())) << name;
  }
}

TEST(ResolvedFolder, EveryWayToOneFolderGivesOneName) {
  TempDir dir;
  // The temporary folder may itself lie behind a link, so the expected paths start from its
  // canonical form.
  const std::string real = std::filesystem::canonical(dir.path()).string() + "/real";
  std::filesystem::create_directories(real + "/data");
  std::filesystem::create_directory_symlink(real, dir / "link");
  std::filesystem::create_directory_symlink(dir / "link", dir / "chain");
  const std::pair<std::string, std::string> cases[] = {
      {dir / "real/data", real + "/data"},
      {dir / "link/data", real + "/data"},
      {dir / "chain/data", real + "/data"},
      {dir / "link/./data/../data//", real + "/data"},
      {dir / "link/new/io.lumora.Test", real + "/new/io.lumora.Test"},  // not made yet
      {dir / "link/new/./io.lumora.Test/", real + "/new/io.lumora.Test"},
      {"/", "/"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(app::resolvedFolder(path), expected) << path;
  }
}

}  // namespace
