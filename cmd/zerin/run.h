#pragma once
// The host program from command line to exit.

#include <string>
#include <vector>

#include "base/error.h"
#include "build_info.h"

namespace zerin::host {

inline constexpr char kWindowTitle[] = "ZERIN | 아이온2 캐릭터 주간 통합 관리";

// Parses the command line (ending the process with 0 for help, 2 for a bad option), starts the
// server and serves until the end. Returns the error the entry reports on the fatal path.
Status run(const std::vector<std::string>& args);

}  // namespace zerin::host
