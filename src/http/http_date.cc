#include "http/http_date.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace zerin::http {
namespace {

constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads fixed-form fields off the front of a text.
class DateReader {
 public:
  explicit DateReader(std::string_view s) : s_(s) {}
  bool literal(std::string_view lit) {
    if (s_.substr(0, lit.size()) != lit) return false;
    s_.remove_prefix(lit.size());
    return true;
  }
  bool number(size_t digits, int& out, bool leadingSpace = false) {
    if (s_.size() < digits) return false;
    out = 0;
    for (size_t i = 0; i < digits; ++i) {
      char c = s_[i];
      if (leadingSpace && i == 0 && c == ' ') continue;
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    s_.remove_prefix(digits);
    return true;
  }
  template <size_t N>
  bool name(const std::array<std::string_view, N>& names, int& index) {
    for (size_t i = 0; i < N; ++i) {
      if (literal(names[i])) {
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }
  bool clock(std::tm& tm) {
    return number(2, tm.tm_hour) && literal(":") && number(2, tm.tm_min) && literal(":") &&
           number(2, tm.tm_sec);
  }
  bool done() const { return s_.empty(); }

 private:
  std::string_view s_;
};

// The fields read as UTC. A day past the month's end runs on into the next month, and a leap
// second into the next minute, as the C library's own conversion does. A moment outside the range
// SystemTime can hold (its nanoseconds span the years 1678 to 2262) becomes the nearest end of
// that range: it compares with every real file time as the date itself would.
std::optional<SystemTime> toTime(const std::tm& tm) {
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
      tm.tm_min > 59 || tm.tm_sec > 60) {
    return std::nullopt;
  }
  using namespace std::chrono;
  // Four-digit years, counted in whole seconds: far inside what 64-bit seconds hold.
  const sys_days first{year{tm.tm_year + 1900} / month(static_cast<unsigned>(tm.tm_mon + 1)) / 1};
  const sys_seconds at =
      first + days{tm.tm_mday - 1} + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec};
  const sys_seconds earliest = ceil<seconds>(SystemTime::min());
  const sys_seconds latest = floor<seconds>(SystemTime::max());
  return SystemTime(std::clamp(at, earliest, latest));
}

}  // namespace

int64_t unixSeconds(SystemTime t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string formatHttpDate(SystemTime t) {
  using namespace std::chrono;
  const sys_seconds secs{seconds{unixSeconds(t)}};
  const sys_days date = floor<days>(secs);
  const year_month_day ymd{date};
  const hh_mm_ss clock{secs - date};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02ld:%02ld:%02lld GMT",
                kDays[weekday{date}.c_encoding()].data(), static_cast<unsigned>(ymd.day()),
                kMonths[static_cast<unsigned>(ymd.month()) - 1].data(),
                static_cast<int>(ymd.year()), static_cast<long>(clock.hours().count()),
                static_cast<long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()));
  return buf;
}

std::optional<SystemTime> parseHttpDate(std::string_view text) {
  std::tm tm = {};
  int day = 0, year = 0;
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
  DateReader a(text);
  if (a.name(kDays, day) && a.literal(", ") && a.number(2, tm.tm_mday) && a.literal(" ") &&
      a.name(kMonths, tm.tm_mon) && a.literal(" ") && a.number(4, year) && a.literal(" ") &&
      a.clock(tm) && a.literal(" GMT") && a.done()) {
    tm.tm_year = year - 1900;
    return toTime(tm);
  }
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"; two-digit years up to 69 are this century's.
  DateReader b(text);
  if (b.name(kLongDays, day) && b.literal(", ") && b.number(2, tm.tm_mday) && b.literal("-") &&
      b.name(kMonths, tm.tm_mon) && b.literal("-") && b.number(2, year) && b.literal(" ") &&
      b.clock(tm) && b.literal(" GMT") && b.done()) {
    tm.tm_year = year < 70 ? year + 100 : year;
    return toTime(tm);
  }
  // asctime: "Sun Nov  6 08:49:37 1994".
  DateReader c(text);
  if (c.name(kDays, day) && c.literal(" ") && c.name(kMonths, tm.tm_mon) && c.literal(" ") &&
      c.number(2, tm.tm_mday, true) && c.literal(" ") && c.clock(tm) && c.literal(" ") &&
      c.number(4, year) && c.done()) {
    tm.tm_year = year - 1900;
    return toTime(tm);
  }
  return std::nullopt;
}

}  // namespace zerin::http
