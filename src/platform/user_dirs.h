#pragma once
// Per-user and per-process locations, as the platform defines them.

#include <string>

#include "base/error.h"

namespace zerin::platform {

// The user's configuration directory: on Linux $XDG_CONFIG_HOME, else $HOME/.config; on Windows
// the roaming application-data directory (%AppData%). Fails when neither can be determined.
Result<std::string> userConfigDir();

// The system's temporary directory ($TMPDIR, else /tmp; on Windows GetTempPath).
std::string tempDir();

}  // namespace zerin::platform
