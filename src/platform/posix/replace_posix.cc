// The single move of the replace loop on POSIX systems: rename(2), which replaces the target in
// one step.

#include <cerrno>
#include <cstdio>

#include "platform/file_system.h"
#include "platform/replace.h"

namespace zerin::platform {

int OsFileSystem::moveOnce(const std::string& source, const std::string& target) {
  if (std::rename(source.c_str(), target.c_str()) != 0) return errno;
  return 0;
}

bool transientMoveError(int code) {
  return code == EBUSY || code == ETXTBSY || code == EAGAIN || code == EINTR;
}

Error moveError(int code, const std::string& source, const std::string& target) {
  return fromErrno("rename " + source + " " + target, code);
}

}  // namespace zerin::platform
