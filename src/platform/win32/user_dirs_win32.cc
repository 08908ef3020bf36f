#include <windows.h>

#include "platform/process.h"
#include "platform/user_dirs.h"
#include "platform/win32/system_win32.h"

namespace zerin::platform {

// The roaming folder as the user's environment names it, so that a changed %AppData% (a
// redirected profile, a test) is followed; Windows sets it for every session.
Result<std::string> userConfigDir() {
  std::string dir = environmentValue("AppData");
  if (dir.empty()) return fail("%AppData% is not defined");
  return dir;
}

std::string tempDir() {
  std::wstring buf(MAX_PATH + 1, L'\0');
  DWORD n = GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
  if (n > buf.size()) {
    buf.resize(n);
    n = GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
  }
  if (n == 0 || n > buf.size()) return "C:\\Windows\\Temp";
  buf.resize(n);
  // GetTempPathW ends the directory with a separator; paths here never do.
  while (buf.size() > 3 && (buf.back() == L'\\' || buf.back() == L'/')) buf.pop_back();
  return win32::fromWide(buf);
}

}  // namespace zerin::platform
