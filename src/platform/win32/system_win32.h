#pragma once
// Shared by the Windows backend's files: text at the system's edge (the programs hold UTF-8, every
// W function of the system takes UTF-16) and errors from the system's error codes.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zerin::platform::win32 {

// UTF-8 as UTF-16. Nothing for text the system cannot be given: invalid UTF-8, or a NUL character,
// which would end the text early and name something else.
std::optional<std::wstring> toWide(std::string_view text);

// UTF-8 as UTF-16 for text that is only shown (titles, messages): invalid UTF-8 becomes U+FFFD.
std::wstring toWideReplacing(std::string_view text);

// UTF-16 from the system as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string fromWide(std::wstring_view text);

// The system's own message for `code` ("The system cannot find the file specified."), without
// the line break it ends with.
std::string systemMessage(DWORD code);

// "context: <the system's message>" for `code`. Missing files and directories have the not-found
// kind, an aborted operation the cancelled kind, everything else the I/O kind.
Error systemError(std::string_view context, DWORD code);

// systemError for GetLastError().
Error lastError(std::string_view context);

// The error for a path that cannot be passed to the system ("open <path>: ..."), of the not-found
// kind like a name that does not exist.
Error badPathError(std::string_view context);

// Closes a handle when it goes out of scope; null and INVALID_HANDLE_VALUE hold nothing.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Handle() { reset(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (*this) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace zerin::platform::win32
