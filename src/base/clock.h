#pragma once
// Time stamps as the system writes them, and the logger's line prefix.

#include <chrono>
#include <string>
#include <string_view>

namespace zerin {

using SystemTime = std::chrono::system_clock::time_point;

// RFC 3339 in local time with its offset ("2025-03-14T09:30:05.12+09:00"); up to nine fraction
// digits, trailing zeros dropped, no fraction when it is zero.
std::string rfc3339Local(SystemTime t);
// RFC 3339 in UTC with the suffix "Z".
std::string rfc3339Utc(SystemTime t);
// Whether `text` is an RFC 3339 time stamp: date, "T", time with an optional fraction of any
// length, then "Z" or a numeric offset, every field within its calendar range.
bool isRfc3339(std::string_view text);

// Local time for file names: "20250314-093005.000000120".
std::string fileStamp(SystemTime t);

// Writes one line to standard error, prefixed with the local date and time ("2025/03/14 09:30:05
// ").
void logLine(std::string_view message);

}  // namespace zerin
