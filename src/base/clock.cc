/*
 * Formats moments as RFC 3339 text in UTC or local time, as file-name stamps and as log prefixes,
 * and checks RFC 3339 text. split finds the local offset from the C library, shifts the moment by
 * it and breaks it into calendar fields with civil, and each formatter prints those fields; the
 * checker parses by hand with digits and literal.
 */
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
  // floor moves times before the epoch back to the previous day, so t - date is never negative and
  // the fields stay in range.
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
    // When localtime fails the offset is 0, and the moment prints as UTC with "Z".
    if (got == nullptr) return 0;
    local = *got;
  }
  const sys_seconds asIfUtc =
      sys_days{year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday} +
      hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec};
  // The local fields read as if they were UTC, minus the real moment: 18:30:05 against 09:30:05
  // UTC gives 32400 seconds.
  return static_cast<long>((asIfUtc - secs).count());
}

Split split(SystemTime t, bool local) {
  const auto ns = time_point_cast<nanoseconds>(t);
  const long offset = local ? localOffset(floor<seconds>(ns)) : 0;
  // Shifting by the offset before splitting makes the fields show the local wall clock.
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
  // A zero offset is written as "Z" instead of "+00:00".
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

namespace {

// Reads exactly `n` decimal digits at `pos`, advancing it; -1 when they are not there.
int digits(std::string_view s, size_t& pos, size_t n) {
  // pos never passes the end, because digits and literal advance only over characters that are
  // present.
  if (s.size() - pos < n) return -1;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  pos += n;
  return v;
}

bool literal(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

int daysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2024 and 2000 are leap years, 1900 and 2025 are not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool isRfc3339(std::string_view s) {
  size_t pos = 0;
  int year = digits(s, pos, 4);
  if (year < 0 || !literal(s, pos, '-')) return false;
  int month = digits(s, pos, 2);
  if (month < 1 || month > 12 || !literal(s, pos, '-')) return false;
  int day = digits(s, pos, 2);
  if (day < 1 || day > daysIn(year, month) || !literal(s, pos, 'T')) return false;
  int hour = digits(s, pos, 2);
  if (hour < 0 || hour > 23 || !literal(s, pos, ':')) return false;
  int minute = digits(s, pos, 2);
  if (minute < 0 || minute > 59 || !literal(s, pos, ':')) return false;
  int second = digits(s, pos, 2);
  // A leap second of 60 is not accepted.
  if (second < 0 || second > 59) return false;
  if (literal(s, pos, '.')) {
    size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  // After "Z" nothing may follow.
  if (literal(s, pos, 'Z')) return pos == s.size();
  if (!literal(s, pos, '+') && !literal(s, pos, '-')) return false;
  int offsetHour = digits(s, pos, 2);
  // An offset needs two hour digits up to 23, a colon and two minute digits up to 59.
  if (offsetHour < 0 || offsetHour > 23 || !literal(s, pos, ':')) return false;
  int offsetMinute = digits(s, pos, 2);
  return offsetMinute >= 0 && offsetMinute <= 59 && pos == s.size();
}

// Always nine fraction digits and local time, with no offset in the text.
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
  // A newline is added only when the message lacks one, so each call writes one terminated line.
  if (line.empty() || line.back() != '\n') line += '\n';
  // The lock keeps the lines of concurrent calls from mixing within stderr.
  std::lock_guard lock(mu);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace zerin
