// The pages' history: the retention rule as a table of ages, and the table
// beside the store (kept, listed, thinned, forgotten; damaged or missing).
#include "store/history.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <vector>

#include "main/commands.h"
#include "store_fixture.h"

namespace {

using nlohmann::json;

// The retention rule is tested first as a pure function over ages, then as it works on a real
// store, and last through the commands that carry versions in and out. The store tests share one
// fixture whose `clock` stands in for the current time, so a test can move time on between two
// calls. They write with `keep`, read back with `list`, and use a second SQLite connection to
// damage or inspect the table behind the store's back. Times are in milliseconds since 1970.
constexpr std::int64_t kMinute = 60 * 1000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
// 2026-06-15 00:00 UTC: a whole hour and a whole day.
constexpr std::int64_t kNow = 1781481600000;

// A version `age` old, on the UTC day it fell on unless `day` says another
// (a writer's local day that is not the UTC one).
struct Aged {
  // Counted back from `kNow`, so the smaller age is the newer version and a negative one lies in
  // the future.
  std::int64_t age;
  bool kept;
  std::int64_t day = -1;
};

// `kNow` is day 20619 since 1970, so an age of 121 days falls on day 20498 and in month 683, and
// so do 122 and 125 days; 200 days gives month 680. Day and month are plain quotients here, which
// keeps the table independent of the machine's time zone.
history::Dated at(const Aged& a) {
  const std::int64_t time = kNow - a.age;
  const std::int64_t day = a.day >= 0 ? a.day : time / kDay;
  return {time, day, day / 30};  // months of 30 days are months enough here
}

TEST(HistoryRetain, KeepsWhatTheAgeAllows) {
  struct Case {
    const char* what;
    std::vector<Aged> versions;
  };
  // Versions stand newest first in some cases and oldest first in others, so the rule must compare
  // times and not trust positions. In the 90-day case, 10 days less 17 hours is 17:00 on day 20609
  // and 10 days less 9 hours is 09:00 on the same day, so the first one stands for that day.
  const Case cases[] = {
      {"every version of the last 24 hours",
       {{1 * kMinute, true}, {2 * kMinute, true}, {23 * kHour + 59 * kMinute, true}}},
      {"a time after now (a clock set back)", {{-5 * kHour, true}, {-5 * kHour + kMinute, true}}},
      {"within the week: the newest of each hour",
       {{30 * kHour + 10 * kMinute, true}, {30 * kHour + 40 * kMinute, false}, {31 * kHour + 10 * kMinute, true}}},
      {"within 90 days: the newest of each day",
       {{10 * kDay - 17 * kHour, true}, {10 * kDay - 9 * kHour, false}, {11 * kDay - 9 * kHour, true}}},
      {"after 90 days: the newest of each month",
       {{121 * kDay, true}, {122 * kDay, false}, {125 * kDay, false}, {200 * kDay, true}}},
      {"a month whose newest is younger keeps only that one", {{95 * kDay, false}, {89 * kDay, true}}},
      {"the only version of its (local) day stays, though its hour has a newer one",
       {{2 * kDay + 20 * kMinute, true, 100}, {2 * kDay + 10 * kMinute, true, 101}}},
      {"the same within 90 days, beside a newer one of the same day",
       {{40 * kDay + 20 * kMinute, true, 7}, {40 * kDay + 10 * kMinute, false, 8}, {40 * kDay, true, 8}}},
      {"twins in time: one stands for the hour", {{50 * kHour, true}, {50 * kHour, false}}},
  };
  for (const Case& c : cases) {
    std::vector<history::Dated> dated;
    std::vector<bool> expected;
    for (const Aged& a : c.versions) {
      dated.push_back(at(a));
      expected.push_back(a.kept);
    }
    // The answer has one flag for each version, in the order given, so it compares directly with
    // `expected`.
    EXPECT_EQ(history::retain(dated, kNow), expected) << c.what;
  }
}

// These times go through the real local calendar, so the checks must hold in any time zone. One
// and two minutes before a whole UTC hour share a local day, and 40 days are longer than any
// month. The day numbers are only required to grow, not to differ by exactly one.
TEST(HistoryRetain, LocalDaysAndMonthsFollowTheCalendar) {
  const history::Dated a = history::dated(kNow - kMinute);
  const history::Dated b = history::dated(kNow - kMinute - kDay);
  const history::Dated c = history::dated(kNow - kMinute - 40 * kDay);
  EXPECT_EQ(a.day - b.day > 0, true);
  EXPECT_NE(a.month, c.month);
  EXPECT_EQ(history::dated(kNow - 2 * kMinute).day, a.day);
}

class HistoryTest : public WithStore {
 protected:
  void SetUp() override {
    WithStore::SetUp();
    // The lambda reads the member at each call, so assigning `clock` in a test takes effect at
    // once. It also captures the fixture, which is why `TearDown` must remove it before the
    // fixture is gone.
    history::setClock([this] { return clock; });
  }
  void TearDown() override { history::setClock(nullptr); }

  history::Version version(const std::string& page, std::int64_t time, const std::string& text) {
    return {page, time, "Title of " + page, "<p>" + text + "</p>", 1};
  }
  // Runs SQL on a connection of its own, as another program would.
  void outside(const std::string& sql) {
    sqlite3* db = nullptr;
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_EQ(sqlite3_open(state->path().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  std::int64_t clock = kNow;
};

TEST_F(HistoryTest, KeepsVersionsNewestFirstAndNoneTwiceInARow) {
  // The first batch covers a repeat inside one call, the second a repeat of what is already
  // stored.
  ASSERT_TRUE(history::keep(*state, {version("p1", kNow - 3 * kMinute, "one"),
                                     version("p1", kNow - 2 * kMinute, "one"),  // same as newest
                                     version("p2", kNow - 2 * kMinute, "other"),
                                     version("p1", kNow - kMinute, "two")})
                  .ok());
  ASSERT_TRUE(history::keep(*state, {version("p1", kNow, "two")}).ok());  // same again
  auto listed = history::list(*state, "p1");
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed.value().size(), 2u);
  EXPECT_EQ(listed.value()[0].content, "<p>two</p>");
  // The repeat sent at `kNow` left the stored version with its earlier time.
  EXPECT_EQ(listed.value()[0].time, kNow - kMinute);
  EXPECT_EQ(listed.value()[1].content, "<p>one</p>");
  EXPECT_EQ(listed.value()[1].title, "Title of p1");
  EXPECT_EQ(history::list(*state, "p2").value().size(), 1u);
}

TEST_F(HistoryTest, AYearOfEditingKeepsAFewHundredVersions) {
  // Two hours of writing a day, a version every five minutes, for a year.
  const std::int64_t start = kNow - 365 * kDay;
  int sent = 0;
  for (int day = 0; day < 365; ++day) {
    std::vector<history::Version> versions;
    for (int n = 0; n < 24; ++n, ++sent) {
      // Each session runs from 09:00 to 10:55 UTC, 24 versions five minutes apart.
      const std::int64_t t = start + day * kDay + 9 * kHour + n * 5 * kMinute;
      versions.push_back(version("p1", t, "draft " + std::to_string(sent)));
    }
    // The clock follows the last version, so each call thins the history as of that day; with the
    // clock left at `kNow`, old sessions would be thinned by their final age from the start.
    clock = versions.back().time;
    ASSERT_TRUE(history::keep(*state, versions).ok());
  }
  const auto kept = history::list(*state, "p1").value();
  // 24 of the last day, an hour each of the 6 days before (2 or 3 hours a
  // day), a day each back to 90 days, a month each before.
  EXPECT_GT(kept.size(), 100u);
  // Roughly 24 + 12 + 83 + 10, or about 130 of the 8760 sent; the bounds leave room for where days
  // and months break in the local zone.
  EXPECT_LT(kept.size(), 200u);
  EXPECT_EQ(sent, 365 * 24);
  // The last version of each of the 90 last days is there.
  std::set<std::int64_t> days;
  for (const auto& v : kept) days.insert(v.time / kDay);
  // Stops at 88 days back, inside the 90-day limit, so the session at the edge does not matter.
  for (int back = 0; back < 89; ++back) EXPECT_EQ(days.count(clock / kDay - back), 1u) << back;
}

TEST_F(HistoryTest, ForgetsTheHistoryOfDeletedPagesOnly) {
  EXPECT_TRUE(history::forget(*state, {"p1"}).ok());  // no table yet: nothing to do
  ASSERT_TRUE(history::keep(*state, {version("p1", kNow, "a"), version("p2", kNow, "b")}).ok());
  // "p9" never had a version; an unknown page is no error.
  ASSERT_TRUE(history::forget(*state, {"p1", "p9"}).ok());
  EXPECT_TRUE(history::list(*state, "p1").value().empty());
  EXPECT_EQ(history::list(*state, "p2").value().size(), 1u);
}

TEST_F(HistoryTest, AMissingTableListsNothingAndIsMadeWhenNeeded) {
  EXPECT_TRUE(history::list(*state, "p1").value().empty());
  ASSERT_TRUE(history::keep(*state, {version("p1", kNow, "a")}).ok());
  // Dropped from another connection while the store stays open, so `keep` cannot rely on having
  // made the table earlier in the run.
  outside("DROP TABLE page_history");
  EXPECT_TRUE(history::list(*state, "p1").value().empty());
  ASSERT_TRUE(history::keep(*state, {version("p1", kNow, "b")}).ok());
  EXPECT_EQ(history::list(*state, "p1").value().size(), 1u);
}

TEST_F(HistoryTest, ADamagedTableIsLeftAloneAndTheSaveStands) {
  // The name is taken by a table with other columns, so it exists but cannot serve as the history.
  outside("CREATE TABLE page_history (something TEXT); INSERT INTO page_history VALUES ('kept')");
  ASSERT_TRUE(store::rebaseline(*state).ok());  // what another program did is taken as it is
  auto listed = history::list(*state, "p1");
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), "The page's history could not be read: no such column: version");
  auto kept = history::keep(*state, {version("p1", kNow, "a")});
  ASSERT_FALSE(kept.ok());
  // `rfind` from position 0 is a prefix test: the rest of the message is left open.
  EXPECT_EQ(kept.error().rfind("Earlier versions of pages could not be kept: ", 0), 0u) << kept.error();

  // The save carrying versions stores the notebook and says what failed.
  const json versions = json::array({{{"page", "home"}, {"time", kNow}, {"title", "Home"}, {"content", "x"}, {"words", 1}}});
  shell::Reply reply = app::handleCommand(*state, "save_notebook", {{"value", R"({"pages":{}})"}, {"versions", versions}});
  // A history failure does not fail the save: the reply is still ok, and its value is an object
  // carrying the problem instead of the usual null.
  ASSERT_TRUE(reply.ok && reply.value.is_object()) << reply.value;
  EXPECT_EQ(reply.value["historyProblem"].get<std::string>().rfind("Earlier versions of pages could not be kept: ", 0), 0u);
  EXPECT_EQ(store::get(*state, app::kNotebookKey).value().value(), R"({"pages":{}})");
  // The next save, with nothing due, answers as ever.
  EXPECT_TRUE(app::handleCommand(*state, "save_notebook", {{"value", "{}"}}).value.is_null());

  // Reads the foreign row on a separate connection, to show that neither the failed `keep` nor the
  // save replaced the table.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(state->path().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT something FROM page_history", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "kept");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST_F(HistoryTest, TheCommandsKeepListAndForget) {
  const json versions = json::array({{{"page", "p1"}, {"time", kNow}, {"title", "Mara"}, {"content", "<p>Monday</p>"}, {"words", 1}}});
  shell::Reply saved = app::handleCommand(*state, "save_notebook", {{"value", "{}"}, {"versions", versions}});
  EXPECT_TRUE(saved.ok && saved.value.is_null()) << saved.value;
  // One millisecond later and with other text, so it is not dropped as a repeat and is listed
  // first.
  const json later = json::array({{{"page", "p1"}, {"time", kNow + 1}, {"title", "Mara"}, {"content", "<p>Tuesday</p>"}, {"words", 1}}});
  EXPECT_TRUE(app::handleCommand(*state, "keep_versions", {{"versions", later}}).ok);

  shell::Reply listed = app::handleCommand(*state, "page_versions", {{"page", "p1"}});
  ASSERT_TRUE(listed.ok) << listed.value;
  ASSERT_EQ(listed.value["versions"].size(), 2u);
  EXPECT_EQ(listed.value["versions"][0]["content"], "<p>Tuesday</p>");
  EXPECT_EQ(listed.value["versions"][1]["time"], kNow);
  EXPECT_EQ(listed.value["versions"][1]["words"], 1);

  shell::Reply bad = app::handleCommand(*state, "keep_versions", {{"versions", json::array({{{"page", 5}}})}});
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(bad.value, "invalid args `versions` for command `keep_versions`: a version's `page` is missing or not a string");
  // A time the page could not read back exactly is none.
  for (const json time : {json(1e21), json(1.5), json(18446744073709551615ull), json("1")}) {
    json v = later;
    v[0]["time"] = time;
    // The versions go as JSON text here and as an array above. The complaint about `time` shows
    // that the text was parsed first.
    shell::Reply refused = app::handleCommand(*state, "keep_versions", {{"versions", v.dump()}});
    EXPECT_EQ(refused.value, "invalid args `versions` for command `keep_versions`: a version's `time` is missing or not a whole number") << time;
  }

  EXPECT_TRUE(app::handleCommand(*state, "forget_page_history", {{"pages", {"p1"}}}).ok);
  EXPECT_TRUE(app::handleCommand(*state, "page_versions", {{"page", "p1"}}).value["versions"].empty());
}

}  // namespace
