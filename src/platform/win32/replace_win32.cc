// The single move of the replace loop on Windows: MoveFileExW, which replaces the target and
// writes through before it returns.

#include <windows.h>

#include <string>

#include "platform/file_system.h"
#include "platform/replace.h"
#include "platform/win32/system_win32.h"

namespace zerin::platform {

int OsFileSystem::moveOnce(const std::string& source, const std::string& target) {
  auto from = win32::toWide(source);
  auto to = win32::toWide(target);
  if (!from || !to) return ERROR_INVALID_NAME;
  if (MoveFileExW(from->c_str(), to->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return static_cast<int>(GetLastError());
}

bool transientMoveError(int code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
         code == ERROR_LOCK_VIOLATION;
}

Error moveError(int code, const std::string& source, const std::string& target) {
  return win32::systemError("rename " + source + " " + target, static_cast<DWORD>(code));
}

}  // namespace zerin::platform
