// The program's services go in order: the lock on the notebook outlasts the
// last backup.
#include "main/services.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

// Whether another start could take the notebook in `folder` now.
bool lockIsFree(const std::string& folder) {
  auto lock = store::lockNotebook(folder);
  return lock.ok() && lock.value() != nullptr;
}

TEST(Services, TheLockIsReleasedOnlyAfterTheLastBackupIsWritten) {
  TempDir dir;
  auto lock = store::lockNotebook(dir.path());
  ASSERT_TRUE(lock.ok() && lock.value()) << (lock.ok() ? "no lock" : lock.error());
  auto opened = store::setup(dir.path(), "io.lumora.Test");
  ASSERT_TRUE(opened.ok()) << opened.error();

  // Called on the backups' queue as each backup is done.
  std::vector<bool> freeWhenWritten;
  backup::Backups::Hooks hooks;
  hooks.post = [&](std::function<void()>) { freeWhenWritten.push_back(lockIsFree(dir.path())); };

  auto services = std::make_optional<app::Services>();
  services->lock = std::move(lock).value();
  services->store = std::move(opened).value();
  services->backups = std::make_unique<backup::Backups>(dir / "backups", hooks);
  ASSERT_FALSE(lockIsFree(dir.path()));
  // A large one, still under way when the services go.
  services->backups->keep(backup::Kind::unsaved, std::string(8 << 20, 'x'));
  services->backups->keep(backup::Kind::unsaved, "the last words");
  services.reset();

  EXPECT_EQ(freeWhenWritten, (std::vector<bool>{false, false}));
  EXPECT_TRUE(lockIsFree(dir.path()));
  const std::vector<backup::Entry> written = backup::list(dir / "backups");
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(backup::read(dir / "backups", written[0].name).value(), "the last words");
}

}  // namespace
