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
    if (dir.front() != '/') return fail("path in $XDG_CONFIG_HOME is relative");
    return dir;
  }
  std::string home = env("HOME");
  if (home.empty()) return fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return home + "/.config";
}

std::string tempDir() {
  std::string dir = env("TMPDIR");
  return dir.empty() ? "/tmp" : dir;
}

Result<std::string> executablePath() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return std::unexpected(fromErrno("readlink /proc/self/exe", errno));
  buf.resize(static_cast<size_t>(n));
  return buf;
}

long processId() { return static_cast<long>(::getpid()); }

}  // namespace zerin::platform
