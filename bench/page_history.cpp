// The page history at scale: a year of simulated writing on a notebook of
// 1,000 pages (each page written on some days of the year, a version every
// five minutes while it is), then the history table's size, the time of a
// save of the notebook with and without that table in the database (and of
// a save carrying a version), the time to open the store (which never reads
// the table), and what an hour of typing on one page adds.
//   page_history [pages=1000] [page-bytes=2000]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "main/commands.h"
#include "store/history.h"
#include "store/store.h"

namespace {

constexpr std::int64_t kMinute = 60 * 1000;
constexpr std::int64_t kDay = 24 * 60 * kMinute;
constexpr std::int64_t kYearStart = 1767225600000;  // 2026-01-01 00:00 UTC

std::mt19937 rng(26);

std::string prose(std::size_t bytes, int variant) {
  static const char* words[] = {"Mara", "walked", "the", "harbour", "at", "dawn", "and", "counted",
                                "ships", "her", "brother", "never", "came", "back", "storm", "letters"};
  std::string out = "<div>";
  for (int i = 0; out.size() < bytes; ++i) {
    out += words[(i * 7 + variant) % 16];
    out += (i % 12 == 11) ? ".</div><div>" : " ";
  }
  return out + "</div>";
}

std::string notebookOf(int pages, std::size_t bytes, int variant) {
  std::string doc = "{\"pages\":{";
  for (int p = 0; p < pages; ++p) {
    if (p) doc += ",";
    const std::string id = "p" + std::to_string(1700000000000LL + p);
    doc += "\"" + id + "\":{\"id\":\"" + id + "\",\"title\":\"Page " + std::to_string(p) +
           "\",\"content\":\"" + prose(bytes, p + variant) + "\",\"updated\":1}";
  }
  return doc + "}}";
}

double msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::unique_ptr<store::StoreState> openIn(const std::string& dir) {
  auto opened = store::setup(dir, "bench");
  if (!opened.ok()) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    std::exit(1);
  }
  return std::move(opened).value();
}

long long tableBytes(store::StoreState& state, long long* rows) {
  long long bytes = 0;
  state.locked([&](sqlite3* db) -> util::Status {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT SUM(pgsize) FROM dbstat WHERE name IN ('page_history', 'page_history_page')", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) bytes = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM page_history", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) *rows = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return util::success();
  });
  return bytes;
}

// Medians of saves of `value`, as the save command runs them, with `versions`.
double saveMs(store::StoreState& state, const std::string& value, const nlohmann::json& versions, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    nlohmann::json args = {{"value", value + std::string(i % 2, ' ')}};
    if (!versions.is_null()) {
      nlohmann::json v = versions;
      v[0]["content"] = v[0]["content"].get<std::string>() + std::to_string(i);
      args["versions"] = v.dump();
    }
    const auto t = std::chrono::steady_clock::now();
    shell::Reply r = app::handleCommand(state, "save_notebook", args);
    ms.push_back(msSince(t));
    if (!r.ok || !r.value.is_null()) {
      std::fprintf(stderr, "save: %s\n", r.value.dump().c_str());
      std::exit(1);
    }
  }
  return median(ms);
}

double openMs(const std::string& dir, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t = std::chrono::steady_clock::now();
    auto s = openIn(dir);
    ms.push_back(msSince(t));
  }
  return median(ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
  const std::size_t bytes = argc > 2 ? std::atoi(argv[2]) : 2000;
  char pattern[] = "/tmp/ideaweave-history-XXXXXX";
  const std::string root = mkdtemp(pattern);
  const std::string withDir = root + "/with", withoutDir = root + "/without";
  auto with = openIn(withDir);
  auto without = openIn(withoutDir);
  const std::string notebook = notebookOf(pages, bytes, 0);

  // A year: each day, 3% of the pages are written in for 10 to 60 minutes,
  // a version every five minutes; one page, the novel's, for two hours daily.
  std::int64_t clock = kYearStart;
  history::setClock([&clock] { return clock; });
  std::uniform_int_distribution<int> pick(0, pages - 1), minutes(2, 12);
  long long sent = 0;
  const auto simulated = std::chrono::steady_clock::now();
  for (int day = 0; day < 365; ++day) {
    std::vector<history::Version> versions;
    auto session = [&](int page, int count) {
      const std::string id = "p" + std::to_string(1700000000000LL + page);
      for (int n = 0; n < count; ++n) {
        versions.push_back({id, kYearStart + day * kDay + 9 * 60 * kMinute + n * 5 * kMinute, "Page",
                            prose(bytes, static_cast<int>(sent++)), static_cast<std::int64_t>(bytes / 6)});
      }
    };
    for (int k = 0; k < pages * 3 / 100; ++k) session(pick(rng), minutes(rng));
    session(0, 24);
    clock = kYearStart + day * kDay + 12 * 60 * kMinute;
    if (auto s = history::keep(*with, versions); !s.ok()) {
      std::fprintf(stderr, "%s\n", s.error().c_str());
      return 1;
    }
  }
  const double simulateS = msSince(simulated) / 1000;
  long long rows = 0;
  const long long table = tableBytes(*with, &rows);
  const auto novel = history::list(*with, "p1700000000000").value().size();

  // The saves, once the store holds the notebook.
  saveMs(*with, notebook, nullptr, 1);
  saveMs(*without, notebook, nullptr, 1);
  const double plainWithout = saveMs(*without, notebook, nullptr, 9);
  const double plainWith = saveMs(*with, notebook, nullptr, 9);
  const nlohmann::json one = nlohmann::json::array(
      {{{"page", "p1700000000001"}, {"time", clock}, {"title", "Page 1"}, {"content", prose(bytes, 99)}, {"words", 300}}});
  const double carrying = saveMs(*with, notebook, one, 9);
  with.reset();
  without.reset();
  const double openWith = openMs(withDir, 9), openWithout = openMs(withoutDir, 9);

  // An hour of typing on one page of `bytes`: 12 versions, then what stays
  // a day later (one an hour).
  const std::string hourDir = root + "/hour";
  auto hour = openIn(hourDir);
  clock = kYearStart;
  std::vector<history::Version> typed;
  for (int n = 0; n < 12; ++n) typed.push_back({"p1", clock + n * 5 * kMinute, "Page", prose(bytes, n), 300});
  history::keep(*hour, typed);
  long long hourRows = 0;
  const long long hourBytes = tableBytes(*hour, &hourRows);
  clock += 2 * kDay;
  history::keep(*hour, {{"p1", clock, "Page", prose(bytes, 77), 300}});
  long long laterRows = 0;
  tableBytes(*hour, &laterRows);

  std::printf("notebook: %d pages of %zu bytes, %.1f MB of JSON\n", pages, bytes, notebook.size() / 1e6);
  std::printf("a year simulated in %.1f s: %lld versions sent, %lld kept (%.1f MB in the table and its index), "
              "%zu of them of the page written daily\n",
              simulateS, sent, rows, table / 1e6, novel);
  std::printf("save of the notebook, median of 9: %.1f ms without the table, %.1f ms with it, "
              "%.1f ms with it carrying one version\n",
              plainWithout, plainWith, carrying);
  std::printf("opening the store, median of 9: %.2f ms without the table, %.2f ms with it\n", openWithout, openWith);
  std::printf("an hour of typing on one page: %lld versions, %.1f KB; two days later %lld of them stay\n", hourRows,
              hourBytes / 1e3, laterRows - 1);
  history::setClock(nullptr);
  std::filesystem::remove_all(root);
  return 0;
}
