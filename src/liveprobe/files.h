#pragma once
// The worker's own directories and its report file, created owner-only.

#include <string>
#include <string_view>

#include "base/error.h"

namespace zerin::liveprobe {

// Creates `path` and every missing parent with owner-only access (0700); existing directories are
// left as they are. Fails with "mkdir <path>: <reason>".
Status makeDirectories(const std::string& path);

// Writes `bytes` to `path`, creating the file with owner read-write access (0600) or truncating an
// existing one (which keeps its access). Fails with "open <path>: <reason>" or "write <path>: ...".
Status writeOwnerOnlyFile(const std::string& path, std::string_view bytes);

}  // namespace zerin::liveprobe
