// Windows variant of the state replace; built instead of replace_posix.cc on Windows.
#include <windows.h>

#include <string>

#include "state/file_system.h"
#include "state/replace.h"

namespace zerin::state {
namespace {

// Fetches the system text for the code, converts it from UTF-16 to UTF-8, and trims trailing
// newlines, carriage returns and spaces, falling back to "error N" when no text is found;
// file-not-found and path-not-found become kNotFound, and any other code becomes kIO.
Error winError(const std::string& context, DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf != nullptr) {
    int len =
        WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    text.resize(len);
    WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), text.data(), len, nullptr, nullptr);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
      text.pop_back();
    }
  }
  // FormatMessageW allocated the buffer, so LocalFree releases it.
  if (buf != nullptr) LocalFree(buf);
  if (text.empty()) text = "error " + std::to_string(code);
  ErrorKind kind = (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
                       ? ErrorKind::kNotFound
                       : ErrorKind::kIO;
  return Error(text, kind).wrap(context);
}

// UTF-8 to UTF-16; a NUL inside the path cannot be passed to the system.
Result<std::wstring> wide(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return fail(Error("invalid argument", ErrorKind::kInvalid).wrap("path " + path));
  }
  // An empty path skips the conversion, which would return 0 for empty input and so read as a
  // failure.
  if (path.empty()) return std::wstring();
  // The first call only sizes the output and the second fills it; MB_ERR_INVALID_CHARS makes
  // invalid UTF-8 fail, and that failure is reported through winError.
  int len = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                static_cast<int>(path.size()), nullptr, 0);
  if (len == 0) return fail(winError("path " + path, GetLastError()));
  std::wstring out(len, L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                      out.data(), len);
  return out;
}

}  // namespace

// Access denied, sharing violations and lock violations are treated as transient and retried.
bool transientReplaceError(int code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
         code == ERROR_LOCK_VIOLATION;
}

Status replaceFile(const std::string& source, const std::string& target) {
  // Both paths are converted before any attempt, so a bad path fails without a move.
  std::wstring from = ZERIN_TRY(wide(source));
  std::wstring to = ZERIN_TRY(wide(target));
  DWORD code = 0;
  for (int k = 0; k < kReplaceAttempts; ++k) {
    // MOVEFILE_REPLACE_EXISTING overwrites the target, and MOVEFILE_WRITE_THROUGH returns only
    // once the move has been flushed to disk.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    code = GetLastError();
    if (!transientReplaceError(static_cast<int>(code))) break;
    // replacePause gives milliseconds, which Sleep takes as a DWORD.
    if (k + 1 < kReplaceAttempts) Sleep(static_cast<DWORD>(replacePause(k).count()));
  }
  return fail(winError("rename " + source + " " + target, code));
}

// The injectable loop: the same policy over the attempts and pauses of `fs`, whose moveOnce
// reports Windows error codes on this platform.
Status replaceFile(FileSystem& fs, const std::string& source, const std::string& target) {
  // The conversions only validate here: their results are discarded, so a bad path fails just as
  // it does in the direct variant.
  ZERIN_TRY(wide(source));
  ZERIN_TRY(wide(target));
  int code = 0;
  for (int k = 0; k < kReplaceAttempts; ++k) {
    code = fs.moveOnce(source, target);
    if (code == 0) return {};
    if (!transientReplaceError(code)) break;
    if (k + 1 < kReplaceAttempts) fs.pause(replacePause(k));
  }
  return fail(winError("rename " + source + " " + target, static_cast<DWORD>(code)));
}

}  // namespace zerin::state
