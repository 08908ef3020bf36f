/*
 * Converts text between the programs' UTF-8 and the system's UTF-16 and turns system error codes
 * into Error values that carry the system's own message. Each conversion calls the system twice,
 * first to measure the result and then to fill a string of that size. systemError builds on
 * systemMessage, and lastError and badPathError build on systemError.
 */
#include "platform/win32/system_win32.h"

namespace zerin::platform::win32 {

std::optional<std::wstring> toWide(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // MultiByteToWideChar fails on a length of zero, so empty input is answered here rather than
  // read as invalid.
  if (text.empty()) return std::wstring();
  const int n = static_cast<int>(text.size());
  // With no output buffer this returns the UTF-16 length needed, and with MB_ERR_INVALID_CHARS it
  // returns 0 for invalid UTF-8. The explicit length counts no terminator, so out holds exactly
  // the text.
  int len = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), n, nullptr, 0);
  if (len <= 0) return std::nullopt;
  std::wstring out(static_cast<size_t>(len), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), n, out.data(), len);
  return out;
}

std::wstring toWideReplacing(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int n = static_cast<int>(text.size());
  // Without flags, invalid bytes are replaced instead of failing, so 0 here means some other
  // failure, which yields empty text.
  int len = MultiByteToWideChar(CP_UTF8, 0, text.data(), n, nullptr, 0);
  if (len <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(len), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), n, out.data(), len);
  return out;
}

std::string fromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = static_cast<int>(text.size());
  int len = WideCharToMultiByte(CP_UTF8, 0, text.data(), n, nullptr, 0, nullptr, nullptr);
  if (len <= 0) return {};
  std::string out(static_cast<size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), n, out.data(), len, nullptr, nullptr);
  return out;
}

std::string systemMessage(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buf),
      0, nullptr);
  if (n == 0) {
    // No English text installed: the user's language, then the number alone.
    n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  }
  std::string text;
  // The count returned excludes the terminator, and the buffer, allocated by the system, is freed
  // with LocalFree.
  if (n > 0 && buf != nullptr) text = fromWide(std::wstring_view(buf, n));
  if (buf != nullptr) LocalFree(buf);
  // Strips the trailing line break and spaces the system's messages end with.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  // With no message at all, code 5 gives "error 5".
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

Error systemError(std::string_view context, DWORD code) {
  ErrorKind kind = ErrorKind::kIO;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      kind = ErrorKind::kNotFound;
      break;
    case ERROR_OPERATION_ABORTED:
      kind = ErrorKind::kCancelled;
      break;
    default:
      break;
  }
  Error cause(systemMessage(code), kind);
  // An empty context returns the bare message without a "context: " prefix.
  return context.empty() ? cause : cause.wrap(context);
}

Error lastError(std::string_view context) { return systemError(context, GetLastError()); }

Error badPathError(std::string_view context) { return systemError(context, ERROR_INVALID_NAME); }

}  // namespace zerin::platform::win32
