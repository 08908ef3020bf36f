#include "base/clock.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace zerin {
namespace {

using namespace std::chrono;

// A moment as a wall clock shows it: the calendar fields, the nanoseconds within the second and
// the offset of that clock from UTC.
struct Split {
  int year = 0;
  unsigned month = 0, day = 0;
  long hour = 0, minute = 0, second = 0;
  long nanos = 0;
  long offsetSeconds = 0;
};

Split civil(sys_time<nanoseconds> t, long offsetSeconds) {
  const sys_days date = floor<days>(t);
  const year_month_day ymd{date};
  const hh_mm_ss<nanoseconds> clock{t - date};
  Split s;
  s.year = static_cast<int>(ymd.year());
  s.month = static_cast<unsigned>(ymd.month());
  s.day = static_cast<unsigned>(ymd.day());
  s.hour = clock.hours().count();
  s.minute = clock.minutes().count();
  s.second = static_cast<long>(clock.seconds().count());
  s.nanos = static_cast<long>(clock.subseconds().count());
  s.offsetSeconds = offsetSeconds;
  return s;
}

// The local clock's offset from UTC at `secs`, from the C library's time-zone rules. localtime()
// shares one result buffer in the whole process, hence the lock; nothing else here calls it.
long localOffset(sys_seconds secs) {
  static std::mutex mu;
  std::time_t tt = static_cast<std::time_t>(secs.time_since_epoch().count());
  std::tm local;
  {
    std::lock_guard lock(mu);
    const std::tm* got = std::localtime(&tt);
    if (got == nullptr) return 0;
    local = *got;
  }
  const sys_seconds asIfUtc =
      sys_days{year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday} +
      hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec};
  return static_cast<long>((asIfUtc - secs).count());
}

Split split(SystemTime t, bool local) {
  const auto ns = time_point_cast<nanoseconds>(t);
  const long offset = local ? localOffset(floor<seconds>(ns)) : 0;
  return civil(ns + seconds{offset}, offset);
}

std::string fraction(long nanos) {
  if (nanos == 0) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, ".%09ld", nanos);
  std::string f = buf;
  while (f.back() == '0') f.pop_back();
  return f;
}

std::string dateTime(const Split& s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ld", s.year, s.month, s.day, s.hour,
                s.minute, s.second);
  return buf;
}

}  // namespace

std::string rfc3339Local(SystemTime t) {
  Split s = split(t, true);
  std::string out = dateTime(s) + fraction(s.nanos);
  if (s.offsetSeconds == 0) return out + "Z";
  long off = s.offsetSeconds < 0 ? -s.offsetSeconds : s.offsetSeconds;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", s.offsetSeconds < 0 ? '-' : '+', off / 3600,
                (off % 3600) / 60);
  return out + buf;
}

std::string rfc3339Utc(SystemTime t) {
  Split s = split(t, false);
  return dateTime(s) + fraction(s.nanos) + "Z";
}

std::string fileStamp(SystemTime t) {
  Split s = split(t, true);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u-%02ld%02ld%02ld.%09ld", s.year, s.month, s.day,
                s.hour, s.minute, s.second, s.nanos);
  return buf;
}

void logLine(std::string_view message) {
  static std::mutex mu;
  Split s = split(std::chrono::system_clock::now(), true);
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "%04d/%02u/%02u %02ld:%02ld:%02ld ", s.year, s.month, s.day,
                s.hour, s.minute, s.second);
  std::string line = prefix;
  line.append(message);
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard lock(mu);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace zerin
