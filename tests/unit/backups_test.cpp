// Backup files: their names, whole files only, the rules that keep them, and
// the thread that writes them.
#include "backup/backups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "main_thread.h"
#include "temp_dir.h"

namespace {

using backup::Entry;
using backup::Kind;

constexpr std::int64_t kDay = 24 * 60 * 60 * 1000;
constexpr std::int64_t kMinute = 60 * 1000;

// Noon of today, local time: days before and after stay whole local days.
std::int64_t localNoon() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  tm.tm_hour = 12;
  tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

TEST(BackupNames, SayWhenWhatAndHowManyPages) {
  // 2026-01-15 09:00:00.123 UTC
  const std::int64_t time = 1768467600123;
  const std::string name = backup::fileName(time, Kind::automatic, 1204, 0x0123456789abcdefULL);
  EXPECT_EQ(name, "backup-20260115T090000123Z-auto-1204p-0123456789abcdef.json");
  const auto e = backup::parseName(name);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->time, time);
  EXPECT_EQ(e->kind, Kind::automatic);
  EXPECT_EQ(e->pages, 1204u);
  EXPECT_EQ(e->digest, 0x0123456789abcdefULL);

  for (const char* other : {
           ".backup-0123456789abcdef.tmp",
           "backup-20260115T090000123Z-auto-1204p-0123456789abcdef.json.tmp",
           "backup-20260115T090000123Z-sometime-1204p-0123456789abcdef.json",
           "backup-20261340T090000123Z-auto-1204p-0123456789abcdef.json",
           "backup-20260115T090000123Z-auto-1204-0123456789abcdef.json",
           "backup-20260115T090000123Z-auto-1204p-0123456789ABCDEF.json",
           "backup-20260115T090000123Z-auto-p-0123456789abcdef.json",
           "backup-20260115T090000123Z-auto-1204p.json",
           "lumoranotes.json",
       }) {
    EXPECT_FALSE(backup::parseName(other)) << other;
  }
}

TEST(BackupPages, CountsTheMembersOfPagesWithoutBuildingTheDocument) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::pair<std::string, std::size_t> cases[] = {
      {R"({"pages":{"home":{"id":"home"},"p1":{"x":{"y":1}}},"extra":{"a":1}})", 2},
      {R"({"pages":{}})", 0},
      {R"({"pages":[{"a":1},{"b":2}]})", 0},
      {R"({"pages":5})", 0},
      {R"({"notes":{"a":1,"b":2}})", 0},
      {R"({"x":{"pages":{"a":1}}})", 0},
      {R"({"pages":{"home":)" + deep + "}}", 1},
      {R"({"pages":{"home":{"id":"home"})", 0},  // cut short
      {"not json at all", 0},
      // What the page reads although this reader would not: escaped
      // surrogates without their other half, bytes that are not UTF-8.
      {R"({"pages":{"home":{"title":"\ud800"},"p1":{"t":"\udc00 \\ud800"}}})", 2},
      {R"({"pages":{"home":{"t":"\ud83d\ude00 \ud83d"},"p1":{}}})", 2},
      {"{\"pages\":{\"home\":{\"t\":\"caf\xE9\"},\"p1\":{}}}", 2},
      {"{\"pages\":{\"home\":{\"t\":\"\\ud800\"}", 0},  // still cut short
  };
  for (const auto& [text, pages] : cases) EXPECT_EQ(backup::countPages(text), pages) << text.substr(0, 60);
}

TEST(BackupFiles, WholeFilesOnlyAreListedNewestFirst) {
  TempDir dir;
  const std::string folder = dir / "backups";
  const std::string older = R"({"pages":{"home":{"id":"home"}}})";
  const std::string newer = R"({"pages":{"home":{"id":"home"},"p1":{"id":"p1"}}})";
  auto a = backup::write(folder, older, Kind::start, 1000000);
  auto b = backup::write(folder, newer, Kind::unsaved, 2000000);
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  // What a write cut short leaves: a temporary file, never a backup's name.
  writeFile(folder + "/.backup-00000000deadbeef.tmp", older.substr(0, 10));
  writeFile(folder + "/notes.txt", "mine");

  const std::vector<Entry> listed = backup::list(folder);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, b.value().name);
  EXPECT_EQ(listed[0].pages, 2u);
  EXPECT_EQ(listed[0].size, newer.size());
  EXPECT_EQ(listed[0].kind, Kind::unsaved);
  EXPECT_EQ(listed[1].name, a.value().name);
  EXPECT_EQ(backup::read(folder, listed[1].name).value(), older);
  EXPECT_FALSE(backup::read(folder, "../ideaweave.db").ok());

  backup::prune(folder, 3000000);
  EXPECT_FALSE(std::filesystem::exists(folder + "/.backup-00000000deadbeef.tmp"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/notes.txt"));
  EXPECT_EQ(backup::list(folder).size(), 2u);
}

TEST(BackupFiles, AFolderThatCannotBeWrittenGivesTheSystemsText) {
  TempDir dir;
  writeFile(dir / "backups", "a file in the way");
  auto r = backup::write(dir / "backups", "{}", Kind::start, 1000);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
  EXPECT_EQ(readFile(dir / "backups"), "a file in the way");
}

TEST(BackupFiles, OnlyABackupsNameInTheFolderIsRemoved) {
  TempDir dir;
  const std::string folder = dir / "backups";
  auto written = backup::write(folder, "{}", Kind::unsaved, 1000000);
  ASSERT_TRUE(written.ok()) << written.error();
  writeFile(dir / "ideaweave.db", "the notebook");
  writeFile(folder + "/notes.txt", "mine");
  const std::string name = written.value().name;
  const std::pair<std::string, std::string> cases[] = {
      {name, ""},
      {name, "no backup is named " + name},  // gone already
      {"../ideaweave.db", "no backup is named ../ideaweave.db"},
      {"notes.txt", "no backup is named notes.txt"},
      {"../backups/" + name, "no backup is named ../backups/" + name},
      {"", "no backup is named "},
  };
  for (const auto& [asked, error] : cases) {
    const util::Status removed = backup::remove(folder, asked);
    EXPECT_EQ(removed.ok() ? "" : removed.error(), error) << asked;
  }
  EXPECT_TRUE(backup::list(folder).empty());
  EXPECT_EQ(readFile(dir / "ideaweave.db"), "the notebook");
  EXPECT_EQ(readFile(folder + "/notes.txt"), "mine");
}

std::vector<Entry> entriesAt(const std::vector<std::pair<std::int64_t, Kind>>& times) {
  std::vector<Entry> out;
  for (const auto& [time, kind] : times) {
    out.push_back({backup::fileName(time, kind, 1, static_cast<std::uint64_t>(time)), time, kind, 1, 0, 0, {}});
  }
  return out;
}

TEST(BackupRules, KeepTheNewestTenAndOneADayForFourteenDays) {
  const std::int64_t now = localNoon();
  std::vector<std::pair<std::int64_t, Kind>> times;
  for (int i = 0; i < 12; ++i) times.push_back({now - i * kMinute, Kind::automatic});  // today
  for (int d = 1; d <= 20; ++d) {                                                      // earlier days
    times.push_back({now - d * kDay, Kind::start});
    times.push_back({now - d * kDay - 2 * kMinute, Kind::automatic});
  }
  const std::vector<Entry> entries = entriesAt(times);

  const std::vector<std::string> gone = backup::expired(entries, now);
  std::set<std::string> expected;
  for (int i = 10; i < 12; ++i) expected.insert(entries[i].name);  // today beyond the newest ten
  for (int d = 1; d <= 20; ++d) {
    if (d >= 14) expected.insert(entries[12 + 2 * (d - 1)].name);  // too old
    expected.insert(entries[12 + 2 * (d - 1) + 1].name);          // not the newest of its day
  }
  EXPECT_EQ(std::set<std::string>(gone.begin(), gone.end()), expected);
}

// The copy taken before a replace outlives a working session of automatic
// backups; a kept copy goes after 30 days unless it is the newest of its kind.
TEST(BackupRules, CopiesBeforeAReplaceStayFourteenDaysKeptCopiesThirty) {
  const std::int64_t now = localNoon();
  struct Case {
    std::int64_t age;
    Kind kind;
    bool kept;
  };
  const Case cases[] = {
      {2 * 60 * kMinute, Kind::reset, true},  // then two hours of automatic backups
      {2 * 60 * kMinute + 1, Kind::import, true},
      {2 * 60 * kMinute + 2, Kind::restore, true},
      {13 * kDay, Kind::reset, true},
      {15 * kDay, Kind::import, false},
      {2 * 60 * kMinute + 3, Kind::start, false},
      {29 * kDay, Kind::unsaved, true},
      {31 * kDay, Kind::unsaved, false},
      {40 * kDay, Kind::other, true},  // the newest of its kind
      {50 * kDay, Kind::unusable, true},
      {60 * kDay, Kind::unusable, false},
  };
  std::vector<std::pair<std::int64_t, Kind>> times;
  for (int i = 0; i < 12; ++i) times.push_back({now - i * 10 * kMinute, Kind::automatic});
  for (const Case& c : cases) {
    times.push_back({now - c.age, c.kind});
    times.push_back({now - c.age + kMinute, Kind::automatic});  // the newest of that day
  }
  const std::vector<Entry> entries = entriesAt(times);
  const std::vector<std::string> gone = backup::expired(entries, now);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string& name = entries[12 + 2 * i].name;
    EXPECT_EQ(std::find(gone.begin(), gone.end(), name) == gone.end(), cases[i].kept) << name;
  }
}

TEST(BackupRules, FewBackupsAreAllKept) {
  const std::int64_t now = localNoon();
  EXPECT_TRUE(backup::expired(entriesAt({{now, Kind::start},
                                         {now - 100 * kDay, Kind::import},
                                         {now - 100 * kDay, Kind::unsaved}}),
                              now)
                  .empty());
}

TEST(BackupThread, WritesAskedForAutomaticAndReportsAFolderThatFails) {
  TempDir dir;
  const std::string folder = dir / "backups";
  MainThread main;
  std::string stored = R"({"pages":{"home":{"id":"home","content":"one"}}})";
  std::mutex storedMutex;
  std::vector<std::optional<std::string>> reports;
  backup::Backups::Hooks hooks;
  hooks.readNotebook = [&]() -> util::Result<std::optional<std::string>> {
    std::lock_guard<std::mutex> hold(storedMutex);
    return std::optional<std::string>(stored);
  };
  hooks.post = [&](std::function<void()> task) { main.post(std::move(task)); };
  hooks.written = [&](const std::optional<std::string>& problem) { reports.push_back(problem); };
  backup::Backups backups(folder, hooks, std::chrono::milliseconds(200));

  // Asked for, then the same text again: one file, the same answer.
  std::vector<Entry> answers;
  const auto keep = [&](Kind kind, const std::string& text) {
    const std::size_t before = answers.size();
    backups.keep(kind, text, [&](const util::Result<Entry>& r) {
      ASSERT_TRUE(r.ok()) << r.error();
      answers.push_back(r.value());
    });
    ASSERT_TRUE(main.runUntil([&] { return answers.size() > before; }));
  };
  keep(Kind::start, stored);
  keep(Kind::start, stored);
  EXPECT_EQ(answers[0].name, answers[1].name);
  EXPECT_EQ(backup::list(folder).size(), 1u);

  // A change: an automatic backup of the stored text follows, not at once.
  {
    std::lock_guard<std::mutex> hold(storedMutex);
    stored = R"({"pages":{"home":{"id":"home","content":"two"}}})";
  }
  backups.noteChange();
  ASSERT_TRUE(main.runUntil([&] { return backup::list(folder).size() == 2; }));
  const Entry automatic = backup::list(folder)[0];
  EXPECT_EQ(automatic.kind, Kind::automatic);
  EXPECT_EQ(backup::read(folder, automatic.name).value(), stored);

  // A folder that cannot be written: the failure is reported, and a later
  // backup that works clears it.
  std::filesystem::rename(folder, dir / "moved");
  writeFile(folder, "in the way");
  backups.keep(Kind::unsaved, "{}");
  ASSERT_TRUE(main.runUntil([&] { return !reports.empty() && reports.back(); }));
  EXPECT_EQ(*reports.back(), "Not a directory (os error 20)");
  EXPECT_EQ(backups.problem(), "Not a directory (os error 20)");
  std::filesystem::remove(folder);
  backups.keep(Kind::unsaved, "{}");
  ASSERT_TRUE(main.runUntil([&] { return !reports.back(); }));
  EXPECT_EQ(backups.problem(), std::nullopt);
}

// A Backups on a folder of its own whose outcomes are waited for on the
// main thread; `storeSize` is what it is told the database takes.
struct Queue {
  TempDir dir;
  const std::string folder = dir / "backups";
  MainThread main;
  std::vector<std::optional<std::string>> reports;
  std::atomic<std::uint64_t> storeSize{0};
  backup::Backups backups{folder, hooks()};

  backup::Backups::Hooks hooks() {
    backup::Backups::Hooks h;
    h.post = [this](std::function<void()> task) { main.post(std::move(task)); };
    h.written = [this](const std::optional<std::string>& problem) { reports.push_back(problem); };
    h.storeSize = [this] { return storeSize.load(); };
    return h;
  }
  util::Result<Entry> keep(Kind kind, const std::string& text) {
    std::optional<util::Result<Entry>> outcome;
    backups.keep(kind, text, [&](const util::Result<Entry>& r) { outcome = r; });
    EXPECT_TRUE(main.runUntil([&] { return outcome.has_value(); }));
    return outcome.value_or(util::Error{"no answer"});
  }
};

const std::string kNotebook = R"({"pages":{"home":{"id":"home","content":"words"}}})";

// The copy kept before a replace is one of its kind even when the newest
// backup already holds the same text, so that it is kept as long as such a copy.
TEST(BackupThread, TheCopyBeforeAReplaceIsOfItsOwnKindWhenTheNewestHoldsTheSameText) {
  Queue q;
  const util::Result<Entry> start = q.keep(Kind::start, kNotebook);
  ASSERT_TRUE(start.ok()) << start.error();
  for (Kind kind : {Kind::reset, Kind::import, Kind::restore}) {
    const util::Result<Entry> before = q.keep(kind, kNotebook);
    ASSERT_TRUE(before.ok()) << before.error();
    EXPECT_EQ(before.value().kind, kind);
    EXPECT_EQ(backup::read(q.folder, before.value().name).value(), kNotebook);
    EXPECT_EQ(q.keep(kind, kNotebook).value().name, before.value().name);  // not twice in a row
  }
  EXPECT_EQ(q.keep(Kind::start, kNotebook).value().kind, Kind::restore);  // the newest is enough
  std::multiset<Kind> kinds;
  for (const Entry& e : backup::list(q.folder)) kinds.insert(e.kind);
  EXPECT_EQ(kinds, (std::multiset<Kind>{Kind::start, Kind::reset, Kind::import, Kind::restore}));
}

// A copy of the notebook the store still holds never takes the room a save
// needs; a copy of a version kept nowhere else takes what room there is.
TEST(BackupThread, ACopyOfTheNotebookGivesWayToTheRoomASaveNeeds) {
  Queue q;
  q.storeSize = std::uint64_t{1} << 50;  // more than any disk here holds
  for (Kind kind : {Kind::start, Kind::automatic, Kind::reset}) {
    const util::Result<Entry> refused = q.keep(kind, kNotebook);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "not enough free room on the disk: 1073741841 MB are needed, "
              "so that saving the notebook still has room");
    EXPECT_EQ(q.reports.back(), refused.error());
  }
  EXPECT_TRUE(backup::list(q.folder).empty());
  const util::Result<Entry> unsaved = q.keep(Kind::unsaved, kNotebook);
  ASSERT_TRUE(unsaved.ok()) << unsaved.error();
  EXPECT_EQ(q.reports.back(), std::nullopt);

  q.storeSize = 1 << 20;
  const util::Result<Entry> start = q.keep(Kind::start, kNotebook);
  ASSERT_TRUE(start.ok()) << start.error();
  EXPECT_EQ(backup::list(q.folder).size(), 2u);
  for (const auto& file : std::filesystem::directory_iterator(q.folder)) {
    EXPECT_FALSE(file.path().filename().string().ends_with(".tmp")) << file.path();
  }
}

// A copy of unsaved words that the backup folder cannot take goes to the first
// spare folder that takes it, and the next start moves it among the backups.
// Only such a copy: a rolling backup that fails just fails.
TEST(BackupThread, AnUnsavedCopyTheBackupFolderRefusesGoesToASpareFolder) {
  TempDir dir;
  const std::string folder = dir / "data/backups";
  std::filesystem::create_directories(dir / "data");
  writeFile(folder, "in the way");
  std::filesystem::create_directories(dir / "open");
  std::filesystem::create_directories(dir / "open/app-unsaved");
  std::filesystem::permissions(dir / "open/app-unsaved", std::filesystem::perms(0777));
  std::filesystem::create_directories(dir / "blocked");
  writeFile(dir / "blocked/app-unsaved", "in the way");
  std::filesystem::create_directories(dir / "spare");
  const std::vector<std::string> refusing = {
      dir / "no such folder/app-unsaved",  // not made where its parent is missing
      dir / "open/app-unsaved",            // open to others
      dir / "blocked/app-unsaved",
  };
  MainThread main;
  backup::Backups::Hooks hooks;
  hooks.post = [&](std::function<void()> task) { main.post(std::move(task)); };
  const auto keep = [&](const std::vector<std::string>& elsewhere, Kind kind) {
    hooks.elsewhere = elsewhere;
    backup::Backups backups(folder, hooks);
    std::optional<util::Result<Entry>> outcome;
    backups.keep(kind, R"({"pages":{"home":{"content":"the words"}}})",
                 [&](const util::Result<Entry>& r) { outcome.emplace(r); });
    EXPECT_TRUE(main.runUntil([&] { return outcome.has_value(); }));
    return outcome.value_or(util::Error{"no answer"});
  };

  std::vector<std::string> elsewhere = refusing;
  elsewhere.push_back(dir / "spare/app-unsaved");
  const util::Result<Entry> kept = keep(elsewhere, Kind::unsaved);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept.value().folder, dir / "spare/app-unsaved");
  EXPECT_EQ(backup::read(kept.value().folder, kept.value().name).value(),
            R"({"pages":{"home":{"content":"the words"}}})");
  EXPECT_EQ(static_cast<int>(std::filesystem::status(kept.value().folder).permissions()), 0700);
  EXPECT_FALSE(keep(elsewhere, Kind::start).ok());

  const util::Result<Entry> nowhere = keep(refusing, Kind::unsaved);
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error(), "Not a directory (os error 20); and elsewhere: " + refusing[0] +
                                 ": No such file or directory (os error 2); " + refusing[1] +
                                 ": not a folder of this user's alone; " + refusing[2] +
                                 ": not a folder of this user's alone");

  // The next start, with the backup folder back: the copy moves in, under
  // its own name, and the spare folder goes.
  std::filesystem::remove(folder);
  const std::vector<backup::Found> found = backup::gather(folder, elsewhere);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, dir / ("spare/app-unsaved/" + kept.value().name));
  ASSERT_TRUE(found[0].moved.ok()) << found[0].moved.error();
  EXPECT_EQ(found[0].moved.value().name, kept.value().name);
  EXPECT_EQ(backup::list(folder).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "spare/app-unsaved"));
  EXPECT_TRUE(backup::gather(folder, elsewhere).empty());
}

// The data folder deleted while the app runs: a backup makes it again.
TEST(BackupFiles, AMissingDataFolderIsMadeAgain) {
  TempDir dir;
  auto r = backup::write(dir / "data/backups", "{}", Kind::unsaved, 1000);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(backup::read(dir / "data/backups", r.value().name).value(), "{}");
}

}  // namespace
