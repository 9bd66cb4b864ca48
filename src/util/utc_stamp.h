// A time as it appears in file names: "20260115T090000123Z", in UTC to the
// millisecond (the backups' names, a file set aside beside the database).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace util {

// `ms`: milliseconds since the epoch.
inline std::string utcStamp(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d%02d%03uZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<unsigned>(ms % 1000) % 1000u);
  return stamp;
}

}  // namespace util
