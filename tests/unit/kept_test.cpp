// What the shell keeps from one run to the next lives in the store under keys
// of its own: recalled at once, written in order with the commands, read back
// by the next run; a value that cannot be read is none, and a write that
// fails is reported, never silent.
#include "main/kept.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "faulty_files.h"
#include "shell/shell.h"
#include "temp_dir.h"

namespace {

constexpr const char* kId = "io.lumora.Test";

struct Written {
  std::vector<std::function<void()>> queued;  // the writes, not run until the test says
  std::vector<std::string> failures;

  app::Kept::InOrder inOrder() {
    return [this](std::function<void()> task) { queued.push_back(std::move(task)); };
  }
  app::Kept::Failed failed() {
    return [this](const std::string& key, const std::string& error) {
      failures.push_back(key + ": " + error);
    };
  }
  void run() {
    for (auto& task : queued) task();
    queued.clear();
  }
};

TEST(Kept, RecallsAtOnceWritesInOrderAndTheNextRunReadsItBack) {
  TempDir dir;
  auto opened = store::setup(dir.path(), kId);
  ASSERT_TRUE(opened.ok()) << opened.error();
  store::StoreState& state = *opened.value();
  ASSERT_TRUE(store::set(state, "ideaweave_spelling", R"(["en_GB"])").ok());
  ASSERT_TRUE(store::set(state, "export_folder", "a key of the page's, not this").ok());

  Written written;
  app::Kept kept(state, written.inOrder(), written.failed());
  EXPECT_EQ(kept.recall(shell::kKeptSpelling), R"(["en_GB"])");
  EXPECT_EQ(kept.recall(shell::kKeptExportFolder), std::nullopt);

  kept.keep(shell::kKeptExportFolder, "/home/ana/Novels");
  kept.keep(shell::kKeptExportFolder, "/home/ana/Drafts");
  // Held at once; in the store only once the writes have run, in order.
  EXPECT_EQ(kept.recall(shell::kKeptExportFolder), "/home/ana/Drafts");
  EXPECT_EQ(store::get(state, "ideaweave_export_folder").value(), std::nullopt);
  ASSERT_EQ(written.queued.size(), 2u);
  written.run();
  EXPECT_EQ(store::get(state, "ideaweave_export_folder").value(), "/home/ana/Drafts");

  const app::Kept next(state, nullptr, nullptr);
  EXPECT_EQ(next.recall(shell::kKeptExportFolder), "/home/ana/Drafts");
  EXPECT_EQ(next.recall(shell::kKeptSpelling), R"(["en_GB"])");
  EXPECT_TRUE(written.failures.empty());
}

TEST(Kept, AValueThatIsNoTextIsNoneAndAFailedWriteIsReported) {
  TempDir dir;
  auto opened = store::setup(dir.path(), kId);
  ASSERT_TRUE(opened.ok()) << opened.error();
  store::StoreState& state = *opened.value();
  ASSERT_TRUE(store::set(state, "ideaweave_spelling", "\xFF\xFE").ok());

  Written written;
  app::Kept kept(state, written.inOrder(), written.failed());
  EXPECT_EQ(kept.recall(shell::kKeptSpelling), std::nullopt);

  FaultyFiles files;
  files.writes = FaultyFiles::Writes::fail;
  auto failing = store::setup(dir.path(), kId);
  ASSERT_TRUE(failing.ok()) << failing.error();
  app::Kept refused(*failing.value(), written.inOrder(), written.failed());
  refused.keep(shell::kKeptExportFolder, "/home/ana/Novels");
  written.run();
  EXPECT_EQ(written.failures, std::vector<std::string>{"ideaweave_export_folder: disk I/O error"});
  // Still recalled for the rest of the run.
  EXPECT_EQ(refused.recall(shell::kKeptExportFolder), "/home/ana/Novels");
}

}  // namespace
