// Backup files: names, writing through a temporary file, listing, the rules
// that decide which rolling backups go, and the queue that writes them.
#include "backup/backups.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>

#include "texts/texts.h"
#include "util/digest.h"
#include "util/os_error.h"
#include "util/random.h"
#include "util/utc_stamp.h"
#include "util/utf8.h"

namespace backup {
namespace {

using util::Error;
using util::osError;

// A full name reads backup-20260101T090500250Z-auto-12p-0123456789abcdef.json: UTC stamp, kind,
// page count and digest, joined by hyphens. parseName() splits on those hyphens, so no part may
// hold one itself.
constexpr std::string_view kPrefix = "backup-";
constexpr std::string_view kSuffix = ".json";
// Temporary files start with this; they are never backups' names.
constexpr std::string_view kTempPrefix = ".backup-";
// This many of the newest rolling backups stay whatever their age.
constexpr std::size_t kKeepNewest = 10;
// Local calendar days, today included: a backup from 13 days ago can still be kept as its day's
// newest, one from 14 days ago cannot.
constexpr int kKeepDays = 14;
constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;
constexpr std::int64_t kKeepBeforeReplaceMs = 14 * kDayMs;
constexpr std::int64_t kKeepCopiesMs = 30 * kDayMs;

// What the rest of the code asks about a kind: `rolling` picks which of the two rules in expired()
// applies, and `beforeReplace` adds a minimum age to the rolling rule.
struct KindInfo {
  Kind kind;
  std::string_view name;
  bool rolling;
  bool beforeReplace;
};
// The names are part of the file names on disk. After renaming one, parseName() would refuse the
// existing files of that kind, so they would be neither listed nor pruned. A new kind needs a row
// here, or infoOf() treats it as the first.
constexpr std::array<KindInfo, 8> kKinds{{
    {Kind::start, "start", true, false},
    {Kind::automatic, "auto", true, false},
    {Kind::import, "import", true, true},
    {Kind::reset, "reset", true, true},
    {Kind::restore, "restore", true, true},
    {Kind::unusable, "unusable", false, false},
    {Kind::other, "other", false, false},
    {Kind::unsaved, "unsaved", false, false},
}};

const KindInfo& infoOf(Kind kind) {
  for (const KindInfo& k : kKinds) {
    if (k.kind == kind) return k;
  }
  return kKinds[0];
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is taken to start in March, so January and February belong to the year before and a
  // leap day falls at the very end.
  y -= m <= 2;
  // Eras are blocks of 400 years, which all have 146097 days. Subtracting 399 first makes the
  // division round down for negative years too.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: 0 for 1 March, (153 * 1 + 2) / 5 = 31 for 1 April, 306 for 1 January. The
  // unsigned sum with -3 wraps round to the right month index.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from 1 March of year 0, so that date gives
  // 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The local calendar day of a time, as a day number.
std::int64_t localDay(std::int64_t ms) {
  // Rounds down also before 1970: -1 ms belongs to second -1, where plain division would give 0.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0));
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return daysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                       static_cast<unsigned>(tm.tm_mday));
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only, so callers check with allDigits() first. A number too large for 64 bits
// wraps; parseName() notices, because the name it rebuilds then differs.
std::uint64_t toNumber(std::string_view digits) {
  std::uint64_t n = 0;
  for (char c : digits) n = n * 10 + static_cast<std::uint64_t>(c - '0');
  return n;
}

// Counts the members of the top-level member "pages" while reading the text.
class PageCounter : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::size_t pages = 0;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  // Depth 1 is inside the outermost object and depth 2 inside one of its members, so a "pages"
  // nested deeper does not count. {"pages":{"a":{},"b":{}}} gives 2; a key that occurs twice is
  // counted twice.
  bool key(string_t& k) override {
    if (depth_ == 1) inPages_ = k == "pages";
    if (depth_ == 2 && inPages_ && pagesIsObject_) ++pages;
    return true;
  }
  // Returning false ends the parse, and the count so far is dropped so that half a notebook never
  // passes for a whole one.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    pages = 0;
    return false;
  }

 private:
  bool value() { return true; }
  bool open(bool object) {
    // Runs before depth_ grows, so it looks at the value of the top-level member itself, not at
    // what lies inside it.
    if (depth_ == 1 && inPages_) pagesIsObject_ = object;
    ++depth_;
    return true;
  }
  bool close() {
    if (--depth_ == 1) pagesIsObject_ = false;
    return true;
  }
  int depth_ = 0;
  bool inPages_ = false;
  bool pagesIsObject_ = false;
};

// A file descriptor, closed whatever path leaves its scope.
class Fd {
 public:
  // Takes ownership. A negative descriptor, from a failed open, is allowed and is not closed.
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor to the caller and leaves -1 behind, so the destructor does not close it a
  // second time.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// One write may take only part of the bytes, so it goes on with the rest until none are left. A
// call interrupted by a signal is repeated.
util::Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return util::success();
}

// The folder's file system asked to last what was renamed or linked into it.
void syncFolder(const std::string& folder) {
  // Best effort: a folder that cannot be opened or synced is not reported, since the file itself
  // is already in place.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

// The bytes this user may still write on the file system of `folder`, or of
// the data folder while `folder` is not made yet; nothing when neither answers.
std::optional<std::uint64_t> freeRoom(const std::string& folder) {
  struct statvfs fs;
  if (::statvfs(folder.c_str(), &fs) != 0 &&
      ::statvfs(folder.substr(0, folder.find_last_of('/')).c_str(), &fs) != 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// `existing` under a second name in `folder`, of `kind` at `time`: the same
// file, which takes no more room. Fails where the file system has no links.
util::Result<Entry> linkAs(const std::string& folder, const Entry& existing, Kind kind,
                           std::int64_t time) {
  // The text is the same, so pages, digest and size carry over; only kind, time and the name built
  // from them change.
  Entry e = existing;
  e.kind = kind;
  e.time = time;
  e.name = fileName(time, kind, e.pages, e.digest);
  // A file of that name holds the same text: the name carries its digest.
  if (::link((folder + "/" + existing.name).c_str(), (folder + "/" + e.name).c_str()) != 0 &&
      errno != EEXIST) {
    return osError(errno);
  }
  syncFolder(folder);
  return e;
}

// Makes `folder`, and its parent when that is missing too.
util::Status makeFolder(const std::string& folder) {
  // A folder that exists already counts as success. Only one missing level above it is made; if
  // the grandparent is missing too, the second mkdir reports it.
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return util::success();
  if (errno != ENOENT) return osError(errno);
  const auto slash = folder.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return osError(ENOENT);
  if (::mkdir(folder.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return osError(errno);
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return util::success();
  return osError(errno);
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A spare folder, made if missing inside a folder that exists; one that
// exists must be this user's, and closed to others: the words are private.
util::Status spareFolder(const std::string& folder) {
  const auto slash = folder.find_last_of('/');
  // Unlike makeFolder(), this never makes the parent: a spare place whose parent is absent counts
  // as unavailable.
  if (slash == std::string::npos || !isFolder(slash == 0 ? "/" : folder.substr(0, slash))) {
    return osError(ENOENT);
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return osError(errno);
  struct stat st;
  // lstat looks at the name itself, so a symbolic link is refused as not being a folder, even when
  // it points to one. The mask 077 refuses any permission for group or others.
  if (::lstat(folder.c_str(), &st) != 0) return osError(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return Error{std::string(texts::kNotOwnFolder)};
  }
  return util::success();
}

// The random part keeps two writes from meeting under one name. The form matters to prune(), which
// deletes whatever starts with kTempPrefix and ends in .tmp.
std::string tempName() {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(util::random64()));
  return std::string(kTempPrefix) + hex + ".tmp";
}

bool isHex4(std::string_view s, std::size_t at) {
  // The cast is needed because isxdigit is undefined for negative values, which a plain char can
  // hold for bytes above 127.
  return at + 4 <= s.size() && std::all_of(s.begin() + at, s.begin() + at + 4, [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

// The escaped code unit "\\uXXXX" at `at` (the backslash), if there is one.
std::optional<unsigned> escapedUnit(std::string_view s, std::size_t at) {
  if (at + 1 >= s.size() || s[at] != '\\' || s[at + 1] != 'u' || !isHex4(s, at + 2)) return std::nullopt;
  // stoul cannot throw here: isHex4() has just checked all four digits.
  return static_cast<unsigned>(std::stoul(std::string(s.substr(at + 2, 4)), nullptr, 16));
}

// The JSON text as the page reads it: bytes that are not UTF-8 and escaped
// surrogates without their other half (which the page's reader accepts and
// this one refuses) each become U+FFFD.
std::string asThePageReads(std::string_view text) {
  const std::string lossy = util::utf8Lossy(text);
  std::string out;
  out.reserve(lossy.size());
  for (std::size_t i = 0; i < lossy.size(); ++i) {
    const std::optional<unsigned> unit = lossy[i] == '\\' ? escapedUnit(lossy, i) : std::nullopt;
    if (!unit) {
      out += lossy[i];
      // Copying the character after the backslash along with it keeps an escaped backslash
      // followed by u0041 from being taken for an escaped unit.
      if (lossy[i] == '\\' && i + 1 < lossy.size()) out += lossy[++i];  // an escape is two characters
      continue;
    }
    const bool high = *unit >= 0xD800 && *unit <= 0xDBFF;
    const bool low = *unit >= 0xDC00 && *unit <= 0xDFFF;
    // The other half must follow directly, six characters on. An index past the end is fine, as
    // escapedUnit() checks the bounds.
    const std::optional<unsigned> next = high ? escapedUnit(lossy, i + 6) : std::nullopt;
    if (high && next && *next >= 0xDC00 && *next <= 0xDFFF) {
      // A complete pair is copied unchanged, both escapes of six characters; the loop's own step
      // supplies the twelfth.
      out.append(lossy, i, 12);
      i += 11;
    } else {
      // A lone half becomes the replacement character, written as an escape of the same length;
      // any other unit is copied as it stands.
      out.append(high || low ? "\\uFFFD" : lossy.substr(i, 6));
      i += 5;
    }
  }
  return out;
}

// False when the text is not one complete JSON value; the counter is then spent, since its depth
// may be left part way.
bool countInto(PageCounter& counter, std::string_view text) {
  return nlohmann::json::sax_parse(text.begin(), text.end(), &counter);
}

}  // namespace

std::string_view kindName(Kind kind) { return infoOf(kind).name; }

std::optional<Kind> kindFromName(std::string_view name) {
  for (const KindInfo& k : kKinds) {
    if (k.name == name) return k.kind;
  }
  return std::nullopt;
}

bool isRolling(Kind kind) { return infoOf(kind).rolling; }

bool isBeforeReplace(Kind kind) { return infoOf(kind).beforeReplace; }

std::string fileName(std::int64_t time, Kind kind, std::size_t pages, std::uint64_t digest) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
  return std::string(kPrefix) + util::utcStamp(time) + "-" + std::string(kindName(kind)) + "-" +
         std::to_string(pages) + "p-" + hex + std::string(kSuffix);
}

std::optional<Entry> parseName(std::string_view name) {
  // The strict comparison leaves at least one character between prefix and suffix and keeps the
  // two from overlapping in a short name.
  if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return std::nullopt;
  }
  std::string_view rest = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  std::vector<std::string_view> parts;
  for (std::size_t at; (at = rest.find('-')) != std::string_view::npos; rest.remove_prefix(at + 1)) {
    parts.push_back(rest.substr(0, at));
  }
  parts.push_back(rest);
  if (parts.size() != 4) return std::nullopt;
  const std::string_view stamp = parts[0];
  const std::optional<Kind> kind = kindFromName(parts[1]);
  const std::string_view pages = parts[2];
  const std::string_view digest = parts[3];
  // The stamp is eight date digits, T, nine digits for hour, minute, second and milliseconds, then
  // Z. With the other checks this admits no slash, so a name that parses cannot lead out of its
  // folder.
  if (stamp.size() != 19 || stamp[8] != 'T' || stamp[18] != 'Z' || !allDigits(stamp.substr(0, 8)) ||
      !allDigits(stamp.substr(9, 9)) || !kind || pages.size() < 2 || pages.back() != 'p' ||
      !allDigits(pages.substr(0, pages.size() - 1)) || digest.size() != 16 ||
      digest.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return std::nullopt;
  }
  const auto field = [&](std::size_t at, std::size_t n) { return toNumber(stamp.substr(at, n)); };
  const std::int64_t days = daysFromCivil(static_cast<std::int64_t>(field(0, 4)),
                                          static_cast<unsigned>(field(4, 2)),
                                          static_cast<unsigned>(field(6, 2)));
  Entry e;
  e.name = std::string(name);
  // For 20260101T090500250Z the date is day 20454, and 09:05:00.250 is added to it, giving
  // 1767258300250. The size is not in the name; list() fills it in from the file.
  e.time = ((days * 24 + static_cast<std::int64_t>(field(9, 2))) * 60 +
            static_cast<std::int64_t>(field(11, 2))) * 60000 +
           static_cast<std::int64_t>(field(13, 2)) * 1000 + static_cast<std::int64_t>(field(15, 3));
  e.kind = *kind;
  e.pages = static_cast<std::size_t>(toNumber(pages.substr(0, pages.size() - 1)));
  e.digest = std::stoull(std::string(digest), nullptr, 16);
  // Only the exact name fileName() would produce is accepted, which also turns away page counts
  // with leading zeros or too many digits.
  if (fileName(e.time, e.kind, e.pages, e.digest) != name) return std::nullopt;  // 20261340T…
  return e;
}

// Returns 0 when neither reading parses, which looks the same as a notebook without pages. The
// second parse needs a fresh counter, as the first stopped midway.
std::size_t countPages(std::string_view text) {
  PageCounter counter;
  if (countInto(counter, text)) return counter.pages;
  // Counted again as the page would read it, only when that reads otherwise.
  const std::string readable = asThePageReads(text);
  PageCounter again;
  if (readable == text || !countInto(again, readable)) return 0;
  return again.pages;
}

std::uint64_t digestOf(std::string_view text) { return util::digest64(text); }

// The text goes to a temporary file that gets its real name only once complete and on disk, so
// list() never shows a half-written backup. On failure the temporary file is removed and the error
// returned.
util::Result<Entry> write(const std::string& folder, std::string_view text, Kind kind,
                          std::int64_t time) {
  if (auto made = makeFolder(folder); !made.ok()) return Error{made.error()};
  Entry e;
  e.time = time;
  e.kind = kind;
  e.pages = countPages(text);
  e.digest = digestOf(text);
  e.size = text.size();
  e.name = fileName(time, kind, e.pages, e.digest);

  const std::string temp = folder + "/" + tempName();
  // O_EXCL refuses a file that exists already instead of overwriting it, and mode 0600 keeps the
  // notebook readable by its owner alone.
  Fd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (file.get() < 0) return osError(errno);
  util::Status done = writeAll(file.get(), text);
  // The bytes must reach the disk before the rename; otherwise a crash could leave the final name
  // on a file with missing contents.
  if (done.ok() && ::fsync(file.get()) != 0) done = osError(errno);
  // Some file systems report a failed write only at close, so its result counts. release() first
  // keeps the destructor from closing the descriptor again.
  if (done.ok() && ::close(file.release()) != 0) done = osError(errno);
  if (done.ok() && ::rename(temp.c_str(), (folder + "/" + e.name).c_str()) != 0) {
    done = osError(errno);
  }
  if (!done.ok()) {
    ::unlink(temp.c_str());
    return Error{done.error()};
  }
  syncFolder(folder);  // the rename itself lasts once the folder is on disk too
  return e;
}

// Newest first, which perform() relies on to find the latest rolling backup. A folder that cannot
// be opened gives an empty list.
std::vector<Entry> list(const std::string& folder) {
  std::vector<Entry> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return entries;
  while (const dirent* d = ::readdir(dir)) {
    std::optional<Entry> e = parseName(d->d_name);
    struct stat st;
    // Skips foreign names, files that vanished since readdir, and anything that is not a regular
    // file.
    if (!e || ::stat((folder + "/" + d->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    e->size = static_cast<std::uint64_t>(st.st_size);
    entries.push_back(std::move(*e));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // Equal times are ordered by name, so the result does not depend on the order in which the
    // folder returns its entries.
    return a.time != b.time ? a.time > b.time : a.name > b.name;
  });
  return entries;
}

util::Result<std::string> read(const std::string& folder, std::string_view name) {
  // The name comes from the caller, and this check keeps the path built from it inside `folder`.
  if (!parseName(name)) return Error{texts::fill(texts::kNoSuchBackup, {name})};
  Fd file(::open((folder + "/" + std::string(name)).c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return osError(errno);
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError(errno);
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

util::Status remove(const std::string& folder, std::string_view name) {
  const Error none{texts::fill(texts::kNoSuchBackup, {name})};
  if (!parseName(name)) return none;
  if (::unlink((folder + "/" + std::string(name)).c_str()) != 0) {
    // A file already gone gives the same message as a name that is no backup's.
    return errno == ENOENT ? none : osError(errno);
  }
  return util::success();
}

// Walks from newest to oldest, so the first entry met of a day or a kind is its newest. Returns
// names only and deletes nothing.
std::vector<std::string> expired(std::vector<Entry> entries, std::int64_t now) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.time != b.time ? a.time > b.time : a.name > b.name;
  });
  const std::int64_t today = localDay(now);
  std::set<std::int64_t> daysKept;
  std::set<Kind> kindsKept;
  std::size_t rolling = 0;
  std::vector<std::string> gone;
  for (const Entry& e : entries) {
    const std::int64_t age = now - e.time;
    bool kept;
    if (isRolling(e.kind)) {
      const std::int64_t day = localDay(e.time);
      // Worked out for every rolling entry, also those among the newest ten, so that they claim
      // their day. With twelve automatic backups today the first claims it and the last two go;
      // tested only after the ten, the eleventh would pass for the day's newest. The age test
      // comes first so that older days are never inserted.
      const bool newestOfItsDay = today - day < kKeepDays && daysKept.insert(day).second;
      // The counter comes first in the condition because it must advance for each rolling entry,
      // whichever rule keeps it.
      kept = rolling++ < kKeepNewest || newestOfItsDay ||
             (isBeforeReplace(e.kind) && age < kKeepBeforeReplaceMs);
    } else {
      // The newest of each of these kinds stays however old it is; the others stay for
      // kKeepCopiesMs.
      kept = kindsKept.insert(e.kind).second || age < kKeepCopiesMs;
    }
    if (!kept) gone.push_back(e.name);
  }
  return gone;
}

// Must not run while a write to the same folder is under way, as it would delete that write's
// temporary file. Files it fails to delete are ignored and come up again at the next call.
void prune(const std::string& folder, std::int64_t now) {
  for (const std::string& name : expired(list(folder), now)) ::unlink((folder + "/" + name).c_str());
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  // Names are collected first and deleted after closing, so the folder does not change while it is
  // being read.
  std::vector<std::string> temps;
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view name = d->d_name;
    if (name.substr(0, kTempPrefix.size()) == kTempPrefix && name.ends_with(".tmp")) {
      temps.emplace_back(name);
    }
  }
  ::closedir(dir);
  for (const std::string& name : temps) ::unlink((folder + "/" + name).c_str());
}

// Brings copies that keepElsewhere() left in spare folders back to `folder`. Each one found is
// reported with its old path, whether or not the move worked.
std::vector<Found> gather(const std::string& folder, const std::vector<std::string>& elsewhere) {
  std::vector<Found> found;
  for (const std::string& spare : elsewhere) {
    struct stat st;
    // The lstat comes first because spareFolder() would make a folder that is missing.
    if (::lstat(spare.c_str(), &st) != 0 || !spareFolder(spare).ok()) continue;
    for (const Entry& e : list(spare)) {
      if (e.kind != Kind::unsaved) continue;
      const std::string path = spare + "/" + e.name;
      util::Result<std::string> text = read(spare, e.name);
      // Kind and time are passed on, so the name stays the same: if deleting the old copy fails,
      // the next round replaces this file rather than adding another.
      util::Result<Entry> moved = text.ok() ? write(folder, text.value(), e.kind, e.time)
                                            : util::Result<Entry>(Error{text.error()});
      // The old copy goes only after write() has put the new one on disk; after a failure it stays
      // where it is.
      if (moved.ok()) ::unlink(path.c_str());
      found.push_back({path, std::move(moved)});
    }
    ::rmdir(spare.c_str());  // only when nothing is left in it
  }
  return found;
}

// Wall-clock time, for names and ages. Waiting for the automatic backup uses the steady clock,
// which changes to the system time do not move.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Backups::Backups(std::string folder, Hooks hooks, std::chrono::milliseconds interval)
    : folder_(std::move(folder)),
      hooks_(std::move(hooks)),
      interval_(interval),
      lastOfNotebook_(std::chrono::steady_clock::now()) {
  queue_.push([this] { prune(folder_, nowMs()); });  // what a crash left half written
}

// The queue, the last member, goes first: it runs the backups asked for; an
// automatic one that comes due meanwhile finds `stopping_` and does nothing.
Backups::~Backups() {
  std::lock_guard<std::mutex> hold(mutex_);
  stopping_ = true;
}

void Backups::keep(Kind kind, std::string text, Done done) {
  queue_.push([this, kind, text = std::move(text), done = std::move(done)]() mutable {
    const util::Result<Entry> outcome = perform(kind, text);
    text = std::string();  // the notebook's text is not kept a moment longer
    finish(outcome, std::move(done));
  });
}

void Backups::remove(std::string name, std::function<void(const util::Status&)> done) {
  queue_.push([this, name = std::move(name), done = std::move(done)] {
    // Qualified, because the member function of the same name hides the free one.
    const util::Status removed = backup::remove(folder_, name);
    // The result goes only to `done`; unlike a failed backup, it does not change problem_.
    if (hooks_.post && done) hooks_.post([done, removed] { done(removed); });
  });
}

void Backups::noteChange() {
  std::chrono::steady_clock::time_point due;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (changed_) return;  // one is waiting already
    changed_ = true;
    // Counted from the last backup of the notebook, not from this change, so steady typing cannot
    // keep pushing the backup back.
    due = lastOfNotebook_ + interval_;
  }
  queue_.pushAt(due, [this] { automatic(); });
}

std::optional<std::string> Backups::problem() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return problem_;
}

// On the queue, when the automatic backup that noteChange() asked for may
// be due: a backup of the notebook since then moves it on.
void Backups::automatic() {
  {
    std::unique_lock<std::mutex> hold(mutex_);
    if (stopping_) return;
    const auto due = lastOfNotebook_ + interval_;
    // With an interval of ten minutes and the last backup at 12:00, a change is due at 12:10; an
    // import backup at 12:04 moves that to 12:14. changed_ stays true meanwhile, so noteChange()
    // does not queue a second one.
    if (std::chrono::steady_clock::now() < due) {
      hold.unlock();
      queue_.pushAt(due, [this] { automatic(); });
      return;
    }
    // Cleared before the notebook is read, so a change that arrives during the read asks for a
    // backup of its own.
    changed_ = false;
  }
  util::Result<std::optional<std::string>> stored = hooks_.readNotebook();
  if (!stored.ok()) {
    finish(Error{stored.error()}, nullptr);
  } else if (stored.value()) {
    // When the read succeeds but holds no notebook, nothing is written and problem_ stays as it
    // was.
    finish(perform(Kind::automatic, *stored.value()), nullptr);
  }
}

// Does the work behind keep() and automatic(): reuses the newest rolling backup when the text is
// unchanged, otherwise checks the room, writes and prunes.
util::Result<Entry> Backups::perform(Kind kind, std::string_view text) {
  const std::int64_t now = nowMs();
  if (isRolling(kind)) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // Set before the outcome is known, so after a failure too the next automatic backup waits a
      // full interval.
      lastOfNotebook_ = std::chrono::steady_clock::now();
    }
    const std::vector<Entry> existing = list(folder_);
    const auto newest = std::find_if(existing.begin(), existing.end(),
                                     [](const Entry& e) { return isRolling(e.kind); });
    // The size is compared first because it costs nothing; the digest reads the whole text.
    if (newest != existing.end() && newest->size == text.size() && newest->digest == digestOf(text)) {
      // An unchanged text needs no new file, so the entry returned may be of another kind: asking
      // for a start backup can give back an automatic one.
      if (newest->kind == kind || !isBeforeReplace(kind)) return *newest;
      // The copy before a replace is kept longer than the one it equals. It
      // is newer than that one, also within the same millisecond, so that it
      // is the newest backup from now on.
      const std::int64_t after = std::max(now, newest->time + 1);
      // Where linking fails, the code goes on to write a full copy below.
      if (util::Result<Entry> linked = linkAs(folder_, *newest, kind, after); linked.ok()) {
        prune(folder_, now);
        return linked;
      }
    }
    // Only rolling kinds are turned away for lack of room; the other kinds try the write
    // regardless.
    if (util::Status room = roomFor(text); !room.ok()) return Error{room.error()};
  }
  util::Result<Entry> written = write(folder_, text, kind, now);
  // Old backups go only after the new one is on disk, so a failed write never costs an existing
  // one.
  if (written.ok()) prune(folder_, now);
  if (!written.ok() && kind == Kind::unsaved) return keepElsewhere(text, now, written.error());
  return written;
}

// Whether writing `text` leaves the store room for a save: its database's
// size again (for the journal) and kRoomMargin to grow. A file system that
// cannot be asked is the write's to report.
util::Status Backups::roomFor(std::string_view text) const {
  // Without a storeSize hook the database counts as zero bytes.
  const std::uint64_t needed = text.size() + (hooks_.storeSize ? hooks_.storeSize() : 0) + kRoomMargin;
  const std::optional<std::uint64_t> free = freeRoom(folder_);
  if (!free || *free >= needed) return util::success();
  constexpr std::uint64_t kMB = 1 << 20;
  // Rounds up to whole megabytes: a need of 2.5 MB is shown as 3.
  return Error{texts::fill(texts::kNoRoomForBackup, {std::to_string((needed + kMB - 1) / kMB)})};
}

// Tries the spare folders in their given order and stops at the first that takes the text. If all
// fail, the message holds the first failure and the reason for each folder.
util::Result<Entry> Backups::keepElsewhere(std::string_view text, std::int64_t now,
                                           const std::string& failure) {
  std::string tried;
  for (const std::string& folder : hooks_.elsewhere) {
    util::Status usable = spareFolder(folder);
    util::Result<Entry> written = usable.ok() ? write(folder, text, Kind::unsaved, now)
                                              : util::Result<Entry>(Error{usable.error()});
    if (written.ok()) {
      // Tells the caller that the copy lies here and not in the usual folder.
      written.value().folder = folder;
      return written;
    }
    tried += (tried.empty() ? "" : "; ") + folder + ": " + written.error();
  }
  if (tried.empty()) return Error{failure};
  return Error{texts::fill(texts::kKeptNowhere, {failure, tried})};
}

void Backups::finish(const util::Result<Entry>& outcome, Done done) {
  std::optional<std::string> problem;
  if (!outcome.ok()) problem = outcome.error();
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // A success stores an empty value and so clears an earlier problem.
    problem_ = problem;
  }
  if (!hooks_.post) return;
  // Captures copies and not `this`, so the posted call still works if the Backups object is gone
  // by the time it runs. Without a post hook neither callback is called.
  hooks_.post([written = hooks_.written, done = std::move(done), outcome, problem] {
    if (done) done(outcome);
    if (written) written(problem);
  });
}

}  // namespace backup
