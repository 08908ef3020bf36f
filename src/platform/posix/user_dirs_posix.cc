/*
 * Takes the configuration and temporary directories from environment variables, treating unset and
 * empty values alike, with fallbacks to $HOME/.config and /tmp.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/user_dirs.h"

namespace zerin::platform {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

Result<std::string> userConfigDir() {
  std::string dir = env("XDG_CONFIG_HOME");
  if (!dir.empty()) {
    // A relative value fails rather than falling back to $HOME, so "cfg" is an error even when
    // $HOME is set.
    if (dir.front() != '/') return fail("path in $XDG_CONFIG_HOME is relative");
    return dir;
  }
  std::string home = env("HOME");
  if (home.empty()) return fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return home + "/.config";
}

std::string tempDir() {
  std::string dir = env("TMPDIR");
  // A set TMPDIR is returned exactly as given, without any check.
  return dir.empty() ? "/tmp" : dir;
}

}  // namespace zerin::platform
