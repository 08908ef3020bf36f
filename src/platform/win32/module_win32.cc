#include <windows.h>

#include <mutex>

#include "platform/module.h"

namespace zerin::platform {
namespace {

std::wstring wide(const std::string& s) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

}  // namespace

Result<void*> moduleSymbol(const std::string& path, const std::string& symbol) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  HMODULE handle = ::LoadLibraryW(wide(path).c_str());
  if (handle == nullptr) {
    return fail("load " + path + ": error " + std::to_string(::GetLastError()), ErrorKind::kIO);
  }
  FARPROC address = ::GetProcAddress(handle, symbol.c_str());
  if (address == nullptr) {
    return fail("find " + symbol + " in " + path + ": error " + std::to_string(::GetLastError()),
                ErrorKind::kIO);
  }
  return reinterpret_cast<void*>(address);
}

std::string moduleFileName(const std::string& stem) { return stem + ".dll"; }

}  // namespace zerin::platform
