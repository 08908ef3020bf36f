#include "base/clock.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace zerin {
namespace {

struct Split {
  std::tm tm{};
  long nanos = 0;
  long offsetSeconds = 0;
};

Split split(SystemTime t, bool local) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ns / 1'000'000'000);
  long nanos = static_cast<long>(ns % 1'000'000'000);
  if (nanos < 0) nanos += 1'000'000'000, --secs;
  Split s;
  s.nanos = nanos;
  if (local) {
    localtime_r(&secs, &s.tm);
    s.offsetSeconds = s.tm.tm_gmtoff;
  } else {
    gmtime_r(&secs, &s.tm);
  }
  return s;
}

std::string fraction(long nanos) {
  if (nanos == 0) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, ".%09ld", nanos);
  std::string f = buf;
  while (f.back() == '0') f.pop_back();
  return f;
}

std::string dateTime(const std::tm& tm) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

std::string rfc3339Local(SystemTime t) {
  Split s = split(t, true);
  std::string out = dateTime(s.tm) + fraction(s.nanos);
  if (s.offsetSeconds == 0) return out + "Z";
  long off = s.offsetSeconds < 0 ? -s.offsetSeconds : s.offsetSeconds;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", s.offsetSeconds < 0 ? '-' : '+', off / 3600,
                (off % 3600) / 60);
  return out + buf;
}

std::string rfc3339Utc(SystemTime t) {
  Split s = split(t, false);
  return dateTime(s.tm) + fraction(s.nanos) + "Z";
}

std::string fileStamp(SystemTime t) {
  Split s = split(t, true);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d.%09ld", s.tm.tm_year + 1900,
                s.tm.tm_mon + 1, s.tm.tm_mday, s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec, s.nanos);
  return buf;
}

void logLine(std::string_view message) {
  static std::mutex mu;
  Split s = split(std::chrono::system_clock::now(), true);
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", s.tm.tm_year + 1900,
                s.tm.tm_mon + 1, s.tm.tm_mday, s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec);
  std::string line = prefix;
  line.append(message);
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard lock(mu);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace zerin
