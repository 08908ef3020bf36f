#pragma once
// The game servers the lookup client supports, with their official identifiers, and the small text
// rules the lookup uses for class names and file names. Everything here is pure or read-only and
// may be used from any thread.

#include <string>
#include <string_view>

#include "base/error.h"

namespace zerin::lookup {

// One row of the server contract.
struct ServerInfo {
  std::string_view id;        // official server identifier ("2003")
  std::string_view race;      // official race code, the search filter ("1" or "2")
  std::string_view raceName;  // "천족" or "마족"
};

// The row of `name` after trimming white space (exact, case-sensitive match), or the error
// "지원 서버 계약이 없습니다: <trimmed name>".
Result<ServerInfo> serverContract(std::string_view name);

// Removes every U+0020 anywhere, then trims the remaining white space at both ends.
std::string normalizeJob(std::string_view job);

// normalizeJob, with "미입력" (not entered) turned into the empty text: no expectation.
std::string normalizeExpectedJob(std::string_view job);

// One file-name component: every "/", "\" and ":" becomes "_"; may be empty.
std::string safe(std::string_view text);

}  // namespace zerin::lookup
