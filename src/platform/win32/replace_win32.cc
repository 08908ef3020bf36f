// The single move of the replace loop on Windows: MoveFileExW, which replaces the target and
// writes through before it returns.

#include <windows.h>

#include <string>

#include "platform/file_system.h"
#include "platform/replace.h"

namespace zerin::platform {
namespace {

// UTF-8 to UTF-16; false for text that cannot be passed to the system (invalid UTF-8, or a NUL,
// which would end the name early).
bool wide(const std::string& path, std::wstring& out) {
  out.clear();
  if (path.find('\0') != std::string::npos) return false;
  if (path.empty()) return true;
  int len = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                static_cast<int>(path.size()), nullptr, 0);
  if (len == 0) return false;
  out.resize(static_cast<size_t>(len));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                      out.data(), len);
  return true;
}

std::string systemMessage(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf != nullptr) {
    int len =
        WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<size_t>(len));
    WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), text.data(), len, nullptr, nullptr);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
      text.pop_back();
    }
  }
  if (buf != nullptr) LocalFree(buf);
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

}  // namespace

int OsFileSystem::moveOnce(const std::string& source, const std::string& target) {
  std::wstring from, to;
  if (!wide(source, from) || !wide(target, to)) return ERROR_INVALID_NAME;
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return static_cast<int>(GetLastError());
}

bool transientMoveError(int code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
         code == ERROR_LOCK_VIOLATION;
}

Error moveError(int code, const std::string& source, const std::string& target) {
  const DWORD c = static_cast<DWORD>(code);
  ErrorKind kind = (c == ERROR_FILE_NOT_FOUND || c == ERROR_PATH_NOT_FOUND) ? ErrorKind::kNotFound
                                                                            : ErrorKind::kIO;
  return Error(systemMessage(c), kind).wrap("rename " + source + " " + target);
}

}  // namespace zerin::platform
