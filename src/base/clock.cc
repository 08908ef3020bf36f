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

namespace {

// Reads exactly `n` decimal digits at `pos`, advancing it; -1 when they are not there.
int digits(std::string_view s, size_t& pos, size_t n) {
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
  if (second < 0 || second > 59) return false;
  if (literal(s, pos, '.')) {
    size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  if (literal(s, pos, 'Z')) return pos == s.size();
  if (!literal(s, pos, '+') && !literal(s, pos, '-')) return false;
  int offsetHour = digits(s, pos, 2);
  if (offsetHour < 0 || offsetHour > 23 || !literal(s, pos, ':')) return false;
  int offsetMinute = digits(s, pos, 2);
  return offsetMinute >= 0 && offsetMinute <= 59 && pos == s.size();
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
